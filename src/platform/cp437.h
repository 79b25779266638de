// Code page 437, the character set of the PC text screen and of every text the program stores,
// against Unicode (what a terminal shows and sends) and plain ASCII (for terminals that cannot
// draw lines and shades).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ferrolin::platform {

// The glyph a PC screen shows for the byte. Bytes 1..31 and 127 are the screen glyphs
// (smileys, card suits, arrows, the house), not control codes; byte 0 shows as a blank and
// byte 255 as a no-break space.
char32_t cp437ToUnicode(std::uint8_t b);

// The byte of a character typed or read as Unicode: ASCII 32..126 as itself, the glyphs of
// bytes 128..255 as those bytes (with a few look-alikes: Greek beta for sharp s, micro sign,
// ohm sign). Nothing for anything else, including the control-range glyphs, which would come
// out as control keys.
std::optional<std::uint8_t> unicodeToCp437(char32_t c);

// A printable ASCII stand-in for the byte: line drawing as + - | =, shades and blocks as
// . : #, accented letters as their base letters, other symbols as something close.
char cp437ToAscii(std::uint8_t b);

// UTF-8 form of one character.
std::string utf8Encode(char32_t c);
// A CP437 text as UTF-8 (for logs, tests and tools).
std::string cp437ToUtf8(std::string_view text);
// A UTF-8 text as CP437, for the screen: every character with a byte (unicodeToCp437) as
// that byte, control characters as blanks, anything else -- other characters, broken
// sequences -- as "?".
std::string utf8ToCp437(std::string_view text);

}  // namespace ferrolin::platform
