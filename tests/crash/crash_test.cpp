// Crash test: the workload driver is killed with SIGKILL at random points. After each kill
// every table opens without a rebuild (the journal's committed transactions are replayed)
// and passes the check with the tables' key rules, holding every change whose flush
// completed, and the change in flight either whole or not at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "support/file_bytes.h"
#include "support/scratch_dir.h"
#include "tables/table_files.h"
#include "workload.h"

namespace ferrolin::crashtest {
namespace {

using keyfiles::FileblockHandle;
using keyfiles::FileService;
namespace codes = keyfiles::codes;

// Totals over all the runs: verify adds to them table by table, and the test prints them and
// checks the rebuild and open counts at the end.
struct Figures {
  int runs = 0, rebuilds = 0, openedClean = 0, inFlightDone = 0;
  // changesConfirmed adds up the entries in the confirmed state, not the "E" lines, so two
  // confirmed changes that leave one entry add one.
  std::int64_t recordsChecked = 0, changesConfirmed = 0;
};

// What the log says: the state after every confirmed change, and the change in flight.
struct Logged {
  bool ready = false;
  // Indexed by the Table value, as the driver's own state is.
  Contents before[2];
  bool inFlight = false;
  // Keeps the last "B" line's values even after its "E", so it counts as pending only while
  // inFlight is true.
  Step step;
};

// Replays the log through applyStep, the function the driver uses on its own state. A log that
// doesn't exist yet gives an empty result with ready false, so the test can poll with it while the
// driver starts. For "ready", B, E, B, the first step is in before and the second is in flight.
Logged readLog(const std::string& path) {
  Logged l;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line == "ready") {
      l.ready = true;
    } else if (line == "E") {
      applyStep(l.before, l.step);
      l.inFlight = false;
    } else if (line.size() > 2 && line[0] == 'B') {
      std::istringstream f(line.substr(2));
      int table = 0;
      char change = 0;
      f >> table >> change >> l.step.number >> l.step.version;
      l.step.table = static_cast<Table>(table);
      l.step.change = static_cast<Change>(change);
      l.inFlight = true;
    }
  }
  return l;
}

std::string shown(const Contents& c) {
  std::string s;
  for (const auto& [n, v] : c) s += std::to_string(n) + ":" + std::to_string(v) + " ";
  return s;
}

// The ASSERT macros return from this function only, so the caller has to look for a fatal failure
// itself.
void verify(const std::string& dir, const Logged& log, Figures& fig) {
  std::int64_t confirmed = 0;
  for (const Contents& c : log.before) confirmed += static_cast<std::int64_t>(c.size());
  fig.changesConfirmed += confirmed;
  FileService files{keyfiles::FileServiceOptions{nullptr, 0, false}};
  files.startFileService(false, 100000, 10);
  for (Table t : {Table::Ro, Table::Parts}) {
    const std::string base = baseOf(dir, t);
    SCOPED_TRACE(base);
    FileblockHandle h = nullptr;
    files.openFileblock(h, base, false, false, false, true);
    // A refused table is a non-fatal failure: this directory's remaining tables are skipped, but
    // later runs still go ahead and the total shows how often it happened.
    if (files.isamError() == codes::kFileDefect) {
      ++fig.rebuilds;
      ADD_FAILURE() << "refused, it would need a rebuild: " << files.lastFailure().line();
      return;
    }
    ++fig.openedClean;
    ASSERT_TRUE(files.fileServiceOk()) << files.isamError();
    Contents got;
    std::string why;
    ASSERT_TRUE(readContents(files, h, t, got, fig.recordsChecked, why)) << why;
    files.closeFileblock(h);
    keyfiles::CheckReport rep = tables::checkTable(base);
    EXPECT_TRUE(rep.clean()) << rep.defects.front();

    const Contents& before = log.before[static_cast<int>(t)];
    // Also covers a change in flight that left no trace, and one that belongs to the other table.
    if (got == before) continue;
    // Otherwise the change in flight committed: it is there whole.
    Contents after[2] = {log.before[0], log.before[1]};
    if (log.inFlight) applyStep(after, log.step);
    // A pending change to one table can't excuse a difference in the other.
    const bool mine = log.inFlight && log.step.table == t;
    EXPECT_TRUE(mine && got == after[static_cast<int>(t)])
        << "holds " << shown(got) << "\nconfirmed " << shown(before) << "\nin flight "
        << (log.inFlight
                ? std::to_string(static_cast<int>(log.step.table)) + " " +
                      static_cast<char>(log.step.change) + " " + std::to_string(log.step.number) +
                      " " + std::to_string(log.step.version)
                : std::string("none"));
    ++fig.inFlightDone;
  }
}

TEST(CrashTest, KilledAtRandomPointsTheTablesComeBackWhole) {
  const std::string driver = std::string(FERROLIN_BUILD_DIR) + "/tests/crash_driver";
  std::mt19937 rng(20261224);
  Figures fig;
  const int kRuns = 120;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    testing_support::ScratchDir dir;
    const std::string log = dir.file("workload.log");
    const std::string seed = std::to_string(run + 1);
    pid_t child = ::fork();
    // The child only execs or leaves through _exit, which doesn't flush the stdio buffers copied
    // from the test process.
    if (child == 0) {
      ::execl(driver.c_str(), driver.c_str(), dir.path().c_str(), seed.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Must come before the kill: a failed fork returns -1, and kill with -1 signals every process
    // the user may signal.
    ASSERT_GT(child, 0);
    // Waits at least a second in all, 2000 sleeps of 500 microseconds, before giving up; a driver
    // that never got ready then fails the ready check below.
    for (int i = 0; i < 2000 && !readLog(log).ready; ++i)
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    // From the first changes to a few hundred of them.
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 40000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A driver that had already exited, with 127 after a failed exec for example, still reports
    // that exit here, because the later SIGKILL doesn't change its status.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the driver ended by itself: " << status;
    // Read again only after waitpid, when the driver can no longer append, so the log and the
    // tables are both final.
    const Logged l = readLog(log);
    ASSERT_TRUE(l.ready);
    verify(dir.path(), l, fig);
    ++fig.runs;
    if (::testing::Test::HasFatalFailure()) return;
  }
  std::printf(
      "crash test: %d runs killed, %d tables opened clean, %d rebuilt, %lld records checked, "
      "%lld records confirmed flushed, %d in-flight changes found completed\n",
      fig.runs, fig.openedClean, fig.rebuilds, static_cast<long long>(fig.recordsChecked),
      static_cast<long long>(fig.changesConfirmed), fig.inFlightDone);
  EXPECT_EQ(fig.rebuilds, 0);
  // Two tables for each run, so 240 after all 120 runs.
  EXPECT_EQ(fig.openedClean, 2 * fig.runs);
}

}  // namespace
}  // namespace ferrolin::crashtest
