/*
 * Runs a scripted terminal against a virtual clock and checks what it hands back. The fixture
 * builds both afresh for each test that uses it. Tests queue keys, then wait for or read them, and
 * waiting moves the clock, so elapsed time can be compared exactly. Output calls are recorded by
 * the terminal and read back through its query methods.
 */
#include <gtest/gtest.h>

#include "platform/exit.h"
#include "platform/terminal.h"

namespace ferrolin::platform {
namespace {

class Headless : public ::testing::Test {
 protected:
  // Must stay above term: members are constructed in declaration order, and term is built from
  // clock.
  VirtualClock clock;
  HeadlessTerminal term{clock};
};

TEST_F(Headless, ScriptedKeysArriveAfterTheirVirtualDelays) {
  term.pushKey(keys::F1);
  term.pushKey(keys::Esc, 500);
  const std::int64_t t0 = clock.monotonicMs();
  EXPECT_TRUE(term.waitForKey(0));
  EXPECT_EQ(term.readKey(), keys::F1);
  EXPECT_FALSE(term.waitForKey(100));  // not due yet: the full timeout passes
  EXPECT_EQ(clock.monotonicMs() - t0, 100);
  EXPECT_TRUE(term.waitForKey(1000));  // due after 400 more
  // The wait ends when the key falls due, at 100 + 400, not at 100 + 1000.
  EXPECT_EQ(clock.monotonicMs() - t0, 500);
  EXPECT_EQ(term.readKey(), keys::Esc);
  EXPECT_EQ(term.keysLeft(), 0u);
}

TEST_F(Headless, EndlessWaitWithoutScriptEndsTheTest) {
  term.type("y");
  EXPECT_EQ(term.readKey(), 0x1579);
  // With the script used up, a read without a time limit could never return, so it throws.
  EXPECT_THROW(term.readKey(), KeyScriptEnded);
}

TEST_F(Headless, PollingForAnHourWithoutScriptEndsTheTest) {
  int polls = 0;
  EXPECT_THROW(
      {
        for (;;) {
          term.waitForKey(40);
          ++polls;
        }
      },
      KeyScriptEnded);
  // An hour of 40 ms polls is 90000; giving up sooner would break legitimate long polling.
  EXPECT_GE(polls, 3600 * 1000 / 40);
}

TEST_F(Headless, InsTogglesTheInsertFlag) {
  term.pushKeys({keys::Ins, keys::Ins, keys::Ins});
  // Queued Ins keys change nothing yet; the flag flips as each one is read.
  EXPECT_FALSE(term.insertOn());
  term.readKey();
  EXPECT_TRUE(term.insertOn());
  EXPECT_EQ(term.shiftFlags() & shiftflags::kInsert, shiftflags::kInsert);
  term.readKey();
  EXPECT_FALSE(term.insertOn());
  term.setShiftFlags(shiftflags::kNumLock);  // the Num-Lock bit is kept, and does nothing
  term.readKey();
  EXPECT_EQ(term.shiftFlags(), shiftflags::kNumLock | shiftflags::kInsert);
}

TEST_F(Headless, ScreenReadsBackAsPresented) {
  CellBuffer cells{};
  cells[0] = {'A', 0x1E};
  cells[79] = {0xBB, 0x07};
  // Cells run row by row from 0, so index 1920 is column 1, row 25; the queries below take the
  // column first and count from 1.
  cells[24 * 80] = {'z', 0x70};
  term.present(cells, {3, 4, CursorShape::Block});
  EXPECT_EQ(term.rowText(1).size(), 80u);
  EXPECT_EQ(term.rowText(1)[0], 'A');
  EXPECT_EQ(static_cast<std::uint8_t>(term.rowText(1)[79]), 0xBB);
  EXPECT_EQ(term.attrAt(1, 1), 0x1E);
  EXPECT_EQ(term.charAt(1, 25), 'z');
  EXPECT_EQ(term.attrAt(1, 25), 0x70);
  EXPECT_EQ(term.cursor().col, 3);
  EXPECT_EQ(term.cursor().shape, CursorShape::Block);
  // 25 rows of 80 characters plus 24 separators between them.
  EXPECT_EQ(term.screenText().size(), 25u * 80 + 24);
  EXPECT_EQ(term.rowText(0), "");
  EXPECT_EQ(term.presents(), 1);
}

TEST_F(Headless, TonesAreRecorded) {
  term.sound(100);
  term.sound(500);
  term.noSound();
  term.bell();
  EXPECT_EQ(term.tones(), (std::vector<int>{100, 500, 0}));
  EXPECT_EQ(term.bells(), 1);
}

TEST(KeyForChar, UsKeyboardScanCodes) {
  struct {
    char ch;
    KeyCode key;
  } const cases[] = {{'a', 0x1E61},       {'A', 0x1E41},     {'1', 0x0231},   {'!', 0x0221},
                     {'0', 0x0B30},       {'-', 0x0C2D},     {'=', 0x0D3D},   {' ', 0x3920},
                     {'\r', keys::Enter}, {'\t', keys::Tab}, {27, keys::Esc}, {8, keys::Backspace},
                     {'/', 0x352F},       {'?', 0x353F},     {'\\', 0x2B5C},  {'`', 0x2960}};
  for (const auto& c : cases) EXPECT_EQ(keyForChar(static_cast<std::uint8_t>(c.ch)), c.key) << c.ch;
  EXPECT_EQ(keyForChar(0x82), 0x0082);  // é: no key of its own
}

}  // namespace
}  // namespace ferrolin::platform
