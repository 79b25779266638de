/*
 * Draws notices, prompts, a one-line field editor and framed windows on a text-mode screen, and
 * reads the keys that answer them. Drawing goes to the console's screen object, while keys, delays
 * and tones go through the console or its terminal. The timed and any-key notices borrow the
 * bottom row: they save it in one shared buffer, write over it, wait, then put row and cursor
 * back, so one must finish before the next begins. Windows nest through a stack of full screen
 * copies, which needs a pop for each push. Fatal reports leave by throwing ProgramExit instead of
 * returning.
 */
#include "prompts/scrunit.h"

#include <algorithm>
#include <functional>

#include "platform/exit.h"
#include "ui/kit.h"
#include "ui/window.h"
#include "values/datetime.h"
#include "values/letter_case.h"

namespace ferrolin::prompts {

namespace {

constexpr int kCols = platform::kScreenCols;
constexpr int kBottomRow = platform::kScreenRows;
constexpr std::uint8_t kBlankAttr = 15;   // the bottom row is blanked white on black
constexpr std::uint8_t kNoticeAttr = 12;  // error line and any-key notice: light red
constexpr std::uint8_t kBottomLineAttr = 14;

using ui::FrameChars;

// Styles 1 and 2 are line frames, 3 to 5 fill the border with a single shade character, and any
// other number gives a border of blanks.
FrameChars frameOf(int style) {
  switch (style) {
    case 1:
      return FrameChars::singleLine();
    case 2:
      return FrameChars::doubleLine();
    case 3:
      return {0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0};
    case 4:
      return {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1};
    case 5:
      return {0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2};
    default:
      return {' ', ' ', ' ', ' ', ' ', ' '};
  }
}

ui::WindowRect wholeRow(int row) {
  return {1, row, kCols, row};
}

// Column in the low byte and row in the high byte, both counted from 0: column 80, row 25 packs to
// (24 << 8) | 79 = 0x184F. cornerCol and cornerRow add the 1 back.
std::uint16_t packCorner(int col, int row) {
  return static_cast<std::uint16_t>(((row - 1) << 8) | (col - 1));
}
int cornerCol(std::uint16_t c) {
  return (c & 0xFF) + 1;
}
int cornerRow(std::uint16_t c) {
  return (c >> 8) + 1;
}

}  // namespace

// The buffer starts at a full row of blank cells, so restoreBottomRow has 80 cells to write even
// before the first saveBottomRow.
Scrunit::Scrunit(ui::Console& console)
    : con_(console), savedBottom_(kCols, platform::Cell{' ', 0}) {}

void Scrunit::startUp() {
  screen().writeLine(kStartUpLine);
  savedBottom_.assign(kCols, platform::Cell{' ', 0});
}

// --- message lines and notices ---------------------------------------------------------

void Scrunit::showMessageLine(std::string_view text, int line, std::uint8_t attr) {
  // Lines are numbered 0 to 3; any other number is ignored without a message.
  if (line < 0 || line > 3) return;
  const int row = messageLineRow(line);
  // The row is blanked first, so a text shorter than the one before it leaves no tail behind.
  screen().writeAt(1, row, repeatChar(' ', kCols), attr);
  screen().writeAt(1, row, text, attr);
}

// There is a single buffer, not a stack: a second save before the restore would replace the
// caller's row with the notice being shown.
void Scrunit::saveBottomRow() {
  savedBottom_ = ui::saveRect(screen(), wholeRow(kBottomRow));
}

void Scrunit::restoreBottomRow() {
  ui::restoreRect(screen(), wholeRow(kBottomRow), savedBottom_);
}

void Scrunit::blankBottomRow() {
  screen().writeAt(1, kBottomRow, repeatChar(' ', kCols), kBlankAttr);
}

void Scrunit::showErrorLine(std::string_view text, bool tones) {
  // Taken before anything is drawn, because the notice writes on the bottom row and the caller's
  // cursor has to return to where it was.
  const int col = screen().cursorCol(), row = screen().cursorRow();
  saveBottomRow();
  blankBottomRow();
  if (tones) con_.sound(100);
  con_.delay(50);
  if (tones) con_.sound(500);
  con_.delay(100);
  if (tones) con_.noSound();
  screen().writeAt(1, kBottomRow, text, kNoticeAttr);
  screen().textColour(15);
  // Keys typed before the notice appeared are dropped here; otherwise one of them would end the
  // wait below at once.
  con_.flushKeys();
  // About four seconds, cut short by a key, which is left for the next reader.
  for (int step = 0; step < 99; ++step)
    if (waitOrKey(40)) break;
  blankBottomRow();
  restoreBottomRow();
  screen().setCursorAbs(col, row);
  con_.present();
}

namespace {
constexpr std::string_view kPush = " PUSH ANY KEY.";
}  // namespace

// Moves the start of a long notice to the row above when text and key prompt exceed 80 columns.
// The prompt takes 14, so up to 66 characters stay on one row. With 100 characters and the last
// usable blank at index 75, the first 75 go to row 24 and the other 24 plus the prompt to row 25.
KeyCode Scrunit::waitAnyKeyWrapped(std::string_view text) {
  if (text.size() + kPush.size() > static_cast<std::size_t>(kCols)) {
    // A blank at index 80 still serves, since the 80 characters before it fill a row exactly.
    const std::size_t cut = text.rfind(' ', static_cast<std::size_t>(kCols));
    if (cut != std::string_view::npos && cut > 0 &&
        text.size() - cut - 1 + kPush.size() <= static_cast<std::size_t>(kCols))
      return waitAnyKey(text.substr(cut + 1), text.substr(0, cut));
  }
  // Also reached when there is no usable blank or the remainder would still be too long with its
  // prompt; the text is then passed on uncut.
  return waitAnyKey(text);
}

// Keeps the notice up until a key arrives and returns that key. The keyboard is not flushed first,
// so a key already waiting answers at once; callers that want a fresh answer flush beforehand.
KeyCode Scrunit::waitAnyKey(std::string_view text) {
  const int col = screen().cursorCol(), row = screen().cursorRow();
  saveBottomRow();
  blankBottomRow();
  con_.sound(5000);
  std::string shown(text);
  shown += kPush;
  screen().writeAt(1, kBottomRow, shown, kNoticeAttr);
  screen().textColour(15);
  // One round of tones and silence lasts 2.5 seconds (150 + 200 + 150 + 2000 ms), and each part of
  // it stops as soon as a key arrives.
  while (!con_.keyWaiting()) {
    con_.sound(100);
    if (waitOrKey(150)) break;
    con_.sound(400);
    if (waitOrKey(200)) break;
    con_.sound(1000);
    if (waitOrKey(150)) break;
    con_.noSound();
    if (waitOrKey(2000)) break;
  }
  // The answering key is taken out of the queue, unlike in showErrorLine, and the flush after it
  // drops whatever was typed behind it.
  const KeyCode answer = con_.terminal().readKey();
  con_.flushKeys();
  // A key can break the loop in the middle of a tone, so the sound is switched off here as well.
  con_.noSound();
  blankBottomRow();
  restoreBottomRow();
  screen().setCursorAbs(col, row);
  con_.present();
  return answer;
}

// Shows the detail on row 24 around a notice that uses row 25. The covered row is kept in a local
// variable, because the notice run by show needs savedBottom_ for its own row.
void Scrunit::withDetailLine(std::string_view detail, const std::function<void()>& show) {
  constexpr int kDetailRow = kBottomRow - 1;
  const std::vector<platform::Cell> covered = ui::saveRect(screen(), wholeRow(kDetailRow));
  screen().writeAt(1, kDetailRow, repeatChar(' ', kCols), kBlankAttr);
  screen().writeAt(1, kDetailRow, detail, kNoticeAttr);
  show();
  ui::restoreRect(screen(), wholeRow(kDetailRow), covered);
  con_.present();
}

KeyCode Scrunit::waitAnyKey(std::string_view text, std::string_view detail) {
  if (detail.empty()) return waitAnyKey(text);
  KeyCode answer = 0;
  withDetailLine(detail, [&] { answer = waitAnyKey(text); });
  return answer;
}

void Scrunit::showErrorLine(std::string_view text, std::string_view detail) {
  if (detail.empty()) return showErrorLine(text);
  withDetailLine(detail, [&] { showErrorLine(text); });
}

void Scrunit::fatalAbort(std::string_view text, std::string_view detail) {
  // The one-argument form throws, so control does not come back to the lines below.
  if (detail.empty()) fatalAbort(text);
  con_.noSound();
  // The window is widened first, so that the clearing reaches the whole screen and not just an
  // open window.
  screen().resetWindow();
  screen().clrScr();
  screen().setColours(15, 0);
  screen().write(text);
  // One row for each line of the detail, from row 2.
  int row = 2;
  // Each pass takes the text up to the next line feed or the end. For "A\nB" (size 3) the passes
  // start at 0 and 2, then from becomes 4 and the loop stops. Lines that would fall below row 25
  // are not shown, but the exception still carries the full detail.
  for (std::size_t from = 0; from <= detail.size() && row <= kBottomRow; ++row) {
    const std::size_t end = std::min(detail.find('\n', from), detail.size());
    screen().writeAt(1, row, detail.substr(from, end - from), 15);
    from = end + 1;
  }
  con_.present();
  // Thrown instead of exiting on the spot, so that objects on the stack are destroyed on the way
  // to the handler; the report travels in the exception.
  throw ProgramExit(kExitFatal, std::string(text) + "\n" + std::string(detail));
}

void Scrunit::fatalAbort(std::string_view text) {
  con_.noSound();
  screen().resetWindow();
  screen().clrScr();
  screen().setColours(15, 0);
  screen().write(text);
  con_.present();
  throw ProgramExit(kExitFatal, std::string(text));
}

// --- keyboard --------------------------------------------------------------------------

bool Scrunit::flushKeyboard() {
  // The result is false whatever was in the queue, so it says nothing about whether keys were
  // dropped.
  con_.flushKeys();
  return false;
}

bool Scrunit::waitOrKey(int ms) {
  // The console's wait stops at once when a key arrives, as a loop of 1 ms steps did.
  return con_.waitForKey(std::max(ms, 0));
}

KeyCode Scrunit::readKey() {
  // Num Lock is cleared again before each read made through here. formReadKey, menuReadKey and
  // waitAnyKey read by other routes and leave it as it is.
  if (numLockOff) {
    auto& t = con_.terminal();
    t.setShiftFlags(static_cast<std::uint8_t>(t.shiftFlags() & ~shiftflags::kNumLock));
  }
  return con_.readKey();
}

// For an extended key ch holds the scan code, not a character, so callers must look at extended
// before using ch.
void Scrunit::readKey(char& ch, bool& extended) {
  const KeyCode k = readKey();
  extended = isExtendedKey(k);
  ch = static_cast<char>(extended ? keyScan(k) : keyChar(k));
}

void Scrunit::beep() {
  con_.terminal().bell();
}

// --- strings ---------------------------------------------------------------------------

std::string Scrunit::repeatChar(char ch, int count) {
  // The count is held to 0 to 80: a negative one gives an empty string, one above 80 gives 80
  // characters.
  if (count <= 0) return {};
  return std::string(static_cast<std::size_t>(std::min(count, kCols)), ch);
}

void Scrunit::upcaseString(std::string& text) {
  upperCaseInPlace(text);
}

// Removes spaces everywhere, but other control characters only at the two ends: "\tA B\t1\r"
// becomes "AB\t1".
void Scrunit::removeBlanks(std::string& text) {
  std::erase(text, ' ');
  // Compared as unsigned, since bytes from 128 up would be negative where char is signed and would
  // be trimmed as blanks.
  auto low = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!text.empty() && low(text.back())) text.pop_back();
  std::size_t first = 0;
  while (first < text.size() && low(text[first])) ++first;
  text.erase(0, first);
}

// --- one-line editor -------------------------------------------------------------------

int Scrunit::editCodeOf(std::uint8_t scan) {
  // Cursor and function keys are turned into codes that editLine handles or its callers list as
  // ending codes. No mapped key yields its own scan code, so a result equal to the input means
  // "not mapped", which editLine relies on.
  switch (scan) {
    case 0x3B:
      return 2;  // F1
    case 0x3C:
      return 3;  // F2
    case 0x3D:
      return 11;  // F3
    case 0x3E:
      return 12;  // F4
    case 0x3F:
      return 14;  // F5
    case 0x40:
      return 15;  // F6
    case 0x41:
      return 16;  // F7
    case 0x42:
      return 17;  // F8
    case 0x43:
      return 18;  // F9
    case 0x44:
      return 20;  // F10
    case 0x48:
      return 5;  // Up
    case 0x49:
      return 128;  // PgUp
    case 0x4B:
      return 19;  // Left
    case 0x4D:
      return 4;  // Right
    case 0x4F:
      return 26;  // End
    case 0x50:
      return 24;  // Down
    case 0x51:
      return 129;  // PgDn
    case 0x53:
      return 25;  // Del
    case 0x68:
      return 21;  // Alt-F1
    case 0x69:
      return 22;  // Alt-F2
    case 0x6A:
      return 23;  // Alt-F3
    case 0x6B:
      return 28;  // Alt-F4
    default:
      return scan;
  }
}

// Edits text in place, in overwrite mode, and returns the code that ended the editing. Changes
// stay in text whichever key ended it, so a caller that offers a cancel must keep its own copy.
// endingCodes must not be empty: an ending code is the only way out of the loop.
int Scrunit::editLine(std::string& text, int maxLen, int col, int row,
                      const std::set<int>& endingCodes) {
  maxLen = std::max(maxLen, 0);
  if (static_cast<int>(text.size()) > maxLen) text.resize(static_cast<std::size_t>(maxLen));
  const int first = col + 1;  // the field starts one column right of col
  const std::uint8_t attr = screen().textAttr();
  // Redraws from the given position to the field's end, with underscores marking the free places.
  auto drawFrom = [&](int from) {
    for (int i = from; i < maxLen; ++i) {
      const char c = i < static_cast<int>(text.size()) ? text[static_cast<std::size_t>(i)] : '_';
      screen().putCell(first + i, row, static_cast<std::uint8_t>(c), attr);
    }
  };
  drawFrom(0);
  int pos = 0;
  int code = 0;
  for (;;) {
    // pos can stand one past the last place when the field is full, so the cursor is held to
    // column 80.
    screen().setCursorAbs(std::min(first + pos, kCols), row);
    char ch = 0;
    bool extended = false;
    readKey(ch, extended);
    // Through an unsigned byte, so that characters from 128 up do not become negative codes.
    code = static_cast<std::uint8_t>(ch);
    bool unmapped = false;
    if (extended) {
      code = editCodeOf(static_cast<std::uint8_t>(ch));
      unmapped = code == static_cast<std::uint8_t>(ch);
    }
    // Noted now but acted on after the edit, so an ending key still has its editing effect first;
    // a printable ending code is typed into the field too.
    const bool ending = endingCodes.count(code) != 0;
    const int len = static_cast<int>(text.size());
    if (code < 32 || code >= 127) {
      switch (code) {
        case 1:
          pos = 0;
          break;
        case 4:
          if (pos < len)
            ++pos;
          else
            beep();
          break;
        case 6:
          pos = len;
          break;
        case 7:
          // Code 7 removes the character under the cursor, while 8 and 127 remove the one before
          // it.
          if (pos < len) {
            text.erase(static_cast<std::size_t>(pos), 1);
            drawFrom(pos);
          }
          break;
        case 8:
        case 127:
          if (pos > 0) {
            --pos;
            text.erase(static_cast<std::size_t>(pos), 1);
            drawFrom(pos);
          } else {
            beep();
          }
          break;
        case 19:
          if (pos > 0)
            --pos;
          else
            beep();
          break;
        case 25:
          // The Del key arrives here as 25 and empties the whole field, not a single character.
          text.clear();
          pos = 0;
          drawFrom(0);
          break;
        default:
          if (!ending) beep();
          break;
      }
    } else if (unmapped) {
      // An extended key the editor has no use for (Home, Ins, an Alt letter ...) types
      // nothing: its scan code only counts as an ending code.
      if (!ending) beep();
    } else if (pos < maxLen) {
      // Overwrite: the character under the cursor is replaced, or the text grows by one at
      // its end; it never grows beyond the maximum length.
      if (pos < len)
        text[static_cast<std::size_t>(pos)] = static_cast<char>(code);
      else
        text.push_back(static_cast<char>(code));
      drawFrom(pos);
      ++pos;
    } else {
      beep();
    }
    if (ending) break;
  }
  const int len = static_cast<int>(text.size());
  // Cursor right behind the text, and the underscores of the unused places are wiped so that the
  // finished field shows its text alone.
  screen().setCursorAbs(std::min(first + len, kCols), row);
  for (int i = len; i < maxLen; ++i) screen().putCell(first + i, row, ' ', attr);
  con_.present();
  return code;
}

// --- titles and bottom-line notices ----------------------------------------------------

void Scrunit::centreTitle(int col, int row, int fg, int bg, std::string_view text) {
  auto& s = screen();
  s.gotoXY(col, row);
  s.setColours(fg, bg);
  s.clrEol();
  // Half the title's length is taken from 40: a title of 20 characters gets 30 blanks before it.
  // The centring therefore holds for a start at column 1; a larger col shifts the title right.
  const std::string lead = repeatChar(' ', 40 - static_cast<int>(text.size()) / 2);
  // Kept on its row: a title too long for the rest of the row is cut, never wrapped.
  const int room = s.window().right - s.cursorCol() + 1;
  std::string line = lead + std::string(text);
  if (static_cast<int>(line.size()) > room)
    line.resize(static_cast<std::size_t>(std::max(room, 0)));
  s.writeAt(s.cursorCol(), s.cursorRow(), line, s.textAttr());
  s.setCursorAbs(std::min(s.cursorCol() + static_cast<int>(line.size()), s.window().right),
                 s.cursorRow());
  // The caller's colours are not put back: text written afterwards is 15 on 0.
  s.setColours(15, 0);
}

void Scrunit::showBottomLine(std::string_view text) {
  std::string line(text.substr(0, std::min<std::size_t>(text.size(), kCols)));
  line.resize(kCols, ' ');
  screen().writeAt(1, kBottomRow, line, kBottomLineAttr);
  // One blank is left between text and cursor: 3 characters put the cursor in column 5. The length
  // here is that of the uncut text, hence the limit of 80.
  screen().setCursorAbs(std::min(static_cast<int>(text.size()) + 2, kCols), kBottomRow);
}

void Scrunit::bottomNotice(std::string_view text, bool wait, bool beepToo) {
  std::string t(text);
  if (!wait) {
    showBottomLine(" " + t);
    return;
  }
  // The full stop separates the message from the key prompt: "Saved" is shown as " Saved. Press
  // any key...".
  if (t.empty() || t.back() != '.') t += '.';
  showBottomLine(" " + t + " Press any key...");
  if (beepToo) formBeep();
  // The key only dismisses the notice and is discarded. The row is then blanked, not restored to
  // what it held before.
  readKey();
  showBottomLine(" ");
}

// Centres the text in columns 2 to 79, leaving the first and last columns alone. A text of 11
// characters gets (78 - 11) / 2 = 33 blanks before it; an empty text clears the line.
void Scrunit::subformMessage(std::string_view text, int row) {
  constexpr int kWidth = 78;
  std::string line;
  if (!text.empty()) {
    std::string_view t = text.substr(0, std::min<std::size_t>(text.size(), kWidth));
    line = repeatChar(' ', (kWidth - static_cast<int>(t.size())) / 2);
    line += t;
  }
  line.resize(kWidth, ' ');
  screen().writeAt(2, row, line, subformColour);
}

// --- screen stack ----------------------------------------------------------------------

void Scrunit::pushScreenWindow(int left, int top, int right, int bottom, int fg, int bg,
                               int frameStyle, std::string_view title) {
  // Window, colours, cursor and cells are copied before anything is changed, since popScreen
  // rebuilds the caller's screen from this copy alone.
  auto& s = screen();
  SavedScreen saved;
  saved.textMode = static_cast<std::int16_t>(con_.terminal().textMode());
  saved.imageBytes = 4000;
  saved.textAttr = s.textAttr();
  saved.upperLeft = packCorner(s.window().left, s.window().top);
  saved.lowerRight = packCorner(s.window().right, s.window().bottom);
  saved.cursorCol = static_cast<std::uint8_t>(s.cursorCol());
  saved.cursorRow = static_cast<std::uint8_t>(s.cursorRow());
  saved.cursorShape = s.cursorShape();
  saved.image = s.cells();
  stack_.push_back(saved);

  // Corners outside the screen are brought onto it; a window that is still empty is not
  // opened, but the screen stays saved so that the caller's pop matches its push.
  left = std::clamp(left, 1, kCols);
  right = std::clamp(right, 1, kCols);
  top = std::clamp(top, 1, kBottomRow);
  bottom = std::clamp(bottom, 1, kBottomRow);
  if (left > right || top > bottom) return;

  s.setWindow(left, top, right, bottom);
  s.setColours(fg, bg);
  s.clrScr();

  const FrameChars f = frameOf(frameStyle);
  const std::uint8_t a = s.textAttr();
  s.putCell(right, top, f.topRight, a);
  s.putCell(left, top, f.topLeft, a);
  for (int c = left + 1; c < right; ++c) s.putCell(c, top, f.horizontal, a);
  s.putCell(right, bottom, f.bottomRight, a);
  s.putCell(left, bottom, f.bottomLeft, a);
  for (int c = left + 1; c < right; ++c) s.putCell(c, bottom, f.horizontal, a);
  for (int r = top + 1; r < bottom; ++r) {
    s.putCell(left, r, f.vertical, a);
    s.putCell(right, r, f.vertical, a);
  }
  if (!title.empty()) {
    // Centred between the edges but not left of the window: with edges 10 and 50 a title of 10
    // characters starts at column 25. What would pass the right edge is cut.
    const int col = std::max((left + right - static_cast<int>(title.size())) / 2, left);
    s.writeAt(col, top, title.substr(0, static_cast<std::size_t>(std::max(right - col + 1, 0))), a);
  }
  // With a frame, writing is confined to the inside so that it cannot overwrite the border. A
  // window under three columns or rows has no inside and keeps its full area, as does one of style
  // 0.
  if (frameStyle >= 1 && right - left >= 2 && bottom - top >= 2)
    s.setWindow(left + 1, top + 1, right - 1, bottom - 1);
}

void Scrunit::popScreen() {
  auto& s = screen();
  // Done even when nothing is stacked, so a surplus pop still leaves the full-screen window but
  // changes nothing else.
  s.resetWindow();
  if (stack_.empty()) return;
  const SavedScreen saved = stack_.back();
  stack_.pop_back();
  auto& term = con_.terminal();
  if (saved.textMode != term.textMode()) {
    term.setTextMode(saved.textMode);
    s.setTextMode(saved.textMode);
  }
  s.setTextAttr(saved.textAttr);
  // The cells go back after any mode switch, so whatever the switch does to the screen is
  // overwritten.
  s.cells() = saved.image;
  s.setWindow(cornerCol(saved.upperLeft), cornerRow(saved.upperLeft), cornerCol(saved.lowerRight),
              cornerRow(saved.lowerRight));
  // Placed after the window is set, so the saved position stands even if setting the window moves
  // the cursor.
  s.setCursorAbs(saved.cursorCol, saved.cursorRow);
  s.setCursorShape(saved.cursorShape);
}

void Scrunit::setColours(int fg, int bg) {
  screen().setColours(fg, bg);
}

// --- keyboard idle routines ------------------------------------------------------------

void Scrunit::formIdle() {
  // Both texts are nine characters wide, so the blanks cover the words exactly when insert is
  // switched off.
  if (con_.terminal().insertOn())
    screen().writeAt(70, 1, "INSERT ON", 14);
  else
    screen().writeAt(70, 1, "         ", 0xD0);
}

void Scrunit::menuIdle() {
  if (!clockDisplay) return;
  auto& clock = con_.clock();
  // Two-digit fields keep the date and time the same width, so each redraw covers the one before
  // it without clearing.
  screen().writeAt(2, 2, "Date: " + dateToPicture("MM/dd/yy", today(clock)), fieldColour);
  screen().writeAt(65, 2, "Time: " + timeToPicture("HH:mm:ss", now(clock)), fieldColour);
}

KeyCode Scrunit::formReadKey() {
  return con_.readKey([this] { formIdle(); });
}

KeyCode Scrunit::menuReadKey() {
  return con_.readKey([this] { menuIdle(); });
}

// --- entry-form error routine and beep -------------------------------------------------

void Scrunit::formError(std::string_view message, int errorCode, bool beep) {
  // The message appears twice: here until a key is pressed, then through showErrorLine for about
  // four seconds or until another key.
  bottomNotice(message, true, beep);
  std::string line(message);
  line += "  ";
  // These tones follow beep alone, whereas the notice above also needs formBeepOn before it
  // sounds.
  showErrorLine(line, beep);
  // Codes 0 to 3 also clear the current window and reset the cursor shape, so the caller has to
  // draw its form again; other codes leave the screen standing.
  if (errorCode >= 0 && errorCode <= 3) {
    screen().setCursorShape(platform::CursorShape::Normal);
    screen().clrScr();
  }
}

void Scrunit::formBeep() {
  if (formBeepOn) beep();
}

}  // namespace ferrolin::prompts
