// The fixture of the screen-utility tests: a headless terminal in virtual time, seen through
// the recording terminal of the test support.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/terminal.h"
#include "prompts/scrunit.h"
#include "support/file_bytes.h"
#include "support/test_terminal.h"
#include "ui/console.h"

namespace ferrolin::prompts::testing {

using testing_support::padded;
using testing_support::TestTerminal;

struct ScreenFixture : ::testing::Test {
  platform::VirtualClock clock;
  platform::HeadlessTerminal term{clock};
  TestTerminal rec{term};
  ui::Console con{rec, clock};
  Scrunit scr{con};

  std::int64_t nowMs() { return clock.monotonicMs(); }
  std::string row(int r) { return term.rowText(r); }
  // The screen's own row text (whether or not it has been presented yet).
  std::string screenRow(int r) { return con.screen().rowText(r); }
  // Fills the screen with a pattern of characters and attributes that is easy to recognise.
  void paintPattern();
};

}  // namespace ferrolin::prompts::testing
