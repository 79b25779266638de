// Checking and rebuilding one of the tables with its own key rules (tables.h), for the
// file tool and the tests.
//
// The check adds to the layout check of keyfiles/checker.h what only the table's rules can
// tell: every live record is in each index exactly once, under the key derived from it; no
// index entry names a deleted or missing record; a unique index holds no key twice; the
// indexes have the table's key lengths and duplicate flags.
//
// The rebuild keeps a copy of the old files, then writes the data-file header anew from the
// records themselves (a record whose first four bytes are not 0 is deleted; the highest
// record number comes from the file's length) and a fresh index file from the live records,
// and checks the result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "keyfiles/checker.h"
#include "tables/tables.h"

namespace ferrolin::tables {

struct KeyCheckFigures {
  std::int64_t liveRecords = 0;
  std::int64_t entriesChecked = 0;
};

// Adds the key-rule defects of the table to rep (a report of checkFileblockFiles for the
// same base name).
KeyCheckFigures checkTableKeys(std::string_view baseName, const TableRule& rule,
                               keyfiles::CheckReport& rep);

// The layout check and, for one of the tables, the key-rule check.
keyfiles::CheckReport checkTable(std::string_view baseName, KeyCheckFigures* figures = nullptr);

struct RebuildResult {
  bool done = false;               // new files are in place
  std::string error;               // why not (with the operating system's reason), when not done
  std::string savedIn;             // the folder holding the copies of the old files
  std::vector<std::string> notes;  // what the rebuild found and did, in plain words
  std::int64_t liveRecords = 0, deletedRecords = 0;
  keyfiles::CheckReport after;  // the check of the rebuilt files
};

// Rebuilds the table with this base name. The caller holds the data directory's lock.
RebuildResult rebuildTable(std::string_view baseName, const TableRule& rule);

// The directory part of a base name ("." when it has none).
std::string directoryOf(std::string_view baseName);

// A key as text for a message or a listing: in quotes, printable characters as they are,
// others as \xHH.
std::string shownKey(std::string_view key);

}  // namespace ferrolin::tables
