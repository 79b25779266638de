// ferrolin-files: looks after a data directory's files without the program.
//   check BASE              every rule of the layout, and for the tables their key rules
//   keys BASE N             the entries of index N in key order (key, record number)
//   info BASE               header values, and per index its entries and height
//   rebuild BASE            new header and index from the live records (old files kept)
//   backup DATADIR DEST     a checked copy of every file of the data directory (--quiet:
//                           nothing on success, for cron and timers)
//   restore DEST DATADIR    puts a backup back (--force over a directory changed since)
//   parts-import DATADIR FILE   a parts list (CSV) in (--update: prices only; --dry-run)
//   parts-export DATADIR    every part as CSV on standard output
//   export DATADIR ...      the ledger's entries of a period as CSV or IIF
//   history DATADIR VIN     a vehicle's repair orders, newest first (history.cpp)
// BASE is the name the program opens, e.g. RO_File or /shop/data/PARTS1.
// Exit codes: 0 no defect (or done), 1 defects found (parts-import: a line refused or
// skipped), 2 usage, access or system errors.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backup.h"
#include "export.h"
#include "history.h"
#include "parts_csv.h"
#include "keyfiles/checker.h"
#include "keyfiles/journal.h"
#include "keyfiles/keyfiles.h"
#include "keyfiles/outbox.h"
#include "platform/datadir_lock.h"
#include "platform/doserror.h"
#include "platform/files.h"
#include "tables/table_files.h"

using namespace ferrolin;
using namespace ferrolin::keyfiles;

namespace {

// The same three values as DirResult::exitCode, so report can return that code unchanged; a change
// here must be made there too.
constexpr int kClean = 0;
constexpr int kDefects = 1;
constexpr int kTrouble = 2;

constexpr const char* kUsage =
    "usage: ferrolin-files check BASE\n"
    "       ferrolin-files keys BASE N\n"
    "       ferrolin-files info BASE\n"
    "       ferrolin-files rebuild BASE\n"
    "       ferrolin-files backup DATADIR DEST [--quiet]\n"
    "       ferrolin-files restore DEST DATADIR [--force]\n"
    "       ferrolin-files parts-import DATADIR FILE [--update] [--dry-run]\n"
    "       ferrolin-files parts-export DATADIR > FILE\n"
    "       ferrolin-files export DATADIR --from YYYY-MM-DD --to YYYY-MM-DD [--format csv|iif]\n"
    "                      [--force]\n"
    "       ferrolin-files history DATADIR VIN\n"
    "       ferrolin-files --version\n"
    "\n"
    "BASE is a table's base name (RO_File, RO_Nfile, PARTS1, REORDER1, LEDGER1), with its\n"
    "directory if need be, e.g. /shop/data/RO_File.\n"
    "  check    checks the files' layout and, for the tables, that every live record\n"
    "           is in each index once under its own key\n"
    "  keys     lists index N in key order: key and record number\n"
    "  info     shows the header values and each index's size\n"
    "  rebuild  keeps a copy of the old files in before-rebuild/, writes a new data-file\n"
    "           header and a new index from the live records, then checks them\n"
    "  backup   copies every file of DATADIR into DEST and checks the copies; with\n"
    "           --quiet it prints nothing when all went well (for cron and timers)\n"
    "  restore  puts the backup in DEST back into DATADIR; the files it replaces are kept;\n"
    "           a DATADIR changed after the backup is refused unless --force is given\n"
    "  parts-import  adds the parts of a CSV file (UTF-8, a header line naming its\n"
    "           columns) as the part form adds them; --update gives the parts on file the\n"
    "           prices of a supplier's list instead; --dry-run checks and reports only\n"
    "  parts-export  writes every part as CSV to standard output\n"
    "           columns: part_number, description, location, on_hand, reorder_level,\n"
    "           stock_alert, discount, cost, wholesale, retail\n"
    "  export   writes the ledger's entries billed from --from to --to (both days included)\n"
    "           to standard output: csv (the default), or iif for the accounting program,\n"
    "           with account names from ACCOUNTS.TXT; each iif export is recorded as a\n"
    "           numbered batch in EXPORTS.TXT, and an entry already in a batch is refused\n"
    "           (exit code 1, nothing written) unless --force is given\n"
    "  history  lists the repair orders of the vehicle, newest first, one a line: RO number,\n"
    "           due date, mileage, total, first labor line (a VIN shorter than 17\n"
    "           characters finds every VIN that begins with it)\n"
    "backup and restore copy regular files only: links, FIFOs and devices are left alone,\n"
    "named on standard error, and the exit code is then 1.\n"
    "rebuild, backup and restore refuse to run while the program uses the directory;\n"
    "parts-import and parts-export work beside the running programs, as a station.\n"
    "Exit codes: 0 no defect, 1 defects found, 2 usage, access or system errors;\n"
    "for parts-import 0 every line taken, 1 some line refused or skipped.\n"
    "See ferrolin-files(1).\n";

// For wrong arguments: the text goes to standard error with code 2, while --help prints it to
// standard output and returns 0.
int usage() {
  std::fputs(kUsage, stderr);
  return kTrouble;
}

void complain(const std::string& s) {
  std::fprintf(stderr, "ferrolin-files: %s\n", s.c_str());
}

// The data file must be there and readable; otherwise the reason, and false.
bool dataFileReadable(const CheckReport& rep) {
  // If stat fails, the system's reason is the useful one. If the file exists but could not be
  // used, the checker's first defect says why, with a general message when it recorded none.
  if (rep.dataFileFound) return true;
  struct stat st {};
  if (::stat(rep.dataPath.c_str(), &st) < 0)
    complain("cannot open the data file " + rep.dataPath + ": " + std::strerror(errno));
  else
    complain(rep.defects.empty() ? "cannot read the data file " + rep.dataPath
                                 : rep.defects.front());
  return false;
}

// The directory's journal as the check found it, in one line.
std::string journalLine(const CheckReport& rep) {
  const std::string name = keyfiles::journal::kFileName;
  if (!rep.journalDamage.empty())
    return name + " is damaged: it " + rep.journalDamage +
           "; nothing of it is replayed (the next start sets it aside)";
  if (rep.journalCommits == 0) return "nothing waiting (the tables stand alone)";
  return name + " holds " + std::to_string(rep.journalCommits) + " commit(s) not yet checkpointed" +
         (rep.journalNamesTable ? ", this table's among them (read over its files)" : "") +
         "; the next start or rebuild replays them";
}

int check(const std::string& base) {
  tables::KeyCheckFigures fig;
  CheckReport rep = tables::checkTable(base, &fig);
  if (!dataFileReadable(rep)) return kTrouble;
  std::printf("data file:  %s\n", rep.dataPath.c_str());
  if (rep.keyCount > 0) std::printf("index file: %s\n", rep.indexPath.c_str());
  std::printf("journal:    %s\n", journalLine(rep).c_str());
  if (const tables::TableRule* t = tables::tableRuleFor(base))
    std::printf("table:      %s (%lld live records, %lld index entries checked)\n", t->baseName,
                static_cast<long long>(fig.liveRecords),
                static_cast<long long>(fig.entriesChecked));
  for (const std::string& d : rep.defects) std::printf("DEFECT: %s\n", d.c_str());
  for (const std::string& n : rep.notes) std::printf("note: %s\n", n.c_str());
  if (rep.clean()) {
    std::printf("No defects found.\n");
    return kClean;
  }
  std::printf("%zu defect(s) found.\n", rep.defects.size());
  if (tables::tableRuleFor(base))
    std::printf("To repair: ferrolin-files rebuild %s\n", base.c_str());
  return kDefects;
}

int keys(const std::string& base, const std::string& n) {
  char* end = nullptr;
  long index = std::strtol(n.c_str(), &end, 10);
  // Each test catches something else: empty text, for which strtol also stops at the terminator;
  // trailing characters, as in "2x"; and numbers out of range, including overflow, where strtol
  // returns its largest or smallest value.
  if (n.empty() || *end != '\0' || index < 1 || index > 100) {
    complain("index number must be 1 to 100, not \"" + n + "\"");
    return kTrouble;
  }
  // The files are probed first, so that a missing data file (code 2) and a missing index file
  // (code 1, with a hint to rebuild) get their own messages instead of a general listing error.
  CheckReport probe = checkFileblockFiles(base);
  if (!dataFileReadable(probe)) return kTrouble;
  if (probe.keyCount > 0 && !probe.indexFileFound) {
    complain("the index file " + probe.indexPath + " is missing (ferrolin-files rebuild " + base +
             " makes a new one)");
    return kDefects;
  }
  std::string error;
  long count = 0;
  // Entries are printed as they are delivered, so a listing that fails part way has already shown
  // some; the closing count appears only on success.
  bool ok = listIndexEntries(
      base, static_cast<int>(index),
      [&](std::string_view key, std::int32_t ref) {
        std::printf("%s %d\n", tables::shownKey(key).c_str(), ref);
        ++count;
      },
      error);
  if (!ok) {
    complain(error);
    return kDefects;
  }
  std::printf("%ld entries\n", count);
  return kClean;
}

int info(const std::string& base) {
  CheckReport rep = checkFileblockFiles(base);
  if (!dataFileReadable(rep)) return kTrouble;
  std::printf("data file:            %s (%lld bytes)\n", rep.dataPath.c_str(),
              static_cast<long long>(rep.dataFileSize));
  std::printf("record length:        %d\n", rep.recordLength);
  std::printf("highest record:       %d\n", rep.highestRecord);
  std::printf("deleted records:      %d (chain head %d)\n", rep.deletedCount, rep.chainHead);
  std::printf("live records:         %d\n", rep.highestRecord - rep.deletedCount);
  std::printf("in-use mark:          %d%s\n", rep.inUseMark,
              !rep.inUseMark ? ""
              : rep.atRest() ? " (set for the journal's commits)"
                             : " (needs a rebuild)");
  std::printf("journal:              %s\n", journalLine(rep).c_str());
  std::printf("indexes:              %d\n", rep.keyCount);
  if (rep.indexFileFound)
    std::printf("index file:           %s (%lld bytes)\n", rep.indexPath.c_str(),
                static_cast<long long>(rep.indexFileSize));
  else if (rep.keyCount > 0)
    std::printf("index file:           %s is missing\n", rep.indexPath.c_str());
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
  return rep.clean() ? kClean : kDefects;
}

// The writing commands hold the data directory's lock, so they never run beside the program.
bool lockDirectory(platform::DataDirLock& lock, const std::string& dir) {
  if (lock.acquire(dir, platform::DataDirHolder::Tool)) return true;
  complain(lock.why() + (lock.busy() ? ". End the program first." : ""));
  return false;
}

// Tables replaced by a rebuild or a restore: a chain's copy, where the shop keeps one, must
// load them whole again.
void newEpochAfter(const std::string& dataDir) {
  if (int rc = keyfiles::renewOutboxEpoch(dataDir); rc < 0)
    complain("the outbox's epoch could not be renewed (" + platform::osReasonText(-rc) +
             "): run ferrolin-sync with --full");
}

int rebuild(const std::string& base) {
  const tables::TableRule* rule = tables::tableRuleFor(base);
  if (!rule) {
    std::string known;
    for (const tables::TableRule* t : tables::allTableRules())
      known += std::string(known.empty() ? "" : ", ") + t->baseName;
    complain("rebuild knows the tables " + known + ", not \"" + base + "\"");
    return kTrouble;
  }
  platform::DataDirLock lock;
  if (!lockDirectory(lock, tables::directoryOf(base))) return kTrouble;
  // What the journal committed is put in place first: a rebuild mends real damage only.
  {
    keyfiles::FileService files;
    files.startFileService(false, 100000, 10);
    std::string damage;
    const bool settled = files.settleJournal(tables::directoryOf(base), &damage);
    if (!damage.empty())
      std::printf(
          "note: the journal %s was damaged (it %s); nothing of it was replayed, and it "
          "is kept as %s%s\n",
          keyfiles::journal::kFileName, damage.c_str(), keyfiles::journal::kFileName,
          keyfiles::journal::kDamagedSuffix);
    else if (!settled)
      std::printf("note: the journal %s could not be replayed: %s\n", keyfiles::journal::kFileName,
                  files.lastFailure().line().c_str());
    else if (files.stats().journalReplays > 0)
      std::printf("Replayed the journal %s first: its committed changes are in place.\n",
                  keyfiles::journal::kFileName);
  }
  tables::RebuildResult r = tables::rebuildTable(base, *rule);
  for (const std::string& n : r.notes) std::printf("note: %s\n", n.c_str());
  if (!r.done) {
    complain("not rebuilt: " + r.error);
    return kTrouble;
  }
  std::printf("The old files are kept in %s.\n", r.savedIn.c_str());
  newEpochAfter(tables::directoryOf(base));
  std::printf("Rebuilt %s: %lld live record(s), %lld deleted.\n", rule->baseName,
              static_cast<long long>(r.liveRecords), static_cast<long long>(r.deletedRecords));
  for (const std::string& d : r.after.defects) std::printf("DEFECT: %s\n", d.c_str());
  if (!r.after.clean()) {
    std::printf("%zu defect(s) remain.\n", r.after.defects.size());
    return kDefects;
  }
  std::printf("No defects found.\n");
  return kClean;
}

// What was done goes to standard output; quiet, a success says nothing and anything else
// goes to the error output, so that cron mails only the nights that need a look.
int report(const files::DirResult& r, bool quiet = false) {
  if (!quiet || r.exitCode != kClean)
    for (const std::string& l : r.lines) std::fprintf(quiet ? stderr : stdout, "%s\n", l.c_str());
  std::fflush(stdout);
  // What was left alone goes to standard error, so a nightly run from cron mails it.
  for (const std::string& l : r.skipped) complain(l);
  if (!r.error.empty()) complain(r.error);
  return r.exitCode;
}

int backup(const std::string& dataDir, const std::string& dest, bool quiet) {
  platform::DataDirLock lock;
  struct stat st {};
  if (::stat(dataDir.c_str(), &st) < 0 || !S_ISDIR(st.st_mode)) {
    complain("cannot use the data directory " + dataDir + ": " +
             std::strerror(errno ? errno : ENOTDIR));
    return kTrouble;
  }
  if (!lockDirectory(lock, dataDir)) return kTrouble;
  return report(files::backupDataDir(dataDir, dest), quiet);
}

int restore(const std::string& from, const std::string& dataDir, bool force) {
  platform::DataDirLock lock;
  struct stat st {};
  if (::stat(dataDir.c_str(), &st) < 0 && errno == ENOENT) ::mkdir(dataDir.c_str(), 0777);
  if (!lockDirectory(lock, dataDir)) return kTrouble;
  const int code = report(files::restoreDataDir(from, dataDir, force));
  if (code == kClean) newEpochAfter(dataDir);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // export has options of its own (--from, --to, --format, --force), read by it.
  if (argc >= 2 && std::string(argv[1]) == "export") {
    if (argc < 3) return usage();
    return files::exportLedger(std::vector<std::string>(argv + 2, argv + argc));
  }
  std::vector<std::string> args;
  bool force = false, quiet = false;
  files::PartsImportOptions import;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return kClean;
    }
    if (a == "--version") {
      std::printf("ferrolin-files %s\n", FERROLIN_VERSION);
      return kClean;
    }
    if (a == "--force")
      force = true;
    else if (a == "--quiet")
      quiet = true;
    else if (a == "--update")
      import.update = true;
    else if (a == "--dry-run")
      import.dryRun = true;
    else if (!a.empty() && a[0] == '-')
      return usage();  // no option of ours: a typo must not be taken for a file name
    else
      args.push_back(a);
  }
  if (args.empty()) return usage();
  const std::string& cmd = args[0];
  if ((force && cmd != "restore") || (quiet && cmd != "backup")) return usage();
  if ((import.update || import.dryRun) && cmd != "parts-import") return usage();
  if (cmd == "parts-import" && args.size() == 3)
    return files::importParts(args[1], args[2], import, stderr).exitCode;
  if (cmd == "parts-export" && args.size() == 2) return files::exportParts(args[1], stdout, stderr);
  if (cmd == "check" && args.size() == 2) return check(args[1]);
  if (cmd == "keys" && args.size() == 3) return keys(args[1], args[2]);
  if (cmd == "info" && args.size() == 2) return info(args[1]);
  if (cmd == "rebuild" && args.size() == 2) return rebuild(args[1]);
  if (cmd == "backup" && args.size() == 3) return backup(args[1], args[2], quiet);
  if (cmd == "restore" && args.size() == 3) return restore(args[1], args[2], force);
  if (cmd == "history" && args.size() == 3) return report(files::vehicleHistory(args[1], args[2]));
  return usage();
}
