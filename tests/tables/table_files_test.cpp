// The tables' key rules at work: the file tool's check and rebuild, the checks at open, the
// data directory's lock, backup and restore.
#include "tables/table_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "keyfiles/keyfiles.h"
#include "platform/datadir_lock.h"
#include "platform/files.h"
#include "support/command_run.h"
#include "support/file_bytes.h"
#include "support/scratch_dir.h"
#include "tables/tables.h"

namespace ferrolin::tables {
namespace {

using keyfiles::FileblockHandle;
using keyfiles::FileService;
using keyfiles::KeyString;
using keyfiles::RecordRef;
using testing_support::readFileBytes;
using testing_support::ScratchDir;
using testing_support::writeFileBytes;
namespace codes = keyfiles::codes;
using testing_support::CommandRun;
using testing_support::runCommand;
using testing_support::runFilesTool;

bool has(const CommandRun& r, const std::string& text) {
  return r.out.find(text) != std::string::npos;
}

// A stored string at off: length byte and characters.
void putString(std::vector<std::uint8_t>& rec, std::size_t off, const std::string& s) {
  rec[off] = static_cast<std::uint8_t>(s.size());
  std::copy(s.begin(), s.end(), rec.begin() + static_cast<long>(off) + 1);
}

std::vector<std::uint8_t> partRecord(int n) {
  std::vector<std::uint8_t> rec(236, 0);
  putString(rec, 5, "3-P" + std::to_string(1000 + n));
  putString(rec, 37, n % 3 ? "BRAKE PAD" : "OIL FILTER");
  rec[68] = static_cast<std::uint8_t>(n);
  return rec;
}

std::vector<std::uint8_t> repairOrder(int n) {
  std::vector<std::uint8_t> rec(3597, 0);
  putString(rec, 4, std::to_string(100 + n));
  putString(rec, 11, "VIN" + std::to_string(n));
  putString(rec, 44, "LIC" + std::to_string(n % 7));
  putString(rec, 91, n % 2 ? "smith" : "Jones ");
  putString(rec, 196, "(555) 123-" + std::to_string(4000 + n));
  return rec;
}

class TableFiles : public ::testing::Test {
 protected:
  void SetUp() override { files.startFileService(false, 100000, 10); }
  std::string base(const TableRule& t) const { return dir.file(t.baseName); }

  // Creates the table and adds the records with their keys, as the program does.
  void make(const TableRule& t, int count,
            const std::function<std::vector<std::uint8_t>(int)>& rec) {
    files.createFileblock(base(t), t.recordLength, t.keyCount, t.keyDescription());
    ASSERT_TRUE(files.fileServiceOk());
    FileblockHandle h = open(t);
    ASSERT_NE(h, nullptr);
    for (int i = 1; i <= count; ++i) {
      std::vector<std::uint8_t> r = rec(i);
      RecordRef ref = 0;
      files.addRecord(h, ref, r.data());
      for (int k = 1; k <= t.keyCount; ++k) files.addKey(h, k, ref, t.keyOf(r.data(), k));
      records.push_back(r);
    }
    files.closeFileblock(h);
    ASSERT_TRUE(files.fileServiceOk());
  }
  FileblockHandle open(const TableRule& t) {
    FileblockHandle h = nullptr;
    files.openFileblock(h, base(t), false, false, false, true);
    return h;
  }
  // Every record made is found under its unique key and reads back as it was written.
  void expectEveryRecord(const TableRule& t) {
    FileblockHandle h = open(t);
    ASSERT_TRUE(files.fileServiceOk()) << files.isamError();
    EXPECT_TRUE(keysFitRule(files, h, t));
    for (const auto& want : records) {
      RecordRef r = 0;
      files.findKey(h, 1, r, t.keyOf(want.data(), 1));
      ASSERT_TRUE(files.fileServiceOk()) << t.keyOf(want.data(), 1).str();
      std::vector<std::uint8_t> got(want.size());
      files.readRecord(h, r, got.data());
      EXPECT_EQ(got, want);
    }
    EXPECT_EQ(files.liveRecordCount(h), static_cast<std::int32_t>(records.size()));
    files.closeFileblock(h);
  }

  ScratchDir dir;
  FileService files;
  std::vector<std::vector<std::uint8_t>> records;
};

TEST_F(TableFiles, CheckKnowsTheKeyRulesAndRebuildMendsWhatItFinds) {
  const TableRule& t = partsRule();
  const long long indexHeaderDups = 20;  // index 1's header starts the index file
  struct Case {
    const char* what;
    std::function<void(FileblockHandle)> damage;
    const char* says;
    bool recordGone;  // the damage deleted a record
  } cases[] = {
      {"a record listed twice in the unique index",
       [&](FileblockHandle h) { files.addKey(h, 1, 5, KeyString("3-EXTRA")); },
       "record 5 is listed 2 times", false},
      {"a key that is not its record's part number",
       [&](FileblockHandle h) {
         files.deleteKey(h, 1, 7, t.keyOf(records[6].data(), 1));
         files.addKey(h, 1, 7, KeyString(padTo("3-WRONG", 20)));
       },
       "record 7 is listed under \"3-WRONG", false},
      {"a live record missing from an index",
       [&](FileblockHandle h) { files.deleteKey(h, 2, 9, t.keyOf(records[8].data(), 2)); },
       "index 2 (Description): record 9 (key \"OIL FILTER", false},
      {"keys left behind by a deleted record", [&](FileblockHandle h) { files.deleteRecord(h, 4); },
       "names record 4, which is deleted", true},
      {"a unique index marked as allowing duplicates",
       [&](FileblockHandle) { testing_support::writeFileBytes(dir.file("flag"), {1}); },
       "marked as allowing duplicate keys", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    records.clear();
    make(t, 40, partRecord);
    FileblockHandle h = open(t);
    c.damage(h);
    files.closeFileblock(h);
    if (std::filesystem::exists(dir.file("flag"))) {
      std::filesystem::remove(dir.file("flag"));
      std::vector<std::uint8_t> ix = readFileBytes(base(t) + ".IX");
      ix[static_cast<std::size_t>(indexHeaderDups)] = 1;
      writeFileBytes(base(t) + ".IX", ix);
      // The program refuses such a table at open.
      FileblockHandle f = open(t);
      EXPECT_FALSE(keysFitRule(files, f, t));
      files.closeFileblock(f);
    }
    CommandRun check = runFilesTool("check " + base(t));
    EXPECT_EQ(check.exitCode, 1) << check.out;
    EXPECT_TRUE(has(check, c.says)) << check.out;
    EXPECT_TRUE(has(check, "To repair: ferrolin-files rebuild " + base(t))) << check.out;

    CommandRun rebuilt = runFilesTool("rebuild " + base(t));
    EXPECT_EQ(rebuilt.exitCode, 0) << rebuilt.out;
    EXPECT_TRUE(has(rebuilt, "No defects found.")) << rebuilt.out;
    CommandRun again = runFilesTool("check " + base(t));
    EXPECT_EQ(again.exitCode, 0) << again.out;
    if (c.recordGone) records.erase(records.begin() + 3);
    expectEveryRecord(t);
    std::filesystem::remove_all(dir.file("before-rebuild"));
  }
}

TEST_F(TableFiles, RebuildBringsBackEveryRecordThatReachedTheDataFile) {
  const TableRule& t = roFileRule();
  make(t, 70, repairOrder);
  // What a crash in the middle of work leaves: three more records written, the in-use mark
  // set, the header and the index as of the last flush, the last record half written.
  {
    // A program of the in-use mark protocol alone, which writes records in place at once.
    FileService writeThrough{keyfiles::FileServiceOptions{nullptr, 0, false, 0, false}};
    writeThrough.startFileService(false, 100000, 10);
    FileblockHandle h = nullptr;
    writeThrough.openFileblock(h, base(t), false, false, false, true);
    for (int i = 71; i <= 73; ++i) {
      std::vector<std::uint8_t> r = repairOrder(i);
      RecordRef ref = 0;
      writeThrough.addRecord(h, ref, r.data());
      if (i < 73) records.push_back(r);
    }
    const std::vector<std::uint8_t> dat = readFileBytes(base(t) + ".DAT");
    const std::vector<std::uint8_t> ix = readFileBytes(base(t) + ".IX");
    writeThrough.closeFileblock(h);
    std::vector<std::uint8_t> torn(dat.begin(), dat.end() - 3000);
    writeFileBytes(base(t) + ".DAT", torn);
    writeFileBytes(base(t) + ".IX", ix);
  }
  std::vector<std::uint8_t> dat = readFileBytes(base(t) + ".DAT");
  dat[20] = 1;
  writeFileBytes(base(t) + ".DAT", dat);
  EXPECT_EQ(open(t), nullptr);
  EXPECT_EQ(files.isamError(), codes::kFileDefect);

  CommandRun rebuilt = runFilesTool("rebuild " + base(t));
  ASSERT_EQ(rebuilt.exitCode, 0) << rebuilt.out;
  EXPECT_TRUE(
      has(rebuilt, "record 73 is incomplete: 597 of 3597 bytes; kept in before-rebuild/ only"))
      << rebuilt.out;
  EXPECT_TRUE(has(rebuilt, "Rebuilt RO_File: 72 live record(s), 0 deleted.")) << rebuilt.out;
  expectEveryRecord(t);
  // The old files are kept as they were.
  bool keptData = false;
  for (const auto& e : std::filesystem::directory_iterator(dir.file("before-rebuild")))
    if (e.path().filename().string().rfind("RO_File.DAT.", 0) == 0)
      keptData = readFileBytes(e.path().string()) == dat;
  EXPECT_TRUE(keptData);
  // A lost index file is made anew.
  std::filesystem::remove(base(t) + ".IX");
  EXPECT_TRUE(
      has(runFilesTool("keys " + base(t) + " 1"), "the index file " + base(t) + ".IX is missing"));
  EXPECT_EQ(runFilesTool("rebuild " + base(t)).exitCode, 0);
  expectEveryRecord(t);
}

TEST_F(TableFiles, DamagedHeadersAreRefusedAtOpen) {
  const TableRule& t = partsRule();
  const std::size_t L = 236;
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>& dat, std::vector<std::uint8_t>& ix)> damage;
    keyfiles::IsamError expect;
  } cases[] = {
      {"a header claiming 255 records of 16", [](auto& dat, auto&) { dat[8] = 255; },
       codes::kFileDefect},
      {"half the records cut off", [&](auto& dat, auto&) { dat.resize(9 * L); },
       codes::kFileDefect},
      {"the index's last pages cut off", [&](auto&, auto& ix) { ix.resize(ix.size() - 100); },
       codes::kFileDefect},
      {"a root page beyond the index's pages", [](auto&, auto& ix) { ix[16] = 99; },
       codes::kFileDefect},
      {"a deleted count beyond the records", [](auto& dat, auto&) { dat[4] = 40; },
       codes::kFileDefect},
      {"a data file longer than its header says",
       [&](auto& dat, auto&) { dat.resize(dat.size() + 2 * L, 0); }, codes::kOk},
  };
  make(t, 16, partRecord);
  const std::vector<std::uint8_t> dat0 = readFileBytes(base(t) + ".DAT");
  const std::vector<std::uint8_t> ix0 = readFileBytes(base(t) + ".IX");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> dat = dat0, ix = ix0;
    c.damage(dat, ix);
    writeFileBytes(base(t) + ".DAT", dat);
    writeFileBytes(base(t) + ".IX", ix);
    FileblockHandle h = open(t);
    EXPECT_EQ(files.isamError(), c.expect);
    if (h) files.closeFileblock(h);
  }
  writeFileBytes(base(t) + ".DAT", dat0);
  writeFileBytes(base(t) + ".IX", ix0);
}

// Every table, opened, meets the one check: a fileblock made by its rule passes; one whose
// records have another length, or whose first index has the other duplicates flag, is
// closed and refused with the table's own notice and the reason line.
TEST_F(TableFiles, EveryTableMeetsTheSameCheckAtOpen) {
  for (const TableRule* rule : allTableRules()) {
    const TableRule& t = *rule;
    SCOPED_TRACE(t.baseName);
    struct Case {
      std::int32_t recordLength;
      bool firstDuplicates;
      keyfiles::IsamError expect;
      std::string notice, reason;
    } const cases[] = {
        {t.recordLength, t.index(1).duplicates, codes::kOk, "", ""},
        {t.recordLength + 10, t.index(1).duplicates, codes::kBadRecordLength,
         std::string(t.dataErrorLead) + "10020. Rebuild it. Aborting.",
         "records of " + std::to_string(t.recordLength + 10) + " bytes, not " +
             std::to_string(t.recordLength)},
        {t.recordLength, !t.index(1).duplicates, codes::kFileDefect, t.defectiveNotice,
         "key lengths or duplicate flags not the table's"},
    };
    for (const Case& c : cases) {
      keyfiles::KeyDescription keys = t.keyDescription();
      keys.set(1, t.index(1).keyLength, c.firstDuplicates);
      std::filesystem::remove(base(t) + ".DAT");
      std::filesystem::remove(base(t) + ".IX");
      files.createFileblock(base(t), c.recordLength, t.keyCount, keys);
      FileblockHandle h = open(t);
      ASSERT_TRUE(files.fileServiceOk());
      keyfiles::FileFailure failure;
      EXPECT_EQ(checkOpenedTable(files, h, base(t), t, failure), c.expect);
      if (c.expect == codes::kOk) {
        EXPECT_NE(h, nullptr);
        files.closeFileblock(h);
        continue;
      }
      EXPECT_EQ(h, nullptr);
      const TableOpenFailure f = tableOpenFailure(t, c.expect, failure, base(t));
      EXPECT_EQ(f.notice, c.notice);
      EXPECT_NE(f.reason.find(c.reason), std::string::npos) << f.reason;
      EXPECT_EQ(f.advice, "ferrolin-files rebuild " + base(t));
    }
  }
}

TEST_F(TableFiles, OneHolderOfTheDataDirectoryAtATime) {
  platform::DataDirLock first, second;
  ASSERT_TRUE(first.acquire(dir.path(), platform::DataDirHolder::Program)) << first.why();
  EXPECT_FALSE(second.acquire(dir.path(), platform::DataDirHolder::Program));
  EXPECT_TRUE(second.busy());
  EXPECT_NE(second.why().find(dir.path()), std::string::npos) << second.why();
  EXPECT_TRUE(platform::dataDirInUse(dir.path()));

  // The writing tools refuse while the program runs; the reading ones still work.
  make(partsRule(), 3, partRecord);
  for (const std::string& args :
       {"rebuild " + base(partsRule()), "backup " + dir.path() + " " + dir.file("copy"),
        "restore " + dir.file("copy") + " " + dir.path()}) {
    CommandRun r = runFilesTool(args);
    EXPECT_EQ(r.exitCode, 2) << args;
    EXPECT_TRUE(has(r, "is in use by another Ferrolin program")) << r.out;
    EXPECT_TRUE(has(r, "End the program first.")) << r.out;
  }
  EXPECT_EQ(runFilesTool("check " + base(partsRule())).exitCode, 0);

  // A second program on the directory is refused before it opens a data file.
  std::filesystem::remove(base(partsRule()) + ".DAT");
  CommandRun program =
      runCommand(std::string(FERROLIN_BUILD_DIR) + "/src/ferrolin --data " + dir.path());
  EXPECT_EQ(program.exitCode, 2) << program.out;
  EXPECT_TRUE(has(program, "the data directory " + dir.path() + " is in use")) << program.out;
  EXPECT_FALSE(std::filesystem::exists(base(partsRule()) + ".DAT"));

  first.release();
  EXPECT_FALSE(platform::dataDirInUse(dir.path()));

  // A holder that dies leaves no lock behind.
  pid_t child = ::fork();
  if (child == 0) {
    platform::DataDirLock held;
    if (!held.acquire(dir.path(), platform::DataDirHolder::Program)) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  for (int i = 0; i < 500 && !platform::dataDirInUse(dir.path()); ++i) ::usleep(2000);
  EXPECT_TRUE(platform::dataDirInUse(dir.path()));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(platform::dataDirInUse(dir.path()));
  EXPECT_TRUE(second.acquire(dir.path(), platform::DataDirHolder::Tool));
}

TEST_F(TableFiles, StationsShareTheDirectoryEachWithItsOwnNumber) {
  platform::DataDirLock a, b, c, alone;
  ASSERT_TRUE(a.acquire(dir.path(), platform::DataDirHolder::Station)) << a.why();
  ASSERT_TRUE(b.acquire(dir.path(), platform::DataDirHolder::Station)) << b.why();
  EXPECT_EQ(a.station(), 1);
  EXPECT_EQ(b.station(), 2);
  // A program alone and the writing tools wait for every station to end.
  EXPECT_FALSE(alone.acquire(dir.path(), platform::DataDirHolder::Program));
  make(partsRule(), 3, partRecord);
  EXPECT_EQ(runFilesTool("rebuild " + base(partsRule())).exitCode, 2);
  // A number that is given back goes to the next station.
  a.release();
  ASSERT_TRUE(c.acquire(dir.path(), platform::DataDirHolder::Station));
  EXPECT_EQ(c.station(), 1);
  b.release();
  c.release();
  ASSERT_TRUE(alone.acquire(dir.path(), platform::DataDirHolder::Program));
  EXPECT_EQ(alone.station(), 0);
  EXPECT_FALSE(a.acquire(dir.path(), platform::DataDirHolder::Station));
  EXPECT_NE(a.why().find("--single"), std::string::npos) << a.why();
}

// Start-up's turn at the data files: shared by stations opening them, had alone by the one
// setting them up. Two that both want it alone give their shared turns up first, so one of
// them gets it; a station that waits in vain has no turn at all.
TEST_F(TableFiles, StationsShareTheTurnAtTheFilesAndOneSetsThemUp) {
  platform::DataDirSetup a, b, c;
  ASSERT_TRUE(a.share(dir.path(), 0));
  ASSERT_TRUE(b.share(dir.path(), 0));
  EXPECT_FALSE(a.alone(dir.path(), 50));  // b still shares it
  EXPECT_FALSE(a.isAlone());
  ASSERT_TRUE(b.alone(dir.path(), 0));
  EXPECT_TRUE(b.isAlone());
  EXPECT_FALSE(c.share(dir.path(), 50));
  EXPECT_FALSE(a.alone(dir.path(), 0));
  b.release();
  EXPECT_TRUE(c.share(dir.path(), 0));
  EXPECT_TRUE(a.share(dir.path(), 0));
}

// What a holder is told on a directory it may not write to, tried in a child that runs as
// an ordinary user (the superuser is not bound by permissions): the reason, never a missing
// file or a count of stations.
std::string lockedAsUser(const std::string& dir, platform::DataDirHolder holder) {
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    if (::geteuid() == 0 &&
        (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
      ::_exit(3);
    platform::DataDirLock lock;
    const std::string said = lock.acquire(dir, holder) ? "taken" : lock.why();
    const ssize_t n = ::write(out[1], said.data(), said.size());
    ::_exit(n == static_cast<ssize_t>(said.size()) ? 0 : 4);
  }
  ::close(out[1]);
  std::string said;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
    said.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return said;
}

TEST_F(TableFiles, ADirectoryThatMayNotBeWrittenToGivesTheReason) {
  namespace fs = std::filesystem;
  const fs::path shop = dir.fsPath() / "shop";
  fs::create_directory(shop);
  const auto readAndEnter = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(dir.fsPath(), readAndEnter | fs::perms::owner_write);
  fs::permissions(shop, readAndEnter);
  using platform::DataDirHolder;
  const std::string refused = "cannot lock the data directory " + shop.string() + " (" +
                              shop.string() + "/" + platform::kDataDirLockName +
                              "): " + std::strerror(EACCES);
  // Without a lock file, one cannot be made.
  EXPECT_EQ(lockedAsUser(shop.string(), DataDirHolder::Station), refused);
  EXPECT_EQ(lockedAsUser(shop.string(), DataDirHolder::Program), refused);
  // With one that may only be read, a program alone still locks through it (its data files
  // then say why they cannot be opened); a station cannot take its number in it.
  fs::permissions(shop, readAndEnter | fs::perms::owner_write);
  {
    platform::DataDirLock made;
    ASSERT_TRUE(made.acquire(shop.string(), DataDirHolder::Program)) << made.why();
  }
  fs::permissions(shop / platform::kDataDirLockName,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(shop, readAndEnter);
  EXPECT_EQ(lockedAsUser(shop.string(), DataDirHolder::Station), refused);
  EXPECT_EQ(lockedAsUser(shop.string(), DataDirHolder::Program), "taken");
  fs::permissions(shop, fs::perms::owner_all);
}

TEST_F(TableFiles, BackupAndRestoreADataDirectory) {
  make(partsRule(), 20, partRecord);
  records.clear();
  make(roFileRule(), 12, repairOrder);
  testing_support::writeFile(dir.file("CLASS1.QVX"), std::string(1302, 'c'));
  const std::string dest = dir.file("nightly");
  CommandRun b = runFilesTool("backup " + dir.path() + " " + dest);
  ASSERT_EQ(b.exitCode, 0) << b.out;
  EXPECT_TRUE(has(b, "PARTS1: no defects found")) << b.out;
  EXPECT_TRUE(has(b, "RO_File: no defects found")) << b.out;
  EXPECT_EQ(readFileBytes(dest + "/CLASS1.QVX"), readFileBytes(dir.file("CLASS1.QVX")));
  EXPECT_FALSE(std::filesystem::exists(dest + "/" + platform::kDataDirLockName));
  // Quiet, as from cron: nothing at all on success; on failure the reason, on the error
  // output only, and the exit code as ever.
  const CommandRun quiet = runFilesTool("backup --quiet " + dir.path() + " " + dest + "-quiet");
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(readFileBytes(dest + "-quiet/CLASS1.QVX"), readFileBytes(dir.file("CLASS1.QVX")));
  const std::string notADir = dest + "/CLASS1.QVX";
  const CommandRun failed = runFilesTool("backup " + dir.path() + " " + notADir + " --quiet");
  EXPECT_EQ(failed.exitCode, 2);
  EXPECT_TRUE(has(failed, "ferrolin-files: ")) << failed.out;
  EXPECT_EQ(
      runCommand("(" + std::string(FERROLIN_BUILD_DIR) + "/src/ferrolin-files backup --quiet " +
                 dir.path() + " " + notADir + " 2>/dev/null)")
          .out,
      "");
  const std::vector<std::uint8_t> goodDat = readFileBytes(base(roFileRule()) + ".DAT");

  // A damaged directory, changed after the backup: restore asks for --force.
  std::vector<std::uint8_t> dat = goodDat;
  dat.resize(dat.size() / 2);
  writeFileBytes(base(roFileRule()) + ".DAT", dat);
  CommandRun refused = runFilesTool("restore " + dest + " " + dir.path());
  EXPECT_EQ(refused.exitCode, 2) << refused.out;
  EXPECT_TRUE(has(refused, "was changed after the backup")) << refused.out;
  EXPECT_TRUE(has(refused, "--force")) << refused.out;
  CommandRun r = runFilesTool("restore " + dest + " " + dir.path() + " --force");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(readFileBytes(base(roFileRule()) + ".DAT"), goodDat);
  expectEveryRecord(roFileRule());
  // What the restore replaced is kept.
  bool kept = false;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.is_directory() && e.path().filename().string().rfind("before-restore-", 0) == 0)
      kept = readFileBytes(e.path().string() + "/RO_File.DAT") == dat;
  EXPECT_TRUE(kept);

  // A backup that changed since is refused; so is a folder that is no backup.
  std::vector<std::uint8_t> copy = readFileBytes(dest + "/PARTS1.DAT");
  copy[300] ^= 1;
  writeFileBytes(dest + "/PARTS1.DAT", copy);
  CommandRun tampered = runFilesTool("restore " + dest + " " + dir.path() + " --force");
  EXPECT_EQ(tampered.exitCode, 2);
  EXPECT_TRUE(has(tampered, "has changed since the backup was taken")) << tampered.out;
  EXPECT_EQ(runFilesTool("restore " + dir.file("before-rebuild") + " " + dir.path()).exitCode, 2);
}

// A link in the data directory (to a file only root may read, say) never hands what it
// points to to a backup, and a restore never writes through one; FIFOs and devices are
// never waited on. Each is left alone and named, and the command ends with 1.
TEST_F(TableFiles, BackupAndRestoreCopyRegularFilesOnly) {
  make(partsRule(), 5, partRecord);
  ScratchDir elsewhere;
  const std::string secret = elsewhere.file("shadow");
  testing_support::writeFile(secret, "root:SECRET");
  ASSERT_EQ(::symlink(secret.c_str(), dir.file("shadow").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("PIPE").c_str(), 0666), 0);
  const std::string dest = elsewhere.file("nightly");
  // Named on standard error (standard output left out here).
  CommandRun b = runCommand("(" + std::string(FERROLIN_BUILD_DIR) + "/src/ferrolin-files backup " +
                            dir.path() + " " + dest + " 2>&1 >/dev/null)");
  EXPECT_EQ(b.exitCode, 1) << b.out;
  EXPECT_TRUE(has(b, "skipped " + dir.file("shadow") + ": a symbolic link")) << b.out;
  EXPECT_TRUE(has(b, "skipped " + dir.file("PIPE") + ": a FIFO")) << b.out;
  EXPECT_EQ(platform::entryKind(dest + "/shadow"), platform::EntryKind::missing);
  EXPECT_EQ(platform::entryKind(dest + "/PIPE"), platform::EntryKind::missing);
  for (const auto& e : std::filesystem::directory_iterator(dest))
    EXPECT_EQ(testing_support::readFile(e.path().string()).find("SECRET"), std::string::npos)
        << e.path();
  EXPECT_EQ(readFileBytes(dest + "/PARTS1.DAT"), readFileBytes(base(partsRule()) + ".DAT"));

  // The restore leaves a link in a data file's place alone, keeping no copy of what it
  // points to, and puts the other files back.
  std::filesystem::remove(dir.file("PARTS1.IX"));
  ASSERT_EQ(::symlink(secret.c_str(), dir.file("PARTS1.IX").c_str()), 0);
  CommandRun r = runFilesTool("restore " + dest + " " + dir.path() + " --force");
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(has(r, "skipped " + dir.file("PARTS1.IX") + ": a symbolic link")) << r.out;
  EXPECT_TRUE(has(r, "restored PARTS1.DAT")) << r.out;
  EXPECT_EQ(testing_support::readFile(secret), "root:SECRET");
  EXPECT_EQ(platform::entryKind(dir.file("PARTS1.IX")), platform::EntryKind::symlink);
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (e.is_regular_file() && !e.is_symlink()) {
      EXPECT_EQ(testing_support::readFile(e.path().string()).find("SECRET"), std::string::npos)
          << e.path();
    }
  }

  // Nor does it keep what it replaces in a before-restore folder that is a link: one is
  // planted for each second the restore may take its name from.
  ScratchDir planted;
  // The before-restore folders, taken out of the way (or only those that are links).
  auto removeBeforeRestore = [&](bool linksOnly) {
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename().string().rfind("before-restore-", 0) == 0 &&
          (!linksOnly || e.is_symlink()))
        found.push_back(e.path());
    for (const auto& p : found) std::filesystem::remove_all(p);
  };
  removeBeforeRestore(false);
  for (int ahead = 0; ahead < 5; ++ahead) {
    const std::time_t t = std::time(nullptr) + ahead;
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char name[40];
    std::strftime(name, sizeof name, "before-restore-%Y%m%d-%H%M%S", &tm);
    ::symlink(planted.path().c_str(), dir.file(name).c_str());
  }
  CommandRun linked = runFilesTool("restore " + dest + " " + dir.path() + " --force");
  EXPECT_EQ(linked.exitCode, 2) << linked.out;
  EXPECT_TRUE(has(linked, "is a symbolic link, not a folder of the restore's own")) << linked.out;
  EXPECT_TRUE(std::filesystem::is_empty(planted.path()));
  removeBeforeRestore(true);

  // A backup whose copy was swapped for a link is not restored at all.
  std::filesystem::remove(dest + "/PARTS1.DAT");
  ASSERT_EQ(::symlink(secret.c_str(), (dest + "/PARTS1.DAT").c_str()), 0);
  CommandRun swapped = runFilesTool("restore " + dest + " " + dir.path() + " --force");
  EXPECT_EQ(swapped.exitCode, 2) << swapped.out;
  EXPECT_TRUE(has(swapped, "the backup's copy of PARTS1.DAT is a symbolic link")) << swapped.out;
}

// The rebuild writes only paths of its own: a link as its folder of copies, as one of the
// table's files or as one of its new files beside them is refused before anything is written.
TEST_F(TableFiles, RebuildRefusesToWriteThroughALink) {
  const TableRule& t = partsRule();
  make(t, 5, partRecord);
  const std::vector<std::uint8_t> dat = readFileBytes(base(t) + ".DAT");
  ScratchDir elsewhere;
  testing_support::writeFile(elsewhere.file("victim"), "untouched");
  for (const char* name : {"before-rebuild", "PARTS1-rebuild.DAT", "PARTS1-rebuild.IX",
                           "PARTS1-rebuild.DAT.new", "PARTS1.DIA"}) {
    const std::string link = dir.file(name);
    const std::string to =
        std::string(name) == "before-rebuild" ? elsewhere.path() : elsewhere.file("victim");
    ASSERT_EQ(::symlink(to.c_str(), link.c_str()), 0);
    CommandRun r = runFilesTool("rebuild " + base(t));
    EXPECT_EQ(r.exitCode, 2) << name << r.out;
    EXPECT_TRUE(has(r, link + " is a symbolic link")) << r.out;
    EXPECT_TRUE(has(r, "nothing was changed")) << r.out;
    EXPECT_EQ(testing_support::readFile(elsewhere.file("victim")), "untouched");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere.path()),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_EQ(readFileBytes(base(t) + ".DAT"), dat);
    std::filesystem::remove(link);
  }
  // The rebuilt files keep the mode, group and owner of those they replace.
  ASSERT_EQ(::chmod((base(t) + ".DAT").c_str(), 0660), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((base(t) + ".DAT").c_str(), 1234, 4321), 0);
  }
  ASSERT_EQ(runFilesTool("rebuild " + base(t)).exitCode, 0);
  struct stat st {};
  ASSERT_EQ(::stat((base(t) + ".DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  if (::geteuid() == 0) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 4321u);
  }
}

// A fatal failure met in use names the table and its rebuild command when it means damage
// in the files' contents, and only then.
TEST(DamageAdvice, OnlyDamageOfATableAdvisesARebuild) {
  const std::string advice =
      "PARTS1 is damaged. To repair it, end the program and run:\n"
      "ferrolin-files rebuild /shop/data/PARTS1";
  struct {
    keyfiles::IsamError error;
    keyfiles::FileFailure failure;
    std::string want;
  } const cases[] = {
      {codes::kReadError, {"/shop/data/PARTS1.IX", 0, "ends early"}, advice},
      {codes::kConsistency, {"/shop/data/PARTS1.DAT", 0, ""}, advice},
      {codes::kFileDefect,
       {"/shop/data/parts1.dat", 0, "still marked in use"},
       "PARTS1 is damaged. To repair it, end the program and run:\n"
       "ferrolin-files rebuild /shop/data/parts1"},
      {codes::kReadError,
       {"RO_Nfile.DAT", 0, "ends early"},
       "RO_Nfile is damaged. To repair it, end the program and run:\n"
       "ferrolin-files rebuild RO_Nfile"},
      // The host's failures: a rebuild cannot help.
      {codes::kReadError, {"/shop/data/PARTS1.IX", EIO, ""}, ""},
      {codes::kUndefinedError, {"/shop/data/PARTS1.IX", ENOSPC, ""}, ""},
      // A short write is a full disk, not damage.
      {codes::kWriteError, {"/shop/data/PARTS1.DAT", 0, "not written in full"}, ""},
      // Refusals of the call, and files that are no table's.
      {codes::kDuplicateKey, {"/shop/data/PARTS1.IX", 0, ""}, ""},
      {codes::kBadRecordNumber, {"/shop/data/PARTS1.DAT", 0, ""}, ""},
      {codes::kReadError, {"/shop/data/OTHER.DAT", 0, "ends early"}, ""},
      {codes::kReadError, {"", 0, ""}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(damageAdvice(c.error, c.failure), c.want) << c.error << " " << c.failure.path;
}

TEST(FileTool, ExitCodesAndTexts) {
  CommandRun help = runFilesTool("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(has(help, "ferrolin-files rebuild BASE"));
  EXPECT_TRUE(has(help, "Exit codes: 0 no defect, 1 defects found, 2 usage"));
  CommandRun version = runFilesTool("--version");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "ferrolin-files 1.0\n");
  // Usage errors: no command, a missing argument, a word that is no option of the tool (it
  // is never taken for a file name), an option of another command.
  for (const char* args : {"", "rebuild", "-V", "check -x", "--verbose check RO_File",
                           "check RO_File --quiet", "backup a b --force"}) {
    const CommandRun r = runFilesTool(args);
    EXPECT_EQ(r.exitCode, 2) << args;
    EXPECT_TRUE(has(r, "usage: ferrolin-files check BASE")) << args << r.out;
  }
  CommandRun missing = runFilesTool("check /nonexistent-dir/RO_Fiel");
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_TRUE(has(missing, "/nonexistent-dir/RO_Fiel.DAT: No such file or directory"))
      << missing.out;
  CommandRun other = runFilesTool("rebuild /tmp/SOMETABLE");
  EXPECT_EQ(other.exitCode, 2);
  EXPECT_TRUE(has(other, "rebuild knows the tables")) << other.out;
}

}  // namespace
}  // namespace ferrolin::tables
