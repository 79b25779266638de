// Every key string in the terminal descriptions installed on this machine, decoded as the
// program decodes it on that terminal, against the PC key the string's capability names.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/keydecode.h"
#include "platform/terminal.h"
#include "ui/curses_terminal.h"

namespace ferrolin::platform {
namespace {

// Terminals shops run the program on: consoles, terminal windows of every desktop, the
// Windows and Mac clients, multiplexers, and the DEC terminals others imitate.
// clang-format off
const char* const kTerminals[] = {
    "xterm", "xterm-256color", "xterm-color", "xterm-16color", "xterm-vt220", "linux",
    "linux-16color", "screen", "screen-256color", "screen.xterm-256color", "tmux",
    "tmux-256color", "rxvt", "rxvt-256color", "rxvt-unicode", "rxvt-unicode-256color", "putty",
    "putty-256color", "konsole", "konsole-256color", "gnome", "gnome-256color", "vte",
    "vte-256color", "st", "st-256color", "alacritty", "kitty", "vt100", "vt102", "vt220",
    "vt320", "Eterm", "Eterm-color", "iTerm.app", "iTerm2.app", "nsterm", "mlterm",
    "ms-terminal", "mintty", "cygwin", "teraterm", "xfce", "terminator", "ansi", "pcansi",
    "cons25", "scoansi", "sun", "hurd",
};

// The entries that number their function keys as the VT220 did (F11..F20, which their PC
// keyboards send for Shift-F1..F10); the others number them twelve to a modifier.
const std::set<std::string> kVt220Numbering = {
    "xterm-color", "xterm-vt220", "linux", "linux-16color", "rxvt", "rxvt-256color",
    "rxvt-unicode", "rxvt-unicode-256color", "putty", "putty-256color", "vt220", "vt320",
    "Eterm", "Eterm-color", "nsterm", "cygwin", "teraterm", "terminator", "hurd",
};
// clang-format on

// The BIOS codes, written out here rather than taken from the decoder.
struct Nav {
  const char* cap;   // the plain capability
  const char* base;  // its modified forms: kUP, kUP3..kUP8
  KeyCode plain, ctrl, alt;
};
constexpr Nav kNav[] = {
    {"kcuu1", "kUP", 0x4800, 0x8D00, 0x9800},  {"kcud1", "kDN", 0x5000, 0x9100, 0xA000},
    {"kcub1", "kLFT", 0x4B00, 0x7300, 0x9B00}, {"kcuf1", "kRIT", 0x4D00, 0x7400, 0x9D00},
    {"khome", "kHOM", 0x4700, 0x7700, 0x9700}, {"kend", "kEND", 0x4F00, 0x7500, 0x9F00},
    {"kpp", "kPRV", 0x4900, 0x8400, 0x9900},   {"knp", "kNXT", 0x5100, 0x7600, 0xA100},
    {"kich1", "kIC", 0x5200, 0x9200, 0xA200},  {"kdch1", "kDC", 0x5300, 0x9300, 0xA300},
    {"", "kBEG", 0x4C00, 0x8F00, 0x4C00},  // Shift with the keypad's centre
};

std::optional<KeyCode> functionKeyCode(int n, bool vt220) {
  // F1..F10 and F11, F12 of the PC keyboard: plain, Shift, Ctrl, Alt.
  constexpr std::uint8_t kLow[] = {0x3B, 0x54, 0x5E, 0x68}, kHigh[] = {0x85, 0x87, 0x89, 0x8B};
  auto f = [&](int shift, int k) {
    return static_cast<KeyCode>(((k <= 10 ? kLow[shift] + k - 1 : kHigh[shift] + k - 11) & 0xFF)
                                << 8);
  };
  if (n <= 12) return f(0, n);
  if (vt220) {
    if (n <= 22) return f(1, n - 10);  // F13..F20 are Shift-F3..F10, then Shift-F11, F12
    if (n <= 34) return f(2, n - 22);  // Ctrl-F1..F12
    if (n <= 44) return f(2, n - 32);  // Ctrl with F13..F20, F11, F12: Ctrl-Shift, as Ctrl
    return std::nullopt;
  }
  // Shift, Ctrl, Ctrl-Shift, Alt, Alt-Shift; the BIOS has no Ctrl-Shift nor Alt-Shift codes
  // of its own and gives Ctrl and Alt.
  constexpr int kGroup[] = {0, 1, 2, 2, 3, 3};
  const int group = (n - 1) / 12;
  if (group > 5) return std::nullopt;
  return f(kGroup[group], (n - 1) % 12 + 1);
}

// The key a capability of this entry names.
std::optional<KeyCode> expectedKey(const std::string& cap, const std::string& bytes,
                                   const TerminfoStrings& entry, bool vt220) {
  if (cap == "kcbt") return 0x0F00;
  if (cap == "kbs") return 0x0E08;
  if (cap == "kent") return 0x1C0D;
  if (cap == "kfnd") return 0x4700;  // the VT220's Find and Select, where Home and End are
  if (cap == "kslt") return 0x4F00;
  if (cap.rfind("kf", 0) == 0 && cap.size() > 2 && isdigit(cap[2]))
    return functionKeyCode(std::stoi(cap.substr(2)), vt220);
  for (const Nav& n : kNav) {
    if (cap == n.cap || cap == n.base) return n.plain;  // Shift adds nothing to these
    if (cap.size() == std::string(n.base).size() + 1 && cap.rfind(n.base, 0) == 0) {
      const int mod = cap.back() - '0';  // 3 Alt, 4 Shift-Alt, 5 Ctrl, 6 Ctrl-Shift, 7, 8
      return mod == 5 || mod == 6 ? n.ctrl : n.alt;  // with Ctrl and Alt, Alt wins
    }
  }
  // Keypad corners and centre: the editing key the entry sends the same for, else the
  // application keypad's character, else the key in that place with Num Lock off.
  struct Pad {
    const char* cap;
    KeyCode numLockOff;
  };
  constexpr Pad kPad[] = {{"ka1", 0x4700}, {"ka3", 0x4900}, {"kb2", 0x4C00},
                          {"kc1", 0x4F00}, {"kc3", 0x5100}, {"kbeg", 0x4C00}};
  for (const Pad& p : kPad) {
    if (cap != p.cap) continue;
    for (const char* edit : {"khome", "kend", "kpp", "knp"}) {
      auto it = entry.find(edit);
      if (it != entry.end() && it->second == bytes) return expectedKey(edit, bytes, entry, vt220);
    }
    const std::string appKeypad = "pqrstuvwxyn";  // 0..9 and the point
    if (bytes.size() == 3 && bytes.substr(0, 2) == "\x1bO" &&
        appKeypad.find(bytes[2]) != std::string::npos)
      return keyForChar(static_cast<std::uint8_t>("0123456789."[appKeypad.find(bytes[2])]));
    return p.numLockOff;
  }
  return std::nullopt;
}

std::pair<std::string, KeyCode> ownerOf(const std::string& bytes, const TerminfoStrings& entry,
                                        bool vt220) {
  if (bytes.size() == 2 && bytes[0] == '\x1b' && isalpha(static_cast<unsigned char>(bytes[1])))
    return {"Alt-letter", keys::alt(bytes[1])};
  if (bytes.size() == 2 && bytes[0] == '\x1b' && isdigit(static_cast<unsigned char>(bytes[1])))
    return {"Esc-digit", keys::fn(bytes[1] == '0' ? 10 : bytes[1] - '0')};
  for (const char* cursor : {"kcuu1", "kcud1", "kcub1", "kcuf1", "khome", "kend"}) {
    auto it = entry.find(cursor);
    if (it == entry.end() || it->second.size() != 3 || bytes.size() != 3) continue;
    std::string other = it->second;
    other[1] = other[1] == '[' ? 'O' : other[1] == 'O' ? '[' : other[1];
    if (other == bytes && other != it->second)
      return {std::string(cursor) + " in the other cursor mode",
              *expectedKey(cursor, it->second, entry, vt220)};
  }
  for (const std::string& cap : terminfoKeyNames()) {
    auto it = entry.find(cap);
    if (it != entry.end() && it->second == bytes)
      return {cap, *expectedKey(cap, bytes, entry, vt220)};
  }
  return {"", 0};
}

std::string hex(const std::vector<KeyCode>& ks) {
  std::string s;
  for (KeyCode k : ks) s += (s.empty() ? "" : " ") + keyName(k);
  return s.empty() ? "nothing" : s;
}

TEST(TerminfoKeys, EveryKeyStringOfTheInstalledTerminalsDecodesToItsKey) {
  int entries = 0, strings = 0;
  std::vector<std::string> missing, shared;
  for (const char* name : kTerminals) {
    const ui::TerminalDescription d = ui::readTerminalDescription(name);
    if (!d.found) {
      missing.emplace_back(name);
      continue;
    }
    ++entries;
    const bool vt220 = kVt220Numbering.count(name) > 0;
    const std::vector<TerminalKey> table = terminalKeys(d.keys);
    for (const auto& [cap, bytes] : d.keys) {
      const std::optional<KeyCode> want = expectedKey(cap, bytes, d.keys, vt220);
      ASSERT_TRUE(want) << name << " " << cap << ": a capability read but not known here";
      ++strings;
      // One string given to two keys can only be one of them: the key every terminal sends
      // it for (Esc and a letter is Alt-letter, Esc and a digit a function key; the cursor
      // keys in the other cursor mode), else the capability that comes first among those
      // read (a console's Shift-Tab before its Shift-F2).
      const auto [owner, first] = ownerOf(bytes, d.keys, vt220);
      if (owner != cap && first != *want)
        shared.push_back(std::string(name) + " " + cap + " " + visibleBytes(bytes) + " (" +
                         keyName(*want) + ") is " + owner + " (" + keyName(first) + ")");
      const std::vector<KeyCode> expected = {first};
      EXPECT_EQ(hex(decodeKeys(bytes, table)), hex(expected))
          << name << " " << cap << " " << visibleBytes(bytes);
      // The same, a byte at a time, as a slow line delivers it.
      KeyDecoder slow(table);
      std::vector<KeyCode> got;
      for (char c : bytes) {
        slow.feed(std::string_view(&c, 1));
        while (auto k = slow.next()) got.push_back(*k);
      }
      slow.timeout();
      while (auto k = slow.next()) got.push_back(*k);
      EXPECT_EQ(hex(got), hex(expected)) << name << " " << cap << " byte by byte";
    }
  }
  std::string report =
      std::to_string(entries) + " entries, " + std::to_string(strings) + " key strings walked";
  if (!missing.empty()) {
    report += "; not installed here, skipped:";
    for (const auto& m : missing) report += " " + m;
  }
  for (const auto& s : shared) report += "\n  one string, two keys: " + s;
  std::printf("%s\n", report.c_str());
  RecordProperty("walked", report);
}

}  // namespace
}  // namespace ferrolin::platform
