// Vertical pop-up menus with submenus, select letters, help lines and F1 help.
//
// Building a menu follows the order the program thinks in: open a level (its placement,
// frame, colours, header and help row), add its items, and to give an item a submenu open a
// level right after adding that item; close the level when its items are all there:
//
//   Menu m(con);
//   m.openLevel({15, 8, frame, colours, "", 22});
//   m.addItem("Dupicate an Existing ...", 1, 1, 1, "Allows operator ...");
//   ...
//   m.addItem("Miscellaneous Functions", 8, 1, 8, "Change Taxes, ...");
//   m.openLevel({42, 17, frame, colours, "", 24});   // the submenu of item 8
//   m.addItem("Tax Constants & Standard Pricing", 1, 1, 21, "...");
//   m.closeLevel();
//   m.addItem("Quit to DOS", 9, 1, 9, "...");
//   m.closeLevel();
//   MenuResult r = m.run();
//   m.erase();
//   m.dispose();
//
// Keys while it runs: Up and Down move the bar (wrapping round), Home/PgUp and End/PgDn go
// to the first and last item, Enter picks the highlighted item, an item's select letter
// (either case) picks it at once; picking an item that has a submenu opens the submenu at
// its own top-left corner instead; Esc in a submenu closes it and goes back to its parent;
// Esc at the top level and every extra exit key end the run without a pick; F1 calls the
// help hook with kMenuHelpBase + the highlighted item's help index. Keys are read through
// the idle hook (the clock display of the main menu).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/console.h"
#include "ui/kit.h"
#include "ui/window.h"

namespace ferrolin::ui {

// Frame characters in the menu's order: top-left, bottom-left, top-right, bottom-right,
// horizontal, vertical (the double line is 0xC9, 0xC8, 0xBB, 0xBC, 0xCD, 0xBA).
struct MenuFrame {
  std::uint8_t topLeft = 0, bottomLeft = 0, topRight = 0, bottomRight = 0;
  std::uint8_t horizontal = 0, vertical = 0;
  FrameChars chars() const {
    return {topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical};
  }
  static constexpr MenuFrame doubleLine() { return {0xC9, 0xC8, 0xBB, 0xBC, 0xCD, 0xBA}; }
};

// The eight colour values of a menu level, in this order. The main menu's 0x0E, 0x2E,
// 0x03, 0x1E, 0x0B, 0x0B, 0x19, 0x78 give a yellow frame, cyan items with light-cyan select
// letters, a yellow-on-blue bar whose select letter is light blue, light-cyan help lines.
struct MenuColours {
  std::uint8_t frame = 0x0E;           // frame
  std::uint8_t header = 0x2E;          // header text on the top frame line
  std::uint8_t item = 0x03;            // item text
  std::uint8_t selected = 0x1E;        // the highlighted item (the bar)
  std::uint8_t selectLetter = 0x0B;    // the select letter of an item
  std::uint8_t help = 0x0B;            // the help line
  std::uint8_t selectedLetter = 0x19;  // the select letter of the highlighted item
  std::uint8_t inactive = 0x78;        // an item that cannot be picked now
};

struct MenuLevelSpec {
  int col = 1, row = 1;  // top-left corner of the frame
  MenuFrame frame = MenuFrame::doubleLine();
  MenuColours colours{};
  std::string header;  // empty: none
  int helpRow = 0;     // row of the help lines (1..25); 0: no help lines
};

struct MenuResult {
  bool picked = false;    // an item was picked
  std::uint32_t key = 0;  // key of the picked item; 0 when the run ended without a pick
  KeyCode lastKey = 0;    // the last key pressed (Enter, the select letter, Esc, an exit key)
};

class Menu {
 public:
  explicit Menu(Console& con, IdleHook idle = {}, HelpHook help = {});
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;
  ~Menu();

  void setIdle(IdleHook idle) { idle_ = std::move(idle); }
  void setHelp(HelpHook help) { help_ = std::move(help); }

  // The first call opens the top level; a later call opens the submenu of the item added
  // last to the level being built.
  void openLevel(const MenuLevelSpec& layout);
  // pos: the item's place in its level (1 = first row); selectPos: 1-based position within
  // the text of the select letter, 0 for none. The help line is shown from column 1 of the
  // level's help row, blanks at its end included, the rest of the row cleared.
  void addItem(std::string text, int pos, int selectPos, std::uint32_t key, std::string help = {},
               int helpIndex = 0);
  void closeLevel();
  // Keys that end the run without a pick (F5, F7, F8 of the parts menu ...).
  void addExitKey(KeyCode key);
  // An item that cannot be picked is drawn in the inactive colour and skipped.
  void setAvailable(std::uint32_t key, bool available);
  // Forgets every level, item and exit key; erase() first to take a drawn menu off the
  // screen (dispose() does both).
  void reset();

  // Draws the top level and runs until a pick, Esc at the top level or an exit key. The
  // levels stay drawn until erase(). A later run starts at the top level on the item
  // picked last.
  MenuResult run();
  // Puts back what was under every drawn level and its help row.
  void erase();
  // erase() and reset().
  void dispose();

  // The highlighted item's key in the innermost open level (0 when nothing is open).
  std::uint32_t highlightedKey() const;

 private:
  struct Level;
  struct Item {
    std::string text;
    int pos = 0, selectPos = 0;
    std::uint32_t key = 0;
    std::string help;
    int helpIndex = 0;
    bool available = true;
    std::unique_ptr<Level> sub;
  };
  struct Level {
    MenuLevelSpec layout;
    std::vector<std::unique_ptr<Item>> items;  // kept in pos order
    Item* lastAdded = nullptr;                 // a level opened now is its submenu
    int current = 0;
    // Drawing state.
    std::unique_ptr<Window> window;
    std::vector<Cell> savedHelpRow;
  };

  void drawLevel(Level& lv);
  void drawItem(Level& lv, int index);
  void drawHelp(Level& lv);
  void closeDrawn(Level& lv);
  Level* findLevelOfKey(Level& lv, std::uint32_t key, Item** item);
  static int firstAvailable(const Level& lv, int from, int step);

  Console& con_;
  IdleHook idle_;
  HelpHook help_;
  std::unique_ptr<Level> root_;
  std::vector<Level*> building_;  // levels opened and not yet closed
  std::vector<Level*> open_;      // levels drawn, innermost last
  std::vector<KeyCode> exitKeys_;
};

}  // namespace ferrolin::ui
