/*
 * Stands between the service and the host's files so that tests can fail or lose chosen writes and
 * syncs, and looks at the resulting files as plain bytes. Opening notes the path behind a handle,
 * writing and syncing use it to choose by file, and closing forgets it. The fixture builds its
 * service on this disk, starts it in SetUp and only then creates and opens fileblocks.
 */
#include "keyfiles_support.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace ferrolin::keyfiles::test {

int FaultyIo::open(const std::string& path, Mode mode) {
  int h = HostFileIo::open(path, mode);
  if (h >= 0) paths_.emplace_back(h, path);
  return h;
}

int FaultyIo::close(int handle) {
  // The entry goes before the host closes the handle: the number may be given out again, and
  // pathOf returns the first match.
  for (auto it = paths_.begin(); it != paths_.end(); ++it)
    if (it->first == handle) {
      paths_.erase(it);
      break;
    }
  return HostFileIo::close(handle);
}

std::string FaultyIo::pathOf(int handle) const {
  for (const auto& p : paths_)
    if (p.first == handle) return p.second;
  return {};
}

long long FaultyIo::write(int handle, const void* buf, std::size_t n, long long off) {
  // Failed and lost writes count too. failWrite is asked first, so a write can fail even while
  // table writes are being lost.
  ++writes;
  const std::string path = pathOf(handle);
  if (failWrite && failWrite(path, off, n)) return -failErrno;
  // The in-use mark is synced before the writes it covers: it is kept.
  if (loseTableWrites &&
      (path.ends_with(".DAT") || path.ends_with(".IX") || path.ends_with(".QVX")) &&
      !(n == 1 && off == 20))
    return static_cast<long long>(n);
  return HostFileIo::write(handle, buf, n, off);
}

int FaultyIo::commit(int handle) {
  // The error is EIO whatever failErrno says. With failCommit set, failCommitTo is not called, so
  // a counter inside it stands still.
  if (failCommit || (failCommitTo && failCommitTo(pathOf(handle)))) return -EIO;
  ++commits;
  return HostFileIo::commit(handle);
}

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void patchFile(const std::string& path, long long off, const std::vector<std::uint8_t>& bytes) {
  // Opening for input as well keeps the bytes around the patch; output alone would empty the file.
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(off);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::int32_t le32At(const std::vector<std::uint8_t>& b, std::size_t off) {
  // The top byte is shifted as unsigned, so FF FF FF FF comes out as -1 without overflowing an
  // int.
  return static_cast<std::int32_t>(b.at(off) | b.at(off + 1) << 8 | b.at(off + 2) << 16 |
                                   static_cast<std::uint32_t>(b.at(off + 3)) << 24);
}

void put32(std::vector<std::uint8_t>& b, std::size_t off, std::int32_t v) {
  for (int i = 0; i < 4; ++i)
    b.at(off + static_cast<std::size_t>(i)) =
        static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// io is declared before files, so it outlives the service, which may still write while being
// destroyed.
ServiceFixture::ServiceFixture(std::size_t budget, bool minimumBuffers, bool journal)
    : files(FileServiceOptions{&io, budget ? budget : (1u << 20), false, 0, journal}),
      minimumBuffers_(minimumBuffers) {}

void ServiceFixture::SetUp() {
  // 0x40000000 and more: only the minimum of 8 page buffers, so pages are written back and
  // read again all the time.
  files.startFileService(false, minimumBuffers_ ? 0x40000000 : 100000, 10);
  ASSERT_TRUE(files.fileServiceOk()) << files.isamError();
}

FileblockHandle ServiceFixture::make(const std::string& name, std::int32_t recordLength,
                                     std::vector<std::pair<int, bool>> keys) {
  KeyDescription kd;
  for (std::size_t i = 0; i < keys.size(); ++i)
    kd.set(static_cast<int>(i + 1), keys[i].first, keys[i].second);
  files.createFileblock(base(name), recordLength, static_cast<int>(keys.size()), kd);
  EXPECT_TRUE(files.fileServiceOk()) << files.isamError();
  FileblockHandle h = nullptr;
  files.openFileblock(h, base(name), false, false, false, true);
  EXPECT_TRUE(files.fileServiceOk()) << files.isamError();
  return h;
}

void ServiceFixture::reopen(FileblockHandle& h, const std::string& name) {
  files.closeFileblock(h);
  ASSERT_TRUE(files.fileServiceOk()) << files.isamError();
  ASSERT_EQ(h, nullptr);
  files.openFileblock(h, base(name), false, false, false, true);
  ASSERT_TRUE(files.fileServiceOk()) << files.isamError();
}

std::vector<std::uint8_t> ServiceFixture::record(std::int32_t length, std::uint8_t fill) const {
  // The first four bytes stay zero because a deleted record keeps its chain link there.
  std::vector<std::uint8_t> r(static_cast<std::size_t>(length), fill);
  for (int i = 0; i < 4 && i < length; ++i) r[static_cast<std::size_t>(i)] = 0;
  return r;
}

}  // namespace ferrolin::keyfiles::test
