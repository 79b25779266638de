// Turns the bytes a terminal sends into the 16-bit BIOS key codes the program reads.
//
// The decoder is pure: the back end feeds it whatever it read from the tty and takes keys
// out. A byte sequence that may still grow (a lone Esc, the start of an escape sequence, part
// of a UTF-8 character) is held back; incomplete() says so, and when no further byte arrives
// within kEscapeWaitMs the back end calls timeout(), which settles it (a lone Esc becomes the
// Esc key).
//
// Understood:
// - printable ASCII with US keyboard scan codes, Enter (CR or LF), Tab, Backspace (DEL or
//   BS), Esc, Ctrl-letters;
// - UTF-8 characters that exist in code page 437, as that byte (others are dropped);
// - Esc + letter: Alt-letter; Esc + 1..9, 0: F1..F10 (for terminals that pass no function
//   keys); Esc + escape sequence: the key with Alt;
// - CSI and SS3 sequences of xterm and its kin (with modifiers, "\e[1;5H", "\e[5;5~",
//   "\e[1;3P"), of the Linux console ("\e[[A".."\e[[E", "\e[1~", "\e[4~") and of rxvt,
//   screen and tmux ("\e[11~".."\e[24~", "\e[7~", "\e[8~", "\e[Z", "\e[5^", "\eOd"...).
// Unknown sequences are swallowed whole, so they never turn into typed characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys.h"

namespace ferrolin::platform {

class KeyDecoder {
 public:
  // How long to wait for the rest of a sequence before a lone Esc counts as Esc.
  static constexpr int kEscapeWaitMs = 25;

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

  std::string pending_;
  std::deque<KeyCode> out_;
};

// All keys of a complete byte string, as if a pause followed it (for tests and tools).
std::vector<KeyCode> decodeKeys(std::string_view bytes);

}  // namespace ferrolin::platform
