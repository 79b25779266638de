#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <clocale>
#include <set>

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
  for (int b = 1; b < 256; ++b) {
    const char32_t g = cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(seen.insert(g).second) << "byte " << b << " shares its glyph";
    if (b >= 0x20 && b != 0x7F) {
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

TEST(Cp437, AsciiStandInsArePrintableAndKeepFramesRecognisable) {
  for (int b = 0; b < 256; ++b) {
    const char a = cp437ToAscii(static_cast<std::uint8_t>(b));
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

TEST(Cp437, TextsFromOutsideAreTransliteratedWhateverTheHostsLocale) {
  // The host's own locale stays plain C: the transliteration must not depend on it.
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  struct Case {
    const char* utf8;
    const char* cp437;
    int dropped, notUtf8;
    bool changed;
  } const cases[] = {
      {"BRAKE PAD 3/8", "BRAKE PAD 3/8", 0, 0, false},
      {"\u00C9t\u00E9 \u00C4", "\x90t\x82 \x8E", 0, 0, false},  // letters the code page has
      {"\u00D8lsen", "Olsen", 0, 0, true},
      {"\u0141\u00F3d\u017A",
       "L\xA2"
       "dz",
       0, 0, true},
      {"\u20AC5 \u2013 \u201Cx\u201D", "EUR5 - \"x\"", 0, 0, true},
      {"\uFB01lter", "filter", 0, 0, true},
      {"A\u65E5\u672CB", "AB", 2, 0, true},  // no transliteration: dropped, never "?"
      {"why?", "why?", 0, 0, false},         // a "?" of its own stays
      {"tab\there", "tabhere", 1, 0, true},  // control characters have no form
      {"caf\xE9 ok", "caf ok", 0, 1, true},  // Latin-1, not UTF-8
      {"\xC3", "", 0, 1, true},              // a cut sequence
      {"\xC0\xAF", "", 0, 2, true},          // an overlong "/"
      {"\xED\xA0\x80", "", 0, 3, true},      // a surrogate
  };
  for (const Case& c : cases) {
    const Cp437Text t = utf8ToCp437(c.utf8);
    EXPECT_EQ(t.text, c.cp437) << c.utf8;
    EXPECT_EQ(t.dropped, c.dropped) << c.utf8;
    EXPECT_EQ(t.notUtf8, c.notUtf8) << c.utf8;
    EXPECT_EQ(t.changed, c.changed) << c.utf8;
  }
  EXPECT_EQ(transliterateToCp437(U'\u00DF'), "\xE1");  // the sharp s is the code page's beta
  EXPECT_EQ(transliterateToCp437(U'\u00C6'), "\x92");
  EXPECT_EQ(transliterateToCp437(U'\u0152'), "OE");
  EXPECT_EQ(transliterateToCp437(U'\u4E00'), "");
}

}  // namespace
}  // namespace ferrolin::platform
