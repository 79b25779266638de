// The outbox: a change feed of the shop's tables, for a copy kept elsewhere (a chain's
// database). Every change the record service writes back also goes, as whole record images,
// into segment files of the folder `outbox/` in the data directory; a sender reads them in
// order and deletes whole segments once its copy has them.
//
// The feed runs only while the folder holds its EPOCH file: the sender makes it when it first
// runs, so a shop without a copy elsewhere pays nothing.
//
// Folder (outbox/ in the data directory):
//   EPOCH                  "epoch N\n": the epoch the sequence counts in. The rebuild and
//                          the restore of the tables write a new one (larger), after which
//                          the copy must be loaded again whole: sequence numbers of another
//                          epoch say nothing about these files.
//   FULL                   present: the copy must be loaded again whole (the outbox grew past
//                          its limit, or a change could not be recorded); while it is there
//                          nothing is recorded.
//   APPEND.LCK             the writers' turn (flock), held only while a frame is appended.
//   SENDER.LCK             the sender's lock: one sender per shop.
//   DEAD.TXT               records the copy refused, one line each (the sender writes it).
//   <20 digits>.SEG        a segment; its name is the sequence of its first transaction.
//
// Segment:
//   OFFSET SIZE DESCRIPTION
//   0      4    magic "FOBX"
//   4      4    format version, 1
//   8      8    epoch the segment was written in
//   16     ...  frames, one after another
// Frame:
//   0      4    payload length n
//   4      4    CRC-32 of the payload
//   8      n    payload: sequence (8), commit time (8, microseconds since 1970 UTC),
//               source (8: the record service's own commit sequence, when it has one, so
//               that a commit recovered after a crash is recorded once), change count (4),
//               then each change:
//                 name length (1), table base name, record number (4), image length (4),
//                 the record image as it stands in the data file after the transaction
// All integers little-endian. A frame whose length runs past the end of its file or whose CRC
// does not match ends the segment: a writer that died while appending left it, and the next
// writer cuts it away before it appends. Sequences grow by one a transaction, across segments.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ferrolin::keyfiles {

struct RecordChange {
  std::string table;  // base name of the fileblock ("RO_File", "PARTS1")
  std::int32_t record = 0;
  std::vector<std::uint8_t> image;
};

struct OutboxTransaction {
  std::uint64_t sequence = 0;
  std::int64_t timeMicros = 0;  // when it was recorded
  std::uint64_t source = 0;     // the commit it records, where the writer numbers its commits
  std::vector<RecordChange> changes;
};

struct OutboxSegment {
  std::string path;
  std::uint64_t firstSequence = 0;
};

inline constexpr const char* kOutboxFolder = "outbox";

class Outbox {
 public:
  // dataDir: the shop's data directory.
  explicit Outbox(std::string dataDir);

  const std::string& folder() const { return folder_; }
  // The feed runs: the folder holds EPOCH and no FULL marker.
  bool recording() const;
  bool exists() const;  // the folder holds EPOCH
  // The epoch of EPOCH; 0 when there is none or it cannot be read.
  std::uint64_t epoch() const;
  bool fullReloadWanted() const;

  // Appends one transaction under the writers' turn: its sequence is the one after the last
  // recorded (the transaction's own is ignored and set), its time now. A new segment is begun past
  // segmentBytes; past limitBytes in all, nothing is appended and FULL is written instead.
  // 0, or -errno (then FULL has been written where it could be).
  // durable: the segment is synced before the call returns; without it the caller
  // answers for the frame until sync() (the record service's journal, which can give it
  // again after a crash).
  int append(OutboxTransaction& t, bool durable = true);
  // Syncs the segment appended to last; 0 or -errno.
  int sync();

  // --- for the sender ------------------------------------------------------------------
  // Makes the folder and its EPOCH (a new epoch) when missing; 0 or -errno.
  int create();
  // Writes a new epoch (larger than the one before) and FULL: the tables were replaced.
  int newEpoch();
  int setFullReload(bool wanted);
  std::vector<OutboxSegment> segments() const;
  // The sequence of the last transaction recorded; 0 when none.
  std::uint64_t lastSequence() const;
  // The source of the last transaction recorded; 0 when none (or when a whole load began
  // the feed again since).
  std::uint64_t lastSource() const;
  // Calls each whole transaction of the segment with a sequence of at least from, in order.
  // Returns 0 or -errno; a torn tail ends the segment without an error.
  static int read(const std::string& segmentPath, std::uint64_t from,
                  const std::function<bool(const OutboxTransaction&)>& each);
  // Deletes the segments whose every transaction has a sequence up to upTo, except the last
  // segment (writers append to it). Returns how many went.
  int deleteAcknowledged(std::uint64_t upTo);
  // Begins the feed again for a whole reload, under the writers' turn: every segment is
  // deleted, the FULL marker goes, and the sequence recorded last is returned; the reload
  // reads the tables after this, so every change after that sequence is recorded anew.
  std::uint64_t restart();
  // Total bytes of the segments.
  long long size() const;

  std::uint64_t segmentBytes = 4u << 20;
  std::uint64_t limitBytes = 256ull << 20;  // FERROLIN_OUTBOX_MB overrides

 private:
  struct LastFrame {
    std::uint64_t sequence = 0, source = 0;
  };
  LastFrame lastFrame() const;
  std::string dataDir_, folder_;
  std::string path(const char* name) const { return folder_ + "/" + name; }
};

// The tables' epoch after a rebuild or a restore: a new one when the data directory has an
// outbox, nothing otherwise. 0 or -errno.
int renewOutboxEpoch(const std::string& dataDir);

}  // namespace ferrolin::keyfiles
