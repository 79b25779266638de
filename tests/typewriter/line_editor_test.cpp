/*
 * Sends key codes to a LineEditor through apply() and checks what they leave behind: the text, the
 * cursor, the Effect returned to the caller and the printer codes stored by column. A table covers
 * plain editing, and shorter tests cover the effects, the switches and the function-key modes. The
 * last three tests join the pieces from printChunks() and compare them byte for byte, and the
 * busiest line also goes through a printer emulator. Editor and test share a TypewriterState,
 * which holds the width, left margin and tab stops and so has to be set up before the keys are
 * sent.
 */
#include "typewriter/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printers/page.h"
#include "support/test_terminal.h"

namespace ferrolin::typewriter {
namespace {

using namespace std::string_literals;

using testing_support::typed;

// The left list is taken by value, so the keys are appended to a copy and a chain of + leaves its
// named operands unchanged.
std::vector<KeyCode> operator+(std::vector<KeyCode> a, const std::vector<KeyCode>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct EditCase {
  const char* name;
  int width;
  std::string start;  // typed in overwrite mode, then the cursor goes to startAt
  // Counted in Right presses from the margin, so it can't exceed the length of start: Right at the
  // end of the text beeps and stays put.
  int startAt;
  std::vector<KeyCode> keys;
  std::string text;
  int offset;
  int beeps;
};

// The width is set after resetLayout() so that the caller's value stands, whatever the reset puts
// there.
TypewriterState freshState(int width) {
  TypewriterState st;
  st.resetLayout();
  st.width = width;
  return st;
}

// The row with ^T, traced: three Rights on an empty line give the 3 beeps, "abcde" and Left put
// the cursor at offset 4, and ^T sets the stop there. After ^A, Tab returns to offset 4 and X
// overwrites the e, giving "abcdX" and offset 5.
TEST(LineEditor, KeysChangeTextAndCursorAsTheTableSays) {
  using namespace keys;
  // Del127 has character code 127; its row expects it to delete to the left as ^H and Backspace
  // do, so three such keys at offset 3 of "abcd" leave "d".
  const KeyCode Bksp = Backspace, Del127 = makeKey(0x0E, 127);
  // clang-format off
  const std::vector<EditCase> cases = {
      {"typing moves right",             79, "",      0, typed("abc"),             "abc",    3, 0},
      {"overwrite replaces",             79, "abcd",  1, typed("X"),               "aXcd",   2, 0},
      {"insert pushes right",            79, "abcd",  1, {Ins, 'X'},               "aXbcd",  2, 0},
      {"full line loses its last char",   5, "abcde", 2, {Ins, 'X'},               "abXcd",  3, 0},
      {"overwrite at the last column",    5, "abcde", 4, typed("Z"),               "abcdZ",  5, 0},
      {"no room after the last column",   5, "abcde", 5, typed("Q"),               "abcde",  5, 1},
      {"left and ^S, beep at the margin",79, "ab",    2, {Left, ctrl('S'), Left},  "ab",     0, 1},
      {"right and ^D up to the end",     79, "ab",    0, {Right, ctrl('D'), Right},"ab",     2, 1},
      {"Home, ^A and ^F",                79, "abc",   2, {Home, ctrl('F'), ctrl('A')}, "abc", 0, 0},
      {"^G and Del delete under cursor", 79, "abcd",  1, {ctrl('G'), Del},         "ad",     1, 0},
      {"Del at the end does nothing",    79, "ab",    2, {Del},                    "ab",     2, 0},
      {"^H, Backspace and DEL go left",  79, "abcd",  3, {ctrl('H'), Bksp, Del127},"d",      0, 0},
      {"Backspace at the margin beeps",  79, "ab",    0, {Bksp},                   "ab",     0, 1},
      {"^Y deletes the line",            79, "abc",   2, {ctrl('Y')},              "",       0, 0},
      {"Tab to the standard stop",       79, "ab",    1, {Tab},                    "ab" + std::string(76, ' '), 78, 0},
      {"Tab at width - 2 does nothing",  79, std::string(77, 'x'), 77, {Tab},      std::string(77, 'x'), 77, 0},
      {"Tab stops at a stop set with ^T",79, "",      0, {Right, Right, Right, ctrl('A'),
                                                          'a', 'b', 'c', 'd', 'e', Left, ctrl('T'),
                                                          ctrl('A'), Tab, 'X'}, "abcdX",    5, 3},
      {"Tab without a stop: last column",10, "",      0, {Tab},                    std::string(9, ' '), 9, 0},
      {"arrows up, pages and End ignored",79,"ab",    1, {Up, Down, PgUp, PgDn, End, CtrlPgDn},
                                                                                   "ab",     1, 0},
      {"other control characters beep",  79, "ab",    1, {ctrl('E'), ctrl('K')},  "ab",     1, 2},
      {"characters above 127 ignored",   79, "ab",    2, {makeKey(0, 0x82)},       "ab",     2, 0},
  };
  // clang-format on
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Tab stops live in the state, so each row needs its own: the stop the ^T row sets at offset 4
    // would otherwise catch the Tab of the next row, which expects to reach offset 9.
    TypewriterState st = freshState(c.width);
    LineEditor ed(st);
    for (KeyCode k : typed(c.start)) ed.apply(k);
    ed.apply(keys::Home);
    for (int i = 0; i < c.startAt; ++i) ed.apply(keys::Right);
    // A wrong starting offset would make the checks below meaningless, so this ends the whole
    // test, later rows included.
    ASSERT_EQ(ed.offset(), c.startAt);
    int beeps = 0;
    // Beeps are counted from here on, so those of the setup keys don't enter the total.
    for (KeyCode k : c.keys) beeps += ed.apply(k) == Effect::Beep ? 1 : 0;
    EXPECT_EQ(ed.text(), c.text);
    EXPECT_EQ(ed.offset(), c.offset);
    EXPECT_EQ(beeps, c.beeps);
  }
}

TEST(LineEditor, KeysThatEndTheLineOrAskTheScreen) {
  TypewriterState st = freshState(79);
  LineEditor ed(st);
  EXPECT_EQ(ed.apply(keys::Enter), Effect::EndLine);
  for (KeyCode k : {keys::Esc, keys::ctrl('Q'), keys::CtrlHome})
    EXPECT_EQ(ed.apply(k), Effect::Leave);
  EXPECT_EQ(ed.apply(keys::ctrl('C')), Effect::ScrollHelp);
  EXPECT_EQ(ed.apply(keys::F10), Effect::LinesPerInch);
  EXPECT_FALSE(ed.modeOn(10));  // only a sequence that reached the printer switches it
  ed.apply('a');
  ed.apply(keys::F1);
  EXPECT_EQ(ed.apply(keys::ctrl('B')), Effect::Margins);
  EXPECT_EQ(ed.text(), "");  // the margin dialog starts from an empty line
  // F1 was pressed after one character, so its mark stood at column 2; ^B has to drop the marks
  // and codes along with the text.
  EXPECT_FALSE(ed.markedAt(2));
  EXPECT_FALSE(ed.codesAt(2).marked());
}

TEST(LineEditor, SwitchesOfOneUse) {
  TypewriterState st = freshState(79);
  LineEditor ed(st);
  EXPECT_EQ(ed.port(), 0);
  ed.apply(keys::ctrl('L'));
  EXPECT_EQ(ed.port(), 1);
  ed.apply(keys::ctrl('L'));
  EXPECT_EQ(ed.port(), 0);
  ed.apply(keys::ctrl('P'));
  EXPECT_TRUE(ed.paperEndOn());
  ed.apply(keys::Ins);
  EXPECT_TRUE(ed.insertOn());
  // ^T at the cursor sets and clears a stop kept for the whole run.
  ed.apply('a');
  ed.apply(keys::ctrl('T'));
  // Stops are indexed by offset from 0: after one character the cursor is at offset 1.
  EXPECT_TRUE(st.tabStops[1]);
  ed.apply(keys::ctrl('T'));
  EXPECT_FALSE(st.tabStops[1]);
}

TEST(LineEditor, FunctionKeysToggleTheirModesAndFillTheirSlots) {
  TypewriterState st = freshState(79);
  LineEditor ed(st);
  ed.apply(keys::F1);  // bold on at column 1
  ed.apply(keys::F8);  // underline on at column 1
  EXPECT_TRUE(ed.modeOn(1));
  EXPECT_TRUE(ed.modeOn(8));
  // Held by reference, because the slots are read again after F5 has changed the same column.
  const ColumnCodes& c1 = ed.codesAt(1);
  EXPECT_TRUE(c1.marked());
  // The literal is split because E is a hex digit and would be taken into the \x1b escape; the s
  // suffix keeps the final NUL in the string.
  EXPECT_EQ(c1.Slots[0].str() + c1.Slots[1].str() + c1.Slots[2].str(),
            "\x1b"
            "E\0"s);
  EXPECT_EQ(c1.Slots[10].str() + c1.Slots[11].str() + c1.Slots[12].str(), "\x1b-\x01"s);
  EXPECT_TRUE(ed.markedAt(1));

  // F6 turns the other two pitches off; F5 turns superscript off.
  ed.apply(keys::F4);
  ed.apply(keys::F6);
  ed.apply(keys::F5);
  EXPECT_FALSE(ed.modeOn(1));
  EXPECT_TRUE(ed.modeOn(6));
  EXPECT_FALSE(ed.modeOn(4));
  EXPECT_TRUE(ed.modeOn(5));
  // F5's slots 13-15 at the same column overwrote part of F8's 11-13.
  EXPECT_EQ(c1.Slots[12].str(), "\x1b");
  // Pressing a key again turns it off with its "off" sequence.
  ed.apply('x');
  ed.apply(keys::F6);
  EXPECT_FALSE(ed.modeOn(6));
  const ColumnCodes& c2 = ed.codesAt(2);
  EXPECT_EQ(c2.Slots[0].str() + c2.Slots[1].str() + c2.Slots[2].str(), "\x1bP\0"s);
}

// A marked column sends the codes of the whole line so far, not just its own: before "j" both the
// "on" from column 5 and the "off" from column 10 go out. They go once more after the text, before
// the line end.
TEST(LineEditor, PrintsCodesBeforeTheCharactersOfTheirColumns) {
  TypewriterState st = freshState(79);
  LineEditor ed(st);
  // F1 at column 5 and again at column 10.
  for (KeyCode k : typed("abcd") + std::vector<KeyCode>{keys::F1} + typed("efghi") +
                       std::vector<KeyCode>{keys::F1} + typed("jk"))
    ed.apply(k);
  std::string out;
  for (const auto& chunk : ed.printChunks()) out += chunk;
  EXPECT_EQ(out,
            "abcd\x1b"
            "E\0efghi\x1b"
            "E\0\x1b"
            "F\0jk\x1b"
            "E\0\x1b"
            "F\0\r\n"s);
}

TEST(LineEditor, MarginBlanksAndCodesAfterTheText) {
  TypewriterState st = freshState(20);
  st.leftMargin = 4;
  LineEditor ed(st);
  for (KeyCode k : typed("ab")) ed.apply(k);
  ed.apply(keys::F8);  // underline on just after the text
  // Left margin 4 plus two characters gives column 6, while the margin itself prints as three
  // blanks, one less than its column number.
  EXPECT_EQ(ed.column(), 6);
  std::string out;
  for (const auto& chunk : ed.printChunks()) out += chunk;
  EXPECT_EQ(out, "   ab\x1b-\x01\r\n"s);
}

// By the rule below the first 13 letters take 286 characters with their codes, the other seven 91,
// and the closing codes and line end 23: 400 in all, enough to be split.
TEST(LineEditor, ABusyLineKeepsEveryCodeWholeAndEveryCharacterAndGoesInPieces) {
  TypewriterState st = freshState(79);
  LineEditor ed(st);
  // Double strike switched at each of 20 columns, "a" to "t": the buffer of every code so
  // far fills after 13 codes (39 characters), and the 14th starts it again.
  const std::string letters = "abcdefghijklmnopqrst";
  for (char c : letters) {
    ed.apply(keys::F3);
    ed.apply(static_cast<KeyCode>(static_cast<unsigned char>(c)));
  }
  const auto chunks = ed.printChunks();
  ASSERT_GT(chunks.size(), 1u);
  std::string out;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    // A piece ends once it has grown past kOutputChunk, so the last one alone may be shorter.
    if (i + 1 < chunks.size()) {
      EXPECT_GT(chunks[i].size(), kOutputChunk);
    }
    out += chunks[i];
  }
  const std::string on = "\x1bG\0"s, off = "\x1bH\0"s;
  // Columns count from 0 here, so even ones switch double strike on and odd ones off.
  auto codes = [&](std::size_t from, std::size_t to) {  // the codes of columns from..to-1
    std::string c;
    for (std::size_t i = from; i < to; ++i) c += i % 2 == 0 ? on : off;
    return c;
  };
  // Up to the full buffer, every marked character follows all the codes so far.
  EXPECT_EQ(out.substr(0, 11), on + "a" + on + off + "b");
  const std::size_t m = out.find(codes(0, 13) + "m");
  ASSERT_NE(m, std::string::npos);
  // 13 codes of 3 characters and the "m" make 40, so this is where the restarted buffer shows: "n"
  // follows its own code alone.
  EXPECT_EQ(out.substr(m + 40, 4), codes(13, 14) + "n");
  // Seven codes, 13 to 19, make the 21 characters on either side of the "t"; the 2 are the line
  // end.
  EXPECT_EQ(out.substr(out.size() - 2 - 21 - 1 - 21), codes(13, 20) + "t" + codes(13, 20) + "\r\n");

  // On paper: every letter, each in the mode switched at its column.
  printers::PrinterEmulator printer;
  // Repeated codes don't disturb the result, since the last one before a letter decides its mode:
  // "b" follows on, then off, and prints single.
  printer.feed(out);
  ASSERT_EQ(printer.pages().size(), 1u);
  const auto& glyphs = printer.pages()[0].glyphs;
  std::string printed;
  for (const auto& g : glyphs) printed += static_cast<char>(g.ch);
  EXPECT_EQ(printed, letters);
  // Both bounds are needed because a mismatch in the check above doesn't stop the test.
  for (std::size_t i = 0; i < glyphs.size() && i < letters.size(); ++i)
    EXPECT_EQ(glyphs[i].mode.doubleStrike, i % 2 == 0) << letters[i];
}

}  // namespace
}  // namespace ferrolin::typewriter
