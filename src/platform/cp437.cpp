#include "platform/cp437.h"

#include <iconv.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

namespace ferrolin::platform {

namespace {

// The screen glyph of every byte, as the PC character generator drew it.
constexpr char32_t kGlyphs[256] = {
    // 0x00: blank, then the glyphs that stand in the control range
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
    // 0x20..0x7E: ASCII
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E,
    // 0x7F: the house
    0x2302,
    // 0x80: accented letters and currency
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    // 0xB0: shades and line drawing
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    // 0xE0: Greek and mathematics
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

// ASCII stand-ins, row by row as above.
constexpr char kAsciiLow[32] = {' ', 'o', 'O', '*', '*', '*', '*', '*', '*', 'o', 'o',
                                '*', '*', '*', '*', '*', '>', '<', '|', '!', 'P', 'S',
                                '-', '|', '^', 'v', '>', '<', 'L', '-', '^', 'v'};
constexpr char kAsciiHigh[] =
    "^"                  // 0x7F
    "CueaaaaceeeiiiAA"   // 0x80
    "EaAooouuyOUcLYPf"   // 0x90
    "aiounNao?--//!<>"   // 0xA0
    ".:#|++++++|+++++"   // 0xB0
    "++++-++++++++=++"   // 0xC0
    "+++++++++++#####"   // 0xD0
    "aBGpSsutFOOd8fen"   // 0xE0
    "=+><()/~o..vn2# ";  // 0xF0

static_assert(sizeof(kAsciiHigh) == 129 + 1);  // 0x7F..0xFF and the terminator

// Reverse table: code point -> byte, for bytes 128..255, sorted by code point.
struct Reverse {
  std::array<std::pair<char32_t, std::uint8_t>, 128 + 3> entries{};
  Reverse() {
    std::size_t n = 0;
    for (int b = 128; b < 256; ++b) entries[n++] = {kGlyphs[b], static_cast<std::uint8_t>(b)};
    entries[n++] = {0x03B2, 0xE1};  // Greek beta: the sharp s served for it
    entries[n++] = {0x03BC, 0xE6};  // Greek mu: the micro sign
    entries[n++] = {0x2126, 0xEA};  // ohm sign: omega
    std::sort(entries.begin(), entries.end());
  }
};

const Reverse& reverse() {
  static const Reverse r;
  return r;
}

}  // namespace

char32_t cp437ToUnicode(std::uint8_t b) {
  return kGlyphs[b];
}

std::optional<std::uint8_t> unicodeToCp437(char32_t c) {
  if (c >= 0x20 && c <= 0x7E) return static_cast<std::uint8_t>(c);
  const auto& e = reverse().entries;
  auto it = std::lower_bound(e.begin(), e.end(), std::pair<char32_t, std::uint8_t>{c, 0});
  if (it != e.end() && it->first == c) return it->second;
  return std::nullopt;
}

char cp437ToAscii(std::uint8_t b) {
  if (b < 32) return kAsciiLow[b];
  if (b < 127) return static_cast<char>(b);
  return kAsciiHigh[b - 127];
}

std::string utf8Encode(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (c >> 6)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (c >> 12)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (c >> 18)));
    s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return s;
}

std::string cp437ToUtf8(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (char ch : text) s += utf8Encode(cp437ToUnicode(static_cast<std::uint8_t>(ch)));
  return s;
}

namespace {

// iconv's transliteration follows the LC_CTYPE of the calling thread: it is run under a
// C.UTF-8 locale of its own, so the shop's locale (often plain C) never turns letters into
// "?". One converter and one locale per thread, kept for the thread's life.
class Transliterator {
 public:
  Transliterator() {
    locale_ = ::newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!locale_) return;
    const locale_t before = ::uselocale(locale_);
    cd_ = ::iconv_open("CP437//TRANSLIT", "UTF-8");
    ::uselocale(before);
  }
  ~Transliterator() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd_);
    if (locale_) ::freelocale(locale_);
  }
  Transliterator(const Transliterator&) = delete;
  Transliterator& operator=(const Transliterator&) = delete;

  std::string convert(char32_t c) {
    if (!locale_ || cd_ == reinterpret_cast<iconv_t>(-1)) return {};
    std::string in = utf8Encode(c);
    char out[32];
    char* ip = in.data();
    std::size_t il = in.size();
    char* op = out;
    std::size_t ol = sizeof out;
    const locale_t before = ::uselocale(locale_);
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    const std::size_t rc = ::iconv(cd_, &ip, &il, &op, &ol);
    ::uselocale(before);
    if (rc == static_cast<std::size_t>(-1) || il != 0) return {};
    std::string result(out, static_cast<std::size_t>(op - out));
    // No transliteration is written as "?"; the letters of one are kept only when every
    // one of them is printable ASCII or a code-page-437 letter.
    if (result.empty() || result.find('?') != std::string::npos) return {};
    for (char b : result)
      if (static_cast<unsigned char>(b) < 0x20 || b == 0x7F) return {};
    return result;
  }

 private:
  locale_t locale_ = static_cast<locale_t>(nullptr);
  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
};

// The next character of a UTF-8 text at i (moved past it); false, with i moved one byte
// on, when the bytes there are not UTF-8 (a stray continuation byte, a cut sequence, an
// overlong form, a surrogate, a value above U+10FFFF).
bool nextUtf8(std::string_view s, std::size_t& i, char32_t& c) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  int more = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    c = b0;
    ++i;
    return true;
  } else if ((b0 & 0xE0) == 0xC0) {
    more = 1, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    more = 2, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    more = 3, c = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return false;
  }
  if (i + static_cast<std::size_t>(more) >= s.size()) {
    ++i;
    return false;
  }
  for (int k = 1; k <= more; ++k) {
    const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return false;
    }
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return false;
  }
  i += static_cast<std::size_t>(more) + 1;
  return true;
}

}  // namespace

std::string transliterateToCp437(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return std::string(1, static_cast<char>(c));
  if (c < 0xA0) return {};  // C0 and C1 controls, DEL
  if (const auto b = unicodeToCp437(c)) return std::string(1, static_cast<char>(*b));
  thread_local Transliterator t;
  return t.convert(c);
}

Cp437Text utf8ToCp437(std::string_view utf8) {
  Cp437Text r;
  r.text.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    if (!nextUtf8(utf8, i, c)) {
      ++r.notUtf8;
      r.changed = true;
      continue;
    }
    if (c >= 0x20 && c < 0x7F) {
      r.text.push_back(static_cast<char>(c));
      continue;
    }
    const std::string t = transliterateToCp437(c);
    if (t.empty()) ++r.dropped;
    if (t.size() != 1 || cp437ToUnicode(static_cast<std::uint8_t>(t[0])) != c) r.changed = true;
    r.text += t;
  }
  return r;
}

}  // namespace ferrolin::platform
