// Byte-range locks on an open file: the one primitive under the record service's station
// locks (keyfiles/fileio) and the data directory's lock (datadir_lock). The locks belong to
// the open file itself, so two opens of one file in one program exclude each other too;
// where the kernel has no such locks the classic per-program ones are used. They hold
// between programs and go with the file's last descriptor, so a program that ends in any
// way leaves nothing locked.
#pragma once

#include <sys/types.h>

namespace ferrolin::platform {

enum class RangeLock { Unlock, Shared, Exclusive };

// Sets (or, with Unlock, drops) the lock on length bytes from start, without waiting.
// 0; -EAGAIN while another holder has a lock in the way; another -errno when the file takes
// no such lock.
int setRangeLock(int fd, off_t start, off_t length, RangeLock kind);
// The same, trying again every 5 ms while another holder is in the way, for waitMs at most
// (-EAGAIN when the wait ran out).
int setRangeLockWaiting(int fd, off_t start, off_t length, RangeLock kind, int waitMs);
// The lock another holder has on the bytes that keeps this one from taking `want` there
// (Unlock: none). 0 or -errno.
int rangeLockHeld(int fd, off_t start, off_t length, RangeLock want, RangeLock& held);

}  // namespace ferrolin::platform
