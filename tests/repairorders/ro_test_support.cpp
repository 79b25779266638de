/*
 * Records what the top and bottom screen rows showed, and gives tests scratch files to work on.
 * Each frame passed to present has both rows reduced to text and added to separate histories
 * before it goes on to the wrapped terminal. The sawTop and sawBottom queries then search those
 * histories by prefix, so a message since overwritten can still be found.
 */
#include "ro_test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace ferrolin::testing_support {

namespace {

// Rows count from 1, so row 2 starts at index kScreenCols. A blank row comes back empty.
std::string rowOf(const platform::CellBuffer& cells, int row) {
  std::string s;
  for (int c = 0; c < platform::kScreenCols; ++c)
    s += static_cast<char>(
        cells[static_cast<std::size_t>((row - 1) * platform::kScreenCols + c)].ch);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Drops blank rows and immediate repeats. Only the last entry is compared, so A, A, B, A is kept
// as A, B, A.
void remember(std::vector<std::string>& seen, std::string text) {
  if (!text.empty() && (seen.empty() || seen.back() != text)) seen.push_back(std::move(text));
}

bool anyStartsWith(const std::vector<std::string>& seen, const std::string& prefix) {
  for (const std::string& s : seen)
    if (s.rfind(prefix, 0) == 0) return true;
  return false;
}

}  // namespace

void RecordingTerminal::present(const platform::CellBuffer& cells,
                                const platform::CursorState& cursor) {
  remember(bottom_, rowOf(cells, platform::kScreenRows));
  remember(top_, rowOf(cells, 1));
  inner_.present(cells, cursor);
}

bool RecordingTerminal::sawBottom(const std::string& prefix) const {
  return anyStartsWith(bottom_, prefix);
}

bool RecordingTerminal::sawTop(const std::string& prefix) const {
  return anyStartsWith(top_, prefix);
}

ScratchDir::ScratchDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "ferrolin-ro-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable buffer. On failure path_ stays
  // empty, which tells the destructor to remove nothing.
  char* made = ::mkdtemp(tmpl.data());
  path_ = made ? std::string(made) : std::string();
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing a filesystem error out of the
  // destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

// A file that can't be opened gives an empty vector, just as an empty file does.
std::vector<std::uint8_t> readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace ferrolin::testing_support
