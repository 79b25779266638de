// Terminal input, however broken, decodes without a fault, and the keys do not depend on how
// the bytes were cut into reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/keydecode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte chooses where the reads are cut.
  const std::size_t step = 1 + data[0] % 7;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<ferrolin::KeyCode> whole = ferrolin::platform::decodeKeys(bytes);

  ferrolin::platform::KeyDecoder d;
  std::vector<ferrolin::KeyCode> pieces;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    d.feed(bytes.substr(at, step));
    while (auto k = d.next()) pieces.push_back(*k);
  }
  d.timeout();
  while (auto k = d.next()) pieces.push_back(*k);
  // Beyond the held-bytes limit a cut can fall inside a dropped run; only shorter inputs compare.
  if (d.incomplete() || (bytes.size() < 4000 && pieces != whole)) std::abort();
  return 0;
}
