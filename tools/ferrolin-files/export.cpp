/*
 * Turns the arguments into a billing period, reads the ledger's entries for it and writes them to
 * standard output as CSV or IIF. Arguments are settled before the ledger is looked at. CSV ends
 * there and touches neither the accounts nor the batch file. IIF goes on to take the directory's
 * turn, compares each entry's key with the recorded batches, records a new batch and then writes
 * the output. Messages go to standard error, since standard output carries the export itself.
 */
#include "export.h"

#include <cstdio>
#include <ctime>
#include <map>

#include "ledger/export.h"
#include "ledger/ledger.h"
#include "platform/datadir_lock.h"
#include "platform/doserror.h"
#include "platform/files.h"

namespace ferrolin::files {

namespace {

constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kTrouble = 2;

void complain(const std::string& s) {
  std::fprintf(stderr, "ferrolin-files: %s\n", s.c_str());
}

// Local time, such as "2026-12-01 09:05:00": 19 characters, well inside the buffer.
std::string nowText() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char b[40];
  std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S", &tm);
  return b;
}

// A small file of the data directory; a missing one is empty (exists false).
bool readSmallFile(const std::string& path, std::string& text, bool& exists) {
  // Cleared first because the caller reuses one string for the accounts and then the batches; a
  // missing file must not leave the earlier text in it.
  text.clear();
  exists = platform::fileExists(path);
  if (!exists) return true;
  const platform::DosError e = platform::readWholeFile(path, text);
  if (e.ok()) return true;
  complain("cannot read " + path + ": " + platform::osReasonText(e.osError));
  return false;
}

// The flush is part of the check: fwrite may merely fill the buffer, and a full disk then shows up
// at fflush. Empty text counts as written.
bool writeOut(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) return false;
  return std::fflush(stdout) == 0;
}

}  // namespace

int exportLedger(const std::vector<std::string>& args) {
  std::string dataDir, from, to, format = "csv";
  bool force = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the argument after the option and moves i onto it, so the loop's own ++i steps past
    // both. With "--from" at i = 1, the date is args[2] and the loop goes on at 3. False when the
    // option is the last argument.
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    if (a == "--from") {
      if (!value(from)) return kTrouble;
    } else if (a == "--to") {
      if (!value(to)) return kTrouble;
    } else if (a == "--format") {
      if (!value(format)) return kTrouble;
    } else if (a == "--force") {
      force = true;
    } else if (a.starts_with("--") || !dataDir.empty()) {
      complain("export does not know \"" + a + "\"");
      return kTrouble;
    } else {
      // The first bare argument; a second one is refused by the branch above, as dataDir is then
      // filled.
      dataDir = a;
    }
  }
  if (dataDir.empty() || from.empty() || to.empty()) {
    complain("export needs DATADIR --from YYYY-MM-DD --to YYYY-MM-DD");
    return kTrouble;
  }
  if (format != "csv" && format != "iif") {
    complain("the format is csv or iif, not \"" + format + "\"");
    return kTrouble;
  }
  ledger::Period period{ledger::parseIsoDate(from), ledger::parseIsoDate(to)};
  if (period.from == kNoDate || period.to == kNoDate) {
    complain("a date is YYYY-MM-DD, e.g. 2026-12-01: not \"" +
             (period.from == kNoDate ? from : to) + "\"");
    return kTrouble;
  }
  // Equal dates pass: they make a period of one day.
  if (period.from > period.to) {
    complain("the period ends (" + to + ") before it starts (" + from + ")");
    return kTrouble;
  }
  const std::string base = platform::joinPath(dataDir, tables::kLedgerTableName);
  if (!platform::fileExists(platform::resolveNameCase(base + ".DAT"))) {
    complain("no ledger in " + dataDir + " (" + tables::kLedgerTableName +
             ".DAT is made when the program first starts there)");
    return kTrouble;
  }
  std::vector<ledger::LedgerEntry> entries;
  std::string error;
  if (!ledger::readBilledEntries(base, period, entries, error)) {
    complain(error);
    return kTrouble;
  }
  if (format == "csv") {
    if (writeOut(ledger::csvExport(entries))) return kDone;
    complain("standard output could not be written");
    return kTrouble;
  }

  // IIF: the batches are read, checked and extended in one turn of the stations' lock.
  ledger::IifAccounts accounts;
  const std::string accountsPath =
      platform::resolveNameCase(platform::joinPath(dataDir, ledger::kAccountsFileName));
  std::string text;
  bool exists = false;
  if (!readSmallFile(accountsPath, text, exists)) return kTrouble;
  if (!ledger::parseAccounts(text, accounts, error)) {
    complain(accountsPath + ", " + error);
    return kTrouble;
  }
  // Lives until the function returns, so the turn spans reading the batches, choosing the number
  // and writing the file. Two stations exporting at once could otherwise pick the same number or
  // overwrite each other's batch.
  platform::DataDirTurn turn;
  if (!turn.acquire(dataDir)) {
    complain("the data directory's lock could not be taken in " + dataDir + "; try again");
    return kTrouble;
  }
  const std::string batchPath =
      platform::resolveNameCase(platform::joinPath(dataDir, ledger::kBatchFileName));
  if (!readSmallFile(batchPath, text, exists)) return kTrouble;
  std::vector<ledger::ExportBatch> batches;
  if (!ledger::parseBatches(text, batches, error)) {
    complain(batchPath + ": " + error + "; nothing exported");
    return kTrouble;
  }
  // emplace keeps the first batch found for a key: an entry sent in batch 2 and forced again in
  // batch 5 is reported as batch 2.
  std::map<std::string, int> exported;  // key -> the batch it went out in
  for (const ledger::ExportBatch& b : batches)
    for (const std::string& k : b.keys) exported.emplace(k, b.number);
  ledger::ExportBatch batch;
  // Follows the last batch in the file, not the highest: after 1, 2, 3 comes 4, and the first ever
  // is 1.
  batch.number = batches.empty() ? 1 : batches.back().number + 1;
  batch.madeAt = nowText();
  batch.from = from;
  batch.to = to;
  int already = 0;
  for (const ledger::LedgerEntry& e : entries) {
    const std::string key = ledger::entryKey(e);
    if (auto it = exported.find(key); it != exported.end()) {
      ++already;
      std::fprintf(stderr, "ferrolin-files: %s %s (%s) was exported in batch %d\n",
                   ledger::kindName(e.kind()), e.Number.str().c_str(),
                   ledger::isoDate(e.BilledDate.get()).c_str(), it->second);
    }
    // Entries already exported are added too, so a forced batch records everything it sends.
    batch.keys.push_back(key);
  }
  // One entry already exported stops the whole export, new entries included.
  if (already > 0 && !force) {
    complain(std::to_string(already) + " entr" + (already == 1 ? "y" : "ies") +
             " already exported: nothing written (--force exports them again)");
    return kRefused;
  }
  // The batch is recorded before the output: an export that could not be delivered can be
  // made again with --force, while one delivered but not recorded could be posted twice.
  if (!entries.empty()) {
    // text still holds the batch file as read above; the new line is appended and the whole file
    // rewritten, which keeps the earlier batches. A period without entries uses up no batch
    // number.
    text += ledger::batchLine(batch);
    if (const platform::DosError e = platform::writeWholeFile(batchPath, text); !e.ok()) {
      complain("cannot record the batch in " + batchPath + ": " +
               platform::osReasonText(e.osError) + "; nothing exported");
      return kTrouble;
    }
  }
  if (!writeOut(ledger::iifExport(entries, accounts))) {
    complain("standard output could not be written; batch " + std::to_string(batch.number) +
             " is recorded: export again with --force");
    return kTrouble;
  }
  if (!entries.empty())
    std::fprintf(stderr, "ferrolin-files: batch %d: %zu entr%s\n", batch.number, entries.size(),
                 entries.size() == 1 ? "y" : "ies");
  return kDone;
}

}  // namespace ferrolin::files
