// A typewriter line under any printer codes, margins and keys: the line never outgrows its
// width, the cursor never leaves the line, and the printed bytes hold the typed line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "typewriter/line_editor.h"

using namespace ferrolin;
using namespace ferrolin::typewriter;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The codes record as the file holds it, then margin and width, then the keys.
  if (size < kTypewriterCodesLength + 2) return 0;
  TypewriterState st;
  st.resetLayout();
  std::memcpy(bytesOf(st.codes), data, kTypewriterCodesLength);
  data += kTypewriterCodesLength;
  size -= kTypewriterCodesLength;
  // Margins as the margin dialog leaves them: left 1..70, right up to 80, width at least 1.
  st.leftMargin = 1 + data[0] % 70;
  st.width = 1 + data[1] % (80 - st.leftMargin);
  data += 2;
  size -= 2;

  LineEditor ed(st);
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const KeyCode key = static_cast<KeyCode>(data[i] << 8 | data[i + 1]);
    const Effect e = ed.apply(key);
    if (e == Effect::LinesPerInch && (data[i] & 1)) ed.linesPerInchSent();
    const int len = static_cast<int>(ed.text().size());
    if (len > st.width || ed.offset() < 0 || ed.offset() > len) std::abort();
    if (ed.column() != st.leftMargin + ed.offset() || ed.column() > 80) std::abort();
  }
  std::string out;
  for (const std::string& chunk : ed.printChunks()) out += chunk;
  // Every typed character is in the output, in order, after the margin's blanks.
  std::size_t at = 0;
  const std::string line =
      std::string(static_cast<std::size_t>(st.leftMargin - 1), ' ') + ed.text();
  for (char c : line) {
    at = out.find(c, at);
    if (at == std::string::npos) std::abort();
    ++at;
  }
  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) std::abort();
  return 0;
}
