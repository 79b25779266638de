#include "platform/datadir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/files.h"

namespace ferrolin::platform {

LockKind lockKindFor(DataDirHolder holder) {
  switch (holder) {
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

int openLockFile(const std::string& path) {
  // O_CLOEXEC: a printer spooler started from the program must not inherit the lock and
  // keep the directory locked after the program has ended.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) {
    // A directory we may not write into can still be locked through an existing file.
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
  }
  return fd;
}

}  // namespace

bool DataDirLock::acquire(const std::string& dir, DataDirHolder holder) {
  release();
  busy_ = false;
  why_.clear();
  const std::string path = joinPath(dir, kDataDirLockName);
  int fd = openLockFile(path);
  if (fd < 0) {
    why_ = "cannot lock the data directory " + shownDir(dir) + " (" + path +
           "): " + std::strerror(errno);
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
      why_ = "the data directory " + shownDir(dir) +
             " is in use by another Ferrolin program or tool; only one may use it at a time";
    } else {
      why_ = "cannot lock the data directory " + shownDir(dir) + ": " + std::strerror(err);
    }
    return false;
  }
  fd_ = fd;
  return true;
}

void DataDirLock::release() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor drops the lock
  fd_ = -1;
}

bool dataDirInUse(const std::string& dir) {
  int fd;
  do {
    fd = ::open(joinPath(dir, kDataDirLockName).c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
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
