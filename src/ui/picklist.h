// Pick lists: a framed window listing texts in one or more columns, scrolling when they do
// not all fit, from which the operator picks one.
//
// Keys: Up, Down, Left, Right move the bar (Left and Right between columns), PgUp and PgDn
// by a window, Home and End to the first and last entry, a letter to the next entry that
// begins with it (either case), Enter picks, Esc and the extra exit keys end without a
// pick; F1 calls the help hook with the list's help topic. Keys are read through the idle
// hook.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/console.h"
#include "ui/kit.h"

namespace ferrolin::ui {

struct PickListStyle {
  WindowRect rect{20, 5, 60, 20};  // the frame's corners
  FrameChars frame = FrameChars::doubleLine();
  std::string title;
  std::uint8_t frameAttr = 0x0E;
  std::uint8_t itemAttr = 0x03;
  std::uint8_t selectedAttr = 0x1E;
  int columns = 1;    // entries go left to right, then down
  int helpTopic = 0;  // F1
  // Column titles on the first row inside the frame, above the entries (none when empty).
  std::string header;
  std::uint8_t headerAttr = 0x0F;
};

struct PickResult {
  int index = -1;       // the entry picked, -1 when none
  KeyCode lastKey = 0;  // Enter, Esc or the exit key that ended the list
  bool picked() const { return index >= 0; }
};

class PickList {
 public:
  PickList(Console& con, PickListStyle style, IdleHook idle = {}, HelpHook help = {});

  void setItems(std::vector<std::string> items) { items_ = std::move(items); }
  const std::vector<std::string>& items() const { return items_; }
  void addExitKey(KeyCode key) { exitKeys_.push_back(key); }

  // Opens the window, runs with the bar on entry start, closes the window again (what
  // was under it comes back). An empty list gives no pick at once.
  PickResult run(int start = 0);

 private:
  void draw(int top, int current);
  int rowsShown() const;
  int headerRows() const;

  Console& con_;
  PickListStyle style_;
  IdleHook idle_;
  HelpHook help_;
  std::vector<std::string> items_;
  std::vector<KeyCode> exitKeys_;
};

}  // namespace ferrolin::ui
