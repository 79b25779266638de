/*
 * Draws framed windows over the text screen and undoes them again. Opening saves the covered cells
 * together with the screen's window, attribute and cursor, then draws the frame and clears the
 * inside; closing writes all of that back. Since the saved cells are a snapshot from the moment of
 * opening, overlapping windows must be closed in the reverse order, or an older picture lands on
 * top of a newer one.
 */
#include "ui/window.h"

#include <algorithm>

namespace ferrolin::ui {

namespace {
bool onScreen(const WindowRect& r) {
  return r.left >= 1 && r.top >= 1 && r.right <= 80 && r.bottom <= 25 && r.left <= r.right &&
         r.top <= r.bottom;
}
}  // namespace

std::vector<Cell> saveRect(const TextScreen& s, const WindowRect& r) {
  std::vector<Cell> cells;
  // A reversed rectangle has a negative width or height; counting it as 0 keeps the reserve size
  // valid.
  cells.reserve(static_cast<std::size_t>(std::max(r.width(), 0) * std::max(r.height(), 0)));
  for (int row = r.top; row <= r.bottom; ++row)
    for (int col = r.left; col <= r.right; ++col) cells.push_back(s.cellAt(col, row));
  return cells;
}

// Walks the cells in the same row-by-row order as saveRect, so it needs the rectangle they were
// saved with.
void restoreRect(TextScreen& s, const WindowRect& r, const std::vector<Cell>& cells) {
  std::size_t i = 0;
  for (int row = r.top; row <= r.bottom; ++row)
    for (int col = r.left; col <= r.right; ++col, ++i)
      if (i < cells.size()) s.putCell(col, row, cells[i].ch, cells[i].attr);
}

void drawFrameChars(TextScreen& s, const WindowRect& r, const FrameChars& f, std::uint8_t attr) {
  for (int col = r.left + 1; col < r.right; ++col) {
    s.putCell(col, r.top, f.horizontal, attr);
    s.putCell(col, r.bottom, f.horizontal, attr);
  }
  for (int row = r.top + 1; row < r.bottom; ++row) {
    s.putCell(r.left, row, f.vertical, attr);
    s.putCell(r.right, row, f.vertical, attr);
  }
  s.putCell(r.left, r.top, f.topLeft, attr);
  s.putCell(r.right, r.top, f.topRight, attr);
  s.putCell(r.left, r.bottom, f.bottomLeft, attr);
  s.putCell(r.right, r.bottom, f.bottomRight, attr);
}

Window::Window(Console& con, WindowRect outer, FrameChars frame, std::string title,
               std::uint8_t frameAttr, std::uint8_t bodyAttr)
    : con_(con),
      outer_(outer),
      frame_(frame),
      title_(std::move(title)),
      frameAttr_(frameAttr),
      bodyAttr_(bodyAttr) {}

WindowRect Window::inner() const {
  if (frame_.none()) return outer_;
  return {outer_.left + 1, outer_.top + 1, outer_.right - 1, outer_.bottom - 1};
}

bool Window::open() {
  // Opening twice is refused because the second save would capture the window itself and lose what
  // lay under it.
  if (open_ || !onScreen(outer_)) return false;
  // A frame takes two columns and two rows, so 3 x 3 is the least that leaves a cell inside.
  if (!frame_.none() && (outer_.width() < 3 || outer_.height() < 3)) return false;
  TextScreen& s = con_.screen();
  saved_ = saveRect(s, outer_);
  savedWindow_ = s.window();
  savedAttr_ = s.textAttr();
  savedCol_ = s.cursorCol();
  savedRow_ = s.cursorRow();
  // Must be set before the next two calls, which do nothing on a closed window.
  open_ = true;
  drawFrame();
  clear();
  return true;
}

void Window::close() {
  if (!open_) return;
  TextScreen& s = con_.screen();
  restoreRect(s, outer_, saved_);
  // Setting the window moves the cursor, so the saved cursor position goes back last.
  s.setWindow(savedWindow_.left, savedWindow_.top, savedWindow_.right, savedWindow_.bottom);
  s.setTextAttr(savedAttr_);
  s.setCursorAbs(savedCol_, savedRow_);
  saved_.clear();
  open_ = false;
}

void Window::drawFrame() {
  if (!open_ || frame_.none()) return;
  TextScreen& s = con_.screen();
  drawFrameChars(s, outer_, frame_, frameAttr_);
  if (title_.empty()) return;
  // The title stays inside the corners; a long one is cut.
  const int room = outer_.width() - 2;
  std::string t = title_.substr(0, static_cast<std::size_t>(std::max(room, 0)));
  // Centres the title, an odd blank going to the right: left 20 and width 41 leave room for 39, so
  // 10 characters start at 20 + 1 + 14 = 35.
  int col = outer_.left + 1 + (room - static_cast<int>(t.size())) / 2;
  s.writeAt(col, outer_.top, t, frameAttr_);
}

void Window::setTitle(std::string title) {
  title_ = std::move(title);
  // Redraws the whole top line, so no rest of a longer old title remains. On a closed window the
  // title is just stored for the next open.
  drawFrame();
}

void Window::clear() {
  if (!open_) return;
  TextScreen& s = con_.screen();
  const WindowRect in = inner();
  for (int row = in.top; row <= in.bottom; ++row)
    for (int col = in.left; col <= in.right; ++col) s.putCell(col, row, ' ', bodyAttr_);
  // This confines later write and clrScr calls to the inside and puts the cursor at its top left.
  s.setWindow(in.left, in.top, in.right, in.bottom);
  s.setTextAttr(bodyAttr_);
}

void Window::writeAt(int col, int row, const std::string& text, std::uint8_t attr) {
  const WindowRect in = inner();
  int c = in.left + col - 1, r = in.top + row - 1;
  // Text that starts outside the inside is dropped whole; text that starts within it is cut at the
  // right edge.
  if (r < in.top || r > in.bottom || c < in.left || c > in.right) return;
  std::size_t room = static_cast<std::size_t>(in.right - c + 1);
  con_.screen().writeAt(c, r, text.substr(0, room), attr);
}

}  // namespace ferrolin::ui
