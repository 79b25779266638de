/*
 * Runs the dialogue that shows and prints the ledger's reports of one period. reportsFunction
 * holds the period and goes round a loop: askPeriod changes it in place, the billed entries are
 * read from the ledger, and showReports stays on the resulting list until Esc. The reports are
 * flattened twice from the same data: by reportListLines for scrolling and, on F4, by
 * reportPrintLines with page breaks for printReports. Since the period outlives each turn, the
 * next question starts from the dates last accepted.
 */
#include "reports/reports_screen.h"

#include <algorithm>

#include "help/helpindex.h"
#include "platform/keys.h"
#include "prompts/form_commands.h"
#include "prompts/prompts.h"
#include "prompts/scrunit.h"
#include "ui/console.h"
#include "ui/textscreen.h"
#include "values/datetime.h"
#include "values/text.h"

namespace ferrolin::reports {

namespace {

constexpr int kFirstRow = 3;  // the list's rows on the screen
constexpr int kLastRow = 22;
// 22 - 3 + 1 gives 20 rows, which is also the step of PgUp and PgDn.
constexpr int kRows = kLastRow - kFirstRow + 1;
constexpr std::uint8_t kListAttr = 0x07;
constexpr std::uint8_t kTitleAttr = 0x0E;
constexpr std::uint8_t kHintAttr = 11;
constexpr const char* kFormFeed = "\f";

// The period asked for: true with it, false when left with Esc.
bool askPeriod(ReportsContext& cx, ledger::Period& period) {
  ui::TextScreen& s = cx.scr.screen();
  for (;;) {
    s.resetWindow();
    s.setColours(15, 0);
    s.clrScr();
    cx.scr.centreTitle(1, 1, 15, 13, kReportsTitle);
    cx.scr.showMessageLine("Enter the first and the last day of the period (Mo/Da/Year).", 0,
                           kHintAttr);
    cx.scr.showMessageLine("Push \"END\" to see the reports, \"ESC\" to go back.", 1, kHintAttr);
    cx.scr.flushKeyboard();
    ui::EntryForm form(cx.scr.console(), cx.forms);
    form.dateField(5, 30, "MM/dd/yyyy", period.from)
        .prompt("Sales from:", 5, 10)
        .help(help::reports::kReports);
    form.dateField(7, 30, "MM/dd/yyyy", period.to)
        .prompt("to:", 7, 10)
        .help(help::reports::kReports);
    int cmd = 0;
    do {
      cmd = form.run();
    } while (cmd != prompts::formkeys::kAccept && cmd != ui::formcmd::kDone &&
             cmd != ui::formcmd::kEsc);
    // Esc is looked at before the dates, so an unfinished or backwards period does not hold the
    // user here.
    if (cmd == ui::formcmd::kEsc) return false;
    // A single day, with both dates equal, is a valid period; kNoDate on either side is refused
    // with the same message as a backwards period.
    if (period.from != kNoDate && period.to != kNoDate && period.from <= period.to) return true;
    cx.scr.showErrorLine(kPeriodBackwards);
  }
}

void drawList(ReportsContext& cx, const std::vector<std::string>& lines,
              const std::vector<std::string>& titles, int top, const ledger::Period& period) {
  ui::TextScreen& s = cx.scr.screen();
  s.resetWindow();
  s.setColours(15, 0);
  s.clrScr();
  cx.scr.centreTitle(1, 1, 15, 13, " Reports for " + ledger::periodText(period) + " ");
  for (int i = 0; i < kRows; ++i) {
    const std::size_t n = static_cast<std::size_t>(top + i);
    if (n >= lines.size()) break;
    // The list holds plain strings, so a title is recognised by comparing the line's text with the
    // reports' titles.
    const bool title = std::find(titles.begin(), titles.end(), lines[n]) != titles.end();
    s.writeAt(2, kFirstRow + i, lines[n], title ? kTitleAttr : kListAttr);
  }
  const std::string where =
      "Line " +
      std::to_string(std::min<std::size_t>(lines.size(), static_cast<std::size_t>(top + 1))) +
      " of " + std::to_string(lines.size());
  cx.scr.showMessageLine(kReportsLegend, 2, kHintAttr);
  s.writeAt(80 - static_cast<int>(where.size()), 23, where, kHintAttr);
  cx.scr.console().present();
}

// The reports to LPT1, asking again while the printer is not ready.
void printReports(ReportsContext& cx, const std::vector<std::string>& lines,
                  const ledger::Period& period) {
  prompts::Prompts& p = cx.prompts;
  while (!p.printerReady(0))
    if (!p.askBracketed("ERROR printer (LPT1) not available, try again (Y/N)? ", 25, 1, 12, 'N'))
      return;
  p.closePrinter();
  p.bindPrinter("LPT1");
  p.namePrintJob("reports-" + dateToPicture("yyyymmdd", period.from) + "-" +
                 dateToPicture("yyyymmdd", period.to));
  p.openPrinter();
  ui::TextScreen& s = cx.scr.screen();
  s.clrScr();
  s.writeAt(15, 13, " Printing the reports, please standby..... ", 15);
  cx.scr.console().present();
  bool whole = true;
  for (const std::string& line : lines) {
    if (line == kFormFeed) {
      // The print call stands left of the &&, so the remaining lines are still sent after one has
      // failed; the other way round, the first failure would skip them all.
      whole = p.printText(kFormFeed) && whole;
      continue;
    }
    whole = p.printLine(line) && whole;
  }
  // closePrinter comes first in the condition, so the job is closed even when a line has failed.
  if (p.closePrinter() != 0 || !whole) cx.scr.waitAnyKey(kReportsNotPrinted);
}

void showReports(ReportsContext& cx, const ledger::Period& period,
                 const std::vector<ledger::Report>& reports) {
  const std::vector<std::string> lines = reportListLines(reports);
  std::vector<std::string> titles;
  for (const ledger::Report& r : reports) titles.push_back(r.title);
  // The highest top that still fills the screen: 50 lines give 30, while 20 lines or fewer give 0
  // and do not scroll.
  const int last = std::max(0, static_cast<int>(lines.size()) - kRows);
  int top = 0;
  for (;;) {
    drawList(cx, lines, titles, top, period);
    const KeyCode k = cx.scr.readKey();
    if (k == keys::Esc) return;
    // Each move is clamped to 0..last: with last 30, PgDn from 25 stops at 30 instead of 45. F4
    // builds its lines from the reports, not from the list, and the next drawList restores the
    // screen that printing cleared.
    if (k == keys::Up)
      top = std::max(0, top - 1);
    else if (k == keys::Down)
      top = std::min(last, top + 1);
    else if (k == keys::PgUp)
      top = std::max(0, top - kRows);
    else if (k == keys::PgDn)
      top = std::min(last, top + kRows);
    else if (k == keys::Home)
      top = 0;
    else if (k == keys::End)
      top = last;
    else if (k == keys::F4)
      printReports(cx, reportPrintLines(reports, period, cx.companyName), period);
    else if (k == keys::F1 && cx.forms.help)
      cx.forms.help(help::reports::kReports);
    else
      cx.scr.beep();
  }
}

}  // namespace

std::vector<std::string> reportListLines(const std::vector<ledger::Report>& reports) {
  std::vector<std::string> out;
  for (const ledger::Report& r : reports) {
    out.push_back(r.title);
    out.insert(out.end(), r.lines.begin(), r.lines.end());
    out.emplace_back();
  }
  return out;
}

std::vector<std::string> reportPrintLines(const std::vector<ledger::Report>& reports,
                                          const ledger::Period& period,
                                          const std::string& companyName) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    if (i > 0) out.emplace_back(kFormFeed);
    if (!companyName.empty()) out.push_back(companyName);
    out.push_back(reports[i].title + "  " + ledger::periodText(period));
    out.emplace_back();
    out.insert(out.end(), reports[i].lines.begin(), reports[i].lines.end());
  }
  return out;
}

void reportsFunction(ReportsContext& cx) {
  ledger::Period period = ledger::monthOf(today(cx.scr.console().clock()));
  while (askPeriod(cx, period)) {
    std::vector<ledger::LedgerEntry> entries;
    // A null ledger is treated like a failed read: the message is shown and the period is asked
    // for again.
    if (!cx.ledger || !ledger::entriesBilled(cx.files, cx.ledger, period, entries)) {
      cx.scr.waitAnyKey(kLedgerUnreadable, cx.files.lastFailure().line());
      continue;
    }
    showReports(cx, period, ledger::periodReports(entries, period));
  }
  cx.scr.screen().clrScr();
}

}  // namespace ferrolin::reports
