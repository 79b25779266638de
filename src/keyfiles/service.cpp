// The service's calls and the guard every call passes (Impl::Op: one call at a time, the
// fileblock's lock or read lease taken and the files looked at again, the failure noted):
// start and stop, fileblocks (create, open, flush, close, lock), records and transactions.
// What a change leaves for the commit is written in writeback.cpp; the stations' locks,
// freshness and read leases are stations.cpp.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "keyfiles/fileblock.h"
#include "platform/doserror.h"
#include "platform/hostinfo.h"

namespace ferrolin::keyfiles {

using namespace layout;

// ---- Impl basics --------------------------------------------------------------------------

FileService::Impl::Impl(FileService& s, const FileServiceOptions& o)
    : self(s), options(o), io(o.io ? o.io : &HostFileIo::instance()) {}

IsamError FileService::Impl::mapErrno(int negErrno, bool onOpen) {
  platform::DosError d = platform::dosErrorFromErrno(-negErrno);
  if (d.driveNotReady) return codes::kDriveNotReady;
  switch (d.code) {
    case platform::kDosFileNotFound:
      return codes::kFileNotFound;
    case platform::kDosPathNotFound:
      return codes::kInvalidPathName;
    case platform::kDosTooManyOpenFiles:
      return codes::kTooManyOpenFiles;
    case platform::kDosInvalidHandle:
      return codes::kInvalidHandle;
    case platform::kDosInvalidAccess:
      return onOpen ? codes::kInvalidAccessCode : codes::kUndefinedError;
    default:
      return codes::kUndefinedError;
  }
}

// ---- What a failure concerned -----------------------------------------------------------

std::string FileFailure::fileName() const {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FileFailure::reason() const {
  return osError != 0 ? platform::osReasonText(osError) : damage;
}

std::string FileFailure::line() const {
  if (path.empty()) return {};
  const std::string why = reason();
  return why.empty() ? fileName() : fileName() + ": " + why;
}

bool FileFailure::isDamage() const {
  return osError == 0 || platform::osErrorIsFileDamage(osError);
}

std::string FileService::Impl::pathOf(int fd) const {
  auto it = fdPaths.find(fd);
  return it == fdPaths.end() ? std::string() : it->second;
}

void FileService::Impl::noteFailure(const std::string& path, int osError, const char* damage) {
  FileFailure& f = self.failure_;
  if (!f.path.empty() || path.empty()) return;
  f.path = path;
  f.osError = osError;
  f.damage = damage ? damage : "";
}

IsamError FileService::Impl::hostFailure(int negErrno, const std::string& path, bool onOpen) {
  noteFailure(path, -negErrno);
  return mapErrno(negErrno, onOpen);
}

Fileblock* FileService::Impl::ownerOf(int fd) const {
  if (fd < 0) return nullptr;
  if (opening && (opening->dataFd == fd || opening->indexFd == fd)) return opening;
  for (const auto& f : open)
    if (f->dataFd == fd || f->indexFd == fd) return f.get();
  return nullptr;
}

IsamError FileService::Impl::readAt(int fd, void* buf, std::size_t n, long long off) {
  if (off < 0) return codes::kReadError;
  // Through the journal: what is not yet in place is read from memory.
  const Fileblock* owner = journaled() ? ownerOf(fd) : nullptr;
  const Overlay* over[2] = {nullptr, nullptr};
  if (owner) {
    const bool index = owner->indexFd == fd;
    over[0] = index ? &owner->unappliedIndex : &owner->unappliedData;
    over[1] = index ? &owner->pendingIndex : &owner->pendingData;
    if (over[0]->empty() && over[1]->empty()) owner = nullptr;
  }
  auto* const start = static_cast<std::uint8_t*>(buf);
  const long long from = off;
  const std::size_t total = n;
  auto* p = start;
  while (n > 0) {
    long long got = io->read(fd, p, n, off);
    if (got < 0) return hostFailure(static_cast<int>(got), pathOf(fd), false);
    if (got == 0) {  // short read: the file ends, unless what follows is not yet in place
      if (owner &&
          std::max(over[0]->end(), over[1]->end()) >= from + static_cast<long long>(total)) {
        std::memset(p, 0, n);
        break;
      }
      noteFailure(pathOf(fd), 0, "ends early");
      return codes::kReadError;
    }
    p += got;
    off += got;
    n -= static_cast<std::size_t>(got);
  }
  if (owner) {
    over[0]->patch(from, start, total);
    over[1]->patch(from, start, total);
  }
  return 0;
}

IsamError FileService::Impl::writeAt(int fd, const void* buf, std::size_t n, long long off) {
  if (off < 0) return codes::kWriteError;
  // Through the journal nothing is written in place before its commit.
  if (Fileblock* owner = journaled() ? ownerOf(fd) : nullptr; owner && owner->journal) {
    (owner->indexFd == fd ? owner->pendingIndex : owner->pendingData)
        .write(off, static_cast<const std::uint8_t*>(buf), n);
    return 0;
  }
  written(fd);
  const auto* p = static_cast<const std::uint8_t*>(buf);
  while (n > 0) {
    long long put = io->write(fd, p, n, off);
    if (put < 0) return hostFailure(static_cast<int>(put), pathOf(fd), false);
    if (put == 0) {  // short write: the disk is full
      noteFailure(pathOf(fd), 0, "not written in full");
      return codes::kWriteError;
    }
    p += put;
    off += put;
    n -= static_cast<std::size_t>(put);
  }
  return 0;
}

IsamError FileService::Impl::commit(int fd) {
  if (!options.commitToDisk || fd < 0) return 0;
  int rc = io->commit(fd);
  return rc < 0 ? hostFailure(rc, pathOf(fd), false) : 0;
}

void FileService::Impl::written(int fd) {
  for (const auto& f : open) {
    if (f->dataFd == fd) f->dataCommitted = false;
    if (f->indexFd == fd) f->indexCommitted = false;
  }
}

IsamError FileService::Impl::commitFile(Fileblock& fb, bool index) {
  bool& committed = index ? fb.indexCommitted : fb.dataCommitted;
  if (committed) return 0;
  if (IsamError e = commit(index ? fb.indexFd : fb.dataFd)) return e;
  committed = true;
  return 0;
}

Fileblock* FileService::Impl::registered(FileblockHandle h) const {
  for (const auto& f : open)
    if (f.get() == h) return f.get();
  return nullptr;
}

// ---- Common checks ------------------------------------------------------------------------

namespace {

// Failures of the disk itself, as opposed to refusals of the operation (a duplicate key, a
// record number out of range), which change nothing.
bool diskFailure(IsamError e) {
  switch (e) {
    case codes::kInvalidPathName:
    case codes::kTooManyOpenFiles:
    case codes::kInvalidHandle:
    case codes::kInvalidAccessCode:
    case codes::kReadError:
    case codes::kWriteError:
    case codes::kDriveNotReady:
    case codes::kUndefinedError:
      return true;
    default:
      return false;
  }
}

}  // namespace

FileService::Impl::Op::~Op() {
  if (fb && changes && fb->inUse && !fb->readOnly && !fb->journal && diskFailure(impl.status()))
    fb->keepMark = true;
  // Inside a transaction a change keeps its lock until the commit.
  if (fb && ownLock && impl.txDepth > 0 && fb->inUse) {
    fb->unlockAtCommit = true;
    ownLock = false;
  }
  if (fb && ownLock) {
    // A change made outside the caller's lock is written back before the lock goes, so
    // that the next station to look finds it complete; one that could not be written back
    // keeps the lock (a station writes only under its lock).
    IsamError e = fb->held ? impl.release(*fb) : 0;
    if (!e) impl.dropLock(*fb);
    if (e && impl.status() == 0) impl.status() = e;
  }
  // 10140 on a fileblock opened read-only means a write was refused.
  if (fb && fb->readOnly && impl.status() == codes::kUndefinedError)
    impl.status() = codes::kLockPrevents;
  // A failure that met no file of its own still names the table it concerned.
  if (fb && impl.status() != 0) impl.noteFailure(fb->names.data, 0);
  if (entered) impl.busy = false;
}

bool FileService::Impl::Op::enter() {
  if (!impl.started) return fail(codes::kNotStarted);
  if (impl.stations() && !guard.owns_lock())
    guard = std::unique_lock<std::recursive_mutex>(impl.leaseMutex);
  if (impl.busy) return fail(codes::kRecursiveCall);
  impl.busy = true;
  entered = true;
  return true;
}

Fileblock* FileService::Impl::Op::fileblock(FileblockHandle h) {
  if (!enter()) return nullptr;
  Fileblock* f = h ? impl.registered(h) : nullptr;
  if (!f || f->signature != Fileblock::kSignature) {
    fail(codes::kInvalidFileblock);
    return nullptr;
  }
  fb = f;
  if (!bare && impl.stations() && f->lockDepth == 0) {
    // Outside the caller's lock, the operation locks for itself: a change alone, a read
    // shared with other readers; either way it starts from the files as they are now.
    if (!changes && f->leased) {
      const auto now = std::chrono::steady_clock::now();
      const bool look = now - f->leaseChecked >= kLeaseCheck;
      if (!look || !impl.changeWaiting(*f)) {
        if (look) f->leaseChecked = now;
        f->leaseUntil = now + kLease;
        return f;  // no station can have changed the files while the lease was held
      }
      impl.dropLock(*f);  // this read waits for the other station's change
    }
    IsamError e = impl.takeLock(*f, changes);  // a lease held becomes the change's lock
    // A read waits a moment for a change in progress, which is short.
    for (int tries = 0; tries < 100 && e == codes::kReadLockFailed; ++tries) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      e = impl.takeLock(*f, false);
    }
    if (e) {
      fail(e);
      return nullptr;
    }
    if (IsamError e2 = impl.refresh(*f)) {
      impl.dropLock(*f);
      fail(e2);
      return nullptr;
    }
    if (changes) {
      ownLock = true;
    } else {
      f->leased = true;
      f->leaseChecked = std::chrono::steady_clock::now();
      f->leaseUntil = f->leaseChecked + kLease;
      impl.leaseWake.notify_one();
    }
  }
  return f;
}

IndexState* FileService::Impl::Op::index(FileblockHandle h, int k) {
  Fileblock* f = fileblock(h);
  if (!f) return nullptr;
  if (k < 1 || k > f->keyCount) {
    fail(codes::kInvalidKeyNumber);
    return nullptr;
  }
  return &f->indexes[static_cast<std::size_t>(k - 1)];
}

// ---- Service ------------------------------------------------------------------------------

FileService::FileService() : FileService(FileServiceOptions{}) {}

FileService::FileService(const FileServiceOptions& options)
    : impl_(std::make_unique<Impl>(*this, options)) {}

FileService::~FileService() {
  if (!impl_ || !impl_->started) return;
  impl_->stopLeaseKeeper();
  // The exit hook: every fileblock still open is written back and closed. One that cannot be
  // written back keeps its in-use mark on disk; its files are closed all the same.
  impl_->busy = false;
  // A transaction still open, or one whose commit failed, is an action not completed: it
  // goes, whole.
  for (auto& [dir, j] : impl_->journals)
    if (impl_->txDepth > 0 || j->commitFailed) impl_->rollbackJournal(*j);
  impl_->txDepth = 0;
  while (!impl_->open.empty()) {
    Fileblock& fb = *impl_->open.back();
    // A station writes only under its lock; what it changed outside one (a failed change)
    // keeps its mark on the disk.
    if (!fb.readOnly && (!impl_->stations() || fb.held)) impl_->writeBack(fb, true);
    if (fb.journal) impl_->leaveJournal(fb);
    impl_->closeFiles(fb);
    impl_->dropPages(fb);
    impl_->open.pop_back();
  }
  for (auto& [dir, j] : impl_->journals) {
    impl_->checkpointJournal(*j, true);
    impl_->closeJournal(*j);
  }
  impl_->journals.clear();
  impl_->releasePool();
  impl_->started = false;
}

bool FileService::started() const {
  return impl_->started;
}

std::size_t FileService::pageBufferCount() const {
  return impl_->countedBuffers;
}

std::int32_t FileService::startFileService(bool /*networked*/, std::int32_t minFreeHeap,
                                           std::uint16_t /*emsPageBuffers*/) {
  isamError_ = 0;
  if (impl_->started) {
    isamError_ = codes::kAlreadyStarted;
    return 0;
  }
  // No expanded memory here: every buffer comes from the budget, taken while what is left
  // exceeds minFreeHeap plus one buffer. From 0x40000000 on, that amount is set aside and the
  // budget only serves to reach the minimum.
  long long budget =
      static_cast<long long>(impl_->options.pageBufferBudget
                                 ? impl_->options.pageBufferBudget
                                 : static_cast<std::size_t>(platform::pageBufferBudgetBytes()));
  long long reserve = minFreeHeap;
  bool minimumOnly = false;
  if (minFreeHeap >= 0x40000000) {
    reserve = minFreeHeap - 0x40000000;
    minimumOnly = true;
  }
  if (reserve < 0) reserve = 0;
  long long count = budget > reserve ? (budget - reserve - 1) / kBufferCharge : 0;
  if (minimumOnly) count = std::min<long long>(count, kMinPageBuffers);
  if (count < kMinPageBuffers) {
    isamError_ = codes::kTooFewPageBuffers;
    return 0;
  }
  impl_->allocatePool(static_cast<std::size_t>(count));
  impl_->started = true;
  if (impl_->stations()) impl_->startLeaseKeeper();
  return static_cast<std::int32_t>(std::min<long long>(count, 0xFFFF));
}

void FileService::stopFileService() {
  isamError_ = 0;
  if (!impl_->started) {
    isamError_ = codes::kNotStarted;
    return;
  }
  if (impl_->busy) {
    isamError_ = codes::kRecursiveCall;
    return;
  }
  IsamError first = 0;
  std::vector<FileblockHandle> handles;
  for (const auto& f : impl_->open) handles.push_back(f.get());
  for (FileblockHandle h : handles) {
    closeFileblock(h);
    if (isamError_ && !first) first = isamError_;
  }
  isamError_ = first;
  if (first) return;
  for (auto& [dir, j] : impl_->journals) {
    if (IsamError e = impl_->checkpointJournal(*j, true)) {
      isamError_ = e;
      return;
    }
    impl_->closeJournal(*j);
  }
  impl_->journals.clear();
  impl_->stopLeaseKeeper();
  impl_->releasePool();
  impl_->started = false;
}

void FileService::flushAllFileblocks() {
  Impl::Op op(*impl_);
  if (!op.enter()) return;
  if (impl_->txDepth > 0) return;  // the transaction's commit flushes
  for (const auto& f : impl_->open) {
    if (f->readOnly || !f->inUse) continue;
    if (impl_->stations() && !f->held) continue;  // written back when its lock ended
    // The caller flushes when its change is complete: a failure it has recovered from (a
    // retry that worked) no longer needs the mark.
    f->keepMark = false;
    // Under the lock the stamps move on now: the unlock that follows finds nothing to do.
    if (IsamError e = impl_->stations() ? impl_->release(*f) : impl_->writeBack(*f, true)) {
      op.done(e);
      return;
    }
  }
}

// ---- Create -------------------------------------------------------------------------------

void FileService::createFileblock(std::string_view name, std::int32_t recordLength, int keyCount,
                                  const KeyDescription& keys) {
  Impl::Op op(*impl_);
  if (!op.enter()) return;
  IsamError e = 0;
  if (recordLength < 22) e = codes::kBadRecordLength;
  if (keyCount > kMaxKeys || keyCount < 0) e = codes::kBadKeyCount;
  if (e) {
    op.done(e);
    return;
  }
  const FileNames names = fileNamesFor(name);
  if (impl_->journaled()) {
    IsamError je = 0;
    Journal* j = impl_->journalFor(names.data, false, je);
    if (!j) {
      op.done(je);
      return;
    }
    // What the journal still holds of an old table of this name must not land on the new.
    if (j->end > journal::kHeaderSize)
      if (IsamError ce = impl_->checkpointJournal(*j, true)) {
        op.done(ce);
        return;
      }
    if (j->users == 0) {
      impl_->closeJournal(*j);
      impl_->journals.erase(j->dir);
    }
  }
  op.done(impl_->createFileblock(names, recordLength, keyCount, keys));
}

IsamError FileService::Impl::createFileblock(const FileNames& names, std::int32_t recordLength,
                                             int keyCount, const KeyDescription& keys) {
  for (const std::string* p : {&names.data, &names.index, &names.dialog}) {
    std::string found = io->find(*p);
    if (!found.empty()) io->remove(found);
  }
  int dfd = io->open(names.data, FileIo::Mode::Create);
  if (dfd < 0) return hostFailure(dfd, names.data, true);
  track(dfd, names.data);
  int ifd = -1;
  auto undo = [&](IsamError e) {
    io->close(dfd);
    io->remove(names.data);
    if (ifd >= 0) {
      io->close(ifd);
      io->remove(names.index);
    }
    return e;
  };
  Fileblock fb;
  fb.recordLength = recordLength;
  fb.keyField = keyCount;
  std::uint8_t h[kDataHeaderSize];
  encodeDataHeader(fb, h, false);
  // Record 0 is L bytes: zeros under the header.
  if (int rc = io->truncate(dfd, recordLength); rc < 0) {
    noteFailure(names.data, -rc);
    return undo(codes::kWriteError);
  }
  if (IsamError e = writeAt(dfd, h, sizeof h, 0)) return undo(e);
  if (keyCount > 0) {
    long long row = 0;
    for (int i = 0; i < keyCount; ++i) {
      int k = keys.pairs[static_cast<std::size_t>(i)].maxKeyLength;
      if (k < 1 || k > kMaxKeyLength) return undo(codes::kBadKeyLength);
      row += pageSizeFor(k);
    }
    ifd = io->open(names.index, FileIo::Mode::Create);
    if (ifd < 0) return undo(hostFailure(ifd, names.index, true));
    track(ifd, names.index);
    if (int rc = io->truncate(ifd, row); rc < 0) {
      noteFailure(names.index, -rc);
      return undo(codes::kWriteError);
    }
    long long base = 0;
    for (int i = 0; i < keyCount; ++i) {
      IndexState ix;
      ix.pageSize = pageSizeFor(keys.pairs[static_cast<std::size_t>(i)].maxKeyLength);
      ix.duplicates = keys.pairs[static_cast<std::size_t>(i)].duplicates != 0;
      std::uint8_t ih[kIndexHeaderSize];
      encodeIndexHeader(ix, ih);
      if (IsamError e = writeAt(ifd, ih, sizeof ih, base)) return undo(e);
      base += ix.pageSize;
    }
    if (IsamError e = commit(ifd)) return undo(e);
  }
  if (IsamError e = commit(dfd)) return undo(e);
  io->close(dfd);
  if (ifd >= 0) io->close(ifd);
  return 0;
}

// ---- Open ---------------------------------------------------------------------------------

void FileService::openFileblock(FileblockHandle& handle, std::string_view name, bool readOnly,
                                bool allReadOnly, bool /*saveMode*/, bool /*networked*/) {
  Impl::Op op(*impl_);
  if (!op.enter()) return;
  auto fb = std::make_unique<Fileblock>();
  fb->readOnly = readOnly || allReadOnly;
  if (IsamError e = impl_->openFileblock(*fb, fileNamesFor(name), fb->readOnly)) {
    impl_->closeFiles(*fb);
    if (fb->journal) {
      ++fb->journal->users;
      impl_->leaveJournal(*fb);
    }
    op.done(e);
    return;
  }
  if (fb->journal) ++fb->journal->users;
  if (impl_->stations()) {
    // The headers were read under a shared lock; what the files looked like then.
    if (fb->lockedAtOpen) {
      IsamError e = impl_->takeStamps(*fb, fb->dataStamp, fb->indexStamp);
      impl_->dropLock(*fb);
      if (e) {
        impl_->closeFiles(*fb);
        op.done(e);
        return;
      }
      fb->stamped = true;
    }
  }
  fb->id = impl_->nextId++;
  handle = fb.get();
  impl_->open.push_back(std::move(fb));
}

IsamError FileService::Impl::openFileblock(Fileblock& fb, const FileNames& names, bool readOnly) {
  const FileIo::Mode mode = readOnly ? FileIo::Mode::ReadOnly : FileIo::Mode::ReadWrite;
  fb.names = names;
  // 0. The directory's journal: committed transactions are put in place before anything of
  // the files is read.
  // A journal that cannot be had is reported once the table itself has opened: a directory
  // that may not be written to names the table first, as it always did.
  IsamError journalError = 0;
  FileFailure journalFailure;
  if (journaled()) {
    fb.journal = journalFor(names.data, readOnly, journalError);
    if (!fb.journal) {
      journalFailure = self.failure_;
      self.failure_ = FileFailure{};
    }
  }
  opening = &fb;
  struct OpeningEnds {
    Fileblock*& p;
    ~OpeningEnds() { p = nullptr; }
  } openingEnds{opening};
  // 1. A dialog file, when there is one.
  std::string dialogPath = io->find(names.dialog);
  int dialogFd = -1;
  if (!dialogPath.empty()) {
    dialogFd = io->open(dialogPath, mode);
    if (dialogFd < 0) return hostFailure(dialogFd, dialogPath, true);
    track(dialogFd, dialogPath);
  }
  struct DialogCloser {
    FileIo* io;
    int& fd;
    ~DialogCloser() {
      if (fd >= 0) io->close(fd);
    }
  } closer{io, dialogFd};

  // 2. The data file and its header.
  std::string dataPath = io->find(names.data);
  if (dataPath.empty()) {
    noteFailure(names.data, ENOENT);
    return codes::kFileNotFound;
  }
  fb.names.data = dataPath;
  // Read-only, the journal is not replayed: its committed images are read instead.
  if (fb.journal && fb.journal->readOnly && fb.journal->damage.empty()) {
    auto w = replayed.writes.find(nameOf(dataPath));
    if (w != replayed.writes.end()) fb.unappliedData = w->second;
  }
  fb.dataFd = io->open(dataPath, mode);
  if (fb.dataFd < 0) {
    IsamError e = hostFailure(fb.dataFd, dataPath, true);
    fb.dataFd = -1;
    return e;
  }
  track(fb.dataFd, dataPath);
  if (journalError) {
    self.failure_ = journalFailure;
    return journalError;
  }
  if (stations()) {
    // Another station's change in progress ends soon: waited for, a little, so that the
    // headers are read whole. A station holding its lock for longer leaves the headers to
    // the first operation, which reads them again under its lock.
    IsamError e = codes::kReadLockFailed;
    for (int tries = 0; tries < 20 && e == codes::kReadLockFailed; ++tries) {
      e = takeLock(fb, false);
      if (e == codes::kReadLockFailed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (e && e != codes::kReadLockFailed) return e;
    fb.lockedAtOpen = e == 0;
  }
  std::uint8_t h[kDataHeaderSize];
  if (IsamError e = readAt(fb.dataFd, h, sizeof h, 0)) return e;
  decodeDataCounts(fb, h);
  fb.recordLength = rd32(h + 12);
  fb.keyField = rd32(h + 16);
  fb.keyCount = static_cast<std::uint8_t>(fb.keyField);
  if (fb.keyCount > kMaxKeys) {
    noteFailure(dataPath, 0, "damaged header");
    return codes::kTooManyKeys;
  }
  // A record length no writer can have stored: the header is damaged.
  if (fb.recordLength < 22) {
    noteFailure(dataPath, 0, "damaged header");
    return codes::kFileDefect;
  }

  // 3. The index file and 4. its headers.
  if (fb.keyCount > 0) {
    std::string indexPath = io->find(names.index);
    if (indexPath.empty()) {
      noteFailure(names.index, ENOENT);
      return codes::kFileDefect;
    }
    fb.names.index = indexPath;
    if (fb.journal && fb.journal->readOnly && fb.journal->damage.empty()) {
      auto w = replayed.writes.find(nameOf(indexPath));
      if (w != replayed.writes.end()) fb.unappliedIndex = w->second;
    }
    fb.indexFd = io->open(indexPath, mode);
    if (fb.indexFd < 0) {
      IsamError e = hostFailure(fb.indexFd, indexPath, true);
      fb.indexFd = -1;
      return e == codes::kTooManyOpenFiles || e == codes::kDriveNotReady ? e : codes::kFileDefect;
    }
    track(fb.indexFd, indexPath);
    fb.indexes.assign(static_cast<std::size_t>(fb.keyCount), IndexState{});
    long long base = 0;
    for (IndexState& ix : fb.indexes) {
      std::uint8_t ih[kIndexHeaderSize];
      if (IsamError e = readAt(fb.indexFd, ih, sizeof ih, base)) return e;
      long long p = rd32(ih + 12);
      if (p < kPageHeaderSize || (p - kPageHeaderSize) % kMaxItems != 0) {
        noteFailure(indexPath, 0, "damaged index header");
        return codes::kBadPageSize;
      }
      long long k = (p - kPageHeaderSize) / kMaxItems - 9;
      if (k < 1 || k > kMaxKeyLength) {
        noteFailure(indexPath, 0, "damaged index header");
        return codes::kMaxKeyLenTooSmall;
      }
      ix.keyLength = static_cast<int>(k);
      ix.itemSize = ix.keyLength + 9;
      ix.pageSize = static_cast<int>(p);
      ix.base = base;
      decodeIndexCounts(ix, ih);
      ix.duplicates = ih[20] != 0;
      ix.unusedByte = ih[21];
      fb.rows = std::max(fb.rows, ix.highestPage);
      base += p;
    }
    fb.rowSize = base;
  }

  // 5. The in-use mark (set for the moment by a station's change in progress when the
  // headers could not be read under a lock; that station clears it).
  if (h[kInUseOffset] != 0 && (!stations() || fb.lockedAtOpen) && !markAccounted(fb)) {
    if (fb.journal && !fb.journal->damage.empty()) {
      const std::string why = "still marked in use, and the journal " +
                              std::string(journal::kFileName) + " that would complete it " +
                              fb.journal->damage + " (kept as " + journal::kFileName +
                              journal::kDamagedSuffix + ")";
      noteFailure(dataPath, 0, why.c_str());
    } else {
      noteFailure(dataPath, 0, "still marked in use: a change was not completed");
    }
    return codes::kFileDefect;
  }

  // 6. The dialog file: clean, or a journal to replay; 7. closed and removed.
  if (dialogFd >= 0) {
    IsamError e = handleDialog(fb, dialogFd, readOnly);
    io->close(dialogFd);
    dialogFd = -1;
    if (e) return e;
    if (!readOnly) io->remove(dialogPath);
  }
  if (!fb.unappliedData.empty() || !fb.unappliedIndex.empty()) return 0;
  return !stations() || fb.lockedAtOpen ? checkSizes(fb) : 0;
}

// A mark set in the journal's current cycle: the journal answers for the table.
bool FileService::Impl::markAccounted(Fileblock& fb) {
  Journal* j = fb.journal;
  if (!j || !j->damage.empty() || j->fd < 0) return false;
  const std::string name = nameOf(fb.names.data);
  if (j->readOnly) return replayed.tables.count(name) > 0;
  if (j->marked.count(name)) return true;
  if (!stations()) return false;  // recovery at open cleared every mark of this program's
  if (lockJournal(*j)) return false;
  // Another station's checkpoint may have cleared the mark since it was read: then the table
  // stands alone. Otherwise the journal's current cycle must name it.
  std::uint8_t mark = 1;
  bool accounted = io->read(fb.dataFd, &mark, 1, kInUseOffset) == 1 && mark == 0;
  if (!accounted) {
    JournalScan s = scanJournal(j->fd, journal::kHeaderSize, false);
    accounted = s.damage.empty() && s.tables.count(name) > 0;
  }
  unlockJournal(*j);
  return accounted;
}

std::string FileService::Impl::nameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cheap checks of the headers against the files, so that a damaged header is refused at open
// instead of being written through: the data file holds at least every record the header
// counts (a longer one is what a crash after an append leaves, and stays usable), the
// counts and chain heads lie within them, and every index's page numbers lie inside the
// index file.
IsamError FileService::Impl::checkSizes(Fileblock& fb) {
  const std::string& dat = fb.names.data;
  auto defect = [&](const std::string& path, const char* what) {
    noteFailure(path, 0, what);
    return codes::kFileDefect;
  };
  const long long L = fb.recordLength;
  const long long dataSize = io->size(fb.dataFd);
  if (dataSize < 0) return hostFailure(static_cast<int>(dataSize), dat, false);
  if (fb.highestRecord < 0 || (fb.highestRecord + 1LL) * L > dataSize)
    return defect(dat, "shorter than the records its header counts");
  if (fb.deletedCount < 0 || fb.deletedCount > fb.highestRecord ||
      (fb.chainHead != -1 && (fb.chainHead < 1 || fb.chainHead > fb.highestRecord)) ||
      (fb.deletedCount == 0) != (fb.chainHead == -1))
    return defect(dat, "its header's deleted-record chain does not fit its records");
  if (fb.keyCount == 0) return 0;
  const std::string& ixp = fb.names.index;
  const long long indexSize = io->size(fb.indexFd);
  if (indexSize < 0) return hostFailure(static_cast<int>(indexSize), ixp, false);
  if ((fb.rows + 1LL) * fb.rowSize > indexSize)
    return defect(ixp, "shorter than the pages its headers count");
  for (const IndexState& ix : fb.indexes) {
    if (ix.highestPage < 0 || ix.entryCount < 0 || ix.root < 0 || ix.root > ix.highestPage ||
        (ix.root == 0) != (ix.entryCount == 0) ||
        (ix.freeHead != -1 && (ix.freeHead < 1 || ix.freeHead > ix.highestPage)) ||
        ix.freeCount < 0 || ix.freeCount > ix.highestPage ||
        (ix.freeCount == 0) != (ix.freeHead == -1))
      return defect(ixp, "an index header names pages outside the index");
  }
  return 0;
}

// ---- Close, lock, station ----------------------------------------------------------------

void FileService::closeFileblock(FileblockHandle& handle) {
  Impl::Op op(*impl_);
  if (!op.enter()) return;
  if (!handle) {
    op.done(codes::kInvalidFileblock);
    return;
  }
  Fileblock* fb = impl_->registered(handle);
  if (!fb) {
    op.done(codes::kNotOpen);
    return;
  }
  if (!fb->readOnly && (!impl_->stations() || fb->held)) {
    IsamError e = impl_->writeBack(*fb, true);
    if (!e && impl_->stations()) e = impl_->release(*fb);
    if (e) {
      op.done(e);
      return;
    }
  }
  fb->leased = false;
  IsamError je = fb->journal ? impl_->leaveJournal(*fb) : 0;
  IsamError e = impl_->closeFiles(*fb);  // drops the fileblock's locks with its files
  if (!e) e = je;
  impl_->dropPages(*fb);
  auto it = std::find_if(impl_->open.begin(), impl_->open.end(),
                         [&](const auto& p) { return p.get() == fb; });
  impl_->open.erase(it);
  handle = nullptr;
  op.done(e);
}

void FileService::lockFileblock(FileblockHandle handle) {
  Impl::Op op(*impl_);
  op.bare = true;
  Fileblock* fb = op.fileblock(handle);
  if (!fb || !impl_->stations()) return;
  if (fb->lockDepth > 0) {
    ++fb->lockDepth;
    return;
  }
  if (IsamError e = impl_->takeLock(*fb, true)) {  // a lease held becomes the lock
    op.done(e);
    return;
  }
  fb->leased = false;
  if (IsamError e = impl_->refresh(*fb)) {
    impl_->dropLock(*fb);
    op.done(e);
    return;
  }
  fb->lockDepth = 1;
}

void FileService::unlockFileblock(FileblockHandle handle) {
  Impl::Op op(*impl_);
  op.bare = true;
  Fileblock* fb = op.fileblock(handle);
  if (!fb || !impl_->stations() || fb->lockDepth == 0) return;
  if (--fb->lockDepth > 0) return;
  // A change inside a transaction keeps the fileblock locked until the commit.
  if (impl_->txDepth > 0 && fb->held && fb->inUse) {
    fb->unlockAtCommit = true;
    return;
  }
  IsamError e = fb->held ? impl_->release(*fb) : 0;
  if (fb->held) impl_->dropLock(*fb);
  op.done(e);
}

std::uint16_t FileService::stationNumber(FileblockHandle handle) {
  Impl::Op op(*impl_);
  op.bare = true;
  return op.fileblock(handle) ? impl_->options.station : 0;
}

// ---- Records ------------------------------------------------------------------------------

void FileService::addRecord(FileblockHandle handle, RecordRef& r, const void* buffer) {
  Impl::Op op(*impl_);
  op.changes = true;
  if (Fileblock* fb = op.fileblock(handle)) {
    op.done(impl_->addRecord(*fb, r, buffer));
    if (isamError_ == 0) impl_->noteChange(*fb, r);
  }
}

void FileService::readRecord(FileblockHandle handle, RecordRef r, void* buffer, bool) {
  Impl::Op op(*impl_);
  if (Fileblock* fb = op.fileblock(handle)) op.done(impl_->readRecord(*fb, r, buffer));
}

std::int32_t FileService::readRecords(FileblockHandle handle, RecordRef r, std::int32_t count,
                                      void* buffer) {
  Impl::Op op(*impl_);
  Fileblock* fb = op.fileblock(handle);
  if (!fb) return 0;
  std::int32_t read = 0;
  op.done(impl_->readRecords(*fb, r, count, buffer, read));
  return isamError_ == 0 ? read : 0;
}

void FileService::rewriteRecord(FileblockHandle handle, RecordRef r, const void* buffer, bool) {
  Impl::Op op(*impl_);
  op.changes = true;
  if (Fileblock* fb = op.fileblock(handle)) {
    op.done(impl_->rewriteRecord(*fb, r, buffer));
    if (isamError_ == 0) impl_->noteChange(*fb, r);
  }
}

void FileService::deleteRecord(FileblockHandle handle, RecordRef r) {
  Impl::Op op(*impl_);
  op.changes = true;
  if (Fileblock* fb = op.fileblock(handle)) {
    op.done(impl_->deleteRecord(*fb, r));
    if (isamError_ == 0) impl_->noteChange(*fb, r);
  }
}

void FileService::addRecord(FileblockHandle handle, RecordRef& r,
                            std::span<const std::uint8_t> buffer) {
  Impl::Op op(*impl_);
  op.changes = true;
  Fileblock* fb = op.fileblock(handle);
  if (!fb) return;
  if (buffer.size() != static_cast<std::size_t>(fb->recordLength))
    op.done(codes::kBadRecordLength);
  else
    op.done(impl_->addRecord(*fb, r, buffer.data()));
  if (isamError_ == 0) impl_->noteChange(*fb, r);
}

void FileService::readRecord(FileblockHandle handle, RecordRef r, std::span<std::uint8_t> buffer,
                             bool) {
  Impl::Op op(*impl_);
  Fileblock* fb = op.fileblock(handle);
  if (!fb) return;
  if (buffer.size() != static_cast<std::size_t>(fb->recordLength))
    op.done(codes::kBadRecordLength);
  else
    op.done(impl_->readRecord(*fb, r, buffer.data()));
}

void FileService::rewriteRecord(FileblockHandle handle, RecordRef r,
                                std::span<const std::uint8_t> buffer, bool) {
  Impl::Op op(*impl_);
  op.changes = true;
  Fileblock* fb = op.fileblock(handle);
  if (!fb) return;
  if (buffer.size() != static_cast<std::size_t>(fb->recordLength))
    op.done(codes::kBadRecordLength);
  else
    op.done(impl_->rewriteRecord(*fb, r, buffer.data()));
  if (isamError_ == 0) impl_->noteChange(*fb, r);
}

std::int32_t FileService::liveRecordCount(FileblockHandle handle) {
  Impl::Op op(*impl_);
  Fileblock* fb = op.fileblock(handle);
  return fb ? fb->highestRecord - fb->deletedCount : 0;
}

std::int32_t FileService::deletedRecordCount(FileblockHandle handle) {
  Impl::Op op(*impl_);
  Fileblock* fb = op.fileblock(handle);
  return fb ? fb->deletedCount : 0;
}

std::int32_t FileService::recordSlotCount(FileblockHandle handle) {
  Impl::Op op(*impl_);
  Fileblock* fb = op.fileblock(handle);
  return fb ? fb->highestRecord + 1 : 0;
}

std::int32_t FileService::recordLength(FileblockHandle handle) {
  Impl::Op op(*impl_);
  Fileblock* fb = op.fileblock(handle);
  return fb ? fb->recordLength : 0;
}

int FileService::indexCount(FileblockHandle handle) {
  Impl::Op op(*impl_);
  Fileblock* fb = op.fileblock(handle);
  return fb ? fb->keyCount : 0;
}

IsamError FileService::Impl::addRecord(Fileblock& fb, RecordRef& r, const void* buffer) {
  if (fb.readOnly) return codes::kUndefinedError;
  const long long L = fb.recordLength;
  if (fb.highestRecord < 0) return codes::kConsistency;
  if (fb.chainHead != -1) {
    // Reuse the most recently deleted record.
    std::int32_t head = fb.chainHead;
    if (head < 1 || head > fb.highestRecord) return codes::kConsistency;
    std::uint8_t linkBytes[4];
    if (IsamError e = readAt(fb.dataFd, linkBytes, 4, head * L)) return e;
    std::int32_t link = rd32(linkBytes);
    if (link != -1 && (link < 1 || link > fb.highestRecord)) return codes::kConsistency;
    if (IsamError e = ensureInUse(fb)) return e;
    if (IsamError e = writeAt(fb.dataFd, buffer, static_cast<std::size_t>(L), head * L)) {
      // Put the chain link back, or the chain on disk would be broken for good.
      if (writeAt(fb.dataFd, linkBytes, 4, head * L)) fb.damaged = e;
      return e;
    }
    fb.chainHead = link;
    fb.deletedCount = std::max(0, fb.deletedCount - 1);
    r = head;
    return 0;
  }
  if (fb.highestRecord == INT32_MAX) return codes::kWriteError;
  std::int32_t n = fb.highestRecord + 1;
  if (IsamError e = ensureInUse(fb)) return e;
  if (IsamError e = writeAt(fb.dataFd, buffer, static_cast<std::size_t>(L), n * L)) {
    io->truncate(fb.dataFd, n * L);
    return e;
  }
  fb.highestRecord = n;
  r = n;
  return 0;
}

IsamError FileService::Impl::readRecord(Fileblock& fb, RecordRef r, void* buffer) {
  if (r < 0) return codes::kReadError;
  const long long L = fb.recordLength;
  return readAt(fb.dataFd, buffer, static_cast<std::size_t>(L), r * L);
}

IsamError FileService::Impl::readRecords(Fileblock& fb, RecordRef r, std::int32_t count,
                                         void* buffer, std::int32_t& read) {
  read = 0;
  if (r < 0) return codes::kReadError;
  if (count <= 0) return 0;
  const long long L = fb.recordLength;
  auto* p = static_cast<std::uint8_t*>(buffer);
  if (!fb.pendingData.empty() || !fb.unappliedData.empty()) {
    // Records not yet in place: one by one, through them.
    for (; read < count; ++read)
      if (IsamError e =
              readAt(fb.dataFd, p + L * read, static_cast<std::size_t>(L), (r + read) * L))
        return read > 0 ? 0 : e;
    return 0;
  }
  const long long want = L * count;
  long long got = 0;
  while (got < want) {
    const long long n =
        io->read(fb.dataFd, p + got, static_cast<std::size_t>(want - got), r * L + got);
    // A failure after whole records were read is met again by the read that follows them.
    if (n < 0 && got < L) return hostFailure(static_cast<int>(n), pathOf(fb.dataFd), false);
    if (n <= 0) break;  // the file ends
    got += n;
  }
  read = static_cast<std::int32_t>(got / L);
  if (read > 0) return 0;
  noteFailure(pathOf(fb.dataFd), 0, "ends early");
  return codes::kReadError;
}

IsamError FileService::Impl::rewriteRecord(Fileblock& fb, RecordRef r, const void* buffer) {
  if (r == 0) return codes::kRecordZero;
  // Writing past the highest record would leave a slot outside every count.
  if (r < 0 || r > fb.highestRecord) return codes::kBadRecordNumber;
  if (fb.readOnly) return codes::kUndefinedError;
  // A rewrite is the first step of a change whose keys follow: marked like every change, so
  // a crash before the keys are moved leaves files that ask for a rebuild, not an index that
  // silently disagrees with its record.
  if (IsamError e = ensureInUse(fb)) return e;
  const long long L = fb.recordLength;
  return writeAt(fb.dataFd, buffer, static_cast<std::size_t>(L), r * L);
}

IsamError FileService::Impl::deleteRecord(Fileblock& fb, RecordRef r) {
  if (r <= 0 || r > fb.highestRecord) return codes::kBadRecordNumber;
  // Deleting the chain head again would link it to itself and hand the slot out forever.
  if (r == fb.chainHead) return codes::kBadRecordNumber;
  if (fb.readOnly) return codes::kUndefinedError;
  const long long L = fb.recordLength;
  std::uint8_t before[4];
  if (IsamError e = readAt(fb.dataFd, before, 4, r * L)) return e;
  if (IsamError e = ensureInUse(fb)) return e;
  std::uint8_t link[4];
  wr32(link, fb.chainHead);
  if (IsamError e = writeAt(fb.dataFd, link, 4, r * L)) {
    if (writeAt(fb.dataFd, before, 4, r * L)) fb.damaged = e;
    return e;
  }
  fb.chainHead = r;
  ++fb.deletedCount;
  return 0;
}

// ---- Transactions (the calls; the commit is in writeback.cpp) ------------------------

void FileService::beginTransaction() {
  Impl::Op op(*impl_);
  if (!op.enter()) return;
  ++impl_->txDepth;
}

void FileService::commitTransaction() {
  Impl::Op op(*impl_);
  if (!op.enter() || impl_->txDepth == 0) return;
  if (--impl_->txDepth > 0) return;
  op.done(impl_->endTransaction(true));
}

void FileService::rollbackTransaction() {
  Impl::Op op(*impl_);
  if (!op.enter()) return;
  if (impl_->txDepth == 0) {
    // Outside a transaction: what a failed commit kept for a retry goes.
    for (auto& [dir, j] : impl_->journals)
      if (j->commitFailed) impl_->rollbackJournal(*j);
    return;
  }
  impl_->txDepth = 0;
  op.done(impl_->endTransaction(false));
}

bool FileService::inTransaction() const {
  return impl_->txDepth > 0;
}

int FileService::replaceFile(const std::string& path, const void* data, std::size_t n) {
  Impl::Op op(*impl_);
  if (!op.enter()) return EINVAL;
  if (!impl_->journaled()) {
    int osError = 0;
    if (replaceWholeFile(*impl_->io, path, data, n, &osError) != 0) {
      impl_->noteFailure(path, osError ? osError : EIO);
      op.done(codes::kWriteError);
      return osError ? osError : EIO;
    }
    return 0;
  }
  const auto* p = static_cast<const std::uint8_t*>(data);
  IsamError e = impl_->stageWholeFile(path, std::vector<std::uint8_t>(p, p + n));
  if (!e && impl_->txDepth == 0) e = impl_->commitJournals();
  op.done(e);
  if (!e) return 0;
  return failure_.osError ? failure_.osError : EIO;
}

bool FileService::readFile(const std::string& path, std::vector<std::uint8_t>& out) {
  Impl::Op op(*impl_);
  if (!op.enter()) return false;
  Journal* j = nullptr;
  if (impl_->journaled()) {
    IsamError e = 0;
    j = impl_->journalFor(path, false, e);  // recovered before it is read
    if (!j) isamError_ = 0;                 // a directory that cannot be written: as it is
  }
  if (j) {
    for (auto* m : {&j->pendingFiles, &j->unappliedFiles}) {
      auto it = m->find(path);
      if (it != m->end()) {
        out = it->second;
        return true;
      }
    }
  }
  const std::string found = impl_->io->find(path);
  if (found.empty()) return false;
  int fd = impl_->io->open(found, FileIo::Mode::ReadOnly);
  if (fd < 0) return false;
  const long long size = impl_->io->size(fd);
  out.assign(static_cast<std::size_t>(std::max(0LL, size)), 0);
  long long got = 0;
  while (got < size) {
    long long n = impl_->io->read(fd, out.data() + got, static_cast<std::size_t>(size - got), got);
    if (n <= 0) break;
    got += n;
  }
  impl_->io->close(fd);
  out.resize(static_cast<std::size_t>(got));
  return size >= 0;
}

bool FileService::settleJournal(const std::string& dir, std::string* damage) {
  Impl::Op op(*impl_);
  if (!op.enter()) return false;
  if (damage) damage->clear();
  if (!impl_->journaled()) return true;
  const std::string d = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  if (impl_->io->find(d + journal::kFileName).empty()) return true;  // none: nothing to do
  IsamError e = 0;
  Journal* j = impl_->journalFor(d + journal::kFileName, false, e);
  if (!j) {
    op.done(e);
    return false;
  }
  if (damage) *damage = j->damage;
  e = impl_->checkpointJournal(*j, true);
  if (j->users == 0) {
    impl_->closeJournal(*j);
    impl_->journals.erase(j->dir);
  }
  op.done(e);
  return e == 0;
}

std::string FileService::journalDamage(const std::string& dir) const {
  auto it = impl_->journals.find(dir);
  return it == impl_->journals.end() ? std::string() : it->second->damage;
}

// ---- File names ---------------------------------------------------------------------------

namespace {

// Applies the naming rules to the file-name part only; the directories stay as given.
std::string withExtension(std::string_view path, std::string_view ext) {
  std::string_view::size_type slash = path.rfind('/');
  std::string dir =
      slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::string name;
  for (char c : file)
    if (c != ' ') name += c;
  std::string::size_type dot = name.rfind('.');
  if (dot == std::string::npos)
    name += '.';
  else
    name.resize(dot + 1);
  return dir + name + std::string(ext);
}

}  // namespace

FileNames fileNamesFor(std::string_view name) {
  std::string_view dataPart = name, indexPart = name;
  std::string_view::size_type semi = name.find(';');
  if (semi != std::string_view::npos) {
    dataPart = name.substr(0, semi);
    indexPart = name.substr(semi + 1);
  }
  return {withExtension(dataPart, "DAT"), withExtension(indexPart, "IX"),
          withExtension(dataPart, "DIA")};
}

}  // namespace ferrolin::keyfiles
