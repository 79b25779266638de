// Stations sharing one fileblock: locks between services and between programs, fresh reads
// after another station's change, and random interleavings of several programs checked
// against what each of them reported as done.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "keyfiles_support.h"
#include "support/command_run.h"

namespace ferrolin::keyfiles::test {
namespace {

constexpr std::int32_t kLength = 40;
constexpr int kSilentRetries = 10;  // the program's, before it asks the operator  // 4 header
                                    // bytes, id (16), version (4), filler

KeyDescription keys() {
  KeyDescription k;
  k.set(1, 16, false);  // the record's id
  k.set(2, 6, true);    // its version, as text: rewrites move this key
  return k;
}

std::vector<std::uint8_t> rec(const std::string& id, std::int32_t version) {
  std::vector<std::uint8_t> b(kLength, 0);
  std::memcpy(b.data() + 4, id.data(), std::min<std::size_t>(id.size(), 16));
  put32(b, 20, version);
  return b;
}
std::string idOf(const std::vector<std::uint8_t>& b) {
  std::string s(reinterpret_cast<const char*>(b.data() + 4), 16);
  return s.substr(0, s.find('\0'));
}
std::string versionKey(std::int32_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06d", v % 1000000);
  return buf;
}

FileServiceOptions stationOptions(std::uint16_t station) {
  FileServiceOptions o;
  o.station = station;
  o.commitToDisk = false;
  return o;
}

class Stations : public ::testing::Test {
 protected:
  void SetUp() override {
    FileService maker(stationOptions(0));
    maker.startFileService(false, 100000, 10);
    maker.createFileblock(dir.file("T"), kLength, 2, keys());
    KeyDescription one;
    one.set(1, 4, false);
    maker.createFileblock(dir.file("N"), 22, 1, one);
    FileblockHandle n = nullptr;
    maker.openFileblock(n, dir.file("N"), false, false, false, true);
    std::vector<std::uint8_t> zero(22, 0);
    RecordRef r = 0;
    maker.addRecord(n, r, zero.data());
    maker.closeFileblock(n);
    ASSERT_TRUE(maker.fileServiceOk());
  }
  ScratchDir dir;
};

struct Station {
  explicit Station(std::uint16_t n, const std::string& base) : files(stationOptions(n)) {
    files.startFileService(false, 100000, 10);
    files.openFileblock(fb, base, false, false, false, true);
  }
  // As the program does: a lock met elsewhere (another station's change, or its reads of
  // a moment ago) is tried again a little later.
  void lock() {
    for (int tries = 0; tries < 1000; ++tries) {
      files.lockFileblock(fb);
      if (files.errorClass() != 2) return;
      ::usleep(1000);
    }
  }
  FileService files;
  FileblockHandle fb = nullptr;
};

TEST_F(Stations, ALockHeldElsewhereFailsAtOnceAndReadsWaitForNoChange) {
  Station a(1, dir.file("T")), b(2, dir.file("T"));
  ASSERT_TRUE(a.files.fileServiceOk() && b.files.fileServiceOk());
  EXPECT_EQ(a.files.stationNumber(a.fb), 1);
  EXPECT_EQ(b.files.stationNumber(b.fb), 2);
  a.files.lockFileblock(a.fb);
  ASSERT_TRUE(a.files.fileServiceOk());
  b.files.lockFileblock(b.fb);
  EXPECT_EQ(b.files.isamError(), codes::kLockFailed);
  EXPECT_EQ(b.files.errorClass(), 2);
  RecordRef r = 0;
  b.files.addRecord(b.fb, r, rec("X", 1).data());  // a change outside a lock locks for itself
  EXPECT_EQ(b.files.isamError(), codes::kLockFailed);
  KeyString k;
  b.files.findKeyAtLeast(b.fb, 1, r, k);
  EXPECT_EQ(b.files.isamError(), codes::kReadLockFailed);
  EXPECT_EQ(b.files.errorClass(), 2);
  a.files.unlockFileblock(a.fb);
  b.lock();
  EXPECT_TRUE(b.files.fileServiceOk());
  b.files.unlockFileblock(b.fb);
  // A change outside a lock lets its own lock go when it is done.
  b.files.addRecord(b.fb, r, rec("Y", 1).data());
  ASSERT_TRUE(b.files.fileServiceOk()) << b.files.isamError();
  a.files.lockFileblock(a.fb);
  EXPECT_TRUE(a.files.fileServiceOk()) << a.files.isamError();
  a.files.unlockFileblock(a.fb);
  // Single-user services take no locks at all.
  FileService alone(stationOptions(0));
  alone.startFileService(false, 100000, 10);
  FileblockHandle h = nullptr;
  alone.openFileblock(h, dir.file("T"), false, false, false, true);
  EXPECT_TRUE(alone.fileServiceOk()) << alone.isamError() << " " << alone.lastFailure().line();
  alone.lockFileblock(h);
  EXPECT_TRUE(alone.fileServiceOk()) << alone.isamError() << " " << alone.lastFailure().line();
  EXPECT_EQ(alone.stationNumber(h), 0);
  alone.unlockFileblock(h);
}

TEST_F(Stations, EachStationSeesTheOthersChangesAtOnce) {
  Station a(1, dir.file("T")), b(2, dir.file("T"));
  // b fills its page buffers and header from the files as they are.
  for (int i = 0; i < 200; ++i) {
    RecordRef r = 0;
    b.lock();
    b.files.addRecord(b.fb, r, rec("B" + std::to_string(1000 + i), 1).data());
    b.files.addKey(b.fb, 1, r, "B" + std::to_string(1000 + i));
    b.files.addKey(b.fb, 2, r, versionKey(1));
    b.files.unlockFileblock(b.fb);
    ASSERT_TRUE(b.files.fileServiceOk()) << b.files.isamError();
  }
  RecordRef r = 0;
  b.files.findKey(b.fb, 1, r, "B1100");
  ASSERT_TRUE(b.files.fileServiceOk());
  // a changes pages b holds, within one tick of the clock.
  for (int i = 0; i < 50; ++i) {
    a.lock();
    RecordRef n = 0;
    a.files.addRecord(a.fb, n, rec("A" + std::to_string(i), 1).data());
    a.files.addKey(a.fb, 1, n, "A" + std::to_string(i));
    a.files.addKey(a.fb, 2, n, versionKey(1));
    a.files.deleteKey(a.fb, 1, 3, "B1002");
    a.files.addKey(a.fb, 1, 3, "B1002");
    a.files.unlockFileblock(a.fb);
    ASSERT_TRUE(a.files.fileServiceOk()) << a.files.isamError();
    b.files.findKey(b.fb, 1, r, "A" + std::to_string(i));
    ASSERT_TRUE(b.files.fileServiceOk()) << i << " " << b.files.isamError();
    EXPECT_EQ(r, n);
    EXPECT_EQ(b.files.liveRecordCount(b.fb), 201 + i);
  }
  // b's walk goes on from where it was, across a's change.
  b.files.findKey(b.fb, 1, r, "B1100");
  KeyString k;
  b.files.nextKey(b.fb, 1, r, k);
  EXPECT_EQ(k.str(), "B1101");
  a.lock();
  a.files.deleteKey(a.fb, 1, 103, "B1102");
  a.files.deleteRecord(a.fb, 103);
  a.files.unlockFileblock(a.fb);
  b.files.nextKey(b.fb, 1, r, k);
  EXPECT_TRUE(b.files.fileServiceOk()) << b.files.isamError();
  EXPECT_EQ(k.str(), "B1103");
  EXPECT_EQ(b.files.deletedRecordCount(b.fb), 1);
  // b reuses the record a deleted.
  b.lock();
  b.files.addRecord(b.fb, r, rec("C", 1).data());
  b.files.unlockFileblock(b.fb);
  EXPECT_EQ(r, 103);
}

TEST_F(Stations, AStationKilledHoldingALockFreesItAtOnce) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    Station s(2, dir.file("T"));
    s.files.lockFileblock(s.fb);
    char c = s.files.fileServiceOk() ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  Station a(1, dir.file("T"));
  a.files.lockFileblock(a.fb);
  EXPECT_EQ(a.files.isamError(), codes::kLockFailed);
  ::kill(child, SIGKILL);
  int st = 0;
  ::waitpid(child, &st, 0);
  a.files.lockFileblock(a.fb);  // at once
  EXPECT_TRUE(a.files.fileServiceOk()) << a.files.isamError();
  a.files.unlockFileblock(a.fb);
  ::close(ready[0]);
  ::close(ready[1]);
}

// In a child of its own: mounts at ram (made here) a filesystem whose file times move with
// the clock's tick (ramfs, in a mount namespace of the child's own). False where none can be.
bool mountTickTimes(const std::string& ram) {
  return ::mkdir(ram.c_str(), 0777) == 0 && ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("none", ram.c_str(), "ramfs", 0, nullptr) == 0 && ::chmod(ram.c_str(), 0777) == 0;
}
constexpr int kNoRamfs = 77;

// A table of record 1 under key R0, its files writable by every user.
bool makeOneRecordTable(const std::string& base) {
  FileService maker(stationOptions(0));
  maker.startFileService(false, 100000, 10);
  maker.createFileblock(base, kLength, 2, keys());
  FileblockHandle h = nullptr;
  maker.openFileblock(h, base, false, false, false, true);
  RecordRef r = 0;
  maker.addRecord(h, r, rec("R0", 0).data());
  maker.addKey(h, 1, r, "R0");
  maker.closeFileblock(h);
  if (!maker.fileServiceOk()) return false;
  for (const char* ext : {".DAT", ".IX"})
    if (::chmod((base + ext).c_str(), 0666) != 0) return false;
  return true;
}

// A station that does not own the files may only set their times to the clock's. On a
// filesystem whose file times move with the clock's tick (ramfs, mounted here in a mount
// namespace of the child's own), a station running as another user changes a page the other
// station holds, many times within one tick: the other must see each change.
int notOwnerRun(const std::string& dirPath) {
  // Where no filesystem of that kind can be mounted, the run goes on where it is.
  if (::chmod(dirPath.c_str(), 0755) != 0) return 10;
  const std::string ram = dirPath + "/ram";
  const std::string base = (mountTickTimes(ram) ? ram : dirPath) + "/T";
  if (!makeOneRecordTable(base)) return 12;
  // Each change renames the record's key: the files keep their sizes. Stations that own the
  // files first, then stations of another user.
  std::int32_t v = 0;
  auto renames = [&] {
    Station a(1, base), b(2, base);
    if (!a.files.fileServiceOk() || !b.files.fileServiceOk()) return 15;
    for (int i = 0; i < 200; ++i, ++v) {
      RecordRef r = 0;
      b.files.findKey(b.fb, 1, r, "R" + std::to_string(v));  // b holds the index page
      a.lock();
      a.files.deleteKey(a.fb, 1, 1, "R" + std::to_string(v));
      a.files.addKey(a.fb, 1, 1, "R" + std::to_string(v + 1));
      a.files.unlockFileblock(a.fb);
      if (!a.files.fileServiceOk() || !b.files.fileServiceOk()) return 16;
      b.files.findKey(b.fb, 1, r, "R" + std::to_string(v + 1));
      if (b.files.isamError() == codes::kNoMatchingKey) return 1;
      if (!b.files.fileServiceOk() || r != 1) return 17;
    }
    return 0;
  };
  if (int rc = renames()) return rc;
  if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 14;
  if (int rc = renames()) return rc;
  return 0;
}

TEST_F(Stations, AStationThatDoesNotOwnTheFilesShowsItsChangesToo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run a station as another user";
  pid_t child = ::fork();
  if (child == 0) ::_exit(notOwnerRun(dir.path()));
  int st = 0;
  ::waitpid(child, &st, 0);
  ASSERT_TRUE(WIFEXITED(st)) << st;
  EXPECT_EQ(WEXITSTATUS(st), 0) << (WEXITSTATUS(st) == 1 ? "a stale record was read" : "");
}

// A station that reads without pause (the sequential search over every repair order)
// keeps no other station's change waiting for long: made as the program makes it, repeated
// at once when it meets a lock, each change is done before the operator would be asked.
TEST_F(Stations, AStationReadingWithoutPauseLetsTheOthersChangesThrough) {
  {
    Station a(1, dir.file("T"));
    for (int i = 0; i < 300; ++i) {
      RecordRef r = 0;
      const std::string id = "R" + std::to_string(1000 + i);
      a.lock();
      a.files.addRecord(a.fb, r, rec(id, 1).data());
      a.files.addKey(a.fb, 1, r, id);
      a.files.unlockFileblock(a.fb);
    }
    ASSERT_TRUE(a.files.fileServiceOk());
  }
  pid_t reader = ::fork();
  if (reader == 0) {
    Station b(2, dir.file("T"));
    std::vector<std::uint8_t> got(kLength);
    for (;;) {
      b.files.rewindIndex(b.fb, 1);
      RecordRef r = 0;
      KeyString k;
      for (;;) {
        b.files.nextKey(b.fb, 1, r, k);
        if (b.files.isamError() == codes::kNoLargerKey) break;
        if (b.files.fileServiceOk()) b.files.readRecord(b.fb, r, got.data());
      }
    }
  }
  struct Ender {
    pid_t pid;
    ~Ender() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } ender{reader};
  ::usleep(50000);
  Station a(1, dir.file("T"));
  std::vector<std::uint8_t> b(kLength);
  int asked = 0;
  for (RecordRef r = 1; r <= 40 && asked < 20; ++r) {
    for (int conflicts = 0; asked < 20; ++conflicts) {
      a.files.readRecord(a.fb, r, b.data());
      if (a.files.fileServiceOk()) a.files.rewriteRecord(a.fb, r, rec(idOf(b), 2).data());
      if (a.files.fileServiceOk() || a.files.errorClass() != 2) break;
      if (conflicts == kSilentRetries) {
        ++asked;
        conflicts = 0;
      }
    }
    ASSERT_TRUE(asked == 20 || a.files.fileServiceOk()) << a.files.isamError();
  }
  ASSERT_EQ(asked, 0);
  for (RecordRef r = 1; r <= 40; ++r) {
    a.files.readRecord(a.fb, r, b.data());
    EXPECT_EQ(le32At(b, 20), 2) << r;
  }
}

// The orders in which the program's callers end a change: the repair-order store (record,
// keys, flush, all under the lock), the RO-number allotment (the number record rewritten and
// flushed under its lock) and the parts side (unlock, then flush).
enum class Caller { RoStore, RoNumber, Parts };

FileStamp statStamp(const std::string& path) {
  FileStamp s;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd >= 0) HostFileIo::instance().stamp(fd, s);
  if (fd >= 0) ::close(fd);
  return s;
}

// Station a moves record 1's key `moves` times in a row, ending each change as `caller` does;
// station b, which holds the index page, looks for the new key after each. Gives the moves b
// did not see (a stale page or header served), or -1 when a call failed. For the number
// record, which b reads from the file, "not seen" is a change that left the data file's
// stamp as it was.
int movesMissed(const std::string& base, Caller caller, int moves) {
  Station a(1, base), b(2, base);
  if (!a.files.fileServiceOk() || !b.files.fileServiceOk()) return -1;
  int missed = 0;
  for (std::int32_t v = 0; v < moves; ++v) {
    RecordRef r = 0;
    const std::string held = "R" + std::to_string(caller == Caller::RoNumber ? 0 : v);
    b.files.findKey(b.fb, 1, r, held);  // b holds the index page
    const FileStamp before = statStamp(base + ".DAT");
    a.lock();
    a.files.rewriteRecord(a.fb, 1, rec("R" + std::to_string(v + 1), v + 1).data());
    if (caller != Caller::RoNumber) {
      a.files.deleteKey(a.fb, 1, 1, "R" + std::to_string(v));
      a.files.addKey(a.fb, 1, 1, "R" + std::to_string(v + 1));
    }
    if (caller == Caller::Parts) {
      a.files.unlockFileblock(a.fb);
      a.files.flushAllFileblocks();
    } else {
      a.files.flushAllFileblocks();
      a.files.unlockFileblock(a.fb);
    }
    if (!a.files.fileServiceOk()) return -1;
    if (caller == Caller::RoNumber) {
      std::vector<std::uint8_t> got(kLength);
      b.files.readRecord(b.fb, 1, got.data());
      if (!b.files.fileServiceOk() || le32At(got, 20) != v + 1) return -1;
      if (statStamp(base + ".DAT") == before) ++missed;
      continue;
    }
    b.files.findKey(b.fb, 1, r, "R" + std::to_string(v + 1));
    if (b.files.isamError() == codes::kNoMatchingKey) {
      ++missed;
    } else if (!b.files.fileServiceOk() || r != 1) {
      return -1;
    }
  }
  return missed;
}

// The moves of every caller on a filesystem whose file times move with the clock's tick:
// by stations that own the files, then by stations of another user. Exit 0, 1 when b missed
// a move (the count on stdout), 77 where no such filesystem can be mounted.
int tickTimesRun(const std::string& dirPath, int moves) {
  if (::chmod(dirPath.c_str(), 0755) != 0) return 10;
  const std::string ram = dirPath + "/ram";
  if (!mountTickTimes(ram)) return kNoRamfs;
  int failed = 0, run = 0;
  auto all = [&](const char* who) {
    for (Caller c : {Caller::RoStore, Caller::RoNumber, Caller::Parts}) {
      const std::string base = ram + "/T" + std::to_string(++run);
      if (!makeOneRecordTable(base)) {
        failed = 12;
        return;
      }
      const int missed = movesMissed(base, c, moves);
      static const char* const names[] = {"repair-order store", "RO-number allotment", "parts"};
      std::printf("%s, %s: %d of %d moves missed\n", who, names[static_cast<int>(c)], missed,
                  moves);
      if (missed != 0) failed = 1;
    }
  };
  all("owner");
  std::fflush(stdout);
  if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 14;
  all("another user");
  std::fflush(stdout);
  return failed;
}

TEST_F(Stations, AChangeFlushedUnderItsLockIsSeenAsOneUnlockedFirst) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to mount a filesystem of tick times";
  pid_t child = ::fork();
  if (child == 0) ::_exit(tickTimesRun(dir.path(), 300));
  int st = 0;
  ::waitpid(child, &st, 0);
  ASSERT_TRUE(WIFEXITED(st)) << st;
  if (WEXITSTATUS(st) == kNoRamfs) GTEST_SKIP() << "no ramfs to mount here";
  EXPECT_EQ(WEXITSTATUS(st), 0) << "another station served a stale page (counts above)";
}

// ---- Several programs at random ---------------------------------------------------------

// One program's run: random adds, rewrites and deletes of any station's records, reads
// outside a lock, and numbers taken from the number table; every change that succeeded is
// written to the program's log. Exit 0, or 1 with the reason in the log.
int runStation(const std::string& dirPath, std::uint16_t station, unsigned seed, int ops) {
  std::ofstream log(dirPath + "/log" + std::to_string(station));
  Station s(station, dirPath + "/T");
  Station num(station, dirPath + "/N");
  if (!s.files.fileServiceOk() || !num.files.fileServiceOk()) {
    log << "FAIL open " << s.files.isamError() << " " << num.files.isamError() << "\n";
    return 1;
  }
  std::mt19937 rng(seed);
  auto pause = [&] {
    if (rng() % 4 == 0) ::usleep(rng() % 200);
  };
  // Locks with the program's patience: a few quick retries, then again later.
  auto lock = [&](FileService& f, FileblockHandle h) {
    for (int tries = 0; tries < 20000; ++tries) {
      f.lockFileblock(h);
      if (f.fileServiceOk()) return true;
      if (f.errorClass() != 2) return false;
      ::usleep(50 + rng() % 200);
    }
    return false;
  };
  auto bad = [&](FileService& f, const char* what) {
    if (f.fileServiceOk() || f.errorClass() == 1) return false;
    log << "FAIL " << what << " " << f.isamError() << "\n";
    return true;
  };
  // A read outside a lock that met changes in progress for longer than it waits is busy,
  // which the program answers by asking again.
  auto badRead = [&](FileService& f, const char* what) {
    if (f.errorClass() != 2) return bad(f, what);
    log << "busy\n";
    return false;
  };
  // Half the changes are flushed under their lock, as the repair-order side does, half
  // only unlocked (the parts side flushes after): either way the others must see them.
  auto end = [&](FileService& f, FileblockHandle h) {
    if (rng() % 2) f.flushAllFileblocks();
    if (f.fileServiceOk()) f.unlockFileblock(h);
  };
  int seq = 0;
  for (int op = 0; op < ops; ++op) {
    const unsigned kind = rng() % 10;
    if (kind < 4) {  // add
      const std::string id = "S" + std::to_string(station) + "-" + std::to_string(seq++);
      if (!lock(s.files, s.fb)) return bad(s.files, "lock"), 1;
      RecordRef r = 0;
      s.files.addRecord(s.fb, r, rec(id, 1).data());
      pause();
      s.files.addKey(s.fb, 1, r, id);
      s.files.addKey(s.fb, 2, r, versionKey(1));
      const bool ok = s.files.fileServiceOk();
      if (bad(s.files, "add")) return 1;
      end(s.files, s.fb);
      if (bad(s.files, "unlock")) return 1;
      if (ok) log << "add " << id << "\n";
    } else if (kind < 8) {  // rewrite or delete a record found by a search
      KeyString k("S" + std::to_string(rng() % 3 + 1) + "-" + std::to_string(rng() % (seq + 5)));
      RecordRef r = 0;
      s.files.findKeyAtLeast(s.fb, 1, r, k);  // outside the lock, as a search screen does
      if (!s.files.fileServiceOk()) {
        if (badRead(s.files, "search")) return 1;
        continue;
      }
      if (!lock(s.files, s.fb)) return bad(s.files, "lock"), 1;
      // Under the lock: read again, and give up when another station got there first.
      RecordRef again = 0;
      s.files.findKey(s.fb, 1, again, k);
      std::vector<std::uint8_t> b(kLength);
      if (s.files.fileServiceOk() && again == r) s.files.readRecord(s.fb, r, b.data());
      if (bad(s.files, "reread")) return 1;
      if (s.files.fileServiceOk() && again == r && le32At(b, 0) == 0 && idOf(b) == k.str()) {
        const std::int32_t v = le32At(b, 20);
        pause();
        if (kind < 6) {
          s.files.rewriteRecord(s.fb, r, rec(k.str(), v + 1).data());
          s.files.deleteKey(s.fb, 2, r, versionKey(v));
          s.files.addKey(s.fb, 2, r, versionKey(v + 1));
          if (bad(s.files, "rewrite")) return 1;
          log << "rew " << k.str() << " " << v + 1 << "\n";
        } else {
          s.files.deleteKey(s.fb, 1, r, k);
          s.files.deleteKey(s.fb, 2, r, versionKey(v));
          s.files.deleteRecord(s.fb, r);
          if (bad(s.files, "delete")) return 1;
          log << "del " << k.str() << "\n";
        }
      }
      end(s.files, s.fb);
      if (bad(s.files, "unlock")) return 1;
    } else if (kind == 8) {  // a walk outside any lock
      s.files.rewindIndex(s.fb, 2);
      RecordRef r = 0;
      KeyString k;
      for (int i = 0; i < 20; ++i) {
        s.files.nextKey(s.fb, 2, r, k);
        if (!s.files.fileServiceOk()) break;
      }
      if (s.files.isamError() != codes::kNoLargerKey && badRead(s.files, "walk")) return 1;
    } else {  // a number, under the number table's lock
      if (!lock(num.files, num.fb)) return bad(num.files, "lock"), 1;
      std::vector<std::uint8_t> b(22);
      num.files.readRecord(num.fb, 1, b.data());
      const std::int32_t n = le32At(b, 4) + 1;
      pause();
      put32(b, 4, n);
      num.files.rewriteRecord(num.fb, 1, b.data());
      if (bad(num.files, "number")) return 1;
      end(num.files, num.fb);
      if (bad(num.files, "number")) return 1;
      log << "num " << n << "\n";
    }
  }
  s.files.closeFileblock(s.fb);
  num.files.closeFileblock(num.fb);
  if (bad(s.files, "close") || bad(num.files, "close")) return 1;
  log << "end\n";
  return 0;
}

std::string toolCheck(const std::string& base) {
  const testing_support::CommandRun r = testing_support::runFilesTool("check " + base);
  return r.exitCode == 0 ? std::string() : r.out.empty() ? "cannot run the tool" : r.out;
}

// The programs run as user asUser, when given, on files their owner made.
void runAndCheck(const std::string& dirPath, int programs, unsigned seed, int ops,
                 uid_t asUser = 0) {
  std::vector<pid_t> pids;
  for (int i = 1; i <= programs; ++i) {
    pid_t p = ::fork();
    if (p == 0) {
      if (asUser != 0 && (::setgid(asUser) != 0 || ::setuid(asUser) != 0)) ::_exit(9);
      ::_exit(runStation(dirPath, static_cast<std::uint16_t>(i), seed * 7 + i, ops));
    }
    pids.push_back(p);
  }
  for (pid_t p : pids) {
    int st = 0;
    ::waitpid(p, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "a station failed, seed " << seed;
  }
  // What the stations reported as done.
  std::set<std::string> added, deleted;
  std::map<std::string, std::set<std::int32_t>> versions;
  std::set<std::int32_t> numbers;
  int numberCount = 0, rewrites = 0, busy = 0;
  for (int i = 1; i <= programs; ++i) {
    std::ifstream log(dirPath + "/log" + std::to_string(i));
    std::string line;
    while (std::getline(log, line)) {
      std::istringstream in(line);
      std::string what, id;
      in >> what;
      if (what == "FAIL") ADD_FAILURE() << "station " << i << ": " << line;
      if (what == "busy") ++busy;
      if (what == "add") {
        in >> id;
        EXPECT_TRUE(added.insert(id).second) << id;
      } else if (what == "rew") {
        std::int32_t v = 0;
        in >> id >> v;
        EXPECT_TRUE(versions[id].insert(v).second) << "version " << v << " of " << id << " twice";
        ++rewrites;
      } else if (what == "del") {
        in >> id;
        EXPECT_TRUE(deleted.insert(id).second) << id << " deleted twice";
      } else if (what == "num") {
        std::int32_t n = 0;
        in >> n;
        ++numberCount;
        EXPECT_TRUE(numbers.insert(n).second) << "number " << n << " handed out twice";
      }
    }
  }
  EXPECT_EQ(toolCheck(dirPath + "/T"), "");
  EXPECT_EQ(toolCheck(dirPath + "/N"), "");
  // The files hold every change that succeeded, each once.
  FileService f(stationOptions(0));
  f.startFileService(false, 100000, 10);
  FileblockHandle h = nullptr, n = nullptr;
  f.openFileblock(h, dirPath + "/T", false, false, false, true);
  f.openFileblock(n, dirPath + "/N", false, false, false, true);
  ASSERT_TRUE(f.fileServiceOk());
  std::vector<std::uint8_t> nb(22);
  f.readRecord(n, 1, nb.data());
  EXPECT_EQ(le32At(nb, 4), numberCount);
  EXPECT_EQ(numbers.empty() ? 0 : *numbers.rbegin(), numberCount);
  int live = 0;
  for (const std::string& id : added) {
    RecordRef r = 0;
    f.findKey(h, 1, r, id);
    if (deleted.count(id)) {
      EXPECT_EQ(f.isamError(), codes::kNoMatchingKey) << id << " deleted but still there";
      continue;
    }
    ++live;
    ASSERT_TRUE(f.fileServiceOk()) << id << " lost";
    std::vector<std::uint8_t> b(kLength);
    f.readRecord(h, r, b.data());
    EXPECT_EQ(idOf(b), id);
    const std::int32_t want = versions[id].empty() ? 1 : *versions[id].rbegin();
    EXPECT_EQ(le32At(b, 20), want) << id;
    EXPECT_TRUE(f.keyExists(h, 2, r, versionKey(want))) << id;
  }
  for (const std::string& id : deleted) EXPECT_TRUE(added.count(id)) << id;
  EXPECT_EQ(f.liveRecordCount(h), live);
  EXPECT_EQ(f.indexKeyCount(h, 1), live);
  EXPECT_EQ(f.indexKeyCount(h, 2), live);
  std::printf(
      "%d programs of %d operations: %zu adds, %d rewrites, %zu deletes, %d numbers "
      "checked; %d records live; %d reads busy\n",
      programs, ops, added.size(), rewrites, deleted.size(), numberCount, live, busy);
  std::fflush(stdout);
}

// The table the programs change and the number table with its one record.
void makeTables(const std::string& dirPath) {
  FileService maker(stationOptions(0));
  maker.startFileService(false, 100000, 10);
  maker.createFileblock(dirPath + "/T", kLength, 2, keys());
  KeyDescription one;
  one.set(1, 4, false);
  maker.createFileblock(dirPath + "/N", 22, 1, one);
  FileblockHandle n = nullptr;
  maker.openFileblock(n, dirPath + "/N", false, false, false, true);
  std::vector<std::uint8_t> zero(22, 0);
  RecordRef r = 0;
  maker.addRecord(n, r, zero.data());
  maker.closeFileblock(n);
  ASSERT_TRUE(maker.fileServiceOk());
}

class StationRuns : public Stations, public ::testing::WithParamInterface<int> {};

TEST_P(StationRuns, RandomChangesOfSeveralProgramsAllArriveOnce) {
  const int programs = GetParam();
  for (unsigned seed = 1; seed <= 4; ++seed) {
    ScratchDir run;
    makeTables(run.path());
    if (HasFailure()) return;
    runAndCheck(run.path(), programs, seed + 100 * static_cast<unsigned>(programs), 600);
    if (HasFailure()) return;
  }
}

// The same with programs of another user than the files' owner, on a filesystem whose file
// times move with the clock's tick (ramfs, in a mount namespace of a child's own): two
// programs, then three.
TEST_F(Stations, RandomChangesOfProgramsOfAnotherUserOnTickTimesAllArriveOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run stations as another user";
  pid_t child = ::fork();
  if (child == 0) {
    const std::string ram = dir.path() + "/ram";
    if (::chmod(dir.path().c_str(), 0755) != 0) ::_exit(10);
    if (!mountTickTimes(ram)) ::_exit(kNoRamfs);
    for (unsigned seed = 1; seed <= 2 && !HasFailure(); ++seed) {
      const std::string run = ram + "/run" + std::to_string(seed);
      if (::mkdir(run.c_str(), 0777) != 0 || ::chmod(run.c_str(), 0777) != 0) ::_exit(11);
      makeTables(run);
      for (const auto& file : std::filesystem::directory_iterator(run))
        if (::chmod(file.path().c_str(), 0666) != 0) ::_exit(12);
      if (!HasFailure()) runAndCheck(run, 1 + static_cast<int>(seed), 500 + seed, 300, 65534);
    }
    ::_exit(HasFailure() ? 1 : 0);
  }
  int st = 0;
  ::waitpid(child, &st, 0);
  ASSERT_TRUE(WIFEXITED(st)) << st;
  if (WEXITSTATUS(st) == kNoRamfs) GTEST_SKIP() << "no ramfs to mount here";
  EXPECT_EQ(WEXITSTATUS(st), 0) << "see the failures above, from the child";
}

INSTANTIATE_TEST_SUITE_P(Programs, StationRuns, ::testing::Values(2, 3),
                         [](const auto& info) { return std::to_string(info.param) + "Programs"; });

}  // namespace
}  // namespace ferrolin::keyfiles::test
