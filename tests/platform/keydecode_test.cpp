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
    {"any", "\x1b[-1~x", {0x2D78}},  // a parameter after an intermediate: still one sequence
    {"any", "\x1b[ 5;2~x", {0x2D78}},
    {"xterm", "\x1b[1;7A", {0x9800}},  // Ctrl-Alt-Up: Alt goes first, as in the BIOS
    {"xterm", "\x1b[E", {0x4C00}},     // keypad 5 with Num Lock off
    {"linux", "\x1b[G", {0x4C00}},
    // Terminal replies: colour and title reports, settings, graphics answers
    {"any", "\x1b]11;rgb:0000/0000/0000\x07x", {0x2D78}},
    {"any", "\x1b]10;rgb:ffff/ffff/ffff\x1b\\x", {0x2D78}},
    {"any", "\x1bP1$r0;1m\x1b\\x", {0x2D78}},
    {"any", "\x1b_Gi=31;OK\x1b\\x", {0x2D78}},
    {"any", "\x1b]0;cut short\x1b[A", {keys::Up}},  // Esc ends it; the key after it stays
    {"any", "\x1b]l\x18x", {0x2D78}},               // CAN cancels
    {"any",
     "\x1b"
     "P",
     {keys::alt('P')}},  // alone: still Alt-P
    {"any", "\x1b]", {keys::Esc, 0x1B5D}},
    {"any", "\x1bP\x1b[A", {keys::alt('P'), keys::Up}},
    // Mouse reports: X10 and wide, SGR, urxvt
    {"any", "\x1b[M !!x", {0x2D78}},
    {"any", "\x1b[M#\xc4\x80!x", {0x2D78}},
    {"any", "\x1b[<0;10;5Mx", {0x2D78}},
    {"any", "\x1b[<0;10;5mx", {0x2D78}},
    {"any", "\x1b[32;10;5Mx", {0x2D78}},
    {"any", "\x1b[M\r", {keys::Enter}},  // not a report after all: the Enter stays
    // UTF-8
    {"any", "\xc3\xa9", {0x0082}},      // é
    {"any", "\xc3\x87", {0x0080}},      // Ç
    {"any", "\xe2\x94\x80", {0x00C4}},  // ─
    {"any", "\xc2\xa0", {0x00FF}},      // no-break space
    {"any", "\xce\xb2", {0x00E1}},      // Greek beta
    // Letters the code page does not have: their nearest letters, or nothing.
    {"any", "\xc3\x98", {0x184F}},                      // Ø: O
    {"any", "\xc5\x92", {0x184F, 0x1245}},              // Œ: O E
    {"any", "\xe2\x82\xac", {0x1245, 0x1655, 0x1352}},  // €: E U R
    {"any", "\xe4\xb8\xad", {}},                        // no transliteration: dropped, not "?"
    {"any", "\xf0\x9f\x98\x80", {}},                    // nor emoji
    {"any", "\xe2\x98\xba", {0x273A, 0x0B29}},          // ☺ (byte 1 would be Ctrl-A): ":)"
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

// ---- the terminal's own key strings ---------------------------------------------------------

std::vector<KeyCode> decodeOn(const TerminfoStrings& entry, std::string_view bytes) {
  return decodeKeys(bytes, terminalKeys(entry));
}

TEST(KeyDecoderWithTerminalKeys, TheDescriptionWinsWhereTheRulesDisagree) {
  const TerminfoStrings linuxConsole = {{"kcbt", "\x1b\t"},   {"kf1", "\x1b[[A"},
                                        {"kf11", "\x1b[23~"}, {"kf13", "\x1b[25~"},
                                        {"kbs", "\x7f"},      {"kcuu1", "\x1b[A"}};
  EXPECT_EQ(hex(decodeOn(linuxConsole, "\x1b\t")), hex({keys::ShiftTab}));
  EXPECT_EQ(hex(decodeKeys("\x1b\t")), hex({keys::Esc, keys::Tab}));  // without it
  EXPECT_EQ(hex(decodeOn(linuxConsole, "\x1b[25~")), hex({0x5600}));  // F13: Shift-F3
  EXPECT_EQ(hex(decodeOn(linuxConsole, "\x1b\x1b[[A")), hex({keys::AltF1}));
  // What the description does not name is read as before.
  EXPECT_EQ(hex(decodeOn(linuxConsole,
                         "\x1b[1;5H\x1b"
                         "2\x7f")),
            hex({keys::CtrlHome, keys::F2, keys::Backspace}));
  // Esc then Tab typed slowly is still Esc and Tab.
  KeyDecoder d(terminalKeys(linuxConsole));
  d.feed("\x1b");
  EXPECT_TRUE(d.incomplete());
  d.timeout();
  d.feed("\t");
  EXPECT_EQ(d.next(), keys::Esc);
  EXPECT_EQ(d.next(), keys::Tab);

  // A console whose F1 is what elsewhere starts a mouse report.
  const TerminfoStrings sco = {
      {"kf1", "\x1b[M"}, {"kf13", "\x1b[Y"}, {"kcbt", "\x1b[Z"}, {"kf14", "\x1b[Z"}};
  EXPECT_EQ(hex(decodeOn(sco, "\x1b[Mab")), hex({keys::F1, 0x1E61, 0x3062}));
  EXPECT_EQ(hex(decodeOn(sco, "\x1b[Y")), hex({keys::ShiftF1}));
  EXPECT_EQ(hex(decodeOn(sco, "\x1b[Z")), hex({keys::ShiftTab}));  // not its Shift-F2
  const TerminfoStrings sun = {{"kf1", "\x1b[224z"}};
  EXPECT_EQ(hex(decodeOn(sun, "\x1b\x1b[224z")), hex({keys::AltF1}));
}

TEST(KeyDecoderWithTerminalKeys, SomeStringsKeepTheirMeaningOnEveryTerminal) {
  const TerminfoStrings entry = {{"kcuu1", "\x1b[A"},
                                 {"kUP6", "\x1bOA"},  // Up in application cursor mode
                                 {"kLFT3",
                                  "\x1b"
                                  "b"},  // Alt-B
                                 {"kf5",
                                  "\x1b"
                                  "5"},  // the Esc-digit function key
                                 {"kspd", "\x1a"},
                                 {"kbs", "\x7f"},
                                 {"kdch1", "\x7f"}};
  EXPECT_EQ(hex(decodeOn(entry, "\x1bOA")), hex({keys::Up}));
  EXPECT_EQ(hex(decodeOn(entry,
                         "\x1b"
                         "b")),
            hex({keys::alt('B')}));
  EXPECT_EQ(hex(decodeOn(entry,
                         "\x1b"
                         "5")),
            hex({keys::F5}));
  EXPECT_EQ(hex(decodeOn(entry, "\x1a\x7f")), hex({keys::ctrl('Z'), keys::Backspace}));
  // DEL is the Delete key only where the description's Backspace is BS.
  const TerminfoStrings bsConsole = {{"kbs", "\b"}, {"kdch1", "\x7f"}};
  EXPECT_EQ(hex(decodeOn(bsConsole, "\x7f\b")), hex({keys::Del, keys::Backspace}));
}

TEST(KeyDecoderWithTerminalKeys, AStringThatMayGrowWaitsForTheRest) {
  const TerminfoStrings entry = {{"kf1", "\x1b[1"}, {"kf2", "\x1b[1x"}};
  KeyDecoder d(terminalKeys(entry));
  d.feed("\x1b[1");
  EXPECT_FALSE(d.next());
  EXPECT_TRUE(d.incomplete());
  d.feed("x");
  EXPECT_EQ(d.next(), keys::F2);
  d.feed("\x1b[1");
  d.timeout();
  EXPECT_EQ(d.next(), keys::F1);
}

TEST(KeyDecoderWithTerminalKeys, FunctionKeysAboveTwelveByTheDescriptionsNumbering) {
  // Twelve to a modifier (xterm): F13 Shift-F1, F25 Ctrl-F1, F37 Ctrl-Shift-F1, F49 Alt-F1.
  const TerminfoStrings xterm = {{"kf13", "\x1b[1;2P"},
                                 {"kf25", "\x1b[1;5P"},
                                 {"kf37", "\x1b[1;6P"},
                                 {"kf49", "\x1b[1;3P"},
                                 {"kf24", "\x1b[24;2~"}};
  for (const auto& [cap, key] :
       std::vector<std::pair<std::string, KeyCode>>{{"kf13", keys::ShiftF1},
                                                    {"kf25", keys::CtrlF1},
                                                    {"kf37", keys::CtrlF1},
                                                    {"kf49", keys::AltF1},
                                                    {"kf24", 0x8800}}) {
    const auto t = terminalKeys(xterm);
    auto it = std::find_if(t.begin(), t.end(), [&](const TerminalKey& k) { return k.name == cap; });
    ASSERT_NE(it, t.end()) << cap;
    EXPECT_EQ(it->key, key) << cap;
  }
  // The VT220's numbering (rxvt): F13..F20 Shift-F3..F10, F21 Shift-F11, F23 Ctrl-F1.
  const TerminfoStrings rxvt = {{"kf13", "\x1b[25~"},
                                {"kf20", "\x1b[34~"},
                                {"kf21", "\x1b[23$"},
                                {"kf23", "\x1b[11^"},
                                {"kf35", "\x1b[25^"}};
  EXPECT_EQ(hex(decodeOn(rxvt, "\x1b[25~\x1b[34~\x1b[23$\x1b[11^\x1b[25^")),
            hex({0x5600, 0x5D00, 0x8700, keys::CtrlF1, 0x6000}));
}

TEST(KeyDecoderWithTerminalKeys, TheListingNamesEachStringsKey) {
  const TerminfoStrings entry = {{"kcbt", "\x1b\t"},
                                 {"kf1", "\x1b[[A"},
                                 {"kf13", "\x1b[25~"},
                                 {"kcuu1", "\x1b[A"},
                                 {"kUP6", "\x1bOA"}};
  const std::string text = describeTerminalKeys("rxvt-unicode-256color", entry);
  for (const char* rows : {
           "  kcbt     \\E^I         Shift-Tab      without the description: Esc, Tab\n",
           "  kf1      \\E[[A        F1\n",
           // Notes too long for the column go on below it, one after the other.
           "  kf13     \\E[25~       Shift-F3       without the description: nothing;\n"
           "                                       no screen uses it\n",
           "  kUP6     \\EOA         Up             Ctrl-Up by its name, but the same string\n"
           "                                       as kcuu1 in the other cursor mode\n",
       })
    EXPECT_NE(text.find(rows), std::string::npos) << rows << "\n" << text;
  // Every line fits an 80-column console.
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    EXPECT_LE(nl - start, 79u) << text.substr(start, nl - start);
}

TEST(KeyDecoder, KeyNames) {
  const std::pair<KeyCode, const char*> kNames[] = {
      {keys::F1, "F1"},
      {0x8600, "F12"},
      {keys::ShiftF1, "Shift-F1"},
      {0x8A00, "Ctrl-F12"},
      {keys::AltF4, "Alt-F4"},
      {keys::ShiftTab, "Shift-Tab"},
      {keys::CtrlPgUp, "Ctrl-PgUp"},
      {0x9800, "Alt-Up"},
      {0x4C00, "Keypad-5"},
      {keys::alt('X'), "Alt-X"},
      {keys::ctrl('C'), "Ctrl-C"},
      {keys::Enter, "Enter"},
      {keys::Esc, "Esc"},
      {0x0837, "'7'"},
      {0x3920, "Space"},
      {0x0082, "'\xc3\xa9'"},
      {0xFE00, "key FE00"},
  };
  for (const auto& [k, name] : kNames) EXPECT_EQ(keyName(k), name);
}

}  // namespace
}  // namespace ferrolin::platform
