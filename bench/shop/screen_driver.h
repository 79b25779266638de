// The operator of the benchmark: a terminal that plays a script of steps over the headless
// terminal and times them. Each action waits until its text is on the screen while the
// program waits for a key, then types its keys. A timed action's clock starts when the
// program takes its last key and stops when the program next waits for a key with the
// following action's text on the screen: the work of the step and the drawing of its
// screen, and nothing of the operator. The program's own waits (notices, tones) run in
// virtual time and cost nothing.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/terminal.h"

namespace shopbench {

using ferrolin::KeyCode;

struct Action {
  std::string waitFor;        // text that must be on the screen first
  std::vector<KeyCode> keys;  // typed then
  int step = -1;              // the step timed from the last key; -1: not timed
  // The time is added to the step's last sample: a step of several waits (a counter sale,
  // the inventory class by class) is one sample.
  bool addToLast = false;
};

class ScriptTerminal final : public ferrolin::platform::PassThroughTerminal {
 public:
  // clock: the virtual clock of the headless terminal, to tell the program's own waits.
  ScriptTerminal(ferrolin::platform::HeadlessTerminal& inner, ferrolin::platform::Clock& clock,
                 int stepCount)
      : PassThroughTerminal(inner),
        clock_(clock),
        samples_(static_cast<std::size_t>(stepCount)),
        waits_(static_cast<std::size_t>(stepCount)) {}

  void add(Action a) { add(std::move(a), nullptr); }
  // An action whose gate is asked before its keys are typed, and may wait (the two-station
  // probe holds a key back until the other station has its lock).
  void add(Action a, std::function<void()> gate) {
    actions_.push_back(std::move(a));
    gates_.push_back(std::move(gate));
  }
  // A standing answer: whenever the program waits for a key with `text` on the screen and
  // the next action's text is not there, the keys are typed (within the step being timed).
  void answer(std::string text, std::vector<KeyCode> keys) {
    answerText_ = std::move(text);
    answerKeys_ = std::move(keys);
  }
  int answersGiven() const { return answersGiven_; }
  std::size_t actionsLeft() const { return actions_.size(); }
  const std::string& nextText() const;
  // Starts timing a step now (start-up: before the program is made).
  void startTiming(int step);

  // Milliseconds of every completed sample of each step.
  const std::vector<std::vector<double>>& samples() const { return samples_; }
  // The program's own waits in each sample (pauses, tones, notices), in virtual
  // milliseconds: not in the samples, but felt at the desk all the same.
  const std::vector<std::vector<double>>& waits() const { return waits_; }

  bool waitForKey(int timeoutMs) override;

 protected:
  KeyCode takeKey() override;

 private:
  using Clock = std::chrono::steady_clock;
  bool onScreen(const std::string& text) const;

  ferrolin::platform::Clock& clock_;
  std::deque<Action> actions_;
  std::deque<std::function<void()>> gates_;
  std::vector<std::vector<double>> samples_;
  std::vector<std::vector<double>> waits_;
  std::int64_t virtualStart_ = 0;
  int armed_ = -1;          // the step whose last key is still to be taken
  bool armedAdds_ = false;  // its time goes to the last sample
  bool adding_ = false;     // the time being taken goes to the last sample
  std::size_t keysToGo_ = 0;
  std::string answerText_;
  std::vector<KeyCode> answerKeys_;
  int answersGiven_ = 0;
  int timing_ = -1;  // the step being timed
  Clock::time_point started_{};
};

// The keys that type the text.
std::vector<KeyCode> typed(const std::string& text);
// Keys joined.
std::vector<KeyCode> operator+(std::vector<KeyCode> a, const std::vector<KeyCode>& b);
std::vector<KeyCode> operator+(std::vector<KeyCode> a, KeyCode b);

}  // namespace shopbench
