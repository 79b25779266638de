// Arbitrary bytes as the export's small files and as the ledger's data file: the account
// settings (ACCOUNTS.TXT) and the batches (EXPORTS.TXT) are read or refused with a reason,
// and every record the data file holds is read, reported and exported, never with a crash.
//
// Input: byte 0 chooses the file (modulo 3), the rest is the file's content.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_scratch.h"
#include "ledger/export.h"
#include "ledger/ledger.h"
#include "ledger/reports.h"
#include "tables/ledger_record.h"

using namespace ferrolin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string error;
  switch (data[0] % 3) {
    case 0: {
      ledger::IifAccounts accounts;
      if (!ledger::parseAccounts(text, accounts, error) && error.empty()) std::abort();
      break;
    }
    case 1: {
      std::vector<ledger::ExportBatch> batches;
      if (ledger::parseBatches(text, batches, error))
        for (const ledger::ExportBatch& b : batches) (void)ledger::batchLine(b);
      else if (error.empty())
        std::abort();
      break;
    }
    default: {
      const std::string base = fuzzing::scratchDir("ledgerfuzz") + "/" + tables::kLedgerTableName;
      fuzzing::writeInputFile(base + ".DAT", data + 1, size - 1);
      std::vector<ledger::LedgerEntry> entries;
      const ledger::Period all{0, kLastDayNumber};
      if (!ledger::readBilledEntries(base, all, entries, error)) std::abort();
      (void)ledger::periodReports(entries, all);
      (void)ledger::csvExport(entries);
      (void)ledger::iifExport(entries, ledger::IifAccounts{});
      break;
    }
  }
  return 0;
}
