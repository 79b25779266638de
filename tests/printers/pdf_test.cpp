// The PDF printer target, read back with the PDF tools of poppler-utils: pdftotext for the
// text as laid out on the page, pdfinfo for pages and paper, pdffonts for the faces used,
// pdftoppm for what is drawn.
#include "printers/pdf.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/doserror.h"
#include "printers/port.h"
#include "support/file_bytes.h"
#include "support/scratch_dir.h"

namespace ferrolin::printers {
namespace {

using namespace std::string_literals;
using testing_support::readFile;
using testing_support::ScratchDir;
using testing_support::writeFile;

// What a command prints on its standard output.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* f = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    ::pclose(f);
  }
  return out;
}

std::string quoted(const std::string& path) {
  return "'" + path + "'";
}

// The text of the pages on the printer's grid: each word pdftotext finds is put in the
// column and on the line its place on the sheet gives, undoing the page's placement and scale
// (10 characters an inch, 6 lines an inch on the printer). Lines end in "\n", pages in "\f".
std::string pdfText(const std::string& pdf, PaperSize paper = PaperSize::kLetter) {
  const PaperDimensions d = paperDimensions(paper);
  const double unitsPerPoint = kUnitsPerInch / 72.0;
  const std::string html = run("pdftotext -bbox " + quoted(pdf) + " -");
  auto attr = [](const std::string& tag, const std::string& name) {
    const auto at = tag.find(name + "=\"");
    return at == std::string::npos ? 0.0 : std::stod(tag.substr(at + name.size() + 2));
  };
  auto unescape = [](std::string t) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities)
      for (std::size_t at; (at = t.find(from)) != std::string::npos;)
        t.replace(at, std::strlen(from), to);
    return t;
  };
  std::string out;
  std::vector<std::string> lines;
  auto endPage = [&] {
    for (std::string& l : lines) out += l.erase(l.find_last_not_of(' ') + 1) + "\n";
    out += "\f";
    lines.clear();
  };
  bool inPage = false;
  for (std::size_t at = 0; at < html.size();) {
    const std::size_t open = html.find('<', at);
    if (open == std::string::npos) break;
    const std::size_t close = html.find('>', open);
    const std::string tag = html.substr(open, close - open + 1);
    at = close + 1;
    if (tag.rfind("<page ", 0) == 0) {
      if (inPage) endPage();
      inPage = true;
    } else if (tag.rfind("<word ", 0) == 0) {
      const std::size_t endWord = html.find("</word>", at);
      const std::string word = unescape(html.substr(at, endWord - at));
      at = endWord;
      // A line's glyphs rise above its top by a little; the nearest line is its own.
      const double x = (attr(tag, "xMin") * unitsPerPoint - d.left) / d.scale;
      const double y = (attr(tag, "yMin") * unitsPerPoint - d.top) / d.scale;
      const auto line = static_cast<std::size_t>(std::max(0L, std::lround(y / kSixLpi)));
      const auto column = static_cast<std::size_t>(std::max(0L, std::lround(x / kPicaWidth)));
      if (lines.size() <= line) lines.resize(line + 1);
      std::string& l = lines[line];
      std::size_t columns = 0;  // in characters: UTF-8 continuation bytes take no column
      for (unsigned char c : l) columns += (c & 0xC0) != 0x80;
      if (columns < column) l.append(column - columns, ' ');
      l += word;
    }
  }
  if (inPage) endPage();
  return out;
}

std::string pdfInfo(const std::string& pdf, const std::string& field) {
  const std::string info = run("pdfinfo " + quoted(pdf));
  const auto at = info.find(field + ":");
  if (at == std::string::npos) return {};
  auto from = info.find_first_not_of(' ', at + field.size() + 1);
  return info.substr(from, info.find('\n', from) - from);
}

std::vector<std::string> files(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct PdfPrinter : ::testing::Test {
  ScratchDir dir;
  platform::VirtualClock clock{platform::CalendarDate{2026, 12, 24, 4},
                               platform::ClockTime{9, 30, 15, 0}};
  PrinterPort lpt1{0, "pdf:" + dir.path()};

  PdfPrinter() {
    lpt1.setClock(clock);
    lpt1.setPaper(PaperSize::kLetter);
  }
  // One job: named, opened, written in the given pieces, closed. The file it left.
  std::string print(const std::string& name, const std::vector<std::string>& writes) {
    if (!name.empty()) lpt1.nameJob(name);
    EXPECT_EQ(lpt1.open(), 0);
    for (const std::string& w : writes) EXPECT_EQ(lpt1.write(w), 0);
    EXPECT_EQ(lpt1.close(), 0);
    return dir.file(lpt1.lastPdfFile());
  }
};

TEST_F(PdfPrinter, PageReadsBackAsPrintedWithItsFormFeedAndPaper) {
  // A form with line drawing, accented letters, columns and blank lines, then a second page.
  const std::string rule(24, '\xcd');
  const std::string page1 =
      "\x1b@          \xc9" + rule + "\xbb\r\n" +
      "          \xba  Garage M\x81ller & Sons  \xba\r\n" + "          \xc8" + rule + "\xbc\r\n" +
      "\r\n"
      "RO Number: 1001\r\n"
      "NAME: Jos\x82 Pe\xa4"
      "a                           Time Requested: 9:30\r\n"
      "\r\n\r\n"
      " Qty    P/N & Desc.       Ext.Cost              Description                Cost\r\n"
      "   2 AF-100 Filter        $  19.90  Oil change                        $  24.50\r\n"
      "\x0c";
  const std::string page2 = "Thank you for your business.\r\n";
  const std::string pdf = print("RO-1001-customer", {page1 + page2});
  EXPECT_EQ(lpt1.lastPdfFile(), "RO-1001-customer-20261224-0930.pdf");
  EXPECT_EQ(pdfInfo(pdf, "Pages"), "2");
  EXPECT_EQ(pdfInfo(pdf, "Page size"), "612 x 792 pts (letter)");
  EXPECT_EQ(pdfInfo(pdf, "Title"), "RO-1001-customer");
  const std::string expected =
      "          ╔════════════════════════╗\n"
      "          ║  Garage Müller & Sons  ║\n"
      "          ╚════════════════════════╝\n"
      "\n"
      "RO Number: 1001\n"
      "NAME: José Peña                           Time Requested: 9:30\n"
      "\n\n"
      " Qty    P/N & Desc.       Ext.Cost              Description                Cost\n"
      "   2 AF-100 Filter        $  19.90  Oil change                        $  24.50\n"
      "\f"
      "Thank you for your business.\n"
      "\f";
  EXPECT_EQ(pdfText(pdf), expected);
}

TEST_F(PdfPrinter, A4PaperFromTheSettingOrThePort) {
  const char* old = std::getenv("FERROLIN_PAPER");
  const std::string saved = old ? old : "";
  ::setenv("FERROLIN_PAPER", "A4", 1);
  PrinterPort lpt2(1, "pdf:" + dir.path());
  lpt2.setClock(clock);
  PaperSize paper = PaperSize::kLetter;
  EXPECT_TRUE(PrinterPort::paperSetting(paper));
  EXPECT_EQ(paper, PaperSize::kA4);
  ASSERT_EQ(lpt2.write("on A4\r\n"), 0);
  ASSERT_EQ(lpt2.close(), 0);
  EXPECT_EQ(pdfInfo(dir.file(lpt2.lastPdfFile()), "Page size"), "595.276 x 841.89 pts (A4)");
  ::setenv("FERROLIN_PAPER", "legal", 1);
  EXPECT_FALSE(PrinterPort::paperSetting(paper));
  if (old)
    ::setenv("FERROLIN_PAPER", saved.c_str(), 1);
  else
    ::unsetenv("FERROLIN_PAPER");

  lpt1.setPaper(PaperSize::kA4);
  const std::string pdf = print("", {"one\r\n\x0ctwo\r\n"});
  EXPECT_EQ(pdfInfo(pdf, "Page size"), "595.276 x 841.89 pts (A4)");
  EXPECT_EQ(pdfText(pdf, PaperSize::kA4), "one\n\ftwo\n\f");
}

TEST_F(PdfPrinter, ACodeSplitAcrossWritesPrintsAsOne) {
  // Bold on split after ESC, underline split before its parameter, a bit image split in
  // its data: the text comes out whole and the data never as characters.
  const std::string pdf =
      print("split", {"Bold: \x1b",
                      "Eyes\x1b"
                      "F; \x1b-",
                      "\x01under\x1b-0\r\n", "\x1bK\x04"s + "\0"s + "AB", "CDafter\r\n"});
  EXPECT_EQ(pdfText(pdf), "Bold: yes; under\nafter\n\f");
  EXPECT_NE(run("pdffonts " + quoted(pdf)).find("DejaVuSansMono-Bold"), std::string::npos);
}

TEST_F(PdfPrinter, UnknownCodesAreSkipped) {
  const std::string pdf = print("codes", {"A\x07\x11\x13\x18\x1bz\x1b\x04\0\x1bR\x42\x1b"
                                          "9\x1b<B\x7f"
                                          "C\r\n"s});
  EXPECT_EQ(pdfText(pdf), "ABC\n\f");
}

TEST_F(PdfPrinter, FacesFollowThePrintModes) {
  struct {
    const char* what;
    std::string bytes;
    std::vector<const char*> fonts;    // in the document
    std::vector<const char*> noFonts;  // not in it
  } const cases[] = {
      {"plain", "plain\r\n", {"DejaVuSansMono"}, {"Bold", "Oblique"}},
      {"bold",
       "\x1b"
       "Ebold\x1b"
       "F plain\r\n",
       {"DejaVuSansMono-Bold", "DejaVuSansMono"},
       {"Oblique"}},
      {"double strike", "\x1bGdouble\r\n", {"DejaVuSansMono-Bold"}, {"Oblique"}},
      {"italic",
       "\x1b"
       "4italic\r\n",
       {"DejaVuSansMono-Oblique"},
       {"Bold"}},
      {"bold italic",
       "\x1b!\x48"
       "both\r\n",
       {"DejaVuSansMono-BoldOblique"},
       {}},
  };
  for (const auto& c : cases) {
    const std::string fonts = run("pdffonts " + quoted(print(c.what, {c.bytes})));
    for (const char* f : c.fonts) EXPECT_NE(fonts.find(f), std::string::npos) << c.what << f;
    for (const char* f : c.noFonts) EXPECT_EQ(fonts.find(f), std::string::npos) << c.what << f;
  }
}

// The page drawn at 144 dpi in grey: one byte a pixel, 0 black.
struct Gray {
  int width = 0, height = 0;
  std::string pixels;
  int at(int x, int y) const {
    return static_cast<unsigned char>(pixels[static_cast<std::size_t>(y * width + x)]);
  }
  // The darkest pixel in the box, 255 for none.
  int darkest(int x0, int y0, int x1, int y1) const {
    int d = 255;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) d = std::min(d, at(x, y));
    return d;
  }
};

Gray render(const std::string& pdf, const std::string& dir) {
  run("pdftoppm -r 144 -gray -f 1 -l 1 " + quoted(pdf) + " " + quoted(dir + "/page"));
  std::string pgm;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".pgm") pgm = readFile(e.path().string());
  Gray g;
  int maxval = 0, consumed = 0;
  if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &g.width, &g.height, &maxval, &consumed) == 3) {
    g.pixels = pgm.substr(static_cast<std::size_t>(consumed) + 1);
  }
  if (g.pixels.size() < static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height))
    g.width = g.height = 0;
  return g;
}

TEST_F(PdfPrinter, UnderlinesAreDrawnUnderTheirCharactersOnly) {
  // Columns 0-9 underlined (blank included), columns 20-29 not; letters without descenders.
  const std::string pdf = print("ul", {"\x1b-1"
                                       "UNDER LINE\x1b-0          NOT MARKED\r\n"});
  ScratchDir images;
  const Gray page = render(pdf, images.path());
  ASSERT_EQ(page.width, 1224);  // 8.5 inches
  // At 144 dpi a pica column is 14.4 pixels, scaled as the page is, the print line starts
  // where the page is placed, and the underline lies 11.6 to 12.3 points below the top of
  // the line.
  const PaperDimensions d = paperDimensions(PaperSize::kLetter);
  const double px = 144.0 / kUnitsPerInch;
  auto col = [&](double c) { return static_cast<int>(d.left * px + c * 14.4 * d.scale); };
  auto row = [&](double points) { return static_cast<int>(d.top * px + points * 2 * d.scale); };
  const int top = row(11.6), bottom = row(12.3) + 1;
  EXPECT_LT(page.darkest(col(0.2), top, col(9.8), bottom), 100);
  EXPECT_LT(page.darkest(col(5.2), top, col(5.8), bottom), 100);  // under the blank
  EXPECT_GT(page.darkest(col(20.2), top, col(29.8), bottom), 200);
  // Both words are drawn above it.
  EXPECT_LT(page.darkest(col(20.2), row(2), col(29.8), row(10)), 100);
}

// A full page -- 80 columns on each of its 66 lines -- lies inside a quarter-inch margin on
// both papers, centred: its first and last lines and columns come close to the margins on
// the sides that hold it, and nothing is drawn in the margins.
TEST_F(PdfPrinter, AFullPageKeepsAQuarterInchMarginOnBothPapers) {
  std::string full;
  for (int line = 0; line < 66; ++line) full += std::string(80, 'H') + "\r\n";
  for (PaperSize paper : {PaperSize::kLetter, PaperSize::kA4}) {
    SCOPED_TRACE(paper == PaperSize::kA4 ? "A4" : "letter");
    lpt1.setPaper(paper);
    const std::string pdf = print("full", {full});
    EXPECT_EQ(pdfInfo(pdf, "Pages"), "1");
    ScratchDir images;
    const Gray page = render(pdf, images.path());
    ASSERT_GT(page.width, 0);
    const int margin = 36;  // a quarter inch at 144 dpi
    EXPECT_GT(page.darkest(0, 0, page.width, margin), 200);
    EXPECT_GT(page.darkest(0, page.height - margin, page.width, page.height), 200);
    EXPECT_GT(page.darkest(0, 0, margin, page.height), 200);
    EXPECT_GT(page.darkest(page.width - margin, 0, page.width, page.height), 200);
    // Ink on the first and the last line, and in the first and the last column.
    const PaperDimensions d = paperDimensions(paper);
    const double px = 144.0 / kUnitsPerInch;
    const int left = static_cast<int>(d.left * px), top = static_cast<int>(d.top * px);
    const int right = page.width - left, bottom = page.height - top;
    const int line = static_cast<int>(24 * d.scale), column = static_cast<int>(14.4 * d.scale);
    EXPECT_LT(page.darkest(left, top, right, top + line), 100);
    EXPECT_LT(page.darkest(left, bottom - line, right, bottom), 100);
    EXPECT_LT(page.darkest(left, top, left + column, bottom), 100);
    EXPECT_LT(page.darkest(right - column, top, right, bottom), 100);
    // Centred: as much white above the page as below it, and left as right.
    EXPECT_NEAR(d.left * 2 + d.printWidth * d.scale, d.width, 1);
    EXPECT_NEAR(d.top * 2 + d.formHeight * d.scale, d.height, 1);
  }
  // Letter fills its height between the margins, A4 its width.
  const PaperDimensions letter = paperDimensions(PaperSize::kLetter);
  const PaperDimensions a4 = paperDimensions(PaperSize::kA4);
  EXPECT_NEAR(letter.top, kSheetMargin, 1);
  EXPECT_NEAR(a4.left, kSheetMargin, 1);
  EXPECT_NEAR(letter.scale, 10.5 / 11, 1e-9);
}

TEST_F(PdfPrinter, FilesAreNamedByJobDateAndTimeAndNeverOverwritten) {
  const std::string earlier = dir.file("RO-1001-mechanics-20261224-0930.pdf");
  writeFile(earlier, "kept");
  print("RO-1001-mechanics", {"copy 1\r\n"});
  EXPECT_EQ(lpt1.lastPdfFile(), "RO-1001-mechanics-20261224-0930-2.pdf");
  print("RO-1001-mechanics", {"copy 2\r\n"});
  EXPECT_EQ(lpt1.lastPdfFile(), "RO-1001-mechanics-20261224-0930-3.pdf");
  EXPECT_EQ(readFile(earlier), "kept");
  // A job without a name, and one whose name would leave the directory.
  print("", {"x\r\n"});
  EXPECT_EQ(lpt1.lastPdfFile(), "printout-20261224-0930.pdf");
  print("../../etc/receipt 20417", {"x\r\n"});
  EXPECT_EQ(lpt1.lastPdfFile(), "etc-receipt-20417-20261224-0930.pdf");
  print("RO-  1001 -customer ", {"x\r\n"});
  EXPECT_EQ(lpt1.lastPdfFile(), "RO-1001-customer-20261224-0930.pdf");
  // The name goes with its job: the next one is unnamed again. Time comes from the clock.
  clock.set(platform::CalendarDate{2027, 1, 2, 6}, platform::ClockTime{17, 5, 0, 0});
  lpt1.nameJob("receipt-20418");
  EXPECT_EQ(lpt1.jobName(), "receipt-20418");
  ASSERT_EQ(lpt1.open(), 0);
  lpt1.write("r\r\n");
  lpt1.close();
  EXPECT_EQ(lpt1.lastPdfFile(), "receipt-20418-20270102-1705.pdf");
  EXPECT_EQ(lpt1.jobName(), "");
  // A name given after the job was opened names it as well.
  ASSERT_EQ(lpt1.open(), 0);
  lpt1.nameJob("typewriter");
  lpt1.write("t\r\n");
  lpt1.close();
  EXPECT_EQ(lpt1.lastPdfFile(), "typewriter-20270102-1705.pdf");
  // A job that printed nothing -- printer codes and line feeds only -- leaves no file.
  const auto before = files(dir.path());
  lpt1.nameJob("empty");
  ASSERT_EQ(lpt1.open(), 0);
  lpt1.write(
      "\x1b@\x1b"
      "E\r\n\x0c"s);
  EXPECT_EQ(lpt1.close(), 0);
  EXPECT_EQ(files(dir.path()), before);
  EXPECT_EQ(before.size(), 8u);
}

TEST_F(PdfPrinter, ReadyUnlessTheDirectoryCannotBeWritten) {
  EXPECT_TRUE(lpt1.isPdf());
  EXPECT_EQ(lpt1.status(), printerstatus::kReady);
  ASSERT_EQ(lpt1.open(), 0);
  EXPECT_EQ(lpt1.status(), printerstatus::kReady);
  lpt1.close();
  // A directory that goes while a job is open makes the printer not ready.
  const std::string gone = dir.file("gone-later");
  ::mkdir(gone.c_str(), 0755);
  PrinterPort later(0, "pdf:" + gone);
  ASSERT_EQ(later.open(), 0);
  ASSERT_EQ(later.write("x\r\n"), 0);
  ::rmdir(gone.c_str());
  EXPECT_EQ(later.status(), printerstatus::kNotReady);
  EXPECT_EQ(later.close(), platform::kIoDeviceWriteFault);

  const std::string file = dir.file("plain.txt");
  writeFile(file, "");
  struct {
    const char* what;
    std::string target;
    int openError;
  } cases[] = {
      {"missing directory", "pdf:" + dir.file("gone"), platform::kDosPathNotFound},
      {"a file, not a directory", "PDF:" + file, platform::kDosPathNotFound},
      {"a directory no one may write to", "pdf:/proc/self", platform::kDosInvalidAccess},
  };
  for (const auto& c : cases) {
    PrinterPort port(0, c.target);
    EXPECT_TRUE(port.isPdf()) << c.what;
    EXPECT_EQ(port.status(), printerstatus::kNotReady) << c.what;
    EXPECT_EQ(port.open(), c.openError) << c.what;
    EXPECT_FALSE(port.isOpen()) << c.what;
    EXPECT_EQ(port.write("x"), platform::kIoDeviceWriteFault) << c.what;
  }
  // A directory whose permissions forbid writing (the super-user is not held back by them).
  if (::geteuid() != 0) {
    const std::string ro = dir.file("ro");
    ::mkdir(ro.c_str(), 0555);
    PrinterPort port(0, "pdf:" + ro);
    EXPECT_EQ(port.status(), printerstatus::kNotReady);
    EXPECT_EQ(port.open(), platform::kDosInvalidAccess);
    ::chmod(ro.c_str(), 0755);
  }
  // "pdf:" alone prints into the current directory.
  EXPECT_EQ(PrinterPort(0, "pdf:").pdfDirectory(), ".");
}

TEST(PrinterFont, EveryPrintableCharacterHasAGlyphInEachFace) {
  EXPECT_EQ(printerFontFamily(), "DejaVu Sans Mono");
  for (const char* face : {"DejaVu Sans Mono", "DejaVu Sans Mono:bold", "DejaVu Sans Mono:oblique",
                           "DejaVu Sans Mono:bold:oblique"}) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(face));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    ASSERT_NE(match, nullptr) << face;
    FcCharSet* chars = nullptr;
    ASSERT_EQ(FcPatternGetCharSet(match, FC_CHARSET, 0, &chars), FcResultMatch) << face;
    for (int b = 32; b < 256; ++b) {
      if (b == 127) continue;
      const char32_t u = platform::cp437ToUnicode(static_cast<std::uint8_t>(b));
      EXPECT_TRUE(FcCharSetHasChar(chars, u)) << face << " byte " << b;
    }
    FcPatternDestroy(match);
    FcPatternDestroy(pattern);
  }
}

}  // namespace
}  // namespace ferrolin::printers
