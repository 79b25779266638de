/*
 * Feeds scripted keys to a program through its terminal and measures how long each step takes in
 * real time. The two halves meet in the key calls: waitForKey closes a running sample and types
 * the next action's keys, and takeKey starts the clock once the last of those keys is read. In
 * between, armed_ keeps waitForKey from typing more, so one action is finished before the next
 * begins.
 */
#include "screen_driver.h"

#include <cstring>

namespace shopbench {

using namespace ferrolin;

const std::string& ScriptTerminal::nextText() const {
  // Static, so the reference stays valid after the return when no action is left.
  static const std::string none;
  return actions_.empty() ? none : actions_.front().waitFor;
}

void ScriptTerminal::startTiming(int step) {
  timing_ = step;
  adding_ = false;
  virtualStart_ = clock_.monotonicMs();
  started_ = Clock::now();
}

bool ScriptTerminal::onScreen(const std::string& text) const {
  // The 80 x 25 cells read as text without building the screen's string: one row at a time,
  // so a text never matches across the end of a row.
  const platform::CellBuffer& cells = inner_.cells();
  char row[platform::kScreenCols];
  for (int r = 0; r < platform::kScreenRows; ++r) {
    for (int c = 0; c < platform::kScreenCols; ++c)
      row[c] = static_cast<char>(cells[static_cast<std::size_t>(r * platform::kScreenCols + c)].ch);
    if (std::string_view(row, sizeof row).find(text) != std::string_view::npos) return true;
  }
  return false;
}

bool ScriptTerminal::waitForKey(int timeoutMs) {
  // A poll with timeout 0, or keys not yet taken, leaves the script alone.
  if (timeoutMs != 0 && inner_.keysLeft() == 0 && armed_ < 0) {
    // Read before the screen is searched, so the search is not counted in the sample.
    const Clock::time_point now = Clock::now();
    if (timing_ >= 0 && !actions_.empty() && onScreen(actions_.front().waitFor)) {
      std::vector<double>& v = samples_[static_cast<std::size_t>(timing_)];
      std::vector<double>& w = waits_[static_cast<std::size_t>(timing_)];
      const double ms = std::chrono::duration<double, std::milli>(now - started_).count();
      const double waited = static_cast<double>(clock_.monotonicMs() - virtualStart_);
      if (adding_ && !v.empty()) {
        v.back() += ms;
        w.back() += waited;
      } else {
        v.push_back(ms);
        w.push_back(waited);
      }
      timing_ = -1;
    }
    const bool nextOnScreen = !actions_.empty() && onScreen(actions_.front().waitFor);
    // An empty text would match any screen, so here it means no standing answer. timing_ stays
    // set, which keeps the answered stretch inside the sample.
    if (!nextOnScreen && !answerText_.empty() && onScreen(answerText_)) {
      inner_.pushKeys(answerKeys_);
      ++answersGiven_;
      return inner_.waitForKey(timeoutMs);
    }
    if (timing_ < 0 && nextOnScreen) {
      Action a = std::move(actions_.front());
      actions_.pop_front();
      const std::function<void()> gate = std::move(gates_.front());
      gates_.pop_front();
      if (gate) gate();
      inner_.pushKeys(a.keys);
      if (a.step >= 0) {
        armed_ = a.step;
        armedAdds_ = a.addToLast;
        keysToGo_ = a.keys.size();
      }
    }
  }
  return inner_.waitForKey(timeoutMs);
}

KeyCode ScriptTerminal::takeKey() {
  const KeyCode k = inner_.readKey();
  // With three keys, keysToGo_ goes 3, 2, 1, 0 and the clock starts at the third.
  if (armed_ >= 0 && --keysToGo_ == 0) {
    timing_ = armed_;
    adding_ = armedAdds_;
    armed_ = -1;
    virtualStart_ = clock_.monotonicMs();
    started_ = Clock::now();
  }
  return k;
}

std::vector<KeyCode> typed(const std::string& text) {
  std::vector<KeyCode> ks;
  // The cast keeps characters above 127 from turning negative where char is signed.
  for (char c : text) ks.push_back(platform::keyForChar(static_cast<std::uint8_t>(c)));
  return ks;
}

std::vector<KeyCode> operator+(std::vector<KeyCode> a, const std::vector<KeyCode>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<KeyCode> operator+(std::vector<KeyCode> a, KeyCode b) {
  a.push_back(b);
  return a;
}

}  // namespace shopbench
