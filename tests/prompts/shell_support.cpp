/*
 * Records every screen that is presented, searches the record for text, and supplies a
 * recognisable fill pattern and fixed-width strings. present() builds up the record that
 * everShown() later searches.
 */
#include "shell_support.h"

namespace ferrolin::prompts::testing {

void RecordingTerminal::present(const platform::CellBuffer& cells,
                                const platform::CursorState& cursor) {
  shown_.push_back(cells);
  inner_.present(cells, cursor);
}

bool RecordingTerminal::everShown(int col, int row, const std::string& text, int attr) const {
  for (const auto& cells : shown_) {
    bool match = true;
    for (std::size_t i = 0; i < text.size() && match; ++i) {
      // Columns and rows count from 1 on an 80-column screen, so row 2, column 3 is cell 82. Text
      // running past column 80 continues on the next row.
      const auto& cell = cells[static_cast<std::size_t>((row - 1) * 80 + col - 1) + i];
      match = cell.ch == static_cast<std::uint8_t>(text[i]) && (attr < 0 || cell.attr == attr);
    }
    if (match) return true;
  }
  return false;
}

void ScreenFixture::paintPattern() {
  auto& s = con.screen();
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c)
      s.putCell(c, r, static_cast<std::uint8_t>('A' + (r + c) % 26),
                static_cast<std::uint8_t>((r * 7 + c) & 0x7F));
}

std::string padded(const std::string& s, std::size_t width) {
  std::string t = s.substr(0, width);
  t.resize(width, ' ');
  return t;
}

}  // namespace ferrolin::prompts::testing
