// Stations: the fileblock's lock among the programs sharing the files, waiting for readers,
// the read leases and their keeper, the files' stamps and headers read again when another
// station has changed them (freshness), and a change published by its release.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "keyfiles/fileblock.h"

namespace ferrolin::keyfiles {

using namespace layout;

// ---- Stations -----------------------------------------------------------------------------

IsamError FileService::Impl::takeLock(Fileblock& fb, bool exclusive) {
  // A fileblock opened for reading may only share.
  exclusive = exclusive && !fb.readOnly;
  // A station waiting to change the files goes before new reads.
  if (!exclusive && !fb.leased && changeWaiting(fb)) return codes::kReadLockFailed;
  int rc = io->lock(fb.dataFd, exclusive ? FileIo::Lock::Exclusive : FileIo::Lock::Shared);
  if (rc == -EAGAIN && exclusive) rc = waitForReaders(fb);
  if (rc == -EAGAIN) return exclusive ? codes::kLockFailed : codes::kReadLockFailed;
  if (rc < 0) return hostFailure(rc, fb.names.data, false);
  fb.held = exclusive;
  if (exclusive) fb.leased = false;
  return 0;
}

void FileService::Impl::dropLock(Fileblock& fb) {
  io->lock(fb.dataFd, FileIo::Lock::Unlock);
  fb.held = false;
  fb.leased = false;
}

bool FileService::Impl::changeWaiting(Fileblock& fb) {
  FileIo::Lock held = FileIo::Lock::Unlock;
  return io->lockHeld(fb.dataFd, FileIo::LockByte::Turnstile, FileIo::Lock::Shared, held) == 0 &&
         held != FileIo::Lock::Unlock;
}

int FileService::Impl::waitForReaders(Fileblock& fb) {
  auto othersHold = [&] {
    FileIo::Lock held = FileIo::Lock::Unlock;
    if (io->lockHeld(fb.dataFd, FileIo::LockByte::Files, FileIo::Lock::Exclusive, held) < 0)
      return FileIo::Lock::Exclusive;
    return held;
  };
  if (othersHold() != FileIo::Lock::Shared) return -EAGAIN;  // a change: not waited for
  // This station's own lease would keep another waiting station out, as its keeps this one.
  if (fb.leased) dropLock(fb);
  const bool turnstile =
      io->lock(fb.dataFd, FileIo::Lock::Exclusive, FileIo::LockByte::Turnstile) == 0;
  const auto until = std::chrono::steady_clock::now() + kChangeWait;
  int rc = -EAGAIN;
  while (rc == -EAGAIN && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    rc = io->lock(fb.dataFd, FileIo::Lock::Exclusive);
    if (rc == -EAGAIN && othersHold() == FileIo::Lock::Exclusive) break;
  }
  if (turnstile) io->lock(fb.dataFd, FileIo::Lock::Unlock, FileIo::LockByte::Turnstile);
  return rc;
}

void FileService::Impl::startLeaseKeeper() {
  leaseKeeperStop = false;
  leaseKeeper = std::thread([this] { keepLeases(); });
}

void FileService::Impl::stopLeaseKeeper() {
  if (!leaseKeeper.joinable()) return;
  {
    std::lock_guard<std::recursive_mutex> g(leaseMutex);
    leaseKeeperStop = true;
  }
  leaseWake.notify_one();
  leaseKeeper.join();
}

void FileService::Impl::keepLeases() {
  std::unique_lock<std::recursive_mutex> g(leaseMutex);
  while (!leaseKeeperStop) {
    const auto now = std::chrono::steady_clock::now();
    auto next = std::chrono::steady_clock::time_point::max();
    for (const auto& f : open) {
      if (!f->leased) continue;
      if (f->leaseUntil <= now) {
        dropLock(*f);
      } else {
        next = std::min(next, f->leaseUntil);
      }
    }
    if (next == std::chrono::steady_clock::time_point::max())
      leaseWake.wait(g);
    else
      leaseWake.wait_until(g, next);
  }
}

IsamError FileService::Impl::takeStamps(Fileblock& fb, FileStamp& data, FileStamp& index) {
  if (int rc = io->stamp(fb.dataFd, data); rc < 0) return hostFailure(rc, fb.names.data, false);
  index = FileStamp{};
  if (fb.indexFd >= 0) {
    if (int rc = io->stamp(fb.indexFd, index); rc < 0)
      return hostFailure(rc, fb.names.index, false);
  }
  return 0;
}

IsamError FileService::Impl::readHeaders(Fileblock& fb) {
  std::uint8_t h[kDataHeaderSize];
  if (IsamError e = readAt(fb.dataFd, h, sizeof h, 0)) return e;
  // A station that died in the middle of a change left its mark: the files want a rebuild.
  // Through the journal the mark stands for the cycle, and the journal answers for it.
  if (h[kInUseOffset] != 0 && !fb.journal) {
    noteFailure(fb.names.data, 0, "still marked in use: a change was not completed");
    return codes::kFileDefect;
  }
  decodeDataCounts(fb, h);
  fb.rows = 0;
  for (IndexState& ix : fb.indexes) {
    std::uint8_t ih[kIndexHeaderSize];
    if (IsamError e = readAt(fb.indexFd, ih, sizeof ih, ix.base)) return e;
    decodeIndexCounts(ix, ih);
    ix.headerDirty = false;
    fb.rows = std::max(fb.rows, ix.highestPage);
  }
  return checkSizes(fb);
}

IsamError FileService::Impl::refresh(Fileblock& fb) {
  // A station that died between its commit and its writes in place is finished first.
  if (IsamError e = finishOthers(fb)) return e;
  FileStamp data, index;
  if (IsamError e = takeStamps(fb, data, index)) return e;
  if (fb.stamped && data == fb.dataStamp && index == fb.indexStamp) return 0;
  dropPages(fb);
  fb.stamped = false;
  if (IsamError e = readHeaders(fb)) return e;
  // A position inside the old pages means nothing now: the next step searches again from
  // the entry the caller last got, as a step without a position does.
  for (IndexState& ix : fb.indexes)
    if (ix.current && !ix.rewound) ix.current = false;
  fb.dataStamp = data;
  fb.indexStamp = index;
  fb.stamped = true;
  return 0;
}

IsamError FileService::Impl::release(Fileblock& fb) {
  if (!fb.inUse && !fb.unpublished) return 0;
  IsamError e = fb.inUse ? writeBack(fb, true) : 0;
  FileStamp data, index;
  if (!e) e = takeStamps(fb, data, index);
  // Changes within the clock's tick leave the stamps as they were: moved on by hand, so
  // the other stations see that the files changed.
  if (!e && fb.stamped && data == fb.dataStamp) {
    io->touch(fb.dataFd, data);
    e = takeStamps(fb, data, index);
  }
  if (!e && fb.stamped && fb.indexFd >= 0 && index == fb.indexStamp) {
    io->touch(fb.indexFd, index);
    e = takeStamps(fb, data, index);
  }
  if (e) {
    fb.stamped = false;
    return e;
  }
  fb.dataStamp = data;
  fb.indexStamp = index;
  fb.stamped = true;
  fb.unpublished = false;
  return 0;
}

}  // namespace ferrolin::keyfiles
