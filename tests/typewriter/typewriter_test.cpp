#include "typewriter/typewriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/terminal.h"
#include "support/file_bytes.h"
#include "support/scratch_dir.h"
#include "support/test_terminal.h"
#include "ui/console.h"

namespace ferrolin::typewriter {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The s suffix keeps the trailing NUL, making this three bytes. A plain literal converted to
// std::string would stop before it, and the comparisons with printed bytes would fail.
const std::string kReset = "\x1b@\0"s;
// The literal is split because a hex escape takes every hex digit that follows: "\x1b8" would be
// read as one escape instead of ESC and the character 8.
const std::string kAlertOff =
    "\x1b"
    "8\0"s;
const std::string kAlertOn =
    "\x1b"
    "9\0"s;

// What the typewriter showed while it waited: row r of presented screen i, the first screen
// from `from` on with text at col on row r, and attributes.
struct Shown {
  const testing_support::TestTerminal& rec;
  std::size_t size() const { return rec.shown().size(); }
  std::string row(std::size_t i, int r) const {
    std::string text;
    // Cells lie row after row, 80 to a row, and both coordinates count from 1: column 2 of row 3
    // is cell (3 - 1) * 80 + 2 - 1 = 161.
    for (int col = 1; col <= 80; ++col)
      text +=
          static_cast<char>(rec.shown()[i][static_cast<std::size_t>((r - 1) * 80 + col - 1)].ch);
    return text;
  }
  std::uint8_t attr(std::size_t i, int col, int r) const {
    return rec.shown()[i][static_cast<std::size_t>((r - 1) * 80 + col - 1)].attr;
  }
  // Gives the earliest match, or -1 if no screen matches. Callers check for -1 before casting the
  // result to an index, since the cast would turn it into a huge number.
  int find(int col, int r, const std::string& text, std::size_t from = 0) const {
    for (std::size_t i = from; i < size(); ++i)
      if (row(i, r).compare(static_cast<std::size_t>(col - 1), text.size(), text) == 0)
        return static_cast<int>(i);
    return -1;
  }
};

using testing_support::padded;
using testing_support::typed;

struct TypewriterFixture : ::testing::Test {
  testing_support::ScratchDir dir;
  platform::VirtualClock clock;
  platform::HeadlessTerminal term{clock};
  testing_support::TestTerminal recording{term};
  Shown rec{recording};
  ui::Console con{recording, clock};
  prompts::Scrunit scr{con};
  TypewriterState state;
  printers::PrinterPort lpt1{0, dir.file("LPT1.PRN")};
  printers::PrinterPort lpt2{1, dir.file("LPT2.PRN")};

  // Where the cursor stood each time the typewriter waited for a key.
  std::vector<std::pair<int, int>> cursorAtWait;

  // The scratch directory holds no code file yet, and loading then succeeds with the default
  // codes.
  TypewriterFixture() {
    EXPECT_TRUE(loadTypewriterCodes(state, dir.path()));
    recording.onWait = [this] {
      cursorAtWait.emplace_back(con.screen().cursorCol(), con.screen().cursorRow());
    };
  }
  // Runs before any member is destroyed, so both ports are closed while the scratch directory
  // still exists.
  ~TypewriterFixture() override {
    lpt1.close();
    lpt2.close();
  }

  // One use of the typewriter with the keys given.
  void use(const std::vector<KeyCode>& ks) {
    // Keys join those already queued, so a test may push some beforehand. The context is new for
    // each use, but it refers to the fixture's state and ports.
    term.pushKeys(ks);
    TypewriterContext cx{scr, state, lpt1, lpt2};
    runTypewriter(cx);
    // A key left over means the typewriter ended sooner than the script expected.
    EXPECT_EQ(term.keysLeft(), 0u);
  }
  std::string printed(const char* name) { return testing_support::readFile(dir.file(name)); }
};

std::vector<KeyCode> operator+(std::vector<KeyCode> a, const std::vector<KeyCode>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(TypewriterFixture, ScreenOnEntry) {
  // Row strings are indexed from 0 while screen columns count from 1, so substr(49) below is
  // column 50 up to the right edge, 31 characters.
  use({keys::Esc});
  ASSERT_FALSE(rec.size() == 0);
  const std::size_t first = 0;
  EXPECT_EQ(rec.row(first, 1).substr(0, 14), " Keystrike(tm)");
  EXPECT_NE(rec.row(first, 1).find("Ver. 2.00"), std::string::npos);
  EXPECT_EQ(rec.row(first, 3).substr(1, 20), "F1 -- Bold          ");
  EXPECT_EQ(rec.row(first, 3).substr(24, 20), "F2 -- Enlarged      ");
  EXPECT_EQ(rec.row(first, 7).substr(24, 19), "F10 -- 8 lines/inch");
  EXPECT_EQ(rec.row(first, 6).substr(1, 20), "F7 -- Condensed type");
  EXPECT_EQ(rec.row(first, 3).substr(49), "Esc -- Exit       " + std::string(13, ' '));
  EXPECT_EQ(rec.row(first, 4).substr(49, 22), "^C  -- Scroll commands");
  // The scroll-command window shows entries 2, 3 and 4 under a blank row.
  EXPECT_EQ(rec.row(first, 5).substr(49), std::string(31, ' '));
  EXPECT_EQ(rec.row(first, 6).substr(49), padded(" ^D or Right Arrow -Move right").substr(0, 31));
  EXPECT_EQ(rec.row(first, 8).substr(49), padded(" ^H or Backspace -Del lft chr").substr(0, 31));
  EXPECT_EQ(rec.row(first, 20), padded(std::string(79, '_')));
  // The T stands at column 79, which is tabStops[78] with the left margin at column 1.
  EXPECT_EQ(rec.row(first, 22), padded(std::string(78, ' ') + "T"));
  EXPECT_EQ(rec.row(first, 23),
            "12345678901234567890123456789012345678901234567890123456789012345678901234567890");
  EXPECT_EQ(rec.row(first, 24),
            "       10|       20|       30|       40|       50|       60|       70|       80|");
  EXPECT_EQ(
      rec.row(first, 25),
      padded("Insert OFF    At line-1     At column-1       Port- LPT1   Paperend alert- OFF"));
  ASSERT_FALSE(cursorAtWait.empty());
  EXPECT_EQ(cursorAtWait.front(), std::make_pair(1, 20));
  // Leaving clears the screen.
  EXPECT_EQ(term.rowText(1), std::string(80, ' '));
}

TEST_F(TypewriterFixture, StatusLabelsMarksAndScrollFollowTheKeys) {
  use(typed("ab") + std::vector<KeyCode>{keys::F1, keys::Ins, keys::ctrl('P'), keys::ctrl('L'),
                                         keys::ctrl('C'), keys::F2, keys::Esc});
  const std::size_t last = rec.size() - 2;  // before the screen was cleared
  EXPECT_EQ(
      rec.row(last, 25),
      padded("Insert ON     At line-1     At column-3       Port- LPT2   Paperend alert- ON"));
  // F1 and F2 were both pressed at column 3, and the two codes share one mark there.
  EXPECT_EQ(rec.row(last, 21), padded("  ^"));
  EXPECT_EQ(rec.row(last, 20).substr(0, 4), "ab__");
  // One Ctrl-C moved the window by one entry: the Backspace line, on row 8 at entry, is now on row
  // 7.
  EXPECT_EQ(rec.row(last, 8).substr(49), padded(" ^F -Move to end of line").substr(0, 31));
  EXPECT_EQ(rec.row(last, 7).substr(49), padded(" ^H or Backspace -Del lft chr").substr(0, 31));
  // A label is black on cyan while its mode is on: F1 and F2 were pressed.
  EXPECT_EQ(rec.attr(last, 2, 3), 0x30);
  EXPECT_EQ(rec.attr(last, 25, 3), 0x30);
  EXPECT_EQ(rec.attr(last, 2, 4), 0x03);
  EXPECT_EQ(rec.attr(0, 2, 3), 0x03);
}

TEST_F(TypewriterFixture, TwoLinesOnTwoPorts) {
  // "two" gets no Enter: Esc prints the waiting line before it leaves.
  use(typed("one") + std::vector<KeyCode>{keys::Enter, keys::ctrl('L')} + typed("two") +
      std::vector<KeyCode>{keys::Esc});
  EXPECT_EQ(printed("LPT1.PRN"), kReset + kAlertOff + "one\r\n" + kAlertOff);
  // The opening reset went to LPT1 alone, while the closing one goes to the port selected on
  // leaving, here LPT2.
  EXPECT_EQ(printed("LPT2.PRN"), "two\r\n" + kAlertOff + kReset);
  // The printed line moved up; the counter went on.
  const int i = rec.find(1, 19, "one");
  ASSERT_GE(i, 0);
  EXPECT_EQ(rec.row(static_cast<std::size_t>(i), 25).substr(14, 9), "At line-2");
  // The next use starts on LPT1 again, and the jobs of the first were ended.
  EXPECT_FALSE(lpt1.isOpen());
  EXPECT_FALSE(lpt2.isOpen());
  use(typed("three") + std::vector<KeyCode>{keys::Esc});
  EXPECT_EQ(printed("LPT1.PRN"), kReset + kAlertOff + "one\r\n" + kAlertOff + kReset + kAlertOff +
                                     "three\r\n" + kAlertOff + kReset);
}

TEST_F(TypewriterFixture, PaperEndAlertFollowsEachLine) {
  use(std::vector<KeyCode>{keys::ctrl('P')} + typed("a") +
      std::vector<KeyCode>{keys::Enter, keys::ctrl('P'), keys::ctrl('Q')});
  // Leaving prints the current line even when it is empty, hence the second CR LF. The alert code
  // after each line follows the mode at that moment: on after "a", off after the second Ctrl-P.
  EXPECT_EQ(printed("LPT1.PRN"),
            kReset + kAlertOff + "a\r\n" + kAlertOn + "\r\n" + kAlertOff + kReset);
}

TEST_F(TypewriterFixture, LinesPerInchGoesToThePrinterAtOnce) {
  use(typed("ab") + std::vector<KeyCode>{keys::F10} + typed("c") +
      std::vector<KeyCode>{keys::F10, keys::Esc});
  // Both F10 codes come before "abc" although the first was pressed after "ab", because the text
  // is held until Esc while these codes are not. F1, by contrast, puts its code into the line at
  // the cursor's column.
  EXPECT_EQ(printed("LPT1.PRN"), kReset + kAlertOff +
                                     "\x1b"
                                     "0\0"s +
                                     "\x1b"
                                     "2\0"s +
                                     "abc\r\n" + kAlertOff + kReset);
}

TEST_F(TypewriterFixture, NotReadyPrinterStopsAndTheLineStaysToBeSentAgain) {
  // The printer is off from the F10 press (six keys left in the script) until the line has
  // been given up once (two keys left): F10 is cancelled with Esc and its mode stays off;
  // Enter meets the stop message, another Enter tests again, Esc gives up and the line
  // stays; the next Enter prints it.
  lpt1.setStatusHook([&] {
    const std::size_t left = term.keysLeft();
    return left <= 6 && left > 2 ? printers::printerstatus::kNotReady
                                 : printers::printerstatus::kReady;
  });
  term.pushKeys(typed("hi") + std::vector<KeyCode>{keys::F1, keys::F10});
  std::vector<KeyCode> rest = {keys::Esc, keys::Enter, keys::Enter,
                               keys::Esc, keys::Enter, keys::Esc};
  use(rest);
  const std::string boldOn =
      "\x1b"
      "E\0"s;
  EXPECT_EQ(printed("LPT1.PRN"),
            kReset + kAlertOff + "hi" + boldOn + "\r\n" + kAlertOff + "\r\n" + kAlertOff + kReset);
  const int stop = rec.find(1, 10, std::string(kStopText) + "LPT1" + kStopTail);
  ASSERT_GE(stop, 0);
  EXPECT_EQ(rec.row(static_cast<std::size_t>(stop), 11), padded(kStopHint));
  // After the cancel the line is still there, with its mark.
  const int after = rec.find(1, 20, "hi__", static_cast<std::size_t>(stop) + 1);
  ASSERT_GE(after, 0);
  EXPECT_EQ(rec.row(static_cast<std::size_t>(after), 10), std::string(80, ' '));
  EXPECT_EQ(rec.row(static_cast<std::size_t>(after), 21), padded("  ^"));
  EXPECT_GE(term.bells(), 3);
}

TEST_F(TypewriterFixture, CancelledResetLeavesAtOnce) {
  lpt1.setStatusHook([] { return printers::printerstatus::kNotReady; });
  use({keys::Esc});
  EXPECT_EQ(printed("LPT1.PRN"), "");
  EXPECT_EQ(term.rowText(10), std::string(80, ' '));
}

TEST_F(TypewriterFixture, FailedWriteIsReportedAndTriedAgain) {
  int failures = 1;
  // Only the first call returns an error. The counter then goes below zero and later writes
  // succeed, so the reset appears once in the file.
  lpt1.setWriteHook([&](std::string_view) { return failures-- > 0 ? 160 : 0; });
  use({keys::Enter, keys::Esc});  // the key answers the stop message; the reset goes again
  EXPECT_EQ(printed("LPT1.PRN"), kReset + kAlertOff + "\r\n" + kAlertOff + kReset);
  EXPECT_GE(rec.find(1, 10, kStopText), 0);
}

TEST_F(TypewriterFixture, AFailingSpoolersReasonStandsUnderTheStopMessage) {
  // A spooler that takes the reset and the paper-end code, then ends, having said why: by
  // the time the first line is typed it has gone, and the printer is not ready.
  lpt1.setTarget("|sh -c 'head -c " + std::to_string(kReset.size() + kAlertOff.size()) +
                 " >/dev/null; echo \"lp: Error - The printer or class does not exist.\" >&2'");
  recording.onWait = [] { ::usleep(200 * 1000); };
  use({keys::Enter, keys::Esc, keys::Esc, keys::Esc});  // a line meets the stop message; Esc leaves
  const int stop = rec.find(1, 10, kStopText);
  ASSERT_GE(stop, 0);
  EXPECT_EQ(rec.row(static_cast<std::size_t>(stop), 12),
            padded("LPT1: lp: Error - The printer or class does not exist."));
  EXPECT_EQ(term.rowText(12), std::string(80, ' '));
}

TEST_F(TypewriterFixture, MarginsAndTabStopsStayForTheNextUse) {
  // Left margin at column 5, right margin at column 25: width 20.
  std::vector<KeyCode> ks = {keys::ctrl('B')};
  for (int i = 0; i < 4; ++i) ks.push_back(' ');
  ks.push_back('l');
  for (int i = 0; i < 20; ++i) ks.push_back(' ');
  ks.push_back('R');
  // Four spaces lead from column 1 to 5 and twenty more to 25, so the width is 25 - 5 = 20. The
  // ruler shows 21 digits because both margin columns count.
  use(ks + std::vector<KeyCode>{keys::Tab} + typed("x") + std::vector<KeyCode>{keys::Esc});
  EXPECT_EQ(state.leftMargin, 5);
  EXPECT_EQ(state.width, 20);
  // Tab stops count from the left margin: index 18 is screen column 4 + 18 + 1 = 23, where the T
  // is drawn. The stop at 78 is kept, though it lies outside the narrower line.
  EXPECT_TRUE(state.tabStops[18]);
  EXPECT_TRUE(state.tabStops[78]);
  const std::size_t last = rec.size() - 2;
  EXPECT_EQ(rec.row(last, 23), padded("    123456789012345678901"));
  EXPECT_EQ(rec.row(last, 22), padded(std::string(4 + 18, ' ') + "T"));
  use(typed("y") + std::vector<KeyCode>{keys::Esc});
  // The four leading spaces are the left margin, sent with each line. "y" gets them too, without
  // the margins being set again.
  EXPECT_EQ(printed("LPT1.PRN"), kReset + kAlertOff + "    " + std::string(18, ' ') + "x\r\n" +
                                     kAlertOff + kReset + kReset + kAlertOff + "    y\r\n" +
                                     kAlertOff + kReset);
}

TEST_F(TypewriterFixture, MarginDialogLimitsAndEsc) {
  std::vector<KeyCode> ks = {keys::ctrl('B'), keys::Backspace};  // beep at column 1
  for (int i = 0; i < 75; ++i) ks.push_back(' ');                // beeps beyond column 70
  ks.push_back('L');
  ks.push_back('R');  // the left margin itself is no right margin: beep
  ks.push_back(keys::Esc);
  use(ks + typed("z") + std::vector<KeyCode>{keys::Esc});
  // L had already chosen column 70, but Esc drops it: neither margin changes until a right margin
  // is accepted.
  EXPECT_EQ(state.leftMargin, 1);
  EXPECT_EQ(state.width, 79);
  // One beep for Backspace at column 1, six for the spaces after the 69 that reach column 70, and
  // one for R on the left margin: 1 + 6 + 1 = 8.
  EXPECT_EQ(term.bells(), 8);
  EXPECT_GE(rec.find(1, 9, kLeftMarginPrompt), 0);
  EXPECT_GE(rec.find(1, 9, kRightMarginPrompt), 0);
  EXPECT_EQ(printed("LPT1.PRN"), kReset + kAlertOff + "z\r\n" + kAlertOff + kReset);
}

TEST_F(TypewriterFixture, EmptyCodeHidesItsLabelButTheKeyStillWorks) {
  state.codes.Entries[code::kBoldOn] = CodeSequence{};
  use(std::vector<KeyCode>{keys::F1} + typed("a") + std::vector<KeyCode>{keys::F1, keys::Esc});
  EXPECT_EQ(rec.row(0, 3).substr(1, 20), std::string(20, ' '));
  EXPECT_EQ(rec.row(0, 4).substr(1, 17), "F3 -- Double strk");
  // The empty "on" sequence sends nothing; the "off" sequence at column 2 still goes.
  EXPECT_EQ(printed("LPT1.PRN"), kReset + kAlertOff +
                                     "a\x1b"
                                     "F\0\r\n"s +
                                     kAlertOff + kReset);
}

TEST_F(TypewriterFixture, OneUseIsOneNamedJobOnAPdfPrinter) {
  lpt1.setTarget("pdf:" + dir.path());
  lpt1.setClock(clock);
  use(testing_support::typed("on paper") + std::vector<KeyCode>{keys::Enter, keys::Esc});
  // rfind with position 0 looks only at the start, so this checks that the name begins with the
  // prefix.
  EXPECT_EQ(lpt1.lastPdfFile().rfind("typewriter-", 0), 0u) << lpt1.lastPdfFile();
  EXPECT_TRUE(testing_support::fileExists(dir.file(lpt1.lastPdfFile())));
}

TEST(TypewriterCodesFile, ShortFileGivesTheDefaultsAndLongOneIsRead) {
  // Held by pointer so that the directory can be destroyed halfway, which gives the case of a
  // missing file.
  auto dir = std::make_unique<testing_support::ScratchDir>();
  TypewriterState st;
  // A value other than the default, to show that loading resets the margins even when the file is
  // refused.
  st.leftMargin = 9;
  const TypewriterCodes standard = defaultTypewriterCodes();
  TypewriterCodes custom = standard;
  custom.Entries[code::kBoldOn].Chars[0] = "B";
  // The file is the raw image of the structure. The length is given because the codes contain NUL
  // bytes.
  std::string bytes(reinterpret_cast<const char*>(bytesOf(custom)), sizeof custom);
  auto write = [&](const std::string& name, const std::string& b) {
    testing_support::writeFile(dir->file(name), b);
  };

  write("typparms.dat", bytes.substr(0, 100));  // found without regard to case
  EXPECT_FALSE(loadTypewriterCodes(st, dir->path()));
  // Compares the whole table byte by byte: a short file must not leave some entries read and
  // others default.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytesOf(st.codes)), sizeof st.codes),
            std::string(reinterpret_cast<const char*>(bytesOf(standard)), sizeof standard));
  EXPECT_EQ(st.leftMargin, 1);
  EXPECT_EQ(st.width, 79);

  // Bytes beyond the size of the structure are ignored, so a longer file still loads.
  write("typparms.dat", bytes + "trailing");
  EXPECT_TRUE(loadTypewriterCodes(st, dir->path()));
  EXPECT_EQ(st.codes.keyOn(1).text(), "BE\0"s);
  const std::string gone = dir->path();
  dir.reset();

  // The customised codes from the previous load must give way to the defaults. Unlike a short
  // file, a missing one counts as success.
  EXPECT_TRUE(loadTypewriterCodes(st, gone));  // no file: the defaults, silently
  EXPECT_EQ(st.codes.keyOn(1).text(),
            "\x1b"
            "E\0"s);
  EXPECT_EQ(st.codes.Entries[code::kPrinterReset].text(), kReset);
  EXPECT_EQ(st.codes.keyOn(2).text(), "\x1bW\x01"s);
  EXPECT_EQ(st.codes.keyOff(2).text(), "\x1bW0"s);
  EXPECT_EQ(st.codes.keyOn(7).text(), "\x0f\0\0"s);
  EXPECT_EQ(st.codes.keyOn(9).text(), "\x1b\x04\0"s);
  EXPECT_TRUE(st.tabStops[78]);
  EXPECT_FALSE(st.tabStops[77]);
}

}  // namespace
}  // namespace ferrolin::typewriter
