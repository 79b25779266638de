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

// The code-page-437 form of a character outside printable ASCII: its byte where code page
// 437 has the character (unicodeToCp437), otherwise the nearest letters by iconv's
// transliteration under the C.UTF-8 locale, whatever the host's locale ("Ø" gives "O",
// "€" gives "EUR"). Empty when there is no transliteration: the character is dropped,
// never turned into "?". Control characters give nothing either.
std::string transliterateToCp437(char32_t c);

// A UTF-8 text in code page 437, character by character as above (printable ASCII as it
// is). Bytes that are not UTF-8 are dropped and counted apart.
struct Cp437Text {
  std::string text;      // the code-page-437 bytes
  int dropped = 0;       // characters without a code-page-437 form (controls included)
  int notUtf8 = 0;       // bytes that were not UTF-8
  bool changed = false;  // something was transliterated or dropped
};
Cp437Text utf8ToCp437(std::string_view utf8);

}  // namespace ferrolin::platform
