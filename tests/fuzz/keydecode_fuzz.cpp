// Terminal input, however broken, decodes without a fault, and the keys do not depend on how
// the bytes were cut into reads: with the built-in rules alone and with a terminal's own key
// strings (ones that clash with the rules, share prefixes, or are one byte long).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/keydecode.h"

namespace {

using ferrolin::platform::TerminalKey;
using ferrolin::platform::TerminfoStrings;

const std::vector<TerminalKey>& table(int which) {
  static const std::vector<TerminalKey> kTables[] = {
      {},
      ferrolin::platform::terminalKeys({{"kcbt", "\x1b\t"},
                                        {"kf1", "\x1b[[A"},
                                        {"kf13", "\x1b[25~"},
                                        {"kcuu1", "\x1b[A"},
                                        {"kb2", "\x1b[G"}}),
      ferrolin::platform::terminalKeys({{"kf1", "\x1b[M"},
                                        {"kf2", "\x1b[M1"},
                                        {"kbs", "\b"},
                                        {"kdch1", "\x7f"},
                                        {"kcbt", "\x1b[Z"},
                                        {"kf14", "\x1b[Z"},
                                        {"khome", "\x1b]"},
                                        {"kf3", "\x1bP"}}),
  };
  return kTables[which % 3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte chooses where the reads are cut, and the terminal's key strings.
  const std::size_t step = 1 + data[0] % 7;
  const std::vector<TerminalKey>& keys = table(data[0] / 7);
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<ferrolin::KeyCode> whole = ferrolin::platform::decodeKeys(bytes, keys);

  ferrolin::platform::KeyDecoder d(keys);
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
