// An independent reader of a fileblock's files: it reads the data and index files as bytes,
// without the service, and checks every rule of their layout (headers, sizes, the deleted-
// record chain, free-page chains, and each B-tree: item counts, order, equal leaf depth,
// height, links, entry counts). It serves the file check tool and the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrolin::keyfiles {

struct CheckedIndex {
  int number = 0;
  int keyLength = 0;
  std::int32_t pageSize = 0;
  bool duplicates = false;
  std::int32_t freeHead = -1, freeCount = 0, highestPage = 0, root = 0, entryCount = 0;
  int height = 0;                 // levels found in the tree
  std::int64_t entriesFound = 0;  // entries found by walking the tree
  std::int64_t pagesInTree = 0;
};

struct CheckReport {
  std::string dataPath, indexPath;
  bool dataFileFound = false, indexFileFound = false;
  std::int64_t dataFileSize = 0, indexFileSize = 0;
  std::int32_t chainHead = -1, deletedCount = 0, highestRecord = 0, recordLength = 0;
  int keyCount = 0;
  int inUseMark = 0;
  // The directory's journal: commits not yet checkpointed (read over the files), whether
  // its current cycle names this table (its mark is then the journal's), why it is damaged.
  int journalCommits = 0;
  bool journalNamesTable = false;
  std::string journalDamage;
  std::vector<CheckedIndex> indexes;
  std::vector<std::string> defects;  // rule violations, in plain words
  std::vector<std::string> notes;    // worth knowing, not a defect (e.g. a key naming a
                                     // deleted record: the callers keep keys and records)
  bool clean() const { return defects.empty(); }
  // No change of a table is half made on disk: its mark is clear, or stands for the journal
  // whose commits complete it.
  bool atRest() const { return inUseMark == 0 || journalNamesTable; }
};

// The files of the fileblock with this base name (the same naming as the service: spaces
// removed from the file name, the extension replaced by DAT and IX, "data;index").
CheckReport checkFileblockFiles(std::string_view baseName);

// Walks index n (from 1) in key order. False with a message when it cannot be read.
bool listIndexEntries(std::string_view baseName, int index,
                      const std::function<void(std::string_view key, std::int32_t ref)>& out,
                      std::string& error);

}  // namespace ferrolin::keyfiles
