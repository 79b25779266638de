// The fixture of the parts tests: a headless terminal in virtual time seen through a
// terminal that keeps every screen presented (so a test can see what a notice showed while
// it waited), the screen utilities and prompts on it, a started record-file service and a
// parts state whose files live in a scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "keyfiles/fileio.h"
#include "keyfiles/keyfiles.h"
#include "parts/records.h"
#include "parts/state.h"
#include "parts_tables_support.h"
#include "platform/clock.h"
#include "platform/terminal.h"
#include "prompts/printer_output.h"
#include "prompts/prompts.h"
#include "prompts/scrunit.h"
#include "support/file_bytes.h"
#include "support/scratch_dir.h"
#include "support/test_devices.h"
#include "support/test_terminal.h"
#include "ui/console.h"

namespace ferrolin::parts::testing {

using testing_support::fileExists;
using testing_support::TestPrinter;
using testing_support::readFile;
using testing_support::TestTerminal;
using testing_support::ScratchDir;
using testing_support::writeFile;

// The host's files, whose next failWrites writes (to files whose names end in failWritesTo,
// when set) fail with -writeErrno, as on a disk that fills up or a device that fails.
class FailingDisk final : public keyfiles::HostFileIo {
 public:
  int failWrites = 0;
  int writeErrno = ENOSPC;
  std::string failWritesTo;
  int open(const std::string& path, Mode mode) override {
    const int h = HostFileIo::open(path, mode);
    if (h >= 0) names_[h] = path;
    return h;
  }
  long long write(int handle, const void* buf, std::size_t n, long long off) override {
    const std::string& name = names_[handle];
    if (failWrites > 0 && (failWritesTo.empty() ||
                           (name.size() >= failWritesTo.size() &&
                            name.compare(name.size() - failWritesTo.size(), failWritesTo.size(),
                                         failWritesTo) == 0))) {
      --failWrites;
      return -writeErrno;
    }
    return HostFileIo::write(handle, buf, n, off);
  }

 private:
  std::map<int, std::string> names_;
};

class PartsFixture : public ::testing::Test {
 protected:
  PartsFixture();
  ~PartsFixture() override;

  // Creates both tables (answering Y twice) and opens them.
  void openFreshTables();
  // Adds a part with its two keys, flushed; gives its record number.
  keyfiles::RecordRef addPart(const std::string& partNo, const std::string& description, int onHand,
                              int reorderQty = -1, int alertQty = -1) {
    return tables.addPart(partNo, description, onHand, reorderQty, alertQty);
  }
  PartRecord readPart(keyfiles::RecordRef r) { return tables.readPart(r); }
  void writePart(keyfiles::RecordRef r, const PartRecord& p) { tables.writePart(r, p); }
  // The live records of REORDER1, in record order.
  std::vector<ReorderRecord> reorderRecords();
  bool reorderListed(const std::string& partNo) { return tables.reorderListed(partNo); }
  // The in-use mark (byte 20) of a table's data file on disk.
  // The in-use mark on disk, 0 also where the journal answers for it; -1 without a header.
  int inUseMark(const std::string& table);
  // What the independent file checker finds wrong with a table's files on disk, the in-use
  // mark included; empty when the files are consistent and at rest.
  std::string atRestDefects(const std::string& table) { return tables.atRestDefects(table); }
  // Keys scheduled a while from now, so that notices shown before do not discard them.
  void keyLater(KeyCode k, int afterMs = 10) { head.pushKey(k, afterMs); }
  // Answers typed one by one, each a while after the one before (questions discard keys
  // typed ahead).
  void answersLater(const std::string& keys, int gapMs = 50) {
    for (char c : keys) head.pushKey(platform::keyForChar(static_cast<std::uint8_t>(c)), gapMs);
  }

  platform::VirtualClock clock{{1995, 3, 5, 0}, {9, 7, 0, 0}};
  platform::HeadlessTerminal head{clock};
  TestTerminal term{head};
  ui::Console con{term, clock};
  prompts::Scrunit scr{con};
  TestPrinter printer;
  // The host's files under the service, with failures switched on by a test.
  FailingDisk disk;
  keyfiles::FileService files{keyfiles::FileServiceOptions{&disk, 0, false}};
  prompts::Prompts prompts{scr, files, printer};
  ScratchDir dir;
  PartsState st;
  PartsContext cx{scr, prompts, files, st};
  PartsTables tables{files, st, dir};
};

}  // namespace ferrolin::parts::testing
