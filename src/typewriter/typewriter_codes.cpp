/*
 * Builds the standard printer sequences and replaces them with a saved record when the codes file
 * exists. A sequence is three one-character slots, which text() joins into the bytes to send.
 * Loading sets the default layout and codes first, so the state is filled even when the file
 * cannot be used.
 */
#include "typewriter/typewriter_codes.h"

#include <cstring>

#include "platform/files.h"

namespace ferrolin::typewriter {

namespace {

constexpr char kEsc = 27;

// The counted constructor makes a zero a real character of length 1, not an empty string, so it
// can serve as a parameter byte.
CodeSequence sequence(char a, char b, char c) {
  CodeSequence s;
  s.Chars[0] = std::string(1, a);
  s.Chars[1] = std::string(1, b);
  s.Chars[2] = std::string(1, c);
  return s;
}

}  // namespace

std::string CodeSequence::text() const {
  std::string s;
  for (const auto& c : Chars) s += c.view();
  return s;
}

TypewriterCodes defaultTypewriterCodes() {
  TypewriterCodes t;
  // The position is the index into Entries: on and off for F1 to F10, then the reset and the
  // paper-end pair. A plain 0 or 1 is a byte value, while '0' is the character 48.
  const CodeSequence table[code::kCount] = {
      sequence(kEsc, 'E', 0), sequence(kEsc, 'F', 0),    // bold
      sequence(kEsc, 'W', 1), sequence(kEsc, 'W', '0'),  // enlarged
      sequence(kEsc, 'G', 0), sequence(kEsc, 'H', 0),    // double strike
      sequence(kEsc, 'S', 0), sequence(kEsc, 'T', 0),    // superscript
      sequence(kEsc, 'S', 1), sequence(kEsc, 'T', 0),    // subscript
      sequence(kEsc, 'M', 0), sequence(kEsc, 'P', 0),    // elite
      sequence(15, 0, 0),     sequence(18, 0, 0),        // condensed
      sequence(kEsc, '-', 1), sequence(kEsc, '-', 0),    // underline
      sequence(kEsc, 4, 0),   sequence(kEsc, 4, 0),      // alternate
      sequence(kEsc, '0', 0), sequence(kEsc, '2', 0),    // 8 lines per inch
      sequence(kEsc, '@', 0),                            // printer reset
      sequence(kEsc, '9', 0), sequence(kEsc, '8', 0),    // paper-end alert
  };
  for (int i = 0; i < code::kCount; ++i) t.Entries[i] = table[i];
  return t;
}

void TypewriterState::resetLayout() {
  leftMargin = 1;
  width = 79;
  tabStops.fill(false);
  tabStops[kStandardTabStop] = true;
}

bool loadTypewriterCodes(TypewriterState& state, const std::string& directory) {
  state.resetLayout();
  state.codes = defaultTypewriterCodes();
  const std::string dir = directory.empty() ? "." : directory;
  const std::string path =
      platform::joinPath(dir, platform::matchNameCase(dir, kTypewriterCodesFile));
  if (!platform::fileExists(path)) return true;  // no file: the standard codes, as always
  // One record is all the file holds: whatever lies beyond it is not read.
  std::string bytes;
  // A short file is refused before the copy below, which takes a full record from the buffer. The
  // struct's layout is therefore the file format.
  if (!platform::readFileStart(path, sizeof(TypewriterCodes), bytes).ok() ||
      bytes.size() < sizeof(TypewriterCodes))
    return false;
  TypewriterCodes read;
  std::memcpy(bytesOf(read), bytes.data(), sizeof read);
  state.codes = read;
  return true;
}

}  // namespace ferrolin::typewriter
