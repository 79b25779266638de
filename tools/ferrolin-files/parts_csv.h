// The parts list in and out as CSV (UTF-8, a header line naming the columns).
//
// parts-import loads a shop's parts list into PARTS1 and REORDER1: each line is checked as
// the part form checks a new part and stored as the part form stores one (both keys, the
// reorder rule and its reorder record). With update, a supplier's price list: the parts on
// file get the prices given, nothing is added. With dryRun every line is checked and
// reported and nothing changes.
//
// parts-export writes every part (not the class markers) in part-number order with every
// column the import knows, so that an export imported into an empty shop gives the same
// parts, keys and reorder list.
//
// Both join the data directory as a station, beside the programs running on it: every
// change is made under the tables' locks, never held for more than a few milliseconds at a
// time, so the counters go on selling meanwhile.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace ferrolin::files {

// The columns, in the order parts-export writes them.
const std::vector<std::string>& partsColumnNames();

struct PartsImportOptions {
  bool update = false;  // prices only, for the parts on file
  bool dryRun = false;  // check and report, change nothing
};

struct PartsImportSummary {
  long read = 0;             // lines after the header
  long added = 0;            // new parts (with update: none)
  long updated = 0;          // parts whose prices changed (update)
  long unchanged = 0;        // parts whose prices were already those given (update)
  long skipped = 0;          // parts already on file, or twice in the file
  long refused = 0;          // lines that could not be taken, each reported
  long notOnFile = 0;        // update: parts not on file, reported, not added
  long warnings = 0;         // texts cut or changed, amounts rounded
  long batches = 0;          // turns at the tables' locks
  double longestLockMs = 0;  // the longest time a lock was held
  int exitCode = 2;          // 0 every line taken, 1 some refused or skipped, 2 not done
};

// The report (each refusal, skip and warning with its line number, then the counts) goes
// to `report`.
PartsImportSummary importParts(const std::string& dataDir, const std::string& csvPath,
                               const PartsImportOptions& options, std::FILE* report);

// The checks of an import alone, without a data directory: the text read as CSV and each
// line checked and reported as parts-import does before it stores anything (the parts
// already on file are not known here). For the fuzz target.
PartsImportSummary checkPartsList(std::string text, const PartsImportOptions& options,
                                  std::FILE* report);

// The CSV goes to `out`, what went wrong to `report`. 0 done, 2 not done.
int exportParts(const std::string& dataDir, std::FILE* out, std::FILE* report);

}  // namespace ferrolin::files
