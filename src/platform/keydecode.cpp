#include "platform/keydecode.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/terminal.h"

namespace ferrolin::platform {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
// Held bytes that still make no key after this many are not a key; they are dropped.
constexpr std::size_t kMaxPending = 4096;

struct Mods {
  bool shift = false, alt = false, ctrl = false;
};

// The xterm modifier parameter: 1 + (shift 1 | alt 2 | ctrl 4 | meta 8).
Mods modsFromParam(int m) {
  Mods r;
  if (m < 2 || m > 16) return r;  // none, or none that a keyboard makes
  int bits = m - 1;
  r.shift = bits & 1;
  r.alt = (bits & 2) || (bits & 8);
  r.ctrl = bits & 4;
  return r;
}

// The cursor keypad, with the codes of the enhanced keyboard: plain (Shift adds nothing),
// with Ctrl, with Alt.
enum Nav { kUp, kDown, kRight, kLeft, kHome, kEnd, kPgUp, kPgDn, kIns, kDel };
constexpr std::uint8_t kNavScan[][3] = {
    {0x48, 0x8D, 0x98},  // Up
    {0x50, 0x91, 0xA0},  // Down
    {0x4D, 0x74, 0x9D},  // Right
    {0x4B, 0x73, 0x9B},  // Left
    {0x47, 0x77, 0x97},  // Home
    {0x4F, 0x75, 0x9F},  // End
    {0x49, 0x84, 0x99},  // PgUp
    {0x51, 0x76, 0xA1},  // PgDn
    {0x52, 0x92, 0xA2},  // Ins
    {0x53, 0x93, 0xA3},  // Del
};

KeyCode navKey(Nav n, Mods m) {
  int column = m.ctrl ? 1 : m.alt ? 2 : 0;
  return makeKey(kNavScan[n][column], 0);
}

// Function key n (1..12).
KeyCode functionKey(int n, Mods m) {
  if (n >= 11) {
    int base = m.ctrl ? 0x89 : m.alt ? 0x8B : m.shift ? 0x87 : 0x85;
    return makeKey(static_cast<std::uint8_t>(base + n - 11), 0);
  }
  int base = m.ctrl ? 0x5E : m.alt ? 0x68 : m.shift ? 0x54 : 0x3B;
  return makeKey(static_cast<std::uint8_t>(base + n - 1), 0);
}

// The BIOS code of a function or editing key given by its VT220 number ("\e[<n>~").
std::optional<KeyCode> tildeKey(int n, Mods m) {
  switch (n) {
    case 1:
    case 7:
      return navKey(kHome, m);
    case 2:
      return navKey(kIns, m);
    case 3:
      return navKey(kDel, m);
    case 4:
    case 8:
      return navKey(kEnd, m);
    case 5:
      return navKey(kPgUp, m);
    case 6:
      return navKey(kPgDn, m);
    default:
      break;
  }
  if (n >= 11 && n <= 15) return functionKey(n - 10, m);
  if (n >= 17 && n <= 21) return functionKey(n - 11, m);
  if (n == 23 || n == 24) return functionKey(n - 12, m);
  // 25..34 mean Shift-F1.. on one terminal and Shift-F3.. on another: not guessed at.
  return std::nullopt;
}

std::optional<KeyCode> letterKey(std::uint8_t f, Mods m) {
  switch (f) {
    case 'A':
      return navKey(kUp, m);
    case 'B':
      return navKey(kDown, m);
    case 'C':
      return navKey(kRight, m);
    case 'D':
      return navKey(kLeft, m);
    case 'H':
      return navKey(kHome, m);
    case 'F':
      return navKey(kEnd, m);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return functionKey(f - 'P' + 1, m);
    default:
      return std::nullopt;
  }
}

KeyCode withAlt(KeyCode k) {
  // Esc before a whole sequence is how some terminals send Alt with a special key.
  const std::uint8_t s = keyScan(k);
  if (s >= 0x3B && s <= 0x44) return makeKey(static_cast<std::uint8_t>(s - 0x3B + 0x68), 0);
  for (const auto& row : kNavScan)
    if (row[0] == s || row[1] == s) return makeKey(row[2], 0);
  return k;
}

struct Step {
  enum Kind { Key, Skip, More, Invalid } kind;
  std::size_t len = 0;  // bytes taken (Key, Skip) or the offending position (Invalid)
  KeyCode key = 0;
};

Step key(KeyCode k, std::size_t len) {
  return {Step::Key, len, k};
}
Step skip(std::size_t len) {
  return {Step::Skip, len, 0};
}
Step more() {
  return {Step::More, 0, 0};
}
Step invalid(std::size_t at) {
  return {Step::Invalid, at, 0};
}
Step keyOrSkip(std::optional<KeyCode> k, std::size_t len) {
  return k ? key(*k, len) : skip(len);
}

// Parameters of a CSI sequence: numbers separated by ';' (sub-parameters after ':' ignored).
std::vector<int> splitParams(std::string_view p) {
  std::vector<int> out;
  int cur = -1;
  bool sub = false;
  for (char c : p) {
    if (c == ';') {
      out.push_back(cur);
      cur = -1;
      sub = false;
    } else if (c == ':') {
      sub = true;
    } else if (c >= '0' && c <= '9' && !sub) {
      cur = (cur < 0 ? 0 : cur) * 10 + (c - '0');
      if (cur > 9999) cur = 9999;
    }
  }
  out.push_back(cur);
  return out;
}

// s[0] is Esc, s[1] is '['.
Step parseCsi(std::string_view s) {
  std::size_t i = 2;
  if (i == s.size()) return more();
  if (s[i] == '[') {  // Linux console F1..F5
    if (i + 1 == s.size()) return more();
    const auto f = static_cast<std::uint8_t>(s[i + 1]);
    if (f >= 'A' && f <= 'E') return key(functionKey(f - 'A' + 1, {}), i + 2);
    if (f >= 0x20 && f <= 0x7E) return skip(i + 2);
    return invalid(i + 1);
  }
  const std::size_t paramStart = i;
  std::size_t paramEnd = i;
  std::uint8_t final = 0;
  bool intermediates = false;
  for (; i < s.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(s[i]);
    if (c >= 0x30 && c <= 0x3F && !intermediates) {
      paramEnd = i + 1;
    } else if (c == '$' && i > paramStart) {  // rxvt: Shift with an editing key
      final = c;
      break;
    } else if (c >= 0x20 && c <= 0x2F) {
      intermediates = true;
    } else if (c >= 0x40 && c <= 0x7E) {
      final = c;
      break;
    } else {
      return invalid(i);
    }
  }
  if (final == 0) return more();
  const std::size_t len = i + 1;
  std::string_view params = s.substr(paramStart, paramEnd - paramStart);
  if (intermediates || (!params.empty() && params[0] >= 0x3C)) return skip(len);  // not a key
  const std::vector<int> p = splitParams(params);
  const int first = p[0];
  Mods m = modsFromParam(p.size() > 1 ? p[1] : 1);
  switch (final) {
    case '~':
      return keyOrSkip(tildeKey(first, m), len);
    case '^':
      m.ctrl = true;
      return keyOrSkip(tildeKey(first, m), len);
    case '$':
      m.shift = true;
      return keyOrSkip(tildeKey(first, m), len);
    case '@':
      m.ctrl = m.shift = true;
      return keyOrSkip(tildeKey(first, m), len);
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt: Shift with an arrow
      return keyOrSkip(letterKey(static_cast<std::uint8_t>(final - 'a' + 'A'), {}), len);
    case 'Z':
      return key(keys::ShiftTab, len);
    default:
      // Old xterms put the modifier first: "\e[5A".
      if (p.size() == 1 && first > 1) m = modsFromParam(first);
      return keyOrSkip(letterKey(final, m), len);
  }
}

// s[0] is Esc, s[1] is 'O'.
Step parseSs3(std::string_view s) {
  std::size_t i = 2;
  int mod = -1;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9')
      mod = std::min((mod < 0 ? 0 : mod) * 10 + (c - '0'), 999);
    else if (c == ';')
      mod = -1;
    else
      break;
  }
  if (i == s.size()) return more();
  const auto f = static_cast<std::uint8_t>(s[i]);
  const std::size_t len = i + 1;
  const bool hadDigits = i > 2;
  const Mods m = modsFromParam(mod);
  if (auto k = letterKey(f, m)) return key(*k, len);
  if (f == 'M') return key(keys::Enter, len);  // keypad Enter
  if (f >= 'a' && f <= 'd') {                  // rxvt: Ctrl with an arrow
    Mods c;
    c.ctrl = true;
    return key(*letterKey(static_cast<std::uint8_t>(f - 'a' + 'A'), c), len);
  }
  // The numeric keypad in application mode.
  static constexpr std::string_view kKeypad = "*+,-./0123456789";
  if (f >= 'j' && f <= 'y')
    return key(keyForChar(static_cast<std::uint8_t>(kKeypad[f - 'j'])), len);
  if (f == 'X') return key(keyForChar('='), len);
  if (f >= 0x40 && f <= 0x7E) return skip(len);
  return hadDigits ? skip(i) : invalid(i);
}

Step decodeEscape(std::string_view s, bool final) {
  if (s.size() == 1) return final ? key(keys::Esc, 1) : more();
  const auto c = static_cast<std::uint8_t>(s[1]);
  if (c == '[' || c == 'O') {
    Step st = c == '[' ? parseCsi(s) : parseSs3(s);
    switch (st.kind) {
      case Step::Key:
      case Step::Skip:
        return st;
      case Step::More:
        if (!final) return st;
        // Nothing more came: Esc then "[" typed quickly, Alt-O, or a cut-off sequence.
        if (s.size() == 2) return c == 'O' ? key(keys::alt('O'), 2) : key(keys::Esc, 1);
        return skip(s.size());
      case Step::Invalid:
        if (st.len == 2) return c == 'O' ? key(keys::alt('O'), 2) : key(keys::Esc, 1);
        return skip(st.len);  // the broken sequence goes, the byte that broke it stays
    }
  }
  if (c == kEsc) {
    if (s.size() == 2) return final ? key(keys::Esc, 1) : more();
    const auto d = static_cast<std::uint8_t>(s[2]);
    if (d == '[' || d == 'O') {
      Step st = decodeEscape(s.substr(1), final);
      if (st.kind == Step::More) return st;
      if (st.kind == Step::Key && st.len > 2) return key(withAlt(st.key), st.len + 1);
      if (st.kind == Step::Skip && st.len > 2) return skip(st.len + 1);
    }
    return key(keys::Esc, 1);
  }
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
    return key(keys::alt(static_cast<char>(c)), 2);
  if (c >= '1' && c <= '9') return key(keys::fn(c - '0'), 2);
  if (c == '0') return key(keys::F10, 2);
  return key(keys::Esc, 1);
}

Step decodeUtf8(std::string_view s, bool final) {
  const auto b0 = static_cast<std::uint8_t>(s[0]);
  std::size_t need;
  char32_t cp;
  std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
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
    return skip(1);
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (k >= s.size()) return final ? skip(s.size()) : more();
    const auto b = static_cast<std::uint8_t>(s[k]);
    const std::uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) return skip(k);
    cp = (cp << 6) | (b & 0x3F);
  }
  auto byte = unicodeToCp437(cp);
  if (byte && *byte >= 0x80) return key(makeKey(0, *byte), need + 1);
  return skip(need + 1);
}

Step decodeAt(std::string_view s, bool final) {
  const auto b = static_cast<std::uint8_t>(s[0]);
  if (b == kEsc) return decodeEscape(s, final);
  if (b >= 0x80) return decodeUtf8(s, final);
  switch (b) {
    case 0x00:
      return skip(1);  // Ctrl-Space: no key of ours
    case 0x08:
    case 0x7F:
      return key(keys::Backspace, 1);
    case 0x0A:
    case 0x0D:
      return key(keys::Enter, 1);
    case 0x1C:
      return key(0x2B1C, 1);  // Ctrl-backslash
    case 0x1D:
      return key(0x1B1D, 1);  // Ctrl-]
    case 0x1E:
      return key(0x071E, 1);  // Ctrl-^
    case 0x1F:
      return key(0x0C1F, 1);  // Ctrl-_
    default:
      return key(keyForChar(b), 1);
  }
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes) {
  pending_.append(bytes);
  decode(false);
}

void KeyDecoder::feed(const std::uint8_t* bytes, std::size_t n) {
  feed(std::string_view(reinterpret_cast<const char*>(bytes), n));
}

std::optional<KeyCode> KeyDecoder::next() {
  if (out_.empty()) return std::nullopt;
  KeyCode k = out_.front();
  out_.pop_front();
  return k;
}

void KeyDecoder::timeout() {
  decode(true);
}

void KeyDecoder::clear() {
  pending_.clear();
  out_.clear();
}

void KeyDecoder::decode(bool final) {
  std::size_t pos = 0;
  while (pos < pending_.size()) {
    Step st = decodeAt(std::string_view(pending_).substr(pos), final);
    if (st.kind == Step::More) {
      if (pending_.size() - pos > kMaxPending) pos = pending_.size();
      break;
    }
    if (st.kind == Step::Key) out_.push_back(st.key);
    pos += st.len > 0 ? st.len : 1;
  }
  pending_.erase(0, pos);
}

std::vector<KeyCode> decodeKeys(std::string_view bytes) {
  KeyDecoder d;
  d.feed(bytes);
  d.timeout();
  std::vector<KeyCode> out;
  while (auto k = d.next()) out.push_back(*k);
  return out;
}

}  // namespace ferrolin::platform
