// Printer output, whatever bytes and codes it holds, lays out without a fault: every character
// stands on the page and the print line, and the pages do not depend on how the bytes were
// cut into writes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "printers/page.h"

using ferrolin::printers::PrintedPage;
using ferrolin::printers::PrinterEmulator;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte chooses where the writes are cut.
  const std::size_t step = 1 + data[0] % 13;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  PrinterEmulator whole;
  whole.feed(bytes);
  PrinterEmulator pieces;
  for (std::size_t at = 0; at < bytes.size(); at += step) pieces.feed(bytes.substr(at, step));

  const auto& a = whole.pages();
  const auto& b = pieces.pages();
  if (a.size() != b.size()) std::abort();
  const int sheet =
      ferrolin::printers::paperDimensions(ferrolin::printers::PaperSize::kLetter).height;
  for (std::size_t p = 0; p < a.size(); ++p) {
    if (a[p].glyphs.size() != b[p].glyphs.size()) std::abort();
    for (std::size_t i = 0; i < a[p].glyphs.size(); ++i) {
      const auto& g = a[p].glyphs[i];
      const auto& h = b[p].glyphs[i];
      if (g.ch != h.ch || g.x != h.x || g.y != h.y || !(g.mode == h.mode)) std::abort();
      // On the sheet: a character may start no further right than the 8-inch line allows
      // one double-width character to, and its line starts on the page.
      if (g.x < 0 || g.x > 8 * ferrolin::printers::kUnitsPerInch || g.y < 0 || g.y >= sheet)
        std::abort();
      if (g.ch < 32 || g.ch == 127 || g.width <= 0) std::abort();
    }
  }
  return 0;
}
