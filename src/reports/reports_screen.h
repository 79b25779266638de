// "Reports" of Miscellaneous Functions: the period (from and to, this month unless changed),
// then the ledger's four reports of it in one list on the screen, which F4 prints on LPT1
// (so also as a PDF file, "reports-20261201-20261231-...").
//
// Keys of the list: Up, Down, PgUp, PgDn, Home and End scroll; F4 prints; F1 help; Esc goes
// back to the period, and Esc there back to the menu.
#pragma once

#include <string>
#include <vector>

#include "keyfiles/keyfiles.h"
#include "ledger/reports.h"
#include "ui/entryform.h"

namespace ferrolin::prompts {
class Scrunit;
class Prompts;
}  // namespace ferrolin::prompts

namespace ferrolin::reports {

struct ReportsContext {
  prompts::Scrunit& scr;
  prompts::Prompts& prompts;
  keyfiles::FileService& files;
  keyfiles::FileblockHandle ledger;  // LEDGER1, open
  const ui::FormSettings& forms;     // the program's entry-form settings (End accepts)
  std::string companyName;           // heads the printout
};

inline constexpr const char* kReportsTitle = " Reports of the Shop's Books ";
inline constexpr const char* kPeriodBackwards =
    "The period ends before it starts.  Please try again.";
inline constexpr const char* kLedgerUnreadable = "ERROR, the ledger could not be read.";
inline constexpr const char* kReportsNotPrinted = "PRINTER ERROR, the reports did not print whole.";
inline constexpr const char* kReportsLegend =
    "Arrows, PgUp, PgDn, Home, End: scroll    F4: print    Esc: other period";

// The lines of the list: each report's title, its lines and an empty line.
std::vector<std::string> reportListLines(const std::vector<ledger::Report>& reports);

// The printout: the company name and the period, then each report on a page of its own.
std::vector<std::string> reportPrintLines(const std::vector<ledger::Report>& reports,
                                          const ledger::Period& period,
                                          const std::string& companyName);

// The whole function, from the menu.
void reportsFunction(ReportsContext& cx);

}  // namespace ferrolin::reports
