/*
 * Reads and writes whole files in binary mode, so bytes and line ends pass unchanged, and shapes
 * text to a fixed width. Writing replaces any earlier contents.
 */
#include "support/file_bytes.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace ferrolin::testing_support {

std::vector<std::uint8_t> readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A stream that did not open yields no characters, so a missing file reads the same as an empty
  // one.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool fileExists(const std::string& path) {
  return std::filesystem::exists(path);
}

// With width 5, "ABC" gains two blanks and "ABCDEF" is cut to "ABCDE".
std::string padded(const std::string& text, std::size_t width) {
  std::string t = text.substr(0, width);
  t.resize(width, ' ');
  return t;
}

}  // namespace ferrolin::testing_support
