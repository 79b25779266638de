// The terminal as the program sees it: an 80 x 25 text buffer of code-page-437 cells with
// PC attributes, a keyboard that delivers 16-bit BIOS key codes, the BIOS shift flags,
// and the speaker. Back ends: ncursesw (src/ui/curses_terminal.h) and headless (below).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keys.h"

namespace ferrolin::platform {

inline constexpr int kScreenCols = 80;
inline constexpr int kScreenRows = 25;

// One cell of the PC text buffer: character byte, then attribute byte (low nibble
// foreground, bits 4-6 background, bit 7 blink) -- the order of video memory.
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};
static_assert(sizeof(Cell) == 2);

using CellBuffer = std::array<Cell, kScreenCols * kScreenRows>;  // 4000 bytes, row-major

enum class CursorShape : std::uint8_t { Hidden, Normal, Block };

struct CursorState {
  int col = 1, row = 1;  // 1-based screen position
  CursorShape shape = CursorShape::Normal;
};

// Text modes as the BIOS numbered them.
inline constexpr int kModeColour = 3;
inline constexpr int kModeMono = 7;

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Shows the buffer and the cursor. Back ends send only what changed.
  virtual void present(const CellBuffer& cells, const CursorState& cursor) = 0;

  // True when a key is waiting, without taking it. Waits at most timeoutMs for one
  // (0: just look; negative: wait as long as it takes). Blocks in the kernel, never spins.
  virtual bool waitForKey(int timeoutMs) = 0;
  // Takes the next key, waiting as long as it takes. Ins toggles the Insert shift flag.
  KeyCode readKey();
  bool keyWaiting() { return waitForKey(0); }

  // The speaker: a tone rings the terminal bell once (unless quiet); silence ends it.
  virtual void sound(int hz) = 0;
  virtual void noSound() = 0;
  virtual void bell() = 0;

  // 3 (colour) or 7 (monochrome).
  virtual int textMode() const = 0;
  virtual void setTextMode(int mode) = 0;

  // The BIOS shift-flag byte, kept by the layer itself.
  std::uint8_t shiftFlags() const { return shiftFlags_; }
  void setShiftFlags(std::uint8_t f) { shiftFlags_ = f; }
  bool insertOn() const { return (shiftFlags_ & shiftflags::kInsert) != 0; }

 protected:
  // Removes and returns the next key; only called after waitForKey said one is there.
  virtual KeyCode takeKey() = 0;

 private:
  std::uint8_t shiftFlags_ = 0;
};

// The terminal of the screen tests: keys come from a script, the screen is read back as
// text and attributes, time is virtual. Waiting for a key advances the virtual clock.
// When the script has run out and the program waits for a key without end (or waits for
// more than an hour of virtual time), KeyScriptEnded is thrown, so a test cannot hang.
class HeadlessTerminal final : public Terminal {
 public:
  explicit HeadlessTerminal(VirtualClock& clock, int mode = kModeColour);

  // Script: a key available at once, or after the given virtual delay from the previous
  // scripted key (or from now, for the first key queued while the queue is empty).
  void pushKey(KeyCode k, int afterMs = 0);
  void pushKeys(const std::vector<KeyCode>& ks);
  // Every character of text as its key code (letters with their scan codes), then nothing.
  void type(const std::string& text);
  std::size_t keysLeft() const { return script_.size(); }

  void present(const CellBuffer& cells, const CursorState& cursor) override;
  bool waitForKey(int timeoutMs) override;
  void sound(int hz) override;
  void noSound() override;
  void bell() override { ++bells_; }
  int textMode() const override { return mode_; }
  void setTextMode(int mode) override { mode_ = mode; }

  // What was last presented.
  std::string rowText(int row) const;  // row 1..25, 80 characters, CP437 bytes as chars
  std::string screenText() const;      // 25 lines joined with '\n'
  std::uint8_t attrAt(int col, int row) const;
  std::uint8_t charAt(int col, int row) const;
  const CellBuffer& cells() const { return cells_; }
  const CursorState& cursor() const { return cursor_; }
  int presents() const { return presents_; }

  // Tones heard, in order (0 = silence), and bells rung.
  const std::vector<int>& tones() const { return tones_; }
  int bells() const { return bells_; }

 protected:
  KeyCode takeKey() override;

 private:
  struct Scripted {
    KeyCode key;
    std::int64_t atMs;
  };
  VirtualClock& clock_;
  int mode_;
  std::deque<Scripted> script_;
  CellBuffer cells_{};
  CursorState cursor_{};
  int presents_ = 0;
  std::vector<int> tones_;
  int bells_ = 0;
  std::int64_t idleSinceMs_ = -1;
};

// A headless terminal seen through another: every call passes through to the headless one,
// and a terminal that watches the program (a test's, the benchmark's driver) derives from
// this and overrides what it watches.
class PassThroughTerminal : public Terminal {
 public:
  explicit PassThroughTerminal(HeadlessTerminal& inner) : inner_(inner) {}

  void present(const CellBuffer& cells, const CursorState& cursor) override {
    inner_.present(cells, cursor);
  }
  bool waitForKey(int timeoutMs) override { return inner_.waitForKey(timeoutMs); }
  void sound(int hz) override { inner_.sound(hz); }
  void noSound() override { inner_.noSound(); }
  void bell() override { inner_.bell(); }
  int textMode() const override { return inner_.textMode(); }
  void setTextMode(int mode) override { inner_.setTextMode(mode); }

 protected:
  KeyCode takeKey() override { return inner_.readKey(); }

  HeadlessTerminal& inner_;
};

// The key code of a typed character (letters, digits and punctuation with their US
// keyboard scan codes; other bytes with scan code 0).
KeyCode keyForChar(std::uint8_t ch);

}  // namespace ferrolin::platform
