// Internals of the keyed record file service: the on-disk layout, the fileblock, the index
// state and the shared page buffers. Only the service's own .cpp files include this:
// service.cpp (the calls and their guard), writeback.cpp (write-back and commit),
// stations.cpp (locks, freshness, leases), journal.cpp, btree.cpp, pagepool.cpp.
//
// A change, in order:
//   1. The call enters its guard (Impl::Op::fileblock, service.cpp): one call at a time;
//      outside the caller's lock (lockFileblock) it takes the fileblock's lock for itself
//      (takeLock, stations.cpp; a read takes a shared read lease instead, kept for a while
//      by the lease keeper), finishes the commits of a station that died before writing
//      them in place, and reads the headers again when another station changed the files
//      since (refresh).
//   2. The change is made in memory: records and index pages go into the pending extents
//      and the page buffers, and the fileblock is marked in use (ensureInUse).
//   3. Its commit: when the guard ends (Op::~Op) for a change made outside the caller's
//      lock; at unlockFileblock or flushAllFileblocks under it; at commitTransaction
//      (endTransaction) inside a transaction, for every fileblock at once. The commit is
//      release (stations.cpp): writeBack (writeback.cpp), which with a journal is
//      commitJournal, journal.h's steps 2 to 4 (pages and headers staged, frames appended,
//      one sync, then written in place), and without one writes the pages and headers
//      home and syncs them; then the files' stamps move on, so the other stations see the
//      change. Only then is the lock dropped (dropLock); a change that could not be
//      committed keeps its lock and its mark.
//   4. Checkpoint (journal.h step 5), at the latest when the directory's last fileblock is
//      closed (leaveJournal), and the files closed (closeFiles).
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "keyfiles/fileio.h"
#include "keyfiles/journal.h"
#include "keyfiles/keyfiles.h"
#include "keyfiles/outbox.h"

namespace ferrolin::keyfiles {

// ---- Layout -----------------------------------------------------------------------------
//
// Data file: record n at n * L. Record 0 holds the header:
//   OFFSET SIZE DESCRIPTION
//   0      4    first record of the deleted-record chain, -1 when empty
//   4      4    records on the deleted-record chain
//   8      4    U, highest record number in use (deleted ones included)
//   12     4    record length L
//   16     4    number of indexes K (0..100; readers use the low byte)
//   20     1    in-use mark: 1 while structural changes are not yet written back
//
// Index file: rows of S = P(1) + ... + P(K) bytes; row 0 holds index i's 26-byte header at
// B(i) = P(1) + ... + P(i-1); row n holds page n of every index (index i's at n*S + B(i)).
//   Index header:  0 free-page chain head (-1)   4 free pages   8 highest page in use
//                  12 page size P               16 root (0 = empty)
//                  20 duplicates flag           21 unused      22 entry count
//   Page:          0 Word item count (1..62)    2 first child (0 in a leaf)   6 items
//   Item:          0 RecordRef                  4 right child (0 in a leaf)   8 key (len + k)
namespace layout {
inline constexpr int kDataHeaderSize = 21;
inline constexpr int kInUseOffset = 20;
inline constexpr int kIndexHeaderSize = 26;
inline constexpr int kPageHeaderSize = 6;
inline constexpr int kMaxItems = 62;
inline constexpr int kMinItems = 31;
inline constexpr int kMaxHeight = 8;
inline constexpr int kMaxKeys = 100;
inline constexpr int kMaxKeyLength = 30;
inline constexpr int kMaxPageSize = kMaxItems * (kMaxKeyLength + 9) + kPageHeaderSize;  // 2424
inline constexpr int kBufferBytes = 2436;   // one page buffer as budgeted
inline constexpr int kBufferCharge = 2472;  // a buffer with its descriptor, rounded up
inline constexpr int kMinPageBuffers = 8;   // the maximum tree height
inline constexpr int kWorkBuffers = 20;     // extra buffers for the pages one change pins

constexpr int pageSizeFor(int keyLength) {
  return kMaxItems * (keyLength + 9) + kPageHeaderSize;
}

inline std::int32_t rd32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
      static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint16_t rd16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline void wr32(std::uint8_t* p, std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  p[0] = static_cast<std::uint8_t>(u);
  p[1] = static_cast<std::uint8_t>(u >> 8);
  p[2] = static_cast<std::uint8_t>(u >> 16);
  p[3] = static_cast<std::uint8_t>(u >> 24);
}
inline void wr16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
}  // namespace layout

// The names of a fileblock's files.
struct FileNames {
  std::string data, index, dialog;
};
FileNames fileNamesFor(std::string_view name);

// ---- Index and fileblock --------------------------------------------------------------

struct IndexState {
  int keyLength = 0;
  int itemSize = 0;
  int pageSize = 0;
  bool duplicates = false;
  long long base = 0;  // B(i)
  std::int32_t freeHead = -1;
  std::int32_t freeCount = 0;
  std::int32_t highestPage = 0;
  std::int32_t root = 0;
  std::int32_t entryCount = 0;
  std::uint8_t unusedByte = 0;
  bool headerDirty = false;
  // Position: path from the root; at the last level pos is the current item (1..n), above
  // it the child descended into (0..n).
  bool current = false;
  bool rewound = false;
  // The position is the gap a failed exact search in a unique index ended in (before item pos
  // of the leaf): the next step forward returns the entry after the gap, a step back the one
  // before it, so a walk goes on from the key searched for.
  bool gap = false;
  int depth = 0;
  std::array<std::int32_t, layout::kMaxHeight> pathPage{};
  std::array<std::int16_t, layout::kMaxHeight> pathPos{};
  bool sequential = true;
};

class Fileblock {
 public:
  static constexpr std::uint32_t kSignature = 0x4B465342;  // "BSFK" in memory order

  std::uint32_t signature = kSignature;
  std::uint32_t id = 0;  // for the page buffers
  FileNames names;
  int dataFd = -1;
  int indexFd = -1;
  bool readOnly = false;
  // Data header as held in memory.
  std::int32_t chainHead = -1;
  std::int32_t deletedCount = 0;
  std::int32_t highestRecord = 0;
  std::int32_t recordLength = 0;
  std::int32_t keyField = 0;  // the stored LongInt; K is its low byte
  int keyCount = 0;
  bool inUse = false;
  // A failed write whose effect on disk could not be undone: the in-use mark must stay set.
  IsamError damaged = 0;
  // A change failed on the disk while the fileblock was in use: the caller's change (a record
  // and its keys) may be half made, so the in-use mark stays set on disk for the rest of the
  // session -- until the caller flushes, which says its change is complete -- and a close or
  // the exit hook leaves it for the next open to ask for a rebuild.
  bool keepMark = false;
  // Nothing has been written to the file since it was last committed: committing it again
  // would change nothing on the disk, so a flush passes it over. Every write clears it
  // (and the truncates that undo a failed write follow a write to the same file).
  bool dataCommitted = false;
  bool indexCommitted = false;
  long long rowSize = 0;  // S
  std::int32_t rows = 0;  // R: largest highest page over all indexes
  std::vector<IndexState> indexes;
  // Stations: the caller's lockFileblock calls not yet undone, whether this service holds
  // the fileblock's exclusive lock (the caller's, or one operation's), and the files' stamps
  // as last seen under a lock -- another station's change moves them on.
  int lockDepth = 0;
  bool held = false;
  bool stamped = false;
  bool lockedAtOpen = false;  // the headers were read at open under a shared lock
  // A change was written back under this station's lock (a flush before the unlock) whose
  // stamps have not yet been moved on: the unlock, or the close, still owes the others that.
  bool unpublished = false;
  // Reads outside a lock share the fileblock with the other readers for a moment after the
  // last one (the lease), so that a run of reads takes the lock and looks at the files once.
  bool leased = false;
  std::chrono::steady_clock::time_point leaseUntil;
  // When the lease was taken, or last found wanted by no station waiting to change the files.
  std::chrono::steady_clock::time_point leaseChecked;
  FileStamp dataStamp, indexStamp;
  // The journal of the fileblock's directory (nullptr: the in-use mark protocol alone).
  Journal* journal = nullptr;
  // Writes of the transaction in progress, and committed ones not yet in place (a write in
  // place that failed): reads see both, the files neither.
  Overlay pendingData, pendingIndex, unappliedData, unappliedIndex;
  // The in-use mark is set on disk in the journal's current cycle.
  bool markedInCycle = false;
  // The caller unlocked it inside a transaction: the lock goes at the commit.
  bool unlockAtCommit = false;
  // Records changed since the last write-back, for the outbox (when it runs).
  std::vector<RecordRef> fed;
};

// The counts of a data header and of an index header that every change moves on: read at
// open, and again when another station has changed the files.
inline void decodeDataCounts(Fileblock& fb, const std::uint8_t* h) {
  fb.chainHead = layout::rd32(h + 0);
  fb.deletedCount = layout::rd32(h + 4);
  fb.highestRecord = layout::rd32(h + 8);
}

inline void decodeIndexCounts(IndexState& ix, const std::uint8_t* ih) {
  ix.freeHead = layout::rd32(ih + 0);
  ix.freeCount = layout::rd32(ih + 4);
  ix.highestPage = layout::rd32(ih + 8);
  ix.root = layout::rd32(ih + 16);
  ix.entryCount = layout::rd32(ih + 22);
}

// ---- Page buffers -----------------------------------------------------------------------

struct PageBuffer {
  Fileblock* owner = nullptr;
  std::int32_t page = 0;
  std::int16_t index = 0;  // 1-based
  bool dirty = false;
  bool checked = false;  // holds a tree page whose counts and links were checked
  std::int32_t pins = 0;
  std::int32_t prev = -1, next = -1;  // least-recently-used list; head = most recent
  std::int32_t hashNext = -1;
  std::uint8_t* data = nullptr;
};

struct FileService::Impl {
  FileService& self;
  FileServiceOptions options;
  FileIo* io;
  bool started = false;
  bool busy = false;
  std::uint32_t nextId = 1;
  std::vector<std::unique_ptr<Fileblock>> open;

  // Pool.
  std::unique_ptr<std::uint8_t[]> slab;
  std::vector<PageBuffer> buffers;
  std::vector<std::int32_t> buckets;
  std::int32_t mru = -1, lru = -1;
  std::uint32_t bucketMask = 0;
  std::size_t countedBuffers = 0;

  // Scratch for one split: 63 items of the longest key.
  std::array<std::uint8_t, (layout::kMaxItems + 1) * (layout::kMaxKeyLength + 9)> splitScratch{};

  Impl(FileService& s, const FileServiceOptions& o);

  // Files. Every file opened is tracked by its handle, so a failure names its file.
  std::unordered_map<int, std::string> fdPaths;
  void track(int fd, const std::string& path) {
    if (fd >= 0) fdPaths[fd] = path;
  }
  std::string pathOf(int fd) const;
  // Keeps the file and reason of the operation's first failure.
  void noteFailure(const std::string& path, int osError, const char* damage = "");
  // A host call on the file failed with -errno: noted, and mapped to the service's code.
  IsamError hostFailure(int negErrno, const std::string& path, bool onOpen);
  IsamError readAt(int fd, void* buf, std::size_t n, long long off);
  IsamError writeAt(int fd, const void* buf, std::size_t n, long long off);
  IsamError commit(int fd);
  // A write is about to reach the file: it is no longer committed.
  void written(int fd);
  // Commits the fileblock's data or index file unless nothing was written to it since its
  // last commit.
  IsamError commitFile(Fileblock& fb, bool index);
  static IsamError mapErrno(int negErrno, bool onOpen);

  // Pool.
  void allocatePool(std::size_t counted);
  void releasePool();
  std::uint32_t hashOf(const Fileblock* fb, int index, std::int32_t page) const;
  std::int32_t lookup(const Fileblock* fb, int index, std::int32_t page) const;
  void touch(std::int32_t b);
  void unlink(std::int32_t b);
  void hashRemove(std::int32_t b);
  void toReuseEnd(std::int32_t b);
  IsamError writeBack(std::int32_t b);
  // A buffer for (fb, index, page), pinned. load = read the page from disk when absent;
  // otherwise a fresh zeroed buffer is taken (a page just appended).
  IsamError fetch(Fileblock& fb, int index, std::int32_t page, bool load, std::int32_t& out);
  void unpin(std::int32_t b) { --buffers[static_cast<std::size_t>(b)].pins; }
  void markDirty(std::int32_t b) { buffers[static_cast<std::size_t>(b)].dirty = true; }
  std::uint8_t* dataOf(std::int32_t b) { return buffers[static_cast<std::size_t>(b)].data; }
  IsamError writeDirtyPages(Fileblock& fb);
  void dropPages(Fileblock& fb);

  // Fileblocks.
  Fileblock* registered(FileblockHandle h) const;
  IsamError ensureInUse(Fileblock& fb);
  IsamError writeBack(Fileblock& fb, bool alwaysHeader);
  void encodeDataHeader(const Fileblock& fb, std::uint8_t* out, bool inUse) const;
  void encodeIndexHeader(const IndexState& ix, std::uint8_t* out) const;
  IsamError closeFiles(Fileblock& fb);
  IsamError checkSizes(Fileblock& fb);
  IsamError handleDialog(Fileblock& fb, int dialogFd, bool readOnly);
  IsamError replayJournal(Fileblock& fb, int dialogFd, long long size);
  IsamError appendRows(Fileblock& fb, std::int32_t upTo);
  std::vector<std::uint8_t> zeros;  // one zero row

  // Operations behind the public calls.
  IsamError addRecord(Fileblock& fb, RecordRef& r, const void* buffer);
  IsamError readRecord(Fileblock& fb, RecordRef r, void* buffer);
  IsamError readRecords(Fileblock& fb, RecordRef r, std::int32_t count, void* buffer,
                        std::int32_t& read);
  IsamError rewriteRecord(Fileblock& fb, RecordRef r, const void* buffer);
  IsamError deleteRecord(Fileblock& fb, RecordRef r);
  IsamError openFileblock(Fileblock& fb, const FileNames& names, bool readOnly);
  IsamError createFileblock(const FileNames& names, std::int32_t recordLength, int keyCount,
                            const KeyDescription& keys);

  IsamError& status() { return self.isamError_; }

  // The journal (journal.h, journal.cpp).
  bool journaled() const { return options.journal; }
  std::map<std::string, std::unique_ptr<Journal>> journals;  // by directory
  JournalScan replayed;          // a read-only journal's committed images, for its opens
  Fileblock* opening = nullptr;  // the fileblock being opened, for its reads
  int txDepth = 0;
  Fileblock* ownerOf(int fd) const;
  Journal* journalFor(const std::string& dataPath, bool readOnly, IsamError& e);
  void closeJournal(Journal& j);
  IsamError lockJournal(Journal& j);
  void unlockJournal(Journal& j);
  IsamError recoverJournal(Journal& j);
  std::string foreignTable(Journal& j, const JournalScan& s);
  JournalScan scanJournal(int fd, long long from, bool images);
  IsamError applyScan(Journal& j, const JournalScan& s);
  template <typename F>
  IsamError withFile(const std::string& path, F&& f);
  IsamError putWholeFile(const std::string& path, const std::vector<std::uint8_t>& b);
  IsamError resetJournal(Journal& j);
  IsamError writeJournalHeader(Journal& j, bool all);
  IsamError rawWrite(int fd, const std::string& path, const void* buf, std::size_t n,
                     long long off);
  IsamError rawCommit(int fd, const std::string& path);
  IsamError checkpointJournal(Journal& j, bool lock);
  IsamError applyUnapplied(Fileblock& fb);
  IsamError commitJournals();
  IsamError commitJournal(Journal& j);
  IsamError catchUp(Journal& j);
  IsamError failCommit(Journal& j, IsamError e);
  IsamError finishOthers(Fileblock& fb);
  void dropPagesAndHeaders(Fileblock& fb);
  void rollbackJournal(Journal& j);
  void rollbackFileblock(Fileblock& fb);
  IsamError stageWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
  // Pages, index headers and the data header of a changed fileblock into its extents.
  IsamError stageFileblock(Fileblock& fb);
  // The headers again, through what is not yet in place, without the open-time checks.
  IsamError readHeadersOf(Fileblock& fb);
  // Ends a transaction: commits, then gives up the locks the unlocks inside it kept.
  IsamError endTransaction(bool commit);
  // A journal's fileblock is no longer open here: checkpointed and closed with its last one.
  IsamError leaveJournal(Fileblock& fb);
  bool markAccounted(Fileblock& fb);
  static std::string nameOf(const std::string& path);
  // The change feed (feed.cpp): records changed are noted, and their images go to the outbox
  // once the write-back that makes them durable has succeeded.
  std::string feedDir;
  std::unique_ptr<Outbox> outbox;
  // Without the journal: noted at each change, sent once the write-back made them durable.
  void noteChange(Fileblock& fb, RecordRef r);
  void feedChanges(Fileblock& fb);
  // With the journal: the records a commit changed, sent as one transaction of the outbox
  // named by the commit's sequence; and, after a replay, what the replayed commits changed,
  // unless the outbox already has their last commit (a crash after the commit and before
  // the outbox took it is then made good).
  static std::vector<RecordRef> recordsIn(const Overlay& data, std::int32_t recordLength);
  void feedCommit(const std::vector<std::pair<Fileblock*, std::vector<RecordRef>>>& changed,
                  std::uint64_t sequence);
  void feedReplay(Journal& j, const JournalScan& s);

  // Stations (a station number other than 0): locks between programs and fresh reads.
  bool stations() const { return options.station != 0; }
  // The leases: a thread gives each back once it has not been used for kLease. Every
  // operation holds the mutex, so a lease never goes in the middle of one.
  static constexpr std::chrono::microseconds kLease{2000};
  // A station reading without pause keeps its lease; every kLeaseCheck it looks whether
  // another station waits to change the files, and then gives the lease back. That station
  // waits for the readers up to kChangeWait, holding the turnstile so that no new read
  // starts; another station's change is never waited for.
  static constexpr std::chrono::microseconds kLeaseCheck{2000};
  static constexpr std::chrono::microseconds kChangeWait{50000};
  // True when another station holds the turnstile of the fileblock's files.
  bool changeWaiting(Fileblock& fb);
  // After an exclusive lock met other stations' shared ones: waits for them as above; the
  // result of the last try (0, -EAGAIN or another -errno).
  int waitForReaders(Fileblock& fb);
  std::recursive_mutex leaseMutex;
  std::condition_variable_any leaseWake;
  std::thread leaseKeeper;
  bool leaseKeeperStop = false;
  void startLeaseKeeper();
  void stopLeaseKeeper();
  void keepLeases();
  IsamError takeLock(Fileblock& fb, bool exclusive);
  void dropLock(Fileblock& fb);
  // Under a lock: when another station changed the files since they were last seen, the
  // headers are read again and the fileblock's page buffers dropped.
  IsamError refresh(Fileblock& fb);
  IsamError readHeaders(Fileblock& fb);
  IsamError takeStamps(Fileblock& fb, FileStamp& data, FileStamp& index);
  // Ends an exclusive lock, or a flush under one: the changes made under it are written
  // back and the files' stamps moved on where the clock did not, whichever order of flush
  // and unlock the caller used.
  IsamError release(Fileblock& fb);

  // One public call: clears the status, makes the common checks in their order and keeps the
  // service marked busy until it ends.
  struct Op {
    Impl& impl;
    Fileblock* fb = nullptr;
    bool entered = false;
    bool changes = false;  // a record or key change (see keepMark)
    bool bare = false;     // takes no lock of its own (lock, unlock, close, station)
    bool ownLock = false;  // holds a lock for this operation alone
    std::unique_lock<std::recursive_mutex> guard;
    explicit Op(Impl& i) : impl(i) {
      impl.status() = 0;
      if (!impl.self.failure_.path.empty()) impl.self.failure_ = FileFailure{};
    }
    ~Op();
    Op(const Op&) = delete;
    Op& operator=(const Op&) = delete;
    bool enter();  // started, not busy
    Fileblock* fileblock(FileblockHandle h);
    IndexState* index(FileblockHandle h, int k);
    bool fail(IsamError e) {
      impl.status() = e;
      return false;
    }
    void done(IsamError e) { impl.status() = e; }
  };
};

// Pins a buffer for the length of a scope.
class PinnedPage {
 public:
  PinnedPage() = default;
  PinnedPage(FileService::Impl* impl, std::int32_t b) : impl_(impl), b_(b) {}
  PinnedPage(const PinnedPage&) = delete;
  PinnedPage& operator=(const PinnedPage&) = delete;
  PinnedPage(PinnedPage&& o) noexcept : impl_(o.impl_), b_(o.b_) { o.impl_ = nullptr; }
  PinnedPage& operator=(PinnedPage&& o) noexcept {
    if (this != &o) {
      release();
      impl_ = o.impl_;
      b_ = o.b_;
      o.impl_ = nullptr;
    }
    return *this;
  }
  ~PinnedPage() { release(); }
  void release() {
    if (impl_) impl_->unpin(b_);
    impl_ = nullptr;
  }
  bool valid() const { return impl_ != nullptr; }
  std::uint8_t* data() const { return impl_->dataOf(b_); }
  void dirty() const { impl_->markDirty(b_); }
  std::int32_t buffer() const { return b_; }

 private:
  FileService::Impl* impl_ = nullptr;
  std::int32_t b_ = -1;
};

}  // namespace ferrolin::keyfiles
