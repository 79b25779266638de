#include "platform/datadir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/range_lock.h"

namespace ferrolin::platform {

LockKind lockKindFor(DataDirHolder holder) {
  switch (holder) {
    case DataDirHolder::Station:
      return LockKind::Shared;
    case DataDirHolder::Program:
    case DataDirHolder::Tool:
      break;
  }
  return LockKind::Exclusive;
}

namespace {

std::string shownDir(const std::string& dir) {
  if (!dir.empty() && dir != ".") return dir;
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

// O_CLOEXEC on every descriptor of the lock file: a printer spooler started from the
// program must not inherit a lock and keep the directory locked after the program has ended.
int openRetrying(const std::string& path, int flags) {
  // Made with the directory's group and read and write bits: every station opens it to write.
  return openOrMake(path, flags | O_CLOEXEC);
}

// Opens the lock file, making it when it is missing. readOnlyWhy is set to the reason the
// file could only be opened for reading (0 when it is writable); when it cannot be opened at
// all, errno is the reason, which for a directory that refused to make the file is the
// refusal (permission, read-only disk), not the missing file.
int openLockFile(const std::string& path, int& readOnlyWhy) {
  readOnlyWhy = 0;
  int fd = openRetrying(path, O_RDWR | O_CREAT);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) {
    // A directory we may not write into can still be locked through an existing file.
    const int refused = errno;
    fd = openRetrying(path, O_RDONLY);
    if (fd < 0)
      errno = refused;
    else
      readOnlyWhy = refused;
  }
  return fd;
}

// Locks one byte of the lock file, trying again every 5 ms while another holder has it, for
// waitMs at most. 0 once it is had; otherwise the errno of the last try: EAGAIN when the
// wait ran out, another when the file takes no such lock.
int lockByte(int fd, int byte, RangeLock kind, int waitMs) {
  return -setRangeLockWaiting(fd, byte, 1, kind, waitMs);
}

}  // namespace

bool DataDirLock::acquire(const std::string& dir, DataDirHolder holder) {
  release();
  busy_ = false;
  why_.clear();
  const std::string path = joinPath(dir, kDataDirLockName);
  int readOnlyWhy = 0;
  int fd = openLockFile(path, readOnlyWhy);
  if (fd < 0) {
    why_ = "cannot lock the data directory " + shownDir(dir) + " (" + path +
           "): " + std::strerror(errno);
    return false;
  }
  if (readOnlyWhy != 0 && holder == DataDirHolder::Station) {
    // A station number is a write lock on the file: a station cannot take one where it
    // may not write, and could not store anything there either.
    ::close(fd);
    why_ = "cannot lock the data directory " + shownDir(dir) + " (" + path +
           "): " + std::strerror(readOnlyWhy);
    return false;
  }
  const int op = (lockKindFor(holder) == LockKind::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  int rc;
  do {
    rc = ::flock(fd, op);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) {
      busy_ = true;
      why_ = holder == DataDirHolder::Station
                 ? "the data directory " + shownDir(dir) +
                       " is in use by a Ferrolin tool or by a program started with --single;"
                       " try again when it has ended"
                 : "the data directory " + shownDir(dir) +
                       " is in use by another Ferrolin program or tool; only one may use it"
                       " at a time";
    } else {
      why_ = "cannot lock the data directory " + shownDir(dir) + ": " + std::strerror(err);
    }
    return false;
  }
  fd_ = fd;
  if (holder == DataDirHolder::Station) {
    for (int n = 1; n <= kMaxStations && station_ == 0; ++n) {
      const int err = lockByte(fd_, n, RangeLock::Exclusive, 0);
      if (err == 0)
        station_ = n;
      else if (err != EAGAIN)
        break;
    }
    if (station_ == 0) {
      release();
      why_ = "no station number is free in the data directory " + shownDir(dir) +
             " (the lock file cannot be written, or " + std::to_string(kMaxStations) +
             " stations are running)";
      return false;
    }
  }
  return true;
}

void DataDirLock::release() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor drops the locks
  fd_ = -1;
  station_ = 0;
}

bool DataDirTurn::acquire(const std::string& dir, int waitMs) {
  release();
  const int fd = openRetrying(joinPath(dir, kDataDirLockName), O_RDWR);
  if (fd < 0) return errno == ENOENT || errno == EACCES || errno == EROFS;
  if (lockByte(fd, 0, RangeLock::Exclusive, waitMs) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void DataDirTurn::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool DataDirSetup::share(const std::string& dir, int waitMs) {
  if (fd_ >= 0) return true;  // shared or alone already
  return take(dir, false, waitMs);
}

bool DataDirSetup::alone(const std::string& dir, int waitMs) {
  if (alone_) return true;
  return take(dir, true, waitMs);
}

bool DataDirSetup::take(const std::string& dir, bool exclusive, int waitMs) {
  if (fd_ < 0) {
    fd_ = openRetrying(joinPath(dir, kDataDirLockName), O_RDWR | O_CREAT);
    if (fd_ < 0) {  // no lock file, no other station
      alone_ = exclusive;
      return true;
    }
  }
  // Two stations sharing the turn that both want it alone would wait for each other: the
  // shared turn goes first, and the table is looked for again once the turn is had.
  if (exclusive) lockByte(fd_, kSetupByte, RangeLock::Unlock, 0);
  const int err =
      lockByte(fd_, kSetupByte, exclusive ? RangeLock::Exclusive : RangeLock::Shared, waitMs);
  if (err == EAGAIN) {  // any other: a file without locks
    release();
    return false;
  }
  alone_ = exclusive;
  return true;
}

void DataDirSetup::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  alone_ = false;
}

std::string setupElsewhereText(const std::string& dir) {
  return "another station is setting up the data files in " + shownDir(dir) +
         "; start again when it has finished";
}

bool dataDirInUse(const std::string& dir) {
  const int fd = openRetrying(joinPath(dir, kDataDirLockName), O_RDONLY);
  if (fd < 0) return false;
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc < 0 && errno == EINTR);
  const bool inUse = rc < 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return inUse;
}

}  // namespace ferrolin::platform
