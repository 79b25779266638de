// keyfiles-bench: the record-file service and SQLite side by side on the repair-order
// workload, same machine, same data, one run.
//
//   W1  add N repair-order records (3597 bytes) with five keys (6, 20, 17, 9, 8 characters;
//       the last four with duplicates), one flush at the end
//   W2  N random findKeyAtLeast on the last-name index, reading the record found
//   W3  a full nextKey walk of the last-name index, reading every record
//   W4  delete 10 % of the records with their keys, then add as many
//
// Each engine runs in a child process of its own so that its peak memory can be told apart.
// The record-file service runs twice: single-user, and as station 1 of programs sharing the
// files (every operation locks and checks the files for another station's change; each
// record's add or delete with its keys is one locked change, as the program makes them).
// Then two stations at once: one changes repair orders the program's way while the other
// is idle, looks records up now and then, or walks every record without pause.
//   keyfiles-bench [--large] [--n N] [--keep DIR] [--no-commit]
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "keyfiles/keyfiles.h"

using namespace ferrolin::keyfiles;
namespace fs = std::filesystem;

namespace {

constexpr int kRecordLength = 3597;
bool commitToDisk = true;   // --no-commit: the service's flushes skip fdatasync, as SQLite here
std::uint16_t station = 0;  // 0 = single-user; set for the second run of the service
// The key at position k belongs to index k + 1 of the service and to column k + 1 of the SQLite
// table. Only the first index is set up without duplicates.
constexpr int kKeyLengths[5] = {6, 20, 17, 9, 8};

struct Keys {
  std::string k[5];
};

// The same keys for both engines: RO number, last name, VIN, licence, home phone.
std::vector<Keys> makeKeys(long n, std::uint32_t seed) {
  static const char* syl[] = {"AN",  "BER", "CO",  "DA", "EL", "FOR", "GAR", "HAN", "IN",  "JO",
                              "KEL", "LI",  "MAR", "NO", "OR", "PE",  "QUI", "RO",  "SAN", "TON",
                              "UL",  "VAN", "WIL", "XI", "YO", "ZE",  "SON", "MAN", "LEY", "TER"};
  static const char alnum[] = "ABCDEFGHJKLMNPRSTUVWXYZ0123456789";
  std::mt19937 rng(seed);
  std::vector<Keys> keys(static_cast<std::size_t>(n));
  for (long i = 0; i < n; ++i) {
    Keys& k = keys[static_cast<std::size_t>(i)];
    char ro[32];
    // The numbers count up from 100000 and wrap at a million, so i = 900000 gives 000000. They
    // stay unique up to a million records, which the first index relies on.
    std::snprintf(ro, sizeof ro, "%06ld", (100000 + i) % 1000000);
    k.k[0] = ro;
    // Two to four syllables make names of 4 to 12 letters. About a third have two syllables, drawn
    // from 900 pairs, so at 100000 records such a name turns up some 37 times and the last-name
    // index gets long runs of duplicates.
    int parts = 2 + static_cast<int>(rng() % 3);
    for (int p = 0; p < parts; ++p) k.k[1] += syl[rng() % 30];
    if (k.k[1].size() > 20) k.k[1].resize(20);
    // alnum has 33 characters before its closing null, so the remainder never picks the null.
    for (int c = 0; c < 17; ++c) k.k[2] += alnum[rng() % 33];
    for (int c = 0; c < 7; ++c) k.k[3] += alnum[rng() % 33];
    char ph[16];
    std::snprintf(ph, sizeof ph, "%03u-%04u", static_cast<unsigned>(rng() % 1000),
                  static_cast<unsigned>(rng() % 10000));
    k.k[4] = ph;
  }
  return keys;
}

// After four zero bytes, byte b holds the low eight bits of i + b: for i = 300 the pattern starts
// with 304 - 256 = 48. Both engines call this inside their timed loops and so carry the same cost.
std::vector<std::uint8_t> recordFor(long i) {
  std::vector<std::uint8_t> r(kRecordLength);
  for (int b = 4; b < kRecordLength; ++b)
    r[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(i + b);
  r[0] = r[1] = r[2] = r[3] = 0;
  return r;
}

// The second field of statm counts resident pages: 5000 pages of 4096 bytes give 5000 * 4 = 20000
// KiB. The result is 0 when the file cannot be opened or parsed.
long residentKb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Element 0 of seconds and ops is W1, element 3 is W4. The struct goes through a pipe as raw
// bytes, so it must hold plain values only: a std::string here would arrive as a pointer into the
// child's memory, which is why error is a fixed array.
struct Result {
  double seconds[4] = {};
  long ops[4] = {};
  int heights[5] = {};
  double readsPerSearch = 0;   // index pages read from disk per W2 search
  double visitsPerSearch = 0;  // index pages looked at per W2 search (buffer hits included)
  long peakKb = 0;
  long baseKb = 0;  // resident before the engine starts: the workload's own tables
  long buffers = 0;
  bool ok = true;
  char error[200] = {};
};

// The engines leave with "return fail(...)", which skips the remaining workloads but still lets
// inChild send the result home. The text is cut to fit the array.
void fail(Result& r, const char* what, int code) {
  r.ok = false;
  std::snprintf(r.error, sizeof r.error, "%s: %d", what, code);
}

// Search keys for W2: prefixes of existing names, and a few beyond the last.
std::vector<std::string> searchKeys(const std::vector<Keys>& keys, long n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> s(static_cast<std::size_t>(n));
  for (long i = 0; i < n; ++i) {
    const std::string& name = keys[rng() % keys.size()].k[1];
    // The length runs from 2 to the whole name: a name of 4 letters gives 2 + (0 to 2). Names have
    // at least 4 letters, so the remainder is never taken by zero.
    s[static_cast<std::size_t>(i)] = name.substr(0, 2 + rng() % (name.size() - 1));
  }
  return s;
}

// Shuffling 0 to n - 1 and keeping the first tenth gives distinct positions, so W4 never deletes a
// record twice. 100000 records give 10000 victims; fewer than 10 would give none.
std::vector<long> victims(long n, std::uint32_t seed) {
  std::vector<long> v(static_cast<std::size_t>(n));
  for (long i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = i;
  std::mt19937 rng(seed);
  std::shuffle(v.begin(), v.end(), rng);
  v.resize(static_cast<std::size_t>(n / 10));
  return v;
}

// ---- the record-file service --------------------------------------------------------------

// The service of a station (0: single-user), flushing as --no-commit says.
FileServiceOptions stationOptions(std::uint16_t st) {
  FileServiceOptions options;
  options.commitToDisk = commitToDisk;
  options.station = st;
  return options;
}

// Runs W1 to W4 in order on one set of files, each depending on the one before: W2 and W3 search
// what W1 added, and W4 deletes through the references W1 collected. The seeds must match those in
// runSqlite, or the two engines would be given different work.
void runKeyfiles(const std::string& dir, long n, Result& res) {
  std::vector<Keys> keys = makeKeys(n, 42);
  std::vector<std::string> probes = searchKeys(keys, n, 7);
  std::vector<long> v = victims(n, 9);
  std::vector<Keys> fresh = makeKeys(static_cast<long>(v.size()), 4242);
  // Taken once the key tables exist and before the service does, so that main can subtract the
  // tables from the peak.
  res.baseKb = residentKb();
  FileService files(stationOptions(station));
  files.startFileService(false, 100000, 10);
  res.buffers = static_cast<long>(files.pageBufferCount());
  const std::string base = dir + "/RO_File";
  KeyDescription kd;
  for (int i = 0; i < 5; ++i) kd.set(i + 1, kKeyLengths[i], i > 0);
  files.createFileblock(base, kRecordLength, 5, kd);
  FileblockHandle h = nullptr;
  files.openFileblock(h, base, false, false, false, true);
  if (!files.fileServiceOk()) return fail(res, "open", files.isamError());
  // The service hands out a reference for each record added. W4 needs them again, both to delete
  // the record and to tell its entry from others with an equal key.
  std::vector<RecordRef> refs(static_cast<std::size_t>(n));

  double t = now();
  for (long i = 0; i < n; ++i) {
    std::vector<std::uint8_t> rec = recordFor(i);
    RecordRef r = 0;
    files.lockFileblock(h);
    files.addRecord(h, r, rec.data());
    if (!files.fileServiceOk()) return fail(res, "addRecord", files.isamError());
    for (int k = 0; k < 5; ++k) {
      files.addKey(h, k + 1, r, keys[static_cast<std::size_t>(i)].k[k]);
      if (!files.fileServiceOk()) return fail(res, "addKey", files.isamError());
    }
    files.unlockFileblock(h);
    if (!files.fileServiceOk()) return fail(res, "unlock", files.isamError());
    refs[static_cast<std::size_t>(i)] = r;
  }
  // The flush lies inside the timed span, so W1 includes the cost of writing out what is still
  // buffered.
  files.flushAllFileblocks();
  res.seconds[0] = now() - t;
  res.ops[0] = n;
  // Heights are taken while the trees hold exactly the n added records, before W4 changes them.
  for (int k = 0; k < 5; ++k) res.heights[k] = files.treeHeight(h, k + 1);

  // Cold buffers for the searches: close and open again.
  files.closeFileblock(h);
  files.openFileblock(h, base, false, false, false, true);
  std::vector<std::uint8_t> buf(kRecordLength);
  // The counters run on over the life of the service, so W2's share is the difference between two
  // snapshots.
  FileServiceStats before = files.stats();
  t = now();
  for (long i = 0; i < n; ++i) {
    RecordRef r = 0;
    KeyString key = probes[static_cast<std::size_t>(i)];
    files.findKeyAtLeast(h, 2, r, key);
    // Finding no key is an outcome of a search, not a failure, so it is tested before the general
    // check. The probe still counts as an operation.
    if (files.isamError() == codes::kNoKeyAtLeast) continue;
    if (!files.fileServiceOk()) return fail(res, "findKeyAtLeast", files.isamError());
    files.readRecord(h, r, buf.data());
    if (!files.fileServiceOk()) return fail(res, "readRecord", files.isamError());
  }
  res.seconds[1] = now() - t;
  res.ops[1] = n;
  FileServiceStats after = files.stats();
  res.readsPerSearch =
      static_cast<double>(after.pageReads - before.pageReads) / static_cast<double>(n);
  res.visitsPerSearch =
      static_cast<double>(after.pageReads + after.pageHits - before.pageReads - before.pageHits) /
      static_cast<double>(n);

  t = now();
  long walked = 0;
  // The searches of W2 leave the index positioned somewhere in the middle, and nextKey goes on
  // from there. Without the rewind the walk would miss the names before that point.
  files.rewindIndex(h, 2);
  for (;;) {
    RecordRef r = 0;
    KeyString key;
    files.nextKey(h, 2, r, key);
    // Running out of keys is the normal end of the walk and must be told apart before the general
    // check turns it into a failed run.
    if (files.isamError() == codes::kNoLargerKey) break;
    if (!files.fileServiceOk()) return fail(res, "nextKey", files.isamError());
    files.readRecord(h, r, buf.data());
    if (!files.fileServiceOk()) return fail(res, "readRecord", files.isamError());
    ++walked;
  }
  res.seconds[2] = now() - t;
  res.ops[2] = walked;
  // Every record has one entry in the last-name index, duplicates included, so any other count
  // means entries were lost or met twice.
  if (walked != n) return fail(res, "walk count", static_cast<int>(walked));

  t = now();
  for (long i : v) {
    RecordRef r = refs[static_cast<std::size_t>(i)];
    files.lockFileblock(h);
    // The keys go first and the record last, so no index entry is left pointing to a record
    // already deleted. Each key must be the very text W1 added for this record.
    for (int k = 0; k < 5; ++k) {
      files.deleteKey(h, k + 1, r, keys[static_cast<std::size_t>(i)].k[k]);
      if (!files.fileServiceOk()) return fail(res, "deleteKey", files.isamError());
    }
    files.deleteRecord(h, r);
    if (!files.fileServiceOk()) return fail(res, "deleteRecord", files.isamError());
    files.unlockFileblock(h);
  }
  for (std::size_t j = 0; j < v.size(); ++j) {
    std::vector<std::uint8_t> rec = recordFor(static_cast<long>(j));
    RecordRef r = 0;
    files.lockFileblock(h);
    files.addRecord(h, r, rec.data());
    if (!files.fileServiceOk()) return fail(res, "addRecord", files.isamError());
    // makeKeys counts from 100000 again, so its numbers would clash with existing ones in the
    // index without duplicates. 100000 becomes N00000 and 199999 becomes N99999, which keeps up to
    // 100000 new records distinct.
    fresh[j].k[0][0] = 'N';  // new RO numbers
    for (int k = 0; k < 5; ++k) {
      files.addKey(h, k + 1, r, fresh[j].k[k]);
      if (!files.fileServiceOk()) return fail(res, "addKey", files.isamError());
    }
    files.unlockFileblock(h);
  }
  files.flushAllFileblocks();
  res.seconds[3] = now() - t;
  // A delete and an add count as one operation each: 10000 victims make 20000.
  res.ops[3] = static_cast<long>(2 * v.size());
  files.closeFileblock(h);
  files.stopFileService();
}

// ---- SQLite ---------------------------------------------------------------------------------

void exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s: %s\n", sql, err ? err : "?");
    // This ends the child before it writes a Result, which inChild then reports as a child ended
    // without results; the reason itself is on stderr.
    std::exit(3);
  }
}

// The caller owns the statement and must finalize it before closing the database, since
// sqlite3_close refuses while statements are open.
sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s: %s\n", sql, sqlite3_errmsg(db));
    std::exit(3);
  }
  return s;
}

// Mirrors runKeyfiles step by step with the same seeds, so a change to one workload belongs in
// both. Record i gets the id i + 1, and W4 deletes by that rule where the service uses its
// references.
void runSqlite(const std::string& dir, long n, Result& res) {
  std::vector<Keys> keys = makeKeys(n, 42);
  std::vector<std::string> probes = searchKeys(keys, n, 7);
  std::vector<long> v = victims(n, 9);
  std::vector<Keys> fresh = makeKeys(static_cast<long>(v.size()), 4242);
  res.baseKb = residentKb();
  const std::string path = dir + "/ro.sqlite";
  // A directory given with --keep may hold the database of an earlier run, on which CREATE TABLE
  // would fail.
  fs::remove(path);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  exec(db, "PRAGMA synchronous=OFF");
  exec(db, "PRAGMA journal_mode=OFF");
  exec(db, "PRAGMA cache_size=-32768");  // the same 32 MiB as the service's page buffers
  exec(db,
       "CREATE TABLE ro(id INTEGER PRIMARY KEY, k1 TEXT, k2 TEXT, k3 TEXT, k4 TEXT, k5 TEXT, "
       "data BLOB)");
  // The indexes exist before the first insert, so W1 maintains all five for each record, as the
  // addKey calls do. Only this one is unique, as in the service's key description.
  exec(db, "CREATE UNIQUE INDEX ro1 ON ro(k1)");
  exec(db, "CREATE INDEX ro2 ON ro(k2)");
  exec(db, "CREATE INDEX ro3 ON ro(k3)");
  exec(db, "CREATE INDEX ro4 ON ro(k4)");
  exec(db, "CREATE INDEX ro5 ON ro(k5)");
  sqlite3_stmt* ins = prepare(db, "INSERT INTO ro(id,k1,k2,k3,k4,k5,data) VALUES(?,?,?,?,?,?,?)");
  // ins is captured by reference: W4 prepares a new statement into the same variable and this
  // lambda then uses it. SQLITE_STATIC makes SQLite keep the pointers without copying, so the keys
  // and the record must outlive the step. Parameter 1 is the id, hence key c goes to parameter c +
  // 2.
  auto insert = [&](long id, const Keys& k, const std::vector<std::uint8_t>& rec) {
    sqlite3_bind_int64(ins, 1, id);
    for (int c = 0; c < 5; ++c)
      sqlite3_bind_text(ins, c + 2, k.k[c].data(), static_cast<int>(k.k[c].size()), SQLITE_STATIC);
    sqlite3_bind_blob(ins, 7, rec.data(), kRecordLength, SQLITE_STATIC);
    if (sqlite3_step(ins) != SQLITE_DONE) return false;
    sqlite3_reset(ins);
    return true;
  };

  double t = now();
  // One transaction spans all the inserts; without it SQLite would commit after every row.
  exec(db, "BEGIN");
  for (long i = 0; i < n; ++i) {
    std::vector<std::uint8_t> rec = recordFor(i);
    if (!insert(i + 1, keys[static_cast<std::size_t>(i)], rec)) return fail(res, "insert", 0);
  }
  exec(db, "COMMIT");
  res.seconds[0] = now() - t;
  res.ops[0] = n;
  sqlite3_finalize(ins);
  sqlite3_close(db);

  // A new connection starts with an empty page cache, matching the service's close and reopen. The
  // operating system's own cache is not cleared for either engine.
  sqlite3_open(path.c_str(), &db);
  exec(db, "PRAGMA cache_size=-32768");
  // An SQLite index entry ends with the row's id, so ro2 already yields the order k2, id and the
  // first match needs no sort.
  sqlite3_stmt* find = prepare(db, "SELECT id, data FROM ro WHERE k2 >= ? ORDER BY k2, id LIMIT 1");
  std::vector<std::uint8_t> buf(kRecordLength);
  t = now();
  for (long i = 0; i < n; ++i) {
    const std::string& p = probes[static_cast<std::size_t>(i)];
    sqlite3_bind_text(find, 1, p.data(), static_cast<int>(p.size()), SQLITE_STATIC);
    // The copy stands for readRecord filling the caller's buffer. It has to come before the reset,
    // after which the blob's pointer is no longer valid.
    if (sqlite3_step(find) == SQLITE_ROW)
      std::memcpy(buf.data(), sqlite3_column_blob(find, 1), kRecordLength);
    sqlite3_reset(find);
  }
  res.seconds[1] = now() - t;
  res.ops[1] = n;
  sqlite3_finalize(find);

  sqlite3_stmt* walk = prepare(db, "SELECT id, data FROM ro ORDER BY k2, id");
  t = now();
  long walked = 0;
  while (sqlite3_step(walk) == SQLITE_ROW) {
    std::memcpy(buf.data(), sqlite3_column_blob(walk, 1), kRecordLength);
    ++walked;
  }
  res.seconds[2] = now() - t;
  res.ops[2] = walked;
  sqlite3_finalize(walk);

  // Both settings belong to a connection, so the ones made before W1 ended when that connection
  // closed.
  exec(db, "PRAGMA synchronous=OFF");
  exec(db, "PRAGMA journal_mode=OFF");
  sqlite3_stmt* del = prepare(db, "DELETE FROM ro WHERE id = ?");
  ins = prepare(db, "INSERT INTO ro(id,k1,k2,k3,k4,k5,data) VALUES(?,?,?,?,?,?,?)");
  t = now();
  exec(db, "BEGIN");
  for (long i : v) {
    sqlite3_bind_int64(del, 1, i + 1);
    if (sqlite3_step(del) != SQLITE_DONE) return fail(res, "delete", 0);
    sqlite3_reset(del);
  }
  for (std::size_t j = 0; j < v.size(); ++j) {
    std::vector<std::uint8_t> rec = recordFor(static_cast<long>(j));
    fresh[j].k[0][0] = 'N';
    // New ids follow the n used in W1: with 100000 records the first is 100001, so none meets a
    // surviving row.
    if (!insert(n + 1 + static_cast<long>(j), fresh[j], rec)) return fail(res, "insert", 0);
  }
  exec(db, "COMMIT");
  res.seconds[3] = now() - t;
  res.ops[3] = static_cast<long>(2 * v.size());
  sqlite3_finalize(del);
  sqlite3_finalize(ins);
  sqlite3_close(db);
}

// Runs one engine in a child; its results come back through a pipe.
Result inChild(void (*fn)(const std::string&, long, Result&), const std::string& dir, long n) {
  int fds[2];
  if (::pipe(fds) != 0) std::exit(3);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    Result r;
    fn(dir, n, r);
    struct rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    r.peakKb = ru.ru_maxrss;
    if (::write(fds[1], &r, sizeof r) != sizeof r) std::_Exit(4);
    // _Exit leaves without flushing stdio, whose buffers the fork copied; a normal exit would
    // print the parent's pending output a second time.
    std::_Exit(0);
  }
  ::close(fds[1]);
  Result r;
  // The parent has closed its own write end by now, so a child that dies early gives end of file
  // here instead of a wait without end.
  if (::read(fds[0], &r, sizeof r) != sizeof r) {
    r.ok = false;
    std::snprintf(r.error, sizeof r.error, "child ended without results");
  }
  ::close(fds[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  return r;
}

// ---- two stations at once -----------------------------------------------------------------

// One station changes repair orders while another reads. The change is made as the program
// makes it: the call is repeated at once when it meets the other station's lock, and the
// 11th conflict in a row would put the question "Another user has this record locked. Try
// again?" to the operator (counted here, then taken as answered yes).
enum class Reader { None, Searches, Walk };
enum class Writer { Change, Lock };  // a change outside a lock; lockFileblock, 1 ms per try

// Sent through a pipe as raw bytes like Result, so it too must hold plain values only. The two
// times cover finished changes, not those given up.
struct Contention {
  long changes = 0, asked = 0, givenUp = 0;  // given up: not done within 3 s
  double longestMs = 0, meanMs = 0;
  bool ok = true;
};

// The repair-order file opened by a station's service; check fileServiceOk after.
FileblockHandle openAtStation(FileService& files, const std::string& base) {
  files.startFileService(false, 100000, 10);
  FileblockHandle h = nullptr;
  files.openFileblock(h, base, false, false, false, true);
  return h;
}

// Runs as station 2 and has no end of its own: runContention kills the process. Failures are not
// reported; a call that meets the other station's lock just skips the record and the loop goes on.
void readForever(const std::string& base, Reader mode) {
  FileService files(stationOptions(2));
  FileblockHandle h = openAtStation(files, base);
  std::vector<std::uint8_t> buf(kRecordLength);
  std::mt19937 rng(5);
  for (;;) {
    RecordRef r = 0;
    KeyString k;
    if (mode == Reader::Walk) {
      // The sequential search: every repair order in last-name order, over and over.
      files.rewindIndex(h, 2);
      for (;;) {
        files.nextKey(h, 2, r, k);
        if (files.isamError() == codes::kNoLargerKey) break;
        if (files.fileServiceOk()) files.readRecord(h, r, buf.data());
      }
    } else {
      // A search screen: a look-up now and then.
      k = KeyString(std::string(1, static_cast<char>('A' + rng() % 26)));
      files.findKeyAtLeast(h, 2, r, k);
      if (files.fileServiceOk()) files.readRecord(h, r, buf.data());
      ::usleep(1000);
    }
  }
}

// Runs as station 1 for the given time, which is checked only between changes: one begun just
// before the end may still take its full 3 s of retries.
Contention changeWhileReading(const std::string& base, long n, Writer how, double seconds) {
  Contention c;
  FileService files(stationOptions(1));
  FileblockHandle h = openAtStation(files, base);
  if (!files.fileServiceOk()) {
    c.ok = false;
    return c;
  }
  std::mt19937 rng(11);
  std::vector<std::uint8_t> buf(kRecordLength);
  double total = 0;
  const double end = now() + seconds;
  while (now() < end) {
    const RecordRef r = static_cast<RecordRef>(1 + rng() % static_cast<unsigned>(n));
    // The clock starts before the first try, so a change's time includes all its retries.
    const double t = now();
    int conflicts = 0;
    for (;;) {
      // The read and the rewrite can each meet the other station's lock. A conflict in either
      // repeats both, so the record is read anew before it is written.
      if (how == Writer::Change) {
        files.readRecord(h, r, buf.data());
        if (files.fileServiceOk()) files.rewriteRecord(h, r, buf.data());
      } else {
        // The millisecond of sleep follows a successful lock as well as a refused one, so a change
        // made this way takes at least 1 ms and holds the lock for that time.
        files.lockFileblock(h);
        ::usleep(1000);
        if (files.fileServiceOk()) {
          files.readRecord(h, r, buf.data());
          files.rewriteRecord(h, r, buf.data());
          files.unlockFileblock(h);
        }
      }
      if (files.fileServiceOk()) break;
      // Class 2 is treated as a lock conflict and retried; any other class ends the run as failed.
      if (files.errorClass() != 2) {
        c.ok = false;
        return c;
      }
      // The count starts again after each question: 25 conflicts in a row ask twice, at the 11th
      // and the 22nd.
      if (++conflicts > 10) {
        ++c.asked;
        conflicts = 0;
      }
      if (now() - t > 3) break;
    }
    // Only the 3 s limit leaves the loop with an error still set. Such a change is counted but
    // adds nothing to the mean or the maximum, and the next round draws another record.
    if (!files.fileServiceOk()) {
      ++c.givenUp;
      continue;
    }
    const double ms = (now() - t) * 1000;
    c.longestMs = std::max(c.longestMs, ms);
    total += ms;
    ++c.changes;
    ::usleep(2000);
  }
  c.meanMs = c.changes ? total / static_cast<double>(c.changes) : 0;
  return c;
}

// Works on the files left in dir by the station run of runKeyfiles, so it must come after that
// run. Three readers times two writers give six rounds of 1.5 s.
void runContention(const std::string& dir, long n) {
  const std::string base = dir + "/RO_File";
  std::printf(
      "\ntwo stations at once, %.1f s each: station 1 changes a repair order every 2 ms (the "
      "program's retries; a question after 10 silent ones) while station 2 reads\n",
      1.5);
  std::printf("%-30s %-24s %7s %7s %8s %8s %8s\n", "station 2", "station 1", "changes", "asked",
              "mean ms", "max ms", "gave up");
  const struct {
    Reader reader;
    const char* name;
  } readers[] = {{Reader::None, "idle"},
                 {Reader::Searches, "a look-up each ms"},
                 {Reader::Walk, "walks every RO, without pause"}};
  const struct {
    Writer writer;
    const char* name;
  } writers[] = {{Writer::Change, "change, retried at once"}, {Writer::Lock, "lock, 1 ms per try"}};
  for (const auto& rd : readers) {
    for (const auto& wr : writers) {
      pid_t reader = -1;
      // The reader starts first and gets 100 ms to open the files, so that the writer meets it
      // already at work.
      if (rd.reader != Reader::None) {
        reader = ::fork();
        if (reader == 0) {
          readForever(base, rd.reader);
          std::_Exit(0);
        }
        ::usleep(100000);
      }
      // The pipe is made after the reader's fork on purpose. A reader holding a copy of the write
      // end would keep the read below waiting if the writer died without a result.
      int fds[2];
      if (::pipe(fds) != 0) std::exit(3);
      pid_t writer = ::fork();
      if (writer == 0) {
        Contention c = changeWhileReading(base, n, wr.writer, 1.5);
        if (::write(fds[1], &c, sizeof c) != sizeof c) std::_Exit(4);
        std::_Exit(0);
      }
      ::close(fds[1]);
      Contention c;
      if (::read(fds[0], &c, sizeof c) != sizeof c) c.ok = false;
      ::close(fds[0]);
      ::waitpid(writer, nullptr, 0);
      // The reader is stopped only once the writer has ended, so it is active for the whole
      // measurement; waiting for it afterwards lets the next round start with no station 2 left
      // over.
      if (reader > 0) {
        ::kill(reader, SIGKILL);
        ::waitpid(reader, nullptr, 0);
      }
      if (!c.ok)
        std::printf("%-30s %-24s failed\n", rd.name, wr.name);
      else
        std::printf("%-30s %-24s %7ld %7ld %8.2f %8.2f %8ld\n", rd.name, wr.name, c.changes,
                    c.asked, c.meanMs, c.longestMs, c.givenUp);
      std::fflush(stdout);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  long n = 100000;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--large")
      n = 1000000;
    else if (a == "--n" && i + 1 < argc)
      n = std::atol(argv[++i]);
    else if (a == "--keep" && i + 1 < argc)
      keep = argv[++i];
    else if (a == "--no-commit")
      commitToDisk = false;
    else {
      std::fprintf(stderr, "usage: keyfiles-bench [--large] [--n N] [--keep DIR] [--no-commit]\n");
      return 2;
    }
  }
  // Ten is the least that gives W4 a victim. It also catches --n with text that is no number,
  // which atol turns into 0.
  if (n < 10) n = 10;
  std::string dir = keep;
  if (dir.empty()) {
    // mkdtemp writes the final name over the X's, so it needs a string of its own that can be
    // changed.
    std::string t = (fs::temp_directory_path() / "kfbench-XXXXXX").string();
    if (!::mkdtemp(t.data())) return 3;
    dir = t;
  } else {
    fs::create_directories(dir);
  }
  std::printf("N = %ld records of %d bytes, five keys (6, 20, 17, 9, 8), files in %s\n", n,
              kRecordLength, dir.c_str());
  std::printf("flushes %s; SQLite with synchronous=OFF, journal_mode=OFF, 32 MiB cache\n",
              commitToDisk ? "commit to disk (fdatasync)" : "do not commit (--no-commit)");
  Result ours = inChild(runKeyfiles, dir, n);
  if (!ours.ok) {
    std::fprintf(stderr, "record-file service failed: %s\n", ours.error);
    return 1;
  }
  // Set before the fork so that the child runs as a station, and put back afterwards. The files of
  // the first run are removed so that both runs build theirs from nothing.
  station = 1;
  fs::remove(dir + "/RO_File.DAT");
  fs::remove(dir + "/RO_File.IX");
  Result shared = inChild(runKeyfiles, dir, n);
  station = 0;
  if (!shared.ok) {
    std::fprintf(stderr, "record-file service as a station failed: %s\n", shared.error);
    return 1;
  }
  runContention(dir, n);
  Result lite = inChild(runSqlite, dir, n);
  if (!lite.ok) {
    std::fprintf(stderr, "sqlite failed: %s\n", lite.error);
    return 1;
  }
  const char* names[4] = {"W1 add with 5 keys + flush", "W2 findKeyAtLeast + read",
                          "W3 nextKey walk + read", "W4 delete 10 % + add as many"};
  std::printf("%-30s %14s %14s %8s\n", "workload", "keyfiles op/s", "sqlite op/s", "ratio");
  for (int w = 0; w < 4; ++w) {
    // Operations per second: 100000 in 2 s give 50000. A ratio above 1 means the service is faster
    // than SQLite; in the next table it is how many times faster single-user runs than a station.
    double a = static_cast<double>(ours.ops[w]) / ours.seconds[w];
    double b = static_cast<double>(lite.ops[w]) / lite.seconds[w];
    std::printf("%-30s %14.0f %14.0f %7.2fx\n", names[w], a, b, a / b);
  }
  std::printf("\n%-30s %14s %14s %8s\n", "workload", "single op/s", "station op/s", "cost");
  for (int w = 0; w < 4; ++w) {
    double a = static_cast<double>(ours.ops[w]) / ours.seconds[w];
    double b = static_cast<double>(shared.ops[w]) / shared.seconds[w];
    std::printf("%-30s %14.0f %14.0f %7.2fx\n", names[w], a, b, a / b);
  }
  std::printf("\ntree heights: %d %d %d %d %d\n", ours.heights[0], ours.heights[1], ours.heights[2],
              ours.heights[3], ours.heights[4]);
  std::printf("W2 index pages read from disk per search: %.2f; looked at per search: %.2f\n",
              ours.readsPerSearch, ours.visitsPerSearch);
  std::printf(
      "peak memory: keyfiles %ld KiB, sqlite %ld KiB (of which the workload's own key "
      "tables %ld / %ld KiB)\n",
      ours.peakKb, lite.peakKb, ours.baseKb, lite.baseKb);
  std::printf(
      "peak memory above the key tables: keyfiles %ld KiB (page-buffer budget %ld "
      "buffers = %ld KiB), sqlite %ld KiB\n",
      ours.peakKb - ours.baseKb, ours.buffers, ours.buffers * 2472 / 1024,
      lite.peakKb - lite.baseKb);
  // Only a directory made here is removed; one named with --keep stays.
  if (keep.empty())
    fs::remove_all(dir);
  else
    std::printf("files kept in %s (ferrolin-files check %s/RO_File)\n", dir.c_str(), dir.c_str());
  return 0;
}
