/*
 * Turns screen cells into text, one row at a time, and searches it.
 */
#include "support/screen_rows.h"

namespace ferrolin::testing_support {

std::string rowOf(const platform::CellBuffer& cells, int row) {
  std::string s;
  for (int c = 0; c < platform::kScreenCols; ++c)
    s += static_cast<char>(
        cells[static_cast<std::size_t>((row - 1) * platform::kScreenCols + c)].ch);
  return s;
}

// Each row is searched by itself, so text running over from one row into the next is not found.
bool showsText(const platform::CellBuffer& cells, const std::string& text, int row) {
  for (int r = 1; r <= platform::kScreenRows; ++r)
    if ((row == 0 || r == row) && rowOf(cells, r).find(text) != std::string::npos) return true;
  return false;
}

}  // namespace ferrolin::testing_support
