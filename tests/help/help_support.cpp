/*
 * Builds help files for the tests in two ways: source text goes through the help compiler, or a
 * header is encoded from loose values and a ready-made body is put behind it. The second way can
 * make damaged files, since the counts are not compared with the body here. Words and longs for
 * such a body are appended low byte first.
 */
#include "help_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "help/helpfile.h"
#include "helpcompiler.h"

namespace ferrolin::help::testing {

std::vector<std::uint8_t> compileSource(const std::string& source) {
  auto r = helpc::compileHelp({{"test.txt", source}});
  // Each error is a non-fatal failure, so the caller still goes on with the bytes returned.
  for (const auto& e : r.errors) ADD_FAILURE() << e;
  return r.bytes;
}

void putWord(std::vector<std::uint8_t>& v, int w) {
  v.push_back(static_cast<std::uint8_t>(w & 0xFF));
  v.push_back(static_cast<std::uint8_t>((w >> 8) & 0xFF));
}

void putLong(std::vector<std::uint8_t>& v, std::int32_t l) {
  // Shifting the unsigned value writes -1 as four FF bytes.
  auto u = static_cast<std::uint32_t>(l);
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

std::vector<std::uint8_t> RawHelp::bytes() const {
  HelpHeader h;
  h.topicCount = topics;
  h.topicBufferSize = bufferSize;
  h.listCount = listCount;
  h.nameSize = nameSize;
  h.windowWidth = width;
  for (int i = 0; i < 15; ++i) h.table[i] = table[static_cast<std::size_t>(i)];
  std::vector<std::uint8_t> out(kHeaderSize);
  h.encodeTo(std::span<std::uint8_t, kHeaderSize>(out.data(), kHeaderSize));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

void writeFile(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace ferrolin::help::testing
