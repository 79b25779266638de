// The terminal back end: shows the 80 x 25 cell buffer with ncursesw and reads the keyboard
// from the tty.
//
// - Characters: code page 437 drawn as Unicode (box drawing, shades, arrows, accented letters,
//   the smileys and suits of bytes 1..31); with the ascii option, or when the locale is not
//   UTF-8, line drawing and shades become + - | = . : # and accented letters plain ones.
// - Attributes: colour pairs of 16 foregrounds and 8 backgrounds; a bright foreground becomes
//   bold on an 8-colour terminal; bit 7 blinks. In text mode 7 (the mono option, or a
//   terminal without colours) attributes become normal, bold, underline and reverse.
// - Only what changed is sent, in one refresh per present(), and none when nothing changed.
// - Keys: bytes are read from the tty and decoded by KeyDecoder, which is given the key
//   strings of the terminal's description (terminfo) at start-up; waiting blocks in poll().
// - A terminal type that cannot place the cursor (TERM=dumb, a printing terminal) is
//   refused, as an unknown one is: the screens would be unreadable on it.
// - Resizing is handled here: while the terminal is smaller than 80 x 25 it shows a request
//   to enlarge it (wrapped or shortened to fit) and every wait for a key waits for that (keys typed
//   meanwhile are dropped); a larger terminal shows the screen at its top left. The program never
//   sees a resize.
// - The terminal is restored on destruction, on exit(), and on a crash signal. SIGTERM, SIGHUP
//   and SIGINT, and a tty that has gone away, end the program through ProgramExit at the next
//   wait for a key, so its files are closed as on any other way out; a second such signal
//   ends it at once. After a stop from outside (SIGSTOP, then SIGCONT) the tty modes are set
//   again and the screen is redrawn.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/keydecode.h"
#include "platform/terminal.h"

namespace ferrolin::ui {

struct CursesOptions {
  bool mono = false;   // black and white (text mode 7) even on a colour terminal
  bool ascii = false;  // no line drawing: + - | and # for frames and shades
  bool quiet = false;  // tones and beeps do not ring the bell
};

// A terminal type's description, as terminfo has it.
struct TerminalDescription {
  bool found = false;              // the type is known
  bool canPlaceCursor = false;     // it can address the cursor: a full-screen terminal
  platform::TerminfoStrings keys;  // its key strings, by capability name
};

// Reads a description without taking over any terminal; not for use while a
// CursesTerminal runs.
TerminalDescription readTerminalDescription(const std::string& termName);

// The --keys listing: the key strings of the terminal type in TERM and the key each one
// decodes to, on out. Gives the exit code: 0, or 2 when TERM is unset or unknown (said on
// err).
int printTerminalKeys(std::FILE* out, std::FILE* err);

// The request to enlarge a terminal of cols x rows, wrapped to its width and shortened
// until it fits.
std::vector<std::string> tooSmallLines(int cols, int rows);

class CursesTerminal final : public platform::Terminal {
 public:
  // Takes over the terminal on standard input and output. Throws ProgramExit (exit code 2)
  // when they are not a terminal, or the terminal type is unknown or cannot place the
  // cursor.
  explicit CursesTerminal(const CursesOptions& options = {});
  ~CursesTerminal() override;
  CursesTerminal(const CursesTerminal&) = delete;
  CursesTerminal& operator=(const CursesTerminal&) = delete;

  void present(const platform::CellBuffer& cells, const platform::CursorState& cursor) override;
  bool waitForKey(int timeoutMs) override;
  void sound(int hz) override;
  void noSound() override {}
  void bell() override;
  int textMode() const override { return mode_; }
  void setTextMode(int mode) override;

  // What the back end found and did, for diagnostics and tests.
  bool hasColour() const { return colourCapable_; }
  bool asciiOnly() const { return ascii_; }
  bool tooSmall() const { return tooSmall_; }
  int refreshCount() const { return refreshes_; }

  static constexpr int kMinCols = platform::kScreenCols;
  static constexpr int kMinRows = platform::kScreenRows;

 protected:
  KeyCode takeKey() override;

 private:
  void draw(bool all);
  void putCell(int index, const platform::Cell& c);
  unsigned pairFor(int fg, int bg);
  void handleSignals();
  void handleResize();
  void showTooSmall();
  void readInput();
  void drainDecoder();

  struct Impl;
  std::unique_ptr<Impl> impl_;
  CursesOptions options_;
  bool ascii_ = false;
  bool colourCapable_ = false;
  bool colours16_ = false;
  int mode_ = platform::kModeMono;
  bool tooSmall_ = false;
  platform::CellBuffer cells_{};
  platform::CursorState cursor_{};
  platform::CellBuffer drawn_{};
  platform::CursorState drawnCursor_{};
  bool drawnValid_ = false;
  int cursorVisibility_ = -1;
  int refreshes_ = 0;
  std::array<short, 256> pairs_{};
  int nextPair_ = 1;
  platform::KeyDecoder decoder_;
  std::int64_t escapeDeadline_ = 0;
  std::deque<KeyCode> queue_;
  std::string savedLocale_;
};

}  // namespace ferrolin::ui
