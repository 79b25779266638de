#include "schema.h"

#include <vector>

#include "rows.h"

namespace ferrolin::sync {

namespace {

std::string createTable(const DbTable& t) {
  std::string sql = "CREATE TABLE " + std::string(t.name) + " (\n  shop text NOT NULL";
  std::string key = "shop";
  for (const DbColumn& c : t.keys) {
    sql += ",\n  " + std::string(c.name) + " " + c.type + " NOT NULL";
    key += ", " + std::string(c.name);
  }
  if (t.mirrorsFile) sql += ",\n  record integer NOT NULL";
  sql += ",\n  epoch bigint NOT NULL,\n  seq bigint NOT NULL,\n  deleted_at timestamptz";
  for (const DbColumn& c : t.data) sql += ",\n  " + std::string(c.name) + " " + c.type;
  sql += ",\n  PRIMARY KEY (" + key + ")\n);\n";
  // The sender finds a batch's rows by version, and a moved key by its record.
  sql += "CREATE INDEX ON " + std::string(t.name) + " (shop, epoch, seq);\n";
  if (t.mirrorsFile) sql += "CREATE INDEX ON " + std::string(t.name) + " (shop, record);\n";
  return sql;
}

// Row-level security on a table: a shop's login reads and writes only the rows of the shops
// ferrolin_shop_logins gives it (the owner, who owns the tables, is not bound by it).
std::string ownShopOnly(const std::string& table) {
  const std::string own =
      "shop IN (SELECT l.shop FROM ferrolin_shop_logins l WHERE l.login = current_user)";
  return "ALTER TABLE " + table + " ENABLE ROW LEVEL SECURITY;\nCREATE POLICY ferrolin_own_shop ON " +
         table + " USING (" + own + ") WITH CHECK (" + own + ");\n";
}

// Step n takes the schema from version n to n + 1. A step once released never changes: a
// later version adds a step.
std::vector<std::string> steps() {
  std::string first =
      "CREATE TABLE ferrolin_shops (\n"
      "  shop text PRIMARY KEY,\n"
      "  epoch bigint NOT NULL DEFAULT 0,\n"
      "  seq bigint NOT NULL DEFAULT 0,\n"
      "  loaded_at timestamptz,\n"
      "  sent_at timestamptz\n"
      ");\n"
      // Which login writes for which shop: the row-level security goes by it.
      "CREATE TABLE ferrolin_shop_logins (\n"
      "  login name PRIMARY KEY,\n"
      "  shop text NOT NULL\n"
      ");\n";
  first += ownShopOnly("ferrolin_shops");
  for (const DbTable* t : {&repairOrdersTable(), &partsLinesTable(), &laborLinesTable(),
                           &partsTable(), &reordersTable()}) {
    first += createTable(*t);
    first += ownShopOnly(t->name);
  }
  first += "ALTER TABLE ferrolin_shop_logins ENABLE ROW LEVEL SECURITY;\n"
           "CREATE POLICY ferrolin_own_login ON ferrolin_shop_logins USING (login = current_user);\n";
  // Version 2: the ledger of every bill printed. A shop already sent is loaded whole again
  // (its watermark's epoch no longer matches), so its ledger arrives too.
  std::string second = createTable(ledgerTable()) + ownShopOnly("ledger") +
                       "UPDATE ferrolin_shops SET epoch = 0, seq = 0;\n";
  return {first, second};
}

}  // namespace

int schemaVersion(Pg& db, std::string& why) {
  PgResult r = db.exec("SELECT to_regclass('ferrolin_schema') IS NOT NULL");
  if (!r.ok) {
    why = r.error;
    return -1;
  }
  if (r.rows.empty() || !r.rows[0][0] || *r.rows[0][0] != "t") return 0;
  r = db.exec("SELECT version FROM ferrolin_schema");
  if (!r.ok) {
    why = r.error;
    return -1;
  }
  if (r.rows.empty() || !r.rows[0][0]) return 0;
  return std::stoi(*r.rows[0][0]);
}

bool migrate(Pg& db, std::string& why) {
  int version = schemaVersion(db, why);
  if (version < 0) return false;
  if (version > kSchemaVersion) {
    why = "the database's schema is version " + std::to_string(version) +
          ", newer than this program's " + std::to_string(kSchemaVersion);
    return false;
  }
  const std::vector<std::string> all = steps();
  for (int n = version; n < kSchemaVersion; ++n) {
    std::string sql = "BEGIN;\n";
    if (n == 0) sql += "CREATE TABLE ferrolin_schema (version integer NOT NULL);\n"
                       "INSERT INTO ferrolin_schema VALUES (0);\n";
    sql += all[static_cast<std::size_t>(n)];
    sql += "UPDATE ferrolin_schema SET version = " + std::to_string(n + 1) + ";\nCOMMIT;";
    PgResult r = db.script(sql);
    if (!r.ok) {
      db.script("ROLLBACK");
      why = "schema step " + std::to_string(n + 1) + ": " + r.error;
      return false;
    }
  }
  return true;
}

}  // namespace ferrolin::sync
