#include "platform/keydecode.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/cp437.h"
#include "platform/terminal.h"

namespace ferrolin::platform {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kDelByte = 0x7F;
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
// with Ctrl, with Alt. Alt goes before Ctrl, as in the BIOS. The keypad's 5 with Num Lock
// off (the "begin" key of terminals) is there too; no screen of ours reads it.
enum Nav { kUp, kDown, kRight, kLeft, kHome, kEnd, kPgUp, kPgDn, kIns, kDel, kCentre };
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
    {0x4C, 0x8F, 0x4C},  // keypad 5
};
constexpr const char* kNavName[] = {"Up",   "Down", "Right", "Left", "Home",    "End",
                                    "PgUp", "PgDn", "Ins",   "Del",  "Keypad-5"};

KeyCode navKey(Nav n, Mods m) {
  int column = m.alt ? 2 : m.ctrl ? 1 : 0;
  return makeKey(kNavScan[n][column], 0);
}

// Function key n (1..12).
KeyCode functionKey(int n, Mods m) {
  if (n >= 11) {
    int base = m.alt ? 0x8B : m.ctrl ? 0x89 : m.shift ? 0x87 : 0x85;
    return makeKey(static_cast<std::uint8_t>(base + n - 11), 0);
  }
  int base = m.alt ? 0x68 : m.ctrl ? 0x5E : m.shift ? 0x54 : 0x3B;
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
  // 25..34 mean Shift-F1.. on one terminal and Shift-F3.. on another: without the
  // terminal's description they are not guessed at.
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
    case 'E':  // xterm and VTE: the keypad's 5 with Num Lock off
    case 'G':  // the Linux console's
      return navKey(kCentre, m);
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
  if (keyChar(k) != 0) return k;
  if (s >= 0x3B && s <= 0x44) return makeKey(static_cast<std::uint8_t>(s - 0x3B + 0x68), 0);
  if (s == 0x85 || s == 0x86) return makeKey(static_cast<std::uint8_t>(s - 0x85 + 0x8B), 0);
  for (const auto& row : kNavScan)
    if (row[0] == s || row[1] == s) return makeKey(row[2], 0);
  return k;
}

struct Step {
  enum Kind { Key, Skip, More, Invalid, Text } kind;
  std::size_t len = 0;  // bytes taken (Key, Skip, Text) or the offending position (Invalid)
  KeyCode key = 0;
  std::string text;  // Text: code-page-437 characters, each typed as its key
};

Step key(KeyCode k, std::size_t len) {
  return {Step::Key, len, k, {}};
}
Step skip(std::size_t len) {
  return {Step::Skip, len, 0, {}};
}
Step more() {
  return {Step::More, 0, 0, {}};
}
Step invalid(std::size_t at) {
  return {Step::Invalid, at, 0, {}};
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

// The three bytes after "\e[M" of a mouse report: button, column and row, each 32 + the
// value; terminals with wide coordinates send a value as a two-byte UTF-8 character.
Step mouseReport(std::string_view s, std::size_t at, bool final) {
  std::size_t i = at;
  for (int field = 0; field < 3; ++field) {
    if (i == s.size()) return final ? skip(i) : more();
    const auto b = static_cast<std::uint8_t>(s[i]);
    if (b < 0x20 || b == kDelByte) return skip(i);  // not a report after all: what follows stays
    std::size_t width = b >= 0xC2 && b <= 0xDF ? 2 : 1;
    if (i + width > s.size()) return final ? skip(s.size()) : more();
    i += width;
  }
  return skip(i);
}

// s[0] is Esc, s[1] is '['.
Step parseCsi(std::string_view s, bool final) {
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
  std::uint8_t final_ = 0;
  bool intermediates = false, malformed = false;
  for (; i < s.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(s[i]);
    if (c >= 0x30 && c <= 0x3F) {
      // A parameter byte after an intermediate one breaks the form, not the sequence: it
      // still runs to its final byte and goes as a whole.
      if (intermediates)
        malformed = true;
      else
        paramEnd = i + 1;
    } else if (c == '$' && i > paramStart && !intermediates) {  // rxvt: Shift, editing key
      final_ = c;
      break;
    } else if (c >= 0x20 && c <= 0x2F) {
      intermediates = true;
    } else if (c >= 0x40 && c <= 0x7E) {
      final_ = c;
      break;
    } else {
      return invalid(i);
    }
  }
  if (final_ == 0) return more();
  const std::size_t len = i + 1;
  std::string_view params = s.substr(paramStart, paramEnd - paramStart);
  if (intermediates || malformed) return skip(len);
  if (final_ == 'M' && params.empty()) return mouseReport(s, len, final);
  if (!params.empty() && params[0] >= 0x3C) return skip(len);  // "\e[<..M", "\e[?..c"
  const std::vector<int> p = splitParams(params);
  const int first = p[0];
  Mods m = modsFromParam(p.size() > 1 ? p[1] : 1);
  switch (final_) {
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
      return keyOrSkip(letterKey(static_cast<std::uint8_t>(final_ - 'a' + 'A'), {}), len);
    case 'Z':
      return key(keys::ShiftTab, len);
    default:
      // Old xterms put the modifier first: "\e[5A".
      if (p.size() == 1 && first > 1) m = modsFromParam(first);
      return keyOrSkip(letterKey(final_, m), len);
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

// The string of a terminal reply: s[0] is Esc, s[1] introduces an OSC (']'), DCS ('P') or
// APC ('_'). It runs to BEL or ST (Esc '\'); an Esc before anything else ends it too, and
// that Esc begins whatever comes next.
Step parseString(std::string_view s, bool final) {
  for (std::size_t i = 2; i < s.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(s[i]);
    if (c == 0x07 || c == 0x18 || c == 0x1A) return skip(i + 1);  // BEL ends; CAN, SUB cancel
    if (c == kEsc) {
      if (i + 1 == s.size()) return final ? (i == 2 ? invalid(2) : skip(i)) : more();
      if (s[i + 1] == '\\') return skip(i + 2);
      return i == 2 ? invalid(2) : skip(i);  // nothing in it: the introducer was a key
    }
  }
  return final ? skip(s.size()) : more();
}

class Decoding {
 public:
  explicit Decoding(const std::vector<TerminalKey>& table) : table_(table) {}

  Step at(std::string_view s, bool final) const {
    const auto b = static_cast<std::uint8_t>(s[0]);
    if (!table_.empty() && (b == kEsc || b == kDelByte)) {
      const Step t = fromTable(s, final);
      if (t.kind != Step::Invalid) return t;
    }
    if (b == kEsc) return escape(s, final);
    if (b >= 0x80) return utf8(s, final);
    switch (b) {
      case 0x00:
        return skip(1);  // Ctrl-Space: no key of ours
      case 0x08:
      case kDelByte:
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

 private:
  // The longest string of the terminal's table that the held bytes begin with. While the
  // bytes could still grow into a longer one, they wait. Invalid: the table does not know
  // them.
  Step fromTable(std::string_view s, bool final) const {
    const TerminalKey* best = nullptr;
    bool longer = false;
    for (const TerminalKey& t : table_) {
      if (t.bytes.size() <= s.size()) {
        if (s.substr(0, t.bytes.size()) == t.bytes &&
            (!best || t.bytes.size() > best->bytes.size()))
          best = &t;
      } else if (std::string_view(t.bytes).substr(0, s.size()) == s) {
        longer = true;
      }
    }
    if (longer && !final) return more();
    if (best) return key(best->key, best->bytes.size());
    return invalid(0);
  }

  Step escape(std::string_view s, bool final) const {
    if (s.size() == 1) return final ? key(keys::Esc, 1) : more();
    const auto c = static_cast<std::uint8_t>(s[1]);
    if (c == '[' || c == 'O') {
      Step st = c == '[' ? parseCsi(s, final) : parseSs3(s);
      switch (st.kind) {
        case Step::Key:
        case Step::Skip:
        case Step::Text:  // never from a sequence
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
    if (c == ']' || c == 'P' || c == '_') {
      // Alone, these are still keys (Esc then "]", Alt-P, Esc then "_") once the wait is over.
      const Step st = s.size() == 2 && final ? invalid(2) : parseString(s, final);
      if (st.kind != Step::Invalid) return st;
      return c == 'P' ? key(keys::alt('P'), 2) : key(keys::Esc, 1);
    }
    if (c == kEsc) {
      if (s.size() == 2) return final ? key(keys::Esc, 1) : more();
      const std::string_view rest = s.substr(1);
      if (!table_.empty()) {
        const Step t = fromTable(rest, final);
        if (t.kind == Step::More) return t;
        if (t.kind == Step::Key && t.len > 1) return key(withAlt(t.key), t.len + 1);
      }
      const auto d = static_cast<std::uint8_t>(s[2]);
      if (d == '[' || d == 'O') {
        Step st = escape(rest, final);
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

  static Step utf8(std::string_view s, bool final) {
    std::size_t len = 0;
    bool cutOff = false;
    const std::optional<char32_t> decoded = nextUtf8(s, len, &cutOff);
    if (!decoded) return cutOff && !final ? more() : skip(len);
    const char32_t cp = *decoded;
    auto byte = unicodeToCp437(cp);
    if (byte && *byte >= 0x80) return key(makeKey(0, *byte), len);
    // A letter the code page does not have is typed as its nearest letters ("Ø" as "O");
    // one without any is dropped.
    if (!byte) {
      std::string t = transliterateToCp437(cp);
      if (!t.empty()) return {Step::Text, len, 0, std::move(t)};
    }
    return skip(len);
  }

  const std::vector<TerminalKey>& table_;
};

// ---- the capabilities of terminfo and their keys ---------------------------------------------

// Where a description puts the function keys above F12. Most number them twelve to a
// modifier, as xterm does: F13..F24 are Shift-F1..F12, then Ctrl, Ctrl-Shift, Alt,
// Alt-Shift. Descriptions in the VT220's numbering (kf13 is "\e[25~": the Linux console,
// rxvt, PuTTY) have the keys F11..F20, which their PC keyboards send for Shift-F1..F10 (F11
// and F12 for the keys so labelled, F13..F20 for Shift-F3..F10); rxvt and Eterm go on with
// Shift-F11, F12, then Ctrl-F1..F12, then Ctrl with F13..F20 and F11, F12 for Ctrl-Shift.
enum class Numbering { PerModifier, Vt220 };

std::optional<KeyCode> functionCapKey(int n, Numbering numbering) {
  if (n < 1) return std::nullopt;
  if (n <= 12) return functionKey(n, {});
  Mods m;
  if (numbering == Numbering::PerModifier) {
    const int group = (n - 1) / 12;
    const int f = (n - 1) % 12 + 1;
    if (group > 5) return std::nullopt;
    m.shift = group == 1 || group == 3 || group == 5;
    m.ctrl = group == 2 || group == 3;
    m.alt = group == 4 || group == 5;
    return functionKey(f, m);
  }
  m.shift = true;
  if (n <= 22) return functionKey(n - 10, m);
  m.shift = false;
  m.ctrl = true;
  if (n <= 34) return functionKey(n - 22, m);
  m.shift = true;
  if (n <= 44) return functionKey(n - 32, m);
  return std::nullopt;
}

struct NavCap {
  const char* base;  // "UP" in kUP, kUP3..kUP8
  Nav nav;
};
constexpr NavCap kNavCaps[] = {{"UP", kUp},    {"DN", kDown}, {"LFT", kLeft},  {"RIT", kRight},
                               {"HOM", kHome}, {"END", kEnd}, {"PRV", kPgUp},  {"NXT", kPgDn},
                               {"IC", kIns},   {"DC", kDel},  {"BEG", kCentre}};

struct PlainCap {
  const char* name;
  std::optional<Nav> nav;
  KeyCode key;
};
// Keys without modifiers. Find and Select of the VT220's editing keypad sit where the PC
// has Home and End, and terminals of that kind send them for those keys.
constexpr PlainCap kPlainCaps[] = {
    {"kcbt", std::nullopt, keys::ShiftTab},
    {"kcuu1", kUp, 0},
    {"kcud1", kDown, 0},
    {"kcub1", kLeft, 0},
    {"kcuf1", kRight, 0},
    {"khome", kHome, 0},
    {"kend", kEnd, 0},
    {"kpp", kPgUp, 0},
    {"knp", kPgDn, 0},
    {"kich1", kIns, 0},
    {"kdch1", kDel, 0},
    {"kent", std::nullopt, keys::Enter},
    {"kbs", std::nullopt, keys::Backspace},
    {"kfnd", kHome, 0},
    {"kslt", kEnd, 0},
};

// The keypad's corner and centre keys. What they send depends on Num Lock and on the
// keypad mode: the application keypad's digits, or the cursor keys in their places.
struct KeypadCap {
  const char* name;
  Nav numLockOff;
};
constexpr KeypadCap kKeypadCaps[] = {{"ka1", kHome}, {"ka3", kPgUp}, {"kb2", kCentre},
                                     {"kc1", kEnd},  {"kc3", kPgDn}, {"kbeg", kCentre}};

std::vector<std::string> makeNames() {
  std::vector<std::string> names;
  for (const PlainCap& c : kPlainCaps)
    if (std::string_view(c.name) != "kfnd" && std::string_view(c.name) != "kslt")
      names.emplace_back(c.name);
  for (int n = 1; n <= 12; ++n) names.push_back("kf" + std::to_string(n));
  // Shifted forms (kLFT is standard, kUP an extension), then the modifiers 3..8 (Alt,
  // Shift-Alt, Ctrl, Ctrl-Shift, Ctrl-Alt, all three) as ncurses names them.
  for (const NavCap& c : kNavCaps) names.push_back(std::string("k") + c.base);
  for (int mod = 3; mod <= 8; ++mod)
    for (const NavCap& c : kNavCaps)
      names.push_back(std::string("k") + c.base + std::to_string(mod));
  names.emplace_back("kfnd");
  names.emplace_back("kslt");
  for (int n = 13; n <= 63; ++n) names.push_back("kf" + std::to_string(n));
  for (const KeypadCap& c : kKeypadCaps) names.emplace_back(c.name);
  return names;
}

// The key a capability stands for, as far as its name says.
std::optional<KeyCode> capabilityKey(std::string_view name, std::string_view bytes,
                                     Numbering numbering) {
  for (const PlainCap& c : kPlainCaps)
    if (name == c.name) return c.nav ? navKey(*c.nav, {}) : c.key;
  for (const KeypadCap& c : kKeypadCaps) {
    if (name != c.name) continue;
    const std::vector<KeyCode> k = decodeKeys(bytes);
    if (k.size() == 1) return k[0];
    return navKey(c.numLockOff, {});
  }
  if (name.size() > 2 && name.substr(0, 2) == "kf") {
    int n = 0;
    for (char ch : name.substr(2)) {
      if (ch < '0' || ch > '9') return std::nullopt;
      n = n * 10 + (ch - '0');
    }
    return functionCapKey(n, numbering);
  }
  for (const NavCap& c : kNavCaps) {
    const std::string base = std::string("k") + c.base;
    if (name.substr(0, base.size()) != base) continue;
    const std::string_view rest = name.substr(base.size());
    if (rest.empty()) return navKey(c.nav, {});  // Shift adds nothing to these keys
    if (rest.size() == 1 && rest[0] >= '3' && rest[0] <= '8')
      return navKey(c.nav, modsFromParam(rest[0] - '0'));
  }
  return std::nullopt;
}

Numbering numberingOf(const TerminfoStrings& strings) {
  auto it = strings.find("kf13");
  return it != strings.end() && it->second == "\x1b[25~" ? Numbering::Vt220
                                                         : Numbering::PerModifier;
}

}  // namespace

const std::vector<std::string>& terminfoKeyNames() {
  static const std::vector<std::string> names = makeNames();
  return names;
}

std::vector<TerminalKey> terminalKeys(const TerminfoStrings& strings) {
  const Numbering numbering = numberingOf(strings);
  auto kbs = strings.find("kbs");
  const bool backspaceIsBs = kbs != strings.end() && kbs->second == "\b";
  std::vector<TerminalKey> table;
  // The first capability with a string keeps it: Shift-Tab before a Shift-F2 that shares it.
  auto add = [&](const std::string& bytes, KeyCode k, const std::string& name) {
    if (std::none_of(table.begin(), table.end(),
                     [&](const TerminalKey& t) { return t.bytes == bytes; }))
      table.push_back({bytes, k, name});
  };
  for (const std::string& name : terminfoKeyNames()) {
    auto it = strings.find(name);
    if (it == strings.end() || it->second.empty()) continue;
    const std::string& bytes = it->second;
    if (static_cast<std::uint8_t>(bytes[0]) != kEsc &&
        !(name == "kdch1" && bytes == "\x7f" && backspaceIsBs))
      continue;
    // Esc and a letter or digit stay Alt-letter and the Esc-digit function keys everywhere.
    if (bytes.size() == 2 && bytes[0] == '\x1b' &&
        std::isalnum(static_cast<unsigned char>(bytes[1])))
      continue;
    const std::optional<KeyCode> k = capabilityKey(name, bytes, numbering);
    if (!k) continue;
    add(bytes, *k, name);
    // A description gives the cursor keys of one cursor mode; the terminal sends the other
    // mode's form ("\e[A" against "\eOA") when a program before us left it in that mode.
    // Those strings stay the cursor keys.
    static constexpr std::string_view kModal[] = {"kcuu1", "kcud1", "kcub1",
                                                  "kcuf1", "khome", "kend"};
    if (bytes.size() == 3 && (bytes[1] == '[' || bytes[1] == 'O') &&
        std::find(std::begin(kModal), std::end(kModal), name) != std::end(kModal)) {
      std::string other = bytes;
      other[1] = bytes[1] == '[' ? 'O' : '[';
      add(other, *k, name + " in the other cursor mode");
    }
  }
  return table;
}

KeyDecoder::KeyDecoder(std::vector<TerminalKey> terminalKeys) {
  setTerminalKeys(std::move(terminalKeys));
}

void KeyDecoder::setTerminalKeys(std::vector<TerminalKey> terminalKeys) {
  terminalKeys.erase(std::remove_if(terminalKeys.begin(), terminalKeys.end(),
                                    [](const TerminalKey& t) { return t.bytes.empty(); }),
                     terminalKeys.end());
  std::sort(terminalKeys.begin(), terminalKeys.end(),
            [](const TerminalKey& a, const TerminalKey& b) { return a.bytes < b.bytes; });
  table_ = std::move(terminalKeys);
}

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
  const Decoding decoding(table_);
  std::size_t pos = 0;
  while (pos < pending_.size()) {
    Step st = decoding.at(std::string_view(pending_).substr(pos), final);
    if (st.kind == Step::More) {
      if (pending_.size() - pos > kMaxPending) pos = pending_.size();
      break;
    }
    if (st.kind == Step::Key) out_.push_back(st.key);
    if (st.kind == Step::Text)
      for (char c : st.text) out_.push_back(keyForChar(static_cast<std::uint8_t>(c)));
    pos += st.len > 0 ? st.len : 1;
  }
  pending_.erase(0, pos);
}

std::vector<KeyCode> decodeKeys(std::string_view bytes,
                                const std::vector<TerminalKey>& terminalKeys) {
  KeyDecoder d(terminalKeys);
  d.feed(bytes);
  d.timeout();
  std::vector<KeyCode> out;
  while (auto k = d.next()) out.push_back(*k);
  return out;
}

// ---- names, for people ---------------------------------------------------------------------

std::string keyName(KeyCode k) {
  const std::uint8_t scan = keyScan(k), ch = keyChar(k);
  auto hex = [&] {
    char buf[16];
    std::snprintf(buf, sizeof buf, "key %04X", k);
    return std::string(buf);
  };
  if (ch == 0 && scan != 0) {
    if (k == keys::ShiftTab) return "Shift-Tab";
    struct Range {
      std::uint8_t first, last, first11;
      const char* prefix;
    };
    static constexpr Range kFn[] = {{0x3B, 0x44, 0x85, ""},
                                    {0x54, 0x5D, 0x87, "Shift-"},
                                    {0x5E, 0x67, 0x89, "Ctrl-"},
                                    {0x68, 0x71, 0x8B, "Alt-"}};
    for (const Range& r : kFn) {
      if (scan >= r.first && scan <= r.last)
        return r.prefix + ("F" + std::to_string(scan - r.first + 1));
      if (scan == r.first11 || scan == r.first11 + 1)
        return r.prefix + ("F" + std::to_string(scan - r.first11 + 11));
    }
    static constexpr const char* kColumn[] = {"", "Ctrl-", "Alt-"};
    for (int n = 0; n <= kCentre; ++n)
      for (int c = 0; c < 3; ++c)
        if (kNavScan[n][c] == scan) return std::string(kColumn[c]) + kNavName[n];
    for (int i = 0; i < 26; ++i)
      if (keys::kLetterScan[i] == scan) return std::string("Alt-") + static_cast<char>('A' + i);
    return hex();
  }
  switch (k) {
    case keys::Enter:
      return "Enter";
    case keys::Tab:
      return "Tab";
    case keys::Backspace:
      return "Backspace";
    case keys::CtrlBackspace:
      return "Ctrl-Backspace";
    case keys::Esc:
      return "Esc";
    case 0x2B1C:
      return "Ctrl-\\";
    case 0x1B1D:
      return "Ctrl-]";
    case 0x071E:
      return "Ctrl-^";
    case 0x0C1F:
      return "Ctrl-_";
    default:
      break;
  }
  if (ch >= 1 && ch <= 26 && keys::ctrl(static_cast<char>('A' + ch - 1)) == k)
    return std::string("Ctrl-") + static_cast<char>('A' + ch - 1);
  if (ch == ' ') return "Space";
  if (ch > 0x20 && ch < 0x7F) return std::string("'") + static_cast<char>(ch) + "'";
  if (ch >= 0x80) return "'" + utf8Encode(cp437ToUnicode(ch)) + "'";
  return hex();
}

std::string visibleBytes(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == kEsc) {
      out += "\\E";
    } else if (c == kDelByte) {
      out += "^?";
    } else if (c < 0x20) {
      out += '^';
      out += static_cast<char>(c + '@');
    } else if (c == '\\' || c == '^') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x80) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {

// The keys some screen of the program reacts to; the rest decode but do nothing.
bool programReads(KeyCode k) {
  static constexpr KeyCode kRead[] = {
      keys::ShiftTab, keys::AltF1,     keys::AltF2,   keys::AltF3,     keys::AltF4,
      keys::Home,     keys::Up,        keys::PgUp,    keys::Left,      keys::Right,
      keys::End,      keys::Down,      keys::PgDn,    keys::Ins,       keys::Del,
      keys::CtrlLeft, keys::CtrlRight, keys::CtrlEnd, keys::CtrlPgDn,  keys::CtrlHome,
      keys::CtrlPgUp, keys::Enter,     keys::Tab,     keys::Backspace, keys::Esc};
  if (keyScan(k) >= 0x3B && keyScan(k) <= 0x44 && keyChar(k) == 0) return true;  // F1..F10
  if (keyChar(k) != 0 && k != keys::CtrlBackspace) return true;                  // typed characters
  for (int i = 0; i < 26; ++i)
    if (k == keys::alt(static_cast<char>('A' + i))) return true;
  return std::find(std::begin(kRead), std::end(kRead), k) != std::end(kRead);
}

}  // namespace

std::string describeTerminalKeys(const std::string& terminalName, const TerminfoStrings& strings) {
  const std::vector<TerminalKey> table = terminalKeys(strings);
  const Numbering numbering = numberingOf(strings);
  auto keysText = [](const std::vector<KeyCode>& ks) {
    if (ks.empty()) return std::string("nothing");
    std::string s;
    for (KeyCode k : ks) s += (s.empty() ? "" : ", ") + keyName(k);
    return s;
  };
  std::string out = "Key strings of the terminal type \"" + terminalName +
                    "\"\n(its terminal description) and the key each one gives:\n";
  // Rows fit an 80-column console: a note too long for its column goes on below it, broken
  // between words.
  constexpr std::size_t kWidth = 79, kNoteColumn = 39;
  auto row = [&](const std::string& a, const std::string& b, const std::string& c,
                 const std::string& note) {
    char line[320];
    std::snprintf(line, sizeof line, "  %-8s %-12s %-14s ", a.c_str(), b.c_str(), c.c_str());
    std::string l = line;
    std::size_t at = 0;
    while (at < note.size()) {
      std::size_t room = kWidth > l.size() ? kWidth - l.size() : 0;
      std::size_t end = note.size();
      if (end - at > room) {
        // Between two notes where they are more than one, else between words.
        const std::size_t semicolon = note.rfind("; ", at + room);
        end = semicolon != std::string::npos && semicolon > at && semicolon + 1 - at <= room
                  ? semicolon + 1
                  : note.rfind(' ', at + room);
        if (end == std::string::npos || end <= at) end = note.find(' ', at);
        if (end == std::string::npos) end = note.size();
      }
      l += note.substr(at, end - at);
      at = end;
      while (at < note.size() && note[at] == ' ') ++at;
      if (at < note.size()) {
        l.erase(l.find_last_not_of(' ') + 1);
        out += l + "\n";
        l.assign(kNoteColumn, ' ');
      }
    }
    l.erase(l.find_last_not_of(' ') + 1);
    out += l + "\n";
  };
  row("Name", "Sends", "Key", "Note");
  int shown = 0;
  for (const std::string& name : terminfoKeyNames()) {
    auto it = strings.find(name);
    if (it == strings.end() || it->second.empty()) continue;
    const std::string& bytes = it->second;
    const std::vector<KeyCode> keys = decodeKeys(bytes, table);
    const std::string got = keysText(keys);
    const std::string alone = keysText(decodeKeys(bytes));
    const std::optional<KeyCode> own = capabilityKey(name, bytes, numbering);
    std::vector<std::string> notes;
    auto entry = std::find_if(table.begin(), table.end(),
                              [&](const TerminalKey& t) { return t.bytes == bytes; });
    if (own && (keys.size() != 1 || keys[0] != *own)) {
      std::string why = keyName(*own) + " by its name, but ";
      if (entry != table.end() && entry->name != name)
        why += "the same string as " + entry->name;
      else if (bytes.size() == 2 && bytes[0] == '\x1b')
        why += "Esc and a letter or digit is always that key";
      else
        why += "the string of that key on every terminal";
      notes.push_back(why);
    } else if (alone != got) {
      notes.push_back("without the description: " + alone);
    }
    if (keys.size() == 1 && !programReads(keys[0])) notes.emplace_back("no screen uses it");
    std::string note;
    for (const std::string& n : notes) note += (note.empty() ? "" : "; ") + n;
    row(name, visibleBytes(bytes), got, note);
    ++shown;
  }
  if (shown == 0) out += "  (the description holds no key strings)\n";
  out +=
      "Keys the description does not name are read by the built-in rules (xterm, the\n"
      "Linux console, rxvt, screen and tmux). Esc followed quickly by 1..9, 0 gives\n"
      "F1..F10 on any terminal; a lone Esc is taken after " +
      std::to_string(KeyDecoder::kEscapeWaitMs) + " ms.\n";
  return out;
}

}  // namespace ferrolin::platform
