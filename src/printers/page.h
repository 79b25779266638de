// What a dot-matrix printer would put on paper for a print job: the job's bytes go in, pages
// of placed characters with their print modes come out. Nothing here draws; the PDF printer
// target draws these pages (printers/pdf.h), and tests read them directly.
//
// The printer is the shop's 80-column impact printer with the IBM character set: bytes 32..126
// and 128..255 print as their code-page-437 characters; the control bytes and the ESC
// sequences of its command set change the print position and the print modes:
//
//   CR              back to the left margin
//   LF, VT          next line (at the current line spacing), back to the left margin
//   FF              top of the next page
//   BS, HT          one character back; the next tab stop (every 8 characters, or ESC D)
//   SO / DC4        double width for the rest of the line / cancelled
//   SI, ESC SI / DC2  condensed (17 cpi) / cancelled
//   ESC E / ESC F   bold on / off           ESC G / ESC H   double strike on / off
//   ESC - n         underline (n = 1 or "1" on, 0 or "0" off)
//   ESC W n         double width (the same n)
//   ESC S n, ESC T  superscript (n = 0 or "0"), subscript (n = 1 or "1"), cancelled
//   ESC M, ESC g, ESC P  elite (12 cpi), 15 cpi, pica (10 cpi)
//   ESC 4 / ESC 5   italic on / off         ESC ! n         all of these modes at once
//   ESC 0, ESC 1, ESC 2, ESC 3 n, ESC A n, ESC + n  line spacing 1/8, 7/72, 1/6, n/216,
//                   n/72, n/360 inch
//   ESC J n         feed n/216 inch now     ESC C n, ESC C 0 n  page length in lines / inches
//   ESC l n, ESC Q n  left and right margins (columns)
//   ESC $ n1 n2, ESC \ n1 n2  absolute / relative print position
//   ESC SP n        n/120 inch more between characters
//   ESC @           reset
//
// Every other code is taken in with the parameters and data its command carries (bit images,
// downloads, tab lists) and prints nothing, so no part of a code ever comes out as a
// character. The parser keeps its state between feeds: a code split across two writes works.
//
// A line that would pass the right margin goes on at the left margin of the next line, as the
// printer does; a line feed past the end of the page goes on at the top of the next one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ferrolin::printers {

// Positions and sizes on paper are counted in 1/2160 inch, the least unit that every step of
// the printer falls on: 1/216 and 1/360 inch feeds, 1/60 and 1/120 inch positions, and the
// 10, 12, 15, 17.14 and 20 characters per inch of its pitches.
inline constexpr int kUnitsPerInch = 2160;
inline constexpr int kPicaWidth = kUnitsPerInch / 10;  // one character at 10 cpi
inline constexpr int kSixLpi = kUnitsPerInch / 6;      // one line at 6 lpi

enum class PaperSize : std::uint8_t { kLetter, kA4 };

// The sheet, and how the printer's page -- the 8-inch print line by the 11-inch form of 66
// lines -- is put on it: scaled down to lie within margins of a quarter inch on every side
// (a printer prints nothing nearer the edge) and centred. On letter paper the scale is
// 10.5 / 11 and the page reaches the top and bottom margins; on A4, 7.77 / 8 and it reaches
// the side margins.
struct PaperDimensions {
  int width, height;           // the sheet, in units
  int printWidth, formHeight;  // the printer's page, in units
  double scale;                // of the printer's page on the sheet
  double left, top;            // where the page's top left corner lies on the sheet, in units
};
inline constexpr int kSheetMargin = kUnitsPerInch / 4;
PaperDimensions paperDimensions(PaperSize paper);
// "letter" or "a4" in any letter case; false for anything else.
bool parsePaperSize(std::string_view text, PaperSize& paper);

enum class Pitch : std::uint8_t { kPica, kElite, kFifteen, kCondensed, kCondensedElite };
enum class Script : std::uint8_t { kNone, kSuper, kSub };

struct PrintMode {
  bool bold = false;
  bool doubleStrike = false;
  bool underline = false;
  bool italic = false;
  bool doubleWidth = false;
  Pitch pitch = Pitch::kPica;
  Script script = Script::kNone;
  bool operator==(const PrintMode&) const = default;
};

// One character on paper. Blanks are kept only where they carry an underline.
struct PrintedGlyph {
  std::uint8_t ch;  // code page 437
  int x;            // left edge, from the left end of the print line
  int y;            // top of the print line, from the top of the page
  int width;        // the space the character takes on the line
  PrintMode mode;
};

struct PrintedPage {
  std::vector<PrintedGlyph> glyphs;  // in the order printed

  // The page as text on the 10 cpi, 6 lpi grid (a character at x, y stands in column
  // x / kPicaWidth of line y / kSixLpi), lines without trailing blanks, as many lines as reach
  // the last character. Code page 437 bytes; for tests and tools.
  std::vector<std::string> textLines() const;
};

class PrinterEmulator {
 public:
  explicit PrinterEmulator(PaperSize paper = PaperSize::kLetter);

  // The next bytes of the job.
  void feed(std::string_view bytes);

  // The pages printed on so far, up to the last one that has a character on it: pages ended
  // by form feeds in between stay, blank, as the printer would have ejected them; paper fed
  // after the last character is not a page. Empty while nothing has been printed.
  const std::vector<PrintedPage>& pages() const { return pages_; }
  bool printedAnything() const { return !pages_.empty(); }

  // Where the next character would go, and in which mode (for tests).
  int page() const { return page_; }
  int x() const { return x_; }
  int y() const { return y_; }
  int lineSpacing() const { return lineSpacing_; }
  int pageLength() const { return pageLength_; }
  // The mode the next character gets: the modes set, with the pitch they make and a double
  // width for this line (SO).
  PrintMode mode() const;

 private:
  enum class State : std::uint8_t { kText, kEscape, kParameters, kData, kUntilNul };

  void resetModes();
  void control(std::uint8_t b);
  void command(std::uint8_t c);  // the byte after ESC
  void runCommand();             // a command with all its parameters in
  void print(std::uint8_t ch);
  int advance() const;  // width of a character in the current mode, spacing included
  int pitchWidth() const;
  void lineFeed(int distance);
  void newPage();
  void carriageReturn() { x_ = leftMargin_; }
  void horizontalTab();
  std::uint8_t param(std::size_t i) const { return i < params_.size() ? params_[i] : 0; }

  PaperDimensions paper_;
  std::vector<PrintedPage> pages_;

  // Print position and settings.
  int page_ = 0;
  int x_ = 0, y_ = 0;
  int leftMargin_ = 0, rightMargin_ = 0;
  int lineSpacing_ = kSixLpi;
  int pageLength_ = 0;
  int extraSpace_ = 0;              // ESC SP
  PrintMode mode_;                  // its pitch is unused: basePitch_ and condensed_ give it
  Pitch basePitch_ = Pitch::kPica;  // pica, elite or 15 cpi
  bool condensed_ = false;
  bool lineDoubleWidth_ = false;  // SO, until the end of the line
  std::vector<int> tabStops_;     // in units from the left end of the line

  // The code being read.
  State state_ = State::kText;
  std::uint8_t cmd_ = 0;
  std::size_t paramsWanted_ = 0;
  std::vector<std::uint8_t> params_;
  std::uint64_t dataLeft_ = 0;
};

}  // namespace ferrolin::printers
