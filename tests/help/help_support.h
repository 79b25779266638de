// Shared pieces of the help tests: help files built from source text or byte by byte, and
// a scratch directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace ferrolin::help::testing {

using testing_support::ScratchDir;

// Compiles help source text; the test fails (and the result is empty) on a compile error.
std::vector<std::uint8_t> compileSource(const std::string& source);

// A help file of raw parts: header values, then names, directory, list order and texts as
// given (each already in file layout), in that order.
struct RawHelp {
  int topics = 0, bufferSize = 256, listCount = 0, nameSize = 0, width = 40;
  std::vector<std::uint8_t> table = std::vector<std::uint8_t>(15, 0);
  std::vector<std::uint8_t> body;
  std::vector<std::uint8_t> bytes() const;
};

void putWord(std::vector<std::uint8_t>& v, int w);
void putLong(std::vector<std::uint8_t>& v, std::int32_t l);

void writeFile(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes);

// A fresh directory under the system's temporary directory, removed at the end.
}  // namespace ferrolin::help::testing
