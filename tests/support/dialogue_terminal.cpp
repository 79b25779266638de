/*
 * Plays scripted answers to a program's prompts and records what it displayed. Each present goes
 * to the inner terminal first, whose text is then stored beside the cells, so one index serves
 * both lists. A blocking wait compares the front step with the inner terminal's current screen
 * and, on a match, queues that step's keys there.
 */
#include "support/dialogue_terminal.h"

#include <algorithm>

#include "platform/keys.h"
#include "support/screen_rows.h"

namespace ferrolin::testing_support {

void DialogueTerminal::when(const std::string& text, std::vector<KeyCode> keys,
                            std::function<void()> action) {
  steps_.push_back({text, std::move(keys), std::move(action)});
}

void DialogueTerminal::whenType(const std::string& text, const std::string& typedText) {
  when(text, typed(typedText));
}

void DialogueTerminal::present(const platform::CellBuffer& cells,
                               const platform::CursorState& cursor) {
  inner_.present(cells, cursor);
  std::string text = inner_.screenText();
  // Only the last screen is compared, so one that comes back later is stored again. A change of
  // attributes alone also counts as a new screen.
  if (screens_.empty() || screens_.back() != text || cells_.back() != cells) {
    screens_.push_back(std::move(text));
    cells_.push_back(cells);
  }
}

std::uint8_t DialogueTerminal::attrOf(int i, int col, int row) const {
  return cells_.at(static_cast<std::size_t>(i))[static_cast<std::size_t>((row - 1) * 80 + col - 1)]
      .attr;
}

bool DialogueTerminal::waitForKey(int timeoutMs) {
  if (timeoutMs != 0 && inner_.keysLeft() == 0 && !steps_.empty() &&
      inner_.screenText().find(steps_.front().text) != std::string::npos) {
    // The step leaves the queue before its action runs, so the action may itself add steps. Its
    // keys are pushed after the action, so the program reads them with the action's changes
    // already made.
    Step step = std::move(steps_.front());
    steps_.pop_front();
    if (step.action) step.action();
    inner_.pushKeys(step.keys);
  }
  return inner_.waitForKey(timeoutMs);
}

int DialogueTerminal::firstScreenWith(const std::string& text, int from) const {
  for (int i = std::max(from, 0); i < static_cast<int>(screens_.size()); ++i)
    if (screens_[static_cast<std::size_t>(i)].find(text) != std::string::npos) return i;
  return -1;
}

std::vector<KeyCode> typed(const std::string& text) {
  std::vector<KeyCode> ks;
  // The cast keeps characters above 127 from turning negative.
  for (char c : text) ks.push_back(platform::keyForChar(static_cast<std::uint8_t>(c)));
  return ks;
}

bool DialogueTerminal::everShown(const std::string& text, int row) const {
  for (const auto& cells : cells_)
    if (showsText(cells, text, row)) return true;
  return false;
}

// The result is an int so that -1 cannot be mistaken for an attribute byte.
int DialogueTerminal::attrWhenShown(const std::string& text, int col, int row) const {
  for (const auto& cells : cells_)
    if (showsText(cells, text))
      return cells[static_cast<std::size_t>((row - 1) * platform::kScreenCols + col - 1)].attr;
  return -1;
}

// Pending steps stay queued; screen indexes start again from 0.
void DialogueTerminal::forget() {
  screens_.clear();
  cells_.clear();
}

}  // namespace ferrolin::testing_support
