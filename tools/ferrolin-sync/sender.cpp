#include "sender.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <ostream>
#include <thread>
#include <vector>

#include "keyfiles/keyfiles.h"
#include "keyfiles/outbox.h"
#include "pg.h"
#include "platform/datadir_lock.h"
#include "platform/doserror.h"
#include "platform/files.h"
#include "rows.h"
#include "schema.h"
#include "tables/tables.h"

namespace ferrolin::sync {

namespace {

constexpr int kExitOk = 0, kExitDeadLetters = 1, kExitError = 2;
// Transactions and image bytes in one database transaction of the feed.
constexpr std::size_t kBatchTransactions = 500;
constexpr std::size_t kBatchBytes = 16u << 20;
// The shop's advisory lock in the database: this class id, and the shop id hashed.
constexpr int kAdvisoryClass = 0x4652524C;  // "FRRL"
constexpr std::int32_t kReadBlock = 256;    // records read at once in a whole load

std::string timestampText(std::int64_t micros) {
  const std::time_t secs = static_cast<std::time_t>(micros / 1000000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%06lld+00", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<long long>(micros % 1000000));
  return buf;
}

std::int64_t nowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The rows waiting for one database transaction, by table and key: a later version of a key
// replaces an earlier one, so each key is staged once.
struct Staging {
  std::map<const DbTable*, std::map<std::string, StagedRow>> tables;
  std::uint64_t rows = 0;

  // A whole load stages only what stands: the rest is found by its age afterwards.
  bool presentOnly = false;

  void add(const std::vector<RowsOfRecord>& recordRows, std::size_t keyCount(const DbTable*)) {
    for (const RowsOfRecord& rr : recordRows) {
      auto& byKey = tables[rr.table];
      const std::size_t n = keyCount(rr.table);
      for (const StagedRow& row : rr.rows) {
        if (presentOnly && !row.present) continue;
        std::string key;
        for (std::size_t i = 1; i <= n; ++i) key += row.values[i].value_or("") + '\x1f';
        auto [it, fresh] = byKey.insert_or_assign(key, row);
        (void)it;
        if (fresh) ++rows;
      }
    }
  }
  bool empty() const { return rows == 0; }
};

std::size_t keyCountOf(const DbTable* t) { return t->keys.size(); }

// A deleted record's image: its first four bytes hold the deleted-record chain's link.
bool deletedImage(const std::vector<std::uint8_t>& image) {
  return image.size() >= 4 && (image[0] | image[1] | image[2] | image[3]) != 0;
}

std::string joinColumns(const std::vector<std::string>& cols, const char* prefix = "") {
  std::string out;
  for (std::size_t i = 0; i < cols.size(); ++i) out += (i ? ", " : "") + (prefix + cols[i]);
  return out;
}

// One change of the shop as the sender meets it: from the outbox or from the files.
struct Change {
  std::string table;
  std::int32_t record = 0;
  std::vector<std::uint8_t> image;
  Version version;
  std::string when;  // the tombstones' time
};

}  // namespace

struct Sender::Impl {
  SenderOptions opt;
  std::ostream& out;
  std::ostream& err;
  Pg db;
  keyfiles::Outbox box;
  int senderLockFd = -1;
  std::uint64_t deadLetters = 0;
  std::uint64_t acknowledged = 0;  // the watermark's sequence when last read

  Impl(SenderOptions o, std::ostream& so, std::ostream& se)
      : opt(std::move(o)), out(so), err(se), box(opt.dataDir) {}
  ~Impl() {
    if (senderLockFd >= 0) ::close(senderLockFd);
  }

  void say(const std::string& line) {
    if (!opt.quiet) out << "ferrolin-sync: " << line << std::endl;
  }
  void complain(const std::string& line) { err << "ferrolin-sync: " << line << std::endl; }

  // ---- the locks ------------------------------------------------------------------------

  bool lockSender() {
    const std::string path = box.folder() + "/SENDER.LCK";
    senderLockFd = platform::openOrMake(path, O_RDWR | O_CREAT | O_CLOEXEC);
    if (senderLockFd < 0) {
      complain(path + ": " + platform::osReasonText(errno));
      return false;
    }
    if (::flock(senderLockFd, LOCK_EX | LOCK_NB) < 0) {
      complain("another ferrolin-sync is sending the shop in " + opt.dataDir);
      return false;
    }
    return true;
  }

  // Set when the database can be reached but refuses this sender for good (its schema, or
  // another sender of the shop): trying again cannot help.
  bool refused = false;

  // Connects, checks the schema and takes the shop's advisory lock; false with the reason.
  bool connect(std::string& why) {
    if (!db.connect(opt.conninfo)) {
      why = db.lastError();
      return false;
    }
    const int version = schemaVersion(db, why);
    if (version < 0) return false;
    if (version != kSchemaVersion) {
      why = version == 0 ? std::string("the database has no schema yet: run ferrolin-sync --migrate "
                                       "with the owner's login")
                         : "the database's schema is version " + std::to_string(version) +
                               ", this sender needs version " + std::to_string(kSchemaVersion) +
                               ": run ferrolin-sync --migrate";
      db.disconnect();
      refused = true;
      return false;
    }
    PgResult r = db.exec("SELECT pg_try_advisory_lock($1::integer, hashtext($2))",
                         {std::to_string(kAdvisoryClass), opt.shop});
    if (!r.ok) {
      why = r.error;
      return false;
    }
    if (r.rows.empty() || r.rows[0][0] != Value("t")) {
      why = "another sender holds shop " + opt.shop + " in the database";
      db.disconnect();
      refused = true;
      return false;
    }
    r = db.exec("INSERT INTO ferrolin_shops (shop) VALUES ($1) ON CONFLICT (shop) DO NOTHING",
                {opt.shop});
    if (!r.ok) {
      why = r.error;
      return false;
    }
    return true;
  }

  bool watermark(Version& v, std::string& why) {
    PgResult r = db.exec("SELECT epoch, seq FROM ferrolin_shops WHERE shop = $1", {opt.shop});
    if (!r.ok || r.rows.empty()) {
      why = r.ok ? "the shop's row is missing" : r.error;
      return false;
    }
    v.epoch = std::stoull(r.rows[0][0].value_or("0"));
    v.seq = std::stoull(r.rows[0][1].value_or("0"));
    return true;
  }

  // ---- staging and merging ----------------------------------------------------------------

  // Stages one table's rows and merges them into the table; the first failure is returned.
  PgResult merge(const DbTable& t, const std::map<std::string, StagedRow>& rows) {
    const std::string name = t.name;
    const std::string stage = "ferrolin_stage_" + name;
    PgResult r = db.exec("CREATE TEMP TABLE IF NOT EXISTS " + stage + " (LIKE " + name +
                         ", present boolean NOT NULL DEFAULT true)");
    if (!r.ok) return r;
    if (!(r = db.exec("TRUNCATE " + stage)).ok) return r;
    std::vector<std::string> cols = t.columnNames();
    std::vector<std::string> stageCols = cols;
    stageCols.emplace_back("present");
    std::vector<Row> data;
    data.reserve(rows.size());
    bool anyAbsent = false;
    for (const auto& [key, row] : rows) {
      Row v = row.values;
      v.emplace_back(row.present ? "t" : "f");
      anyAbsent = anyAbsent || !row.present;
      data.push_back(std::move(v));
    }
    if (!(r = db.copyIn(stage, stageCols, data)).ok) return r;

    std::vector<std::string> keyCols{"shop"};
    for (const DbColumn& c : t.keys) keyCols.emplace_back(c.name);
    std::string keyMatch;
    for (const std::string& k : keyCols) keyMatch += " AND t." + k + " = s." + k;
    std::string updates;
    for (const std::string& c : cols) {
      if (std::find(keyCols.begin(), keyCols.end(), c) != keyCols.end()) continue;
      updates += (updates.empty() ? "" : ", ") + c + " = EXCLUDED." + c;
    }
    // A version never gives way to an older one; the same version again changes nothing.
    r = db.exec("INSERT INTO " + name + " AS t (" + joinColumns(cols) + ") SELECT " +
                joinColumns(cols) + " FROM " + stage + " WHERE present ON CONFLICT (" +
                joinColumns(keyCols) + ") DO UPDATE SET " + updates +
                " WHERE (t.epoch, t.seq) <= (EXCLUDED.epoch, EXCLUDED.seq)");
    if (!r.ok) return r;
    if (anyAbsent) {
      // Lines that are empty now: whatever the database holds under their keys goes.
      r = db.exec("UPDATE " + name + " AS t SET deleted_at = s.deleted_at, epoch = s.epoch, "
                  "seq = s.seq FROM " + stage + " AS s WHERE NOT s.present" + keyMatch +
                  " AND t.deleted_at IS NULL AND (t.epoch, t.seq) < (s.epoch, s.seq)");
      if (!r.ok) return r;
    }
    if (t.mirrorsFile) {
      // A record that holds another key now: the key it held before has gone.
      const std::string key = t.keys[0].name;
      r = db.exec("UPDATE " + name + " AS t SET deleted_at = now(), epoch = s.epoch, seq = s.seq "
                  "FROM " + stage + " AS s WHERE s.present AND t.shop = s.shop AND "
                  "t.record = s.record AND t." + key + " <> s." + key +
                  " AND t.deleted_at IS NULL AND (t.epoch, t.seq) < (s.epoch, s.seq)");
      if (!r.ok) return r;
    }
    return r;
  }

  PgResult mergeAll(const Staging& st) {
    PgResult r;
    r.ok = true;
    for (const DbTable* t : allDbTables()) {
      auto it = st.tables.find(t);
      if (it == st.tables.end() || it->second.empty()) continue;
      if (!(r = merge(*t, it->second)).ok) return r;
    }
    return r;
  }

  // The lines of orders that went (deleted, or their key moved) go with them.
  PgResult linesOfGoneOrders(Version from) {
    PgResult r;
    r.ok = true;
    for (const DbTable* lines : {&partsLinesTable(), &laborLinesTable()}) {
      r = db.exec(std::string("UPDATE ") + lines->name + " AS l SET deleted_at = o.deleted_at, "
                  "epoch = o.epoch, seq = o.seq FROM repair_orders AS o WHERE o.shop = $1 AND "
                  "(o.epoch, o.seq) >= ($2::bigint, $3::bigint) AND o.deleted_at IS NOT NULL AND "
                  "l.shop = o.shop AND l.ro_number = o.ro_number AND l.deleted_at IS NULL AND "
                  "(l.epoch, l.seq) < (o.epoch, o.seq)",
                  {opt.shop, std::to_string(from.epoch), std::to_string(from.seq)});
      if (!r.ok) return r;
    }
    return r;
  }

  // After a whole load: every row of the shop older than the load has gone from the files.
  PgResult tombstoneOlder(Version v) {
    PgResult r;
    r.ok = true;
    for (const DbTable* t : allDbTables()) {
      r = db.exec(std::string("UPDATE ") + t->name + " SET deleted_at = now(), epoch = $2, "
                  "seq = $3 WHERE shop = $1 AND deleted_at IS NULL AND "
                  "(epoch, seq) < ($2::bigint, $3::bigint)",
                  {opt.shop, std::to_string(v.epoch), std::to_string(v.seq)});
      if (!r.ok) return r;
    }
    return r;
  }

  PgResult moveWatermark(Version v, bool loaded) {
    return db.exec(std::string("UPDATE ferrolin_shops SET epoch = $2, seq = $3, sent_at = now()") +
                       (loaded ? ", loaded_at = now()" : "") + " WHERE shop = $1",
                   {opt.shop, std::to_string(v.epoch), std::to_string(v.seq)});
  }

  void deadLetter(const Change& c, const std::string& why) {
    ++deadLetters;
    std::ofstream f(box.folder() + "/DEAD.TXT", std::ios::app);
    f << timestampText(nowMicros()) << " shop=" << opt.shop << " epoch=" << c.version.epoch
      << " seq=" << c.version.seq << " table=" << c.table << " record=" << c.record << ": " << why
      << "\n  image " << hex(c.image) << "\n";
    complain("record " + std::to_string(c.record) + " of " + c.table + " (sequence " +
             std::to_string(c.version.seq) + ") was refused by the database and put aside in " +
             box.folder() + "/DEAD.TXT: " + why);
  }

  // Sends the changes in one database transaction: fast (all staged together) and, when the
  // database refuses some of them, again one record at a time so that only those are put
  // aside. `last` is the watermark the transaction ends at; `loaded` for a whole load.
  // False (with the reason) when the database could not be reached or failed otherwise.
  bool send(const std::vector<Change>& changes, Version from, Version last, bool loaded,
            std::uint64_t& rowsStaged, std::string& why) {
    Staging st;
    st.presentOnly = loaded;
    for (const Change& c : changes)
      st.add(rowsOf(opt.shop, c.table, c.record, c.image, c.version, c.when), keyCountOf);
    PgResult r = db.exec("BEGIN");
    if (r.ok) r = mergeAll(st);
    if (r.ok) r = finish(from, last, loaded);
    if (r.ok) r = db.exec("COMMIT");
    if (r.ok) {
      rowsStaged += st.rows;
      return true;
    }
    db.exec("ROLLBACK");
    if (!r.refusedData()) {
      why = r.error;
      return false;
    }
    // One record at a time, each behind a savepoint.
    if (!(r = db.exec("BEGIN")).ok) {
      why = r.error;
      return false;
    }
    for (const Change& c : changes) {
      Staging one;
      one.presentOnly = loaded;
      one.add(rowsOf(opt.shop, c.table, c.record, c.image, c.version, c.when), keyCountOf);
      if (!(r = db.exec("SAVEPOINT one_record")).ok) break;
      PgResult m = mergeAll(one);
      if (!m.ok && m.refusedData() && deletedImage(c.image)) {
        // A record that went: its key is all a tombstone needs, whatever its data held.
        if (!(r = db.exec("ROLLBACK TO SAVEPOINT one_record")).ok) break;
        Staging keysOnly;
        keysOnly.presentOnly = loaded;
        auto rows = rowsOf(opt.shop, c.table, c.record, c.image, c.version, c.when);
        for (RowsOfRecord& rr : rows)
          for (StagedRow& row : rr.rows)
            for (std::size_t i = rr.table->columnNames().size() - rr.table->data.size();
                 i < row.values.size(); ++i)
              row.values[i].reset();
        keysOnly.add(rows, keyCountOf);
        m = mergeAll(keysOnly);
      }
      if (m.ok) {
        r = db.exec("RELEASE SAVEPOINT one_record");
        rowsStaged += one.rows;
      } else if (m.refusedData()) {
        r = db.exec("ROLLBACK TO SAVEPOINT one_record");
        deadLetter(c, m.error);
      } else {
        r = m;
      }
      if (!r.ok) break;
    }
    if (r.ok) r = finish(from, last, loaded);
    if (r.ok) r = db.exec("COMMIT");
    if (!r.ok) {
      db.exec("ROLLBACK");
      why = r.error;
      return false;
    }
    return true;
  }

  PgResult finish(Version from, Version last, bool loaded) {
    PgResult r = linesOfGoneOrders(from);
    if (r.ok && loaded) r = tombstoneOlder(last);
    if (r.ok) r = moveWatermark(last, loaded);
    return r;
  }

  // ---- a whole load -----------------------------------------------------------------------

  // Reads every live record of the shop's tables, as a station. False with the reason.
  bool readTables(Version v, std::vector<Change>& changes, std::string& why) {
    platform::DataDirLock station;
    if (!station.acquire(opt.dataDir, platform::DataDirHolder::Station)) {
      why = station.why();
      return false;
    }
    keyfiles::FileServiceOptions fo;
    fo.station = static_cast<std::uint16_t>(station.station());
    keyfiles::FileService files(fo);
    files.startFileService(false, 100000, 0);
    const std::string when = timestampText(nowMicros());
    for (const tables::TableRule* rule : tables::allTableRules()) {
      const std::string base = opt.dataDir + "/" + rule->baseName;
      keyfiles::FileblockHandle h = nullptr;
      files.openFileblock(h, base, true, true, false, true);
      if (files.isamError() == keyfiles::codes::kFileNotFound) continue;  // not made yet
      if (!files.fileServiceOk()) {
        why = std::string(rule->baseName) + ": " +
              keyfiles::FileService::errorText(files.isamError()) + " (" +
              std::to_string(files.isamError()) + ")";
        if (!files.lastFailure().reason().empty()) why += ": " + files.lastFailure().reason();
        return false;
      }
      const auto L = static_cast<std::size_t>(rule->recordLength);
      std::vector<std::uint8_t> block(L * kReadBlock);
      const std::int32_t slots = files.recordSlotCount(h);
      for (std::int32_t r = 1; r < slots;) {
        const std::int32_t want = std::min(kReadBlock, slots - r);
        const std::int32_t got = files.readRecords(h, r, want, block.data());
        if (got <= 0) break;
        for (std::int32_t i = 0; i < got; ++i) {
          std::span<const std::uint8_t> image(block.data() + L * static_cast<std::size_t>(i), L);
          if (!rule->isLive(image)) continue;
          changes.push_back({rule->baseName, r + i, {image.begin(), image.end()}, v, when});
        }
        r += got;
      }
      files.closeFileblock(h);
    }
    return true;
  }

  bool reload(RoundReport& rep, std::string& why) {
    // The feed begins again first: every change after S is recorded anew, so whatever the
    // files hold when they are read, the feed brings the database on from there.
    const std::uint64_t s = box.restart();
    const Version v{box.epoch(), s};
    std::vector<Change> changes;
    const auto started = std::chrono::steady_clock::now();
    if (!readTables(v, changes, why)) {
      box.setFullReload(true);
      return false;
    }
    if (!send(changes, v, v, true, rep.rowsStaged, why)) {
      box.setFullReload(true);
      return false;
    }
    rep.reloaded = true;
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char line[160];
    std::snprintf(line, sizeof line, "shop %s loaded whole: %zu records, %llu rows, %.1f s",
                  opt.shop.c_str(), changes.size(),
                  static_cast<unsigned long long>(rep.rowsStaged), secs);
    say(line);
    return true;
  }

  // ---- the feed ---------------------------------------------------------------------------

  bool sendFeed(Version mark, RoundReport& rep, bool& needReload, std::string& why) {
    const auto segs = box.segments();
    const std::uint64_t last = box.lastSequence();
    if (last <= mark.seq) return true;
    // The transactions after the watermark must all be there, or the copy is loaded whole.
    if (segs.empty() || segs.front().firstSequence > mark.seq + 1) {
      needReload = true;
      return true;
    }
    std::vector<Change> batch;
    std::size_t bytes = 0, transactions = 0;
    Version from{mark.epoch, mark.seq + 1}, upTo = mark;
    std::uint64_t expected = mark.seq + 1;
    bool ok = true;
    auto flush = [&]() {
      if (transactions == 0) return true;
      if (!send(batch, from, upTo, false, rep.rowsStaged, why)) return false;
      rep.transactionsSent += transactions;
      box.deleteAcknowledged(upTo.seq);
      batch.clear();
      bytes = transactions = 0;
      from = {upTo.epoch, upTo.seq + 1};
      return true;
    };
    for (const keyfiles::OutboxSegment& seg : segs) {
      if (!ok || needReload) break;
      int rc = keyfiles::Outbox::read(seg.path, expected, [&](const keyfiles::OutboxTransaction& t) {
        if (t.sequence != expected) {  // a hole: something was never recorded
          needReload = true;
          return false;
        }
        const std::string when = timestampText(t.timeMicros);
        for (const keyfiles::RecordChange& c : t.changes) {
          batch.push_back({c.table, c.record, c.image, {mark.epoch, t.sequence}, when});
          bytes += c.image.size();
        }
        ++transactions;
        upTo = {mark.epoch, t.sequence};
        ++expected;
        if (transactions >= kBatchTransactions || bytes >= kBatchBytes) {
          if (!flush()) {
            ok = false;
            return false;
          }
        }
        return true;
      });
      if (rc < 0 && ok) {
        // A frame that does not decode is damage in the outbox: the copy is loaded whole.
        needReload = true;
      }
    }
    if (ok && !needReload && !flush()) ok = false;
    return ok;
  }

  // One round; false with the reason when the database failed.
  bool round(RoundReport& rep, std::string& why) {
    Version mark;
    if (!watermark(mark, why)) return false;
    bool needReload = opt.full || box.fullReloadWanted() || mark.epoch != box.epoch();
    opt.full = false;
    if (!needReload && !sendFeed(mark, rep, needReload, why)) return false;
    if (needReload && !reload(rep, why)) return false;
    Version now;
    if (!watermark(now, why)) return false;
    acknowledged = now.seq;
    const std::uint64_t last = box.lastSequence();
    rep.waiting = last > now.seq ? last - now.seq : 0;
    rep.deadLetters = deadLetters;
    return true;
  }

  int run() {
    if (int rc = box.create(); rc < 0) {
      complain(box.folder() + ": " + platform::osReasonText(-rc));
      return kExitError;
    }
    if (!lockSender()) return kExitError;
    int backoff = 1;
    for (;;) {
      std::string why;
      RoundReport rep;
      bool ok = db.connected() || connect(why);
      if (ok) ok = round(rep, why);
      if (ok) {
        backoff = 1;
        if (rep.transactionsSent || !opt.watchSeconds)
          say("sent " + std::to_string(rep.transactionsSent) + " transactions (" +
              std::to_string(rep.rowsStaged) + " rows); " + std::to_string(rep.waiting) +
              " waiting");
        if (!opt.watchSeconds) return deadLetters ? kExitDeadLetters : kExitOk;
        std::this_thread::sleep_for(std::chrono::seconds(opt.watchSeconds));
        continue;
      }
      complain("database: " + why);
      if (!opt.watchSeconds || refused) return kExitError;
      db.disconnect();
      const std::uint64_t last = box.lastSequence();
      complain("the shop goes on; " +
               (acknowledged ? std::to_string(last > acknowledged ? last - acknowledged : 0) +
                                   " transactions wait in the outbox (" +
                                   std::to_string(box.size()) + " bytes)"
                             : std::to_string(box.size()) + " bytes wait in the outbox") +
               "; trying again in " + std::to_string(backoff) + " s");
      std::this_thread::sleep_for(std::chrono::seconds(backoff));
      backoff = std::min(backoff * 2, 300);
    }
  }
};

Sender::Sender(SenderOptions options, std::ostream& out, std::ostream& err)
    : impl_(new Impl(std::move(options), out, err)) {}

Sender::~Sender() { delete impl_; }

int Sender::run() { return impl_->run(); }

}  // namespace ferrolin::sync
