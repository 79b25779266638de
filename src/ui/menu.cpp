/*
 * Builds a tree of menu levels and lets the user walk it by keyboard until an item is picked or
 * the run is ended. The tree hangs from root_, which owns it; building_ and open_ are stacks of
 * plain pointers into it, for the levels being filled and those on the screen, so they must be
 * emptied whenever the tree goes. Each level holds its own window and saved help row, so the
 * screen has to be restored while the tree still exists.
 */
#include "ui/menu.h"

#include <algorithm>

#include "values/letter_case.h"

namespace ferrolin::ui {

Menu::Menu(Console& con, IdleHook idle, HelpHook help)
    : con_(con), idle_(std::move(idle)), help_(std::move(help)) {}

Menu::~Menu() = default;

void Menu::openLevel(const MenuLevelSpec& layout) {
  auto lv = std::make_unique<Level>();
  lv->layout = layout;
  Level* raw = lv.get();
  if (building_.empty()) {
    if (root_) return;  // the top level exists already; reset() first
    root_ = std::move(lv);
  } else {
    Level& parent = *building_.back();
    if (parent.items.empty()) return;
    // The submenu belongs to the item added last, wherever its position puts it.
    Item* last = parent.lastAdded;
    if (!last) return;
    last->sub = std::move(lv);
  }
  building_.push_back(raw);
}

void Menu::addItem(std::string text, int pos, int selectPos, std::uint32_t key, std::string help,
                   int helpIndex) {
  if (building_.empty()) return;
  Level& lv = *building_.back();
  // An item goes behind those with the same position, so equal positions keep the order they were
  // added in: with 1, 8 and 9 present, another 8 lands before the 9.
  auto it = std::upper_bound(lv.items.begin(), lv.items.end(), pos,
                             [](int p, const std::unique_ptr<Item>& i) { return p < i->pos; });
  auto item = std::make_unique<Item>();
  item->text = std::move(text);
  item->pos = pos;
  item->selectPos = selectPos;
  item->key = key;
  item->help = std::move(help);
  item->helpIndex = helpIndex;
  // Items live on the heap, so this pointer stays good when the vector shifts or grows.
  lv.lastAdded = item.get();
  lv.items.insert(it, std::move(item));
}

void Menu::closeLevel() {
  if (!building_.empty()) building_.pop_back();
}

void Menu::addExitKey(KeyCode key) {
  exitKeys_.push_back(key);
}

// Acts on the first item with this key, searching depth first. Nothing is redrawn here, so an item
// already on the screen shows the change when it is next drawn.
void Menu::setAvailable(std::uint32_t key, bool available) {
  if (!root_) return;
  Item* item = nullptr;
  if (findLevelOfKey(*root_, key, &item) && item) item->available = available;
}

Menu::Level* Menu::findLevelOfKey(Level& lv, std::uint32_t key, Item** item) {
  for (auto& i : lv.items) {
    if (i->key == key) {
      *item = i.get();
      return &lv;
    }
    if (i->sub)
      if (Level* l = findLevelOfKey(*i->sub, key, item)) return l;
  }
  return nullptr;
}

void Menu::reset() {
  root_.reset();
  building_.clear();
  open_.clear();
  exitKeys_.clear();
}

// Innermost first, the reverse of drawing: a submenu's saved help row may hold its parent's help
// line, which has to go back before the parent restores its own.
void Menu::erase() {
  while (!open_.empty()) {
    closeDrawn(*open_.back());
    open_.pop_back();
  }
}

void Menu::dispose() {
  erase();
  reset();
}

std::uint32_t Menu::highlightedKey() const {
  if (open_.empty()) return 0;
  const Level& lv = *open_.back();
  if (lv.items.empty()) return 0;
  return lv.items[static_cast<std::size_t>(lv.current)]->key;
}

// Tries each item once, from the starting index itself and wrapping at both ends; -1 when none is
// available. Adding n keeps the remainder from going negative: with 5 items, index 0 and step -1
// give (0 - 1 + 5) % 5 = 4.
int Menu::firstAvailable(const Level& lv, int from, int step) {
  const int n = static_cast<int>(lv.items.size());
  for (int k = 0, i = from; k < n; ++k, i = (i + step + n) % n)
    if (lv.items[static_cast<std::size_t>(i)]->available) return i;
  return -1;
}

void Menu::drawLevel(Level& lv) {
  TextScreen& s = con_.screen();
  const MenuLevelSpec& sp = lv.layout;
  int textWidth = static_cast<int>(sp.header.size()) + 2;
  int rows = 0;
  for (auto& i : lv.items) {
    textWidth = std::max(textWidth, static_cast<int>(i->text.size()));
    // The highest position counts, not the number of items, so gaps between positions become empty
    // rows.
    rows = std::max(rows, i->pos);
  }
  // One blank either side of the text, the frame around it; a menu that would leave the
  // screen is moved back onto it.
  int width = std::min(textWidth + 4, 80);
  int height = std::min(rows + 2, 25);
  // Capping the size first keeps both upper limits at 1 or more, as clamp needs. A menu 24 wide
  // asked for at column 70 moves to 81 - 24 = 57 and ends at column 80.
  int left = std::clamp(sp.col, 1, 81 - width), top = std::clamp(sp.row, 1, 26 - height);
  WindowRect r{left, top, left + width - 1, top + height - 1};
  lv.window =
      std::make_unique<Window>(con_, r, sp.frame.chars(), "", sp.colours.frame, sp.colours.item);
  lv.window->open();
  if (!sp.header.empty()) {
    std::string h = " " + sp.header + " ";
    h = h.substr(0, static_cast<std::size_t>(width - 2));
    s.writeAt(left + 1 + (width - 2 - static_cast<int>(h.size())) / 2, top, h, sp.colours.header);
  }
  // Saved after the window opens and before a help line is written; closeDrawn() undoes the two in
  // reverse, which matters when the help row runs through the window.
  if (sp.helpRow >= 1 && sp.helpRow <= 25)
    lv.savedHelpRow = saveRect(s, {1, sp.helpRow, 80, sp.helpRow});
  // The bar stays where an earlier run left it unless that item is no longer available; with no
  // available item at all it falls back to index 0.
  if (lv.current >= static_cast<int>(lv.items.size()) ||
      !lv.items[static_cast<std::size_t>(lv.current)]->available) {
    int first = firstAvailable(lv, 0, 1);
    lv.current = first < 0 ? 0 : first;
  }
  for (int i = 0; i < static_cast<int>(lv.items.size()); ++i) drawItem(lv, i);
}

void Menu::drawItem(Level& lv, int index) {
  if (!lv.window) return;
  TextScreen& s = con_.screen();
  const Item& it = *lv.items[static_cast<std::size_t>(index)];
  const MenuColours& c = lv.layout.colours;
  const WindowRect in = lv.window->inner();
  const int row = in.top + it.pos - 1;
  if (row < in.top || row > in.bottom) return;
  const bool bar = index == lv.current;
  std::uint8_t attr = !it.available ? c.inactive : bar ? barAttr(con_, c.selected) : c.item;
  std::string line = " " + it.text;
  line.resize(static_cast<std::size_t>(in.width()), ' ');
  s.writeAt(in.left, row, line, attr);
  // The text starts one cell after in.left, so the 1-based selectPos serves directly as the
  // offset.
  if (it.available && it.selectPos >= 1 && it.selectPos <= static_cast<int>(it.text.size()))
    s.putCell(in.left + it.selectPos, row,
              static_cast<std::uint8_t>(it.text[static_cast<std::size_t>(it.selectPos - 1)]),
              bar ? barAttr(con_, c.selectedLetter) : c.selectLetter);
}

void Menu::drawHelp(Level& lv) {
  const int row = lv.layout.helpRow;
  if (row < 1 || row > 25 || lv.items.empty()) return;
  std::string text = lv.items[static_cast<std::size_t>(lv.current)]->help;
  text.resize(80, ' ');
  con_.screen().writeAt(1, row, text, lv.layout.colours.help);
}

void Menu::closeDrawn(Level& lv) {
  TextScreen& s = con_.screen();
  if (!lv.savedHelpRow.empty()) {
    restoreRect(s, {1, lv.layout.helpRow, 80, lv.layout.helpRow}, lv.savedHelpRow);
    lv.savedHelpRow.clear();
  }
  if (lv.window) {
    lv.window->close();
    lv.window.reset();
  }
}

MenuResult Menu::run() {
  MenuResult res;
  if (!root_ || root_->items.empty()) return res;
  while (open_.size() > 1) {
    closeDrawn(*open_.back());
    open_.pop_back();
  }
  if (open_.empty()) {
    drawLevel(*root_);
    open_.push_back(root_.get());
  }
  TextScreen& s = con_.screen();
  for (;;) {
    Level& lv = *open_.back();
    const int n = static_cast<int>(lv.items.size());
    drawHelp(lv);
    {
      const WindowRect in = lv.window->inner();
      s.setCursorAbs(in.left + 1, in.top + lv.items[static_cast<std::size_t>(lv.current)]->pos - 1);
    }
    const KeyCode k = con_.readKey(idle_);
    res.lastKey = k;
    // Checked before the other keys, so an exit key loses its usual meaning: Esc added as one ends
    // the run even from a submenu.
    if (std::find(exitKeys_.begin(), exitKeys_.end(), k) != exitKeys_.end()) return res;

    auto moveTo = [&](int target) {
      if (target < 0 || target == lv.current) return;
      int old = lv.current;
      // Has to change before the redraws, because drawItem() chooses the bar by comparing the
      // index with current.
      lv.current = target;
      drawItem(lv, old);
      drawItem(lv, target);
      // A letter pick can return before the loop comes round to draw the help line again.
      drawHelp(lv);
    };
    int pick = -1;
    if (k == keys::Esc) {
      if (open_.size() == 1) return res;
      closeDrawn(lv);
      open_.pop_back();
      continue;
    } else if (k == keys::Up) {
      moveTo(firstAvailable(lv, (lv.current - 1 + n) % n, -1));
    } else if (k == keys::Down) {
      moveTo(firstAvailable(lv, (lv.current + 1) % n, 1));
    } else if (k == keys::Home || k == keys::PgUp) {
      moveTo(firstAvailable(lv, 0, 1));
    } else if (k == keys::End || k == keys::PgDn) {
      moveTo(firstAvailable(lv, n - 1, -1));
    } else if (k == keys::F1) {
      if (help_) help_(kMenuHelpBase + lv.items[static_cast<std::size_t>(lv.current)]->helpIndex);
    } else if (k == keys::Enter) {
      if (lv.items[static_cast<std::size_t>(lv.current)]->available) pick = lv.current;
    } else if (keyChar(k) >= 32) {
      const int ch = upperCase(keyChar(k));
      // Items are tried in position order, so the first of two sharing a select letter is the one
      // picked.
      for (int i = 0; i < n; ++i) {
        const Item& it = *lv.items[static_cast<std::size_t>(i)];
        if (!it.available || it.selectPos < 1 || it.selectPos > static_cast<int>(it.text.size()))
          continue;
        if (upperCase(static_cast<unsigned char>(
                it.text[static_cast<std::size_t>(it.selectPos - 1)])) == ch) {
          pick = i;
          break;
        }
      }
      if (pick >= 0) moveTo(pick);
    }
    if (pick < 0) continue;
    Item& it = *lv.items[static_cast<std::size_t>(pick)];
    // A submenu without items counts as none, and the item's own key is returned.
    if (it.sub && !it.sub->items.empty()) {
      drawLevel(*it.sub);
      open_.push_back(it.sub.get());
      continue;
    }
    res.picked = true;
    res.key = it.key;
    return res;
  }
}

}  // namespace ferrolin::ui
