// The journal under the tables: one sync per transaction and nothing in place before it,
// replay after a crash, a torn tail dropped, a damaged or foreign journal refused, and disk
// faults at every write and sync of a transaction leaving the action wholly done or undone.
#include "keyfiles/journal.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "keyfiles/checker.h"
#include "keyfiles_support.h"
#include "support/command_run.h"

namespace ferrolin::keyfiles::test {
namespace {

using testing_support::CommandRun;
using testing_support::runFilesTool;

constexpr std::int32_t kLength = 40;

std::vector<std::uint8_t> rec(int n, int version) {
  std::vector<std::uint8_t> b(kLength, 0);
  put32(b, 4, n);
  put32(b, 8, version);
  return b;
}
KeyString keyOf(int n) {
  return KeyString("K" + std::to_string(1000 + n));
}

FileServiceOptions committing(FileIo* io) {
  return FileServiceOptions{io, 1u << 20, true, 0, true};
}

class Journaled : public ::testing::Test {
 protected:
  void SetUp() override {
    FileService maker(committing(nullptr));
    maker.startFileService(false, 100000, 10);
    KeyDescription kd;
    kd.set(1, 8, false);
    for (const char* t : {"T", "U"}) maker.createFileblock(dir.file(t), kLength, 1, kd);
    ASSERT_TRUE(maker.fileServiceOk());
  }
  std::string jnl() const { return dir.file(journal::kFileName); }
  void openBoth(FileService& f, FileblockHandle& t, FileblockHandle& u) {
    f.startFileService(false, 100000, 10);
    f.openFileblock(t, dir.file("T"), false, false, false, true);
    f.openFileblock(u, dir.file("U"), false, false, false, true);
  }
  // A record with its key in T, and U's record 1 rewritten: one action over two tables.
  static void action(FileService& f, FileblockHandle t, FileblockHandle u, int n) {
    RecordRef r = 0;
    f.addRecord(t, r, rec(n, 0).data());
    if (f.fileServiceOk()) f.addKey(t, 1, r, keyOf(n));
    if (!f.fileServiceOk()) return;
    if (f.recordSlotCount(u) <= 1) {
      f.addRecord(u, r, rec(0, n).data());
    } else {
      f.rewriteRecord(u, 1, rec(0, n).data());
    }
  }
  // What the tables hold: T's records found by key, and U's version.
  static std::pair<int, int> holds(FileService& f, FileblockHandle t, FileblockHandle u) {
    int found = 0;
    for (int n = 1; n <= 50; ++n) {
      RecordRef r = 0;
      f.findKey(t, 1, r, keyOf(n));
      if (f.fileServiceOk()) ++found;
    }
    std::vector<std::uint8_t> b(kLength);
    f.readRecord(u, 1, b.data());
    return {found, f.fileServiceOk() ? le32At(b, 8) : -1};
  }
  // A program that committed n actions (each with alsoInAction, when given) and died before
  // any of their writes in place reached the disk.
  void crashAfterCommits(int n, const std::function<void(FileService&)>& alsoInAction = {}) {
    pid_t child = ::fork();
    if (child == 0) {
      FaultyIo io;
      io.loseTableWrites = true;
      FileService f(committing(&io));
      FileblockHandle t = nullptr, u = nullptr;
      openBoth(f, t, u);
      for (int i = 1; i <= n; ++i) {
        f.beginTransaction();
        action(f, t, u, i);
        if (alsoInAction) alsoInAction(f);
        f.commitTransaction();
        if (!f.fileServiceOk()) ::_exit(1);
      }
      ::_exit(0);  // no close, no exit hook
    }
    int st = 0;
    ::waitpid(child, &st, 0);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  ScratchDir dir;
};

TEST_F(Journaled, OneSyncPerTransactionAndNothingInPlaceBeforeIt) {
  FaultyIo io;
  FileService f(committing(&io));
  FileblockHandle t = nullptr, u = nullptr;
  openBoth(f, t, u);
  ASSERT_TRUE(f.fileServiceOk());
  for (int n = 1; n <= 5; ++n) {
    const auto datBefore = readFile(dir.file("T.DAT")), ixBefore = readFile(dir.file("T.IX"));
    f.beginTransaction();
    action(f, t, u, n);
    f.flushAllFileblocks();  // held back: the action is not complete
    EXPECT_EQ(readFile(dir.file("T.DAT")), datBefore) << n;
    EXPECT_EQ(readFile(dir.file("T.IX")), ixBefore) << n;
    const int before = io.commits;
    f.commitTransaction();
    ASSERT_TRUE(f.fileServiceOk()) << f.lastFailure().line();
    // The journal's sync, and in the first transaction of a cycle each table's mark.
    EXPECT_EQ(io.commits - before, n == 1 ? 3 : 1) << n;
    EXPECT_EQ(readFile(dir.file("T.DAT")).size(), static_cast<std::size_t>(kLength * (n + 1)));
    EXPECT_EQ(readFile(dir.file("T.DAT"))[20], 1);  // marked until the checkpoint
  }
  EXPECT_EQ(f.stats().journalCommits, 5u);
  // The check reads the tables through the journal and counts its commits.
  CheckReport rep = checkFileblockFiles(dir.file("T"));
  EXPECT_TRUE(rep.clean()) << rep.defects.front();
  EXPECT_TRUE(rep.atRest());
  EXPECT_EQ(rep.journalCommits, 5);
  f.closeFileblock(t);
  f.closeFileblock(u);
  ASSERT_TRUE(f.fileServiceOk());
  // The last close checkpoints: marks clear, the journal reset.
  EXPECT_EQ(readFile(dir.file("T.DAT"))[20], 0);
  EXPECT_EQ(readFile(dir.file("U.DAT"))[20], 0);
  EXPECT_EQ(readFile(jnl()).size(), static_cast<std::size_t>(journal::kHeaderSize));
}

// A program that committed three actions and died before their writes in place reached the
// disk; then what is done to the journal; then the next start.
enum class After { Nothing, TornTail, DamagedEarlyFrame, ForeignTable };

TEST_F(Journaled, ACrashAfterTheCommitIsReplayedTornTailsDroppedDamageRefused) {
  for (After after :
       {After::Nothing, After::TornTail, After::DamagedEarlyFrame, After::ForeignTable}) {
    SCOPED_TRACE(static_cast<int>(after));
    SetUp();  // fresh tables
    std::filesystem::remove(jnl() + journal::kDamagedSuffix);
    ASSERT_NO_FATAL_FAILURE(crashAfterCommits(3));
    std::vector<std::uint8_t> j = readFile(jnl());
    ASSERT_GT(j.size(), static_cast<std::size_t>(journal::kHeaderSize));
    if (after == After::TornTail)
      writeFile(jnl(), std::vector<std::uint8_t>(j.begin(), j.end() - 7));
    if (after == After::DamagedEarlyFrame) {
      j[journal::kHeaderSize + journal::kFrameHeaderSize + 3] ^= 0x40;
      writeFile(jnl(), j);
    }
    if (after == After::ForeignTable) {  // the same bytes, another file
      writeFile(dir.file("T.DAT.new"), readFile(dir.file("T.DAT")));
      std::filesystem::rename(dir.file("T.DAT.new"), dir.file("T.DAT"));
    }

    FileService f(committing(nullptr));
    f.startFileService(false, 100000, 10);
    FileblockHandle t = nullptr, u = nullptr;
    f.openFileblock(t, dir.file("T"), false, false, false, true);
    if (after == After::DamagedEarlyFrame || after == After::ForeignTable) {
      // Nothing replayed; the journal set aside; the table its commits left marked refused.
      EXPECT_EQ(f.isamError(), codes::kFileDefect);
      EXPECT_NE(f.lastFailure().damage.find("journal"), std::string::npos)
          << f.lastFailure().damage;
      EXPECT_TRUE(fileExists(jnl() + journal::kDamagedSuffix));
      CheckReport rep = checkFileblockFiles(dir.file("T"));
      EXPECT_FALSE(rep.atRest());
      continue;
    }
    ASSERT_TRUE(f.fileServiceOk()) << f.lastFailure().line();
    f.openFileblock(u, dir.file("U"), false, false, false, true);
    ASSERT_TRUE(f.fileServiceOk()) << f.lastFailure().line();
    EXPECT_EQ(f.stats().journalReplays, 1u);
    // Every committed action whole; the torn last one not at all, and without a word.
    const int want = after == After::TornTail ? 2 : 3;
    EXPECT_EQ(holds(f, t, u), std::make_pair(want, want));
    EXPECT_EQ(readFile(dir.file("T.DAT"))[20], 0);  // replayed and checkpointed
    EXPECT_TRUE(checkFileblockFiles(dir.file("T")).clean());
    EXPECT_TRUE(checkFileblockFiles(dir.file("U")).clean());
  }
}

// Each write and each sync of a transaction fails in turn (a full disk, a failing sync):
// a failure before the commit is durable is reported and changes nothing, in memory or on
// disk; one after it leaves the action standing. Either way it is whole after a restart.
TEST_F(Journaled, DiskFaultsAtEveryWriteAndSyncLeaveTheActionWholeOrAbsent) {
  int undone = 0, standing = 0;
  for (bool syncs : {false, true}) {
    for (int nth = 1; nth <= 12; ++nth) {
      SCOPED_TRACE((syncs ? "sync " : "write ") + std::to_string(nth));
      SetUp();
      FaultyIo io;
      {
        FileService f(committing(&io));
        FileblockHandle t = nullptr, u = nullptr;
        openBoth(f, t, u);
        for (int n = 1; n <= 2; ++n) {  // two actions stored; a checkpoint cycle begun
          f.beginTransaction();
          action(f, t, u, n);
          f.commitTransaction();
        }
        ASSERT_TRUE(f.fileServiceOk());
        int count = 0;
        io.failErrno = ENOSPC;
        if (syncs)
          io.failCommitTo = [&](const std::string&) { return ++count == nth; };
        else
          io.failWrite = [&](const std::string&, long long, std::size_t) { return ++count == nth; };
        f.beginTransaction();
        action(f, t, u, 3);
        f.commitTransaction();
        const bool failed = !f.fileServiceOk();
        io.failWrite = nullptr;
        io.failCommitTo = nullptr;
        if (failed) {
          ++undone;
          EXPECT_FALSE(f.lastFailure().line().empty());
          // A failed sync (EIO, a busy disk's class) is kept for a retry: given up here.
          if (f.errorClass() == 2) f.rollbackTransaction();
          EXPECT_EQ(holds(f, t, u), std::make_pair(2, 2));  // memory as at the last commit
          EXPECT_EQ(f.liveRecordCount(t), 2);
          // The service goes on: the action made again commits.
          f.beginTransaction();
          action(f, t, u, 3);
          f.commitTransaction();
          ASSERT_TRUE(f.fileServiceOk()) << f.lastFailure().line();
        } else {
          ++standing;
        }
        EXPECT_EQ(holds(f, t, u), std::make_pair(3, 3));
      }  // closed: checkpointed
      FileService g(committing(nullptr));
      FileblockHandle t = nullptr, u = nullptr;
      openBoth(g, t, u);
      ASSERT_TRUE(g.fileServiceOk()) << g.lastFailure().line();
      EXPECT_EQ(holds(g, t, u), std::make_pair(3, 3));
      EXPECT_TRUE(checkFileblockFiles(dir.file("T")).clean());
    }
  }
  EXPECT_GT(undone, 0);
  EXPECT_GT(standing, 0);
}

// A failed commit of a busy disk (error class 2) is kept for the retry; the retry commits
// the action whole. Given up, it goes.
TEST_F(Journaled, ABusyDiskKeepsTheTransactionForItsRetry) {
  FaultyIo io;
  FileService f(committing(&io));
  FileblockHandle t = nullptr, u = nullptr;
  openBoth(f, t, u);
  io.failErrno = EIO;
  io.failWrite = [](const std::string& p, long long, std::size_t) {
    return p.ends_with(journal::kFileName);
  };
  action(f, t, u, 1);
  f.flushAllFileblocks();
  EXPECT_EQ(f.errorClass(), 2);
  io.failWrite = nullptr;
  f.flushAllFileblocks();  // the retry
  ASSERT_TRUE(f.fileServiceOk());
  EXPECT_EQ(holds(f, t, u), std::make_pair(1, 1));
  io.failWrite = [](const std::string& p, long long, std::size_t) {
    return p.ends_with(journal::kFileName);
  };
  action(f, t, u, 2);
  f.flushAllFileblocks();
  EXPECT_EQ(f.errorClass(), 2);
  f.rollbackTransaction();  // given up
  io.failWrite = nullptr;
  f.flushAllFileblocks();
  ASSERT_TRUE(f.fileServiceOk());
  EXPECT_EQ(holds(f, t, u), std::make_pair(1, 1));
}

// A small file replaced in a transaction commits with the tables' changes: read back as
// staged before the commit, gone with a rollback, and replayed with them after a crash.
TEST_F(Journaled, ASmallFileCommitsWithTheTablesOfItsAction) {
  const std::string small = dir.file("INVNUM.QVX");
  writeFile(small, {'7', '\r', '\n'});
  auto text = [](const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); };
  {
    FileService f(committing(nullptr));
    FileblockHandle t = nullptr, u = nullptr;
    openBoth(f, t, u);
    f.beginTransaction();
    action(f, t, u, 1);
    ASSERT_EQ(f.replaceFile(small, "8\r\n", 3), 0);
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(f.readFile(small, got));
    EXPECT_EQ(text(got), "8\r\n");              // the transaction's own
    EXPECT_EQ(text(readFile(small)), "7\r\n");  // nothing in place before the commit
    f.rollbackTransaction();
    ASSERT_TRUE(f.readFile(small, got));
    EXPECT_EQ(text(got), "7\r\n");
    EXPECT_EQ(holds(f, t, u).first, 0);
  }
  ASSERT_NO_FATAL_FAILURE(
      crashAfterCommits(1, [&](FileService& f) { f.replaceFile(small, "9\r\n", 3); }));
  EXPECT_EQ(text(readFile(small)), "7\r\n");
  FileService f(committing(nullptr));
  std::vector<std::uint8_t> got;
  ASSERT_TRUE(f.startFileService(false, 100000, 10) > 0);
  ASSERT_TRUE(f.readFile(small, got));  // the journal is replayed before the file is read
  EXPECT_EQ(text(got), "9\r\n");
  EXPECT_EQ(text(readFile(small)), "9\r\n");
  FileblockHandle t = nullptr, u = nullptr;
  f.openFileblock(t, dir.file("T"), false, false, false, true);
  f.openFileblock(u, dir.file("U"), false, false, false, true);
  EXPECT_EQ(holds(f, t, u), std::make_pair(1, 1));
}

// The tools say what the journal holds, read through it, and a backup takes a checkpointed
// state.
TEST_F(Journaled, TheToolsReportTheJournalAndABackupCheckpointsItFirst) {
  ASSERT_NO_FATAL_FAILURE(crashAfterCommits(2));
  CommandRun info = runFilesTool("info " + dir.file("T"));
  EXPECT_NE(info.out.find("in-use mark:          1 (set for the journal's commits)"),
            std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("FERROLIN.JNL holds 2 commit(s) not yet checkpointed"), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("highest record:       2"), std::string::npos) << info.out;
  CommandRun check = runFilesTool("check " + dir.file("T"));
  EXPECT_EQ(check.exitCode, 0) << check.out;
  ScratchDir dest;
  CommandRun backup = runFilesTool("backup " + dir.path() + " " + dest.path() + "/b");
  EXPECT_EQ(backup.exitCode, 0) << backup.out;
  EXPECT_NE(backup.out.find("replayed the journal FERROLIN.JNL first"), std::string::npos)
      << backup.out;
  EXPECT_EQ(readFile(dir.file("T.DAT"))[20], 0);
  EXPECT_EQ(readFile(dest.path() + "/b/T.DAT"), readFile(dir.file("T.DAT")));
  info = runFilesTool("info " + dest.path() + "/b/T");
  EXPECT_NE(info.out.find("nothing waiting"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("highest record:       2"), std::string::npos) << info.out;
  // Damaged: reported, and the table it left marked is a defect.
  ASSERT_NO_FATAL_FAILURE(crashAfterCommits(2));
  std::vector<std::uint8_t> j = readFile(jnl());
  j[journal::kHeaderSize + journal::kFrameHeaderSize + 3] ^= 0x40;
  writeFile(jnl(), j);
  check = runFilesTool("check " + dir.file("T"));
  EXPECT_EQ(check.exitCode, 1) << check.out;
  EXPECT_NE(check.out.find("FERROLIN.JNL is damaged"), std::string::npos) << check.out;
}

}  // namespace
}  // namespace ferrolin::keyfiles::test
