// Turns the bytes a terminal sends into the 16-bit BIOS key codes the program reads.
//
// The decoder is pure: the back end feeds it whatever it read from the tty and takes keys
// out. A byte sequence that may still grow (a lone Esc, the start of an escape sequence, part
// of a UTF-8 character) is held back; incomplete() says so, and when no further byte arrives
// within kEscapeWaitMs the back end calls timeout(), which settles it (a lone Esc becomes the
// Esc key).
//
// Two sources of knowledge, in this order:
// - the key strings of the terminal's own description (terminfo), given by the back end as
//   a table of TerminalKey; where a string of the table and the built-in rules below
//   disagree, the table wins (the Linux console's Shift-Tab is Esc Tab, a Sun console's F1
//   is "\e[224z");
// - built-in rules for terminals whose description is missing or describes another terminal
//   (TERM unset, a screen or tmux entry inside some other terminal):
//   - printable ASCII with US keyboard scan codes, Enter (CR or LF), Tab, Backspace (DEL or
//     BS), Esc, Ctrl-letters;
//   - UTF-8 characters that exist in code page 437, as that byte (others are dropped);
//   - Esc + letter: Alt-letter; Esc + 1..9, 0: F1..F10 (for terminals that pass no function
//     keys); Esc + escape sequence: the key with Alt;
//   - CSI and SS3 sequences of xterm and its kin (with modifiers, "\e[1;5H", "\e[5;5~",
//     "\e[1;3P"), of the Linux console ("\e[[A".."\e[[E", "\e[1~", "\e[4~") and of rxvt,
//     screen and tmux ("\e[11~".."\e[24~", "\e[7~", "\e[8~", "\e[Z", "\e[5^", "\eOd"...).
//
// What a terminal sends that is not a key never becomes a key or typed text: unknown and
// malformed CSI and SS3 sequences, mouse reports ("\e[M" and three bytes, "\e[<0;1;1M"), and
// the strings of terminal replies (OSC "\e]...", DCS "\eP...", APC "\e_..." up to BEL or
// ST) are swallowed whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys.h"

namespace ferrolin::platform {

// One key string of a terminal's description and the key it stands for.
struct TerminalKey {
  std::string bytes;
  KeyCode key = 0;
  std::string name;  // the terminfo capability it came from ("kf1", "kcbt", "kUP5")
};

// A terminal description's key strings by capability name, as terminfo holds them.
using TerminfoStrings = std::map<std::string, std::string>;

// The capability names worth reading from terminfo, in order of precedence: where two of
// them share a string, the earlier one gives the key.
const std::vector<std::string>& terminfoKeyNames();

// The table the decoder prefers, made from a description's strings: each capability as the
// key of the PC keyboard it stands for. Strings that do not begin with Esc are left to the
// built-in rules (DEL and BS are Backspace, Tab is Tab, Ctrl-Z is Ctrl-Z), except DEL as the
// Delete key of a description whose Backspace is BS.
std::vector<TerminalKey> terminalKeys(const TerminfoStrings& strings);

class KeyDecoder {
 public:
  // How long to wait for the rest of a sequence before a lone Esc counts as Esc.
  static constexpr int kEscapeWaitMs = 25;

  KeyDecoder() = default;
  explicit KeyDecoder(std::vector<TerminalKey> terminalKeys);

  // The terminal's own key strings, preferred over the built-in rules.
  void setTerminalKeys(std::vector<TerminalKey> terminalKeys);

  void feed(std::string_view bytes);
  void feed(const std::uint8_t* bytes, std::size_t n);

  // The next complete key, or nothing when no complete key is held.
  std::optional<KeyCode> next();

  // True when bytes are held that may be the start of a longer sequence.
  bool incomplete() const { return !pending_.empty() && out_.empty(); }

  // No more bytes came in time: whatever is held is decoded as it stands.
  void timeout();

  // Drops everything held.
  void clear();

 private:
  void decode(bool final);

  std::vector<TerminalKey> table_;  // sorted by bytes
  std::string pending_;
  std::deque<KeyCode> out_;
};

// All keys of a complete byte string, as if a pause followed it (for tests and tools).
std::vector<KeyCode> decodeKeys(std::string_view bytes,
                                const std::vector<TerminalKey>& terminalKeys = {});

// The name of a key as the keyboard labels it: "F1", "Shift-Tab", "Ctrl-PgUp", "Alt-X",
// "'7'"; a code without a name as "key 4C35".
std::string keyName(KeyCode k);

// Bytes as terminfo writes them: "\E[1;5A", "^?".
std::string visibleBytes(std::string_view bytes);

// For the --keys listing: every key string of a description, the key it decodes to, and
// where the built-in rules alone would read it differently.
std::string describeTerminalKeys(const std::string& terminalName, const TerminfoStrings& strings);

}  // namespace ferrolin::platform
