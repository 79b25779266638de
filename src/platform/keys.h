// Keys as the PC BIOS delivered them: a 16-bit code with the scan code in the high byte and
// the character in the low byte. An extended key (function keys, arrows ...) has character 0.
#pragma once

#include <cstdint>

namespace ferrolin {

using KeyCode = std::uint16_t;

constexpr std::uint8_t keyChar(KeyCode k) { return static_cast<std::uint8_t>(k & 0xFF); }
constexpr std::uint8_t keyScan(KeyCode k) { return static_cast<std::uint8_t>(k >> 8); }
constexpr bool isExtendedKey(KeyCode k) { return keyChar(k) == 0 && keyScan(k) != 0; }
constexpr KeyCode makeKey(std::uint8_t scan, std::uint8_t ch) {
  return static_cast<KeyCode>((scan << 8) | ch);
}

namespace keys {
inline constexpr KeyCode Esc = 0x011B;
inline constexpr KeyCode Enter = 0x1C0D;
inline constexpr KeyCode Tab = 0x0F09;
inline constexpr KeyCode ShiftTab = 0x0F00;
inline constexpr KeyCode Backspace = 0x0E08;
inline constexpr KeyCode CtrlBackspace = 0x0E7F;

inline constexpr KeyCode F1 = 0x3B00, F2 = 0x3C00, F3 = 0x3D00, F4 = 0x3E00, F5 = 0x3F00;
inline constexpr KeyCode F6 = 0x4000, F7 = 0x4100, F8 = 0x4200, F9 = 0x4300, F10 = 0x4400;
inline constexpr KeyCode ShiftF1 = 0x5400;  // ShiftF1 + n - 1 for Shift-Fn
inline constexpr KeyCode CtrlF1 = 0x5E00;   // CtrlF1 + n - 1 for Ctrl-Fn
inline constexpr KeyCode AltF1 = 0x6800, AltF2 = 0x6900, AltF3 = 0x6A00, AltF4 = 0x6B00;

inline constexpr KeyCode Home = 0x4700, Up = 0x4800, PgUp = 0x4900, Left = 0x4B00;
inline constexpr KeyCode Right = 0x4D00, End = 0x4F00, Down = 0x5000, PgDn = 0x5100;
inline constexpr KeyCode Ins = 0x5200, Del = 0x5300;
inline constexpr KeyCode CtrlLeft = 0x7300, CtrlRight = 0x7400, CtrlEnd = 0x7500;
inline constexpr KeyCode CtrlPgDn = 0x7600, CtrlHome = 0x7700, CtrlPgUp = 0x8400;

// Function key n (1..10).
constexpr KeyCode fn(int n) { return static_cast<KeyCode>(F1 + (n - 1) * 0x100); }
constexpr KeyCode altFn(int n) { return static_cast<KeyCode>(AltF1 + (n - 1) * 0x100); }

// Scan codes of the letter keys A..Z on the PC keyboard.
inline constexpr std::uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,
                                                 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31,
                                                 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16,
                                                 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Alt-letter: the letter's scan code with character 0.
constexpr KeyCode alt(char letter) {
  int i = (letter >= 'a' ? letter - 'a' : letter - 'A');
  return makeKey(kLetterScan[i], 0);
}
// Ctrl-letter: the letter's scan code with character 1..26.
constexpr KeyCode ctrl(char letter) {
  int i = (letter >= 'a' ? letter - 'a' : letter - 'A');
  return makeKey(kLetterScan[i], static_cast<std::uint8_t>(i + 1));
}
}  // namespace keys

// The BIOS keyboard shift-flag byte (segment 0x40, offset 0x17) as the program reads it.
namespace shiftflags {
inline constexpr std::uint8_t kNumLock = 0x20;
inline constexpr std::uint8_t kInsert = 0x80;
}  // namespace shiftflags

}  // namespace ferrolin
