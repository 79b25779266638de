// The terminal of the screen tests, over a headless one: it keeps every screen presented (so
// a test can look at what a notice showed while it waited, not only at what was left), runs
// the test's hooks at each wait and sound, and plays a dialogue script: each step waits
// until its text is on the screen and then types its keys, so a test states what the
// operator sees and answers, in order.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/terminal.h"

namespace ferrolin::testing_support {

class TestTerminal final : public platform::PassThroughTerminal {
 public:
  using PassThroughTerminal::PassThroughTerminal;

  // ---- the dialogue --------------------------------------------------------------------
  // When the screen shows text (and no typed keys are waiting), run the action (another
  // station changing the files, say), then type the keys. Steps fire only while the program
  // waits for a key, not while it polls.
  void when(const std::string& text, std::vector<KeyCode> keys, std::function<void()> action = {});
  void whenType(const std::string& text, const std::string& typed);
  std::size_t stepsLeft() const { return steps_.size(); }
  std::string nextStep() const { return steps_.empty() ? "" : steps_.front().text; }

  // ---- hooks ---------------------------------------------------------------------------
  std::function<void()> onWait;         // every wait for the operator, before the step
  std::function<void(int hz)> onSound;  // every tone, with its frequency
  std::function<void()> onBell;         // every beep

  // ---- the screens presented -----------------------------------------------------------
  // Each screen that differs from the one before, in order: as cells, and as 25 lines of
  // text joined with '\n'.
  const std::vector<platform::CellBuffer>& shown() const { return cells_; }
  const std::vector<std::string>& screens() const { return screens_; }
  // The index of the first screen from `from` on that holds the text; -1 when none does.
  int firstScreenWith(const std::string& text, int from = 0) const;
  // The attribute at col/row of screen i.
  std::uint8_t attrOf(int i, int col, int row) const;
  // True when some screen had text at col/row (in the attribute, when given).
  bool everShown(int col, int row, const std::string& text, int attr = -1) const;
  // True when some screen showed the text anywhere on the row (any row when 0).
  bool everShown(const std::string& text, int row = 0) const;
  // The attribute at col/row of the first screen with the text; -1 when none.
  int attrWhenShown(const std::string& text, int col, int row) const;
  // Every distinct text row 25 showed, trimmed of trailing blanks, in order.
  const std::vector<std::string>& bottomRows() const { return bottom_; }
  bool sawBottom(const std::string& prefix) const;
  // Every distinct text row 1 showed (the fatal abort writes there).
  bool sawTop(const std::string& prefix) const;
  // Forgets the screens presented so far.
  void forget();
  // Forgets the rows 1 and 25 shown so far as well.
  void forgetAll();

  void present(const platform::CellBuffer& cells, const platform::CursorState& cursor) override;
  bool waitForKey(int timeoutMs) override;
  void sound(int hz) override {
    if (onSound) onSound(hz);
    inner_.sound(hz);
  }
  void bell() override {
    if (onBell) onBell();
    inner_.bell();
  }

 private:
  struct Step {
    std::string text;
    std::vector<KeyCode> keys;
    std::function<void()> action;
  };
  std::deque<Step> steps_;
  std::vector<std::string> screens_;
  std::vector<platform::CellBuffer> cells_;
  std::vector<std::string> bottom_;
  std::vector<std::string> top_;
};

// The keys that type the text.
std::vector<KeyCode> typed(const std::string& text);

}  // namespace ferrolin::testing_support
