/*
 * Records what a program under test draws and feeds it scripted keys, over a wrapped terminal.
 * present passes each screen on, keeps it if it differs from the last one kept, and notes the
 * texts of its top and bottom rows. waitForKey looks for the front step's text on the current
 * screen and, on a match, queues that step's keys before it asks the wrapped terminal for one. The
 * query methods search what was kept and change nothing.
 */
#include "support/test_terminal.h"

#include <algorithm>

#include "platform/keys.h"
#include "support/screen_rows.h"

namespace ferrolin::testing_support {

namespace {

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void remember(std::vector<std::string>& seen, std::string text) {
  // Only a repeat of the last entry is dropped: A, A, B, A is kept as A, B, A.
  if (!text.empty() && (seen.empty() || seen.back() != text)) seen.push_back(std::move(text));
}

bool anyStartsWith(const std::vector<std::string>& seen, const std::string& prefix) {
  for (const std::string& s : seen)
    if (s.rfind(prefix, 0) == 0) return true;
  return false;
}

std::size_t cellIndex(int col, int row) {
  // Columns and rows count from 1, cells from 0, so column 1 of row 2 is cell kScreenCols.
  return static_cast<std::size_t>((row - 1) * platform::kScreenCols + col - 1);
}

}  // namespace

void TestTerminal::when(const std::string& text, std::vector<KeyCode> keys,
                        std::function<void()> action) {
  steps_.push_back({text, std::move(keys), std::move(action)});
}

void TestTerminal::whenType(const std::string& text, const std::string& typedText) {
  when(text, typed(typedText));
}

void TestTerminal::present(const platform::CellBuffer& cells, const platform::CursorState& cursor) {
  inner_.present(cells, cursor);
  if (cells_.empty() || cells_.back() != cells) {
    screens_.push_back(inner_.screenText());
    // Both lists grow together, so one index finds a screen's text and its cells.
    cells_.push_back(cells);
  }
  remember(bottom_, trimmed(rowOf(cells, platform::kScreenRows)));
  remember(top_, trimmed(rowOf(cells, 1)));
}

bool TestTerminal::waitForKey(int timeoutMs) {
  if (timeoutMs != 0 && onWait) onWait();
  if (timeoutMs != 0 && inner_.keysLeft() == 0 && !steps_.empty() &&
      inner_.screenText().find(steps_.front().text) != std::string::npos) {
    // The step leaves the queue before its action runs, so an action may add steps with when.
    Step step = std::move(steps_.front());
    steps_.pop_front();
    if (step.action) step.action();
    inner_.pushKeys(step.keys);
  }
  return inner_.waitForKey(timeoutMs);
}

int TestTerminal::firstScreenWith(const std::string& text, int from) const {
  for (int i = std::max(from, 0); i < static_cast<int>(screens_.size()); ++i)
    if (screens_[static_cast<std::size_t>(i)].find(text) != std::string::npos) return i;
  return -1;
}

std::uint8_t TestTerminal::attrOf(int i, int col, int row) const {
  return cells_.at(static_cast<std::size_t>(i))[cellIndex(col, row)].attr;
}

bool TestTerminal::everShown(int col, int row, const std::string& text, int attr) const {
  for (const auto& cells : cells_) {
    bool match = true;
    for (std::size_t i = 0; i < text.size() && match; ++i) {
      const auto& cell = cells[cellIndex(col, row) + i];
      // Char may be signed, so a byte such as 0x81 is cast before the comparison.
      match = cell.ch == static_cast<std::uint8_t>(text[i]) && (attr < 0 || cell.attr == attr);
    }
    if (match) return true;
  }
  return false;
}

bool TestTerminal::everShown(const std::string& text, int row) const {
  for (const auto& cells : cells_)
    if (showsText(cells, text, row)) return true;
  return false;
}

int TestTerminal::attrWhenShown(const std::string& text, int col, int row) const {
  for (const auto& cells : cells_)
    if (showsText(cells, text)) return cells[cellIndex(col, row)].attr;
  return -1;
}

bool TestTerminal::sawBottom(const std::string& prefix) const {
  return anyStartsWith(bottom_, prefix);
}

bool TestTerminal::sawTop(const std::string& prefix) const {
  return anyStartsWith(top_, prefix);
}

void TestTerminal::forget() {
  // With cells_ empty, the next screen presented is kept even if nothing on it has changed.
  screens_.clear();
  cells_.clear();
}

void TestTerminal::forgetAll() {
  forget();
  bottom_.clear();
  top_.clear();
}

std::vector<KeyCode> typed(const std::string& text) {
  std::vector<KeyCode> ks;
  for (char c : text) ks.push_back(platform::keyForChar(static_cast<std::uint8_t>(c)));
  return ks;
}

}  // namespace ferrolin::testing_support
