/*
 * Shows the live records of the reorder table as text lines in a scrolling window and, if the
 * operator answers Y, sends the same lines to the printer. One callback receives each record,
 * formats it, writes it out and looks at the keyboard; its return value tells the block reader
 * whether to go on. The stopped flag is shared between that callback and the code after the read,
 * where it decides whether a last key is awaited. Buffered printer lines are flushed before the
 * printer is closed, also after Esc.
 */
#include "parts/reorder_list.h"

#include <string>

#include "parts/partsfiles.h"
#include "prompts/prompts.h"
#include "prompts/scrunit.h"
#include "ui/textscreen.h"
#include "values/letter_case.h"

namespace ferrolin::parts {

namespace {

constexpr int kWindowTop = 8;
constexpr int kWindowBottom = 21;
constexpr int kLinesPerPause = 11;
// A printed list looks at the keyboard (and shows the screen) every 16 lines, a fraction of
// a millisecond; on the screen alone every line.
constexpr int kPrintedLinesPerKeyLook = 16;
constexpr std::uint8_t kEsc = 27;

bool isEsc(KeyCode k) {
  return keyChar(k) == kEsc;
}

}  // namespace

// The description is cut to 18 of its 30 characters to leave room for the other columns. The date
// is written day first without leading zeros, so a DateListed of 59 prints as 1/3/1900.
std::string reorderListLine(const ReorderRecord& r) {
  const Date1900 d = dateOfDayNumber(r.DateListed);
  return padTo(r.ReorderPartNo.str(), 20) + "  " + padTo(r.ReorderDescription.str(), 18) +
         std::string(11, ' ') + padTo(std::to_string(r.ReorderLevel), 4) + std::string(8, ' ') +
         std::to_string(d.day) + "/" + std::to_string(d.month) + "/" + std::to_string(d.year);
}

void reorderList(PartsContext& cx) {
  ui::TextScreen& s = cx.scr.screen();
  s.resetWindow();
  s.setColours(15, 0);
  s.clrScr();
  const std::string name = (" " + cx.st.settings.className(1).str() + " ").substr(0, 20);
  s.setColours(0, 7);
  s.gotoXY(1, 1);
  s.write("                          Reorder Screen for " + name);
  s.clrEol();
  s.setColours(15, 0);
  s.writeAt(1, 6, " Part Number              Description             Flag Qn.      Date", 0x0F);

  cx.scr.showMessageLine("Be sure printer is set up and ready before answering `Y`", 1, 3);
  s.writeAt(1, 20, "Send output to PRINTER (Y/N)? ", s.textAttr());
  s.setCursorAbs(31, 20);
  // Any answer other than Y, Esc included, means screen only.
  const bool printing = upperCase(keyChar(cx.scr.readKey())) == 'Y';
  s.writeAt(1, 20, std::string(80, ' '), s.textAttr());
  cx.scr.showMessageLine("Push the `Esc` key to return to the menu (or stop print)", 1, 3);
  if (!printing) cx.scr.showMessageLine("Push any other key to scroll the display", 2, 3);

  // Only rows 8 to 21 scroll from here on, so the title, the column line and the key hints stay in
  // place.
  s.setWindow(1, kWindowTop, 80, kWindowBottom);
  s.gotoXY(1, 1);
  if (printing) {
    cx.prompts.bindPrinter("LPT1");
    cx.prompts.namePrintJob("reorder-list");
    cx.prompts.openPrinter();
  }
  // The printer gets the list a buffer at a time; a line it does not take is reported and
  // the list goes on.
  prompts::PrintBuffer printer(cx.prompts.printerDevice(), [&cx](std::string_view, int) {
    cx.scr.waitAnyKey("ERROR.. Printer not responding!... ");
    return false;
  });

  keyfiles::FileService& f = cx.files;
  bool stopped = false;
  if (f.liveRecordCount(cx.st.reorder1) <= 0) {
    cx.scr.beep();
    s.gotoXY(10, 6);
    s.write("**  NO ITEMS ARE CURRENTLY LISTED FOR REORDER  **");
    cx.console().delay(3000);
  } else {
    int shown = 0;
    auto line = [&](keyfiles::RecordRef, const ReorderRecord& rec) {
      // Records that are not live are passed over without counting towards a pause; returning true
      // keeps the read going.
      if (rec.RecordHeader != 0) return true;
      const std::string text = reorderListLine(rec);
      s.writeLine(text);
      if (printing) printer.line(text);
      ++shown;
      if (!printing && shown % kLinesPerPause == 0) {
        if (isEsc(cx.scr.readKey())) stopped = true;
      } else if ((!printing || shown % kPrintedLinesPerKeyLook == 0) && cx.console().keyWaiting() &&
                 isEsc(cx.scr.readKey())) {
        stopped = true;
      }
      return !stopped;
    };
    // A read that meets another station's lock is tried again after 2 ms.
    constexpr int kLockPauseMs = 2;
    if (!eachRecordInBlocks<ReorderRecord>(cx, cx.st.reorder1, kLockPauseMs, line,
                                           [] { return true; })) {
      // Lines still in the buffer go out before the error message waits for a key; setting stopped
      // then skips the closing key wait.
      printer.flush();
      cx.scr.waitAnyKey("ERROR in REORDER DATA FILE or LOCK retry exceeded. ABORTING ");
      stopped = true;
    }
    // Keeps the last lines on the screen until a key is pressed. A second key already waiting is
    // taken too, so that it does not act on what follows.
    if (!printing && !stopped) {
      cx.scr.readKey();
      if (cx.console().keyWaiting()) cx.scr.readKey();
    }
  }
  printer.flush();
  if (printing) cx.prompts.closePrinter();
  s.resetWindow();
  cx.scr.showMessageLine("", 1, 15);
  cx.scr.showMessageLine("", 2, 15);
}

}  // namespace ferrolin::parts
