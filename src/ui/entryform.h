// Entry forms: a table of fields, each with a prompt, a position, a width or picture, a
// range, a help index and options, edited in place in the caller's record and shown
// between "[" and "]" in the delimiter colour.
//
// Field kinds and their pictures:
//   text     any characters up to the width; the field holds up to its storage's capacity
//            and scrolls sideways when that is more than the width shown.
//   picture  "9" a digit (or blank), "A" a letter (upper-cased), "!" any character
//            (upper-cased), "X" any character; every other character is a literal shown in
//            the field, which the cursor skips. A picture longer than the width scrolls.
//   number   a BcdReal through a picture such as "$99,999.99", "99.999" or "######": "9",
//            "#" and "X" are digit positions, "$" and "," money punctuation, "." the
//            decimal point. Shown rounded to the picture's decimals (or to decimals()).
//   integer  a 8/16/32-bit integer through "######", "XX", "XXX" ...
//   date     a DayNumber through "MM/dd/yy" (two-digit years read as 19yy); all blank is
//            "no date" (-1).
//   time     a TimeOfDay through "HH:mm"; all blank is "no time" (-1).
//   sub-screen  a place holder: Enter on it ends the form with kSubScreen, so the caller
//            opens the sub-screen and runs the form again.
//
// Storage. A field is bound to the caller's storage (PString<N>, std::string, BcdReal, any
// integer or LeInt, DayNumber/TimeOfDay as 32-bit integers). A field's value is written
// back when the cursor leaves it with its content accepted, and when a command other than
// Esc ends the form. Esc ends the form without writing the field being edited; values of
// fields already left stay written, so a caller that wants to throw the changes away
// edits a working copy and copies it back on accept (every screen of the system works
// that way). A text string is written only when it changed, so bytes beyond a stored
// string's length stay as they were. Text and pictures without literal characters are
// stored with trailing blanks removed; a picture with literals stores its full image
// ("(   )    -    " for an empty phone number).
//
// Editing. Text fields follow the Insert key (the BIOS insert flag): inserting or
// overwriting at the cursor. Pictures with literal characters, dates and times always
// overwrite; Del and Backspace blank a position there instead of closing up. Numeric
// fields (number, integer) open showing the plain number; the first character typed
// replaces it, after which it is edited like text (Left, Right, Home, End move first and
// then edit in place), following the Insert key like text. With the NumericOvertype
// option (quantity and money fields) typing always replaces the character under the
// cursor, whatever the Insert key says. With the AddingMachine option a numeric field
// works like an adding machine instead: the number stands right-aligned, the first
// character typed replaces it and every further digit enters from the right; Backspace
// takes the last one back, Del and Ctrl-Y clear it.
//
// Keys and commands. Every key is looked up in the form's command table (a copy of
// FormSettings::commands, which the program fills with its hot keys at start-up). Codes 1
// to 99 end the form and are returned by run(); from 100 up they are the kit's own
// movements and edits. See formcmd below for the defaults.
//
// Scrolling. setArea() places form row 1, column 1 at the area's top-left corner. A form
// with rows below the area's last row scrolls: moving the cursor to a field out of sight
// brings its row into the area, PgUp and PgDn move by the area's height.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"
#include "values/bcdreal.h"
#include "values/datetime.h"
#include "ui/console.h"
#include "ui/kit.h"

namespace ferrolin::ui {

// ---- commands -----------------------------------------------------------------------------

namespace formcmd {
inline constexpr int kNone = 0;
// Commands that end the form (run() returns them). The program binds its own from 20 up
// (Alt-B 33, End 34, F4 37, F6 39).
inline constexpr int kDone = 1;       // the kit's accept: Ctrl-Enter, Enter on the last field
inline constexpr int kSubScreen = 2;  // Enter on a sub-screen field (currentField() says which)
inline constexpr int kEsc = 3;        // Esc: leave without writing the field being edited
inline constexpr int kFirstProgramCommand = 20;
inline constexpr int kLastExitCommand = 99;
// The kit's own commands (never returned).
inline constexpr int kNextField = 100;   // Tab; wraps round to the first field
inline constexpr int kPrevField = 101;   // Shift-Tab; wraps round to the last field
inline constexpr int kEnterKey = 102;    // Enter: next field, kDone on the last one
inline constexpr int kFieldUp = 103;     // Up: the nearest field on a row above
inline constexpr int kFieldDown = 104;   // Down: the nearest field on a row below
inline constexpr int kPageUp = 105;      // PgUp: one area height up (first field if no scroll)
inline constexpr int kPageDown = 106;    // PgDn: one area height down (last field if no scroll)
inline constexpr int kFirstField = 107;  // Ctrl-Home, Ctrl-PgUp
inline constexpr int kLastField = 108;   // Ctrl-End, Ctrl-PgDn
inline constexpr int kLeft = 110;        // Left, Ctrl-S
inline constexpr int kRight = 111;       // Right, Ctrl-D
inline constexpr int kHome = 112;        // Home: start of the field
inline constexpr int kEnd = 113;         // End: after the text (the program binds End to 34)
inline constexpr int kBackspace = 114;   // Backspace, Ctrl-H
inline constexpr int kDelete = 115;      // Del, Ctrl-G
inline constexpr int kClear = 116;       // Ctrl-Y: empties the field
inline constexpr int kRestore = 117;     // Ctrl-R: back to the stored value
inline constexpr int kHelp = 118;        // F1: the help hook with the field's help index
inline constexpr int kToggleBeep = 119;  // the form's error beep on/off (not bound by default)

constexpr bool endsForm(int cmd) {
  return cmd >= 1 && cmd <= kLastExitCommand;
}
}  // namespace formcmd

// Keys bound to commands. Binding a key again replaces its command.
class CommandTable {
 public:
  void bind(KeyCode key, int command);
  void unbind(KeyCode key);
  int lookup(KeyCode key) const;  // formcmd::kNone when unbound
  // The kit's default bindings (listed with the formcmd codes above).
  static CommandTable formDefaults();

 private:
  std::vector<std::pair<KeyCode, int>> map_;
};

// ---- error codes and texts ------------------------------------------------------------------

namespace formerr {
inline constexpr int kTooManyFields = 1;  // "Too many edit fields."
inline constexpr int kBadRange = 2;       // "Number is out of range." (a range built wrong)
inline constexpr int kNoMemory = 3;       // "Insufficient memory"
inline constexpr int kRequired = 6;       // "Field is required."
inline constexpr int kNoBlanks = 7;       // "Blank spaces not allowed here."
inline constexpr int kIllegalChar = 9;    // "Illegal character entered."
inline constexpr int kBadNumber = 10;     // "Invalid number format."
inline constexpr int kNumberRange = 11;   // "Number is out of range."
inline constexpr int kBadDate = 12;       // "Invalid date."
inline constexpr int kDateRange = 13;     // "Date not in valid range."
inline constexpr int kBadTime = 14;       // "Invalid time."
inline constexpr int kTimeRange = 15;     // "Time not in valid range."
inline constexpr int kPartial = 16;       // "Partial entries not allowed here."
// The kit's text of a code ("" for an unknown code).
const char* text(int code);
}  // namespace formerr

// Largest number of fields in one form.
inline constexpr int kMaxFormFields = 250;

// A field's content refused: message and code; an empty message means accepted.
struct FieldError {
  std::string message;
  int code = 0;
  bool ok() const { return message.empty(); }
  static FieldError of(int code) { return {formerr::text(code), code}; }
};

// ---- reading typed values ------------------------------------------------------------------

// What a number field takes from its text: blanks, "," and "$" ignored, the value rounded to
// the picture's decimals (or to `decimals` when that is 0 or more), no more digits than the
// picture holds, within lo..hi unless they are equal; empty text is 0. A formerr code, or 0
// with the value in `out`.
int readNumberText(std::string_view text, const std::string& picture, int decimals,
                   const BcdReal& lo, const BcdReal& hi, BcdReal& out);
// What an integer field of `width` positions takes from its text: blanks, "," and "$"
// ignored, an optional sign, digits; within the storage's limits (min..max) and lo..hi
// unless they are equal; empty text is 0. A formerr code, or 0 with the value in `out`.
int readIntegerText(std::string_view text, int width, std::int64_t min, std::int64_t max,
                    std::int64_t lo, std::int64_t hi, std::int64_t& out);

// ---- bindings to the caller's storage -----------------------------------------------------

struct TextRef {
  std::function<std::string()> get;
  std::function<void(const std::string&)> set;
  int capacity = 0;

  template <std::size_t N>
  TextRef(PString<N>& s)  // NOLINT: bound implicitly, fields read like their storage
      : get([&s] { return s.str(); }),
        set([&s](const std::string& v) { s.assign(v); }),
        capacity(static_cast<int>(N)) {}
  TextRef(std::string& s, int cap)
      : get([&s] { return s; }),
        set([&s, cap](const std::string& v) { s = v.substr(0, static_cast<std::size_t>(cap)); }),
        capacity(cap) {}
};

struct IntRef {
  std::function<std::int64_t()> get;
  std::function<void(std::int64_t)> set;
  std::int64_t min = 0, max = 0;  // the storage type's limits

  template <std::integral T>
  IntRef(T& v)  // NOLINT
      : get([&v] { return static_cast<std::int64_t>(v); }),
        set([&v](std::int64_t x) { v = static_cast<T>(x); }),
        min(static_cast<std::int64_t>(std::numeric_limits<T>::min())),
        max(static_cast<std::int64_t>(std::numeric_limits<T>::max())) {}
  template <typename T>
  IntRef(LeInt<T>& v)  // NOLINT
      : get([&v] { return static_cast<std::int64_t>(v.get()); }),
        set([&v](std::int64_t x) { v.set(static_cast<T>(x)); }),
        min(static_cast<std::int64_t>(std::numeric_limits<T>::min())),
        max(static_cast<std::int64_t>(std::numeric_limits<T>::max())) {}
};

// ---- fields -------------------------------------------------------------------------------

enum class FieldKind { Text, Picture, Number, Integer, Date, Time, SubScreen };

namespace fieldopt {
inline constexpr unsigned kProtected = 1u << 0;        // shown, never receives the cursor
inline constexpr unsigned kDim = 1u << 1;              // shown in the dim colour, protected
inline constexpr unsigned kNumericOvertype = 1u << 2;  // numbers: typing always overwrites
inline constexpr unsigned kRequired = 1u << 3;         // may not be left empty
inline constexpr unsigned kNoBlanks = 1u << 4;         // no blank inside the text
inline constexpr unsigned kNoPartial = 1u << 5;        // every position filled, or none
inline constexpr unsigned kAddingMachine = 1u << 6;    // numbers enter from the right
inline constexpr unsigned kReplaceOnType = 1u << 7;    // text: the first key typed replaces it
}  // namespace fieldopt

class EntryForm;
class Field;

// What a hook is told, and how it answers.
struct FieldEvent {
  EntryForm& form;
  int field;    // the field entered or left
  int command;  // what moves the cursor: a formcmd code (kNone when entering)

  bool ending() const { return formcmd::endsForm(command); }
  // Leave hook: refuse to leave (the form goes on in this field, even when the command
  // would have ended it).
  void stay() { stay_ = true; }
  // Enter or leave hook: put the cursor on another field instead. When the form is ending
  // it still ends; the field is where the next run() resumes.
  void moveTo(int field) { target_ = field; }

  bool stay_ = false;
  int target_ = -1;
};

using FieldHook = std::function<void(FieldEvent&)>;
// A check of the field's text as typed (the image with its literals); runs after the kit's
// own checks, before the value is written.
using FieldCheck = std::function<FieldError(const std::string& image)>;

class Field {
 public:
  Field& prompt(std::string text, int row, int col);
  Field& help(int index);
  Field& options(unsigned opts);                       // added to those set already
  Field& range(const BcdReal& lo, const BcdReal& hi);  // number fields
  Field& range(std::int64_t lo, std::int64_t hi);      // integer, date and time fields
  Field& decimals(int d);                              // number fields
  Field& attr(std::uint8_t fieldAttr);                 // drawn in this instead of the colour
  Field& onEnter(FieldHook hook);
  Field& onLeave(FieldHook hook);
  Field& check(FieldCheck check);

  FieldKind kind() const { return kind_; }
  int row() const { return row_; }
  int col() const { return col_; }
  int width() const { return width_; }
  int helpIndex() const { return help_; }
  unsigned opts() const { return opts_; }
  bool isProtected() const { return (opts_ & (fieldopt::kProtected | fieldopt::kDim)) != 0; }

 private:
  friend class EntryForm;
  Field() = default;

  FieldKind kind_ = FieldKind::Text;
  int row_ = 0, col_ = 0, width_ = 0;
  std::string picture_;
  // Per position of the image: '9', 'A', '!', 'X' (text), 'N' (a numeric character), or
  // 0 for a literal character (taken from picture_).
  std::string mask_;
  bool literals_ = false;
  std::optional<TextRef> text_;
  BcdReal* number_ = nullptr;
  std::optional<IntRef> int_;
  std::string prompt_;
  int promptRow_ = 0, promptCol_ = 0;
  int help_ = 0;
  unsigned opts_ = 0;
  BcdReal numLo_, numHi_;
  std::int64_t intLo_ = 0, intHi_ = 0;
  int decimals_ = -1;  // -1: from the picture
  std::optional<std::uint8_t> attr_;
  FieldHook enter_, leave_;
  FieldCheck check_;
};

// ---- colours and settings -------------------------------------------------------------------

struct FormColours {
  std::uint8_t prompt = 0x0B;     // prompts
  std::uint8_t field = 0x1F;      // fields
  std::uint8_t selected = 0x5F;   // the field under the cursor
  std::uint8_t delimiter = 0x17;  // "[" and "]"
  std::uint8_t dim = 0x07;        // dim fields and their brackets
  std::uint8_t area = 0x07;       // the area cleared when a form scrolls
};

// What the program sets once for every entry form (start-up); each form takes a copy.
struct FormSettings {
  CommandTable commands = CommandTable::formDefaults();
  FormColours colours{};
  IdleHook idle;        // key reader's idle routine ("INSERT ON")
  FormErrorHook error;  // the entry-form error routine; without it row 25 shows the text
  HelpHook help;        // F1
  bool beep = true;     // the error beep
};

// ---- the form -------------------------------------------------------------------------------

class EntryForm {
 public:
  explicit EntryForm(Console& con, FormSettings settings = {});
  EntryForm(const EntryForm&) = delete;
  EntryForm& operator=(const EntryForm&) = delete;

  // Where form row 1, column 1 lies, and how many rows are visible (the whole screen by
  // default).
  void setArea(const WindowRect& area);
  const WindowRect& area() const { return area_; }

  // Adding fields; rows and columns are form coordinates of the field's first character.
  // The "[" stands one column left of it, the "]" one column right of its last character.
  Field& textField(int row, int col, int width, TextRef ref);
  Field& pictureField(int row, int col, const std::string& picture, TextRef ref, int width = 0);
  Field& numberField(int row, int col, const std::string& picture, BcdReal& ref);
  Field& integerField(int row, int col, const std::string& picture, IntRef ref);
  Field& dateField(int row, int col, const std::string& picture, IntRef ref);
  Field& timeField(int row, int col, const std::string& picture, IntRef ref);
  Field& subScreenField(int row, int col, int width);

  int fieldCount() const { return static_cast<int>(fields_.size()); }
  Field& field(int i) { return *fields_[static_cast<std::size_t>(i)]; }

  // Hooks called for every field (before the field's own hooks).
  void setEnterHook(FieldHook hook) { enter_ = std::move(hook); }
  void setLeaveHook(FieldHook hook) { leave_ = std::move(hook); }
  const FieldHook& enterHook() const { return enter_; }

  CommandTable& commands() { return settings_.commands; }
  FormColours& colours() { return settings_.colours; }
  void setIdle(IdleHook idle) { settings_.idle = std::move(idle); }
  void setErrorHook(FormErrorHook hook) { settings_.error = std::move(hook); }
  void setHelp(HelpHook help) { settings_.help = std::move(help); }
  const HelpHook& helpHook() const { return settings_.help; }
  bool beepOn() const { return settings_.beep; }
  void setBeep(bool on) { settings_.beep = on; }
  void toggleBeep() { settings_.beep = !settings_.beep; }

  // Draws every prompt and field in sight and edits from startField (-1: the field the
  // last run ended on, or moved to by a hook; the first field at first). A protected
  // start field passes the cursor on to the next open one. Returns the command that ended
  // the form (formcmd).
  int run(int startField = -1);
  // The field the cursor is on (or ended on).
  int currentField() const { return current_; }

  // Redraws one field, or everything, from the storage (a hook changed the record). Used
  // on the field being edited it reloads what is typed from the storage too.
  void redisplay(int field);
  void redisplayAll();
  void draw() { redisplayAll(); }
  void setProtected(int field, bool on);
  void setDim(int field, bool on);

  // Reports an error the way the kit reports its own (error hook, or row 25).
  void reportError(const FieldError& e);

  // The text being edited in the current field, as shown (for hooks and tests). After Esc
  // it still holds what was typed into the field the form ended on, which Esc did not write.
  std::string editText() const { return edit_.buf; }

 private:
  Field& add(FieldKind kind, int row, int col, int width, const std::string& picture);
  bool enterable(int i) const;
  int nextEnterable(int from, int step) const;  // -1 when none
  int geometric(int from, int dir) const;
  int pageTarget(int from, int dir, int& newTop) const;
  bool scrolls() const;
  int maxRow() const;
  void ensureVisible(int i);
  int screenRow(int formRow) const { return area_.top + formRow - topRow_; }
  int screenCol(int formCol) const { return area_.left + formCol - 1; }
  bool rowVisible(int formRow) const;

  std::string storedImage(const Field& f) const;
  void drawField(int i);
  void drawPrompt(const Field& f);
  void drawAll(bool clearArea);
  void placeCursor();
  void scrollToCursor();

  void loadEdit(int i, bool keepCursor = false);
  int enterField(int i);
  bool leaveField(int command, int& target);
  FieldError commit(Field& f);

  void typeChar(std::uint8_t ch);
  void editCommand(int cmd);
  bool calcMode(const Field& f) const;
  int fieldDecimals(const Field& f) const;  // what a number may hold after its point
  int firstInput() const;
  int lastInput() const;
  int nextInput(int pos) const;
  int prevInput(int pos) const;
  void beep();

  Console& con_;
  FormSettings settings_;
  WindowRect area_{1, 1, 80, 25};
  int topRow_ = 1;
  std::vector<std::unique_ptr<Field>> fields_;
  FieldHook enter_, leave_;
  int current_ = 0;
  int resume_ = 0;
  int editing_ = -1;  // the field whose typed text edit_ holds

  struct Edit {
    std::string buf;  // the image being edited (in adding-machine mode: the typed text)
    std::string mask;
    int pos = 0;
    int offset = 0;      // first position shown (sideways scroll)
    bool fresh = true;   // nothing typed or moved since the cursor came in
    std::string loaded;  // buf as it was loaded from the storage
  } edit_;
};

}  // namespace ferrolin::ui
