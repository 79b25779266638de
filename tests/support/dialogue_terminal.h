// A terminal that plays a dialogue script over a headless terminal: each step waits until its
// text is on the screen and then types its keys, so a test states what the operator sees and
// answers, in order. Every distinct screen presented is kept.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/terminal.h"

namespace ferrolin::testing_support {

// A terminal that plays a dialogue script over a headless terminal and keeps every distinct
// screen presented.
class DialogueTerminal final : public platform::Terminal {
 public:
  explicit DialogueTerminal(platform::HeadlessTerminal& inner) : inner_(inner) {}

  // When the screen shows text (and no typed keys are waiting), run the action (another
  // station changing the files, say), then type the keys.
  void when(const std::string& text, std::vector<KeyCode> keys, std::function<void()> action = {});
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
  // True when some screen presented showed the text (on the row, when not 0).
  bool everShown(const std::string& text, int row = 0) const;
  // The attribute at col/row of the first screen presented with the text; -1 when none.
  int attrWhenShown(const std::string& text, int col, int row) const;
  // Forgets the screens presented so far.
  void forget();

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
  std::vector<std::string> screens_;
  std::vector<platform::CellBuffer> cells_;
};

// The keys that type the text.
std::vector<KeyCode> typed(const std::string& text);

}  // namespace ferrolin::testing_support
