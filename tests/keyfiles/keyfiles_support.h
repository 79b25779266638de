// Fixtures of the record-file tests: a scratch directory, a service on it, and a disk that can
// be told to fail.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "keyfiles/fileio.h"
#include "keyfiles/keyfiles.h"
#include "support/scratch_dir.h"

namespace ferrolin::keyfiles::test {

using testing_support::ScratchDir;

// The host's files, with writes that fail on request.
class FaultyIo : public HostFileIo {
 public:
  // Called for every write; true makes it fail.
  std::function<bool(const std::string& path, long long off, std::size_t n)> failWrite;
  int failErrno = EIO;
  bool failCommit = false;
  // Called for every commit; true makes it fail (as failCommit does for all).
  std::function<bool(const std::string& path)> failCommitTo;
  // Writes to the tables' files (.DAT, .IX) and the small files beside them (.QVX) are taken
  // and lost, as a crash loses what was not yet on the disk; the journal's are kept.
  bool loseTableWrites = false;
  int writes = 0;
  int commits = 0;  // commits that succeeded

  int open(const std::string& path, Mode mode) override;
  int close(int handle) override;
  long long write(int handle, const void* buf, std::size_t n, long long off) override;
  int commit(int handle) override;
  std::string pathOf(int handle) const;

 private:
  std::vector<std::pair<int, std::string>> paths_;
};

std::vector<std::uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
void patchFile(const std::string& path, long long off, const std::vector<std::uint8_t>& bytes);
std::int32_t le32At(const std::vector<std::uint8_t>& b, std::size_t off);
void put32(std::vector<std::uint8_t>& b, std::size_t off, std::int32_t v);
bool fileExists(const std::string& path);

// A started service over a scratch directory.
class ServiceFixture : public ::testing::Test {
 public:
  // journal off: the in-use mark protocol alone, each change written in place.
  explicit ServiceFixture(std::size_t budget = 0, bool minimumBuffers = false, bool journal = true);
  void SetUp() override;
  std::string base(const std::string& name = "T") const { return dir.file(name); }
  // Creates and opens a fileblock; keys as (length, duplicates) pairs.
  FileblockHandle make(const std::string& name, std::int32_t recordLength,
                       std::vector<std::pair<int, bool>> keys);
  void reopen(FileblockHandle& h, const std::string& name);
  std::vector<std::uint8_t> record(std::int32_t length, std::uint8_t fill) const;

  ScratchDir dir;
  FaultyIo io;
  FileService files;
  bool minimumBuffers_;
};

}  // namespace ferrolin::keyfiles::test
