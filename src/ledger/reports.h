// The period reports of the ledger, as text lines of at most 78 characters (for the screen
// and, unchanged, for the printer):
//   - sales by day, repair orders and counter apart, and the period's total, with the
//     receipt numbers of the period that never printed;
//   - tax collected by tax, what it was computed on and rate, with the taxable and untaxed
//     amounts (what a sales-tax return asks for);
//   - repair orders by writer and by mechanic (orders, labor, parts), counter sales by sales
//     person;
//   - parts margin: parts billed against their cost.
// Amounts are the entries' own (cents as printed); an adjustment counts where its order's
// amounts changed, on the day it printed.
#pragma once

#include <string>
#include <vector>

#include "ledger/ledger.h"

namespace ferrolin::ledger {

struct Report {
  std::string title;
  std::vector<std::string> lines;
};

// The four reports of the entries billed in the period (entries outside it are left out).
std::vector<Report> periodReports(const std::vector<LedgerEntry>& entries, const Period& period);

// The receipt numbers between the lowest and the highest receipt of the entries that have
// no entry: taken, never printed. As ranges: "20419, 20421-20423".
std::string receiptGaps(const std::vector<LedgerEntry>& entries);

// The period as the reports head it: "12/01/2026 to 12/31/2026".
std::string periodText(const Period& period);

}  // namespace ferrolin::ledger
