#include "printers/page.h"

#include <algorithm>

#include "values/letter_case.h"

namespace ferrolin::printers {

namespace {

constexpr std::uint8_t kEsc = 27;

// The paper the printer has: 80 columns of 10 cpi on 8 inches of print line, a page of 66
// lines at 6 lpi.
constexpr int kPrintLine = 8 * kUnitsPerInch;
constexpr int kDefaultPageLength = 11 * kUnitsPerInch;
constexpr int kDefaultTab = 8 * kPicaWidth;
constexpr int kMaxTabStops = 32;
constexpr int kMaxVerticalTabs = 16;
// Two lines of the narrowest pitch: how far back a character struck again is looked for.
constexpr int kOverstrikeReach = 2 * 160;

// Steps of the commands that give distances.
constexpr int kUnit216 = kUnitsPerInch / 216;
constexpr int kUnit360 = kUnitsPerInch / 360;
constexpr int kUnit72 = kUnitsPerInch / 72;
constexpr int kUnit60 = kUnitsPerInch / 60;
constexpr int kUnit120 = kUnitsPerInch / 120;

bool turnsOn(std::uint8_t n) {
  return n == 1 || n == '1' || n == 2 || n == '2';
}
bool turnsOff(std::uint8_t n) {
  return n == 0 || n == '0';
}

// How many parameter bytes follow ESC and the command byte. Commands whose data follows
// their parameters (bit images, downloads, lists) are finished in runCommand.
std::size_t parameterCount(std::uint8_t c) {
  switch (c) {
    case ' ':
    case '!':
    case '%':
    case '+':
    case '-':
    case '/':
    case '3':
    case 'A':
    case 'C':
    case 'I':
    case 'J':
    case 'N':
    case 'Q':
    case 'R':
    case 'S':
    case 'U':
    case 'W':
    case 'a':
    case 'b':
    case 'h':
    case 'i':
    case 'j':
    case 'k':
    case 'l':
    case 'm':
    case 'p':
    case 'q':
    case 'r':
    case 's':
    case 't':
    case 'w':
    case 'x':
    case 0x19:
      return 1;
    case '$':
    case '\\':
    case '?':
    case 'K':
    case 'L':
    case 'Y':
    case 'Z':
    case 'c':
    case 'e':
    case 'f':
      return 2;
    case '(':
    case '*':
    case '^':
    case '&':
    case ':':
    case 'X':
      return 3;
    case '.':
      return 6;
    default:
      return 0;
  }
}

// Bytes per column of an ESC * bit image: 8-dot, 24-dot and 48-dot densities.
std::uint64_t bytesPerColumn(std::uint8_t density) {
  if (density >= 64) return 6;
  if (density >= 32) return 3;
  return 1;
}

}  // namespace

PaperDimensions paperDimensions(PaperSize paper) {
  PaperDimensions d{
      kUnitsPerInch * 17 / 2, kUnitsPerInch * 11, kPrintLine, kDefaultPageLength, 1.0, 0, 0};
  if (paper == PaperSize::kA4) {
    d.width = 210 * kUnitsPerInch * 10 / 254;  // 210 x 297 mm
    d.height = 297 * kUnitsPerInch * 10 / 254;
  }
  const double across = static_cast<double>(d.width - 2 * kSheetMargin) / d.printWidth;
  const double down = static_cast<double>(d.height - 2 * kSheetMargin) / d.formHeight;
  d.scale = std::min({1.0, across, down});
  d.left = (d.width - d.printWidth * d.scale) / 2;
  d.top = (d.height - d.formHeight * d.scale) / 2;
  return d;
}

bool parsePaperSize(std::string_view text, PaperSize& paper) {
  const std::string lower = lowerCased(text);
  if (lower == "letter") {
    paper = PaperSize::kLetter;
    return true;
  }
  if (lower == "a4") {
    paper = PaperSize::kA4;
    return true;
  }
  return false;
}

std::vector<std::string> PrintedPage::textLines() const {
  std::vector<std::string> lines;
  for (const PrintedGlyph& g : glyphs) {
    const auto row = static_cast<std::size_t>(g.y / kSixLpi);
    const auto col = static_cast<std::size_t>(g.x / kPicaWidth);
    if (lines.size() <= row) lines.resize(row + 1);
    std::string& line = lines[row];
    if (line.size() <= col) line.resize(col + 1, ' ');
    line[col] = static_cast<char>(g.ch);
  }
  for (std::string& line : lines) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
  }
  return lines;
}

PrinterEmulator::PrinterEmulator(PaperSize paper) : paper_(paperDimensions(paper)) {
  resetModes();
}

void PrinterEmulator::resetModes() {
  mode_ = PrintMode{};
  basePitch_ = Pitch::kPica;
  condensed_ = false;
  lineDoubleWidth_ = false;
  lineSpacing_ = kSixLpi;
  pageLength_ = paper_.formHeight;
  leftMargin_ = 0;
  rightMargin_ = kPrintLine;
  extraSpace_ = 0;
  tabStops_.clear();
  for (int t = kDefaultTab; t < kPrintLine; t += kDefaultTab) tabStops_.push_back(t);
  x_ = leftMargin_;
}

PrintMode PrinterEmulator::mode() const {
  PrintMode m = mode_;
  if (condensed_ && basePitch_ == Pitch::kPica)
    m.pitch = Pitch::kCondensed;
  else if (condensed_ && basePitch_ == Pitch::kElite)
    m.pitch = Pitch::kCondensedElite;
  else
    m.pitch = basePitch_;
  m.doubleWidth = mode_.doubleWidth || lineDoubleWidth_;
  return m;
}

int PrinterEmulator::pitchWidth() const {
  switch (mode().pitch) {
    case Pitch::kPica:
      return kUnitsPerInch / 10;
    case Pitch::kElite:
      return kUnitsPerInch / 12;
    case Pitch::kFifteen:
      return kUnitsPerInch / 15;
    case Pitch::kCondensed:
      return kUnitsPerInch * 7 / 120;  // 17.14 cpi
    case Pitch::kCondensedElite:
      return kUnitsPerInch / 20;
  }
  return kPicaWidth;
}

int PrinterEmulator::advance() const {
  const int w = pitchWidth() + extraSpace_;
  return mode().doubleWidth ? 2 * w : w;
}

void PrinterEmulator::feed(std::string_view bytes) {
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    switch (state_) {
      case State::kText:
        if (b == kEsc)
          state_ = State::kEscape;
        else if (b < 32)
          control(b);
        else if (b != 127)
          print(b);  // DEL prints nothing
        break;
      case State::kEscape:
        command(b);
        break;
      case State::kParameters:
        params_.push_back(b);
        // ESC C 0 n gives the page length in inches: one byte more.
        if (cmd_ == 'C' && params_.size() == 1 && b == 0) paramsWanted_ = 2;
        if (params_.size() >= paramsWanted_) runCommand();
        break;
      case State::kData:
        if (--dataLeft_ == 0) state_ = State::kText;
        break;
      case State::kUntilNul:
        if (b == 0) {
          runCommand();
          break;
        }
        params_.push_back(b);
        if (params_.size() >= paramsWanted_) runCommand();
        break;
    }
  }
}

void PrinterEmulator::control(std::uint8_t b) {
  switch (b) {
    case 8:  // BS
      x_ = std::max(leftMargin_, x_ - advance());
      break;
    case 9:  // HT
      horizontalTab();
      break;
    case 10:  // LF
    case 11:  // VT: no vertical tabs are kept, so it feeds one line
      lineDoubleWidth_ = false;
      carriageReturn();
      lineFeed(lineSpacing_);
      break;
    case 12:  // FF
      lineDoubleWidth_ = false;
      carriageReturn();
      newPage();
      break;
    case 13:  // CR
      lineDoubleWidth_ = false;
      carriageReturn();
      break;
    case 14:  // SO
      lineDoubleWidth_ = true;
      break;
    case 15:  // SI
      condensed_ = true;
      break;
    case 18:  // DC2
      condensed_ = false;
      break;
    case 20:  // DC4
      lineDoubleWidth_ = false;
      break;
    default:  // NUL, BEL, DC1, DC3, CAN and the rest print nothing
      break;
  }
}

void PrinterEmulator::command(std::uint8_t c) {
  cmd_ = c;
  params_.clear();
  paramsWanted_ = parameterCount(c);
  if (c == 'D' || c == 'B') {
    paramsWanted_ = c == 'D' ? kMaxTabStops : kMaxVerticalTabs;
    state_ = State::kUntilNul;
    return;
  }
  if (paramsWanted_ > 0) {
    state_ = State::kParameters;
    return;
  }
  runCommand();
}

void PrinterEmulator::runCommand() {
  state_ = State::kText;
  const std::uint8_t n = param(0);
  const int n16 = param(0) + 256 * param(1);
  switch (cmd_) {
    case '@': {
      resetModes();
      break;
    }
    case 'E':
      mode_.bold = true;
      break;
    case 'F':
      mode_.bold = false;
      break;
    case 'G':
      mode_.doubleStrike = true;
      break;
    case 'H':
      mode_.doubleStrike = false;
      break;
    case '4':
      mode_.italic = true;
      break;
    case '5':
      mode_.italic = false;
      break;
    case 'M':
      basePitch_ = Pitch::kElite;
      break;
    case 'g':
      basePitch_ = Pitch::kFifteen;
      break;
    case 'P':
      basePitch_ = Pitch::kPica;
      break;
    case 14:
      lineDoubleWidth_ = true;
      break;  // ESC SO
    case 15:
      condensed_ = true;
      break;  // ESC SI
    case 'T':
      mode_.script = Script::kNone;
      break;
    case 'S':
      if (turnsOff(n))
        mode_.script = Script::kSuper;
      else if (n == 1 || n == '1')
        mode_.script = Script::kSub;
      break;
    case '-':
      if (turnsOn(n))
        mode_.underline = true;
      else if (turnsOff(n))
        mode_.underline = false;
      break;
    case 'W':
      if (n == 1 || n == '1')
        mode_.doubleWidth = true;
      else if (turnsOff(n))
        mode_.doubleWidth = false;
      break;
    case '!':
      basePitch_ = (n & 0x01) ? Pitch::kElite : Pitch::kPica;
      condensed_ = (n & 0x04) != 0;
      mode_.bold = (n & 0x08) != 0;
      mode_.doubleStrike = (n & 0x10) != 0;
      mode_.doubleWidth = (n & 0x20) != 0;
      mode_.italic = (n & 0x40) != 0;
      mode_.underline = (n & 0x80) != 0;
      break;
    case '0':
      lineSpacing_ = kUnitsPerInch / 8;
      break;
    case '1':
      lineSpacing_ = 7 * kUnit72;
      break;
    case '2':
      lineSpacing_ = kSixLpi;
      break;
    case '3':
      lineSpacing_ = n * kUnit216;
      break;
    case 'A':
      lineSpacing_ = std::min<int>(n, 85) * kUnit72;
      break;
    case '+':
      lineSpacing_ = n * kUnit360;
      break;
    case 'J':
      lineFeed(n * kUnit216);
      break;
    case 'j':
      y_ = std::max(0, y_ - n * kUnit216);
      break;
    case 'C': {
      int length = 0;
      if (params_.size() == 2)
        length = std::min<int>(param(1), 22) * kUnitsPerInch;
      else
        length = std::min<int>(n, 127) * lineSpacing_;
      // No longer than the form the sheet shows.
      if (length > 0) pageLength_ = std::min(length, paper_.formHeight);
      break;
    }
    case 'l': {
      const int m = n * pitchWidth();
      if (m < rightMargin_) leftMargin_ = m;
      x_ = std::max(x_, leftMargin_);
      break;
    }
    case 'Q': {
      const int m = n * pitchWidth();
      if (m > leftMargin_ && m <= kPrintLine) rightMargin_ = m;
      break;
    }
    case '$': {
      const int to = leftMargin_ + n16 * kUnit60;
      if (to < rightMargin_) x_ = to;
      break;
    }
    case '\\': {
      const int to = x_ + static_cast<std::int16_t>(n16) * kUnit120;
      if (to >= leftMargin_ && to < rightMargin_) x_ = to;
      break;
    }
    case ' ':
      extraSpace_ = n * kUnit120;
      break;
    case 'D': {
      // Columns of the current pitch, rising; an empty list clears every stop.
      tabStops_.clear();
      int last = 0;
      for (std::uint8_t col : params_) {
        if (col <= last) break;
        tabStops_.push_back(col * pitchWidth());
        last = col;
      }
      break;
    }
    // Data that follows the parameters and prints nothing as text.
    case 'K':
    case 'L':
    case 'Y':
    case 'Z':
      dataLeft_ = static_cast<std::uint64_t>(n16);
      break;
    case '*':
      dataLeft_ = (param(1) + 256ull * param(2)) * bytesPerColumn(param(0));
      break;
    case '^':
      dataLeft_ = 2ull * (param(1) + 256ull * param(2));
      break;
    case '(':
      dataLeft_ = param(1) + 256ull * param(2);
      break;
    case '&':
      // Character download: an attribute byte and 11 columns for each character n..m.
      if (param(2) >= param(1)) dataLeft_ = 12ull * (param(2) - param(1) + 1u);
      break;
    case '.':
      // Raster graphics; only the uncompressed form has a length known in advance.
      if (param(0) == 0) dataLeft_ = param(3) * ((param(4) + 256ull * param(5) + 7) / 8);
      break;
    case 'b':
      // A channel number, then a list ended by NUL.
      paramsWanted_ = kMaxVerticalTabs + 1;
      cmd_ = 'B';
      state_ = State::kUntilNul;
      return;
    default:
      // Known commands without an effect on paper, and unknown ones: nothing.
      break;
  }
  if (dataLeft_ > 0) state_ = State::kData;
}

void PrinterEmulator::print(std::uint8_t ch) {
  const PrintMode m = mode();
  const int step = advance();
  const int width = m.doubleWidth ? 2 * pitchWidth() : pitchWidth();
  // A character that would pass the right margin goes on the next line.
  if (x_ + width > rightMargin_ && x_ > leftMargin_) {
    lineDoubleWidth_ = false;
    carriageReturn();
    lineFeed(lineSpacing_);
  }
  const bool blank = ch == ' ' || ch == 255;
  if (!blank || m.underline) {
    if (pages_.size() <= static_cast<std::size_t>(page_)) pages_.resize(page_ + 1);
    std::vector<PrintedGlyph>& glyphs = pages_[page_].glyphs;
    // The same character struck again in the same place looks as if printed bold. Only the
    // characters of the line printed last are looked at, so that a job that never feeds the
    // paper does not take longer with every character.
    bool struckAgain = false;
    int looked = 0;
    for (auto it = glyphs.rbegin(); it != glyphs.rend() && it->y == y_ && looked < kOverstrikeReach;
         ++it, ++looked) {
      if (it->x == x_ && it->ch == ch && it->mode.pitch == m.pitch) {
        it->mode.doubleStrike = true;
        it->mode.underline = it->mode.underline || m.underline;
        struckAgain = true;
        break;
      }
    }
    if (!struckAgain) glyphs.push_back(PrintedGlyph{ch, x_, y_, width, m});
  }
  x_ += step;
}

void PrinterEmulator::horizontalTab() {
  for (int stop : tabStops_) {
    const int at = leftMargin_ + stop;
    if (at > x_) {
      if (at < rightMargin_) x_ = at;
      return;
    }
  }
}

void PrinterEmulator::lineFeed(int distance) {
  y_ += distance;
  if (y_ + lineSpacing_ > pageLength_) newPage();
}

void PrinterEmulator::newPage() {
  ++page_;
  y_ = 0;
}

}  // namespace ferrolin::printers
