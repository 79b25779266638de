/*
 * Each call describes a byte range in a struct flock and passes it to fcntl, first with the
 * open-file command, then with the per-program one if that gives EINVAL. The waiting form polls
 * the non-waiting one; the query reads back the struct that the kernel overwrote.
 */
#include "platform/range_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace ferrolin::platform {

namespace {

struct flock rangeOf(off_t start, off_t length, RangeLock kind) {
  // Zeroed because the open-file commands demand l_pid 0.
  struct flock fl {};
  fl.l_type = kind == RangeLock::Exclusive ? F_WRLCK
              : kind == RangeLock::Shared  ? F_RDLCK
                                           : F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  return fl;
}

// The lock call of the open file, or the per-program one where the kernel has none (EINVAL).
int lockCall(int fd, int fileCommand, int programCommand, struct flock& fl) {
  const struct flock asked = fl;
  int rc;
  do {
    rc = ::fcntl(fd, fileCommand, &fl);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0 && errno == EINVAL) {
    fl = asked;
    do {
      rc = ::fcntl(fd, programCommand, &fl);
    } while (rc < 0 && errno == EINTR);
  }
  return rc < 0 ? -errno : 0;
}

}  // namespace

int setRangeLock(int fd, off_t start, off_t length, RangeLock kind) {
  struct flock fl = rangeOf(start, length, kind);
  const int rc = lockCall(fd, F_OFD_SETLK, F_SETLK, fl);
  // Systems may report a conflict as either errno; the retry loop tests only -EAGAIN.
  return rc == -EACCES ? -EAGAIN : rc;
}

int setRangeLockWaiting(int fd, off_t start, off_t length, RangeLock kind, int waitMs) {
  for (int waited = 0;; waited += 5) {
    const int rc = setRangeLock(fd, start, length, kind);
    // With waitMs 10 it tries at 0, 5 and 10; zero or less means one try.
    if (rc != -EAGAIN || waited >= waitMs) return rc;
    ::usleep(5000);
  }
}

int rangeLockHeld(int fd, off_t start, off_t length, RangeLock want, RangeLock& held) {
  // A query must name a real lock, so Unlock asks as Shared.
  struct flock fl = rangeOf(start, length, want == RangeLock::Exclusive ? want : RangeLock::Shared);
  const int rc = lockCall(fd, F_OFD_GETLK, F_GETLK, fl);
  if (rc < 0) return rc;
  held = fl.l_type == F_WRLCK   ? RangeLock::Exclusive
         : fl.l_type == F_RDLCK ? RangeLock::Shared
                                : RangeLock::Unlock;
  return 0;
}

}  // namespace ferrolin::platform
