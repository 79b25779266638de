// File access of the keyed record file service. The service reaches its files only through
// this interface, so a test can put a failing disk under it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/range_lock.h"

namespace ferrolin::keyfiles {

// What tells one look at a file from the next: another station's write changes it.
struct FileStamp {
  long long size = -1, inode = 0;
  long long mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

class FileIo {
 public:
  enum class Mode { ReadOnly, ReadWrite, Create };  // Create: new, empty, read-write
  using Lock = platform::RangeLock;                 // Unlock, Shared, Exclusive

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
  virtual int rename(const std::string& from, const std::string& to) = 0;
  // The path of an existing file with this name, the name compared without regard to case
  // within its directory (the exact spelling first); empty when there is none.
  virtual std::string find(const std::string& path) = 0;
  // Stations sharing a fileblock: a lock on the file that holds between programs and is
  // dropped when the handle closes or its program ends. Never waits: 0, or -EAGAIN when
  // another station holds a conflicting lock, or another -errno. A layer without locks
  // (a test's disk) grants every lock. Two bytes are locked: the files' own, and the
  // turnstile, which a station holds while its change waits for other stations' reads to
  // end, so that no new read starts meanwhile.
  enum class LockByte { Files, Turnstile };
  virtual int lock(int /*handle*/, Lock /*kind*/, LockByte /*which*/ = LockByte::Files) {
    return 0;
  }
  // The kind of lock another station holds on the byte that keeps this one from taking
  // `want` there (Unlock: none): 0 or -errno.
  virtual int lockHeld(int /*handle*/, LockByte /*which*/, Lock /*want*/, Lock& held) {
    held = Lock::Unlock;
    return 0;
  }
  // The file's stamp now: 0 or -errno.
  virtual int stamp(int handle, FileStamp& out) {
    long long n = size(handle);
    if (n < 0) return static_cast<int>(n);
    out = FileStamp{};
    out.size = n;
    return 0;
  }
  // Makes the file's stamp differ from the one it had before the last writes, for a write
  // made within the clock's last tick; where only the clock's time may be set (a station of
  // another user), waits for its next tick, which is short: 0, -EAGAIN when the stamp did not
  // move within a few seconds, or another -errno.
  virtual int touch(int /*handle*/, const FileStamp& /*before*/) { return 0; }
  // Reserves disk space for [off, off + len) without changing the file's size, so that
  // writing there later cannot run out of room: 0 or -errno (-ENOSPC). Where the filesystem
  // cannot reserve, 0.
  virtual int reserve(int /*handle*/, long long /*off*/, long long /*len*/) { return 0; }
  // Gives the file the read and write permissions of the file at likePath, so that a file
  // every station writes (the journal) is as open to them as the tables: where this program
  // may not change them (not the owner), they stay. 0 or -errno.
  virtual int matchMode(int /*handle*/, const std::string& /*likePath*/) { return 0; }
  // Gives a file just made the access of the file at `like`, the one it is to take the place
  // of (or, when there is none, what a new file beside it gets: platform/files.h), without
  // the permission bits in `withheld`: 0 or -errno. A layer without owners and modes (a
  // test's disk) has nothing to give.
  virtual int shareAccess(int /*handle*/, const std::string& /*like*/, unsigned /*withheld*/) {
    return 0;
  }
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
  int rename(const std::string& from, const std::string& to) override;
  std::string find(const std::string& path) override;
  int lock(int handle, Lock kind, LockByte which = LockByte::Files) override;
  int lockHeld(int handle, LockByte which, Lock want, Lock& held) override;
  int stamp(int handle, FileStamp& out) override;
  int touch(int handle, const FileStamp& before) override;
  int reserve(int handle, long long off, long long len) override;
  int matchMode(int handle, const std::string& likePath) override;
  int shareAccess(int handle, const std::string& like, unsigned withheld) override;

  static HostFileIo& instance();
};

// Writes n bytes at off, looping over partial writes: 0 or -errno (-EIO for a write that
// stores nothing).
int writeAllAt(FileIo& io, int handle, const void* data, std::size_t n, long long off);

// The settings files beside the tables (printed messages, parts settings, invoice number,
// password) are replaced whole in one step: a temporary file beside the target is written,
// committed and renamed over it, so a failed save -- or a crash in the middle of one --
// leaves the old file as it was. 0 on success; 1 when the temporary file cannot be
// created; 2 when writing, committing or renaming it fails (it is then removed again).
// osError, when given, receives the host's reason (errno) of the first call that failed,
// 0 on success. The new file has the access of the one it replaces (shareAccess), without
// the permission bits in `withheld`.
int replaceWholeFile(FileIo& io, const std::string& path, const void* data, std::size_t n,
                     int* osError = nullptr, unsigned withheld = 0);

}  // namespace ferrolin::keyfiles
