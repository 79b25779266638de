// partsimport-bench: a shop's parts list of N lines (20,000 by default) imported into an
// empty shop the way `ferrolin-files parts-import` does it -- as a station, each turn at the
// locks committed to disk -- beside the same rows inserted into SQLite, with an index for
// each of our keys and the reorder list beside them, committed to disk (WAL, synchronous
// FULL) once per turn of ours and once for the whole list. Then the export of the parts.
//   partsimport-bench [--parts N] [--seed S] [--keep DIR]
// Prints a table and, last, one JSON line with every figure.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "keyfiles/keyfiles.h"
#include "parts/part_store.h"
#include "parts/partsfiles.h"
#include "parts_csv.h"
#include "tables/tables.h"

namespace fs = std::filesystem;
using namespace ferrolin;

namespace {

// Discount and prices are held as text, so the CSV and the SQLite peer get the very same
// characters. The -1 defaults are placeholders: makeRows sets every field of each row.
struct Row {
  std::string number, description, location;
  int onHand = 0, reorder = -1, alert = -1;
  std::string discount, cost, wholesale, retail;
};

// Splits whole cents with integer arithmetic, so no rounding creeps in; 1305 gives "13.05".
// makeRows passes amounts of 100 cents and up.
std::string money(long cents) {
  char b[32];
  std::snprintf(b, sizeof b, "%ld.%02ld", cents / 100, cents % 100);
  return b;
}

// A supplier's catalogue: every class, descriptions from a parts vocabulary, a tenth of the
// parts at or below their reorder level.
std::vector<Row> makeRows(long n, std::uint32_t seed) {
  static const char* kinds[] = {"BRAKE PAD",   "OIL FILTER", "AIR FILTER", "SPARK PLUG",
                                "WIPER BLADE", "BELT",       "HOSE",       "BULB",
                                "FUSE",        "GASKET",     "BEARING",    "SHOCK",
                                "ROTOR",       "CALIPER",    "PUMP",       "SENSOR"};
  static const char* sides[] = {"FRONT", "REAR", "LEFT", "RIGHT", "UPPER", "LOWER"};
  // The whole list hangs on this one generator and on the order of the draws below. Adding,
  // removing or moving a draw changes every later row for the same seed, and figures from before
  // and after can no longer be compared row for row.
  std::mt19937 rng(seed);
  std::vector<Row> rows(static_cast<std::size_t>(n));
  for (long i = 0; i < n; ++i) {
    Row& r = rows[static_cast<std::size_t>(i)];
    // Row 0 is "1-10000", row 1 "2-10007", row 17 "2-10119". As 7 and 900000 have no common
    // factor, no number repeats within the first 900,000 rows. main needs that, for it expects
    // every line to be added.
    r.number = std::to_string(i % 16 + 1) + "-" + std::to_string(10000 + i * 7 % 900000);
    r.description = std::string(kinds[rng() % 16]) + " " + sides[rng() % 6] + " " +
                    std::to_string(rng() % 9000 + 1000);
    r.location = "A" + std::to_string(rng() % 90 + 10) + "-" + std::to_string(rng() % 9 + 1);
    r.reorder = static_cast<int>(rng() % 10);
    // Every tenth row, from row 0, gets between 0 and its reorder level on hand; the others get 1
    // to 50 more than the level. With a level of 4, row 10 holds 0 to 4 and row 11 holds 5 to 54.
    // The + 1 also keeps the modulus above zero when the level is 0.
    r.onHand = i % 10 == 0 ? static_cast<int>(rng() % (r.reorder + 1))
                           : r.reorder + 1 + static_cast<int>(rng() % 50);
    // Runs from -1 to 28.
    r.alert = static_cast<int>(rng() % 30) - 1;
    r.discount = std::to_string(rng() % 20) + ".0";
    // Between 1.00 and 200.99.
    const long cost = 100 + static_cast<long>(rng() % 20000);
    r.cost = money(cost);
    // Both prices are cut down to the whole cent: a cost of 105 cents gives 136 and 178, written
    // "1.36" and "1.78".
    r.wholesale = money(cost * 13 / 10);
    r.retail = money(cost * 17 / 10);
  }
  return rows;
}

// Fields are joined without quoting, which works because makeRows puts no comma, quote or line
// break in them. Their order here must stay that of partsColumnNames, which supplies the heading
// line.
std::string csvOf(const std::vector<Row>& rows) {
  std::string s;
  for (const std::string& c : files::partsColumnNames()) s += (s.empty() ? "" : ",") + c;
  s += "\n";
  for (const Row& r : rows)
    s += r.number + "," + r.description + "," + r.location + "," + std::to_string(r.onHand) + "," +
         std::to_string(r.reorder) + "," + std::to_string(r.alert) + "," + r.discount + "," +
         r.cost + "," + r.wholesale + "," + r.retail + "\n";
  return s;
}

// The parts tables of an empty shop, as the program's first start makes them.
bool makeEmptyShop(const std::string& dir) {
  // Within this function fs is the file service and hides the std::filesystem alias of the same
  // name.
  keyfiles::FileService fs;
  fs.startFileService(false, 100000, 10);
  fs.createFileblock(dir + "/PARTS1", sizeof(parts::PartRecord), 2,
                     tables::partsRule().keyDescription());
  fs.createFileblock(dir + "/REORDER1", sizeof(parts::ReorderRecord), 1,
                     tables::reorderRule().keyDescription());
  keyfiles::FileblockHandle h = nullptr;
  fs.openFileblock(h, dir + "/PARTS1", false, false, false, true);
  if (!fs.fileServiceOk()) return false;
  // Classes count from 1 to kClassCount inclusive, one marker record for each. The import thus
  // meets a parts file that already holds its markers but no parts; a non-zero result from any of
  // them gives up on the shop.
  for (int n = 1; n <= parts::kClassCount; ++n) {
    keyfiles::RecordRef r = 0;
    if (parts::fileNewPart(fs, h, parts::classMarkerRecord(n), r) != 0) return false;
  }
  fs.closeFileblock(h);
  return fs.fileServiceOk();
}

// Uses the steady clock, so a change of the system time during a run cannot bend a figure.
double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// For statements that return no rows. A failure ends the whole program with status 2, so callers
// go on without testing anything. The message is allocated by SQLite and has to go back through
// sqlite3_free.
void exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", err ? err : "?");
    sqlite3_free(err);
    std::exit(2);
  }
}

// The same rows into SQLite, a commit after every `perCommit` rows: parts with a unique
// part number and an index on the description, the reorder list for the low ones.
double sqliteImport(const std::string& path, const std::vector<Row>& rows, long perCommit) {
  // main calls this twice on one path. The log and shared-memory files go with the database, so
  // that nothing of the earlier run is left beside the new one.
  fs::remove(path);
  fs::remove(path + "-wal");
  fs::remove(path + "-shm");
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  exec(db, "PRAGMA journal_mode=WAL");
  exec(db, "PRAGMA synchronous=FULL");
  // A negative size is counted in KiB, so this is a page cache of 32 MiB.
  exec(db, "PRAGMA cache_size=-32768");
  // A TEXT primary key makes SQLite keep a unique index of its own, so part_no needs no CREATE
  // INDEX, unlike the description.
  exec(db,
       "CREATE TABLE parts(part_no TEXT PRIMARY KEY, description TEXT, location TEXT, on_hand "
       "INT, reorder_level INT, stock_alert INT, discount TEXT, cost TEXT, wholesale TEXT, "
       "retail TEXT, on_reorder INT)");
  exec(db, "CREATE INDEX parts_description ON parts(description)");
  exec(db, "CREATE TABLE reorder(part_no TEXT PRIMARY KEY, description TEXT, level INT)");
  sqlite3_stmt* ins = nullptr;
  sqlite3_stmt* re = nullptr;
  // OR IGNORE passes over a row whose part number is already there and keeps the first one.
  sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO parts VALUES(?,?,?,?,?,?,?,?,?,?,?)", -1, &ins,
                     nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO reorder VALUES(?,?,?)", -1, &re, nullptr);
  const auto t = std::chrono::steady_clock::now();
  long inBatch = 0;
  // Without an open transaction SQLite would commit each insert by itself, and perCommit would
  // mean nothing.
  exec(db, "BEGIN");
  for (const Row& r : rows) {
    // A negative level never lists a part, while a level of 0 lists it once none are on hand.
    const bool listed = r.reorder >= 0 && r.onHand <= r.reorder;
    sqlite3_bind_text(ins, 1, r.number.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 2, r.description.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 3, r.location.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(ins, 4, r.onHand);
    sqlite3_bind_int(ins, 5, r.reorder);
    sqlite3_bind_int(ins, 6, r.alert);
    sqlite3_bind_text(ins, 7, r.discount.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 8, r.cost.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 9, r.wholesale.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 10, r.retail.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(ins, 11, listed ? 1 : 0);
    sqlite3_step(ins);
    // A stepped statement must be reset before its parameters can be bound again for the next row.
    sqlite3_reset(ins);
    if (listed) {
      sqlite3_bind_text(re, 1, r.number.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(re, 2, r.description.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(re, 3, r.reorder);
      sqlite3_step(re);
      sqlite3_reset(re);
    }
    // With 20,000 rows and perCommit 50 this commits 400 times. A new transaction opens at once,
    // so the COMMIT after the loop always has one to close. A perCommit larger than the list is
    // never reached, which gives the single-commit run.
    if (++inBatch == perCommit) {
      exec(db, "COMMIT");
      exec(db, "BEGIN");
      inBatch = 0;
    }
  }
  // Commits the rows left over from the last full batch; the transaction is empty when the rows
  // divide evenly.
  exec(db, "COMMIT");
  // Taken before the close, because closing the last connection folds the WAL into the database
  // file, and that work belongs to no commit.
  const double s = secondsSince(t);
  sqlite3_finalize(ins);
  sqlite3_finalize(re);
  sqlite3_close(db);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  long n = 20000;
  std::uint32_t seed = 1;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option given last without its value fails the i + 1 test and falls through to the usage
    // text.
    if (a == "--parts" && i + 1 < argc) {
      n = std::atol(argv[++i]);
    } else if (a == "--seed" && i + 1 < argc) {
      seed = static_cast<std::uint32_t>(std::atol(argv[++i]));
    } else if (a == "--keep" && i + 1 < argc) {
      keep = argv[++i];
    } else {
      std::fprintf(stderr, "usage: partsimport-bench [--parts N] [--seed S] [--keep DIR]\n");
      return 2;
    }
  }
  const std::string dir =
      keep.empty()
          ? (fs::temp_directory_path() / ("ferrolin-partsimport-" + std::to_string(::getpid())))
                .string()
          : keep;
  // Whatever the directory holds is deleted first, and that goes for a --keep directory too.
  fs::remove_all(dir);
  fs::create_directories(dir + "/shop");
  const std::vector<Row> rows = makeRows(n, seed);
  const std::string csvPath = dir + "/parts.csv";
  {
    std::FILE* f = std::fopen(csvPath.c_str(), "w");
    const std::string csv = csvOf(rows);
    std::fwrite(csv.data(), 1, csv.size(), f);
    // Closing writes out what stdio still buffers, so the import below reads the complete list.
    std::fclose(f);
  }
  if (!makeEmptyShop(dir + "/shop")) {
    std::fprintf(stderr, "the empty shop could not be made in %s\n", dir.c_str());
    return 2;
  }
  // Takes the output of the imports and the export, so that no terminal is timed; it must stay
  // open until the export is done.
  std::FILE* devnull = std::fopen("/dev/null", "w");

  auto t = std::chrono::steady_clock::now();
  files::PartsImportSummary sum = files::importParts(dir + "/shop", csvPath, {}, devnull);
  const double ours = secondsSince(t);
  // A run that left out even one line would not compare with SQLite's, so no figures are printed
  // for it.
  if (sum.exitCode != 0 || sum.added != n) {
    std::fprintf(stderr, "the import did not take every line (exit %d, %ld added)\n", sum.exitCode,
                 sum.added);
    return 2;
  }
  t = std::chrono::steady_clock::now();
  // The same list once more without the update option, so every part number is already in the
  // shop.
  files::PartsImportSummary again = files::importParts(dir + "/shop", csvPath, {}, devnull);
  const double skipping = secondsSince(t);
  files::PartsImportOptions update;
  update.update = true;
  const std::string pricesPath = dir + "/prices.csv";
  {
    // Only the part number and three prices are given. No generated row already has all three: a
    // cost of 1.00 comes with a wholesale price of 1.30, not 2.00.
    std::string s = "part_number,cost,wholesale,retail\n";
    for (const Row& r : rows) s += r.number + ",1.00,2.00,3.00\n";
    std::FILE* f = std::fopen(pricesPath.c_str(), "w");
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
  }
  t = std::chrono::steady_clock::now();
  files::PartsImportSummary prices = files::importParts(dir + "/shop", pricesPath, update, devnull);
  const double updating = secondsSince(t);
  // The clock covers opening and closing the file as well, so the flush of the last buffered
  // output counts as part of the export.
  t = std::chrono::steady_clock::now();
  std::FILE* out = std::fopen((dir + "/export.csv").c_str(), "w");
  const int exported = files::exportParts(dir + "/shop", out, devnull);
  std::fclose(out);
  const double exporting = secondsSince(t);
  std::fclose(devnull);

  // Rounded up, so that SQLite commits no more often than our import took turns: 20,000 lines in
  // 300 turns give 67 a commit. With no turns reported the whole list is one batch, which also
  // avoids dividing by zero.
  const long perTurn = sum.batches ? (n + sum.batches - 1) / sum.batches : n;
  const double sqlTurns = sqliteImport(dir + "/peer.db", rows, perTurn);
  // One more than the number of rows, so the batch never fills and only the final COMMIT runs.
  const double sqlOne = sqliteImport(dir + "/peer.db", rows, n + 1);

  std::printf("parts list of %ld lines (%ld on the reorder list), seed %u, in %s\n", n,
              static_cast<long>(n / 10), seed, dir.c_str());
  std::printf("%-52s %10s\n", "step", "seconds");
  std::printf("%-52s %10.3f\n", "parts-import into an empty shop", ours);
  std::printf("  %ld turns at the locks, %.1f lines a turn, longest lock held %.1f ms\n",
              sum.batches,
              static_cast<double>(n) / static_cast<double>(sum.batches ? sum.batches : 1),
              sum.longestLockMs);
  std::printf("%-52s %10.3f\n", "SQLite, the same rows, a commit per turn of ours", sqlTurns);
  std::printf("%-52s %10.3f\n", "SQLite, the same rows, one commit", sqlOne);
  std::printf("%-52s %10.3f\n", "parts-import again (every line skipped)", skipping);
  std::printf("%-52s %10.3f\n", "parts-import --update of every price", updating);
  std::printf("  longest lock held %.1f ms\n", prices.longestLockMs);
  std::printf("%-52s %10.3f\n", "parts-export", exporting);
  std::printf(
      "{\"parts\":%ld,\"import_s\":%.4f,\"turns\":%ld,\"longest_lock_ms\":%.2f,"
      "\"sqlite_per_turn_s\":%.4f,\"sqlite_one_commit_s\":%.4f,\"import_skipping_s\":%.4f,"
      "\"update_s\":%.4f,\"update_longest_lock_ms\":%.2f,\"export_s\":%.4f,\"export_ok\":%s,"
      "\"skipped_again\":%ld,\"updated\":%ld}\n",
      n, ours, sum.batches, sum.longestLockMs, sqlTurns, sqlOne, skipping, updating,
      prices.longestLockMs, exporting, exported == 0 ? "true" : "false", again.skipped,
      prices.updated);
  if (keep.empty()) fs::remove_all(dir);
  return 0;
}
