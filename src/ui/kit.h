// What the pieces of the screen kit share: frame characters, the hooks a program installs
// (help on F1, the entry-form error routine) and the help-topic rule of the menus.
//
// The kit draws only into ui::TextScreen and reads keys only through ui::Console; it never
// talks to the terminal itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/console.h"

namespace ferrolin::ui {

// F1: shows a help topic. Entry forms pass the field's help index, menus the item's help
// index plus kMenuHelpBase (the menu topics live from 300 up in the help file).
using HelpHook = std::function<void(int topic)>;
inline constexpr int kMenuHelpBase = 300;

// The entry-form error routine: the message, the kit's error code (formerror.h lists them)
// and whether the form's error beep is on (Alt-B switches it; while it is off the notice
// stays silent too). Codes 1 to 3 are mistakes in building a form; the others are about a
// field's content, after which the cursor stays in the field.
using FormErrorHook = std::function<void(const std::string& message, int code, bool beep)>;

// Frame characters of a window, in this order: top-left, top-right, bottom-left,
// bottom-right, horizontal, vertical (the double line is 0xC9 0xBB 0xC8 0xBC 0xCD 0xBA).
// All zero means no frame.
struct FrameChars {
  std::uint8_t topLeft = 0, topRight = 0, bottomLeft = 0, bottomRight = 0;
  std::uint8_t horizontal = 0, vertical = 0;

  bool none() const { return topLeft == 0 && horizontal == 0 && vertical == 0; }
  static constexpr FrameChars singleLine() { return {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3}; }
  static constexpr FrameChars doubleLine() { return {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA}; }
  friend bool operator==(const FrameChars&, const FrameChars&) = default;
};

// The bar of a menu or pick list. In black and white it is reverse video whatever its
// colours: a bar such as yellow on blue would come out as bold text only, which on many a
// terminal's default colours cannot be told from the items beside it.
inline std::uint8_t barAttr(Console& con, std::uint8_t colours) {
  if (con.terminal().textMode() == platform::kModeColour) return colours;
  return static_cast<std::uint8_t>((colours & 0x80) | 0x70);
}

// The kit's error beep: the terminal bell, when the beep is switched on.
inline void kitBeep(Console& con, bool on) {
  if (on) con.terminal().bell();
}

}  // namespace ferrolin::ui
