// ferrolin-files: looks at a fileblock's files without the program.
//   ferrolin-files check BASE     every rule of the layout; exit 1 on any defect
//   ferrolin-files keys BASE N    the entries of index N in key order (key, record number)
//   ferrolin-files info BASE      header values, and per index its entries and height
// BASE is the name the program opens, e.g. RO_File or /shop/data/PARTS1.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "keyfiles/checker.h"

using namespace ferrolin::keyfiles;

namespace {

constexpr int kUsage = 2;

int usage() {
  std::fprintf(
      stderr,
      "usage: ferrolin-files check BASE\n"
      "       ferrolin-files keys BASE N\n"
      "       ferrolin-files info BASE\n"
      "BASE is the table's base name (RO_File, PARTS1, ...), with a directory if need be.\n");
  return kUsage;
}

// A key as text: printable characters as they are, others as \xHH.
std::string shown(std::string_view key) {
  std::string s = "\"";
  for (unsigned char c : key) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      s += static_cast<char>(c);
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      s += b;
    }
  }
  return s + "\"";
}

int check(const std::string& base) {
  CheckReport rep = checkFileblockFiles(base);
  std::printf("data file:  %s\n", rep.dataPath.c_str());
  if (rep.keyCount > 0) std::printf("index file: %s\n", rep.indexPath.c_str());
  for (const std::string& d : rep.defects) std::printf("DEFECT: %s\n", d.c_str());
  for (const std::string& n : rep.notes) std::printf("note: %s\n", n.c_str());
  if (rep.clean()) {
    std::printf("No defects found.\n");
    return 0;
  }
  std::printf("%zu defect(s) found.\n", rep.defects.size());
  return 1;
}

int keys(const std::string& base, const std::string& n) {
  char* end = nullptr;
  long index = std::strtol(n.c_str(), &end, 10);
  if (n.empty() || *end != '\0' || index < 1 || index > 100) {
    std::fprintf(stderr, "ferrolin-files: index number must be 1 to 100, not \"%s\"\n", n.c_str());
    return kUsage;
  }
  std::string error;
  long count = 0;
  bool ok = listIndexEntries(
      base, static_cast<int>(index),
      [&](std::string_view key, std::int32_t ref) {
        std::printf("%s %d\n", shown(key).c_str(), ref);
        ++count;
      },
      error);
  if (!ok) {
    std::fprintf(stderr, "ferrolin-files: %s\n", error.c_str());
    return 1;
  }
  std::printf("%ld entries\n", count);
  return 0;
}

int info(const std::string& base) {
  CheckReport rep = checkFileblockFiles(base);
  if (!rep.dataFileFound) {
    for (const std::string& d : rep.defects)
      std::fprintf(stderr, "ferrolin-files: %s\n", d.c_str());
    return 1;
  }
  std::printf("data file:            %s (%lld bytes)\n", rep.dataPath.c_str(),
              static_cast<long long>(rep.dataFileSize));
  std::printf("record length:        %d\n", rep.recordLength);
  std::printf("highest record:       %d\n", rep.highestRecord);
  std::printf("deleted records:      %d (chain head %d)\n", rep.deletedCount, rep.chainHead);
  std::printf("live records:         %d\n", rep.highestRecord - rep.deletedCount);
  std::printf("in-use mark:          %d%s\n", rep.inUseMark,
              rep.inUseMark ? " (needs a rebuild)" : "");
  std::printf("indexes:              %d\n", rep.keyCount);
  if (rep.indexFileFound)
    std::printf("index file:           %s (%lld bytes)\n", rep.indexPath.c_str(),
                static_cast<long long>(rep.indexFileSize));
  for (const CheckedIndex& ix : rep.indexes) {
    std::printf(
        "index %d: key length %d, %s, page size %d, entries %d (found %lld), height %d, "
        "root %d, pages %d (%lld in the tree, %d free)\n",
        ix.number, ix.keyLength, ix.duplicates ? "duplicates" : "unique", ix.pageSize,
        ix.entryCount, static_cast<long long>(ix.entriesFound), ix.height, ix.root, ix.highestPage,
        static_cast<long long>(ix.pagesInTree), ix.freeCount);
  }
  if (!rep.clean())
    std::printf("%zu defect(s): run \"ferrolin-files check\" for details.\n", rep.defects.size());
  return rep.clean() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string cmd = argv[1];
  if (cmd == "check" && argc == 3) return check(argv[2]);
  if (cmd == "keys" && argc == 4) return keys(argv[2], argv[3]);
  if (cmd == "info" && argc == 3) return info(argv[2]);
  return usage();
}
