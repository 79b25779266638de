// Letter case, the one rule the whole program goes by: the letters a..z and A..Z change case
// and every other byte stays as it is (digits, punctuation, code page 437's accented letters
// and line drawing). The rule does not depend on the host's locale, so a key, a part number
// or a password is upper-cased the same at every station. (The platform layer, below this
// one, keeps the same rule for file names in platform/files.h.)
#pragma once

#include <string>
#include <string_view>

namespace ferrolin {

constexpr bool isUpperCaseLetter(char c) noexcept {
  return c >= 'A' && c <= 'Z';
}
constexpr bool isLowerCaseLetter(char c) noexcept {
  return c >= 'a' && c <= 'z';
}

constexpr char upperCase(char c) noexcept {
  return isLowerCaseLetter(c) ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char lowerCase(char c) noexcept {
  return isUpperCaseLetter(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
// The same for a byte as a key's character gives it (so values above 127 stay comparable).
constexpr unsigned char upperCase(unsigned char c) noexcept {
  return static_cast<unsigned char>(upperCase(static_cast<char>(c)));
}

std::string upperCased(std::string_view text);
std::string lowerCased(std::string_view text);
void upperCaseInPlace(std::string& text);

// Equal but for the case of a..z.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// The text begins with prefix, but for the case of a..z.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);

}  // namespace ferrolin
