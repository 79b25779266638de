// The program's text screen: the 80 x 25 cell buffer, the cursor, the current text
// attribute and the current window, with the write/clear/position operations every screen
// uses. Everything draws here; only the terminal back end shows it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace ferrolin::ui {

using platform::Cell;
using platform::CellBuffer;
using platform::CursorShape;

// A window's corners, 1-based screen columns and rows, inclusive.
struct WindowRect {
  int left = 1, top = 1, right = 80, bottom = 25;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
  friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

class TextScreen {
 public:
  TextScreen();

  // Colours: background taken modulo 8, foreground from 16 up modulo 16 with blink.
  void setColours(int fg, int bg);
  void textColour(int fg);
  void textBackground(int bg);
  std::uint8_t textAttr() const { return attr_; }
  void setTextAttr(std::uint8_t a) { attr_ = a; }

  // The current window; positions given to gotoXY / whereX are relative to it.
  void setWindow(int left, int top, int right, int bottom);  // ignored when invalid
  void resetWindow() { setWindow(1, 1, 80, 25); }
  const WindowRect& window() const { return win_; }

  void gotoXY(int x, int y);  // window-relative, ignored outside the window
  int whereX() const { return curCol_ - win_.left + 1; }
  int whereY() const { return curRow_ - win_.top + 1; }
  int cursorCol() const { return curCol_; }  // absolute
  int cursorRow() const { return curRow_; }
  void setCursorAbs(int col, int row);
  void setCursorShape(CursorShape s) { shape_ = s; }
  CursorShape cursorShape() const { return shape_; }

  // Writes at the cursor in the text attribute, wrapping inside the window and
  // scrolling it at the bottom, like a terminal of the time.
  void write(std::string_view text);
  void writeLine(std::string_view text = {});  // text, then a line end
  void clrScr();                               // clears the window, cursor to its top left
  void clrEol();                               // cursor to the right edge of the window

  // Absolute access, no cursor movement; out-of-screen positions are ignored. The cell
  // calls are here, inline: the windows save, restore and frame themselves cell by cell.
  void putCell(int col, int row, std::uint8_t ch, std::uint8_t attr) {
    if (onScreen(col, row)) cells_[at(col, row)] = Cell{ch, attr};
  }
  void writeAt(int col, int row, std::string_view text, std::uint8_t attr) {  // cut at col 80
    if (row < 1 || row > 25 || col < 1 || col > 80) return;
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(81 - col));
    Cell* out = &cells_[at(col, row)];
    for (std::size_t i = 0; i < n; ++i) out[i] = Cell{static_cast<std::uint8_t>(text[i]), attr};
  }
  void fillAttr(int col, int row, int count, std::uint8_t attr);
  Cell cellAt(int col, int row) const { return onScreen(col, row) ? cells_[at(col, row)] : Cell{}; }

  CellBuffer& cells() { return cells_; }
  const CellBuffer& cells() const { return cells_; }
  platform::CursorState cursorState() const { return {curCol_, curRow_, shape_}; }

  int textMode() const { return mode_; }
  void setTextMode(int m) { mode_ = m; }

  // Row text for tests and diagnostics (80 characters).
  std::string rowText(int row) const;

 private:
  static bool onScreen(int col, int row) { return col >= 1 && col <= 80 && row >= 1 && row <= 25; }
  static std::size_t at(int col, int row) {
    return static_cast<std::size_t>((row - 1) * 80 + (col - 1));
  }
  void newLine();
  void scrollWindowUp();

  CellBuffer cells_{};
  std::uint8_t attr_ = 0x07;
  WindowRect win_{};
  int curCol_ = 1, curRow_ = 1;
  CursorShape shape_ = CursorShape::Normal;
  int mode_ = platform::kModeColour;
};

}  // namespace ferrolin::ui
