// File access of the keyed record file service. The service reaches its files only through
// this interface, so a test can put a failing disk under it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ferrolin::keyfiles {

class FileIo {
 public:
  enum class Mode { ReadOnly, ReadWrite, Create };  // Create: new, empty, read-write

  virtual ~FileIo() = default;
  // Each returns 0 or a count on success, or -errno on failure.
  virtual int open(const std::string& path, Mode mode) = 0;  // a handle >= 0
  virtual int close(int handle) = 0;
  // Reads or writes up to n bytes at off; fewer than n means end of file (read) or a short
  // write; the service loops over partial transfers itself.
  virtual long long read(int handle, void* buf, std::size_t n, long long off) = 0;
  virtual long long write(int handle, const void* buf, std::size_t n, long long off) = 0;
  virtual long long size(int handle) = 0;
  virtual int truncate(int handle, long long length) = 0;
  virtual int commit(int handle) = 0;  // data to the disk (fdatasync)
  virtual int remove(const std::string& path) = 0;
  // The path of an existing file with this name, the name compared without regard to case
  // within its directory (the exact spelling first); empty when there is none.
  virtual std::string find(const std::string& path) = 0;
};

// The host's files (POSIX).
class HostFileIo : public FileIo {
 public:
  int open(const std::string& path, Mode mode) override;
  int close(int handle) override;
  long long read(int handle, void* buf, std::size_t n, long long off) override;
  long long write(int handle, const void* buf, std::size_t n, long long off) override;
  long long size(int handle) override;
  int truncate(int handle, long long length) override;
  int commit(int handle) override;
  int remove(const std::string& path) override;
  std::string find(const std::string& path) override;

  static HostFileIo& instance();
};

}  // namespace ferrolin::keyfiles
