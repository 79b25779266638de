#include "platform/keydecode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace ferrolin::platform {
namespace {

std::string hex(const std::vector<KeyCode>& ks) {
  std::string s;
  for (KeyCode k : ks) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X ", k);
    s += buf;
  }
  return s;
}

struct Case {
  const char* terminal;
  std::string bytes;
  std::vector<KeyCode> keys;
};

// What the terminals in use send for the keys the program reads.
const Case kCases[] = {
    // xterm and its kin (VTE, konsole, iTerm, PuTTY in xterm mode)
    {"xterm", "\x1bOP", {keys::F1}},
    {"xterm", "\x1bOQ", {keys::F2}},
    {"xterm", "\x1bOR", {keys::F3}},
    {"xterm", "\x1bOS", {keys::F4}},
    {"xterm", "\x1b[15~", {keys::F5}},
    {"xterm", "\x1b[17~", {keys::F6}},
    {"xterm", "\x1b[18~", {keys::F7}},
    {"xterm", "\x1b[19~", {keys::F8}},
    {"xterm", "\x1b[20~", {keys::F9}},
    {"xterm", "\x1b[21~", {keys::F10}},
    {"xterm", "\x1b[1;3P", {keys::AltF1}},
    {"xterm", "\x1b[1;3Q", {keys::AltF2}},
    {"xterm", "\x1b[1;3R", {keys::AltF3}},
    {"xterm", "\x1b[1;3S", {keys::AltF4}},
    {"xterm", "\x1b[15;3~", {keys::altFn(5)}},
    {"xterm", "\x1b[1;2P", {keys::ShiftF1}},
    {"xterm", "\x1b[1;5P", {keys::CtrlF1}},
    {"xterm", "\x1b[21;5~", {static_cast<KeyCode>(keys::CtrlF1 + 9 * 0x100)}},
    {"xterm", "\x1b[A", {keys::Up}},
    {"xterm", "\x1b[B", {keys::Down}},
    {"xterm", "\x1b[C", {keys::Right}},
    {"xterm", "\x1b[D", {keys::Left}},
    {"xterm", "\x1bOA", {keys::Up}},  // application cursor mode
    {"xterm", "\x1bOD", {keys::Left}},
    {"xterm", "\x1b[H", {keys::Home}},
    {"xterm", "\x1b[F", {keys::End}},
    {"xterm", "\x1bOH", {keys::Home}},
    {"xterm", "\x1bOF", {keys::End}},
    {"xterm", "\x1b[2~", {keys::Ins}},
    {"xterm", "\x1b[3~", {keys::Del}},
    {"xterm", "\x1b[5~", {keys::PgUp}},
    {"xterm", "\x1b[6~", {keys::PgDn}},
    {"xterm", "\x1b[1;5H", {keys::CtrlHome}},
    {"xterm", "\x1b[1;5F", {keys::CtrlEnd}},
    {"xterm", "\x1b[5;5~", {keys::CtrlPgUp}},
    {"xterm", "\x1b[6;5~", {keys::CtrlPgDn}},
    {"xterm", "\x1b[1;5D", {keys::CtrlLeft}},
    {"xterm", "\x1b[1;5C", {keys::CtrlRight}},
    {"xterm", "\x1b[1;2A", {keys::Up}},  // Shift adds nothing to the cursor keys
    {"xterm", "\x1b[1;3A", {0x9800}},    // Alt-Up
    {"xterm", "\x1b[Z", {keys::ShiftTab}},
    {"xterm", "\x1bOM", {keys::Enter}},
    {"xterm", "\x1bOp", {0x0B30}},               // keypad 0 in application mode
    {"xterm", "\x1b[1;5:1H", {keys::CtrlHome}},  // kitty-style sub-parameters
    {"xterm old", "\x1bO5P", {keys::CtrlF1}},
    {"xterm old", "\x1b[5D", {keys::CtrlLeft}},
    // Linux console
    {"linux", "\x1b[[A", {keys::F1}},
    {"linux", "\x1b[[B", {keys::F2}},
    {"linux", "\x1b[[C", {keys::F3}},
    {"linux", "\x1b[[D", {keys::F4}},
    {"linux", "\x1b[[E", {keys::F5}},
    {"linux", "\x1b[1~", {keys::Home}},
    {"linux", "\x1b[4~", {keys::End}},
    // rxvt, screen, tmux
    {"rxvt", "\x1b[11~", {keys::F1}},
    {"rxvt", "\x1b[12~", {keys::F2}},
    {"rxvt", "\x1b[13~", {keys::F3}},
    {"rxvt", "\x1b[14~", {keys::F4}},
    {"rxvt", "\x1b[23~", {0x8500}},  // F11
    {"rxvt", "\x1b[24~", {0x8600}},  // F12
    {"rxvt", "\x1b[7~", {keys::Home}},
    {"rxvt", "\x1b[8~", {keys::End}},
    {"rxvt", "\x1b[5^", {keys::CtrlPgUp}},
    {"rxvt", "\x1b[6^", {keys::CtrlPgDn}},
    {"rxvt", "\x1b[7^", {keys::CtrlHome}},
    {"rxvt", "\x1b[11^", {keys::CtrlF1}},
    {"rxvt", "\x1b[2$", {keys::Ins}},  // Shift-Ins
    {"rxvt", "\x1b[a", {keys::Up}},    // Shift-Up
    {"rxvt", "\x1bOd", {keys::CtrlLeft}},
    {"rxvt", "\x1bOc", {keys::CtrlRight}},
    {"rxvt", "\x1b\x1b[11~", {keys::AltF1}},  // Alt as an Esc before the sequence
    {"rxvt", "\x1b\x1bOA", {0x9800}},
    {"screen", "\x1b[1~", {keys::Home}},
    {"screen", "\x1b[4~", {keys::End}},
    {"tmux", "\x1b[1;5H", {keys::CtrlHome}},
    // Plain bytes
    {"any", "\r", {keys::Enter}},
    {"any", "\n", {keys::Enter}},
    {"any", "\t", {keys::Tab}},
    {"any", "\x7f", {keys::Backspace}},
    {"any", "\x08", {keys::Backspace}},
    {"any", "\x1b", {keys::Esc}},
    {"any", "\x01", {keys::ctrl('A')}},
    {"any", "\x03", {keys::ctrl('C')}},
    {"any", "\x11\x12", {keys::ctrl('Q'), keys::ctrl('R')}},
    {"any", "\x1a", {keys::ctrl('Z')}},
    {"any", "aZ5 ", {0x1E61, 0x2C5A, 0x0635, 0x3920}},
    {"any", "~|", {0x297E, 0x2B7C}},
    {"any", std::string("\0", 1), {}},  // Ctrl-Space: nothing of ours
    // Esc prefixes
    {"any",
     "\x1b"
     "b",
     {keys::alt('B')}},
    {"any", "\x1bS", {keys::alt('S')}},
    {"any",
     "\x1b"
     "1",
     {keys::F1}},
    {"any",
     "\x1b"
     "9",
     {keys::F9}},
    {"any",
     "\x1b"
     "0",
     {keys::F10}},
    {"any", "\x1bO", {keys::alt('O')}},  // nothing followed: Alt-O, not a cut SS3
    {"any", "\x1b[", {keys::Esc, 0x1A5B}},
    {"any", "\x1b\x1b", {keys::Esc, keys::Esc}},
    {"any", "\x1b\r", {keys::Esc, keys::Enter}},
    {"any", "\x1b-", {keys::Esc, 0x0C2D}},
    // Unknown or broken sequences go whole, without stray characters
    {"any", "\x1b[99~x", {0x2D78}},
    {"any", "\x1b[?1;2c", {}},  // a device attribute report
    {"any", "\x1b[1;5", {}},    // cut off
    {"any", "\x1b[1\x1b[A", {keys::Up}},
    {"any", "\x1b[25~", {}},
    // UTF-8
    {"any", "\xc3\xa9", {0x0082}},      // é
    {"any", "\xc3\x87", {0x0080}},      // Ç
    {"any", "\xe2\x94\x80", {0x00C4}},  // ─
    {"any", "\xc2\xa0", {0x00FF}},      // no-break space
    {"any", "\xce\xb2", {0x00E1}},      // Greek beta
    {"any", "\xe2\x82\xac", {}},        // € is not in the code page
    {"any", "\xf0\x9f\x98\x80", {}},    // nor are emoji
    {"any", "\xe2\x98\xba", {}},        // ☺ would be Ctrl-A: dropped
    {"any",
     "\xc3"
     "a",
     {0x1E61}},                   // broken: the lead byte goes
    {"any", "\xc0\xaf", {}},      // overlong
    {"any", "\xed\xa0\x80", {}},  // surrogate
    {"any", "\x80\xff", {}},      // stray bytes
    {"any", "\xc3", {}},          // cut off
};

TEST(KeyDecoder, SequencesOfTheTerminalsInUse) {
  for (const Case& c : kCases) {
    std::string shown;
    for (unsigned char ch : c.bytes) {
      char buf[8];
      std::snprintf(buf, sizeof buf, ch < 0x20 || ch > 0x7e ? "\\x%02x" : "%c", ch);
      shown += buf;
    }
    EXPECT_EQ(hex(decodeKeys(c.bytes)), hex(c.keys)) << c.terminal << " " << shown;
  }
}

TEST(KeyDecoder, SequenceSplitAcrossReadsStillDecodes) {
  for (const Case& c : kCases) {
    if (c.keys.empty() || c.bytes.size() < 2) continue;
    KeyDecoder d;
    std::vector<KeyCode> got;
    for (char ch : c.bytes) {
      d.feed(std::string_view(&ch, 1));
      while (auto k = d.next()) got.push_back(*k);
    }
    d.timeout();
    while (auto k = d.next()) got.push_back(*k);
    EXPECT_EQ(hex(got), hex(c.keys)) << c.terminal;
  }
}

TEST(KeyDecoder, LoneEscWaitsForTheTimeout) {
  KeyDecoder d;
  d.feed("\x1b");
  EXPECT_FALSE(d.next());
  EXPECT_TRUE(d.incomplete());
  d.timeout();
  EXPECT_EQ(d.next(), keys::Esc);
  EXPECT_FALSE(d.incomplete());
  EXPECT_FALSE(d.next());
}

TEST(KeyDecoder, EscThenLetterInTimeIsAlt) {
  KeyDecoder d;
  d.feed("\x1b");
  EXPECT_TRUE(d.incomplete());
  d.feed("x");  // came before the timeout
  EXPECT_EQ(d.next(), keys::alt('X'));
  EXPECT_FALSE(d.incomplete());
}

TEST(KeyDecoder, EscThenLetterAfterTimeoutIsTwoKeys) {
  KeyDecoder d;
  d.feed("\x1b");
  d.timeout();
  d.feed("x");
  EXPECT_EQ(d.next(), keys::Esc);
  EXPECT_EQ(d.next(), 0x2D78);
}

TEST(KeyDecoder, EscThenDigitIsFunctionKeyOnlyWhenInTime) {
  KeyDecoder d;
  d.feed("\x1b");
  d.feed("4");
  EXPECT_EQ(d.next(), keys::F4);
  d.feed("\x1b");
  d.timeout();
  d.feed("4");
  EXPECT_EQ(d.next(), keys::Esc);
  EXPECT_EQ(d.next(), 0x0534);
}

TEST(KeyDecoder, KeysTypedAheadComeInOrder) {
  EXPECT_EQ(hex(decodeKeys("ab\x1b[Ac\x1bOP\r")),
            hex({0x1E61, 0x3062, keys::Up, 0x2E63, keys::F1, keys::Enter}));
}

TEST(KeyDecoder, OverlongSequenceLeavesNoStrayCharacters) {
  EXPECT_EQ(hex(decodeKeys("\x1b[" + std::string(200, '1') + "~a")), hex({0x1E61}));
  EXPECT_EQ(hex(decodeKeys("\x1bO" + std::string(50, '5') + "Pa")), hex({keys::F1, 0x1E61}));
  KeyDecoder d;
  d.feed("\x1b[" + std::string(10000, ';'));  // never ends: dropped, not held for ever
  EXPECT_FALSE(d.incomplete());
}

}  // namespace
}  // namespace ferrolin::platform
