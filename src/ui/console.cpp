/*
 * Shows the screen buffer on the terminal before blocking for a key or pausing, so pending drawing
 * is visible meanwhile.
 */
#include "ui/console.h"

namespace ferrolin::ui {

Console::Console(platform::Terminal& terminal, platform::Clock& clock)
    : terminal_(terminal), clock_(clock) {
  screen_.setTextMode(terminal.textMode());
}

void Console::present() { terminal_.present(screen_.cells(), screen_.cursorState()); }

bool Console::waitForKey(int ms) {
  present();
  return terminal_.waitForKey(ms);
}

KeyCode Console::readKey(const IdleHook& idle) {
  if (idle) {
    for (;;) {
      // Runs before the wait, whose present() then shows whatever the hook drew.
      idle();
      if (waitForKey(kIdleIntervalMs)) break;
    }
  } else {
    present();
  }
  return terminal_.readKey();
}

// Polls the terminal directly, so discarding keys does not redraw the screen.
void Console::flushKeys() {
  while (terminal_.waitForKey(0)) terminal_.readKey();
}

void Console::delay(int ms) {
  present();
  if (ms > 0) clock_.sleepMs(ms);
}

}  // namespace ferrolin::ui
