// A headless terminal seen through one that keeps every screen presented, so a test can look
// at what a notice showed while it waited and not only at what was left afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/terminal.h"

namespace ferrolin::testing_support {

class RecordingTerminal final : public platform::Terminal {
 public:
  explicit RecordingTerminal(platform::HeadlessTerminal& inner) : inner_(inner) {}

  void present(const platform::CellBuffer& cells, const platform::CursorState& cursor) override;
  // Every wait of the program for the operator first runs onWait.
  bool waitForKey(int timeoutMs) override {
    if (timeoutMs != 0 && onWait) onWait();
    return inner_.waitForKey(timeoutMs);
  }
  // Every tone and beep first runs onSound (with the tone's frequency) or onBell.
  void sound(int hz) override {
    if (onSound) onSound(hz);
    inner_.sound(hz);
  }
  void noSound() override { inner_.noSound(); }
  void bell() override {
    if (onBell) onBell();
    inner_.bell();
  }
  int textMode() const override { return inner_.textMode(); }
  void setTextMode(int mode) override { inner_.setTextMode(mode); }

  // Every screen presented, in order.
  const std::vector<platform::CellBuffer>& shown() const { return shown_; }
  // True when some presented screen had text at col/row (in the attribute, when given).
  bool everShown(int col, int row, const std::string& text, int attr = -1) const;
  // True when some presented screen showed the text anywhere on the row (any row when 0).
  bool everShown(const std::string& text, int row = 0) const;
  // Forgets the screens presented so far.
  void forget();
  // Forgets the rows 1 and 25 shown so far as well.
  void forgetAll();

  // Every distinct text row 25 showed, trimmed of trailing blanks, in order.
  const std::vector<std::string>& bottomRows() const { return bottom_; }
  bool sawBottom(const std::string& prefix) const;
  // Every distinct text row 1 showed (the fatal abort writes there).
  bool sawTop(const std::string& prefix) const;

  std::function<void()> onWait;
  std::function<void(int hz)> onSound;
  std::function<void()> onBell;

 protected:
  KeyCode takeKey() override { return inner_.readKey(); }

 private:
  platform::HeadlessTerminal& inner_;
  std::vector<platform::CellBuffer> shown_;
  std::vector<std::string> bottom_;
  std::vector<std::string> top_;
};

}  // namespace ferrolin::testing_support
