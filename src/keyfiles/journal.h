// The journal under the keyed record files: each flush is one atomic, durable transaction
// over everything it writes, in every open fileblock of a directory and the small files the
// same operator action writes through the service (the invoice number).
//
// Protocol (write-ahead, redo):
//
//   1. A change writes nothing in place. Records, index pages, headers and whole small files
//      go into the service's memory: pending extents per file, read back through it, and
//      index pages in the page buffers (a page pushed out of them joins the extents).
//   2. Commit (flushAllFileblocks, or the end of a transaction the caller began): the dirty
//      pages and headers join the extents; room for the files' growth is reserved
//      (fallocate); the after-images are appended to the journal as frames, then a commit
//      frame; one fdatasync of the journal. A failure up to here cuts the journal back to
//      its last commit, returns the service's memory (headers, counts, page buffers) to the
//      last commit, and reports the host's reason; nothing of it reached the files.
//   3. The first transaction of a checkpoint cycle that writes a table sets its in-use mark
//      (byte 20 of the data file) to 1 and syncs it, once, before its first in-place write,
//      and names the table in the journal (a table frame), so a program or tool that does
//      not read the journal, or finds it damaged or foreign, refuses the table with the
//      rebuild message instead of reading torn pages.
//   4. The frames are written in place (no sync). A failure here leaves the transaction
//      standing: it stays in memory, is written again at the next commit, and a crash leaves
//      it to the journal's replay.
//   5. Checkpoint, when the journal outgrows kCheckpointBytes or kCheckpointAge, and at the
//      close of the directory's last fileblock: every table file written in the cycle is
//      synced, its mark cleared and synced, then the journal is reset (a new salt) and
//      synced. It is never reset after a failed table sync.
//
// Opening the first fileblock of a directory reads its journal: the longest valid prefix up
// to its last commit frame is replayed (coalesced, last image wins, so a reader never sees an
// older image of a page over a newer one), then checkpointed; what follows that prefix is a
// torn tail and is dropped without a word. A journal is damaged when its header is bad, when
// a table it names is not the file it was (record length, indexes, inode), or when a bad
// frame stands before a later valid commit: nothing is replayed, it is moved aside as
// FERROLIN.JNL.damaged, and the tables it left marked are refused as in-use ones are.
// Replay and checkpoint are idempotent: a crash in either is mended by the next open.
//
// Stations: appending, committing, applying and checkpointing take the journal's lock (after
// the table locks). The header keeps, for the live stations, the committed end and the
// applied end; a station that takes a table lock and finds commits not yet applied (a
// station that died between its commit and its writes) applies them first.
//
// File layout (little-endian):
//   Header, kHeaderSize bytes:
//   OFFSET SIZE DESCRIPTION
//   0      8    magic "FRLNJRNL"
//   8      4    format version (1)
//   12     4    salt: random at every reset; every frame carries it in its checksum
//   16     8    committed end: the offset after the last commit frame (for live stations)
//   24     8    applied end: the commits before it are in place (for live stations)
//   32     8    sequence number of the next transaction
//   40     4    CRC-32 of bytes 0..11 and 44..51 (the parts a cycle never changes)
//   44     8    sequence number of the cycle's first transaction
//   52     12   zero
//   Frames, from kHeaderSize on, one after another:
//   0      4    type: 1 write, 2 commit, 3 table, 4 whole file
//   4      4    payload length n
//   8      8    transaction sequence number
//   16     4    CRC-32 over salt, bytes 0..15 and the payload
//   20     n    payload
//   Write payload:      Word name length, name, LongLong offset, the bytes
//   Whole-file payload: Word name length, name, the file's new contents
//   Table payload:      Word name length, data file name, LongLong inode, LongInt record
//                       length, LongInt index field (as stored at offset 16)
//   Commit payload:     LongInt frames in the transaction before this one
// Names are the files' names within the journal's directory.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ferrolin::keyfiles {

// Bytes of a file that are not (yet) in place: extents by offset, never overlapping.
class Overlay {
 public:
  void write(long long off, const std::uint8_t* p, std::size_t n);
  // Copies what the extents hold of [off, off + n) over buf.
  void patch(long long off, std::uint8_t* buf, std::size_t n) const;
  void merge(const Overlay& newer);
  long long end() const;  // past the last extent; 0 when empty
  bool empty() const { return extents_.empty(); }
  void clear() { extents_.clear(); }
  std::size_t bytes() const;
  const std::map<long long, std::vector<std::uint8_t>>& extents() const { return extents_; }

 private:
  std::map<long long, std::vector<std::uint8_t>> extents_;
};

namespace journal {
inline constexpr char kFileName[] = "FERROLIN.JNL";
inline constexpr char kDamagedSuffix[] = ".damaged";
inline constexpr int kHeaderSize = 64;
inline constexpr int kFrameHeaderSize = 20;
inline constexpr std::uint32_t kVersion = 1;
inline constexpr long long kCheckpointBytes = 4LL << 20;
inline constexpr std::chrono::seconds kCheckpointAge{30};
enum FrameType : std::uint32_t { kWrite = 1, kCommit = 2, kTable = 3, kWholeFile = 4 };
}  // namespace journal

// One table named in the journal's current cycle.
struct JournalTable {
  std::string dataName;
  long long inode = 0;
  std::int32_t recordLength = 0;
  std::int32_t keyField = 0;
};

// What a scan of the journal found.
struct JournalScan {
  bool headerOk = false;
  std::uint32_t salt = 0;
  std::uint64_t nextSeq = 1;
  long long validEnd = journal::kHeaderSize;  // after the last commit frame
  long long fileSize = 0;
  int commits = 0;
  std::string damage;  // empty unless damaged
  // The committed state, coalesced: file name -> extents; whole files by name.
  std::map<std::string, Overlay> writes;
  std::map<std::string, std::vector<std::uint8_t>> wholeFiles;
  std::map<std::string, JournalTable> tables;
};

class FileIo;
// Reads the frames of an open journal from `from` on (a frame boundary).
JournalScan scanJournal(FileIo& io, int fd, long long from, bool images);
// The journal of a directory ("" or ending in "/"), for readers that do not replay it (the
// file check): none at all gives a sound, empty scan.
JournalScan readJournal(FileIo& io, const std::string& dir);

// A journal of one directory, as one service holds it.
struct Journal {
  std::string dir;   // "" for the current directory, else with a trailing "/"
  std::string path;  // dir + kFileName
  int fd = -1;
  bool readOnly = false;
  std::uint32_t salt = 0;
  std::uint64_t nextSeq = 1;
  long long end = journal::kHeaderSize;  // append position: after the last commit
  long long appliedEnd = journal::kHeaderSize;
  std::chrono::steady_clock::time_point cycleStart;
  // Tables whose mark is set in this cycle (their data files' names), and every file the
  // cycle wrote in place (names), to be synced at the checkpoint.
  std::set<std::string> marked;
  std::set<std::string> written;
  // Whole files of the transaction in progress, and of committed ones not yet in place.
  std::map<std::string, std::vector<std::uint8_t>> pendingFiles, unappliedFiles;
  std::string damage;          // the journal found damaged at open (moved aside); empty if sound
  int users = 0;               // open fileblocks of this service in the directory
  bool commitFailed = false;   // a commit failed and its transaction waits for a retry
  bool keepForReplay = false;  // committed writes are not all in place: never reset
};

}  // namespace ferrolin::keyfiles
