// The peer: the shop's data loaded into SQLite with an index for each of our keys, and each
// step's data work done as the SQL a shop system would issue, with the same probes.
#pragma once

#include <string>
#include <vector>

#include "steps.h"

namespace shopbench {

struct SqliteRun {
  std::vector<std::vector<double>> samples = std::vector<std::vector<double>>(kStepCount);
  std::string setting;  // how the database was set up, for the report
  std::string failure;
};

// Loads the tables of the data directory (read through the record-file service) into a new
// database at dbPath, then times each step's queries.
SqliteRun runSqlite(const std::string& dataDir, const std::string& dbPath, const Probes& probes,
                    const Repeats& repeats);

std::string sqliteText(const SqliteRun& run);
SqliteRun parseSqliteText(const std::string& text);

}  // namespace shopbench
