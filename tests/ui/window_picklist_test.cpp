/*
 * Drives Window, saveRect and PickList against a scripted console and checks the cells,
 * attributes, window and cursor they leave behind. Coordinates are one-based columns and rows, and
 * a rectangle includes both its edges. The list tests queue keys and then call run(), which reads
 * them until one ends the list. If the script runs out first, KeyScriptEnded comes out of run()
 * and the list stays drawn, which is how its cells can be examined.
 */
#include "kit_fixture.h"
#include "ui/picklist.h"
#include "ui/window.h"

namespace ferrolin::ui {
namespace {

using testing::KitTest;

class WindowTest : public KitTest {};

TEST_F(WindowTest, OpenDrawsFrameAndTitleAndCloseRestoresScreenAndState) {
  TextScreen& s = con.screen();
  // Dots in every cell make anything that close() fails to put back show up in the comparison.
  for (int r = 1; r <= 25; ++r) s.writeAt(1, r, std::string(80, '.'), 0x07);
  s.setTextAttr(0x4E);
  s.setCursorAbs(3, 4);
  const platform::CellBuffer before = s.cells();

  Window w(con, {1, 8, 80, 21}, FrameChars::doubleLine(), "Qty  Part #", 0x0D, 0x1F);
  ASSERT_TRUE(w.open());
  EXPECT_FALSE(w.open());  // already open
  EXPECT_EQ(ch(1, 8), 0xC9);
  EXPECT_EQ(ch(80, 8), 0xBB);
  EXPECT_EQ(ch(1, 21), 0xC8);
  EXPECT_EQ(ch(80, 21), 0xBC);
  EXPECT_EQ(ch(40, 21), 0xCD);
  EXPECT_EQ(ch(80, 15), 0xBA);
  // The title has 11 characters and 78 columns lie between the corners: (78 - 11) / 2 = 33, so it
  // starts at 2 + 33 = 35.
  EXPECT_EQ(text(35, 8, 11), "Qty  Part #");  // centred between the corners
  EXPECT_EQ(attr(35, 8), 0x0D);
  EXPECT_EQ(w.inner(), (WindowRect{2, 9, 79, 20}));
  EXPECT_EQ(attr(2, 9), 0x1F);
  s.write("inside");  // the screen's window is the inside while it is open
  EXPECT_EQ(text(2, 9, 6), "inside");
  EXPECT_EQ(text(1, 7, 3), "...");  // outside untouched

  w.close();
  EXPECT_EQ(s.cells(), before);
  EXPECT_EQ(s.window(), (WindowRect{1, 1, 80, 25}));
  EXPECT_EQ(s.textAttr(), 0x4E);
  EXPECT_EQ(s.cursorCol(), 3);
  EXPECT_EQ(s.cursorRow(), 4);
}

TEST_F(WindowTest, RefusesRectanglesOffTheScreenOrTooSmallForTheFrame) {
  // Only the right edge is wrong here: column 81 is one past the screen.
  Window off(con, {70, 20, 81, 25}, FrameChars::singleLine(), "", 0x07, 0x07);
  EXPECT_FALSE(off.open());
  // Columns 10 and 11 would both go to the frame, leaving nothing inside. The same rectangle
  // without frame characters opens below.
  Window thin(con, {10, 10, 11, 20}, FrameChars::singleLine(), "", 0x07, 0x07);
  EXPECT_FALSE(thin.open());
  Window bare(con, {10, 10, 11, 20}, FrameChars{}, "", 0x07, 0x07);
  EXPECT_TRUE(bare.open());
  EXPECT_EQ(bare.inner(), (WindowRect{10, 10, 11, 20}));
}

TEST_F(WindowTest, AnInvertedRectangleSavesNothing) {
  const TextScreen& s = con.screen();
  EXPECT_TRUE(saveRect(s, {83, 25, 80, 25}).empty());  // starts right of its end
  EXPECT_TRUE(saveRect(s, {10, 12, 20, 10}).empty());  // bottom above top
  EXPECT_EQ(saveRect(s, {80, 25, 80, 25}).size(), 1u);
}

class PickListTest : public KitTest {
 protected:
  // The entry at index i carries the number i + 1, so odd indexes hold the Beta entries.
  std::vector<std::string> topics() {
    std::vector<std::string> t;
    for (int i = 1; i <= 30; ++i) t.push_back((i % 2 ? "Alpha " : "Beta ") + std::to_string(i));
    return t;
  }
  PickListStyle style(int columns = 1) {
    PickListStyle st;
    st.rect = {10, 5, 50, 14};  // eight rows inside
    st.title = " Topics ";
    st.columns = columns;
    st.helpTopic = 7;
    return st;
  }
};

TEST_F(PickListTest, TheBarIsReverseVideoInBlackAndWhite) {
  for (int mode : {platform::kModeColour, platform::kModeMono}) {
    term.setTextMode(mode);
    // The script stops after Down, so the bar is still on the second entry, row 7, when the
    // attributes are read.
    keys({keys::Down});
    PickList pl(con, style());
    pl.setItems(topics());
    EXPECT_THROW(pl.run(), KeyScriptEnded);
    EXPECT_EQ(attr(12, 7), mode == platform::kModeMono ? 0x70 : 0x1E) << row(7);
    EXPECT_EQ(attr(12, 6), 0x03) << row(6);
  }
}

TEST_F(PickListTest, KeysMoveThePickAndEnterTakesIt) {
  // PgDn moves by the eight visible rows, 0 to 8, and four of them stop at the last index, 29. A
  // letter searches onward from the bar whatever its case, so b then B goes 1, 3.
  struct Case {
    std::vector<KeyCode> ks;
    int index;
  } cases[] = {
      {{keys::Enter}, 0},
      {{keys::Down, keys::Down, keys::Enter}, 2},
      {{keys::Up, keys::Enter}, 0},  // no wrap at the top
      {{keys::End, keys::Enter}, 29},
      {{keys::PgDn, keys::Enter}, 8},
      {{keys::PgDn, keys::PgDn, keys::PgDn, keys::PgDn, keys::Enter}, 29},
      {{keys::End, keys::Home, keys::Enter}, 0},
      {{'b', keys::Enter}, 1},  // the next entry beginning with B
      {{'b', 'B', keys::Enter}, 3},
      {{keys::Esc}, -1},
  };
  for (const Case& c : cases) {
    // Codes below 0x100 stand for characters and go through keyForChar; the others are key codes
    // already.
    for (KeyCode k : c.ks)
      term.pushKey(k < 0x100 ? platform::keyForChar(static_cast<std::uint8_t>(k)) : k);
    PickList pl(con, style());
    pl.setItems(topics());
    EXPECT_EQ(pl.run().index, c.index);
  }
}

TEST_F(PickListTest, ScrollsToTheBarShowsMarksAndRestoresTheScreen) {
  keys({keys::End});
  PickList pl(con, style());
  pl.setItems(topics());
  EXPECT_THROW(pl.run(), KeyScriptEnded);
  EXPECT_EQ(text(12, 13, 8), "Beta 30 ");  // the last entry on the last row inside
  EXPECT_EQ(attr(12, 13), 0x1E);
  // With the bar on entry 30 in row 13, the eight rows begin at 30 - 8 + 1 = 23.
  EXPECT_EQ(text(12, 6, 8), "Alpha 23");
  EXPECT_EQ(ch(50, 6), 0x18);  // more above
  EXPECT_EQ(ch(50, 13), 0xBA);
  EXPECT_EQ(text(26, 5, 8), " Topics ");

  // The run above ended by exception with the list still drawn, so the screen is cleared before
  // the copy that the second run must restore.
  con.screen().clrScr();
  const platform::CellBuffer before = con.screen().cells();
  keys({keys::End, keys::F1, keys::Esc});
  PickResult r = pl.run();
  EXPECT_FALSE(r.picked());
  EXPECT_EQ(r.lastKey, keys::Esc);
  EXPECT_EQ(helpTopics, std::vector<int>{});  // no help hook given to this list
  EXPECT_EQ(con.screen().cells(), before);
}

TEST_F(PickListTest, AHeaderTakesTheFirstRowInsideAndTheEntriesScrollBelowIt) {
  keys({keys::End});
  PickListStyle st = style();
  st.header = "Name    No.";
  st.headerAttr = 0x0F;
  PickList pl(con, st);
  pl.setItems(topics());
  EXPECT_THROW(pl.run(), KeyScriptEnded);
  EXPECT_EQ(text(11, 6, 12), " Name    No.");
  EXPECT_EQ(attr(11, 6), 0x0F);
  // The header leaves rows 7 to 13, so the first entry shown is 30 - 7 + 1 = 24.
  EXPECT_EQ(text(12, 7, 8), "Beta 24 ");  // seven entries fit below the header
  EXPECT_EQ(text(12, 13, 8), "Beta 30 ");
  EXPECT_EQ(ch(50, 7), 0x18);  // the marks beside the entries, not the header
  EXPECT_EQ(ch(50, 6), 0xBA);
}

TEST_F(PickListTest, ColumnsRunLeftToRightAndExitKeysEndTheList) {
  keys({keys::Right, keys::Down, keys::F1, keys::F10});
  PickList pl(con, style(2), {}, helpRecorder());
  pl.setItems(topics());
  pl.addExitKey(keys::F10);
  PickResult r = pl.run();
  EXPECT_EQ(r.index, -1);
  EXPECT_EQ(r.lastKey, keys::F10);
  EXPECT_EQ(helpTopics, std::vector<int>{7});
  // The same list runs again and starts from index 0: Right gives 1, and Down adds the two columns
  // to give 3.
  keys({keys::Right, keys::Down, keys::Enter});
  EXPECT_EQ(pl.run().index, 3);  // second column of the second row
}

}  // namespace
}  // namespace ferrolin::ui
