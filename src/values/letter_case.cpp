/*
 * Carries the single-character case mapping over whole strings, and compares by folding both sides
 * byte by byte, without building converted copies.
 */
#include "values/letter_case.h"

namespace ferrolin {

std::string upperCased(std::string_view text) {
  std::string s(text);
  upperCaseInPlace(s);
  return s;
}

std::string lowerCased(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = lowerCase(c);
  return s;
}

void upperCaseInPlace(std::string& text) {
  for (char& c : text) c = upperCase(c);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // With equal lengths, a matching prefix is the whole text.
  return a.size() == b.size() && startsWithIgnoringCase(a, b);
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  // Keeps text[i] in bounds in the loop; an empty prefix matches any text.
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (upperCase(text[i]) != upperCase(prefix[i])) return false;
  return true;
}

}  // namespace ferrolin
