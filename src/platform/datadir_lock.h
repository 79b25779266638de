// One program per data directory: an advisory lock (flock) on a small lock file in the
// directory. The kernel drops the lock when its holder ends in any way, so a crash never
// leaves a stale lock behind; the file itself stays and means nothing without the lock.
//
// Who takes it: the program at start-up, before any data file is opened, and the tools
// that write (rebuild, backup, restore). Each holder names its kind; today every kind
// locks exclusively. lockKindFor() is the one place that maps a holder to the kind of lock,
// so that programs may one day share the directory among themselves while a tool still
// needs it alone.
#pragma once

#include <string>

namespace ferrolin::platform {

inline constexpr const char* kDataDirLockName = "FERROLIN.LCK";

enum class DataDirHolder {
  Program,  // the program, for as long as it runs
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

 private:
  int fd_ = -1;
  bool busy_ = false;
  std::string why_;
};

// True when some holder has the directory's lock now (the lock is tried and dropped at
// once). A directory without a lock file is free.
bool dataDirInUse(const std::string& dir);

}  // namespace ferrolin::platform
