// The chain's database schema: made and moved forward by `ferrolin-sync --migrate` with the
// owner's login, checked by every sender, which refuses a database of another version.
#pragma once

#include <string>

#include "pg.h"

namespace ferrolin::sync {

inline constexpr int kSchemaVersion = 2;

// The version the database holds: 0 when it has none yet, -1 when it cannot be read (the
// message in why).
int schemaVersion(Pg& db, std::string& why);
// Brings the schema to kSchemaVersion, one step after another, each in a transaction of its
// own. False with the reason when a step failed or the database is newer than this program.
bool migrate(Pg& db, std::string& why);

}  // namespace ferrolin::sync
