/*
 * Turns placed characters into a PDF with cairo, which hands the finished bytes to a callback that
 * writes them to a file descriptor. writePrintedPdf sets up the sheet and one scaled coordinate
 * system, then cuts the glyphs of each page into runs that share line, width, script and face.
 * Each run goes out as one text operation, and the page's underlines follow as one fill. The faces
 * are looked up once per document and picked by an index made from the print mode. A failed write
 * leaves its errno in the sink, which comes before cairo's own status in the result.
 */
#include "printers/pdf.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "platform/cp437.h"

namespace ferrolin::printers {

namespace {

// One unit is 1/30 point, so the 216 units of a pica character come to 7.2 points.
constexpr double kPointsPerUnit = 72.0 / kUnitsPerInch;
// A character at 6 lpi is 1/6 inch high: 12 points. Superscript and subscript characters
// are printed at about half the height of the line.
constexpr double kFontSize = 12.0;
constexpr double kScriptFontSize = 7.2;
// Baselines below the top of the print line.
constexpr int kBaseline = kUnitsPerInch * 10 / 72;
// Multiplying before dividing keeps these exact in integers: 180 units here against 300 for normal
// text and 360 for subscript, whose baseline is thus the very bottom of a 1/6 inch line.
constexpr int kSuperBaseline = kUnitsPerInch * 6 / 72;
constexpr int kSubBaseline = kUnitsPerInch * 12 / 72;
// The underline, below the baseline.
constexpr double kUnderlineDrop = 1.6;
constexpr double kUnderlineThickness = 0.7;

constexpr const char* kFamily = "DejaVu Sans Mono";

// Gives the closest font fontconfig knows, which need not be the family asked for, or null. The
// caller owns the pattern and must destroy it.
FcPattern* matchFont(bool bold, bool italic) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return nullptr;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(kFamily));
  FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_OBLIQUE : FC_SLANT_ROMAN);
  // FcFontMatch expects a pattern that has been through both substitutions, first the
  // configuration's rules and then the defaults.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  return match;
}

// The four faces of the font, with the advance of a character at size 1.
class Faces {
 public:
  Faces() {
    cairo_font_options_t* options = cairo_font_options_create();
    // Unhinted metrics: characters are placed by the printer's pitch, not the font's.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    for (int i = 0; i < 4; ++i) {
      // Bit 0 is bold and bit 1 italic, the same layout that index() computes; the two must change
      // together.
      const bool bold = (i & 1) != 0, italic = (i & 2) != 0;
      cairo_font_face_t* face = nullptr;
      if (FcPattern* match = matchFont(bold, italic)) {
        face = cairo_ft_font_face_create_for_pattern(match);
        FcPatternDestroy(match);
      }
      // Cairo reports a failed face through its status, not by a null pointer, so both are
      // checked. The fallback means every slot holds a face.
      if (!face || cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        if (face) cairo_font_face_destroy(face);
        face = cairo_toy_font_face_create(
            "monospace", italic ? CAIRO_FONT_SLANT_OBLIQUE : CAIRO_FONT_SLANT_NORMAL,
            bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
      }
      faces_[i] = face;
      // With both matrices at identity the advance is measured for a font size of 1, so drawRun
      // can divide by it.
      cairo_matrix_t unit, identity;
      cairo_matrix_init_identity(&unit);
      cairo_matrix_init_identity(&identity);
      cairo_scaled_font_t* sf = cairo_scaled_font_create(face, &unit, &identity, options);
      cairo_text_extents_t ext{};
      cairo_scaled_font_text_extents(sf, "0", &ext);
      // drawRun divides by this value, so a missing or zero measurement must not get through.
      advances_[i] = ext.x_advance > 0 ? ext.x_advance : 0.6;
      cairo_scaled_font_destroy(sf);
    }
    cairo_font_options_destroy(options);
  }
  ~Faces() {
    for (cairo_font_face_t* f : faces_) cairo_font_face_destroy(f);
  }
  // A copy would drop the same face references a second time in its destructor.
  Faces(const Faces&) = delete;
  Faces& operator=(const Faces&) = delete;

  // Double strike shares the bold face; double strike with italic gives 1 | 2 = 3.
  static int index(const PrintMode& m) {
    return ((m.bold || m.doubleStrike) ? 1 : 0) | (m.italic ? 2 : 0);
  }
  cairo_font_face_t* face(int i) const { return faces_[static_cast<std::size_t>(i)]; }
  double advance(int i) const { return advances_[static_cast<std::size_t>(i)]; }

 private:
  std::array<cairo_font_face_t*, 4> faces_{};
  std::array<double, 4> advances_{};
};

// Carries the errno out of the callback, since a cairo status cannot hold it; 0 means no write has
// failed.
struct Sink {
  int fd;
  int error = 0;
};

cairo_status_t writeToFd(void* closure, const unsigned char* data, unsigned int length) {
  auto* sink = static_cast<Sink*>(closure);
  // A write may take only part of the data, so the rest is offered again until nothing is left.
  while (length > 0) {
    const ssize_t w = ::write(sink->fd, data, length);
    if (w < 0) {
      if (errno == EINTR) continue;
      sink->error = errno;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    data += w;
    length -= static_cast<unsigned int>(w);
  }
  return CAIRO_STATUS_SUCCESS;
}

// Byte 255 is the no-break space of code page 437. Blanks kept for their underline leave no mark
// themselves, and they end a run.
bool drawn(const PrintedGlyph& g) {
  return g.ch != ' ' && g.ch != 255;
}

int baselineOf(const PrintedGlyph& g) {
  switch (g.mode.script) {
    case Script::kSuper:
      return g.y + kSuperBaseline;
    case Script::kSub:
      return g.y + kSubBaseline;
    case Script::kNone:
      break;
  }
  return g.y + kBaseline;
}

// Characters that go out in one text operation: one line, one face, one size.
bool sameRun(const PrintedGlyph& a, const PrintedGlyph& b) {
  // Widths must agree because one font matrix stretches the whole run. The x positions need not be
  // adjacent, as drawRun places each glyph on its own.
  return a.y == b.y && a.width == b.width && a.mode.script == b.mode.script &&
         Faces::index(a.mode) == Faces::index(b.mode);
}

// Needs at least one character, and all of them alike by sameRun, because face, size and stretch
// are taken from the first.
void drawRun(cairo_t* cr, const Faces& faces, const PrintedGlyph* first, std::size_t count) {
  const int fi = Faces::index(first->mode);
  const double size = first->mode.script == Script::kNone ? kFontSize : kScriptFontSize;
  cairo_set_font_face(cr, faces.face(fi));
  cairo_matrix_t m;
  // Only the horizontal scale follows the pitch. With an advance of 0.6, a pica character gets 7.2
  // / 0.6 = 12, its natural shape; one 108 units wide gets 3.6 / 0.6 = 6 at the same height.
  cairo_matrix_init_scale(&m, first->width * kPointsPerUnit / faces.advance(fi), size);
  cairo_set_font_matrix(cr, &m);
  std::string utf8;
  for (std::size_t i = 0; i < count; ++i)
    utf8 += platform::utf8Encode(platform::cp437ToUnicode(first[i].ch));

  cairo_glyph_t* glyphs = nullptr;
  int glyphCount = 0;
  cairo_text_cluster_t* clusters = nullptr;
  int clusterCount = 0;
  cairo_text_cluster_flags_t flags{};
  cairo_scaled_font_t* sf = cairo_get_scaled_font(cr);
  const cairo_status_t st =
      cairo_scaled_font_text_to_glyphs(sf, 0, 0, utf8.data(), static_cast<int>(utf8.size()),
                                       &glyphs, &glyphCount, &clusters, &clusterCount, &flags);
  // One glyph for each character: each is put where the printer put it.
  if (st == CAIRO_STATUS_SUCCESS && static_cast<std::size_t>(glyphCount) == count) {
    for (std::size_t i = 0; i < count; ++i) {
      glyphs[i].x = first[i].x * kPointsPerUnit;
      glyphs[i].y = baselineOf(first[i]) * kPointsPerUnit;
    }
    // The text and clusters go along with the glyphs so that the PDF can map them back to
    // characters for searching and copying.
    cairo_show_text_glyphs(cr, utf8.data(), static_cast<int>(utf8.size()), glyphs, glyphCount,
                           clusters, clusterCount, flags);
  }
  // Cairo allocated both arrays, so its own functions free them; they accept the null left by a
  // failed conversion.
  cairo_glyph_free(glyphs);
  cairo_text_cluster_free(clusters);
}

void drawUnderlines(cairo_t* cr, const PrintedPage& page) {
  const std::vector<PrintedGlyph>& g = page.glyphs;
  for (std::size_t i = 0; i < g.size();) {
    if (!g[i].mode.underline) {
      ++i;
      continue;
    }
    // Characters side by side make one line.
    int from = g[i].x, to = g[i].x + g[i].width;
    const int y = g[i].y;
    std::size_t j = i + 1;
    // Three underlined pica characters at 0, 216 and 432 give one rectangle 648 units long. A gap,
    // another line or a character struck over an earlier one starts a new rectangle.
    while (j < g.size() && g[j].mode.underline && g[j].y == y && g[j].x == to) {
      to += g[j].width;
      ++j;
    }
    // The normal baseline serves superscript and subscript too, so the line stays level when the
    // script changes.
    const double base = (y + kBaseline) * kPointsPerUnit;
    cairo_rectangle(cr, from * kPointsPerUnit, base + kUnderlineDrop, (to - from) * kPointsPerUnit,
                    kUnderlineThickness);
    i = j;
  }
  // Fills all rectangles gathered above at once and clears the path for the next page.
  cairo_fill(cr);
}

std::string isoDateTime(const PdfDocumentInfo& info) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", info.date.year, info.date.month,
                info.date.day, info.time.hour, info.time.minute, info.time.second);
  return buf;
}

// The sheet in points: exact, where the units of the page only come close (A4 is not a whole
// number of them).
void sheetPoints(PaperSize paper, double& width, double& height) {
  // A4 is 210 by 297 mm, about 595.28 by 841.89 points; its width would be 17858.27 units.
  if (paper == PaperSize::kA4) {
    width = 210 / 25.4 * 72;
    height = 297 / 25.4 * 72;
  } else {
    width = 8.5 * 72;
    height = 11 * 72;
  }
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig loses a few bytes once, while it reads its configuration files (its frames
// carry no frame pointers, so the leak is known only by the library it was allocated in);
// the leak checker of the sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif

std::string printerFontFamily() {
  std::string family;
  if (FcPattern* match = matchFont(false, false)) {
    FcChar8* name = nullptr;
    // The name belongs to the pattern, so it is copied before the pattern is destroyed.
    if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name)
      family = reinterpret_cast<const char*>(name);
    FcPatternDestroy(match);
  }
  return family;
}

// The descriptor stays open and remains the caller's, on success and on failure.
int writePrintedPdf(const std::vector<PrintedPage>& pages, PaperSize paper,
                    const PdfDocumentInfo& info, int fd) {
  const PaperDimensions d = paperDimensions(paper);
  Sink sink{fd};
  double width = 0, height = 0;
  sheetPoints(paper, width, height);
  // Cairo keeps the address of sink and may write through it until the surface is finished, so
  // sink must outlive the surface.
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(writeToFd, &sink, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return sink.error ? sink.error : -1;
  }
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, info.title.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Ferrolin");
  const std::string when = isoDateTime(info);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, when.c_str());

  cairo_t* cr = cairo_create(surface);
  {
    Faces faces;
    cairo_set_source_rgb(cr, 0, 0, 0);
    // Pages are drawn in the printer's own measures, placed and scaled onto the sheet.
    cairo_translate(cr, d.left * kPointsPerUnit, d.top * kPointsPerUnit);
    // Scaling comes after the translation, so the offsets stay in sheet measures. On letter paper
    // 12 points of type come out about 11.45 high.
    cairo_scale(cr, d.scale, d.scale);
    for (const PrintedPage& page : pages) {
      const std::vector<PrintedGlyph>& g = page.glyphs;
      for (std::size_t i = 0; i < g.size();) {
        if (!drawn(g[i])) {
          ++i;
          continue;
        }
        // Extends the run as far as the characters stay alike; j ends one past the last of them,
        // so the outer loop always moves on.
        std::size_t j = i + 1;
        while (j < g.size() && drawn(g[j]) && sameRun(g[i], g[j])) ++j;
        drawRun(cr, faces, &g[i], j - i);
        i = j;
      }
      drawUnderlines(cr, page);
      // Called for blank pages as well, so they keep their place in the document.
      cairo_show_page(cr);
    }
    cairo_destroy(cr);
  }
  // Finishing writes out what is left of the document, so the status and sink.error are final only
  // after it.
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (sink.error) return sink.error;
  return status == CAIRO_STATUS_SUCCESS ? 0 : -1;
}

}  // namespace ferrolin::printers
