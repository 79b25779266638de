// Reading the generated test vectors in tests/values/data.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "values/bcdreal.h"

namespace ferrolin::testing {

// Empty lines are dropped, and a file that cannot be opened gives an empty list, so callers should
// check the count.
inline std::vector<std::string> readLines(const std::string& name) {
  std::ifstream in(std::string(FERROLIN_TEST_DATA) + "/" + name);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Two digits make one byte, first byte first. Short input leaves the remaining bytes zero, and an
// odd last digit is ignored.
inline BcdReal fromHex(const std::string& hex) {
  std::uint8_t b[10] = {};
  for (int i = 0; i < 10 && 2 * i + 1 < static_cast<int>(hex.size()); ++i)
    b[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return BcdReal::fromBytes(b);
}

// Inverse of fromHex for a full 20 digits in upper case.
inline std::string toHex(const BcdReal& v) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < 10; ++i) {
    s += digits[v.bytes()[i] >> 4];
    s += digits[v.bytes()[i] & 15];
  }
  return s;
}

// The text between the first and the last "|" of a line.
inline std::string quoted(const std::string& line) {
  // With one bar or none the result is empty; "x|ab|y" has bars at 1 and 4 and gives "ab".
  auto a = line.find('|'), b = line.rfind('|');
  return a == std::string::npos || b <= a ? std::string() : line.substr(a + 1, b - a - 1);
}

}  // namespace ferrolin::testing
