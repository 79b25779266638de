// Letter case: a..z and A..Z only, whatever the host's locale.
#include "values/letter_case.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace ferrolin {
namespace {

// Every byte but the 52 ASCII letters, code page 437's accented letters (0x80..0xA5) among
// them, stays as it is both ways; the letters swap case.
TEST(LetterCase, ChangesOnlyAsciiLetters) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  const std::string up = upperCased(all), down = lowerCased(all);
  ASSERT_EQ(up.size(), all.size());
  for (int c = 1; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
    EXPECT_EQ(up[c - 1], lower ? static_cast<char>(c - 32) : ch) << c;
    EXPECT_EQ(down[c - 1], upper ? static_cast<char>(c + 32) : ch) << c;
    EXPECT_EQ(upperCase(static_cast<unsigned char>(c)), static_cast<unsigned char>(up[c - 1]));
  }
}

// A single-byte locale whose letters above 127 change case (where one is installed) does not
// reach the rule: Latin-1 reads code page 437's Θ (0xE9) as é and would make it 0xC9 (╔).
TEST(LetterCase, IgnoresTheHostLocale) {
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  for (const char* name : {"C.UTF-8", "en_US.ISO-8859-1", "de_DE.ISO-8859-1", "C"}) {
    if (std::setlocale(LC_CTYPE, name) == nullptr) continue;
    EXPECT_EQ(upperCased("caf\x82 \xE9 3-fl400"), "CAF\x82 \xE9 3-FL400") << name;
  }
  std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(LetterCase, ComparesIgnoringCase) {
  struct Case {
    const char *a, *b;
    bool equal, startsWith;
  } const cases[] = {
      {"Deleted.Dat", "DELETED.dat", true, true},
      {"smith", "SMI", false, true},
      {"SMI", "smith", false, false},
      {"", "", true, true},
      {"abc", "", false, true},
      {"\x82t\x82", "\x82T\x82", true, true},
      {"\x82", "\x90", false, false},  // é and É of code page 437 are different bytes
      {"a1", "A2", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equalsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(startsWithIgnoringCase(c.a, c.b), c.startsWith) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace ferrolin
