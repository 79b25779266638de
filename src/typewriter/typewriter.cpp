/*
 * Runs the typewriter screen, from the first key to the closed print job. run() resets the
 * printer, then alternates editLine(), which hands keys to the LineEditor until one ends the line,
 * with printLine(), which passes the editor's chunks in order to send(). Every byte for a printer
 * goes through send(), which waits for a ready port and returns true when the operator cancels
 * with Esc, so true means failure throughout. Margins and tab stops live in the TypewriterState
 * that the editor also refers to, so the drawing and the editor work from the same layout.
 */
#include "typewriter/typewriter.h"

#include <algorithm>
#include <array>
#include <deque>
#include <string>

#include "typewriter/line_editor.h"
#include "ui/window.h"
#include "values/text.h"

namespace ferrolin::typewriter {

namespace {

// Screen rows.
constexpr int kBannerRow = 1;
constexpr int kPromptRow = 9;
constexpr int kStopRow = 10;
constexpr int kFirstLineRow = 13;
constexpr int kLineRow = 20;
constexpr int kMarkRow = 21;
constexpr int kTabRow = 22;
constexpr int kRulerRow = 23;
constexpr int kStatusRow = 25;
// 20 - 13 + 1 = 8 rows: seven for lines already printed and the last for the line being typed.
constexpr int kShownLines = kLineRow - kFirstLineRow + 1;

// Colours.
constexpr std::uint8_t kBannerAttr = 0x5F;  // white on magenta
constexpr std::uint8_t kBoxAttr = 12;
constexpr std::uint8_t kKeyTextAttr = 0x0B;
constexpr std::uint8_t kScrollAttr = 0x70;  // black on light grey
constexpr std::uint8_t kPromptAttr = 14;
constexpr std::uint8_t kLabelOnAttr = 0x30;   // black on cyan
constexpr std::uint8_t kLabelOffAttr = 0x03;  // cyan on black
constexpr std::uint8_t kLineAttr = 0x0F;
constexpr std::uint8_t kOldLineAttr = 0x07;
constexpr std::uint8_t kMarkAttr = 0x0E;
constexpr std::uint8_t kTabAttr = 0x0A;
constexpr std::uint8_t kRulerAttr = 0x09;  // light blue
constexpr std::uint8_t kBlankAttr = 0x07;

// The window covers columns 50 to 80 and rows 5 to 8.
constexpr int kScrollLeft = 50, kScrollTop = 5, kScrollRows = 4, kScrollWidth = 31;
constexpr int kLabelWidth = 20;
constexpr int kMaxLeftMargin = 70;
constexpr int kStatusReads = 501;

struct LabelPlace {
  const char* text;
  int col, row;
};
// clang-format off
constexpr LabelPlace kLabels[kModeKeys] = {
    {"F1 -- Bold",            2, 3}, {"F2 -- Enlarged",     25, 3},
    {"F3 -- Double strk",     2, 4}, {"F4 -- Superscript",  25, 4},
    {"F5 -- Subscript",       2, 5}, {"F6 -- Elite type",   25, 5},
    {"F7 -- Condensed type",  2, 6}, {"F8 -- Underline",    25, 6},
    {"F9 -- Alternate",       2, 7}, {"F10 -- 8 lines/inch", 25, 7},
};
// clang-format on

// The scroll-command list; entries 11 and 12 take two lines of the window.
const std::vector<std::vector<const char*>> kScrollEntries = {
    {" ^S or Left Arrow -Move left"},
    {" ^D or Right Arrow -Move right"},
    {" ^G -Delete right character"},
    {" ^H or Backspace -Del lft chr"},
    {" ^F -Move to end of line"},
    {" ^A -Move to beginning of line"},
    {" ^Y -Delete line"},
    {" ^T -Sets/Release Tab stops"},
    {" ^B -Change margins"},
    {" ^P -Turn On/Off paperend sig"},
    {" Insert -(ON) Insert chars", "        at cursor position"},
    {" Insert -(OFF) overwrite char", "        at cursor position"},
    {" Tab -Move to next tab stop"},
    {" ^L - Change print port"},
};

constexpr const char* kRulerDigits =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
constexpr const char* kRulerTens =
    "       10|       20|       30|       40|       50|       60|       70|       80|";

class Typewriter {
 public:
  explicit Typewriter(TypewriterContext& cx) : cx_(cx), s_(cx.scr.screen()), editor_(cx.state) {}

  void run();

 private:
  printers::PrinterPort& port(int n) { return n == 1 ? cx_.lpt2 : cx_.lpt1; }
  std::string codeText(int entry) const { return cx_.state.codes.Entries[entry].text(); }

  void drawScreen();
  void drawLabels();
  void drawScroll();
  void nextScrollEntry();
  void drawLines();
  void drawRuler();
  void drawMarksAndTabs();
  void drawStatus();
  void refresh();
  void clearRow(int row) { s_.writeAt(1, row, std::string(80, ' '), kBlankAttr); }

  Effect editLine();
  void marginDialog();
  // Sends a line; true when it was cancelled.
  bool printLine();
  // Waits for the port to be ready (the stop message while it is not) and sends the bytes.
  // True when the operator gave up with Esc: nothing was sent.
  bool send(std::string_view bytes, int portNumber);
  void leave();

  TypewriterContext& cx_;
  ui::TextScreen& s_;
  LineEditor editor_;
  // Counts entries from 1 and is advanced before use. The three calls in run() therefore show
  // entries 2, 3 and 4, and entry 1 first appears after the list wraps.
  int scrollPosition_ = 1;
  std::deque<std::string> scroll_ = std::deque<std::string>(kScrollRows);
  std::array<std::string, kShownLines - 1> lastLines_{};  // rows 13..19, oldest first
  int lineCounter_ = 1;
  // Indexed by port number. It is set when send() finds the port closed and starts a job, so
  // leave() does not close a job that was already open on entry.
  std::array<bool, 2> startedJob_{};
};

void Typewriter::drawScreen() {
  s_.resetWindow();
  s_.setColours(7, 0);
  s_.clrScr();
  s_.writeAt(1, kBannerRow, std::string(80, ' '), kBannerAttr);
  s_.writeAt(1, kBannerRow, kBanner, kBannerAttr);
  s_.writeAt(80 - static_cast<int>(std::string_view(kVersion).size()), kBannerRow, kVersion,
             kBannerAttr);
  // Two double-line boxes side by side; they share column 24.
  const ui::FrameChars dbl = ui::FrameChars::doubleLine();
  ui::drawFrameChars(s_, {1, 2, 24, 8}, dbl, kBoxAttr);
  ui::drawFrameChars(s_, {24, 2, 48, 8}, dbl, kBoxAttr);
  // The second frame has just overwritten the shared corners, so the CP437 tees that join the
  // boxes must be drawn after both.
  s_.putCell(24, 2, 0xCB, kBoxAttr);
  s_.putCell(24, 8, 0xCA, kBoxAttr);
  s_.writeAt(50, 3, "Esc -- Exit       ", kKeyTextAttr);
  s_.writeAt(50, 4, "^C  -- Scroll commands", kKeyTextAttr);
  drawLabels();
  drawScroll();
  refresh();
}

void Typewriter::drawLabels() {
  for (int k = 1; k <= kModeKeys; ++k) {
    const LabelPlace& p = kLabels[k - 1];
    s_.writeAt(p.col, p.row, std::string(kLabelWidth, ' '), kLabelOffAttr);
    // The place was blanked first, so a key whose "on" sequence starts empty shows no label at
    // all.
    if (cx_.state.codes.keyOn(k).startsEmpty()) continue;
    s_.writeAt(p.col, p.row, p.text, editor_.modeOn(k) ? kLabelOnAttr : kLabelOffAttr);
  }
}

void Typewriter::drawScroll() {
  for (int i = 0; i < kScrollRows; ++i)
    s_.writeAt(kScrollLeft, kScrollTop + i,
               padTo(scroll_[static_cast<std::size_t>(i)], kScrollWidth), kScrollAttr);
}

void Typewriter::nextScrollEntry() {
  // Wraps within 1 to 14: 13 % 14 + 1 = 14, then 14 % 14 + 1 = 1.
  scrollPosition_ = scrollPosition_ % static_cast<int>(kScrollEntries.size()) + 1;
  // Each line added drops the oldest, which keeps the window at four rows. A two-line entry
  // scrolls it by two.
  for (const char* line : kScrollEntries[static_cast<std::size_t>(scrollPosition_ - 1)]) {
    scroll_.pop_front();
    scroll_.emplace_back(line);
  }
  drawScroll();
}

void Typewriter::drawLines() {
  for (int i = 0; i < kShownLines - 1; ++i)
    s_.writeAt(1, kFirstLineRow + i, padTo(lastLines_[static_cast<std::size_t>(i)], 80),
               kOldLineAttr);
  const TypewriterState& st = cx_.state;
  std::string line = editor_.text();
  // Underscores show the room left: 10 characters typed at width 60 leave 50. The max keeps a
  // negative difference from becoming a huge unsigned length.
  line += std::string(
      static_cast<std::size_t>(std::max(st.width - static_cast<int>(line.size()), 0)), '_');
  clearRow(kLineRow);
  s_.writeAt(st.leftMargin, kLineRow, line, kLineAttr);
}

void Typewriter::drawRuler() {
  const TypewriterState& st = cx_.state;
  // One more than the width, so that the right margin's own column is shown: margins 10 and 70
  // give width 60 and 61 digits, in columns 10 to 70. The clamp keeps to the 80 characters of the
  // ruler strings.
  const auto n = static_cast<std::size_t>(std::clamp(st.width + 1, 0, 80));
  for (int r = 0; r < 2; ++r) {
    clearRow(kRulerRow + r);
    s_.writeAt(st.leftMargin, kRulerRow + r,
               std::string_view(r ? kRulerTens : kRulerDigits).substr(0, n), kRulerAttr);
  }
}

void Typewriter::drawMarksAndTabs() {
  const TypewriterState& st = cx_.state;
  clearRow(kMarkRow);
  clearRow(kTabRow);
  for (int c = 1; c <= kColumns; ++c)
    if (editor_.markedAt(c)) s_.putCell(c, kMarkRow, '^', kMarkAttr);
  // Tab stops are offsets from the left margin, while the marks above go by screen column. Stops
  // at or beyond the width are not drawn.
  for (int o = 0; o < st.width && o < kTabStops; ++o)
    s_.putCell(st.leftMargin + o, kTabRow, st.tabStops[static_cast<std::size_t>(o)] ? 'T' : ' ',
               kTabAttr);
}

void Typewriter::drawStatus() {
  clearRow(kStatusRow);
  const std::uint8_t lo = kLabelOffAttr, hi = kLabelOnAttr;
  s_.writeAt(1, kStatusRow, editor_.insertOn() ? "Insert ON" : "Insert OFF", hi);
  s_.writeAt(15, kStatusRow, "At line- ", lo);
  s_.writeAt(23, kStatusRow, std::to_string(lineCounter_), lo);
  s_.writeAt(29, kStatusRow, "At column- ", lo);
  s_.writeAt(39, kStatusRow, std::to_string(editor_.column()), lo);
  s_.writeAt(47, kStatusRow, "Port- ", lo);
  s_.writeAt(53, kStatusRow, editor_.port() == 1 ? "LPT2" : "LPT1", lo);
  s_.writeAt(60, kStatusRow, editor_.paperEndOn() ? "Paperend alert- ON" : "Paperend alert- OFF",
             hi);
}

void Typewriter::refresh() {
  drawLabels();
  drawLines();
  drawMarksAndTabs();
  drawRuler();
  drawStatus();
  s_.setCursorAbs(editor_.column(), kLineRow);
}

Effect Typewriter::editLine() {
  for (;;) {
    refresh();
    const Effect e = editor_.apply(cx_.scr.readKey());
    switch (e) {
      case Effect::Beep:
        cx_.scr.beep();
        break;
      case Effect::Margins:
        marginDialog();
        break;
      case Effect::ScrollHelp:
        nextScrollEntry();
        break;
      case Effect::LinesPerInch:
        // The mode changes only after send() succeeds, so a cancelled send leaves the label and
        // the mark as they were. An empty sequence counts as sent once the port is ready.
        if (!send(editor_.linesPerInchSequence().text(), editor_.port()))
          editor_.linesPerInchSent();
        break;
      case Effect::EndLine:
      case Effect::Leave:
        return e;
      case Effect::None:
        break;
    }
  }
}

// Works on the live layout: it is set to margin 1 while the operator chooses, so that ruler digits
// match screen columns. Esc puts the old margin and width back, and the tab stops are replaced
// only once both margins are accepted.
void Typewriter::marginDialog() {
  TypewriterState& st = cx_.state;
  const int oldLeft = st.leftMargin, oldWidth = st.width;
  st.leftMargin = 1;
  st.width = 78;
  refresh();
  auto restore = [&] {
    st.leftMargin = oldLeft;
    st.width = oldWidth;
    clearRow(kPromptRow);
  };
  auto prompt = [&](const char* text) {
    clearRow(kPromptRow);
    s_.writeAt(1, kPromptRow, text, kPromptAttr);
  };
  // The left margin: columns 1 to 70.
  prompt(kLeftMarginPrompt);
  int col = 1;
  for (;;) {
    s_.setCursorAbs(col, kLineRow);
    const std::uint8_t ch = keyChar(cx_.scr.readKey());
    if (ch == 27) return restore();
    if (ch == 'L' || ch == 'l') break;
    if (ch == ' ' && col < kMaxLeftMargin) {
      ++col;
    } else if ((ch == 8 || ch == 127) && col > 1) {
      --col;
    } else {
      cx_.scr.beep();
    }
  }
  const int left = col;
  // The right margin: from the left margin up to column 80. A line needs room for one
  // character at least, so the left margin itself is not taken.
  prompt(kRightMarginPrompt);
  for (;;) {
    s_.setCursorAbs(col, kLineRow);
    const std::uint8_t ch = keyChar(cx_.scr.readKey());
    if (ch == 27) return restore();
    // With the cursor still on the left margin, R falls through to the beep below.
    if ((ch == 'R' || ch == 'r') && col > left) break;
    if (ch == ' ' && col < kColumns) {
      ++col;
    } else if ((ch == 8 || ch == 127) && col > left) {
      --col;
    } else {
      cx_.scr.beep();
    }
  }
  st.leftMargin = left;
  // The right margin's column is not counted: 10 and 70 give 60 characters, in columns 10 to 69.
  st.width = col - left;
  st.tabStops.fill(false);
  st.tabStops[kStandardTabStop] = true;
  // Width 60 puts this stop at offset 58. At width 1 the index would be negative, hence the test.
  if (st.width >= 2) st.tabStops[static_cast<std::size_t>(st.width - 2)] = true;
  clearRow(kPromptRow);
}

bool Typewriter::send(std::string_view bytes, int portNumber) {
  printers::PrinterPort& p = port(portNumber);
  for (;;) {
    if (typewriterPrinterReady(p)) {
      // Tested after the port is ready, so an empty code still waits for the printer but starts no
      // job.
      if (bytes.empty()) return false;
      // A port that is already open keeps its job and its name.
      if (!p.isOpen()) {
        startedJob_[static_cast<std::size_t>(portNumber)] = true;
        p.nameJob("typewriter");
      }
      if (p.write(bytes) == 0) return false;
      // The target refused the bytes: the job ends, and the port is asked again.
      p.close();
    }
    cx_.scr.beep();
    clearRow(kStopRow);
    s_.writeAt(1, kStopRow, kStopText, kPromptAttr);
    // The text is 38 characters long, so the port name starts in column 39 and the tail in column
    // 43, which leaves four columns for the name. Bit 0x80 makes the name blink.
    const int col = 1 + static_cast<int>(std::string_view(kStopText).size());
    s_.writeAt(col, kStopRow, p.name(), kPromptAttr | 0x80);
    s_.writeAt(col + 4, kStopRow, kStopTail, kPromptAttr);
    clearRow(kStopRow + 1);
    s_.writeAt(1, kStopRow + 1, kStopHint, kPromptAttr);
    // Below it, on the free row, what the printer's spooler said about the failure.
    s_.writeAt(1, kStopRow + 2, p.failureNotice(), kPromptAttr);
    const KeyCode answer = cx_.scr.readKey();
    clearRow(kStopRow);
    clearRow(kStopRow + 1);
    clearRow(kStopRow + 2);
    // Any other key goes round again and retries the same bytes.
    if (keyChar(answer) == 27) return true;
  }
}

// Stops at the first cancelled chunk and leaves the editor untouched; run() clears the line only
// when this returns false.
bool Typewriter::printLine() {
  for (const std::string& chunk : editor_.printChunks())
    if (send(chunk, editor_.port())) return true;
  return false;
}

void Typewriter::leave() {
  // A job that send() already closed after a refused write is skipped by the isOpen() test.
  for (int n = 0; n < 2; ++n)
    if (startedJob_[static_cast<std::size_t>(n)] && port(n).isOpen()) port(n).close();
  s_.setColours(15, 0);
  s_.clrScr();
  // No key wait follows that would show the cleared screen, so it is presented here.
  cx_.scr.console().present();
}

void Typewriter::run() {
  drawScreen();
  for (int i = 0; i < 3; ++i) nextScrollEntry();
  refresh();
  if (send(codeText(code::kPrinterReset), editor_.port())) return leave();
  // The result is ignored: cancelling here still leads on to typing, unlike cancelling the reset
  // above.
  send(codeText(code::kPaperEndOff), editor_.port());
  for (;;) {
    const Effect how = editLine();
    if (!printLine()) {
      ++lineCounter_;
      // The margin is at least 1, so the count cannot go negative. The blanks keep the printed
      // line in the columns where it was typed.
      std::string shown(static_cast<std::size_t>(cx_.state.leftMargin - 1), ' ');
      shown += editor_.text();
      for (std::size_t i = 0; i + 1 < lastLines_.size(); ++i) lastLines_[i] = lastLines_[i + 1];
      lastLines_.back() = shown;
      // Must come after the text has been copied into the list of printed lines.
      editor_.clearLine();
      // Sent after every printed line, so the printer follows the current state of the paper-end
      // switch.
      send(codeText(editor_.paperEndOn() ? code::kPaperEndOn : code::kPaperEndOff), editor_.port());
    }
    // A line the printer did not take stays on the screen to be sent again.
    if (how == Effect::Leave) break;
  }
  // The closing reset is skipped when the printer is not ready, because send() would stop and wait
  // for an answer.
  if (typewriterPrinterReady(port(editor_.port())))
    send(codeText(code::kPrinterReset), editor_.port());
  leave();
}

}  // namespace

bool typewriterPrinterReady(printers::PrinterPort& port) {
  // The reads follow one another without a delay, and the first ready status ends them.
  for (int i = 0; i < kStatusReads; ++i)
    if (port.status() == printers::printerstatus::kReady) return true;
  return false;
}

// The object lasts for one visit, so the line counter, the printed lines and the scroll window
// start afresh each time.
void runTypewriter(TypewriterContext& cx) {
  Typewriter t(cx);
  t.run();
}

}  // namespace ferrolin::typewriter
