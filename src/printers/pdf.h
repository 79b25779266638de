// Draws printed pages (printers/page.h) as a PDF document, the way the printer would have put
// them on paper: one PDF page per page, code-page-437 characters in a monospace font (DejaVu
// Sans Mono, found through fontconfig) stretched to the pitch of their print mode, bold and
// double strike in its bold face, italic in its oblique face, superscript and subscript small
// and raised or lowered, underlines drawn as lines under the characters.
#pragma once

#include <string>
#include <vector>

#include "platform/clock.h"
#include "printers/page.h"

namespace ferrolin::printers {

struct PdfDocumentInfo {
  std::string title;            // the job's name
  platform::CalendarDate date;  // when the job was started
  platform::ClockTime time;
};

// Writes the document to the open file descriptor. 0, or the errno of the write that
// failed, or -1 when the document could not be drawn.
int writePrintedPdf(const std::vector<PrintedPage>& pages, PaperSize paper,
                    const PdfDocumentInfo& info, int fd);

// The family of the font the pages are drawn with, as fontconfig found it (for tests).
std::string printerFontFamily();

}  // namespace ferrolin::printers
