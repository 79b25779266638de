// The sender: copies one shop's tables into the chain's database, one way. The shop's files
// stay the master; the database is never read back into them.
//
// A round:
//   1. The shop's row in ferrolin_shops says how far the database has the shop: the epoch and
//      the last transaction's sequence it acknowledged (its watermark).
//   2. When the outbox asks for it (FULL, a new epoch after a rebuild or restore, a gap in the
//      sequence) or --full is given, the shop is loaded whole: the feed is restarted at its
//      last sequence S, every live record of the tables is read (as a station, under the
//      stations' locks) and staged with the version (epoch, S), and in one database
//      transaction the rows are upserted, every row of the shop the files no longer hold
//      becomes a tombstone, and the watermark moves to S.
//   3. Otherwise the outbox's transactions after the watermark are sent in batches, each batch
//      in one database transaction: COPY into staging tables, an upsert that never replaces a
//      newer version, tombstones for deleted records, emptied lines and keys that moved to
//      another record, and the watermark moved to the batch's last sequence. Whole segments
//      the database has acknowledged are deleted afterwards.
// A record the database refuses (a value out of its range, a text it cannot hold) goes to
// outbox/DEAD.TXT with the reason and its image, and the rest of its batch goes on. A sender
// killed in the middle of a batch leaves the database at the last commit: the batch is sent
// again, and versions make sending it twice harmless.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace ferrolin::sync {

struct SenderOptions {
  std::string dataDir;
  std::string shop;
  std::string conninfo;
  bool full = false;     // load the shop whole now
  int watchSeconds = 0;  // 0: one round, then end
  bool quiet = false;    // no progress lines on success
};

struct RoundReport {
  bool reloaded = false;
  std::uint64_t transactionsSent = 0;
  std::uint64_t rowsStaged = 0;
  std::uint64_t deadLetters = 0;
  std::uint64_t waiting = 0;  // transactions recorded but not yet acknowledged
};

class Sender {
 public:
  Sender(SenderOptions options, std::ostream& out, std::ostream& err);
  ~Sender();
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  // The whole run: 0 done, 1 when records were put aside, 2 for usage, access, system or
  // database errors (as the other tools).
  int run();

  struct Impl;

 private:
  Impl* impl_;
};

}  // namespace ferrolin::sync
