/*
 * Copies each presented screen before passing it on to the inner terminal, so a test can search
 * screens that have since been replaced. The top and bottom rows are also kept as trimmed text in
 * lists of their own, which sawTop and sawBottom search by prefix.
 */
#include "support/recording_terminal.h"

#include "support/screen_rows.h"

namespace ferrolin::testing_support {

namespace {

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void remember(std::vector<std::string>& seen, std::string text) {
  // Only the last entry is compared: A, A, B, A is kept as A, B, A. A blank row is skipped, so the
  // same text before and after it counts once.
  if (!text.empty() && (seen.empty() || seen.back() != text)) seen.push_back(std::move(text));
}

bool anyStartsWith(const std::vector<std::string>& seen, const std::string& prefix) {
  for (const std::string& s : seen)
    if (s.rfind(prefix, 0) == 0) return true;
  return false;
}

}  // namespace

void RecordingTerminal::present(const platform::CellBuffer& cells,
                                const platform::CursorState& cursor) {
  shown_.push_back(cells);
  remember(bottom_, trimmed(rowOf(cells, platform::kScreenRows)));
  remember(top_, trimmed(rowOf(cells, 1)));
  inner_.present(cells, cursor);
}

bool RecordingTerminal::everShown(int col, int row, const std::string& text, int attr) const {
  for (const auto& cells : shown_) {
    bool match = true;
    for (std::size_t i = 0; i < text.size() && match; ++i) {
      // Column and row count from 1, so column 1 of row 2 is cell 80; text running past column 80
      // is matched on into the next row.
      const auto& cell =
          cells[static_cast<std::size_t>((row - 1) * platform::kScreenCols + col - 1) + i];
      // The cast keeps CP437 bytes above 127 from comparing as negative where char is signed.
      match = cell.ch == static_cast<std::uint8_t>(text[i]) && (attr < 0 || cell.attr == attr);
    }
    if (match) return true;
  }
  return false;
}

bool RecordingTerminal::everShown(const std::string& text, int row) const {
  for (const auto& cells : shown_)
    if (showsText(cells, text, row)) return true;
  return false;
}

void RecordingTerminal::forget() {
  // The row texts stay, so sawTop and sawBottom still find earlier notices.
  shown_.clear();
}

void RecordingTerminal::forgetAll() {
  shown_.clear();
  bottom_.clear();
  top_.clear();
}

bool RecordingTerminal::sawBottom(const std::string& prefix) const {
  return anyStartsWith(bottom_, prefix);
}

bool RecordingTerminal::sawTop(const std::string& prefix) const {
  return anyStartsWith(top_, prefix);
}

}  // namespace ferrolin::testing_support
