/*
 * Builds padded copies of text, counting widths in bytes; only padTo ever shortens it.
 */
#include "values/text.h"

#include <algorithm>

namespace ferrolin {

std::string padTo(std::string_view text, std::size_t length) {
  std::string s(text.substr(0, std::min(text.size(), length)));
  s.resize(length, ' ');
  return s;
}

std::string padRight(std::string_view text, std::size_t n) {
  std::string s(text);
  if (s.size() < n) s.append(n - s.size(), ' ');
  return s;
}

// The early return keeps the unsigned subtraction below it from wrapping.
std::string padLeft(std::string_view text, std::size_t n) {
  if (text.size() >= n) return std::string(text);
  return std::string(n - text.size(), ' ') + std::string(text);
}

// An odd leftover goes right: 3 characters in 8 start at index 2, with 3 fills after.
std::string centred(std::string_view text, std::size_t n, char fill) {
  if (text.size() >= n) return std::string(text);
  std::string s(n, fill);
  s.replace((n - text.size()) / 2, text.size(), text);
  return s;
}

}  // namespace ferrolin
