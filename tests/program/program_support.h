// The fixture of the program tests: the whole program on a headless terminal in virtual time
// with a scratch data directory and a small help file, driven by a dialogue script. Each
// step waits until its text is on the screen and then types its keys, so a test states what
// the operator sees and answers, in order; a step whose text never shows fails the test.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/terminal.h"
#include "program/program.h"

namespace ferrolin::program::testing {

// A terminal that plays a dialogue script over a headless terminal and keeps every distinct
// screen presented.
class DialogueTerminal final : public platform::Terminal {
 public:
  explicit DialogueTerminal(platform::HeadlessTerminal& inner) : inner_(inner) {}

  // When the screen shows text (and no typed keys are waiting), type the keys.
  void when(const std::string& text, std::vector<KeyCode> keys);
  void whenType(const std::string& text, const std::string& typed);
  // Steps fire only while the program waits for a key, not while it polls.
  std::size_t stepsLeft() const { return steps_.size(); }
  std::string nextStep() const { return steps_.empty() ? "" : steps_.front().text; }

  void present(const platform::CellBuffer& cells, const platform::CursorState& cursor) override;
  bool waitForKey(int timeoutMs) override;
  void sound(int hz) override { inner_.sound(hz); }
  void noSound() override { inner_.noSound(); }
  void bell() override { inner_.bell(); }
  int textMode() const override { return inner_.textMode(); }
  void setTextMode(int mode) override { inner_.setTextMode(mode); }

  // Every distinct screen presented, as 25 lines of text joined with '\n'.
  const std::vector<std::string>& screens() const { return screens_; }
  // The index of the first screen from `from` on that holds the text; -1 when none does.
  int firstScreenWith(const std::string& text, int from = 0) const;
  // The attribute at col/row of screen i.
  std::uint8_t attrOf(int i, int col, int row) const;

 protected:
  KeyCode takeKey() override { return inner_.readKey(); }

 private:
  struct Step {
    std::string text;
    std::vector<KeyCode> keys;
  };
  platform::HeadlessTerminal& inner_;
  std::deque<Step> steps_;
  std::vector<std::string> screens_;
  std::vector<platform::CellBuffer> cells_;
};

std::vector<KeyCode> typed(const std::string& text);
// The text padded with blanks to a screen row.
std::string padded(const std::string& text);

// A fresh directory under the system's temporary directory, removed at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct ProgramFixture : ::testing::Test {
  ScratchDir dir;
  std::filesystem::path helpDir;  // where the help file lies (not the data directory)
  platform::VirtualClock clock;
  platform::HeadlessTerminal term{clock};
  DialogueTerminal dialogue{term};
  std::unique_ptr<Program> program;

  ProgramFixture();
  // The small files of a shop that has run before (invoice number, parts settings), so
  // that start-up asks only what a test is about.
  void writeSmallFiles();
  ProgramSettings settings() const;
  Program& make();
  // run() of the program; the exit code (of ProgramExit too). A script that ran out fails
  // the test, naming the step that never came.
  int runProgram(std::string* why = nullptr);
  // The program started (services and start-up) in a directory that has all its files, with
  // the given starting RO number.
  Program& startedWithData(const std::string& startingNumber = "1000");

  std::string row(int r) const { return term.rowText(r); }
  // The screens presented since the last make().
  int firstScreenOfRun = 0;
  std::uintmax_t fileSize(const std::string& name) const;
  std::vector<std::uint8_t> fileBytes(const std::string& name) const;
};

}  // namespace ferrolin::program::testing
