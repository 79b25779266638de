// The fixture of the screen-utility tests: a headless terminal in virtual time, seen through
// a terminal that keeps every screen presented, so a test can look at what a notice showed
// while it waited and not only at what was left afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/terminal.h"
#include "prompts/scrunit.h"
#include "ui/console.h"

namespace ferrolin::prompts::testing {

class RecordingTerminal final : public platform::Terminal {
 public:
  explicit RecordingTerminal(platform::HeadlessTerminal& inner) : inner_(inner) {}

  void present(const platform::CellBuffer& cells, const platform::CursorState& cursor) override;
  bool waitForKey(int timeoutMs) override { return inner_.waitForKey(timeoutMs); }
  void sound(int hz) override { inner_.sound(hz); }
  void noSound() override { inner_.noSound(); }
  void bell() override { inner_.bell(); }
  int textMode() const override { return inner_.textMode(); }
  void setTextMode(int mode) override { inner_.setTextMode(mode); }

  // Row text (80 characters) of every screen presented, in order.
  const std::vector<platform::CellBuffer>& shown() const { return shown_; }
  // True when some presented screen had text at col/row in the attribute.
  bool everShown(int col, int row, const std::string& text, int attr = -1) const;

 protected:
  KeyCode takeKey() override { return inner_.readKey(); }

 private:
  platform::HeadlessTerminal& inner_;
  std::vector<platform::CellBuffer> shown_;
};

struct ScreenFixture : ::testing::Test {
  platform::VirtualClock clock;
  platform::HeadlessTerminal term{clock};
  RecordingTerminal rec{term};
  ui::Console con{rec, clock};
  Scrunit scr{con};

  std::int64_t nowMs() { return clock.monotonicMs(); }
  std::string row(int r) { return term.rowText(r); }
  // The screen's own row text (whether or not it has been presented yet).
  std::string screenRow(int r) { return con.screen().rowText(r); }
  // Fills the screen with a pattern of characters and attributes that is easy to recognise.
  void paintPattern();
};

std::string padded(const std::string& s, std::size_t width = 80);

}  // namespace ferrolin::prompts::testing
