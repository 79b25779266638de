// The ledger for the shop's accountant: CSV for a spreadsheet, and IIF, the tab-separated
// import format of a desktop accounting program (!TRNS / !SPL / !ENDTRNS), one invoice block
// an entry whose lines add up to 0.00. The account names of the IIF come from a settings
// file of the data directory; the numbered batches every IIF export is recorded in keep an
// entry from being exported twice.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ledger/ledger.h"

namespace ferrolin::ledger {

// ---- CSV --------------------------------------------------------------------------------

// The header line (ending in CR LF) and one line per entry. Columns: kind, number, billed
// (YYYY-MM-DD), customer, vin, writer, mechanic, parts, parts_cost, lube (the lube block:
// lube, shop supplies, inspection and waste), labor, sublet, towing, state_tax, federal_tax,
// total, then time (HH:MM:SS), sequence, license. Amounts with two decimals and "."; texts
// in UTF-8, quoted where they hold a comma, a quote or a line end. A text that a spreadsheet
// would take for a formula (starting with =, +, -, @) gets a leading apostrophe.
std::string csvExport(const std::vector<LedgerEntry>& entries);

// ---- IIF --------------------------------------------------------------------------------

inline constexpr const char* kAccountsFileName = "ACCOUNTS.TXT";

// The accounts an IIF block posts to. Defaults as given; ACCOUNTS.TXT in the data directory
// may set any of them, one "key=Account Name" a line (receivable, parts, labor, other,
// state_tax, federal_tax, rounding); blank lines and lines starting with "#" are skipped.
struct IifAccounts {
  std::string receivable = "Accounts Receivable";
  std::string parts = "Parts Sales";
  std::string labor = "Labor Sales";
  std::string other = "Other Shop Sales";
  std::string stateTax = "State Sales Tax Payable";
  std::string federalTax = "Federal Sales Tax Payable";
  std::string rounding = "Rounding";
};

// Reads the settings text into accounts. False, with the line's number and why, for a line
// that is not "key=value" with a known key and a name of 1 to 31 characters.
bool parseAccounts(std::string_view text, IifAccounts& accounts, std::string& error);

// One invoice block an entry (a negative total makes it a credit memo): the receivable with
// the total, then parts, labor and the rest as income and the two taxes as payable, and a
// rounding line when the printed amounts do not add up to the printed total to the cent.
std::string iifExport(const std::vector<LedgerEntry>& entries, const IifAccounts& accounts);

// ---- batches ----------------------------------------------------------------------------

inline constexpr const char* kBatchFileName = "EXPORTS.TXT";

// One IIF export as recorded: its number, when it ran, the period, and the entries' keys.
struct ExportBatch {
  int number = 0;
  std::string madeAt;  // "YYYY-MM-DD HH:MM:SS"
  std::string from, to;
  std::vector<std::string> keys;
};

// The batch file's text: one batch a line, "number<TAB>made<TAB>from<TAB>to<TAB>keys",
// the keys separated by ",". False, with why, for a line that is not one.
bool parseBatches(std::string_view text, std::vector<ExportBatch>& batches, std::string& error);
std::string batchLine(const ExportBatch& batch);

}  // namespace ferrolin::ledger
