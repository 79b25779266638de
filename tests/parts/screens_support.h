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
#include "platform/clock.h"
#include "platform/terminal.h"
#include "prompts/prompts.h"
#include "prompts/scrunit.h"
#include "support/scratch_dir.h"
#include "support/test_devices.h"
#include "ui/console.h"

namespace ferrolin::parts::testing {

// Keys: the characters of a text, then the given keys.
std::vector<KeyCode> typed(const std::string& text, std::vector<KeyCode> then = {});

class ScriptTerminal final : public platform::Terminal {
 public:
  explicit ScriptTerminal(platform::HeadlessTerminal& inner) : inner_(inner) {}

  // When the screen shows text and no typed keys are waiting: run the action, type the keys.
  void when(const std::string& text, std::vector<KeyCode> keys, std::function<void()> action = {});
  std::size_t stepsLeft() const { return steps_.size(); }
  std::string nextStep() const { return steps_.empty() ? "" : steps_.front().text; }

  void present(const platform::CellBuffer& cells, const platform::CursorState& cursor) override;
  bool waitForKey(int timeoutMs) override;
  void sound(int hz) override { inner_.sound(hz); }
  void noSound() override { inner_.noSound(); }
  void bell() override { inner_.bell(); }
  int textMode() const override { return inner_.textMode(); }
  void setTextMode(int mode) override { inner_.setTextMode(mode); }

  // True when some presented screen showed the text (on the row, when not 0).
  bool everShown(const std::string& text, int row = 0) const;
  // The attribute of col/row on the first screen presented with the text, -1 when none.
  int attrWhenShown(const std::string& text, int col, int row) const;
  const std::vector<platform::CellBuffer>& screens() const { return cells_; }
  void forget() { cells_.clear(); }

 protected:
  KeyCode takeKey() override { return inner_.readKey(); }

 private:
  struct Step {
    std::string text;
    std::vector<KeyCode> keys;
    std::function<void()> action;
  };
  platform::HeadlessTerminal& inner_;
  std::deque<Step> steps_;
  std::vector<platform::CellBuffer> cells_;
};

class PartsScreens : public ::testing::Test {
 protected:
  PartsScreens();
  ~PartsScreens() override;

  // Creates and opens both tables.
  void openTables();
  keyfiles::RecordRef addPart(const std::string& partNo, const std::string& description, int onHand,
                              int reorderQty = -1, int alertQty = -1);
  PartRecord readPart(keyfiles::RecordRef r);
  void writePart(keyfiles::RecordRef r, const PartRecord& p);
  // The record filed under a key of PARTS1 (0 when none).
  keyfiles::RecordRef findIn(int index, const std::string& key);
  bool reorderListed(const std::string& partNo);
  int liveParts();
  std::string atRestDefects(const std::string& table);
  // Runs a screen function; fails the test when the script was not played to its end.
  void play(const std::function<void()>& screen);

  void when(const std::string& text, std::vector<KeyCode> keys, std::function<void()> action = {}) {
    term.when(text, std::move(keys), std::move(action));
  }

  platform::VirtualClock clock{{1995, 3, 5, 0}, {9, 7, 0, 0}};
  platform::HeadlessTerminal head{clock};
  ScriptTerminal term{head};
  ui::Console con{term, clock};
  prompts::Scrunit scr{con};
  testing_support::NoPrinter printer;
  // The disk: writes fail while failWrites counts down.
  testing_support::FlakyIo disk;
  keyfiles::FileService files{keyfiles::FileServiceOptions{&disk, 0, false}};
  prompts::Prompts prompts{scr, files, printer};
  browser::RecordBrowser browser{files, con};
  testing_support::ScratchDir dir;
  PartsState st;
  PartsContext cx{scr, prompts, files, st};
};

}  // namespace ferrolin::parts::testing
