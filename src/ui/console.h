// The screen, keyboard, clock and speaker together: what every screen routine is handed.
// Any wait for a key first shows the screen, so the terminal is refreshed once per input
// wait rather than once per cell.
#pragma once

#include <functional>

#include "platform/clock.h"
#include "platform/terminal.h"
#include "ui/textscreen.h"

namespace ferrolin::ui {

// Called while a reader waits for a key, a few times a second (clock, "INSERT ON").
using IdleHook = std::function<void()>;

class Console {
 public:
  Console(platform::Terminal& terminal, platform::Clock& clock);

  TextScreen& screen() { return screen_; }
  platform::Terminal& terminal() { return terminal_; }
  platform::Clock& clock() { return clock_; }

  void present();
  // True when a key is waiting (it stays unread); waits at most ms (negative: no limit).
  bool waitForKey(int ms);
  bool keyWaiting() { return waitForKey(0); }
  // Takes one key, waiting as long as it takes. With an idle hook, the hook runs before
  // the first wait and then about every 250 ms while no key comes.
  KeyCode readKey(const IdleHook& idle = {});
  // Discards every key already waiting.
  void flushKeys();
  void delay(int ms);

  void sound(int hz) { terminal_.sound(hz); }
  void noSound() { terminal_.noSound(); }

  static constexpr int kIdleIntervalMs = 250;

 private:
  platform::Terminal& terminal_;
  platform::Clock& clock_;
  TextScreen screen_;
};

}  // namespace ferrolin::ui
