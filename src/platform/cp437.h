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

// The code-page-437 text for a character typed or read as Unicode: its byte where the code
// page has it (as unicodeToCp437 gives it), otherwise its nearest letters by iconv's
// transliteration under C.UTF-8, whatever the locale ("Ø" gives "O", "Œ" "OE", "€" "EUR").
// Empty for a character without a transliteration (never "?") and for control codes.
std::string transliterateToCp437(char32_t c);

// A UTF-8 text in code page 437 (for files read in): ASCII as it is, every other character
// through transliterateToCp437; characters without one and broken sequences are dropped.
std::string utf8ToCp437(std::string_view utf8);
// The same, with what could not be carried over counted, for a file read in that reports it.
struct Cp437Text {
  std::string text;  // the code-page-437 bytes
  int dropped = 0;   // characters without a code-page-437 form
  int notUtf8 = 0;   // broken sequences: the text was not UTF-8 there
};
Cp437Text utf8ToCp437Counted(std::string_view utf8);

// The character of a UTF-8 text at pos, with pos moved past it; nothing for a broken
// sequence (pos then moved past the bytes that belong to it) and for one the text ends in
// the middle of (pos then at the end, and cutOff, when given, set: more may follow).
std::optional<char32_t> nextUtf8(std::string_view s, std::size_t& pos, bool* cutOff = nullptr);

// UTF-8 form of one character.
std::string utf8Encode(char32_t c);
// A CP437 text as UTF-8 (for logs, tests and tools).
std::string cp437ToUtf8(std::string_view text);


}  // namespace ferrolin::platform
