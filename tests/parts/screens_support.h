// The fixture of the parts screens: a headless terminal in virtual time played by a
// dialogue script (each step waits until its text is on the screen, may change the files
// as another station would, then types its keys), the screen utilities and prompts on it,
// the record browser with the parts keys bound, and both parts tables in a scratch
// directory.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "keyfiles/keyfiles.h"
#include "parts/records.h"
#include "parts/state.h"
#include "parts_tables_support.h"
#include "platform/clock.h"
#include "platform/terminal.h"
#include "prompts/prompts.h"
#include "prompts/scrunit.h"
#include "support/scratch_dir.h"
#include "support/test_devices.h"
#include "support/test_terminal.h"
#include "ui/console.h"

namespace ferrolin::parts::testing {

// Keys: the characters of a text, then the given keys.
std::vector<KeyCode> typed(const std::string& text, std::vector<KeyCode> then = {});

// The dialogue terminal of the test support plays the scripts.
using testing_support::TestTerminal;

class PartsScreens : public ::testing::Test {
 protected:
  PartsScreens();
  ~PartsScreens() override;

  // Creates and opens both tables.
  void openTables();
  keyfiles::RecordRef addPart(const std::string& partNo, const std::string& description, int onHand,
                              int reorderQty = -1, int alertQty = -1) {
    return tables.addPart(partNo, description, onHand, reorderQty, alertQty);
  }
  PartRecord readPart(keyfiles::RecordRef r) { return tables.readPart(r); }
  void writePart(keyfiles::RecordRef r, const PartRecord& p) { tables.writePart(r, p); }
  // The record filed under a key of PARTS1 (0 when none).
  keyfiles::RecordRef findIn(int index, const std::string& key);
  bool reorderListed(const std::string& partNo) { return tables.reorderListed(partNo); }
  int liveParts();
  std::string atRestDefects(const std::string& table) { return tables.atRestDefects(table); }
  // Runs a screen function; fails the test when the script was not played to its end.
  void play(const std::function<void()>& screen);

  void when(const std::string& text, std::vector<KeyCode> keys, std::function<void()> action = {}) {
    term.when(text, std::move(keys), std::move(action));
  }

  platform::VirtualClock clock{{1995, 3, 5, 0}, {9, 7, 0, 0}};
  platform::HeadlessTerminal head{clock};
  TestTerminal term{head};
  ui::Console con{term, clock};
  prompts::Scrunit scr{con};
  testing_support::TestPrinter printer;
  // The disk: writes fail while failWrites counts down.
  testing_support::FlakyIo disk;
  keyfiles::FileService files{keyfiles::FileServiceOptions{&disk, 0, false}};
  prompts::Prompts prompts{scr, files, printer};
  browser::RecordBrowser browser{files, con};
  testing_support::ScratchDir dir;
  PartsState st;
  PartsContext cx{scr, prompts, files, st};
  PartsTables tables{files, st, dir};
};

}  // namespace ferrolin::parts::testing
