// The fixture of the parts tests: a headless terminal in virtual time seen through a
// terminal that keeps every screen presented (so a test can see what a notice showed while
// it waited), the screen utilities and prompts on it, a started record-file service and a
// parts state whose files live in a scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
  keyfiles::FileService files{keyfiles::FileServiceOptions{nullptr, 0, false}};
  prompts::Prompts prompts{scr, files, printer};
  ScratchDir dir;
  PartsState st;
  PartsContext cx{scr, prompts, files, st};
  PartsTables tables{files, st, dir};
};

}  // namespace ferrolin::parts::testing
