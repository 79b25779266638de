// Arbitrary bytes as the files of one of the tables: the check with the table's key
// rules reads them, and the rebuild always ends in files that open and pass that check --
// whatever the rebuild was given, what it leaves behind is sound.
//
// Input: byte 0 chooses the table (modulo 4), bytes 1..2 the data file's length (a
// little-endian Word, in units of 8 bytes), the rest is the data file and then the index file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_scratch.h"
#include "keyfiles/keyfiles.h"
#include "tables/table_files.h"
#include "tables/tables.h"

using namespace ferrolin;

namespace {

const std::string& scratch() {
  return ferrolin::fuzzing::scratchDir("tbfuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const tables::TableRule& rule = *tables::allTableRules()[data[0] % tables::allTableRules().size()];
  std::size_t dataLen = static_cast<std::size_t>(data[1] | data[2] << 8) * 8;
  const std::uint8_t* p = data + 3;
  const std::size_t left = size - 3;
  dataLen = std::min(dataLen, left);
  const std::string base = scratch() + "/" + rule.baseName;
  std::error_code ec;
  std::filesystem::remove_all(scratch() + "/before-rebuild", ec);
  fuzzing::writeInputFile(base + ".DAT", p, dataLen);
  fuzzing::writeInputFile(base + ".IX", p + dataLen, left - dataLen);

  tables::checkTable(base);
  tables::RebuildResult r = tables::rebuildTable(base, rule);
  if (!r.done) return 0;
  if (!r.after.clean()) std::abort();
  keyfiles::FileService files{keyfiles::FileServiceOptions{nullptr, 1u << 20, false}};
  files.startFileService(false, 0x40000000, 10);
  keyfiles::FileblockHandle h = nullptr;
  files.openFileblock(h, base, false, false, false, true);
  if (!files.fileServiceOk() || !tables::keysFitRule(files, h, rule)) std::abort();
  files.closeFileblock(h);
  return 0;
}
