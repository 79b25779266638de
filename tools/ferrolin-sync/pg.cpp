/*
 * Runs SQL over a single libpq connection and turns libpq's results into PgResult values, so that
 * callers hold plain strings and never a PGresult. connect comes first; without a connection exec,
 * script and copyIn answer "not connected". A statement that fails goes through failure, which
 * also keeps the message for lastError.
 */
#include "pg.h"

namespace ferrolin::sync {

namespace {

std::string firstLine(const char* s) {
  std::string t = s ? s : "";
  if (auto nl = t.find('\n'); nl != std::string::npos) t.erase(nl);
  return t;
}

}  // namespace

Pg::~Pg() { disconnect(); }

bool Pg::connect(const std::string& conninfo) {
  disconnect();
  // PQconnectdb normally gives back an object even when the login fails, and it must still be
  // finished. The message belongs to that object, so it is copied before disconnect frees it.
  conn_ = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn_) != CONNECTION_OK) {
    error_ = firstLine(PQerrorMessage(conn_));
    disconnect();
    return false;
  }
  // Our texts are UTF-8 whatever the server's default.
  PQsetClientEncoding(conn_, "UTF8");
  // The server's notices (a staging table already there) are no news for the operator.
  PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  error_.clear();
  return true;
}

bool Pg::connected() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

void Pg::disconnect() {
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
}

// Takes over r and clears it once its texts are copied. r is null when libpq could not make a
// result; the message then comes from the connection and sqlState stays empty.
PgResult Pg::failure(PGresult* r) {
  PgResult out;
  out.error = firstLine(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
  if (out.error.empty()) out.error = firstLine(PQerrorMessage(conn_));
  if (r) {
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    out.sqlState = state ? state : "";
  }
  error_ = out.error;
  if (r) PQclear(r);
  return out;
}

PgResult Pg::exec(const std::string& sql, const std::vector<Value>& params) {
  if (!conn_) return PgResult{false, "not connected", "", {}, 0};
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const Value& v : params) values.push_back(v ? v->c_str() : nullptr);
  PGresult* r = PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                             values.data(), nullptr, nullptr, 0);
  const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) return failure(r);
  PgResult out;
  out.ok = true;
  const int n = PQntuples(r), m = PQnfields(r);
  for (int i = 0; i < n; ++i) {
    Row row;
    for (int j = 0; j < m; ++j)
      row.push_back(PQgetisnull(r, i, j) ? Value() : Value(PQgetvalue(r, i, j)));
    out.rows.push_back(std::move(row));
  }
  const char* tuples = PQcmdTuples(r);
  // PQcmdTuples gives an empty string for commands without a row count, such as CREATE TABLE, and
  // std::stoll would throw on it.
  out.affected = tuples && *tuples ? std::stoll(tuples) : 0;
  PQclear(r);
  return out;
}

PgResult Pg::script(const std::string& sql) {
  if (!conn_) return PgResult{false, "not connected", "", {}, 0};
  // PQexec takes several statements separated by semicolons, which PQexecParams does not. Without
  // BEGIN or COMMIT in the text they run as one transaction, so a failing step undoes those before
  // it.
  PGresult* r = PQexec(conn_, sql.c_str());
  const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) return failure(r);
  PQclear(r);
  PgResult out;
  out.ok = true;
  return out;
}

std::string copyText(const Value& v) {
  // A text that really reads \N has its backslash doubled below, so it cannot be taken for NULL.
  if (!v) return "\\N";
  std::string out;
  out.reserve(v->size());
  for (char c : *v) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

PgResult Pg::copyIn(const std::string& table, const std::vector<std::string>& columns,
                    const std::vector<Row>& rows) {
  if (!conn_) return PgResult{false, "not connected", "", {}, 0};
  std::string sql = "COPY " + table + " (";
  for (std::size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + columns[i];
  sql += ") FROM STDIN";
  PGresult* r = PQexec(conn_, sql.c_str());
  if (!r || PQresultStatus(r) != PGRES_COPY_IN) return failure(r);
  PQclear(r);
  std::string buf;
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) buf += '\t';
      buf += copyText(row[i]);
    }
    buf += '\n';
    if (buf.size() > (1u << 20)) {
      if (PQputCopyData(conn_, buf.data(), static_cast<int>(buf.size())) != 1) break;
      buf.clear();
    }
  }
  if (!buf.empty()) PQputCopyData(conn_, buf.data(), static_cast<int>(buf.size()));
  PQputCopyEnd(conn_, nullptr);
  // The server's verdict on the rows comes after the end of the copy, and one refused row undoes
  // the entire COPY. The loop at the end reads on until null, without which the connection would
  // not take the next command.
  r = PQgetResult(conn_);
  PgResult out;
  if (!r || PQresultStatus(r) != PGRES_COMMAND_OK) {
    out = failure(r);
  } else {
    out.ok = true;
    PQclear(r);
  }
  while ((r = PQgetResult(conn_)) != nullptr) PQclear(r);
  return out;
}

}  // namespace ferrolin::sync
