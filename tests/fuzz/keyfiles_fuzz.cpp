// Arbitrary bytes as a fileblock's data, index and dialog files: opening them, walking every
// index both ways, searching, changing and closing must end in status codes, never in a
// crash or a hang. The file check reads the same bytes.
//
// Input: byte 0 flags (bit 0: a dialog file, bit 1: open read-only, bit 2: try changes),
// then the data file's length as a little-endian Word, the index file's length as a Word,
// the data file, the index file, and the rest as the dialog file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_scratch.h"
#include "keyfiles/checker.h"
#include "keyfiles/keyfiles.h"

using namespace ferrolin::keyfiles;

namespace {

const std::string& scratch() {
  return ferrolin::fuzzing::scratchDir("kffuzz");
}

void walk(FileService& files, FileblockHandle h, int k) {
  std::int32_t count = files.indexKeyCount(h, k);
  long limit = std::min<long>(static_cast<long>(count < 0 ? 0 : count) + 70, 4000);
  RecordRef r = 0;
  KeyString key;
  files.rewindIndex(h, k);
  for (long i = 0; i < limit; ++i) {
    files.nextKey(h, k, r, key);
    if (!files.fileServiceOk()) break;
  }
  files.rewindIndex(h, k);
  for (long i = 0; i < limit; ++i) {
    files.previousKey(h, k, r, key);
    if (!files.fileServiceOk()) break;
  }
  KeyString probe = "M";
  files.findKeyAtLeast(h, k, r, probe);
  files.findKey(h, k, r, "A");
  files.keyExists(h, k, 0, "B");
  files.treeHeight(h, k);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const std::uint8_t flags = data[0];
  std::size_t dataLen = data[1] | data[2] << 8, indexLen = data[3] | data[4] << 8;
  const std::uint8_t* p = data + 5;
  std::size_t left = size - 5;
  dataLen = std::min(dataLen, left);
  indexLen = std::min(indexLen, left - dataLen);
  const std::string base = scratch() + "/F";
  std::error_code ec;
  std::filesystem::remove(base + ".DIA", ec);
  ferrolin::fuzzing::writeInputFile(base + ".DAT", p, dataLen);
  ferrolin::fuzzing::writeInputFile(base + ".IX", p + dataLen, indexLen);
  if (flags & 1)
    ferrolin::fuzzing::writeInputFile(base + ".DIA", p + dataLen + indexLen,
                                      left - dataLen - indexLen);

  checkFileblockFiles(base);

  FileService files(FileServiceOptions{nullptr, 1u << 20, false});
  files.startFileService(false, 0x40000000, 10);  // eight page buffers
  FileblockHandle h = nullptr;
  files.openFileblock(h, base, flags & 2, false, false, true);
  if (!files.fileServiceOk()) return 0;
  const int indexes = files.indexCount(h);
  for (int k = 1; k <= indexes; ++k) walk(files, h, k);
  const std::int32_t length = files.recordLength(h);
  if (length > 0 && length <= (1 << 16)) {
    std::vector<std::uint8_t> rec(static_cast<std::size_t>(length), 0);
    for (RecordRef r = 0; r < 4; ++r) files.readRecord(h, r, rec.data());
    if (flags & 4) {
      RecordRef r = 0;
      files.addRecord(h, r, rec.data());
      files.deleteRecord(h, 1);
      for (int k = 1; k <= indexes; ++k) {
        for (int i = 0; i < 70; ++i) files.addKey(h, k, i + 1, std::string(1 + i % 5, 'a' + i % 7));
        for (int i = 0; i < 40; ++i)
          files.deleteKey(h, k, i + 1, std::string(1 + i % 5, 'a' + i % 7));
        walk(files, h, k);
      }
      files.flushAllFileblocks();
    }
  }
  files.closeFileblock(h);
  return 0;  // the destructor closes what close could not
}
