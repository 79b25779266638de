// Letters a terminal or a file gives in Unicode that code page 437 does not have, brought to
// their nearest code-page-437 letters by iconv's transliteration.
//
// The transliteration rules come from the locale of the calling thread. The shop's locale
// (another language's rules, or the plain C locale, which knows almost none) must not decide
// what is stored, so every conversion runs under C.UTF-8, whose rules take the accents off
// and spell out ligatures ("Ø" gives "O", "Œ" gives "OE", "€" gives "EUR").
#include <iconv.h>
#include <locale.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/cp437.h"

namespace ferrolin::platform {

namespace {

class Transliterator {
 public:
  Transliterator()
      : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))),
        cd_(iconv_open("CP437//TRANSLIT", "UTF-8")) {}
  ~Transliterator() {
    if (cd_ != kNoConverter) iconv_close(cd_);
    if (locale_ != static_cast<locale_t>(nullptr)) freelocale(locale_);
  }
  Transliterator(const Transliterator&) = delete;
  Transliterator& operator=(const Transliterator&) = delete;

  std::string convert(char32_t c) {
    if (cd_ == kNoConverter) return {};
    std::string in = utf8Encode(c);
    char out[32];
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out;
    std::size_t outLeft = sizeof out;
    const locale_t before = locale_ != static_cast<locale_t>(nullptr)
                                ? uselocale(locale_)
                                : static_cast<locale_t>(nullptr);
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a fresh start: no shift state kept
    const std::size_t r = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
    if (before != static_cast<locale_t>(nullptr)) uselocale(before);
    if (r == static_cast<std::size_t>(-1) || inLeft != 0) return {};
    std::string result;
    for (const char* p = out; p < outPtr; ++p) {
      const auto b = static_cast<std::uint8_t>(*p);
      // Only characters one can type: control codes would come out as keys.
      if (b >= 32 && b != 127) result.push_back(static_cast<char>(b));
    }
    // iconv writes "?" for a character it has no rule for: that one has no transliteration.
    if (result.find_first_not_of('?') == std::string::npos) return {};
    return result;
  }

 private:
  static inline const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
  locale_t locale_;
  iconv_t cd_;
};

}  // namespace

std::string transliterateToCp437(char32_t c) {
  if (auto b = unicodeToCp437(c)) return std::string(1, static_cast<char>(*b));
  if (c < 0x80 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
  thread_local Transliterator t;
  return t.convert(c);
}

std::optional<char32_t> nextUtf8(std::string_view s, std::size_t& pos, bool* cutOff) {
  if (cutOff) *cutOff = false;
  if (pos >= s.size()) return std::nullopt;
  const auto b0 = static_cast<std::uint8_t>(s[pos]);
  std::size_t need = 0;
  char32_t cp = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++pos;
    return std::nullopt;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    const std::size_t at = pos + k;
    const std::uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (at >= s.size()) {
      if (cutOff) *cutOff = true;
      pos = s.size();
      return std::nullopt;
    }
    if (static_cast<std::uint8_t>(s[at]) < l || static_cast<std::uint8_t>(s[at]) > h) {
      pos = at;  // the broken sequence is passed; a byte that may start another stays
      return std::nullopt;
    }
    cp = (cp << 6) | (static_cast<std::uint8_t>(s[at]) & 0x3F);
  }
  pos += need + 1;
  return cp;
}

std::string utf8ToCp437(std::string_view utf8) {
  return utf8ToCp437Counted(utf8).text;
}

Cp437Text utf8ToCp437Counted(std::string_view utf8) {
  Cp437Text r;
  r.text.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const auto c = nextUtf8(utf8, pos);
    if (!c) {
      ++r.notUtf8;
    } else if (*c < 0x80) {
      r.text.push_back(static_cast<char>(*c));
    } else {
      const std::string t = transliterateToCp437(*c);
      if (t.empty()) ++r.dropped;
      r.text += t;
    }
  }
  return r;
}

}  // namespace ferrolin::platform
