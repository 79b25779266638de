// ferrolin-files export: the ledger's entries billed in a period as CSV or IIF on standard
// output; an IIF export is recorded as a numbered batch in the data directory.
#pragma once

#include <string>
#include <vector>

namespace ferrolin::files {

// args: DATADIR --from YYYY-MM-DD --to YYYY-MM-DD [--format csv|iif] [--force]. The tool's
// exit code: 0 done, 1 refused (entries already in a batch, without --force), 2 usage,
// access or system errors.
int exportLedger(const std::vector<std::string>& args);

}  // namespace ferrolin::files
