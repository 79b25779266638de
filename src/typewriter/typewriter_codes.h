// The typewriter's printer codes: one 138-byte record kept in TYPPARMS.DAT (a file of exactly
// one record, no header, in the data directory), prepared outside the program and only read
// here, once at start-up. Without the file the codes below stand in for it.
//
// The program-wide typewriter state lives beside it: the margins and tab stops the operator
// chose stay for the rest of the program run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/bytes.h"

namespace ferrolin::typewriter {

// One printer command of up to three characters: three string[1], each a length byte and a
// character; an empty one contributes nothing.
//   OFFSET  SIZE  FIELD
//   0       2     Chars[0]
//   2       2     Chars[1]
//   4       2     Chars[2]
struct CodeSequence {
  PString<1> Chars[3];

  // The characters the sequence sends, in order.
  std::string text() const;
  // A key's label is shown only while its "on" sequence starts with a character.
  bool startsEmpty() const { return Chars[0].empty(); }
};
static_assert(sizeof(CodeSequence) == 6 && alignof(CodeSequence) == 1);

// The entries of TypewriterCodes, in file order (entry n lies at offset 6 * n).
namespace code {
inline constexpr int kBoldOn = 0;  // F1 .. F10: "on" at 2 * (key - 1), "off" one after
inline constexpr int kLinesPerInchOn = 18;
inline constexpr int kLinesPerInchOff = 19;
inline constexpr int kPrinterReset = 20;
inline constexpr int kPaperEndOn = 21;
inline constexpr int kPaperEndOff = 22;
inline constexpr int kCount = 23;
}  // namespace code

//   OFFSET  SIZE  FIELD
//   0       120   Keys: F1 on, F1 off, F2 on, ... F10 off (bold, enlarged, double strike,
//                 superscript, subscript, elite, condensed, underline, alternate, 8 lines
//                 per inch)
//   120     6     printer reset
//   126     6     paper-end alert on
//   132     6     paper-end alert off
struct TypewriterCodes {
  CodeSequence Entries[code::kCount];

  const CodeSequence& keyOn(int key) const { return Entries[2 * (key - 1)]; }
  const CodeSequence& keyOff(int key) const { return Entries[2 * (key - 1) + 1]; }
};
inline constexpr std::size_t kTypewriterCodesLength = 138;
static_assert(sizeof(TypewriterCodes) == kTypewriterCodesLength && alignof(TypewriterCodes) == 1);

inline constexpr const char* kTypewriterCodesFile = "TYPPARMS.DAT";
// Said once, at start-up, when the file is there but cannot be read in full.
inline constexpr const char* kShortCodesMessage =
    "TYPPARMS.DAT is incomplete; the typewriter uses its standard printer codes.";

// The codes of an ESC/P printer, used when the file cannot be opened or read in full.
TypewriterCodes defaultTypewriterCodes();

// Offsets from the left margin have tab stops 0..80.
inline constexpr int kTabStops = 81;
inline constexpr int kStandardTabStop = 78;

// What the typewriter keeps for the whole program run.
struct TypewriterState {
  TypewriterCodes codes = defaultTypewriterCodes();
  int leftMargin = 1;  // screen column 1..70 where the typed line begins
  int width = 79;      // characters per line
  std::array<bool, kTabStops> tabStops{};

  // Margin 1, width 79, and only the standard tab stop.
  void resetLayout();
};

// Fills state.codes from TYPPARMS.DAT in the directory ("" = the current directory; the name
// is looked up without regard to case), or with the defaults when the file cannot be opened
// or is shorter than its record, and sets the margins and tab stops of a new run. True
// unless the file was there but too short (the caller tells the operator).
bool loadTypewriterCodes(TypewriterState& state, const std::string& directory);

}  // namespace ferrolin::typewriter
