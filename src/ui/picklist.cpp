/*
 * Shows a scrolling list of entries in one or more columns and returns the one chosen. Entries
 * fill each row from left to right, so entry i stands in row i / columns and column i % columns,
 * and scrolling is counted in rows, not entries. After opening its window, run() repeats one
 * cycle: bring the current entry into view, draw, read a key, move. Leaving the loop by break
 * ensures that the window is closed.
 */
#include "ui/picklist.h"

#include <algorithm>

#include "ui/window.h"
#include "values/letter_case.h"

namespace ferrolin::ui {

namespace {
}  // namespace

PickList::PickList(Console& con, PickListStyle style, IdleHook idle, HelpHook help)
    : con_(con), style_(std::move(style)), idle_(std::move(idle)), help_(std::move(help)) {
  // The column count is a divisor in draw() and run(), so it must not be 0.
  style_.columns = std::max(style_.columns, 1);
}

int PickList::headerRows() const {
  return style_.header.empty() ? 0 : 1;
}

int PickList::rowsShown() const {
  const int framed = style_.frame.none() ? 0 : 2;
  // A framed list 12 high with a header shows 12 - 2 - 1 = 9 rows.
  return std::max(style_.rect.height() - framed - headerRows(), 1);
}

void PickList::draw(int top, int current) {
  TextScreen& s = con_.screen();
  const int framed = style_.frame.none() ? 0 : 1;
  const int left = style_.rect.left + framed;
  const int inner = style_.rect.width() - 2 * framed;
  if (headerRows() > 0) {
    std::string h = " " + style_.header;
    h.resize(static_cast<std::size_t>(std::max(inner, 0)), ' ');
    s.writeAt(left, style_.rect.top + framed, h, style_.headerAttr);
  }
  const int row0 = style_.rect.top + framed + headerRows();
  const int colWidth = std::max(inner / style_.columns, 1);
  const int cols = style_.columns, rows = rowsShown();
  for (int r = 0; r < rows; ++r) {
    // Blanking the row first covers the gap after a short last row and the cells left over by the
    // division: 38 cells in 3 columns give 12 each and 2 over.
    s.writeAt(left, row0 + r, std::string(static_cast<std::size_t>(inner), ' '), style_.itemAttr);
    for (int c = 0; c < cols; ++c) {
      const int i = (top + r) * cols + c;
      if (i >= static_cast<int>(items_.size())) break;
      std::string t = " " + items_[static_cast<std::size_t>(i)];
      t.resize(static_cast<std::size_t>(colWidth), ' ');
      s.writeAt(left + c * colWidth, row0 + r, t,
                i == current ? barAttr(con_, style_.selectedAttr) : style_.itemAttr);
    }
  }
  // Scroll marks on the frame when entries lie above or below the window.
  if (framed) {
    const int totalRows = (static_cast<int>(items_.size()) + cols - 1) / cols;
    s.putCell(style_.rect.right, row0, top > 0 ? 0x18 : style_.frame.vertical, style_.frameAttr);
    s.putCell(style_.rect.right, row0 + rows - 1,
              top + rows < totalRows ? 0x19 : style_.frame.vertical, style_.frameAttr);
  }
  const int cr = current / cols - top, cc = current % cols;
  s.setCursorAbs(left + cc * colWidth, row0 + cr);
}

PickResult PickList::run(int start) {
  PickResult res;
  if (items_.empty()) return res;
  Window w(con_, style_.rect, style_.frame, style_.title, style_.frameAttr, style_.itemAttr);
  w.open();
  const int n = static_cast<int>(items_.size()), cols = style_.columns, rows = rowsShown();
  const int totalRows = (n + cols - 1) / cols;
  int cur = std::clamp(start, 0, n - 1), top = 0;
  for (;;) {
    const int r = cur / cols;
    // Scrolls just far enough: with 5 rows shown and top at 0, row 7 gives top 3.
    if (r < top) top = r;
    if (r >= top + rows) top = r - rows + 1;
    draw(top, cur);
    const KeyCode k = con_.readKey(idle_);
    res.lastKey = k;
    if (std::find(exitKeys_.begin(), exitKeys_.end(), k) != exitKeys_.end() || k == keys::Esc)
      break;
    if (k == keys::Enter) {
      res.index = cur;
      break;
    }
    if (k == keys::Up) {
      if (cur - cols >= 0) cur -= cols;
    } else if (k == keys::Down) {
      // Stays put when no entry lies straight below: with 10 entries in 3 columns, index 7 does
      // not move.
      if (cur + cols < n) cur += cols;
    } else if (k == keys::Left) {
      if (cur > 0) --cur;
    } else if (k == keys::Right) {
      if (cur + 1 < n) ++cur;
    } else if (k == keys::PgUp) {
      cur = std::max(cur - rows * cols, cur % cols);
      top = std::max(top - rows, 0);
    } else if (k == keys::PgDn) {
      if (cur + rows * cols < n)
        cur += rows * cols;
      else
        cur = n - 1;
      // The limit keeps the last page full: 12 rows with 5 shown stop at top 7.
      top = std::min(top + rows, std::max(totalRows - rows, 0));
    } else if (k == keys::Home) {
      cur = 0;
    } else if (k == keys::End) {
      cur = n - 1;
    } else if (k == keys::F1) {
      if (help_) help_(style_.helpTopic);
    } else if (keyChar(k) > 32) {
      const int ch = upperCase(keyChar(k));
      // The search starts after the current entry and wraps back to it, so repeating a letter
      // steps through the entries that begin with it. Leading blanks are passed over, and an entry
      // of blanks never matches.
      for (int step = 1; step <= n; ++step) {
        const int i = (cur + step) % n;
        const std::string& t = items_[static_cast<std::size_t>(i)];
        auto first = t.find_first_not_of(' ');
        if (first != std::string::npos && upperCase(static_cast<unsigned char>(t[first])) == ch) {
          cur = i;
          break;
        }
      }
    }
  }
  w.close();
  return res;
}

}  // namespace ferrolin::ui
