// Arbitrary bytes as a parts list for ferrolin-files parts-import: read as CSV and every line
// checked as the import checks it (the part form's field readings, the transliteration to
// code page 437), never a crash, and every line read is either taken or refused.
//
// Input: byte 0 chooses the import (bit 0: prices only), the rest is the file's content.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "parts_csv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static std::FILE* sink = std::fopen("/dev/null", "w");
  ferrolin::files::PartsImportOptions options;
  options.update = (data[0] & 1) != 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const ferrolin::files::PartsImportSummary s =
      ferrolin::files::checkPartsList(text, options, sink);
  if (s.refused < 0 || s.refused > s.read) std::abort();
  return 0;
}
