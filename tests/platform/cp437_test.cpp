#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <clocale>
#include <set>
#include <string>

namespace ferrolin::platform {
namespace {

TEST(Cp437, GlyphsOfTheScreen) {
  struct {
    std::uint8_t byte;
    char32_t glyph;
  } const cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x03, U'\u2665'}, {0x07, U'\u2022'}, {0x0D, U'\u266A'},
      {0x10, U'\u25BA'}, {0x18, U'\u2191'}, {0x1A, U'\u2192'}, {0x1F, U'\u25BC'}, {'A', U'A'},
      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x82, U'\u00E9'}, {0x9B, U'\u00A2'}, {0x9E, U'\u20A7'},
      {0xA8, U'\u00BF'}, {0xB0, U'\u2591'}, {0xB2, U'\u2593'}, {0xB3, U'\u2502'}, {0xBA, U'\u2551'},
      {0xBF, U'\u2510'}, {0xC4, U'\u2500'}, {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xD9, U'\u2518'},
      {0xDA, U'\u250C'}, {0xDB, U'\u2588'}, {0xDF, U'\u2580'}, {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'},
      {0xF8, U'\u00B0'}, {0xFD, U'\u00B2'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const auto& c : cases) EXPECT_EQ(cp437ToUnicode(c.byte), c.glyph) << "byte " << int(c.byte);
}

TEST(Cp437, EveryByteHasItsOwnGlyphAndHighOnesComeBack) {
  std::set<char32_t> seen;
  // Starts at 1 because byte 0 is drawn as a space, the same glyph as byte 0x20, and would fail
  // the uniqueness check.
  for (int b = 1; b < 256; ++b) {
    const char32_t g = cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(seen.insert(g).second) << "byte " << b << " shares its glyph";
    // The way back is asked only of bytes that are not control codes: 0x01 to 0x1F and 0x7F (DEL)
    // have glyphs but are left out here.
    if (b >= 0x20 && b != 0x7F) {
      // ASSERT rather than EXPECT, because the next line dereferences the optional.
      ASSERT_TRUE(unicodeToCp437(g)) << "byte " << b;
      EXPECT_EQ(*unicodeToCp437(g), b);
    }
  }
}

TEST(Cp437, TypedCharactersOutsideTheCodePageHaveNoByte) {
  EXPECT_FALSE(unicodeToCp437(U'\u20AC'));  // euro sign
  EXPECT_FALSE(unicodeToCp437(U'\u263A'));  // would be byte 1, a control key
  EXPECT_FALSE(unicodeToCp437(U'\n'));
  EXPECT_EQ(unicodeToCp437(U'\u03B2'), 0xE1);  // beta: the sharp s stood in for it
  EXPECT_EQ(unicodeToCp437(U'\u03BC'), 0xE6);
}

// Outside the code page: the nearest letters by the transliteration of C.UTF-8, whatever the
// locale in force (the C locale alone would give "?" for most of them).
TEST(Cp437, LettersOutsideTheCodePageAreTransliteratedWhateverTheLocale) {
  const char* before = setlocale(LC_CTYPE, nullptr);
  // Copied at once: the string setlocale returns may be overwritten by the later calls in the
  // loop.
  const std::string was = before ? before : "C";
  for (const char* locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    setlocale(LC_CTYPE, locale);
    EXPECT_EQ(utf8ToCp437("\xc3\x98lsen"), "Olsen");  // Ølsen
    // The literal is split because a hex escape takes every hex digit that follows, so the "d"
    // would otherwise become part of \xb3.
    EXPECT_EQ(utf8ToCp437("\xc5\x81\xc3\xb3"
                          "d\xc5\xba"),
              "L\xa2"
              "dz");                                   // Łódź: ó is 0xA2
    EXPECT_EQ(utf8ToCp437("\xc5\x92uvre"), "OEuvre");  // Œuvre
    EXPECT_EQ(utf8ToCp437("5\xe2\x82\xac"), "5EUR");
    EXPECT_EQ(utf8ToCp437("a\xe4\xb8\xad"
                          "b"),
              "ab");                                       // none: dropped, never "?"
    EXPECT_EQ(utf8ToCp437("a?b"), "a?b");                  // a question mark stays one
    EXPECT_EQ(utf8ToCp437("M\xc3\xbcller"), "M\x81ller");  // ü is in the code page
    EXPECT_EQ(utf8ToCp437("x\xc3"), "x");                  // cut off
    EXPECT_EQ(transliterateToCp437(U'\u263A'), ":)");      // byte 1 would be Ctrl-A
  }
  setlocale(LC_CTYPE, was.c_str());
}

TEST(Cp437, AsciiStandInsArePrintableAndKeepFramesRecognisable) {
  for (int b = 0; b < 256; ++b) {
    const char a = cp437ToAscii(static_cast<std::uint8_t>(b));
    // The lower bound also catches bytes passed through unchanged from 0x80 up where char is
    // signed, as they would be negative.
    EXPECT_TRUE(a >= 0x20 && a < 0x7F) << "byte " << b;
  }
  EXPECT_EQ(cp437ToAscii(0xC4), '-');
  EXPECT_EQ(cp437ToAscii(0xCD), '=');
  EXPECT_EQ(cp437ToAscii(0xB3), '|');
  EXPECT_EQ(cp437ToAscii(0xBA), '|');
  for (std::uint8_t corner : {0xDA, 0xBF, 0xC0, 0xD9, 0xC9, 0xBB, 0xC8, 0xBC, 0xC5, 0xCE})
    EXPECT_EQ(cp437ToAscii(corner), '+');
  EXPECT_EQ(cp437ToAscii(0xB2), '#');
  EXPECT_EQ(cp437ToAscii(0xDB), '#');
  EXPECT_EQ(cp437ToAscii(0x82), 'e');
  EXPECT_EQ(cp437ToAscii(0x9A), 'U');
  EXPECT_EQ(cp437ToAscii(0xA5), 'N');
  EXPECT_EQ(cp437ToAscii('x'), 'x');
}

TEST(Cp437, Utf8Forms) {
  EXPECT_EQ(cp437ToUtf8("A\xC9\xCD\xBB\x82"), "A\u2554\u2550\u2557\u00E9");
  EXPECT_EQ(utf8Encode(U'\U0001F600'), "\xF0\x9F\x98\x80");
}

TEST(Cp437, TextsReadInCountWhatTheyCouldNotCarryOver) {
  struct Case {
    const char* utf8;
    const char* cp437;
    // The units differ: dropped counts characters, so two ideographs of three bytes each give 2,
    // while notUtf8 counts bytes, so the three-byte surrogate gives 3.
    int dropped, notUtf8;
  } const cases[] = {
      {"BRAKE PAD 3/8", "BRAKE PAD 3/8", 0, 0},
      {"\u00C9t\u00E9 \u00D8lsen", "\x90t\x82 Olsen", 0, 0},
      {"A\u65E5\u672CB", "AB", 2, 0},  // no transliteration: dropped, never "?"
      {"caf\xE9 ok", "caf ok", 0, 1},  // Latin-1, not UTF-8
      {"\xC0\xAF", "", 0, 2},          // an overlong "/"
      {"\xED\xA0\x80", "", 0, 3},      // a surrogate
  };
  for (const Case& c : cases) {
    const Cp437Text t = utf8ToCp437Counted(c.utf8);
    EXPECT_EQ(t.text, c.cp437) << c.utf8;
    // The plain conversion must give the same text as the counting one.
    EXPECT_EQ(t.text, utf8ToCp437(c.utf8)) << c.utf8;
    EXPECT_EQ(t.dropped, c.dropped) << c.utf8;
    EXPECT_EQ(t.notUtf8, c.notUtf8) << c.utf8;
  }
}

}  // namespace
}  // namespace ferrolin::platform
