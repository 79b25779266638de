/*
 * Exercises the screen and keyboard layer, from message rows, notices and the fatal abort through
 * the one-line editor to titles, the stack of saved screens and the idle displays. Tests queue
 * keys with delays in milliseconds, call one routine, and compare what was drawn meanwhile with
 * what is left afterwards. Many paint a pattern first, so that a restored cell can be told from a
 * blank one. The editor and the frame styles run from tables of parameters. Screen stack tests
 * pair each push with a pop, since a pop brings back the state saved by the latest push.
 */
#include "prompts/scrunit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/exit.h"
#include "prompts_support.h"

namespace ferrolin::prompts {
namespace {

using testing::padded;
using testing::ScreenFixture;

// Goes through an unsigned byte because char may be signed: a character above 0x7F would otherwise
// turn negative before it becomes a key code.
std::vector<KeyCode> typed(const std::string& s) {
  std::vector<KeyCode> ks;
  for (char c : s) ks.push_back(platform::keyForChar(static_cast<std::uint8_t>(c)));
  return ks;
}

// --- message lines, error line, any-key notice -----------------------------------------

using MessageLineTest = ScreenFixture;

TEST_F(MessageLineTest, LinesZeroToThreeAreRows22To25AndLeaveTheCursor) {
  paintPattern();
  // A cursor position away from the message rows, to show that drawing there does not move it.
  con.screen().setCursorAbs(7, 3);
  for (int line = 0; line <= 3; ++line) {
    scr.showMessageLine("Help text", line, 0x1B);
    EXPECT_EQ(screenRow(22 + line), padded("Help text"));
    // The attribute covers the full width, the blanks after the text included.
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(con.screen().cellAt(c, 22 + line).attr, 0x1B);
  }
  EXPECT_EQ(con.screen().cursorCol(), 7);
  EXPECT_EQ(con.screen().cursorRow(), 3);
  const std::string row21 = screenRow(21);
  scr.showMessageLine("nowhere", 4, 0x1B);
  scr.showMessageLine("nowhere", -1, 0x1B);
  EXPECT_EQ(screenRow(21), row21);
  EXPECT_EQ(screenRow(25), padded("Help text"));
}

using ErrorLineTest = ScreenFixture;

TEST_F(ErrorLineTest, ShowsTheTextWithTwoTonesForAboutFourSecondsThenPutsRow25Back) {
  paintPattern();
  // Whole cells are kept, so the comparison at the end covers the attributes as well as the
  // characters.
  std::vector<platform::Cell> before;
  for (int c = 1; c <= 80; ++c) before.push_back(con.screen().cellAt(c, 25));
  con.screen().setCursorAbs(12, 9);
  scr.showErrorLine("Record not found");
  // 150 ms and then 99 steps of 40 ms make 4110 ms when no key comes.
  EXPECT_EQ(nowMs(), 150 + 99 * 40);
  EXPECT_EQ(term.tones(), (std::vector<int>{100, 500, 0}));
  EXPECT_TRUE(rec.everShown(1, 25, padded("Record not found"), -1));
  EXPECT_TRUE(rec.everShown(1, 25, "Record not found", 12));
  // The text has 16 characters, so the blank rest of the row starts in column 17 and is 64 wide;
  // it is drawn in attribute 15, the text in 12.
  EXPECT_TRUE(rec.everShown(17, 25, std::string(64, ' '), 15));
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(term.cells()[24 * 80 + c - 1], before[c - 1]) << c;
  EXPECT_EQ(term.cursor().col, 12);
  EXPECT_EQ(term.cursor().row, 9);
  // Row and cursor come back, but the foreground of the current text attribute is left at 15.
  EXPECT_EQ(con.screen().textAttr() & 0x0F, 15);
}

TEST_F(ErrorLineTest, AKeyEndsTheWaitEarlyAndStaysUnread) {
  // Arrives in the middle of the wait. The wait ends at 1000 ms and the key remains for the
  // caller, which the readKey below confirms.
  term.pushKey(keys::F3, 1000);
  scr.showErrorLine("Oops");
  EXPECT_EQ(nowMs(), 1000);
  ASSERT_EQ(term.keysLeft(), 1u);
  EXPECT_EQ(scr.readKey(), keys::F3);
}

TEST_F(ErrorLineTest, KeysTypedBeforeTheLineAreDiscarded) {
  term.type("yy");
  scr.showErrorLine("Oops");
  EXPECT_EQ(term.keysLeft(), 0u);
  // The full 4110 ms pass: keys typed ahead are thrown away and do not cut the wait short.
  EXPECT_EQ(nowMs(), 150 + 99 * 40);
}

using AnyKeyTest = ScreenFixture;

TEST_F(AnyKeyTest, RepeatsItsTonesUntilAKeyAndGivesThatKey) {
  paintPattern();
  const std::string row25 = screenRow(25);
  term.pushKey(platform::keyForChar('q'), 2600);
  // The text ends in a blank and the notice adds " PUSH ANY KEY.", which is why two blanks stand
  // between them on the screen.
  EXPECT_EQ(scr.waitAnyKey("PRINTER ERROR, check printer and "), platform::keyForChar('q'));
  EXPECT_EQ(nowMs(), 2600);
  // 5000 Hz, then the four-step pattern; the second round is cut short by the key.
  EXPECT_EQ(term.tones(), (std::vector<int>{5000, 100, 400, 1000, 0, 100, 0}));
  EXPECT_TRUE(rec.everShown(1, 25, padded("PRINTER ERROR, check printer and  PUSH ANY KEY."), -1));
  EXPECT_TRUE(rec.everShown(1, 25, "PRINTER ERROR, check printer and  PUSH ANY KEY.", 12));
  EXPECT_EQ(row(25), row25);
  EXPECT_EQ(term.keysLeft(), 0u);
}

// In contrast to the error line, a key typed ahead counts as the answer. The first one is
// returned, the rest are thrown away, and no time passes. The last tone has to be 0, or the sound
// would go on after the return.
TEST_F(AnyKeyTest, ConsumesEveryKeyTypedAhead) {
  term.type("abc");
  EXPECT_EQ(scr.waitAnyKey("Note"), platform::keyForChar('a'));
  EXPECT_EQ(term.keysLeft(), 0u);
  EXPECT_EQ(nowMs(), 0);
  EXPECT_EQ(term.tones().back(), 0);
}

TEST_F(AnyKeyTest, AWrappedTextTooLongForTheRowBeginsOnTheRowAbove) {
  paintPattern();
  const std::string row24 = screenRow(24), row25 = screenRow(25);
  term.type("k");
  // "Miscellaneous" ends in column 73 and the next word, with its blank, would reach 84, so the
  // text breaks there. The blank at the break is dropped, and the remainder shares row 25 with the
  // request for a key.
  const std::string text =
      "ERROR, Disclaimer file is corrupt: set its wording again in Miscellaneous Functions, "
      "Printed Messages...";
  scr.waitAnyKeyWrapped(text);
  EXPECT_TRUE(rec.everShown(
      1, 24, padded("ERROR, Disclaimer file is corrupt: set its wording again in Miscellaneous"),
      -1));
  EXPECT_TRUE(rec.everShown(1, 25, padded("Functions, Printed Messages... PUSH ANY KEY."), -1));
  EXPECT_EQ(row(24), row24);
  EXPECT_EQ(row(25), row25);
}

// --- fatal abort ------------------------------------------------------------------------

using FatalAbortTest = ScreenFixture;

TEST_F(FatalAbortTest, LeavesTheTextWhiteOnBlackAndExitsWithTheFailureCode) {
  paintPattern();
  // The abort has to undo this window; otherwise the text would start inside it and the clearing
  // would miss the cells around it.
  con.screen().setWindow(5, 5, 40, 20);
  const std::string text = "Repair Order Files could not be opened. Program abort.";
  // The abort leaves by throwing ProgramExit, which is what lets the test catch it and look at the
  // final screen.
  try {
    scr.fatalAbort(text);
    FAIL() << "fatalAbort returned";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code(), kExitFatal);
    EXPECT_EQ(e.code(), 2);
    EXPECT_EQ(std::string(e.what()), text);
  }
  EXPECT_EQ(row(1), padded(text));
  for (int r = 2; r <= 25; ++r) EXPECT_EQ(row(r), padded("")) << r;
  EXPECT_EQ(term.attrAt(1, 1), 0x0F);
  // No line end after the text.
  EXPECT_EQ(term.cursor().col, static_cast<int>(text.size()) + 1);
  EXPECT_EQ(term.cursor().row, 1);
}

// --- keyboard ---------------------------------------------------------------------------

using KeyboardTest = ScreenFixture;

// For an extended key ext is true and ch holds the scan code, 0x3B for F1 and 0x2D for Alt-X. For
// the others ext is false and ch is the character itself, Esc included. Callers must look at ext
// first, since 0x3B is also the code of a semicolon.
TEST_F(KeyboardTest, ReadKeyGivesScanCodesOfExtendedKeys) {
  term.pushKeys({keys::F1, platform::keyForChar('a'), keys::Esc, keys::alt('x')});
  char ch = 0;
  bool ext = false;
  scr.readKey(ch, ext);
  EXPECT_TRUE(ext);
  EXPECT_EQ(static_cast<std::uint8_t>(ch), 0x3B);
  scr.readKey(ch, ext);
  EXPECT_FALSE(ext);
  EXPECT_EQ(ch, 'a');
  scr.readKey(ch, ext);
  EXPECT_FALSE(ext);
  EXPECT_EQ(ch, 27);
  scr.readKey(ch, ext);
  EXPECT_TRUE(ext);
  EXPECT_EQ(static_cast<std::uint8_t>(ch), 0x2D);
}

TEST_F(KeyboardTest, NumLockOffOptionClearsTheFlagBeforeEachRead) {
  // Insert is set as well, to show that the option clears just the NumLock bit.
  rec.setShiftFlags(shiftflags::kNumLock | shiftflags::kInsert);
  term.type("ab");
  scr.readKey();
  EXPECT_EQ(rec.shiftFlags(), shiftflags::kNumLock | shiftflags::kInsert);
  scr.numLockOff = true;
  scr.readKey();
  EXPECT_EQ(rec.shiftFlags(), shiftflags::kInsert);
}

TEST_F(KeyboardTest, WaitOrKeyStopsAtAKeyAndLeavesIt) {
  // No key is queued, so the whole 100 ms pass and the result is false. The second call ends after
  // 30 ms, at 130, and leaves its key in the queue.
  EXPECT_FALSE(scr.waitOrKey(100));
  EXPECT_EQ(nowMs(), 100);
  term.pushKey(keys::Enter, 30);
  EXPECT_TRUE(scr.waitOrKey(100));
  EXPECT_EQ(nowMs(), 130);
  EXPECT_EQ(term.keysLeft(), 1u);
  EXPECT_FALSE(scr.flushKeyboard());
  EXPECT_EQ(term.keysLeft(), 0u);
}

TEST_F(KeyboardTest, BeepRingsTheBellAndLeavesTheScreen) {
  scr.beep();
  EXPECT_EQ(term.bells(), 1);
}

// --- strings ----------------------------------------------------------------------------

TEST(ScrunitStrings, RepeatChar) {
  // The count is held to 0 through 80: a negative one gives an empty string, and 81 or 1000 gives
  // one full row.
  struct Case {
    int count;
    std::size_t length;
  } cases[] = {{-5, 0}, {-1, 0}, {0, 0}, {1, 1}, {40, 40}, {80, 80}, {81, 80}, {1000, 80}};
  for (const auto& c : cases) {
    const std::string s = Scrunit::repeatChar('#', c.count);
    EXPECT_EQ(s, std::string(c.length, '#')) << c.count;
  }
}

TEST(ScrunitStrings, UpcaseAndRemoveBlanks) {
  // Letters a to z change; digits, braces and the byte 0x84 stay as they are.
  std::string s = "abc xyz 123 {}\x84";
  Scrunit::upcaseString(s);
  EXPECT_EQ(s, "ABC XYZ 123 {}\x84");

  struct Case {
    // Blanks disappear everywhere, but control characters only at the two ends:
    // "\x1Fin\x05side\x1F" loses both 0x1F and keeps the 0x05 in the middle. A text of blanks
    // alone becomes empty.
    std::string in, out;
  } cases[] = {
      {"  a b  c ", "abc"},
      {"", ""},
      {"     ", ""},
      {"\t\x01 x y \r\n", "xy"},
      {"\x1Fin\x05side\x1F", "in\x05side"},
      {"!ab-c!", "!ab-c!"},
  };
  for (const auto& c : cases) {
    std::string t = c.in;
    Scrunit::removeBlanks(t);
    EXPECT_EQ(t, c.out) << c.in;
  }
}

// --- one-line editor --------------------------------------------------------------------

struct EditCase {
  // Also becomes the name of the test, so it has to be unique and made of letters and digits.
  const char* name;
  std::string text;
  int maxLen;
  std::vector<KeyCode> keys;
  // The codes that end the edit. A control code not listed here is carried out as an editing
  // command or answered with a beep.
  std::set<int> endings;
  std::string expText;
  // The code editLine returns, which tells the caller which of the endings was used.
  int expCode;
  int expBells;
};

// Lets the table join typed text and special keys into one list. The left operand is taken by
// value, so it can be extended without touching the caller's vector.
std::vector<KeyCode> operator+(std::vector<KeyCode> a, const std::vector<KeyCode>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class EditLineCases : public ScreenFixture, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditLineCases, Edits) {
  const EditCase& c = GetParam();
  term.pushKeys(c.keys);
  std::string text = c.text;
  // Column 10 is the one before the field: the text begins in column 11, which is why the checks
  // below count from there.
  EXPECT_EQ(scr.editLine(text, c.maxLen, 10, 5, c.endings), c.expCode);
  EXPECT_EQ(text, c.expText);
  EXPECT_LE(static_cast<int>(text.size()), c.maxLen);
  EXPECT_EQ(term.bells(), c.expBells);
  // The list of keys must end exactly where the edit ends; a key left over means that it ended too
  // soon.
  EXPECT_EQ(term.keysLeft(), 0u);
  // The field shows the text and blanks where the "_" were; cursor after the text.
  EXPECT_EQ(row(5).substr(10, static_cast<std::size_t>(c.maxLen)),
            padded(c.expText, static_cast<std::size_t>(c.maxLen)));
  EXPECT_EQ(term.cursor().col, 11 + static_cast<int>(text.size()));
}

const std::set<int> kEnter = {13};
const KeyCode kEnterKey = keys::Enter;

// In these cases a typed character replaces the one under the cursor and is added only at the end
// of the text: X and Y turn "abcde" into "XYcde", while d and e after Ctrl-F turn "abc" into
// "abcde". A move or a character that has no room left beeps and changes nothing, so with "ab" the
// third Right beeps. Codes with no function beep too: Ctrl-B, Tab, F2 and Esc give four when Enter
// is the only ending. A text longer than the field is cut before editing, "abcdefg" to "abc" for a
// width of 3.
INSTANTIATE_TEST_SUITE_P(
    ScrunitEditLine, EditLineCases,
    ::testing::Values(
        EditCase{"TypesIntoAnEmptyField", "", 5, typed("abc") + std::vector{kEnterKey}, kEnter,
                 "abc", 13, 0},
        EditCase{"FullTextReplacesUnderTheCursorAndNeverGrows", "abcde", 5,
                 typed("XY") + std::vector{kEnterKey}, kEnter, "XYcde", 13, 0},
        EditCase{"FullTextReplacesTheLastCharacter", "abcde", 5,
                 std::vector{keys::Right, keys::Right, keys::Right, keys::Right} + typed("Z") +
                     std::vector{kEnterKey},
                 kEnter, "abcdZ", 13, 0},
        EditCase{"BeepsAtTheMaximumPosition", "abc", 3,
                 std::vector{keys::ctrl('f')} + typed("z") + std::vector{kEnterKey}, kEnter, "abc",
                 13, 1},
        EditCase{"RightBeepsAtTheEndOfTheText",
                 "ab",
                 5,
                 {keys::Right, keys::Right, keys::Right, kEnterKey},
                 kEnter,
                 "ab",
                 13,
                 1},
        EditCase{"CtrlDMovesRightLikeRight",
                 "ab",
                 5,
                 {keys::ctrl('d'), keys::ctrl('d'), keys::ctrl('d'), kEnterKey},
                 kEnter,
                 "ab",
                 13,
                 1},
        EditCase{"LeftBeepsAtPositionZero", "ab", 5,
                 std::vector{keys::Left, keys::Right, keys::ctrl('s')} + typed("X") +
                     std::vector{keys::Left, kEnterKey},
                 kEnter, "Xb", 13, 1},
        EditCase{"BackspaceDeletesLeftAndBeepsAtZero",
                 "abc",
                 5,
                 {keys::Backspace, keys::ctrl('f'), keys::Backspace, kEnterKey},
                 kEnter,
                 "ab",
                 13,
                 1},
        EditCase{"Code127DeletesLeft",
                 "abc",
                 5,
                 {keys::ctrl('f'), keys::Left, keys::CtrlBackspace, kEnterKey},
                 kEnter,
                 "ac",
                 13,
                 0},
        EditCase{"CtrlGDeletesAtTheCursor",
                 "abc",
                 5,
                 {keys::Right, keys::ctrl('g'), keys::ctrl('f'), keys::ctrl('g'), kEnterKey},
                 kEnter,
                 "ac",
                 13,
                 0},
        EditCase{
            "CtrlAGoesToTheStart", "abc", 5,
            std::vector{keys::ctrl('f'), keys::ctrl('a')} + typed("X") + std::vector{kEnterKey},
            kEnter, "Xbc", 13, 0},
        EditCase{"CtrlFThenTypingAppends", "abc", 5,
                 std::vector{keys::ctrl('f')} + typed("de") + std::vector{kEnterKey}, kEnter,
                 "abcde", 13, 0},
        EditCase{"DelClearsTheWholeText", "abc", 5,
                 std::vector{keys::Right, keys::Del} + typed("q") + std::vector{kEnterKey}, kEnter,
                 "q", 13, 0},
        EditCase{"CtrlYClearsTheWholeText", "abc", 5,
                 std::vector{keys::ctrl('y')} + typed("q") + std::vector{kEnterKey}, kEnter, "q",
                 13, 0},
        EditCase{"OtherControlCodesBeep",
                 "",
                 5,
                 {keys::ctrl('b'), keys::Tab, keys::F2, keys::Esc, kEnterKey},
                 kEnter,
                 "",
                 13,
                 4},
        EditCase{"UnmappedExtendedKeysTypeNothing",
                 "",
                 5,
                 {keys::Home, keys::alt('b'), keys::CtrlLeft, kEnterKey},
                 kEnter,
                 "",
                 13,
                 3},
        EditCase{"EscEndsKeepingTheEdits",
                 "ab",
                 5,
                 typed("x") + std::vector{keys::Esc},
                 {13, 27},
                 "xb",
                 27,
                 0},
        EditCase{"AMovementCodeThatEndsMovesFirst",
                 "abc",
                 5,
                 std::vector{keys::Right, keys::Right, keys::Left},
                 {19},
                 "abc",
                 19,
                 0},
        EditCase{"TypedCharacterCanEnd", "", 5, typed("ab/"), {'/'}, "ab/", '/', 0},
        EditCase{"TooLongTextIsCutToTheField", "abcdefg", 3, {kEnterKey}, kEnter, "abc", 13, 0}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return info.param.name; });

using EditLineTest = ScreenFixture;

// Callers of the editor see one number for each key, whether plain or extended. Left gives 19 and
// Right 4, the same codes as Ctrl-S and Ctrl-D, so both ways of typing share one command. Keys
// without such a code come back as their scan code, for example Home as 0x47.
TEST_F(EditLineTest, ExtendedKeysBecomeTheirControlCodes) {
  struct Case {
    KeyCode key;
    int code;
  } cases[] = {{keys::F1, 2},     {keys::F2, 3},     {keys::F3, 11},     {keys::F4, 12},
               {keys::F5, 14},    {keys::F6, 15},    {keys::F7, 16},     {keys::F8, 17},
               {keys::F9, 18},    {keys::F10, 20},   {keys::Up, 5},      {keys::PgUp, 128},
               {keys::Left, 19},  {keys::Right, 4},  {keys::End, 26},    {keys::Down, 24},
               {keys::PgDn, 129}, {keys::Del, 25},   {keys::AltF1, 21},  {keys::AltF2, 22},
               {keys::AltF3, 23}, {keys::AltF4, 28}, {keys::Home, 0x47}, {keys::CtrlPgUp, 0x84}};
  for (const auto& c : cases) {
    term.pushKey(c.key);
    std::string text = "ab";
    // The expected code is the sole ending, so the call returns at this key and shows its
    // translation.
    EXPECT_EQ(scr.editLine(text, 5, 1, 1, {c.code}), c.code) << std::hex << c.key;
  }
}

TEST_F(EditLineTest, DrawsTheFieldWithUnderscoresWhileEditing) {
  con.screen().setTextAttr(0x1F);
  // Ctrl-F goes to the end of "abc" and Backspace removes the c, so the field of six is drawn
  // first with three and then with four underscores.
  term.pushKeys({keys::ctrl('f'), keys::Backspace, keys::Enter});
  std::string text = "abc";
  scr.editLine(text, 6, 10, 5, {13});
  EXPECT_TRUE(rec.everShown(11, 5, "abc___", 0x1F));
  EXPECT_TRUE(rec.everShown(11, 5, "ab____", 0x1F));
  // The underscores belong to the editing display and are replaced by blanks when the edit ends.
  EXPECT_EQ(row(5).substr(10, 6), "ab    ");
  // Column 10 is just left of the field and must stay blank.
  EXPECT_EQ(term.charAt(10, 5), ' ');
}

// --- titles and bottom-line notices ------------------------------------------------------

using TitleTest = ScreenFixture;

TEST_F(TitleTest, CentresOnTheRowAndEndsWhiteOnBlack) {
  struct Case {
    std::string text;
    // Blanks before the text: 40 less half its length, the half rounded down. Three characters
    // give 40 - 1 = 39 and 79 give 40 - 39 = 1, so an odd length sits half a column to the right.
    int leading;
  } cases[] = {
      {"", 40}, {"ABCD", 38}, {"ABC", 39}, {std::string(80, 'T'), 0}, {std::string(79, 'T'), 1}};
  for (const auto& c : cases) {
    paintPattern();
    scr.centreTitle(1, 3, 14, 1, c.text);
    const std::string r = screenRow(3);
    EXPECT_EQ(r, padded(std::string(static_cast<std::size_t>(c.leading), ' ') + c.text))
        << c.text.size();
    // Foreground 14 on background 1 makes 1 * 16 + 14 = 0x1E, and the row is coloured from edge to
    // edge.
    EXPECT_EQ(con.screen().cellAt(80, 3).attr, 0x1E);
    EXPECT_EQ(con.screen().cellAt(1, 3).attr, 0x1E);
    EXPECT_EQ(con.screen().textAttr(), 0x0F);
    // Row 4 must still hold the painted pattern: a title of 80 characters reaches the last column
    // and must not run over into the next row. The letters are worked out here from row and
    // column, so this formula has to match the one in paintPattern.
    EXPECT_EQ(screenRow(4), [&] {
      std::string s;
      for (int col = 1; col <= 80; ++col) s.push_back(static_cast<char>('A' + (4 + col) % 26));
      return s;
    }());
  }
}

TEST_F(TitleTest, BottomLinePadsOrCutsAndPlacesTheCursor) {
  scr.showBottomLine("Is this the record you Want? ---Y/N/Esc ");
  EXPECT_EQ(screenRow(25), padded("Is this the record you Want? ---Y/N/Esc "));
  EXPECT_EQ(con.screen().cellAt(80, 25).attr, 14);
  // The cursor goes two columns past the length of the text: 40 characters give 42 and an empty
  // text gives 2. For a text of 90 it is held at column 80.
  EXPECT_EQ(con.screen().cursorCol(), 42);
  EXPECT_EQ(con.screen().cursorRow(), 25);
  scr.showBottomLine(std::string(90, 'x'));
  EXPECT_EQ(screenRow(25), std::string(80, 'x'));
  EXPECT_EQ(con.screen().cursorCol(), 80);
  scr.showBottomLine("");
  EXPECT_EQ(screenRow(25), padded(""));
  EXPECT_EQ(con.screen().cursorCol(), 2);
}

TEST_F(TitleTest, BottomNoticeWithWaitAddsTheFullStopBeepsAndTakesOneKey) {
  // Answers the notice after 700 ms; the z behind it has to stay in the queue, since the notice
  // takes a single key.
  term.pushKey(platform::keyForChar('k'), 700);
  term.pushKey(platform::keyForChar('z'));
  scr.bottomNotice("Field is required", true, true);
  EXPECT_TRUE(rec.everShown(1, 25, padded(" Field is required. Press any key..."), 14));
  EXPECT_EQ(term.bells(), 1);
  EXPECT_EQ(nowMs(), 700);
  EXPECT_EQ(term.keysLeft(), 1u);
  EXPECT_EQ(screenRow(25), padded(""));
}

TEST_F(TitleTest, BottomNoticeKeepsAnEndingFullStopAndHonoursTheBeepToggle) {
  // One key for each of the two notices below.
  term.type("kk");
  // The beep sounds only if both the toggle and the last argument allow it. Each of the two calls
  // switches off a different one, so the bell count stays 0.
  scr.formBeepOn = false;
  scr.bottomNotice("Invalid date.", true, true);
  EXPECT_TRUE(rec.everShown(1, 25, padded(" Invalid date. Press any key...")));
  scr.formBeepOn = true;
  scr.bottomNotice("Invalid date.", true, false);
  EXPECT_EQ(term.bells(), 0);
}

TEST_F(TitleTest, BottomNoticeWithoutWaitOnlyShowsTheText) {
  // Without the wait there is no beep, although the last argument asks for one, and no full stop
  // or request for a key is added. The text stays on the row.
  scr.bottomNotice("Working", false, true);
  EXPECT_EQ(screenRow(25), padded(" Working"));
  EXPECT_EQ(term.bells(), 0);
  EXPECT_EQ(nowMs(), 0);
}

TEST_F(TitleTest, SubformMessageCentresIn78Columns) {
  paintPattern();
  // The message uses columns 2 to 79, so the frame of a subform in columns 1 and 80 must survive
  // it.
  const auto edge1 = con.screen().cellAt(1, 12), edge80 = con.screen().cellAt(80, 12);
  scr.subformMessage("ABCD", 12);
  // (78 - 4) / 2 = 37 blanks come before a text of four characters.
  EXPECT_EQ(screenRow(12).substr(1, 78), padded(std::string(37, ' ') + "ABCD", 78));
  EXPECT_EQ(con.screen().cellAt(2, 12).attr, 10);
  EXPECT_EQ(con.screen().cellAt(79, 12).attr, 10);
  EXPECT_EQ(con.screen().cellAt(1, 12), edge1);
  EXPECT_EQ(con.screen().cellAt(80, 12), edge80);
  // Read anew for each message, so the change takes effect at once. An empty text still clears and
  // colours the row.
  scr.subformColour = 0x4F;
  scr.subformMessage("", 12);
  EXPECT_EQ(screenRow(12).substr(1, 78), std::string(78, ' '));
  EXPECT_EQ(con.screen().cellAt(40, 12).attr, 0x4F);
}

// --- screen stack -----------------------------------------------------------------------

struct FrameCase {
  int style;
  // Characters expected at the four corners, then along the horizontal and the vertical edges.
  std::uint8_t tl, tr, bl, br, h, v;
};

class FrameStyles : public ScreenFixture, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameStyles, DrawsTheFrameTitleAndWindow) {
  const FrameCase& f = GetParam();
  paintPattern();
  const auto outside = con.screen().cellAt(9, 5);
  scr.pushScreenWindow(10, 5, 30, 12, 14, 1, f.style, "TITLE");
  const auto& s = con.screen();
  const std::uint8_t a = 0x1E;
  EXPECT_EQ(s.cellAt(10, 5), (platform::Cell{f.tl, a}));
  EXPECT_EQ(s.cellAt(30, 5), (platform::Cell{f.tr, a}));
  EXPECT_EQ(s.cellAt(10, 12), (platform::Cell{f.bl, a}));
  EXPECT_EQ(s.cellAt(30, 12), (platform::Cell{f.br, a}));
  for (int c = 11; c < 30; ++c) {
    EXPECT_EQ(s.cellAt(c, 12), (platform::Cell{f.h, a})) << c;
    // The title takes columns 17 to 21 of the top edge, so those are left out here and compared as
    // text below.
    if (c < 17 || c > 21) {
      EXPECT_EQ(s.cellAt(c, 5), (platform::Cell{f.h, a})) << c;
    }
  }
  EXPECT_EQ(s.rowText(5).substr(16, 5), "TITLE");  // column (10 + 30 - 5) div 2 = 17
  for (int r = 6; r < 12; ++r) {
    EXPECT_EQ(s.cellAt(10, r), (platform::Cell{f.v, a})) << r;
    EXPECT_EQ(s.cellAt(30, r), (platform::Cell{f.v, a})) << r;
    for (int c = 11; c < 30; ++c) ASSERT_EQ(s.cellAt(c, r), (platform::Cell{' ', a}));
  }
  EXPECT_EQ(s.cellAt(9, 5), outside);
  // From style 1 upwards the window is the area inside the frame. For 0 and below it is the whole
  // rectangle, so text may use the edge cells too. Style 6 draws blanks as well, yet still keeps
  // its border out of the window.
  const ui::WindowRect expected =
      f.style >= 1 ? ui::WindowRect{11, 6, 29, 11} : ui::WindowRect{10, 5, 30, 12};
  EXPECT_EQ(s.window(), expected);
  EXPECT_EQ(scr.screenDepth(), 1u);
}

INSTANTIATE_TEST_SUITE_P(ScrunitScreenStack, FrameStyles,
                         ::testing::Values(FrameCase{1, 0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3},
                                           FrameCase{2, 0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA},
                                           FrameCase{3, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0},
                                           FrameCase{4, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1},
                                           FrameCase{5, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2},
                                           FrameCase{6, ' ', ' ', ' ', ' ', ' ', ' '},
                                           FrameCase{0, ' ', ' ', ' ', ' ', ' ', ' '},
                                           FrameCase{-3, ' ', ' ', ' ', ' ', ' ', ' '}),
                         [](const auto& info) {
                           // A minus sign is not allowed in a test name, so -3 becomes
                           // StyleMinus3.
                           const int style = info.param.style;
                           return (style < 0 ? "StyleMinus" : "Style") +
                                  std::to_string(std::abs(style));
                         });

using ScreenStackTest = ScreenFixture;

TEST_F(ScreenStackTest, PopRestoresImageAttributeWindowAndCursorInOrder) {
  auto& s = con.screen();
  paintPattern();
  s.setTextAttr(0xCE);
  s.setWindow(2, 2, 70, 20);
  // Positions count from the corner of the window: 2 + 4 - 1 = 5 and 2 + 6 - 1 = 7. The saved
  // cursor is absolute, so it can be put back whatever window is active by then.
  s.gotoXY(4, 6);  // absolute 5, 7
  s.setCursorShape(platform::CursorShape::Hidden);
  const platform::CellBuffer original = s.cells();

  scr.pushScreenWindow(5, 5, 40, 15, 15, 4, 2, "One");
  ASSERT_EQ(scr.screenStack().size(), 1u);
  const SavedScreen& saved = scr.screenStack().back();
  // 80 columns by 25 rows at two bytes a cell, character and attribute.
  EXPECT_EQ(saved.imageBytes, 4000);
  EXPECT_EQ(saved.textMode, platform::kModeColour);
  EXPECT_EQ(saved.textAttr, 0xCE);
  // Corners are packed from 0 with the row in the high byte and the column in the low byte: 2, 2
  // becomes 0x0101, and 70, 20 becomes row 19, column 69.
  EXPECT_EQ(saved.upperLeft, 0x0101);
  EXPECT_EQ(saved.lowerRight, (19 << 8) | 69);
  EXPECT_EQ(saved.cursorCol, 5);
  EXPECT_EQ(saved.cursorRow, 7);
  // Written between the two pushes, so the first pop has to bring back the window as it was then
  // used and not as it was opened.
  s.write("inside one");
  const platform::CellBuffer afterOne = s.cells();
  const ui::WindowRect windowOne = s.window();

  scr.pushScreenWindow(1, 1, 80, 25, 0, 7, 1, "");
  s.write("inside two");
  EXPECT_EQ(scr.screenDepth(), 2u);

  scr.popScreen();
  EXPECT_EQ(s.cells(), afterOne);
  EXPECT_EQ(s.window(), windowOne);
  // 15 on 4, the colours of the first pushed window, which were current when the second was
  // pushed.
  EXPECT_EQ(s.textAttr(), 0x4F);

  scr.popScreen();
  EXPECT_EQ(s.cells(), original);
  EXPECT_EQ(s.textAttr(), 0xCE);
  EXPECT_EQ(s.window(), (ui::WindowRect{2, 2, 70, 20}));
  EXPECT_EQ(s.cursorCol(), 5);
  EXPECT_EQ(s.cursorRow(), 7);
  EXPECT_EQ(s.cursorShape(), platform::CursorShape::Hidden);
  EXPECT_EQ(scr.screenDepth(), 0u);
}

// With nothing saved there is no image to restore, so cells and attribute stay, while the window
// still goes back to the full screen. An extra pop therefore does no more than that.
TEST_F(ScreenStackTest, PopOnAnEmptyStackOnlyResetsTheWindow) {
  paintPattern();
  auto& s = con.screen();
  s.setWindow(3, 3, 20, 10);
  const auto cells = s.cells();
  const auto attr = s.textAttr();
  scr.popScreen();
  EXPECT_EQ(s.window(), (ui::WindowRect{1, 1, 80, 25}));
  EXPECT_EQ(s.cells(), cells);
  EXPECT_EQ(s.textAttr(), attr);
}

TEST_F(ScreenStackTest, PopAfterAModeChangeSwitchesBackFirst) {
  paintPattern();
  const auto cells = con.screen().cells();
  scr.pushScreenWindow(10, 10, 20, 15, 7, 0, 1, "");
  // Terminal and screen are switched separately, and the pop has to bring both back to the saved
  // mode. Clearing the screen as well makes sure that the cells compared at the end really come
  // from the saved image.
  rec.setTextMode(platform::kModeMono);
  con.screen().setTextMode(platform::kModeMono);
  con.screen().clrScr();
  scr.popScreen();
  EXPECT_EQ(term.textMode(), platform::kModeColour);
  EXPECT_EQ(con.screen().textMode(), platform::kModeColour);
  EXPECT_EQ(con.screen().cells(), cells);
}

TEST_F(ScreenStackTest, CornersOffTheScreenStillPushOneScreen) {
  paintPattern();
  const auto cells = con.screen().cells();
  // The corner 95, 30 is pulled in to 80, 25, and the frame leaves 71, 21 to 79, 24 as the window.
  // The overlong title must not disturb this.
  scr.pushScreenWindow(70, 20, 95, 30, 15, 1, 1, "A title far too long for this little window");
  EXPECT_EQ(con.screen().window(), (ui::WindowRect{71, 21, 79, 24}));
  EXPECT_EQ(con.screen().cellAt(80, 25).ch, 0xD9);
  // Left lies beyond right and top beyond bottom. The screen is saved all the same, so a caller
  // can pair each push with a pop without checking whether a window was opened.
  scr.pushScreenWindow(30, 10, 20, 5, 15, 1, 1, "");  // empty: saved, nothing opened
  EXPECT_EQ(scr.screenDepth(), 2u);
  scr.popScreen();
  scr.popScreen();
  EXPECT_EQ(con.screen().cells(), cells);
}

// --- start-up, idle routines, entry-form error routine ----------------------------------

using IdleTest = ScreenFixture;

TEST_F(IdleTest, StartUpWritesTheVersionLine) {
  scr.startUp();
  EXPECT_EQ(screenRow(1), padded("SCRUNIT VER-3.2.92"));
  // The line is ended after the version text, so whatever is written next starts on row 2.
  EXPECT_EQ(con.screen().cursorRow(), 2);
  EXPECT_EQ(con.screen().cursorCol(), 1);
}

TEST_F(IdleTest, FormIdleShowsTheInsertState) {
  rec.setShiftFlags(shiftflags::kInsert);
  scr.formIdle();
  EXPECT_EQ(screenRow(1).substr(69, 9), "INSERT ON");
  EXPECT_EQ(con.screen().cellAt(70, 1).attr, 14);
  EXPECT_EQ(con.screen().cellAt(78, 1).attr, 14);
  rec.setShiftFlags(0);
  scr.formIdle();
  // With Insert off the same nine columns, 70 to 78, are overwritten with blanks in attribute
  // 0xD0; column 79 lies outside the display and keeps 0x07.
  EXPECT_EQ(screenRow(1).substr(69, 9), std::string(9, ' '));
  EXPECT_EQ(con.screen().cellAt(70, 1).attr, 0xD0);
  EXPECT_EQ(con.screen().cellAt(79, 1).attr, 0x07);
}

TEST_F(IdleTest, FormReaderRefreshesTheInsertStateWhileWaiting) {
  term.pushKey(keys::Ins, 300);  // Ins switches the flag as it is read
  term.pushKey(platform::keyForChar('x'), 600);
  EXPECT_EQ(scr.formReadKey(), keys::Ins);
  // The first call returns with Ins itself, and the flag changes as that key is read, so the new
  // state cannot be on the screen yet. The second call shows it while waiting for the x.
  EXPECT_FALSE(rec.everShown(70, 1, "INSERT ON"));
  EXPECT_EQ(scr.formReadKey(), platform::keyForChar('x'));
  EXPECT_EQ(row(1).substr(69, 9), "INSERT ON");
}

TEST_F(IdleTest, MenuIdleShowsDateAndTimeWhileTheClockIsOn) {
  scr.fieldColour = 0x1F;
  // The clock is still off, so nothing may be drawn on row 2.
  scr.menuIdle();
  EXPECT_EQ(screenRow(2), padded(""));
  scr.clockDisplay = true;
  scr.menuIdle();
  EXPECT_EQ(screenRow(2).substr(1, 14), "Date:  3/05/95");
  EXPECT_EQ(screenRow(2).substr(64, 14), "Time:  9:07:00");
  EXPECT_EQ(con.screen().cellAt(2, 2).attr, 0x1F);
  EXPECT_EQ(con.screen().cellAt(78, 2).attr, 0x1F);
  // The wait of 2.5 seconds lets the display move on from 9:07:00 to 9:07:02 before the key ends
  // it.
  term.pushKey(keys::Enter, 2500);
  EXPECT_EQ(scr.menuReadKey(), keys::Enter);
  EXPECT_TRUE(rec.everShown(65, 2, "Time:  9:07:02", 0x1F));
}

using FormErrorTest = ScreenFixture;

TEST_F(FormErrorTest, FieldErrorShowsNoticeThenErrorLineAndKeepsTheScreen) {
  paintPattern();
  con.screen().setCursorShape(platform::CursorShape::Block);
  const std::string row10 = screenRow(10);
  // Ends the notice. No further key is queued, so the error line after it runs its full time.
  term.pushKey(platform::keyForChar(' '), 500);
  scr.formError("Field is required.", 6);
  EXPECT_TRUE(rec.everShown(1, 25, padded(" Field is required. Press any key..."), 14));
  EXPECT_TRUE(rec.everShown(1, 25, "Field is required.  ", 12));
  EXPECT_EQ(term.bells(), 1);
  // 500 ms until the key and 4110 ms of error line, 4610 in all.
  EXPECT_EQ(nowMs(), 500 + 150 + 99 * 40);
  EXPECT_EQ(screenRow(10), row10);
  EXPECT_EQ(screenRow(25), padded(""));  // what the notice left, put back by the error line
  EXPECT_EQ(con.screen().cursorShape(), platform::CursorShape::Block);
}

TEST_F(FormErrorTest, WithTheFormsBeepOffTheNoticeAndTheErrorLineAreSilent) {
  term.pushKey(platform::keyForChar(' '), 500);
  scr.formError("Invalid date.", 12, false);
  EXPECT_TRUE(rec.everShown(1, 25, padded(" Invalid date. Press any key..."), 14));
  EXPECT_TRUE(rec.everShown(1, 25, "Invalid date.  ", 12));
  EXPECT_EQ(term.bells(), 0);
  // No bell from the notice and no tones from the error line: the last argument silences both.
  EXPECT_TRUE(term.tones().empty());
  EXPECT_EQ(nowMs(), 500 + 150 + 99 * 40);  // the error line's rhythm stays
}

TEST_F(FormErrorTest, FormBuildingErrorsClearTheScreenWithTheNormalCursor) {
  // These codes wipe all 25 rows and set the normal cursor, even when it was hidden. Codes 6 and
  // 12 in the tests above go through the same two messages, and with 6 the screen and the cursor
  // shape are seen to stay.
  for (int code : {0, 1, 2, 3}) {
    paintPattern();
    con.screen().setCursorShape(platform::CursorShape::Hidden);
    // The notice waits for a key in each round, so each round needs its own.
    term.pushKey(keys::Enter);
    scr.formError("Number is out of range.", code);
    for (int r = 1; r <= 25; ++r) ASSERT_EQ(screenRow(r), padded("")) << code << " " << r;
    EXPECT_EQ(con.screen().cursorShape(), platform::CursorShape::Normal);
  }
}

}  // namespace
}  // namespace ferrolin::prompts
