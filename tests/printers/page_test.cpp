/*
 * Feeds byte strings to a PrinterEmulator and checks the pages and glyphs it builds from them. A
 * test makes its emulator through one helper that passes in the whole job, then reads the result
 * as text lines, as a run of characters without positions, or glyph by glyph for position, width
 * and mode. Most tests walk a table of jobs with their expected outcome, and one feeds the same
 * job in two pieces to show that the decoder keeps its state between calls. Pages are read
 * straight after the last byte, with no closing call.
 */
#include "printers/page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ferrolin::printers {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

// The whole job goes in as one feed() call, and the emulator is returned by value so that a test
// can hold on to it while it looks at the glyphs.
PrinterEmulator printed(std::string_view bytes, PaperSize paper = PaperSize::kLetter) {
  PrinterEmulator p(paper);
  p.feed(bytes);
  return p;
}

// A page that does not exist gives no lines, so a job that printed nothing fails the caller's
// comparison instead of indexing past the end.
Lines pageText(const PrinterEmulator& p, std::size_t page = 0) {
  return page < p.pages().size() ? p.pages()[page].textLines() : Lines{};
}

// Characters come in the order the pages store them, with nothing to mark a gap, a new line or a
// new page. This suits checks that no stray byte was printed, not checks of layout.
std::string ascii(const PrinterEmulator& p) {
  std::string s;
  for (const PrintedPage& page : p.pages())
    for (const PrintedGlyph& g : page.glyphs) s.push_back(static_cast<char>(g.ch));
  return s;
}

// Finds the first match over all pages, or null. The pointer leads into p's own pages, so p must
// be a named object that outlives it, not a temporary.
const PrintedGlyph* glyph(const PrinterEmulator& p, char ch) {
  for (const PrintedPage& page : p.pages())
    for (const PrintedGlyph& g : page.glyphs)
      if (g.ch == static_cast<std::uint8_t>(ch)) return &g;
  return nullptr;
}

TEST(PrinterEmulator, LinesEndInCrLfAndCharactersStandOnThePicaGrid) {
  auto p = printed("RO # -- 1001\r\n\r\n  Customer:\r\nover\rOV\r\nbare lf\nnext");
  // A lone CR goes back to the margin on the same line, so O and V land on o and v and the text
  // shows the later strike, "OVer". A lone LF also returns to the margin: "next" starts in column
  // 0.
  EXPECT_EQ(pageText(p), (Lines{"RO # -- 1001", "", "  Customer:", "OVer", "bare lf", "next"}));
  const PrintedGlyph* c = glyph(p, 'C');
  ASSERT_NE(c, nullptr);
  // Two blanks precede the C and two line ends come before its line, the empty one counted, so
  // both coordinates are two steps from the origin.
  EXPECT_EQ(c->x, 2 * kPicaWidth);
  EXPECT_EQ(c->y, 2 * kSixLpi);
  EXPECT_EQ(c->width, kPicaWidth);
  // Blanks take their place but are not kept as characters.
  EXPECT_EQ(ascii(p).find(' '), std::string::npos);
}

// Each case: the bytes, then "X" is printed; the mode, width and line of that X.
struct ModeCase {
  const char* what;
  // A std::string, because some codes carry a zero byte that would end a plain C string. The cases
  // append it as std::string(1, '\0').
  std::string codes;
  PrintMode mode;
  // In the emulator's units, as fractions of kUnitsPerInch. Double width doubles whatever the
  // pitch gives: in the master select case, condensed elite's 1/20 inch becomes 1/10.
  int width;
};

TEST(PrinterEmulator, PrintModesFromTheirCodes) {
  const int pica = kPicaWidth;
  PrintMode bold, ds, ul, wide, it, sup, sub, cond, elite, fifteen, condElite, all;
  bold.bold = true;
  ds.doubleStrike = true;
  ul.underline = true;
  wide.doubleWidth = true;
  it.italic = true;
  sup.script = Script::kSuper;
  sub.script = Script::kSub;
  cond.pitch = Pitch::kCondensed;
  elite.pitch = Pitch::kElite;
  fifteen.pitch = Pitch::kFifteen;
  condElite.pitch = Pitch::kCondensedElite;
  all = PrintMode{true, true, true, true, true, Pitch::kCondensedElite, Script::kNone};
  // Kept apart from the letter that follows because a hex escape swallows all hex digits after it:
  // "\x1bE" would be read as one value, not as ESC and E. The split literals in the other tests
  // are there for the same reason.
  const std::string esc = "\x1b";
  const ModeCase cases[] = {
      {"plain", "", PrintMode{}, pica},
      {"bold on, with the zero byte of the typewriter's code", esc + "E" + std::string(1, '\0'),
       bold, pica},
      {"bold on and off", esc + "E" + esc + "F", PrintMode{}, pica},
      {"double strike", esc + "G", ds, pica},
      {"double strike off", esc + "G" + esc + "H", PrintMode{}, pica},
      {"underline 1", esc + "-\x01", ul, pica},
      {"underline '1'", esc + "-1", ul, pica},
      {"underline off", esc + "-1" + esc + "-" + std::string(1, '\0'), PrintMode{}, pica},
      {"enlarged 1", esc + "W\x01", wide, 2 * pica},
      {"enlarged off with '0'", esc + "W\x01" + esc + "W0", PrintMode{}, pica},
      {"SO for the line", "\x0e", wide, 2 * pica},
      {"SO cancelled by DC4", "\x0e\x14", PrintMode{}, pica},
      {"SO ends with the line", "\x0e\r\n", PrintMode{}, pica},
      {"superscript", esc + "S" + std::string(1, '\0'), sup, pica},
      {"subscript", esc + "S\x01", sub, pica},
      {"script cancelled", esc + "S1" + esc + "T", PrintMode{}, pica},
      {"condensed SI", "\x0f", cond, kUnitsPerInch * 7 / 120},
      {"condensed ESC SI", esc + "\x0f", cond, kUnitsPerInch * 7 / 120},
      {"condensed off DC2", "\x0f\x12", PrintMode{}, pica},
      {"elite", esc + "M", elite, kUnitsPerInch / 12},
      {"elite back to pica", esc + "M" + esc + "P", PrintMode{}, pica},
      {"15 cpi", esc + "g", fifteen, kUnitsPerInch / 15},
      {"condensed elite", esc + "M\x0f", condElite, kUnitsPerInch / 20},
      {"italic", esc + "4", it, pica},
      {"italic off", esc + "4" + esc + "5", PrintMode{}, pica},
      {"master select", esc + "!\xfd", all, kUnitsPerInch / 10},
      {"reset", esc + "E" + esc + "-1" + esc + "M\x0f" + esc + "@", PrintMode{}, pica},
  };
  for (const ModeCase& c : cases) {
    auto p = printed(c.codes + "X");
    const PrintedGlyph* x = glyph(p, 'X');
    // The lines below dereference x, so a missing X has to end the test here.
    ASSERT_NE(x, nullptr) << c.what;
    EXPECT_EQ(x->mode, c.mode) << c.what;
    EXPECT_EQ(x->width, c.width) << c.what;
    // Catches a parameter taken for text: if ESC - did not consume its '1', this would read "1X".
    EXPECT_EQ(ascii(p), "X") << c.what;
  }
}

TEST(PrinterEmulator, PitchesAndWideCharactersAdvanceThePrintPosition) {
  auto p = printed(
      "AB\x1bW1"
      "CD\x1bW0"
      "E\x0f"
      "F\x12"
      "G");
  std::vector<int> xs;
  for (const PrintedGlyph& g : p.pages()[0].glyphs) xs.push_back(g.x);
  const int pica = kPicaWidth;
  // In pica columns: A 0, B 1, C 2, D 4, E 6, F 7. C and D each take two columns, and G follows F
  // by F's condensed width of 7/120 inch, not by a full column.
  EXPECT_EQ(xs, (std::vector<int>{0, pica, 2 * pica, 4 * pica, 6 * pica, 7 * pica,
                                  7 * pica + kUnitsPerInch * 7 / 120}));
  // The right margin lies at 8 inches: 80 pica characters, 137 condensed ones, 40 wide.
  EXPECT_EQ(pageText(printed(std::string(80, 'x'))).size(), 1u);
  EXPECT_EQ(pageText(printed(std::string(81, 'x'))), (Lines{std::string(80, 'x'), "x"}));
  // 137 characters of 7/120 inch make 959/120, just inside the 960/120 of 8 inches; one more makes
  // 966/120 and wraps.
  EXPECT_EQ(printed("\x0f" + std::string(137, 'x')).pages()[0].glyphs.back().y, 0);
  EXPECT_EQ(printed("\x0f" + std::string(138, 'x')).pages()[0].glyphs.back().y, kSixLpi);
  EXPECT_EQ(printed("\x0e" + std::string(41, 'x')).pages()[0].glyphs.back().y, kSixLpi);
}

TEST(PrinterEmulator, LineSpacingAndPageLength) {
  struct {
    const char* what;
    std::string codes;
    // The distance from one line to the next. The products are written with the multiplication
    // first, since 7 / 72 alone would be zero in integers.
    int spacing;
  } const cases[] = {
      {"default 6 lpi", "", kSixLpi},
      {"8 lpi",
       "\x1b"
       "0",
       kUnitsPerInch / 8},
      {"back to 6 lpi",
       "\x1b"
       "0\x1b"
       "2",
       kSixLpi},
      {"7/72",
       "\x1b"
       "1",
       kUnitsPerInch * 7 / 72},
      {"n/216",
       "\x1b"
       "3\x24",
       kUnitsPerInch * 36 / 216},
      {"n/72",
       "\x1b"
       "A\x0c",
       kUnitsPerInch * 12 / 72},
      {"n/360", "\x1b+\x3c", kUnitsPerInch * 60 / 360},
  };
  for (const auto& c : cases) {
    auto p = printed(c.codes + "a\r\nb");
    // The a stands on the first line at y 0, so after one line end the y of b is the spacing
    // itself.
    EXPECT_EQ(glyph(p, 'b')->y, c.spacing) << c.what;
  }
  // 66 lines at 6 lpi and 88 at 8 lpi fill a page; the next line starts the next page.
  std::string lines66, lines88;
  // One line more than a page holds, so that the last L has to open page two. Both counts fill the
  // same 11 inches: 66 / 6 and 88 / 8.
  for (int i = 0; i < 67; ++i) lines66 += "L\r\n";
  for (int i = 0; i < 89; ++i) lines88 += "L\r\n";
  auto six = printed(lines66);
  ASSERT_EQ(six.pages().size(), 2u);
  EXPECT_EQ(six.pages()[0].glyphs.size(), 66u);
  // Lines count from 0, so the 66th lies 65 steps down.
  EXPECT_EQ(six.pages()[0].glyphs.back().y, 65 * kSixLpi);
  EXPECT_EQ(six.pages()[1].glyphs[0].y, 0);
  auto eight = printed(
      "\x1b"
      "0" +
      lines88);
  ASSERT_EQ(eight.pages().size(), 2u);
  EXPECT_EQ(eight.pages()[0].glyphs.size(), 88u);
  // A page length of 10 lines.
  std::string short11 =
      "\x1b"
      "C\x0a";
  // The length code is already at the front of the string. Ten lines fill the page and the
  // eleventh goes to a second one.
  for (int i = 0; i < 11; ++i) short11 += "L\r\n";
  EXPECT_EQ(printed(short11).pages().size(), 2u);
  EXPECT_EQ(printed(short11).pages()[0].glyphs.size(), 10u);
  // Paper does not change the page: 66 lines on A4 too.
  EXPECT_EQ(printed(lines66, PaperSize::kA4).pages()[0].glyphs.size(), 66u);
}

TEST(PrinterEmulator, FormFeedStartsANewPage) {
  struct {
    const char* bytes;
    // One entry for each page expected. An empty entry is a blank page between two printed ones,
    // which is kept, while blank paper after the last character adds no entry.
    std::vector<Lines> pages;
  } const cases[] = {
      {"one\r\n\x0ctwo\r\n", {{"one"}, {"two"}}},
      {"one\x0ctwo", {{"one"}, {"two"}}},  // back to the left margin as well
      {"one\x0c\x0ctwo", {{"one"}, {}, {"two"}}},
      {"one\r\n\x0c", {{"one"}}},  // paper fed after the last character is no page
      {"\x0c\x0c", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    auto p = printed(c.bytes);
    std::vector<Lines> pages;
    for (const PrintedPage& page : p.pages()) pages.push_back(page.textLines());
    EXPECT_EQ(pages, c.pages) << c.bytes;
    EXPECT_EQ(p.printedAnything(), !c.pages.empty()) << c.bytes;
  }
}

TEST(PrinterEmulator, UnknownCodesAndTheirDataPrintNothing) {
  struct {
    const char* what;
    // Data bytes are mostly printable, so a wrong count shows up as extra letters or a lost B. The
    // 24-dot image has a count of 2 columns at 3 bytes each, so exactly the six bytes XYZXYZ must
    // vanish. Strings with zero bytes inside a literal need the explicit length or the s suffix to
    // keep what follows.
    std::string bytes;
  } const cases[] = {
      {"control bytes", std::string("A\0\x07\x11\x13\x18\x7f"
                                    "B",
                                    8)},
      {"unknown ESC commands", "A\x1bz\x1b\x04" + std::string(1, '\0') + "\x1b~B"},
      {"known commands with parameters",
       "A\x1bR\x41\x1bt\x01\x1bx1\x1bk\x42\x1b\x19Q\x1b:\0\0\0B"s},
      {"paper-end alert and unidirectional",
       "A\x1b"
       "9\x1b"
       "8\x1b<B"},
      {"8-dot bit image", "A\x1bK\x03" + std::string(1, '\0') + "XYZB"},
      {"24-dot bit image", "A\x1b*\x27\x02" + std::string(1, '\0') + "XYZXYZB"},
      {"extended command", "A\x1b(U\x01" + std::string(1, '\0') + "ZB"},
      {"tab stop list",
       "A\x1b"
       "D\x05\x0a" +
           std::string(1, '\0') + "B"},
      {"vertical tab list",
       "A\x1b"
       "B\x02\x04" +
           std::string(1, '\0') + "B"},
      {"page length in inches",
       "A\x1b"
       "C" +
           std::string(1, '\0') +
           "\x0b"
           "B"},
      {"an ESC at the end of the job", "AB\x1b"},
  };
  for (const auto& c : cases) {
    auto p = printed(c.bytes);
    EXPECT_EQ(ascii(p), "AB") << c.what;
    // A single page also shows that none of these codes or their data was acted on as a page
    // break.
    EXPECT_EQ(p.pages().size(), 1u) << c.what;
  }
  // A page length of 11 inches given in inches keeps 66 lines.
  EXPECT_EQ(printed("\x1b"
                    "C" +
                    std::string(1, '\0') + "\x0b")
                .pageLength(),
            66 * kSixLpi);
}

TEST(PrinterEmulator, CodesSplitAcrossWritesAreReadTheSame) {
  const std::string job =
      "\x1b@Head\x1b"
      "E bold\x1b"
      "F\r\n\x1b-\x01under\x1b-0 \x1bW1wide\x1bW0\r\n"
      "\x1b*\x01\x03" +
      std::string(1, '\0') +
      "XYZ\x1b"
      "C" +
      std::string(1, '\0') +
      "\x0b\x1b"
      "0\x1bS1sub\x1bT\x1b"
      "D\x08" +
      std::string(1, '\0') +
      "\ttab\x0c"
      "p2";
  const PrinterEmulator whole = printed(job);
  ASSERT_EQ(whole.pages().size(), 2u);
  // Tries each cut that leaves both pieces non-empty, so the break also falls between ESC and its
  // letter, between the two count bytes of the bit image, inside its data and inside the tab list.
  for (std::size_t cut = 1; cut < job.size(); ++cut) {
    PrinterEmulator split;
    split.feed(std::string_view(job).substr(0, cut));
    split.feed(std::string_view(job).substr(cut));
    // Sizes are asserted before the loops because they index both results by the same numbers.
    ASSERT_EQ(split.pages().size(), whole.pages().size()) << "cut at " << cut;
    for (std::size_t i = 0; i < whole.pages().size(); ++i) {
      const auto& a = whole.pages()[i].glyphs;
      const auto& b = split.pages()[i].glyphs;
      ASSERT_EQ(a.size(), b.size()) << "cut at " << cut;
      for (std::size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(a[k].ch, b[k].ch) << "cut at " << cut;
        EXPECT_EQ(a[k].x, b[k].x) << "cut at " << cut;
        EXPECT_EQ(a[k].y, b[k].y) << "cut at " << cut;
        EXPECT_EQ(a[k].mode, b[k].mode) << "cut at " << cut;
      }
    }
  }
  // The loop only compares two runs with each other; this pins down what the job prints. The image
  // bytes XYZ are absent, and so are the blanks, none of which is underlined.
  EXPECT_EQ(ascii(whole), "Headboldunderwidesubtabp2");
}

TEST(PrinterEmulator, PositionsTabsAndOverstrikes) {
  // HT goes to every 8th column, or to the stops ESC D sets.
  EXPECT_EQ(pageText(printed("a\tb\tc")), (Lines{"a       b       c"}));
  // With stops at 3 and 10, b and c land on them. The third tab finds no stop left and does not
  // move, so d comes right after c.
  EXPECT_EQ(pageText(printed("\x1b"
                             "D\x03\x0a" +
                             std::string(1, '\0') + "a\tb\tc\td")),
            (Lines{"a  b      cd"}));
  // Absolute position in 1/60 inch, relative in 1/120 inch, left margin in columns.
  EXPECT_EQ(pageText(printed("a\x1b$\x1e" + std::string(1, '\0') + "b")), (Lines{"a    b"}));
  // The move starts where the a ended: 1/10 inch plus 40/120 is about 0.43 inch, which the text
  // lines show as column 4.
  EXPECT_EQ(pageText(printed("a\x1b\\\x28" + std::string(1, '\0') + "b")), (Lines{"a   b"}));
  // The CR returns to the new margin, not to column 0, so the second line is indented as well.
  EXPECT_EQ(pageText(printed("\x1bl\x05"
                             "a\r\nb")),
            (Lines{"     a", "     b"}));
  // A right margin of 10 columns wraps the 11th character.
  EXPECT_EQ(pageText(printed("\x1bQ\x0a"
                             "0123456789X")),
            (Lines{"0123456789", "X"}));
  // BS steps back; the same character struck twice is one, darker; another one is kept.
  auto same = printed(
      "A\x08"
      "A");
  ASSERT_EQ(same.pages()[0].glyphs.size(), 1u);
  EXPECT_TRUE(same.pages()[0].glyphs[0].mode.doubleStrike);
  // An underscore over a letter is a different character, so both strikes stay: two letters and
  // two underscores.
  EXPECT_EQ(printed("ab\r__").pages()[0].glyphs.size(), 4u);
  // Blanks are kept where they are underlined.
  auto ul = printed("\x1b-1a b\x1b-0 c");
  // The blank between a and b was printed with underline on and is kept; the one before c came
  // after underline was switched off and is dropped.
  EXPECT_EQ(ascii(ul), "a bc");
}

}  // namespace
}  // namespace ferrolin::printers
