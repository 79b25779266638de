// The shop's tables as rows of the chain's database: which tables there are, their columns,
// and each stored record image turned into a row (texts from code page 437 to UTF-8, money as
// the exact stored decimal, dates as dates).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pg.h"

namespace ferrolin::sync {

struct DbColumn {
  const char* name;
  const char* type;  // SQL type of the column
};

// A table of the database. Every row carries, before its key columns: shop. After them:
// record (the record number in the shop's file, on the tables that mirror a file), epoch,
// seq and deleted_at (a tombstone's time); then the data columns.
struct DbTable {
  const char* name;
  std::vector<DbColumn> keys;  // besides shop
  bool mirrorsFile = false;    // has the record column; a key seen at a new record is moved
  std::vector<DbColumn> data;
  // Every column in row order.
  std::vector<std::string> columnNames() const;
};

const DbTable& repairOrdersTable();
const DbTable& partsLinesTable();
const DbTable& laborLinesTable();
const DbTable& partsTable();
const DbTable& reordersTable();
const DbTable& ledgerTable();
// All of them, parents before their lines.
std::vector<const DbTable*> allDbTables();

// One row to stage: the values in row order, and whether it stands (false: a line that is
// empty now, a tombstone for whatever the database holds under its key).
struct StagedRow {
  Row values;
  bool present = true;
};

struct Version {
  std::uint64_t epoch = 0, seq = 0;
};

// The rows one record image gives, by table: the order itself and its 28 + 17 lines; a part;
// a reorder record. A deleted image gives the row as a tombstone (deleted_at set to `now`, an
// SQL timestamp text) and its lines as absent. A table the database does not copy gives none.
struct RowsOfRecord {
  const DbTable* table = nullptr;
  std::vector<StagedRow> rows;
};
std::vector<RowsOfRecord> rowsOf(const std::string& shop, const std::string& baseName,
                                 std::int32_t record, std::span<const std::uint8_t> image,
                                 Version v, const std::string& now);

// The exact decimal a stored amount holds ("0.333", "-12480", "0"), for NUMERIC.
std::string exactDecimal(const std::uint8_t* tenBytes);
// A day number of the repair orders (days since 1 January 1600; -1 = none) as an ISO date;
// any other number gives the proleptic calendar's date, however far, for the database to
// judge.
Value isoDate(std::int64_t dayNumber1600);

}  // namespace ferrolin::sync
