// Whole files read and written in a line, for setting up and checking what is on disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ferrolin::testing_support {

std::vector<std::uint8_t> readFileBytes(const std::string& path);  // empty when missing
void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::string readFile(const std::string& path);  // empty when missing
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);

// The text padded with blanks (or cut) to a screen row.
std::string padded(const std::string& text, std::size_t width = 80);

}  // namespace ferrolin::testing_support
