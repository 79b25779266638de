/*
 * Runs a two-level bar menu on a headless terminal and reads back the cells it drew. Keys are
 * queued before run() is called, which takes them until an item is picked, Esc leaves the top
 * level, an exit key arrives or the script is used up. In the last case KeyScriptEnded leaves
 * run(), and the tests that expect it look at the menu as it stood while waiting for a key. Most
 * tests share the menu from buildMainMenu(), where the returned key tells which item was picked.
 */
#include "ui/menu.h"

#include "kit_fixture.h"

namespace ferrolin::ui {
namespace {

using testing::KitTest;

// Positional: frame, header, item text, bar, then two equal values for select letter and help
// line, the bar's select letter, and unavailable item. Since the fifth and sixth are both 0x0B,
// these tests can't tell them apart.
const MenuColours kMainColours{0x0E, 0x2E, 0x03, 0x1E, 0x0B, 0x0B, 0x19, 0x78};
// Corners go down the left side first: top left, bottom left, top right, bottom right, then the
// horizontal and vertical edges.
const MenuFrame kMainFrame{0xC9, 0xC8, 0xBB, 0xBC, 0xCD, 0xBA};
// 75 characters of text plus 30 blanks make 105, more than the 80 columns of a row.
const std::string kQuitHelp =
    "Terminates the program and returns the operator to the DOS operating system" +
    std::string(30, ' ');

// The repair-order main menu as the program builds it, submenu included.
void buildMainMenu(Menu& m) {
  // Column and row of the top left corner, frame, colours, header (none here), and the row for the
  // help line.
  m.openLevel({15, 8, kMainFrame, kMainColours, "", 22});
  // After the text come the item's place in the level, the 1-based position of its select letter,
  // the key that run() returns, the help line and an optional help topic.
  m.addItem("Dupicate an Existing Customer to a New Repair Order", 1, 1, 1,
            "Allows operator to search for a PREVIOUS RO and COPY customer info to new RO ", 1);
  m.addItem("Create a New Customer & Repair Order", 2, 1, 2,
            "Allows operator to add new RO to the database and print mechanics RO", 2);
  m.addItem("Edit/Print an Existing Repair Order", 3, 1, 3,
            "Allows operator search and edit the Repair Order and print RO forms", 3);
  m.addItem("Add Parts to an Existing Repair Order", 4, 5, 4,
            "Allows operator to search and start edit on the parts field. ", 4);
  m.addItem("Add Labor to an Existing Repair Order", 5, 5, 5,
            "Allows operator to search and start edit on the Labor field", 5);
  m.addItem("Remove (Delete) a Repair Order", 6, 1, 6,
            "Allows operator to search and remove a Repair Order ", 6);
  m.addItem("Over-The-Counter Retail Parts Sales ", 7, 1, 7,
            "This function will take the user to the Retail Sales function ", 7);
  m.addItem("Miscellaneous Functions", 8, 1, 8, "Change Taxes, Printed Messages, etc.", 8);
  // Opened right after "Miscellaneous Functions", this level becomes that item's submenu, so
  // choosing M opens it instead of returning 8.
  m.openLevel({42, 17, kMainFrame, kMainColours, "", 24});
  m.addItem("Tax Constants & Standard Pricing", 1, 1, 21,
            "Allows you to define percentages for taxes and charges for standard material .", 21);
  m.addItem("Printed Messages", 2, 1, 22, "Defines messages on printed material and printer codes",
            22);
  m.addItem("Miscellaneous System Info", 3, 1, 23,
            "Miscellaneous info.  ALSO ALLOWS YOU TO ASSIGN INITIAL RO #", 23);
  // Back to the main level; without this, "Quit to DOS" would be added to the submenu.
  m.closeLevel();
  m.addItem("Quit to DOS", 9, 1, 9, kQuitHelp, 9);
  m.closeLevel();
}

class MenuTest : public KitTest {
 protected:
  MenuResult runMain(std::initializer_list<KeyCode> ks) {
    keys(ks);
    Menu m(con, {}, helpRecorder());
    buildMainMenu(m);
    MenuResult r = m.run();
    return r;
  }
};

TEST_F(MenuTest, SelectLettersPickTheirItemsInEitherCase) {
  // M is left out because it opens the submenu and would leave run() waiting for another key.
  const std::pair<char, std::uint32_t> cases[] = {{'D', 1}, {'C', 2}, {'E', 3}, {'P', 4},
                                                  {'L', 5}, {'R', 6}, {'O', 7}, {'Q', 9},
                                                  {'p', 4}, {'l', 5}, {'q', 9}};
  for (auto [letter, key] : cases) {
    SCOPED_TRACE(letter);
    MenuResult r = runMain({platform::keyForChar(static_cast<std::uint8_t>(letter))});
    EXPECT_TRUE(r.picked);
    EXPECT_EQ(r.key, key);
    // The key comes back as typed, so 'p' stays lower case although it matches the P of "Parts".
    EXPECT_EQ(keyChar(r.lastKey), letter);
  }
}

TEST_F(MenuTest, DrawsFrameItemsAndColoursInTheMenuOrder) {
  keys({keys::Down});  // bar on item 2
  Menu m(con);
  buildMainMenu(m);
  EXPECT_THROW(m.run(), KeyScriptEnded);
  // Frame from column 15, row 8; the longest text plus a blank either side inside.
  EXPECT_EQ(ch(15, 8), 0xC9);
  // Nine items fill rows 9 to 17 below the top edge at row 8, which puts the bottom edge on row
  // 18.
  EXPECT_EQ(ch(15, 18), 0xC8);
  // The longest text has 51 characters: frame at 15, blank at 16, text from 17 to 67, blank at 68,
  // frame at 69.
  EXPECT_EQ(ch(69, 8), 0xBB);
  EXPECT_EQ(ch(69, 18), 0xBC);
  EXPECT_EQ(ch(16, 8), 0xCD);
  EXPECT_EQ(ch(15, 9), 0xBA);
  EXPECT_EQ(attr(15, 8), 0x0E);
  EXPECT_EQ(text(17, 12, 37), "Add Parts to an Existing Repair Order");
  EXPECT_EQ(attr(18, 12), 0x03);  // item text
  // Select position 5 in a text that starts at column 17 gives column 21.
  EXPECT_EQ(attr(21, 12), 0x0B);  // its select letter P
  EXPECT_EQ(ch(21, 12), 'P');
  EXPECT_EQ(attr(18, 10), 0x1E);  // the bar, on item 2
  EXPECT_EQ(attr(17, 10), 0x19);  // the bar's select letter C
  EXPECT_EQ(attr(68, 10), 0x1E);  // the bar runs to the frame
  EXPECT_EQ(row(22).substr(0, 68),
            "Allows operator to add new RO to the database and print mechanics RO");
  EXPECT_EQ(attr(1, 22), 0x0B);
}

// In black and white the bar is reverse video, its select letter too; the other items keep
// their colours, which the terminal shows as plain or bold text.
TEST_F(MenuTest, TheBarIsReverseVideoInBlackAndWhite) {
  term.setTextMode(platform::kModeMono);
  keys({keys::Down});
  Menu m(con);
  buildMainMenu(m);
  EXPECT_THROW(m.run(), KeyScriptEnded);
  EXPECT_EQ(attr(18, 10), 0x70);
  EXPECT_EQ(attr(17, 10), 0x70);
  EXPECT_EQ(attr(68, 10), 0x70);
  EXPECT_EQ(attr(18, 9), 0x03);
  EXPECT_EQ(attr(17, 9), 0x0B);
  EXPECT_EQ(attr(15, 8), 0x0E);
}

TEST_F(MenuTest, UpDownHomeEndWrapAndEnterPicks) {
  struct Case {
    std::vector<KeyCode> ks;
    std::uint32_t key;
  } cases[] = {
      {{keys::Up, keys::Enter}, 9},               // wraps to the last item
      {{keys::End, keys::Down, keys::Enter}, 1},  // and back round to the first
      {{keys::Down, keys::Down, keys::Enter}, 3},
      {{keys::End, keys::Home, keys::Enter}, 1},
      {{keys::Down, keys::Down, keys::Down, keys::Up, keys::Enter}, 3},
  };
  // A new menu for each case starts the bar on item 1 again, which the expected keys count from.
  for (const Case& c : cases) {
    for (KeyCode k : c.ks) term.pushKey(k);
    Menu m(con);
    buildMainMenu(m);
    MenuResult r = m.run();
    EXPECT_TRUE(r.picked);
    EXPECT_EQ(r.key, c.key);
    EXPECT_EQ(r.lastKey, keys::Enter);
  }
}

TEST_F(MenuTest, HelpLineKeepsItsTrailingBlanksAndIsCutAtTheRowEnd) {
  // The filler would show through wherever the help line's trailing blanks were not written.
  con.screen().writeAt(1, 22, std::string(80, '#'), 0x07);
  keys({keys::Up});
  Menu m(con);
  buildMainMenu(m);
  EXPECT_THROW(m.run(), KeyScriptEnded);
  // Up wraps to "Quit to DOS"; the row then holds its 75 characters and the first 5 of its 30
  // blanks.
  EXPECT_EQ(row(22), kQuitHelp.substr(0, 80));
}

TEST_F(MenuTest, SubmenuOpensAtItsCornerWithItsOwnLettersAndHelpRow) {
  const std::string message = "Push function key \"F1\" for detailed help information";
  con.screen().writeAt(1, 24, message, 0x0B);
  keys({'M'});
  Menu m(con);
  buildMainMenu(m);
  EXPECT_THROW(m.run(), KeyScriptEnded);
  EXPECT_EQ(ch(42, 17), 0xC9);
  EXPECT_EQ(text(44, 18, 32), "Tax Constants & Standard Pricing");
  EXPECT_EQ(text(44, 19, 16), "Printed Messages");
  EXPECT_EQ(row(24).substr(0, 78),
            "Allows you to define percentages for taxes and charges for standard material .");
  // The submenu uses row 24, so the parent item's help stays on row 22.
  EXPECT_EQ(row(22).substr(0, 36), "Change Taxes, Printed Messages, etc.");
}

TEST_F(MenuTest, SubmenuItemsAreReturnedAndEscGoesBackUp) {
  struct Case {
    std::vector<KeyCode> ks;
    bool picked;
    std::uint32_t key;
  } cases[] = {
      {{'M', 'T'}, true, 21},
      {{'M', 'p'}, true, 22},  // P here is "Printed Messages", not "Add Parts"
      {{'m', 'M'}, true, 23},
      {{'M', keys::Down, keys::Down, keys::Enter}, true, 23},
      {{'M', keys::Esc, 'Q'}, true, 9},  // Esc closes the submenu only
      {{'M', keys::Esc, keys::Esc}, false, 0},
  };
  for (const Case& c : cases) {
    const std::string message = "message line 2";
    // Clears what the previous case drew, then puts back the message that the submenu's help line
    // will cover.
    con.screen().clrScr();
    con.screen().writeAt(1, 24, message, 0x0B);
    // The table mixes plain characters with named keys; codes below 0x100 are converted as
    // characters, the rest are pushed unchanged.
    for (KeyCode k : c.ks)
      term.pushKey(k < 0x100 ? platform::keyForChar(static_cast<std::uint8_t>(k)) : k);
    Menu m(con);
    buildMainMenu(m);
    MenuResult r = m.run();
    EXPECT_EQ(r.picked, c.picked);
    EXPECT_EQ(r.key, c.key);
    // Esc as the second key closes the submenu, which must bring back the message on row 24. Every
    // case needs at least two keys for this index.
    if (c.ks[1] == keys::Esc) {
      EXPECT_EQ(row(24).substr(0, message.size()), message);
    }
  }
}

TEST_F(MenuTest, EraseRestoresEverythingUnderTheMenuAndItsHelpRows) {
  // Each row gets its own letter, 'b' to 'z', and its own attribute, so text restored to the wrong
  // row would differ.
  for (int r = 1; r <= 25; ++r)
    con.screen().writeAt(1, r, std::string(80, static_cast<char>('a' + r)),
                         static_cast<std::uint8_t>(r));
  const platform::CellBuffer before = con.screen().cells();
  keys({'M', keys::Down, keys::Enter});
  Menu m(con);
  buildMainMenu(m);
  EXPECT_EQ(m.run().key, 22u);
  // A pick leaves the menu on the screen until erase() is called.
  EXPECT_NE(con.screen().cells(), before);
  m.erase();
  EXPECT_EQ(con.screen().cells(), before);
  // Disposing after an erase must not draw or restore anything more.
  m.dispose();
  EXPECT_EQ(con.screen().cells(), before);
}

TEST_F(MenuTest, F1GivesTheHighlightedItemsMenuTopic) {
  keys({keys::F1, keys::Down, keys::F1, 'M', keys::Down, keys::F1, keys::Esc, keys::Esc});
  Menu m(con, {}, helpRecorder());
  buildMainMenu(m);
  MenuResult r = m.run();
  EXPECT_FALSE(r.picked);
  EXPECT_EQ(r.lastKey, keys::Esc);
  // The topic is 300 plus the item's number: 1, then 2 after Down, then 22 for the submenu's
  // second item. F1 doesn't end the menu, so the two Esc keys close first the submenu and then the
  // main level.
  EXPECT_EQ(helpTopics, (std::vector<int>{301, 302, 322}));
}

TEST_F(MenuTest, ExitKeysEndWithoutAPickAndIdleHookRunsWhileWaiting) {
  int idles = 0;
  // The key arrives only after 1000 ms of virtual time, so run() has to wait and call the idle
  // hook.
  term.pushKey(keys::F7, 1000);
  Menu m(con, [&] { ++idles; });
  buildMainMenu(m);
  m.addExitKey(keys::F5);
  m.addExitKey(keys::F7);
  MenuResult r = m.run();
  EXPECT_FALSE(r.picked);
  EXPECT_EQ(r.lastKey, keys::F7);
  EXPECT_GE(idles, 4);  // about every 250 ms over the second of waiting
}

TEST_F(MenuTest, HeaderAndUnavailableItems) {
  keys({keys::Down, keys::Enter});
  Menu m(con);
  MenuColours c = kMainColours;
  m.openLevel({28, 1, kMainFrame, c, "MISSING PREFIX", 25});
  m.addItem("1-Ford", 1, 1, 1, "Selection for a Ford part");
  m.addItem("2-GM", 2, 1, 2, "Selection for a GM part");
  m.addItem("Exit and Retry", 3, 1, 100, "Exits to blank \"part number\" field.");
  m.closeLevel();
  m.setAvailable(2, false);
  MenuResult r = m.run();
  EXPECT_EQ(r.key, 100u);  // Down passes over the unavailable item
  EXPECT_NE(row(1).find(" MISSING PREFIX "), std::string::npos);
  // find() counts from 0 and screen columns from 1, hence the added 1.
  EXPECT_EQ(attr(static_cast<int>(row(1).find("MISSING")) + 1, 1), 0x2E);
  // Item 2 is on row 3 with its text from column 30; column 31 avoids the select letter.
  EXPECT_EQ(attr(31, 3), 0x78);
  EXPECT_EQ(row(25).substr(0, 35), "Exits to blank \"part number\" field.");
}

}  // namespace
}  // namespace ferrolin::ui
