/*
 * Copies a shop's orders, parts and reorder records into a new SQLite database, then times SQL
 * doing the work of the shop's screens. runSqlite drives it in a fixed order: tables, load in one
 * transaction, indexes, prepared statements, then the timed steps, whose later ones meet the
 * changes of the earlier ones. Db owns the connection and its statements and keeps the first
 * error, so the calls run on without a check each and runSqlite looks at error() at a few points.
 * Records travel as raw struct bytes in the data columns and come back through Db::lastBlob.
 * sqliteText and parseSqliteText carry the setting and the samples to text and back.
 */
#include "sqlite_peer.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "keyfiles/keyfiles.h"
#include "parts/records.h"
#include "repairorders/repair_order.h"
#include "repairorders/ro_keys.h"
#include "values/letter_case.h"

namespace shopbench {

using namespace ferrolin;

namespace {

constexpr int kListRows = 19;  // rows on one screen of the selection list and the browser

// One connection with the statements prepared on it. The first error stays in error_ and later
// ones do not replace it, so the text names the cause and not what followed from it.
class Db {
 public:
  explicit Db(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) error_ = sqlite3_errmsg(db_);
  }
  ~Db() {
    // Statements go before the connection: sqlite3_close refuses to close while one of them is
    // unfinalized.
    for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
    sqlite3_close(db_);
  }
  bool exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      if (error_.empty()) error_ = std::string(sql) + ": " + (err ? err : "?");
      // SQLite allocates the message, so it has to be given back with sqlite3_free; on null that
      // does nothing.
      sqlite3_free(err);
      return false;
    }
    return true;
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) {
      if (error_.empty()) error_ = std::string(sql) + ": " + sqlite3_errmsg(db_);
      return nullptr;
    }
    // Only a statement that compiled is kept; Db finalizes it, so callers must not.
    statements_.push_back(s);
    return s;
  }
  // Steps the statement to its end; the rows' blobs of column `blobColumn` are copied out
  // (a real reader looks at what it fetched). The number of rows.
  int run(sqlite3_stmt* s, int blobColumn = -1) {
    int rows = 0;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      ++rows;
      if (blobColumn >= 0) {
        const void* p = sqlite3_column_blob(s, blobColumn);
        const int n = sqlite3_column_bytes(s, blobColumn);
        if (p && n > 0) {
          // One buffer serves all statements and each row overwrites the last. After a run it
          // holds the last non-empty blob read; a run without rows leaves the bytes of an earlier
          // one in place.
          sink_.resize(static_cast<std::size_t>(n));
          std::memcpy(sink_.data(), p, static_cast<std::size_t>(n));
        }
      }
    }
    if (rc != SQLITE_DONE && error_.empty()) error_ = sqlite3_errmsg(db_);
    // The reset makes the statement ready for its next run and ends its read. Bindings survive it,
    // so a caller binds again whatever has to change.
    sqlite3_reset(s);
    return rows;
  }
  const std::string& error() const { return error_; }
  const std::vector<std::uint8_t>& lastBlob() const { return sink_; }

 private:
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
  std::string error_;
  std::vector<std::uint8_t> sink_;
};

// SQLITE_TRANSIENT makes SQLite take its own copy during the call, so temporaries such as a
// freshly built key may be passed. Parameter numbers start at 1.
void bindText(sqlite3_stmt* s, int i, std::string_view t) {
  sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}
void bindBlob(sqlite3_stmt* s, int i, const void* p, std::size_t n) {
  sqlite3_bind_blob(s, i, p, static_cast<int>(n), SQLITE_TRANSIENT);
}

// The upper end of a prefix range, as the list's own: padded with byte 255.
std::string upperOf(const std::string& prefix, std::size_t length) {
  // "SMITH" with length 20 becomes those 5 letters and 15 bytes of 255. SQLite compares such text
  // byte by byte, so "SMITHSON" padded with blanks still falls within the range. A prefix already
  // that long comes back unchanged.
  std::string s = prefix;
  while (s.size() < length) s += '\xff';
  return s;
}

// Walks a table's records through the record-file service.
template <typename Record, typename Fn>
bool eachRecord(keyfiles::FileService& files, const std::string& base, Fn fn, std::string& why) {
  keyfiles::FileblockHandle h = nullptr;
  files.openFileblock(h, base, true, false, false, false);
  if (!files.fileServiceOk()) {
    why = base + " could not be opened: " + keyfiles::FileService::errorText(files.isamError());
    return false;
  }
  // Record numbers start at 1 and no count is asked for: the loop runs until the service refuses a
  // read.
  for (keyfiles::RecordRef r = 1;; ++r) {
    Record rec{};
    files.readRecord(h, r, &rec);
    if (!files.fileServiceOk()) break;
    // Only records whose header is zero are live and are handed on; the others are passed over,
    // which leaves gaps in the ids.
    if (rec.RecordHeader.get() == 0) fn(r, rec);
  }
  files.closeFileblock(h);
  return true;
}

using Ms = std::chrono::duration<double, std::milli>;

}  // namespace

SqliteRun runSqlite(const std::string& dataDir, const std::string& dbPath, const Probes& pr,
                    const Repeats& rep) {
  SqliteRun run;
  // The CREATE TABLE statements below would fail on a database that already has these tables.
  std::filesystem::remove(dbPath);
  Db db(dbPath);
  // Each change committed to disk, as the program commits each of its changes.
  run.setting =
      "WAL journal, synchronous=FULL (every change committed to disk), 32 MiB cache, "
      "an index for each of our keys";
  db.exec("PRAGMA journal_mode=WAL");
  db.exec("PRAGMA synchronous=FULL");
  // A negative cache_size counts KiB and not pages: 32768 KiB are the 32 MiB named in the setting.
  db.exec("PRAGMA cache_size=-32768");
  // id is the record's number in its file, k1 to k5 are its index keys, and data is the whole
  // record as it lies in memory.
  db.exec(
      "CREATE TABLE ro(id INTEGER PRIMARY KEY, k1 TEXT, k2 TEXT, k3 TEXT, k4 TEXT, k5 BLOB, "
      "make TEXT, data BLOB)");
  db.exec("CREATE TABLE ronumber(id INTEGER PRIMARY KEY, last INTEGER)");
  db.exec("CREATE TABLE parts(id INTEGER PRIMARY KEY, k1 TEXT, k2 TEXT, data BLOB)");
  db.exec("CREATE TABLE reorder(id INTEGER PRIMARY KEY, k1 TEXT, data BLOB)");
  if (!db.error().empty()) {
    run.failure = db.error();
    return run;
  }

  // ---- the load: every live record of our tables, with our keys -------------------------
  keyfiles::FileService files(keyfiles::FileServiceOptions{nullptr, 0, false});
  files.startFileService(false, 100000, 10);
  sqlite3_stmt* insRo =
      db.prepare("INSERT INTO ro(id,k1,k2,k3,k4,k5,make,data) VALUES(?,?,?,?,?,?,?,?)");
  sqlite3_stmt* insPart = db.prepare("INSERT INTO parts(id,k1,k2,data) VALUES(?,?,?,?)");
  sqlite3_stmt* insReorder = db.prepare("INSERT INTO reorder(id,k1,data) VALUES(?,?,?)");
  long highest = 0;
  // One transaction around the whole load. Without it each insert would commit by itself and, with
  // synchronous=FULL, wait for the disk.
  db.exec("BEGIN");
  auto addRo = [&](keyfiles::RecordRef r, const ro::RepairOrder& o) {
    const ro::RoKeys k = ro::buildIndexKeys(o);
    sqlite3_bind_int64(insRo, 1, r);
    // Key i goes to parameter i + 1, since parameter 1 is the id; k[0] is not stored.
    for (int i = 1; i <= 4; ++i) bindText(insRo, i + 1, k[static_cast<std::size_t>(i)].view());
    bindBlob(insRo, 6, k[5].data(), k[5].size());
    bindText(insRo, 7, upperCased(o.MakeModel.str()));
    // The struct's own bytes are stored and later copied back with memcpy, so reading them relies
    // on the same record layout.
    bindBlob(insRo, 8, &o, sizeof o);
    db.run(insRo);
    // Finds the highest order number loaded, which seeds the ronumber table. atol gives 0 for text
    // without a leading number, so such an order changes nothing.
    highest = std::max(highest, std::atol(o.RoNumber.str().c_str()));
  };
  auto addPart = [&](keyfiles::RecordRef r, const parts::PartRecord& p) {
    sqlite3_bind_int64(insPart, 1, r);
    bindText(insPart, 2, parts::partKey(p.PartNo.view()));
    bindText(insPart, 3, parts::descriptionKey(p.PartDescription.view()));
    bindBlob(insPart, 4, &p, sizeof p);
    db.run(insPart);
  };
  auto addReorder = [&](keyfiles::RecordRef r, const parts::ReorderRecord& p) {
    sqlite3_bind_int64(insReorder, 1, r);
    bindText(insReorder, 2, p.ReorderPartNo.view());
    bindBlob(insReorder, 3, &p, sizeof p);
    db.run(insReorder);
  };
  std::string why;
  // The first table that cannot be opened stops the chain and leaves its reason in why. The return
  // then closes the database with the transaction uncommitted, and SQLite rolls it back.
  if (!eachRecord<ro::RepairOrder>(files, dataDir + "/RO_File", addRo, why) ||
      !eachRecord<parts::PartRecord>(files, dataDir + "/PARTS1", addPart, why) ||
      !eachRecord<parts::ReorderRecord>(files, dataDir + "/REORDER1", addReorder, why)) {
    run.failure = why;
    return run;
  }
  files.stopFileService();
  // The counter is a single row with id 1; the statements that read and raise it rely on that.
  db.exec(("INSERT INTO ronumber VALUES(1, " + std::to_string(highest) + ")").c_str());
  db.exec("COMMIT");
  // Indexes are built after the rows are in, which costs less than keeping them up to date on each
  // insert. A unique one fails on duplicate keys, and the error check below reports it.
  db.exec("CREATE UNIQUE INDEX ro_k1 ON ro(k1)");
  db.exec("CREATE INDEX ro_k2 ON ro(k2)");
  db.exec("CREATE INDEX ro_k3 ON ro(k3)");
  db.exec("CREATE INDEX ro_k4 ON ro(k4)");
  db.exec("CREATE INDEX ro_k5 ON ro(k5)");
  db.exec("CREATE UNIQUE INDEX parts_k1 ON parts(k1)");
  db.exec("CREATE INDEX parts_k2 ON parts(k2)");
  db.exec("CREATE UNIQUE INDEX reorder_k1 ON reorder(k1)");
  // Gathers the statistics the query planner uses to choose among the indexes.
  db.exec("ANALYZE");
  // Moves the load's changes from the log into the database and empties the log, so that the timed
  // steps do not start with it.
  db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!db.error().empty()) {
    run.failure = db.error();
    return run;
  }

  // ---- the queries ------------------------------------------------------------------------
  sqlite3_stmt* byRoNumber = db.prepare("SELECT id, data FROM ro WHERE k1 = ?");
  sqlite3_stmt* byId = db.prepare("SELECT data FROM ro WHERE id = ?");
  // The id breaks ties between equal names and gives the rows one definite order, which the next
  // page depends on.
  sqlite3_stmt* namePage = db.prepare(
      "SELECT id, k2, data FROM ro WHERE k2 >= ?1 AND k2 <= ?2 ORDER BY k2, id LIMIT 19");
  // Goes on strictly after the last row shown by comparing the pair. After ("SMITH", 40) comes
  // ("SMITH", 41) if there is one, then the next greater key, so equal names are neither skipped
  // nor repeated and no offset has to be counted through.
  sqlite3_stmt* nextPage = db.prepare(
      "SELECT id, k2, data FROM ro WHERE (k2, id) > (?1, ?2) AND k2 <= ?3 ORDER BY k2, id "
      "LIMIT 19");
  // Only k4 is written beside the record: the step that uses this changes nothing but the licence,
  // so the other keys still hold.
  sqlite3_stmt* updateRo = db.prepare("UPDATE ro SET k4 = ?, data = ? WHERE id = ?");
  sqlite3_stmt* lastNumber = db.prepare("SELECT last FROM ronumber WHERE id = 1");
  sqlite3_stmt* takeNumber = db.prepare("UPDATE ronumber SET last = last + 1 WHERE id = 1");
  sqlite3_stmt* numberTaken = db.prepare("SELECT 1 FROM ro WHERE k1 = ?");
  sqlite3_stmt* insertRo =
      db.prepare("INSERT INTO ro(k1,k2,k3,k4,k5,make,data) VALUES(?,?,?,?,?,?,?)");
  sqlite3_stmt* partByNumber = db.prepare("SELECT id, data FROM parts WHERE k1 = ?");
  sqlite3_stmt* partsPage =
      db.prepare("SELECT id, data FROM parts WHERE k2 >= ?1 AND k2 <= ?2 ORDER BY k2, id LIMIT 19");
  sqlite3_stmt* updatePart = db.prepare("UPDATE parts SET data = ? WHERE id = ?");
  sqlite3_stmt* reorderAll = db.prepare("SELECT k1, data FROM reorder ORDER BY k1");
  sqlite3_stmt* partsAll = db.prepare("SELECT k1, data FROM parts ORDER BY k1");
  // No index covers make, so this goes through the whole table of orders.
  sqlite3_stmt* scanMake = db.prepare("SELECT id, data FROM ro WHERE make LIKE ?");
  if (!db.error().empty()) {
    run.failure = db.error();
    return run;
  }
  // Runs the work once and adds its wall time in milliseconds to the step's samples. Binding and
  // key building inside the work count; the preparing of statements was done before.
  auto time = [&](int step, auto&& work) {
    const auto t = std::chrono::steady_clock::now();
    work();
    run.samples[static_cast<std::size_t>(step)].push_back(
        Ms(std::chrono::steady_clock::now() - t).count());
  };
  auto roKey = [](const std::string& number) {
    std::string k = number;
    // Brings the number to the six places of the key: "12345" gets one blank behind it, and a
    // longer text is cut.
    k.resize(6, ' ');
    return k;
  };

  for (int i = 0; i < rep.of(kFindRoNumber); ++i)
    time(kFindRoNumber, [&] {
      bindText(byRoNumber, 1, roKey(Probes::at(pr.roNumbers, i)));
      db.run(byRoNumber, 1);
    });
  // One screen of the list, then Page Down from the last row shown.
  auto firstPage = [&](const std::string& prefix, std::string& lastKey, long long& lastId,
                       std::vector<long long>* ids) {
    const std::string lo = upperCased(prefix), hi = upperOf(lo, 20);
    bindText(namePage, 1, lo);
    bindText(namePage, 2, hi);
    // Stepped here and not through Db::run because the key and id of the last row are needed for
    // the next page. With no row, both keep the values the caller gave them.
    while (sqlite3_step(namePage) == SQLITE_ROW) {
      lastId = sqlite3_column_int64(namePage, 0);
      lastKey.assign(reinterpret_cast<const char*>(sqlite3_column_text(namePage, 1)),
                     static_cast<std::size_t>(sqlite3_column_bytes(namePage, 1)));
      if (ids) ids->push_back(lastId);
      // Each row's record is copied so that the time includes fetching it, as Db::run does for
      // other steps.
      std::vector<std::uint8_t> copy(
          static_cast<const std::uint8_t*>(sqlite3_column_blob(namePage, 2)),
          static_cast<const std::uint8_t*>(sqlite3_column_blob(namePage, 2)) +
              sqlite3_column_bytes(namePage, 2));
    }
    sqlite3_reset(namePage);
  };
  for (int i = 0; i < rep.of(kCommonName); ++i) {
    std::string lastKey;
    long long lastId = 0;
    time(kCommonName, [&] { firstPage(pr.commonPrefix, lastKey, lastId, nullptr); });
    const std::string hi = upperOf(upperCased(pr.commonPrefix), 20);
    // Every Page Down is a sample of its own and starts where the one before ended. Past the last
    // match the position stays, so further ones repeat a query that finds nothing.
    for (int k = 0; k < pr.pageDowns; ++k)
      time(kPageDown, [&] {
        bindText(nextPage, 1, lastKey);
        sqlite3_bind_int64(nextPage, 2, lastId);
        bindText(nextPage, 3, hi);
        while (sqlite3_step(nextPage) == SQLITE_ROW) {
          lastId = sqlite3_column_int64(nextPage, 0);
          lastKey.assign(reinterpret_cast<const char*>(sqlite3_column_text(nextPage, 1)),
                         static_cast<std::size_t>(sqlite3_column_bytes(nextPage, 1)));
        }
        sqlite3_reset(nextPage);
      });
  }
  for (int i = 0; i < rep.of(kRareName); ++i) {
    std::string lastKey;
    long long lastId = 0;
    time(kRareName, [&] { firstPage(Probes::at(pr.rareNames, i), lastKey, lastId, nullptr); });
  }
  // An untimed first page supplies the ids of the orders to open, at most 19.
  std::vector<long long> ids;
  {
    std::string lastKey;
    long long lastId = 0;
    firstPage(pr.commonPrefix, lastKey, lastId, &ids);
  }
  // Opening and storing go in pairs, so both get as many samples as the larger of their repeat
  // counts.
  for (int i = 0; i < std::max(rep.of(kOpenFromList), rep.of(kStoreChanged)) && !ids.empty(); ++i) {
    // Cycles through the first seven rows; the second remainder covers a shorter list. With 3 ids,
    // i = 5 gives 5 % 7 = 5, then 5 % 3 = 2, the third row.
    const long long id = ids[static_cast<std::size_t>(i % 7) % ids.size()];
    ro::RepairOrder o{};
    time(kOpenFromList, [&] {
      sqlite3_bind_int64(byId, 1, id);
      db.run(byId, 0);
      std::memcpy(static_cast<void*>(&o), db.lastBlob().data(),
                  std::min(sizeof o, db.lastBlob().size()));
    });
    o.License = Probes::at(pr.newLicences, i);
    time(kStoreChanged, [&] {
      // IMMEDIATE takes the write lock at once, so the read and the update stand under the same
      // lock.
      db.exec("BEGIN IMMEDIATE");
      sqlite3_bind_int64(byId, 1, id);  // read again and compared, as the program does
      db.run(byId, 0);
      bindText(updateRo, 1, ro::buildIndexKey(o, ro::kLicenseIndex).view());
      bindBlob(updateRo, 2, &o, sizeof o);
      sqlite3_bind_int64(updateRo, 3, id);
      db.run(updateRo);
      db.exec("COMMIT");
    });
  }
  for (int i = 0; i < std::max(rep.of(kCreateForm), rep.of(kStoreNew)); ++i) {
    // The form only looks at the counter; the number is taken when the order is stored.
    time(kCreateForm, [&] { db.run(lastNumber); });
    ro::RepairOrder o = ro::newRepairOrder();
    o.Vin = "1HGCM826" + std::to_string(100000000 + i).substr(1);
    o.LastName = "NEWCUSTOMER";
    o.License = Probes::at(pr.newLicences, i + 500);
    o.MakeModel = "HONDA ACCORD";
    time(kStoreNew, [&] {
      db.exec("BEGIN IMMEDIATE");
      // Raising the counter first and reading it back in the same transaction gives this order its
      // number: with 100500 as the highest loaded, the first new order gets 100501.
      db.run(takeNumber);
      long long number = 0;
      if (sqlite3_step(lastNumber) == SQLITE_ROW) number = sqlite3_column_int64(lastNumber, 0);
      sqlite3_reset(lastNumber);
      o.RoNumber = std::to_string(number);
      const ro::RoKeys k = ro::buildIndexKeys(o);
      bindText(numberTaken, 1, k[1].view());
      db.run(numberTaken);
      // Here key c goes to parameter c, unlike in the load: the insert names no id and SQLite
      // assigns one.
      for (int c = 1; c <= 4; ++c) bindText(insertRo, c, k[static_cast<std::size_t>(c)].view());
      bindBlob(insertRo, 5, k[5].data(), k[5].size());
      bindText(insertRo, 6, "HONDA ACCORD");
      bindBlob(insertRo, 7, &o, sizeof o);
      db.run(insertRo);
      db.exec("COMMIT");
    });
  }
  // The customer repair order: the order read, each printed parts line's part read and its
  // stock lowered, in one transaction.
  auto sellPart = [&](const std::string& number) {
    bindText(partByNumber, 1, parts::partKey(number));
    // A number not on file changes nothing. Going on would take whatever record the shared buffer
    // still holds for this part.
    if (db.run(partByNumber, 1) == 0) return;
    parts::PartRecord p{};
    std::memcpy(static_cast<void*>(&p), db.lastBlob().data(),
                std::min(sizeof p, db.lastBlob().size()));
    // The same lookup once more for the id, since Db::run hands back only the blob.
    bindText(partByNumber, 1, parts::partKey(number));
    long long id = 0;
    if (sqlite3_step(partByNumber) == SQLITE_ROW) id = sqlite3_column_int64(partByNumber, 0);
    sqlite3_reset(partByNumber);
    // Stock stops at zero: 5 becomes 4, while 0 gives max(0, -1) and stays 0.
    p.OnHand = static_cast<std::int16_t>(std::max(0, p.OnHand.get() - 1));
    bindBlob(updatePart, 1, &p, sizeof p);
    sqlite3_bind_int64(updatePart, 2, id);
    db.run(updatePart);
  };
  for (int i = 0; i < rep.of(kPrintCustomerRo); ++i)
    time(kPrintCustomerRo, [&] {
      bindText(byRoNumber, 1, roKey(Probes::at(pr.roNumbers, i + 1000)));
      db.run(byRoNumber, 1);
      ro::RepairOrder o{};
      std::memcpy(static_cast<void*>(&o), db.lastBlob().data(),
                  std::min(sizeof o, db.lastBlob().size()));
      // sellPart opens no transaction of its own; this one makes the stock changes of all the
      // order's lines one commit.
      db.exec("BEGIN IMMEDIATE");
      for (const ro::PartsLine& line : o.Parts)
        if (line.PartNumber.size() > 0) sellPart(line.PartNumber.str());
      db.exec("COMMIT");
    });
  for (int i = 0; i < rep.of(kFindPart); ++i)
    time(kFindPart, [&] {
      bindText(partByNumber, 1, parts::partKey(Probes::at(pr.partNumbers, i)));
      db.run(partByNumber, 1);
    });
  for (int i = 0; i < rep.of(kBrowseParts); ++i)
    time(kBrowseParts, [&] {
      const std::string lo = Probes::at(pr.descriptionPrefixes, i);
      // The prefix is bound as it comes, without the upper-casing the name list does, so the
      // probes must already be in the form of the stored description keys.
      bindText(partsPage, 1, lo);
      bindText(partsPage, 2, upperOf(lo, 30));
      db.run(partsPage, 1);
    });
  // A counter sale: three parts looked up and taken out of stock, each its own change.
  for (int i = 0; i < rep.of(kCounterSale); ++i)
    time(kCounterSale, [&] {
      for (int k = 0; k < 3; ++k) {
        db.exec("BEGIN IMMEDIATE");
        // Each sale takes three neighbouring places of the probe list: i = 2 asks for 306, 307 and
        // 308. Each part has its own commit, so a sale waits for the disk up to three times.
        sellPart(Probes::at(pr.partNumbers, 3 * i + k + 300));
        db.exec("COMMIT");
      }
    });
  for (int i = 0; i < rep.of(kReorderList); ++i) time(kReorderList, [&] { db.run(reorderAll, 1); });
  for (int i = 0; i < rep.of(kInventoryPrintout); ++i)
    time(kInventoryPrintout, [&] { db.run(partsAll, 1); });
  for (int i = 0; i < rep.of(kSequentialSearch); ++i)
    time(kSequentialSearch, [&] {
      // The percent sign makes it a prefix match, against make texts that were upper-cased when
      // stored.
      bindText(scanMake, 1, pr.noSuchMake + "%");
      db.run(scanMake, 1);
    });
  // An error in a timed step shows only here; the samples taken are returned beside it.
  if (!db.error().empty()) run.failure = db.error();
  return run;
}

// The setting takes the first line and each step one after it. parseSqliteText splits at the first
// newline, so the setting must not contain one. The failure is not written.
std::string sqliteText(const SqliteRun& run) {
  std::string out = run.setting + "\n";
  for (int s = 0; s < kStepCount; ++s)
    out += sampleLine("", s, "", run.samples[static_cast<std::size_t>(s)], " %.6f");
  return out;
}

// Text without a newline is taken whole as the setting, and the samples stay empty. Numbers are
// appended, so several lines for one step add up, and lines marked as waits are left out.
SqliteRun parseSqliteText(const std::string& text) {
  SqliteRun run;
  const std::size_t first = text.find('\n');
  run.setting = text.substr(0, first);
  if (first == std::string::npos) return run;
  for (const SampleLine& l : sampleLines(text, first + 1))
    if (!l.waits)
      run.samples[static_cast<std::size_t>(l.step)].insert(
          run.samples[static_cast<std::size_t>(l.step)].end(), l.numbers.begin(), l.numbers.end());
  return run;
}

}  // namespace shopbench
