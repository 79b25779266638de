// The keyed record file service ("Isam service"): fixed-length records in a data file, up to
// 100 B-tree indexes in an index file, status codes and their texts.
//
// Usage, as every table of the program does it:
//
//   FileService files;                         // one per program; its destructor closes all
//   files.startFileService(false, 100000, 10);
//   FileblockHandle ro = nullptr;
//   files.openFileblock(ro, "RO_File", false, false, false, true);
//   if (!files.fileServiceOk()) ...            // every call leaves isamError()/fileServiceOk()
//   RecordRef r = 0;
//   files.addRecord(ro, r, &record);           // record length bytes are read from the buffer
//   files.addKey(ro, 1, r, KeyString("001234"));
//   files.flushAllFileblocks();
//   files.closeFileblock(ro);                  // sets ro to nullptr
//
// Records are passed as raw buffers of exactly the fileblock's record length (a stored record
// struct of alignment 1, e.g. `&repairOrder`, or bytesOf(rec)). Keys are KeyString values:
// a length byte and up to 30 bytes, compared bytewise unsigned, a shorter prefix first.
//
// Var parameters (r, key) are written only when the call succeeds; functions that return a
// value return 0 (or false) when they fail.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ferrolin::keyfiles {

using RecordRef = std::int32_t;  // record number; 0 is the data file's header record
using IsamError = std::int16_t;  // status of the last operation; 0 = success

// Status codes the service itself produces (errorText knows every code of the table).
namespace codes {
inline constexpr IsamError kOk = 0;
inline constexpr IsamError kInvalidPathName = 9900;
inline constexpr IsamError kTooManyOpenFiles = 9901;
inline constexpr IsamError kFileNotFound = 9903;
inline constexpr IsamError kInvalidHandle = 9904;
inline constexpr IsamError kInvalidAccessCode = 9908;
inline constexpr IsamError kTooFewPageBuffers = 10000;
inline constexpr IsamError kFileDefect = 10010;  // in-use mark set, or index file missing
inline constexpr IsamError kBadRecordLength = 10020;
inline constexpr IsamError kBadKeyCount = 10050;
inline constexpr IsamError kBadKeyLength = 10055;
inline constexpr IsamError kTooManyKeys = 10060;
inline constexpr IsamError kReadError = 10070;
inline constexpr IsamError kWriteError = 10075;
inline constexpr IsamError kNotOpen = 10080;
inline constexpr IsamError kNoMemoryCreate = 10090;
inline constexpr IsamError kNoMemoryOpen = 10100;
inline constexpr IsamError kDriveNotReady = 10110;
inline constexpr IsamError kBadPageSize = 10120;
inline constexpr IsamError kMaxKeyLenTooSmall = 10121;
inline constexpr IsamError kKeyTooLong = 10125;
inline constexpr IsamError kRecordZero = 10130;
inline constexpr IsamError kBadRecordNumber = 10135;
inline constexpr IsamError kUndefinedError = 10140;
inline constexpr IsamError kNotClosed = 10160;
inline constexpr IsamError kInvalidKeyNumber = 10164;
inline constexpr IsamError kConsistency = 10170;
inline constexpr IsamError kRepairFailed = 10180;
inline constexpr IsamError kNoMatchingKey = 10200;
inline constexpr IsamError kNoKeyAtLeast = 10210;
inline constexpr IsamError kKeyToDeleteNotFound = 10220;
inline constexpr IsamError kDuplicateKey = 10230;
inline constexpr IsamError kNoLargerKey = 10250;
inline constexpr IsamError kNextNotAllowed = 10255;
inline constexpr IsamError kNoSmallerKey = 10260;
inline constexpr IsamError kPreviousNotAllowed = 10265;
inline constexpr IsamError kNoMatchingKeyAndRecord = 10270;
inline constexpr IsamError kLockFailed = 10330;      // another station holds the fileblock
inline constexpr IsamError kReadLockFailed = 10332;  // another station is changing it
inline constexpr IsamError kLockPrevents = 10397;    // 10140 on a read-only fileblock
inline constexpr IsamError kDialogReadOnly = 10440;
inline constexpr IsamError kInvalidFileblock = 10445;
inline constexpr IsamError kRecursiveCall = 10446;
inline constexpr IsamError kAlreadyStarted = 10450;
inline constexpr IsamError kNotStarted = 10455;
}  // namespace codes

// A key: length byte plus up to 30 bytes (31 bytes stored, alignment 1, so it can sit in a
// stored record). Longer input is cut to its first 30 bytes.
class KeyString {
 public:
  static constexpr std::size_t kMaxLength = 30;

  KeyString() = default;
  KeyString(std::string_view s) { assign(s); }  // NOLINT: keys read like strings
  KeyString(const char* s) { assign(s ? std::string_view(s) : std::string_view()); }  // NOLINT
  KeyString(const std::string& s) { assign(std::string_view(s)); }                    // NOLINT
  KeyString& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  KeyString& operator=(const char* s) {
    assign(s ? std::string_view(s) : std::string_view());
    return *this;
  }
  KeyString& operator=(const std::string& s) {
    assign(std::string_view(s));
    return *this;
  }
  void assign(std::string_view s) {
    len_ = static_cast<std::uint8_t>(s.size() < kMaxLength ? s.size() : kMaxLength);
    if (len_) std::memcpy(chars_, s.data(), len_);
  }
  void assign(const std::uint8_t* p, std::size_t n) {
    assign(std::string_view(reinterpret_cast<const char*>(p), n));
  }
  std::size_t size() const { return len_ <= kMaxLength ? len_ : kMaxLength; }
  bool empty() const { return size() == 0; }
  const std::uint8_t* data() const { return chars_; }
  std::string_view view() const {
    return std::string_view(reinterpret_cast<const char*>(chars_), size());
  }
  std::string str() const { return std::string(view()); }
  // Key order: bytewise unsigned over the common length, then the shorter first.
  friend std::strong_ordering operator<=>(const KeyString& a, const KeyString& b) {
    return compare(a.data(), a.size(), b.data(), b.size());
  }
  friend bool operator==(const KeyString& a, const KeyString& b) { return a.view() == b.view(); }
  static std::strong_ordering compare(const std::uint8_t* a, std::size_t na, const std::uint8_t* b,
                                      std::size_t nb) {
    int c = std::memcmp(a, b, na < nb ? na : nb);
    if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    return na <=> nb;
  }

 private:
  std::uint8_t len_ = 0;
  std::uint8_t chars_[kMaxLength] = {};
};
static_assert(sizeof(KeyString) == 31 && alignof(KeyString) == 1);

// Creation-time description of the indexes: 100 pairs of bytes (200 bytes); pair i (from 1)
// describes index i: maximum key length 1..30, and 0 = unique keys, non-zero = duplicates.
struct KeyDescription {
  struct Pair {
    std::uint8_t maxKeyLength = 0;
    std::uint8_t duplicates = 0;
  };
  std::array<Pair, 100> pairs{};
  // Index numbers count from 1, as in every index operation.
  KeyDescription& set(int index, int maxKeyLength, bool duplicates) {
    pairs.at(static_cast<std::size_t>(index - 1)) = {static_cast<std::uint8_t>(maxKeyLength),
                                                     static_cast<std::uint8_t>(duplicates)};
    return *this;
  }
};
static_assert(sizeof(KeyDescription) == 200);

class Fileblock;                     // an open table; opaque
using FileblockHandle = Fileblock*;  // nil (nullptr) when closed; close sets it to nullptr

class FileIo;  // file access of the service (fileio.h); replaceable in tests

// Settings of one service object.
struct FileServiceOptions {
  // File access; nullptr = the host's files. Not owned; must outlive the service.
  FileIo* io = nullptr;
  // The "free heap" that sizes the page buffers, in bytes; 0 = the platform's budget
  // (FERROLIN_CACHE_MB, default 32 MiB).
  std::size_t pageBufferBudget = 0;
  // Commit (fdatasync) on flush and when the in-use mark is set. Off only for scratch data.
  bool commitToDisk = true;
  // This program's station number among the programs sharing the data files; 0 = single
  // user (no locks: the program has the files to itself). From 1, every fileblock operation
  // locks: a change excludes the other stations, a read waits for no change in progress,
  // and a lock held by another station fails at once with a class-2 status.
  std::uint16_t station = 0;
  // Each flush one atomic, durable transaction through the journal of the fileblocks'
  // directory (journal.h). Off: the in-use mark protocol alone, each change written in
  // place and committed at the flush.
  bool journal = true;
};

// What the last failed operation concerned, for the operator: the file and the host's reason
// (errno), or what the service found wrong in the file. Cleared, like the status, at the
// start of every operation; the first failure met in an operation is the one kept.
struct FileFailure {
  std::string path;    // the file concerned, as opened; empty when the call concerned none
  int osError = 0;     // errno of the host call that failed; 0 when the host did not fail
  std::string damage;  // what the service found wrong in the file's contents, if anything

  std::string fileName() const;  // the last component of path
  // The host's reason ("permission denied", "no space left on device", "missing"), else
  // the damage found; empty when neither is known.
  std::string reason() const;
  // "PARTS1.DAT: permission denied"; the file's name alone when there is no reason; empty
  // when no file is concerned.
  std::string line() const;
  // False when the host refused or failed the call for a reason that lies outside the
  // file's contents (no permission, a read-only or full disk, a device error): rebuilding
  // or deleting the file cannot help then.
  bool isDamage() const;
};

// Counters for the benchmark and the tests.
struct FileServiceStats {
  std::uint64_t pageReads = 0;       // index pages read from disk
  std::uint64_t pageWrites = 0;      // index pages written to disk
  std::uint64_t pageHits = 0;        // index pages found in the page buffers
  std::uint64_t journalCommits = 0;  // transactions committed to a journal
  std::uint64_t journalReplays = 0;  // journals replayed at open
  std::uint64_t checkpoints = 0;     // journal resets (checkpoints included)
};

class FileService {
 public:
  FileService();
  explicit FileService(const FileServiceOptions& options);
  // The exit hook: closes every fileblock still open, as stopFileService does.
  ~FileService();
  FileService(const FileService&) = delete;
  FileService& operator=(const FileService&) = delete;

  // Status of the last operation.
  IsamError isamError() const { return isamError_; }
  bool fileServiceOk() const { return isamError_ == 0; }
  // The file and the reason behind the last operation's failure.
  const FileFailure& lastFailure() const { return failure_; }

  // --- Service -------------------------------------------------------------------------
  // Returns page buffers in main memory (low 16 bits, capped at 65535) and in expanded memory
  // (high 16 bits, always 0). networked is treated as false.
  std::int32_t startFileService(bool networked, std::int32_t minFreeHeap,
                                std::uint16_t emsPageBuffers);
  void stopFileService();
  // 0 none, 1 not found, 2 busy (worth retrying), 3 save-mode failure, 4 other.
  int errorClass() const { return errorClassOf(isamError_); }
  static int errorClassOf(int code);
  // The message of a code; empty for an unknown code. Never longer than 255 characters.
  static std::string errorText(int code);
  void flushAllFileblocks();
  bool started() const;
  // One operator action as one transaction: between beginTransaction and commitTransaction
  // every flush is held back and every unlock of a changed fileblock waits, so the action's
  // changes in all its fileblocks (and the small files written with replaceFile) commit
  // together, or, after rollbackTransaction or a failed commit, not at all. Nested calls
  // count; the outermost commit commits. Without the journal, commit is a flush. Outside a
  // transaction, rollbackTransaction drops what a flush that failed on a busy disk kept for
  // its retry.
  void beginTransaction();
  void commitTransaction();
  void rollbackTransaction();
  bool inTransaction() const;
  // Replaces a small file beside the tables (the invoice number) as part of the transaction
  // in progress, or as one of its own: 0 on success, else the host's errno (osError) kept in
  // lastFailure(). Without the journal, the file is replaced whole at once (replaceWholeFile).
  int replaceFile(const std::string& path, const void* data, std::size_t n);
  // Reads a small file as the last commit left it (what a transaction of this service
  // staged, or what is committed but not yet in place, included): false when there is none.
  bool readFile(const std::string& path, std::vector<std::uint8_t>& out);
  // The journal of a directory ("" or ending in "/") as this service found it: empty when it
  // is sound, else why it was set aside.
  std::string journalDamage(const std::string& dir) const;
  // For the tools, with the directory to themselves: replays the journal of dir (committed
  // transactions put in place) and checkpoints it, so the tables stand alone. False with the
  // status on failure; damage receives why a damaged journal was set aside (empty if sound).
  bool settleJournal(const std::string& dir, std::string* damage = nullptr);

  // --- Fileblocks ----------------------------------------------------------------------
  // name: the base name, optionally with directories; "data;index" names a separate index
  // file. Spaces are removed from the file names and the extension becomes DAT / IX / DIA.
  void createFileblock(std::string_view name, std::int32_t recordLength, int keyCount,
                       const KeyDescription& keys);
  // saveMode and networked are accepted and treated as false (no journal is written).
  void openFileblock(FileblockHandle& handle, std::string_view name, bool readOnly,
                     bool allReadOnly, bool saveMode, bool networked);
  void closeFileblock(FileblockHandle& handle);
  void lockFileblock(FileblockHandle handle);
  void unlockFileblock(FileblockHandle handle);
  std::uint16_t stationNumber(FileblockHandle handle);  // 0 = single user

  // --- Records (buffer = record length bytes) ------------------------------------------
  void addRecord(FileblockHandle handle, RecordRef& r, const void* buffer);
  void readRecord(FileblockHandle handle, RecordRef r, void* buffer, bool lockFlag = false);
  void rewriteRecord(FileblockHandle handle, RecordRef r, const void* buffer,
                     bool lockFlag = false);
  void deleteRecord(FileblockHandle handle, RecordRef r);
  // Reads up to count records from r on, one after the other, into buffer (count x record
  // length bytes) at once, as count calls of readRecord would: for a pass over the whole
  // file. Gives how many were read, fewer where the file ends; 0 with the status readRecord
  // of r gives when not even r can be read.
  std::int32_t readRecords(FileblockHandle handle, RecordRef r, std::int32_t count, void* buffer);
  // Checked forms: a buffer whose size is not the fileblock's record length is refused with
  // 10020 and nothing is read or written. The forms above trust the caller, who compares
  // recordLength() with its record's size after opening.
  void addRecord(FileblockHandle handle, RecordRef& r, std::span<const std::uint8_t> buffer);
  void readRecord(FileblockHandle handle, RecordRef r, std::span<std::uint8_t> buffer,
                  bool lockFlag = false);
  void rewriteRecord(FileblockHandle handle, RecordRef r, std::span<const std::uint8_t> buffer,
                     bool lockFlag = false);
  std::int32_t liveRecordCount(FileblockHandle handle);
  std::int32_t deletedRecordCount(FileblockHandle handle);
  std::int32_t recordSlotCount(FileblockHandle handle);

  // --- Indexes (key number k from 1) ---------------------------------------------------
  std::int32_t indexKeyCount(FileblockHandle handle, int k);
  void addKey(FileblockHandle handle, int k, RecordRef r, const KeyString& key);
  void deleteKey(FileblockHandle handle, int k, RecordRef r, const KeyString& key);
  void findKey(FileblockHandle handle, int k, RecordRef& r, const KeyString& key);
  void findKeyAtLeast(FileblockHandle handle, int k, RecordRef& r, KeyString& key);
  void nextKey(FileblockHandle handle, int k, RecordRef& r, KeyString& key);
  void previousKey(FileblockHandle handle, int k, RecordRef& r, KeyString& key);
  void rewindIndex(FileblockHandle handle, int k);
  bool keyExists(FileblockHandle handle, int k, RecordRef r, const KeyString& key);
  void setSequentialAccess(FileblockHandle handle, int k, bool allowed);
  bool sequentialAccess(FileblockHandle handle, int k);  // the companion query
  // The browser's fourth navigation operation: positions on the exact entry (key, r) or,
  // when it is absent, on the next entry (direction +1: 10250 when there is none) or the
  // previous one (direction -1: 10260); direction 0 asks for the exact entry only (10270).
  // In a unique index r plays no part in the search but is returned.
  void findKeyAndRecord(FileblockHandle handle, int k, RecordRef& r, KeyString& key, int direction);

  // --- Facts about an open fileblock (common checks, status like any operation) ---------
  std::int32_t recordLength(FileblockHandle handle);
  int indexCount(FileblockHandle handle);
  int maxKeyLength(FileblockHandle handle, int k);
  bool allowsDuplicates(FileblockHandle handle, int k);
  int treeHeight(FileblockHandle handle, int k);  // 0 for an empty index

  // The data directory whose outbox (outbox.h) receives every change written back from now
  // on; empty = no feed. The feed runs only while the outbox is there.
  void setChangeFeed(const std::string& dataDir);

  const FileServiceStats& stats() const { return stats_; }
  std::size_t pageBufferCount() const;

  struct Impl;  // the service's internals (fileblock.h)

 private:
  IsamError isamError_ = 0;
  FileFailure failure_;
  FileServiceStats stats_;
  std::unique_ptr<Impl> impl_;
  friend struct Impl;
};

}  // namespace ferrolin::keyfiles
