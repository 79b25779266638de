#include "station_probe.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "keyfiles/fileio.h"
#include "platform/clock.h"
#include "platform/datadir_lock.h"
#include "platform/exit.h"
#include "platform/keys.h"
#include "program/program.h"
#include "screen_driver.h"

namespace shopbench {

using namespace ferrolin;

namespace {

constexpr const char* kMainMenu = "Dupicate an Existing Customer to a New Repair Order";
constexpr const char* kSearchForm = "Push \"END\" to start your search";
constexpr const char* kEntryScreen =
    "Push:<F4>=Print Mechanics Order;<F6>=Print Repair Order;<END>=Store;<ESC>=Abort";
constexpr auto kGiveUp = std::chrono::seconds(10);

// What the three processes of one probe tell each other, in memory they share.
struct Shared {
  std::atomic<int> bWaiting{0};  // B has its order's number typed and waits to search
  std::atomic<int> aArmed{0};    // A is about to store: the watcher looks for its lock
  std::atomic<int> aLocked{0};   // the watcher saw A's lock: B searches now
  std::atomic<std::int64_t> lockedNs{0}, unlockedNs{0}, bKeyNs{0}, bReadyNs{0};
  std::atomic<int> questions{0};
  std::atomic<int> failed{0};
};

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Waits until the flag is set, looking every 20 us (a station spinning meanwhile would take
// a processor from the one storing); false after kGiveUp.
bool waitFor(const std::atomic<int>& flag) {
  const auto until = std::chrono::steady_clock::now() + kGiveUp;
  while (!flag.load()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  return true;
}

// One station: the program on the directory in real time, its keys from the script.
// The caller's script ends at the main menu with Q.
bool runStation(const std::string& dataDir, const std::string& helpDir,
                const std::function<void(ScriptTerminal&)>& script, Shared& shared) {
  platform::DataDirLock dirLock;
  if (!dirLock.acquire(dataDir, platform::DataDirHolder::Station)) return false;
  platform::VirtualClock keyClock;
  platform::SystemClock clock;
  platform::HeadlessTerminal headless(keyClock);
  ScriptTerminal term(headless, clock, kStepCount);
  term.answer(prompts::Prompts::kLockQuestion, {keys::Enter});
  script(term);
  program::ProgramSettings s;
  s.dataDirectory = dataDir;
  s.lpt1 = s.lpt2 = "/dev/null";
  s.helpSearch.currentDir = helpDir;
  s.station = dirLock.station();
  program::Program p(term, clock, s);
  p.installRepairOrderFunctions();
  p.installCounterFunctions();
  try {
    p.run();
  } catch (const std::exception&) {
    return false;
  }
  shared.questions += term.answersGiven();
  if (!term.samples()[kFindRoNumber].empty())
    shared.bReadyNs = shared.bKeyNs.load() +
                      static_cast<std::int64_t>(term.samples()[kFindRoNumber].back() * 1e6);
  return term.actionsLeft() == 0;
}

template <typename Fn>
pid_t inChild(Fn fn, Shared& shared) {
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const bool ok = fn();
    if (!ok) shared.failed = 1;
    std::_Exit(ok ? 0 : 1);
  }
  return pid;
}

}  // namespace

ProbeRun runStationProbe(const std::string& dataDir, const std::string& helpDir, const Probes& pr,
                         int reps) {
  ProbeRun run;
  void* mem =
      ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) {
    run.failure = "no shared memory";
    return run;
  }
  keyfiles::HostFileIo& io = keyfiles::HostFileIo::instance();
  const int watchFd = io.open(dataDir + "/RO_File.DAT", keyfiles::FileIo::Mode::ReadOnly);
  if (watchFd < 0) {
    run.failure = "RO_File.DAT cannot be opened";
    return run;
  }
  // A store whose lock the watcher did not see, or whose lock was given back before the other
  // station searched (a busy machine kept one of them from its turn for the millisecond or
  // two the lock is held), is not counted, and another is made.
  for (int rep = 0; static_cast<int>(run.goOnMs.size()) < reps && run.failure.empty(); ++rep) {
    if (rep >= 3 * reps) {
      run.failure = "the other station met the store's lock in none of " +
                    std::to_string(run.missed) + " tries";
      break;
    }
    Shared& sh = *new (mem) Shared;
    const std::string number = Probes::at(pr.roNumbers, rep + 3000);
    const std::string licence = Probes::at(pr.newLicences, rep + 900);

    // B: the order's number typed on the search form; the End that searches waits for A's
    // lock; then the entry screen, which ends the timed step.
    const pid_t b = inChild(
        [&] {
          return runStation(
              dataDir, helpDir,
              [&](ScriptTerminal& t) {
                t.add({kMainMenu, {'E'}});
                t.add({kSearchForm, typed(number) + keys::End, kFindRoNumber, false}, [&sh] {
                  sh.bWaiting = 1;
                  if (!waitFor(sh.aLocked)) sh.failed = 1;
                  sh.bKeyNs = nowNs();
                });
                t.add({kEntryScreen, {keys::Esc}});
                t.add({kMainMenu, {'Q'}});
              },
              sh);
        },
        sh);
    // A: the same order opened, its licence changed and stored once B waits.
    const pid_t a = inChild(
        [&] {
          return runStation(
              dataDir, helpDir,
              [&](ScriptTerminal& t) {
                t.add({kMainMenu, {'E'}});
                t.add({kSearchForm, typed(number) + keys::End});
                t.add(
                    {kEntryScreen, std::vector<KeyCode>(3, keys::Tab) + typed(licence) + keys::End},
                    [&sh] {
                      if (!waitFor(sh.bWaiting)) sh.failed = 1;
                      sh.aArmed = 1;
                    });
                t.add({kMainMenu, {'Q'}});
              },
              sh);
        },
        sh);

    // The watcher: A's change lock of RO_File taken, then given back.
    bool ok = waitFor(sh.aArmed);
    // The lock comes within moments of A's last key; a watcher that saw nothing by then has
    // missed it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    bool seen = false;
    while (ok && std::chrono::steady_clock::now() < until) {
      keyfiles::FileIo::Lock held = keyfiles::FileIo::Lock::Unlock;
      io.lockHeld(watchFd, keyfiles::FileIo::LockByte::Files, keyfiles::FileIo::Lock::Shared, held);
      const bool exclusive = held == keyfiles::FileIo::Lock::Exclusive;
      if (exclusive && !seen) {
        sh.lockedNs = nowNs();
        sh.aLocked = 1;
        seen = true;
      } else if (!exclusive && seen) {
        sh.unlockedNs = nowNs();
        break;
      }
    }
    if (!seen) sh.aLocked = 1;  // let B go on and end
    int status = 0;
    ::waitpid(a, &status, 0);
    ::waitpid(b, &status, 0);
    // A search that began only after the store gave its lock back did not wait for it.
    if (ok && !sh.failed && (!seen || sh.bKeyNs >= sh.unlockedNs)) {
      ++run.missed;
      continue;
    }
    if (!ok || sh.failed || sh.unlockedNs == 0 || sh.bReadyNs == 0) {
      run.failure = "the probe's stations did not play their parts (repetition " +
                    std::to_string(rep + 1) + ")";
      break;
    }
    run.heldMs.push_back(static_cast<double>(sh.unlockedNs - sh.lockedNs) / 1e6);
    run.goOnMs.push_back(static_cast<double>(sh.bReadyNs - sh.unlockedNs) / 1e6);
    run.bWaitedMs.push_back(static_cast<double>(sh.bReadyNs - sh.bKeyNs) / 1e6);
    run.questions += sh.questions;
  }
  io.close(watchFd);
  ::munmap(mem, sizeof(Shared));
  return run;
}

}  // namespace shopbench
