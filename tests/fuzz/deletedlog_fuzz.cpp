// Arbitrary bytes as Deleted.Dat, the log of deleted parts, read by the erased-items
// printout: every whole record of the file is read as it lies (a partial one at the end is
// left out), the list prints the live ones in file order with a page header every 59 lines,
// and the log is emptied only after a whole run -- Esc keeps it byte for byte.
//
// Input: byte 0 flags (bit 0: Esc is waiting when the list starts, bit 1: no log at all),
// the rest is the file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_parts.h"
#include "fuzz/fuzz_scratch.h"
#include "parts/inventory_printouts.h"
#include "parts/partsfiles.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/terminal.h"

using namespace ferrolin;

namespace {

const std::string& scratch() {
  return ferrolin::fuzzing::scratchDir("dlfuzz");
}

constexpr int kLinesPerPage = 59;
const std::string kPageHeader =
    "  INVENTORY PRINT-OUT  \r\n"
    "  Deleted records printout\r\n"
    "\r\n"
    "  Part Number              Description            Quan on hand    Cost   Discnt\r\n"
    "\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool esc = data[0] & 1;
  const bool missing = data[0] & 2;
  const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string path = scratch() + "/" + parts::kDeletedLogPrintName;
  std::filesystem::remove(path);
  // Each input is the directory's whole state: no journal of an earlier run answers for
  // the log.
  std::filesystem::remove(scratch() + "/FERROLIN.JNL");
  if (!missing) fuzzing::writeInputFile(path, file.data(), file.size());

  fuzzing::PartsRig rig{scratch()};
  if (esc) rig.term.pushKey(keys::Esc);
  rig.term.pushKey(platform::keyForChar('x'), 5000);  // "Push any key..."

  // The reader: every whole record, as its bytes lie in the file (a missing log is left to
  // the printout, which makes an empty one).
  constexpr std::size_t kRecord = sizeof(parts::PartRecord);
  std::vector<parts::PartRecord> records;
  if (!missing) {
    bool existed = false;
    if (!parts::readDeletedLog(rig.cx, records, existed) || !existed) std::abort();
    if (records.size() != file.size() / kRecord) std::abort();
    for (std::size_t i = 0; i < records.size(); ++i)
      if (std::memcmp(bytesOf(records[i]), file.data() + i * kRecord, kRecord) != 0) std::abort();
  }

  try {
    parts::deletedPrintout(rig.cx);
  } catch (const KeyScriptEnded&) {
    std::abort();  // one key answers the closing message
  }

  // The list: the live records in file order, a header on every page; Esc stops it after
  // the first record.
  std::string expected;
  int onPage = 0;
  for (const parts::PartRecord& p : records) {
    if (p.RecordHeader == 0) {
      if (onPage == kLinesPerPage) {
        expected += "\r\n\r\n";
        onPage = 0;
      }
      if (onPage == 0) expected += kPageHeader;
      ++onPage;
      expected += parts::inventoryLineText(p) + "\r\n";
    }
    if (esc) break;
  }
  if (rig.printer.lpt1 != expected || !rig.printer.lpt2.empty()) std::abort();

  // The log: emptied after a whole run, kept as it was after Esc.
  std::string after;
  if (!platform::readWholeFile(path, after).ok()) std::abort();
  const bool stopped = esc && !records.empty();
  if (after != (stopped ? file : std::string())) std::abort();
  if (rig.term.screenText().find("Function Completed.") == std::string::npos) std::abort();
  return 0;
}
