// One program per data directory: an advisory lock (flock) on a small lock file in the
// directory. The kernel drops the lock when its holder ends in any way, so a crash never
// leaves a stale lock behind; the file itself stays and means nothing without the lock.
//
// Who takes it: the program at start-up, before any data file is opened, and the tools
// that write (rebuild, backup, restore). Each holder names its kind; lockKindFor() is the
// one place that maps a holder to the kind of lock: stations (programs sharing the
// directory) share it among themselves, while a tool -- and a program started to be alone --
// needs it alone.
//
// A station also takes a station number: the lowest n from 1 whose byte n of the lock file
// no other station has locked. The kernel frees it, too, when its holder ends.
#pragma once

#include <string>

namespace ferrolin::platform {

inline constexpr const char* kDataDirLockName = "FERROLIN.LCK";

enum class DataDirHolder {
  Program,  // the program alone (single-user), for as long as it runs
  Station,  // the program as one of the stations sharing the directory
  Tool,     // a tool that writes the directory's files (rebuild, backup, restore)
};

enum class LockKind { Shared, Exclusive };

LockKind lockKindFor(DataDirHolder holder);

class DataDirLock {
 public:
  DataDirLock() = default;
  ~DataDirLock() { release(); }
  DataDirLock(const DataDirLock&) = delete;
  DataDirLock& operator=(const DataDirLock&) = delete;

  // Takes the directory's lock without waiting. False when another holder has it (busy()
  // then tells so) or the lock file cannot be made; why() says which, naming the directory.
  bool acquire(const std::string& dir, DataDirHolder holder);
  void release();
  bool held() const { return fd_ >= 0; }
  bool busy() const { return busy_; }
  const std::string& why() const { return why_; }
  // The station number a Station holder took (1..kMaxStations); 0 for the other holders.
  int station() const { return station_; }
  static constexpr int kMaxStations = 999;

 private:
  int fd_ = -1;
  int station_ = 0;
  bool busy_ = false;
  std::string why_;
};

// A short lock of the stations on one of the directory's small files while it is read,
// advanced and written back (the invoice number): byte 0 of the lock file, which no station
// number uses. Waits a little for another station's turn, never for ever.
class DataDirTurn {
 public:
  DataDirTurn() = default;
  ~DataDirTurn() { release(); }
  DataDirTurn(const DataDirTurn&) = delete;
  DataDirTurn& operator=(const DataDirTurn&) = delete;
  // False when the turn did not come within waitMs or the lock file cannot be used; a
  // directory that cannot hold a lock file has no other station and goes on unlocked.
  bool acquire(const std::string& dir, int waitMs = 3000);
  void release();

 private:
  int fd_ = -1;
};

// Start-up's turn at the data files: a station opening a table shares it with the other
// stations doing the same, and one that must create a table has it alone, from the question
// until the end of its start-up, so that no other station opens a table before it has been
// set up (the RO-number record, the class markers) or creates it a second time. Byte
// kMaxStations + 1 of the lock file. Waits a little for another station's turn, never for
// ever: a station that sets up the files may be waiting for its operator's answers.
class DataDirSetup {
 public:
  DataDirSetup() = default;
  ~DataDirSetup() { release(); }
  DataDirSetup(const DataDirSetup&) = delete;
  DataDirSetup& operator=(const DataDirSetup&) = delete;
  // The shared turn (a turn had already is kept); false when another station had it alone
  // for all of waitMs. A directory that cannot hold a lock file (or a lock) has no other
  // station and goes on unlocked.
  bool share(const std::string& dir, int waitMs);
  // The turn alone, the shared one given up first; false when another station had the turn
  // for all of waitMs (this station then has none).
  bool alone(const std::string& dir, int waitMs);
  bool isAlone() const { return alone_; }
  void release();
  static constexpr int kSetupByte = DataDirLock::kMaxStations + 1;

 private:
  bool take(const std::string& dir, bool exclusive, int waitMs);
  int fd_ = -1;
  bool alone_ = false;
};

// The line that tells an operator why the program does not start: another station is
// setting up the data files of the directory.
std::string setupElsewhereText(const std::string& dir);

// True when some holder has the directory's lock now (the lock is tried and dropped at
// once). A directory without a lock file is free.
bool dataDirInUse(const std::string& dir);

}  // namespace ferrolin::platform
