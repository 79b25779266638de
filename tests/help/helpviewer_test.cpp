// The help window on the headless terminal: drawing, pages, cross-references, the topic
// list, Alt-F1 history and the F1 hook; and the page layout of topic texts.
#include "help/helpviewer.h"

#include <gtest/gtest.h>

#include "help/helpindex.h"
#include "help/helplayout.h"
#include "help_support.h"

namespace ferrolin::help {
namespace {

const char* const kSource = R"(.width 40
.list 1 2 3 5 305
.topic 1 First Topic
Line one of first.
 See {Second|2} and {Third|3}.
 Also {All|0}.
.topic 2 Second Topic
Back to {First|1}.
.topic 3 Third
 Row 1
 Row 2
 Row 3
 Row 4
 Row 5
 Row 6
 Row 7
 Row 8
 Row 9
 Row 10
 Row 11
 Row 12
 Row 13
 Row 14
 Row 15
.topic 5 Field Five
Entry field five.
.topic 305 Menu Five
Menu item five.
)";

// The window: columns 8..47 (width 40), rows 7..19; text from column 9, row 8.
constexpr int kLeft = 8, kRight = 47, kTop = 7, kBottom = 19;

class HelpViewer : public ::testing::Test {
 protected:
  void load(const std::string& source = kSource, HelpSettings s = {}) {
    ASSERT_EQ(help.loadBytes(testing::compileSource(source), s), kHelpOk);
    // Every wait for a key takes a picture of the screen as drawn so far.
    help.setIdleHook([this] { snaps.push_back(con.screen().cells()); });
  }
  static std::string row(const platform::CellBuffer& c, int r, int from = 1, int to = 80) {
    std::string s;
    for (int col = from; col <= to; ++col)
      s.push_back(static_cast<char>(c[(r - 1) * 80 + col - 1].ch));
    return s;
  }
  static std::uint8_t attr(const platform::CellBuffer& c, int col, int r) {
    return c[(r - 1) * 80 + col - 1].attr;
  }
  // The window's title row and first text line, trimmed of frame and blanks.
  static std::string title(const platform::CellBuffer& c) {
    std::string s = row(c, kTop, kLeft + 1, kRight - 1);
    s.erase(0, s.find_first_not_of("\xCD"));
    s.erase(s.find_last_not_of("\xCD") + 1);
    return s;
  }
  static std::string text(const platform::CellBuffer& c, int line) {
    std::string s = row(c, kTop + line, kLeft + 1, kRight - 1);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  void keys(std::initializer_list<KeyCode> ks) {
    for (KeyCode k : ks) term.pushKey(k);
  }

  platform::VirtualClock clock;
  platform::HeadlessTerminal term{clock};
  ui::Console con{term, clock};
  HelpService help{con};
  std::vector<platform::CellBuffer> snaps;
};

TEST_F(HelpViewer, DrawsTheTopicInItsWindowAndPutsTheScreenBack) {
  load();
  auto& s = con.screen();
  s.writeAt(1, 1, "BEHIND THE HELP", 0x07);
  s.writeAt(1, 10, std::string(80, 'x'), 0x4E);
  s.setCursorAbs(5, 5);
  const auto before = s.cells();
  keys({keys::Esc});
  ASSERT_TRUE(help.showTopic(1));
  ASSERT_EQ(snaps.size(), 1u);
  const auto& c = snaps[0];
  EXPECT_EQ(c[(kTop - 1) * 80 + kLeft - 1].ch, 0xC9);
  EXPECT_EQ(c[(kTop - 1) * 80 + kRight - 1].ch, 0xBB);
  EXPECT_EQ(c[(kBottom - 1) * 80 + kLeft - 1].ch, 0xC8);
  EXPECT_EQ(c[(kBottom - 1) * 80 + kRight - 1].ch, 0xBC);
  EXPECT_EQ(row(c, kTop, 21, 33), " First Topic ");  // centred on the top line
  EXPECT_EQ(text(c, 1), "Line one of first.");
  EXPECT_EQ(text(c, 2), " See Second and Third.");
  EXPECT_EQ(row(c, 10, 1, 7), "xxxxxxx");  // the screen around the window stays
  EXPECT_EQ(row(c, 10, 48, 80), std::string(33, 'x'));
  // Colours in the order handed over: window text, frame, title, the selected and the
  // other cross-reference.
  EXPECT_EQ(attr(c, 9, 8), 0x1D);
  EXPECT_EQ(attr(c, kLeft, kTop), 0x1B);
  EXPECT_EQ(attr(c, kRight, 12), 0x1B);
  EXPECT_EQ(attr(c, 22, kTop), 0x5F);
  EXPECT_EQ(attr(c, 14, 9), 0x5F);  // "Second", selected first
  EXPECT_EQ(attr(c, 25, 9), 0x3F);  // "Third"
  EXPECT_EQ(s.cells(), before);
  EXPECT_EQ(s.cursorCol(), 5);
  EXPECT_EQ(s.cursorShape(), ui::CursorShape::Normal);
}

TEST_F(HelpViewer, MonochromeColours) {
  HelpSettings mono;
  mono.colours = kHelpColoursMono;
  load(kSource, mono);
  keys({keys::Esc});
  help.showTopic(1);
  const auto& c = snaps.at(0);
  EXPECT_EQ(attr(c, 9, 8), 0x0F);
  EXPECT_EQ(attr(c, kLeft, kTop), 0x07);
  EXPECT_EQ(attr(c, 14, 9), 0x70);
  EXPECT_EQ(attr(c, 25, 9), 0x09);
}

TEST_F(HelpViewer, FollowsCrossReferencesAndAltF1GoesBack) {
  load();
  keys({keys::Enter, keys::AltF1, keys::Right, keys::Enter, keys::Esc});
  help.showTopic(1);
  ASSERT_EQ(snaps.size(), 5u);
  EXPECT_EQ(title(snaps[1]), " Second Topic ");
  EXPECT_EQ(text(snaps[1], 1), "Back to First.");
  EXPECT_EQ(title(snaps[2]), " First Topic ");
  EXPECT_EQ(attr(snaps[2], 14, 9), 0x5F);  // back on "Second", where it was left
  EXPECT_EQ(attr(snaps[3], 25, 9), 0x5F);  // Right: "Third"
  EXPECT_EQ(title(snaps[4]), " Third ");
}

TEST_F(HelpViewer, PageKeysAndPageMarks) {
  load();
  const struct {
    std::vector<KeyCode> keys;
    std::string firstLine;
  } cases[] = {
      {{}, " Row 1"},
      {{keys::PgDn}, " Row 12"},
      {{keys::PgDn, keys::PgDn}, " Row 12"},
      {{keys::PgDn, keys::PgUp}, " Row 1"},
      {{keys::End}, " Row 12"},
      {{keys::End, keys::Home}, " Row 1"},
      {{keys::ctrl('C')}, " Row 12"},
      {{keys::ctrl('C'), keys::ctrl('R')}, " Row 1"},
      {{keys::ctrl('Q'), keys::ctrl('C')}, " Row 12"},
      {{keys::End, keys::ctrl('Q'), keys::ctrl('R')}, " Row 1"},
  };
  for (const auto& c : cases) {
    snaps.clear();
    for (KeyCode k : c.keys) term.pushKey(k);
    term.pushKey(keys::Esc);
    ASSERT_TRUE(help.showTopic(3));
    const auto& last = snaps.back();
    EXPECT_EQ(text(last, 1), c.firstLine) << ::testing::PrintToString(c.keys);
    const std::string bottom = row(last, kBottom, kLeft, kRight);
    const bool first = c.firstLine == " Row 1";
    EXPECT_EQ(bottom.find("PgUp") != std::string::npos, !first);
    EXPECT_EQ(bottom.find("PgDn") != std::string::npos, first);
  }
  // The first page holds the 11 text lines of the window.
  snaps.clear();
  keys({keys::Esc});
  help.showTopic(3);
  EXPECT_EQ(text(snaps[0], 11), " Row 11");
}

TEST_F(HelpViewer, ArrowKeysChooseTheNearestCrossReference) {
  // A at line 1 column 1, B at line 1 column 16, C at line 2, D at line 3 column 12.
  load(R"(.width 40
.topic 1 Grid
 {A|11}             {B|12}
 {C|13}
            {D|14}
.topic 11 AA
a
.topic 12 BB
b
.topic 13 CC
c
.topic 14 DD
d
)");
  const struct {
    std::vector<KeyCode> keys;
    const char* opens;
  } cases[] = {
      {{}, " AA "},
      {{keys::Down}, " CC "},
      {{keys::Down, keys::Down}, " DD "},
      {{keys::Down, keys::Down, keys::Down}, " BB "},  // wraps round, nearest column
      {{keys::Up}, " DD "},
      {{keys::Up, keys::Up}, " CC "},
      {{keys::Right}, " BB "},
      {{keys::Left}, " DD "},
      {{keys::ctrl('X')}, " CC "},
      {{keys::ctrl('Z')}, " CC "},
      {{keys::ctrl('E')}, " DD "},
      {{keys::ctrl('W')}, " DD "},
      {{keys::ctrl('D')}, " BB "},
      {{keys::ctrl('S')}, " DD "},
  };
  for (const auto& c : cases) {
    snaps.clear();
    for (KeyCode k : c.keys) term.pushKey(k);
    keys({keys::Enter, keys::Esc});
    help.showTopic(1);
    EXPECT_EQ(title(snaps.back()), c.opens) << ::testing::PrintToString(c.keys);
  }
}

TEST_F(HelpViewer, TopicListFromF1AndFromAReferenceToTopicZero) {
  load();
  keys({keys::F1, keys::Down, keys::Enter, keys::Esc});
  help.showTopic(1);
  ASSERT_EQ(snaps.size(), 4u);
  const auto& list = snaps[1];
  EXPECT_EQ(title(list), " Topics ");
  // Two columns of 14 (a name of 12 and a blank on each side), in list order.
  EXPECT_EQ(row(list, 8, 9, 36), " First Topic   Second Topic ");
  EXPECT_EQ(row(list, 9, 9, 36), " Third         Field Five   ");
  EXPECT_EQ(row(list, 10, 9, 22), " Menu Five    ");
  EXPECT_EQ(attr(list, 9, 8), 0x5F);  // the topic being read is chosen first
  EXPECT_EQ(attr(snaps[2], 9, 9), 0x5F);
  EXPECT_EQ(title(snaps[3]), " Third ");

  // Esc in the list goes back to the topic; "All" leads to the list, a letter jumps.
  snaps.clear();
  keys({keys::F1, keys::Esc, keys::Right, keys::Right, keys::Enter, platform::keyForChar('m'),
        keys::Enter, keys::Esc});
  help.showTopic(1);
  ASSERT_EQ(snaps.size(), 8u);
  EXPECT_EQ(title(snaps[2]), " First Topic ");
  EXPECT_EQ(title(snaps[5]), " Topics ");
  EXPECT_EQ(title(snaps[7]), " Menu Five ");
}

TEST_F(HelpViewer, HookShowsMenuTopicsFrom300AndBeepsOnMissingTopics) {
  load();
  const struct {
    int unit, index;
    const char* shows;
  } shown[] = {
      {kMenuUnit, 5, " Menu Five "},
      {kEntryUnit, 5, " Field Five "},
  };
  for (const auto& c : shown) {
    snaps.clear();
    keys({keys::Esc});
    help.contextHelp(c.unit, 0, c.index);
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(title(snaps[0]), c.shows);
  }
  snaps.clear();
  keys({keys::Esc});
  help.hook()(menuTopic(5));  // the kit's hook: the topic worked out by the kit
  EXPECT_EQ(title(snaps.at(0)), " Menu Five ");

  // Help index 0, a topic without text, one above N: a beep, no window, no key taken.
  const struct {
    int unit, index;
  } missing[] = {
      {kEntryUnit, 0}, {kEntryUnit, 4}, {kEntryUnit, 306}, {kMenuUnit, 6}, {kMenuUnit, -300}};
  con.screen().writeAt(1, 1, "SCREEN", 0x07);
  const auto before = con.screen().cells();
  term.pushKey(platform::keyForChar('x'));
  snaps.clear();
  for (const auto& c : missing) {
    const int bells = term.bells();
    help.contextHelp(c.unit, 0, c.index);
    EXPECT_EQ(term.bells(), bells + 1) << c.index;
  }
  EXPECT_TRUE(snaps.empty());
  EXPECT_EQ(term.keysLeft(), 1u);
  EXPECT_EQ(con.screen().cells(), before);

  int beeps = 0;
  help.setErrorBeep([&] { ++beeps; });
  help.hook()(0);
  EXPECT_EQ(beeps, 1);

  HelpService notLoaded(con);
  EXPECT_FALSE(notLoaded.showTopic(1));
}

TEST_F(HelpViewer, AltF1WorksAcrossSessionsAndKeeps19Topics) {
  load();
  keys({keys::PgDn, keys::Esc});
  help.showTopic(3);
  snaps.clear();
  keys({keys::AltF1, keys::Esc});
  help.showTopic(1);
  EXPECT_EQ(title(snaps.at(1)), " Third ");
  EXPECT_EQ(text(snaps.at(1), 1), " Row 12");  // on the page where it was left

  for (int i = 0; i < 25; ++i) {
    keys({keys::Esc});
    help.showTopic(i % 2 ? 2 : 5);
  }
  EXPECT_EQ(help.history().size(), kHistorySize);
  snaps.clear();
  for (std::size_t i = 0; i < kHistorySize + 1; ++i) term.pushKey(keys::AltF1);
  keys({keys::Esc});
  const int bells = term.bells();
  help.showTopic(1);
  ASSERT_EQ(snaps.size(), kHistorySize + 2);
  // Back through the sessions, latest first: 25th was topic 5, the 24th topic 2, ...
  for (std::size_t i = 1; i <= kHistorySize; ++i)
    EXPECT_EQ(title(snaps[i]), i % 2 ? " Field Five " : " Second Topic ") << i;
  EXPECT_EQ(term.bells(), bells + 1);  // nothing further back
}

// ---- Layout ---------------------------------------------------------------------------

std::vector<std::uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<std::uint8_t> v;
  for (int b : list) v.push_back(static_cast<std::uint8_t>(b));
  return v;
}

std::string lineText(const LaidPage& p, std::size_t n) {
  std::string s;
  for (const auto& c : p.lines.at(n)) s.push_back(static_cast<char>(c.ch));
  return s;
}

TEST(HelpLayout, LinesPagesAndLimits) {
  // Lines are cut at the width, not wrapped.
  auto l = layoutTopic(bytes({'a', 'b', 'c', 'd', 13, 'e', 0, 'z'}), 3, 5);
  ASSERT_EQ(l.pages.size(), 1u);
  EXPECT_EQ(lineText(l.pages[0], 0), "abc");
  EXPECT_EQ(lineText(l.pages[0], 1), "e");
  EXPECT_EQ(l.pages[0].lines.size(), 2u);  // nothing after the end byte

  // A full page goes on to the next; a page break after a full page or at the end adds none.
  l = layoutTopic(bytes({'1', 13, '2', 13, '3', 12, '4', 12}), 5, 3);
  ASSERT_EQ(l.pages.size(), 2u);
  EXPECT_EQ(l.pages[0].lines.size(), 3u);
  EXPECT_EQ(lineText(l.pages[1], 0), "4");
  l = layoutTopic(bytes({'1', 13, '2', 13, '3', 13, '4'}), 5, 3);
  ASSERT_EQ(l.pages.size(), 2u);
  EXPECT_EQ(lineText(l.pages[1], 0), "4");

  // At most 99 pages, and at most 50 selectable cross-references.
  std::vector<std::uint8_t> many;
  for (int i = 0; i < 150; ++i) many.insert(many.end(), {'p', 12});
  EXPECT_EQ(layoutTopic(many, 10, 3).pages.size(), static_cast<std::size_t>(kMaxPages));
  std::vector<std::uint8_t> refs;
  for (int i = 0; i < 60; ++i) refs.insert(refs.end(), {4, 7, 0, 5, 'r', 5, 13});
  l = layoutTopic(refs, 10, 100);
  std::size_t selectable = 0;
  for (const auto& p : l.pages) selectable += p.xrefs.size();
  EXPECT_EQ(selectable, static_cast<std::size_t>(kMaxXrefs));
  EXPECT_EQ(l.pages[0].lines[55][0].role, CellRole::Xref);  // still shown as a reference

  // A cross-reference code cut off by the end of the text.
  EXPECT_EQ(layoutTopic(bytes({'a', 4, 1}), 10, 3).pages[0].xrefs.size(), 0u);
}

TEST(HelpLayout, HighlightsOpenAndCloseLikeAStack) {
  // 1 a 2 b 2 c 1 d: b in highlight 2, c back in 1, d plain.
  auto l = layoutTopic(bytes({1, 'a', 2, 'b', 2, 'c', 1, 'd'}), 10, 3);
  const auto& line = l.pages[0].lines[0];
  EXPECT_EQ(line[0].role, CellRole::Highlight1);
  EXPECT_EQ(line[1].role, CellRole::Highlight2);
  EXPECT_EQ(line[2].role, CellRole::Highlight1);
  EXPECT_EQ(line[3].role, CellRole::Text);
  // 1 under 2 opens a second 1 rather than closing the first; a seventh stays unopened.
  l = layoutTopic(bytes({1, 2, 1, 'x', 1, 'y', 3, 1, 2, 3, 'z', 1, 'w', 3, 'v'}), 10, 3);
  const auto& l2 = l.pages[0].lines[0];
  EXPECT_EQ(l2[0].role, CellRole::Highlight1);  // x: 1 2 1
  EXPECT_EQ(l2[1].role, CellRole::Highlight2);  // y: 1 2
  EXPECT_EQ(l2[2].role, CellRole::Highlight3);  // z: 1 2 3 1 2 3, six open
  EXPECT_EQ(l2[3].role, CellRole::Highlight3);  // w: the seventh (1) was not opened
  EXPECT_EQ(l2[4].role, CellRole::Highlight2);  // v: 3 closed
}

TEST(HelpLayout, CrossReferenceSpansEndAtTheirLine) {
  auto l = layoutTopic(bytes({'a', 4, 9, 0, 5, 'b', 'c', 13, 'd', 5, 'e'}), 10, 3);
  ASSERT_EQ(l.pages[0].xrefs.size(), 1u);
  const auto& x = l.pages[0].xrefs[0];
  EXPECT_EQ(x.line, 0);
  EXPECT_EQ(x.col, 1);
  EXPECT_EQ(x.length, 2);
  EXPECT_EQ(x.topic, 9);
  EXPECT_EQ(l.pages[0].lines[1][0].role, CellRole::Xref);  // "d" is still coloured
  EXPECT_EQ(l.pages[0].lines[1][1].role, CellRole::Text);
}

}  // namespace
}  // namespace ferrolin::help
