/*
 * Applies terminal-style output to a grid of character and attribute cells held in memory. write()
 * places bytes at the cursor, and newLine() then moves down or has scrollWindowUp() shift the
 * window's rows. The cursor is kept in absolute screen coordinates, which gotoXY() computes from
 * window-relative ones. A colour change affects later writes and clears, while stored cells keep
 * their attribute.
 */
#include "ui/textscreen.h"

#include <algorithm>

namespace ferrolin::ui {

TextScreen::TextScreen() {
  for (auto& c : cells_) c = Cell{' ', 0x07};
}

void TextScreen::setColours(int fg, int bg) {
  textColour(fg);
  textBackground(bg);
}

void TextScreen::textColour(int fg) {
  std::uint8_t blink = 0;
  if (fg >= 16) blink = 0x80;
  // Bits 0-3 hold the foreground, 4-6 the background, 7 the blink: colour 20 gives 0x84 on black,
  // and a later colour below 16 ends the blinking.
  attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | blink | (fg & 0x0F));
}

void TextScreen::textBackground(int bg) {
  attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((bg & 0x07) << 4));
}

void TextScreen::setWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > 80 || bottom > 25 || left > right || top > bottom) return;
  win_ = {left, top, right, bottom};
  // The old cursor position is lost here, so gotoXY() has to come after setWindow().
  curCol_ = left;
  curRow_ = top;
}

void TextScreen::gotoXY(int x, int y) {
  int col = win_.left + x - 1, row = win_.top + y - 1;
  if (x < 1 || y < 1 || col > win_.right || row > win_.bottom) return;
  curCol_ = col;
  curRow_ = row;
}

void TextScreen::setCursorAbs(int col, int row) {
  if (!onScreen(col, row)) return;
  curCol_ = col;
  curRow_ = row;
}

void TextScreen::scrollWindowUp() {
  // Row by row: a list that scrolls through a window moves thousands of rows.
  for (int r = win_.top; r < win_.bottom; ++r)
    std::copy_n(&cells_[at(win_.left, r + 1)], win_.width(), &cells_[at(win_.left, r)]);
  std::fill_n(&cells_[at(win_.left, win_.bottom)], win_.width(), Cell{' ', attr_});
}

void TextScreen::newLine() {
  curCol_ = win_.left;
  if (curRow_ < win_.bottom)
    ++curRow_;
  else
    scrollWindowUp();
}

void TextScreen::write(std::string_view text) {
  for (char ch : text) {
    auto b = static_cast<std::uint8_t>(ch);
    if (b == '\r') {
      curCol_ = win_.left;
      continue;
    }
    if (b == '\n') {
      newLine();
      continue;
    }
    if (b == 7) continue;  // the bell is the speaker's business, not the screen's
    cells_[at(curCol_, curRow_)] = Cell{b, attr_};
    // The wrap happens as soon as the last column is filled: a character in the bottom right cell
    // scrolls the window, and a '\n' after a full row leaves an empty one.
    if (curCol_ < win_.right)
      ++curCol_;
    else
      newLine();
  }
}

void TextScreen::writeLine(std::string_view text) {
  write(text);
  newLine();
}

void TextScreen::clrScr() {
  for (int r = win_.top; r <= win_.bottom; ++r)
    std::fill_n(&cells_[at(win_.left, r)], win_.width(), Cell{' ', attr_});
  curCol_ = win_.left;
  curRow_ = win_.top;
}

void TextScreen::clrEol() {
  for (int c = curCol_; c <= win_.right; ++c) cells_[at(c, curRow_)] = Cell{' ', attr_};
}

void TextScreen::fillAttr(int col, int row, int count, std::uint8_t attr) {
  // Ends at column 80 instead of running on into the next row's cells.
  for (int i = 0; i < count && onScreen(col + i, row); ++i) cells_[at(col + i, row)].attr = attr;
}

std::string TextScreen::rowText(int row) const {
  std::string s;
  if (row < 1 || row > 25) return s;
  for (int c = 1; c <= 80; ++c) s.push_back(static_cast<char>(cells_[at(c, row)].ch));
  return s;
}

}  // namespace ferrolin::ui
