// The typewriter's line editor: the line being typed, its cursor, the printer codes chosen at
// its columns and the switches of one use of the typewriter, with the editing keys applied
// to them. It draws nothing; the typewriter screen shows it after every key.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/keys.h"
#include "typewriter/typewriter_codes.h"

namespace ferrolin::typewriter {

inline constexpr int kColumns = 80;
inline constexpr int kModeKeys = 10;
inline constexpr int kCodeSlots = 16;
// The code buffer of one printed line holds at most this many characters; the codes of a
// column that do not fit start it again.
inline constexpr std::size_t kCodeBufferLength = 40;
// Printed output is sent whenever it grows beyond this many characters.
inline constexpr std::size_t kOutputChunk = 200;

// The codes chosen at one screen column: a marker ("1" when a function key was pressed
// there) and 16 slots of one character each.
//   OFFSET  SIZE  FIELD
//   0       2     Marker
//   2       32    Slots[16]
struct ColumnCodes {
  PString<1> Marker;
  PString<1> Slots[kCodeSlots];

  bool marked() const { return Marker.view() == "1"; }
};
static_assert(sizeof(ColumnCodes) == 34 && alignof(ColumnCodes) == 1);

// What a key asks of the screen around the editor.
enum class Effect {
  None,
  Beep,
  EndLine,       // Enter: print the line
  Leave,         // Esc, ^Q, Ctrl-Home: print the line and leave the typewriter
  Margins,       // ^B: the margin dialog (the line is already cleared)
  ScrollHelp,    // ^C: the next entry of the scroll-command list
  LinesPerInch,  // F10: its sequence goes to the printer at once
};

// The first of the three code slots (0-based) each function key writes. F8 and F9 share
// slots with F4 and F5: a later key at the same column overwrites them.
int firstSlotOf(int key);

class LineEditor {
 public:
  explicit LineEditor(TypewriterState& state);

  Effect apply(KeyCode key);

  const std::string& text() const { return text_; }
  int offset() const { return offset_; }
  // The screen column of the cursor.
  int column() const;

  bool insertOn() const { return insert_; }
  bool paperEndOn() const { return paperEnd_; }
  int port() const { return port_; }  // 0 = LPT1, 1 = LPT2
  bool modeOn(int key) const { return modes_[key - 1]; }
  // A "^" under the column: a function key was pressed there in this line.
  bool markedAt(int column) const;
  const ColumnCodes& codesAt(int column) const;

  // F10's sequence for the key press that is waiting: "off" while the mode is on.
  const CodeSequence& linesPerInchSequence() const;
  // The sequence reached the printer: the mode changes and the column is marked.
  void linesPerInchSent();

  // The line, its codes and its marks are gone; the cursor goes to the left margin.
  void clearLine();

  // The bytes of the line as the printer gets them, in the pieces they are sent in: the
  // margin's blanks and the text, each character after the code buffer (every code chosen
  // so far in the line) whenever codes were chosen at its column, and at the end the code
  // buffer again and CR LF.
  std::vector<std::string> printChunks() const;

 private:
  void type(char ch);
  void tab();
  void functionKey(int key);
  int width() const;

  TypewriterState& st_;
  std::string text_;
  int offset_ = 0;
  bool insert_ = false;
  bool paperEnd_ = false;
  int port_ = 0;
  std::array<bool, kModeKeys> modes_{};
  std::array<ColumnCodes, kColumns + 1> codes_{};  // by column; 0 unused
  std::array<bool, kColumns + 1> marks_{};
};

}  // namespace ferrolin::typewriter
