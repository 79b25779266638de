// SCRUNIT: the screen and message utilities every screen uses -- the four message lines
// above the bottom of the screen, the error line and the any-key notice on row 25 (both
// beep and then put back what was on that row), centred titles, the fatal abort, the
// one-line editor, the bottom-line notices, the stack of saved screens for pop-up windows
// and the keyboard idle routines of the entry forms and menus.
//
// Rows and columns count from 1 on the 80 x 25 screen. Every wait and tone goes through the
// console, so the tests run them in virtual time.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys.h"
#include "platform/terminal.h"
#include "ui/console.h"

namespace ferrolin::prompts {

// One saved screen of the screen stack, in the order the unit has always kept it.
struct SavedScreen {
  platform::CellBuffer image{};     // 2000 character and attribute pairs
  std::int16_t textMode = 0;        // text mode when the screen was saved
  std::uint16_t imageBytes = 4000;  // bytes of the image
  std::uint8_t textAttr = 0;        // text attribute (foreground with blink, background)
  std::uint16_t upperLeft = 0;      // window corner: column in the low byte, row in the high
  std::uint16_t lowerRight = 0;     // byte, both counted from 0
  std::uint8_t cursorCol = 1;       // cursor, counted from 1
  std::uint8_t cursorRow = 1;
  platform::CursorShape cursorShape = platform::CursorShape::Normal;
};

class Scrunit {
 public:
  explicit Scrunit(ui::Console& console);

  ui::Console& console() { return con_; }
  ui::TextScreen& screen() { return con_.screen(); }

  // Start-up of the unit: writes the line "SCRUNIT VER-3.2.92" and clears the saved
  // bottom row.
  void startUp();

  // --- message lines and notices -------------------------------------------------------

  // Message line 0..3 (rows 22..25): 80 blanks and then the text from column 1, both in
  // the attribute; the cursor stays where it was. Other line numbers are ignored.
  void showMessageLine(std::string_view text, int line, std::uint8_t attr);
  static int messageLineRow(int line) { return 22 + line; }

  // The error line on row 25: two tones, the text in attribute 12, about four seconds or
  // until a key is pressed (that key stays unread), then row 25 is put back. Without tones
  // the same in silence (the tones' time is still waited).
  void showErrorLine(std::string_view text, bool tones = true);

  // The any-key notice on row 25: the text and " PUSH ANY KEY." in attribute 12, tones
  // until a key comes; every waiting key is then discarded and row 25 put back. Gives the
  // first key read (the one that answered the notice).
  KeyCode waitAnyKey(std::string_view text);

  // Clears the screen, white on black, writes the text without a line end, shows it and
  // ends the program: throws ProgramExit with the fatal exit code (2). The record files
  // are closed by their owners' destructors as the exception unwinds to main.
  [[noreturn]] void fatalAbort(std::string_view text);
  // A notice, error line or fatal abort followed by a second line that says what the
  // failure concerned ("PARTS1.DAT: permission denied"). The notice and the error line show
  // the line on the row above their own and put that row back afterwards; the fatal abort
  // writes it on row 2 (further lines of it, after line ends, on the rows below) and adds
  // it, after a line end, to the reason the program ends with, which is written to the
  // terminal again once the screen has been given back. An empty line gives the plain
  // forms.
  KeyCode waitAnyKey(std::string_view text, std::string_view detail);
  void showErrorLine(std::string_view text, std::string_view detail);
  // The any-key notice of a text that may be too long for row 25: such a text begins on
  // row 24, broken at a blank, as the two-line form shows it, so that all of it is read.
  KeyCode waitAnyKeyWrapped(std::string_view text);
  [[noreturn]] void fatalAbort(std::string_view text, std::string_view detail);

  // --- keyboard ------------------------------------------------------------------------

  // Reads and discards keys while any are waiting; returns false.
  bool flushKeyboard();
  // Waits up to ms milliseconds in 1 ms steps, stopping at once when a key is waiting (the
  // key stays unread). True when a key is waiting.
  bool waitOrKey(int ms);
  // Reads one key. For an extended key (character 0) ch is its scan code and extended is
  // set. With the Num-Lock-off option the Num Lock flag is cleared first.
  void readKey(char& ch, bool& extended);
  // The same key as a 16-bit key code.
  KeyCode readKey();
  // Writes the bell character to the screen output.
  void beep();

  // --- strings -------------------------------------------------------------------------

  // count copies of ch; a count below 0 gives an empty string, at most 80 copies.
  static std::string repeatChar(char ch, int count);
  static void upcaseString(std::string& text);
  // Deletes every blank, then trims leading and trailing characters up to code 32.
  static void removeBlanks(std::string& text);

  // --- one-line editor -----------------------------------------------------------------

  // Control codes of the extended keys inside the editor.
  static int editCodeOf(std::uint8_t scan);
  // Edits text (at most maxLen characters) in the field that starts one column right of
  // col on row; ends after a code in endingCodes and gives that code.
  int editLine(std::string& text, int maxLen, int col, int row, const std::set<int>& endingCodes);

  // --- titles and bottom-line notices --------------------------------------------------

  // Moves to col/row, sets the colours, clears to the end of the line, writes
  // (40 - length div 2) blanks and the text, then sets white on black.
  void centreTitle(int col, int row, int fg, int bg, std::string_view text);
  // The text padded or cut to 80 at row 25 in colour 14; cursor two columns after the
  // unpadded text.
  void showBottomLine(std::string_view text);
  // With wait: " " + text (with a final ".") + " Press any key...", the entry-form beep
  // when asked, one key, then row 25 cleared. Without wait: " " + text on row 25.
  void bottomNotice(std::string_view text, bool wait, bool beep);
  // The text centred in 78 columns at column 2 of the row, in the sub-form message colour;
  // an empty text clears those 78 columns.
  void subformMessage(std::string_view text, int row);

  // --- screen stack --------------------------------------------------------------------

  // Saves the screen, opens the window, sets the colours, clears it and draws the frame
  // of the style (1 single, 2 double, 3..5 shades, other blanks) with the title centred on
  // its top row. From style 1 up the window is narrowed to the inside of the frame.
  void pushScreenWindow(int left, int top, int right, int bottom, int fg, int bg, int frameStyle,
                        std::string_view title);
  // Restores the most recently saved screen; on an empty stack only resets the window.
  void popScreen();
  std::size_t screenDepth() const { return stack_.size(); }
  const std::vector<SavedScreen>& screenStack() const { return stack_; }

  void setColours(int fg, int bg);

  // --- keyboard idle routines ----------------------------------------------------------

  // Entry forms: "INSERT ON" at row 1, column 70 in colour 14 while Insert is on, else
  // nine blanks in attribute 0xD0.
  void formIdle();
  // Menus and the help topic list: while the clock display is on, "Date: " MM/dd/yy at
  // row 2, column 2 and "Time: " HH:mm:ss at row 2, column 65 in the entry-form field
  // colour.
  void menuIdle();
  // Key readers with those idle routines, as the entry-form kit and the menus install them.
  KeyCode formReadKey();
  KeyCode menuReadKey();

  // --- entry-form error routine and beep -----------------------------------------------

  // Shows the message with bottomNotice (wait, beep), then message + two blanks on the
  // error line; for codes 0..3 (form building errors) then the normal cursor and a clear
  // screen. With the form's beep switched off (beep false) the notice and the error line
  // make no sound; their waits stay.
  void formError(std::string_view message, int errorCode, bool beep = true);
  // The entry forms' error beep; sounds only while the beep toggle is on.
  void formBeep();

  // --- state ---------------------------------------------------------------------------

  bool numLockOff = false;          // every key read first switches Num Lock off
  std::uint8_t subformColour = 10;  // colour of subformMessage
  bool formBeepOn = true;           // the entry forms' error beep (Alt-B toggles it)
  bool clockDisplay = false;        // menuIdle shows the date and time
  std::uint8_t fieldColour = 0x1F;  // the entry-form field colour
  const std::vector<platform::Cell>& savedBottomRow() const { return savedBottom_; }

  static constexpr const char* kStartUpLine = "SCRUNIT VER-3.2.92";

 private:
  // Shows the detail line on the row above the bottom one while show() runs, then puts the
  // row back.
  void withDetailLine(std::string_view detail, const std::function<void()>& show);
  void saveBottomRow();
  void restoreBottomRow();
  void blankBottomRow();

  ui::Console& con_;
  std::vector<platform::Cell> savedBottom_;  // row 25 as it was before the last notice
  std::vector<SavedScreen> stack_;           // back() is the top
};

}  // namespace ferrolin::prompts
