// A thin layer over libpq for the sender: one connection, statements with parameters (never
// SQL built from data), COPY for bulk rows, and the failures told apart the way the sender
// needs them (the server away, or a row it refuses).
#pragma once

#include <libpq-fe.h>

#include <optional>
#include <string>
#include <vector>

namespace ferrolin::sync {

using Value = std::optional<std::string>;  // nullopt = NULL
using Row = std::vector<Value>;

struct PgResult {
  bool ok = false;
  std::string error;     // the server's message, first line
  std::string sqlState;  // five characters; empty when the connection failed
  std::vector<Row> rows;
  long long affected = 0;
  // The server refused the data (a value out of range, a bad encoding, a constraint):
  // sending the same rows again cannot help.
  bool refusedData() const {
    return sqlState.size() == 5 && (sqlState.compare(0, 2, "22") == 0 ||
                                    sqlState.compare(0, 2, "23") == 0);
  }
};

class Pg {
 public:
  Pg() = default;
  ~Pg();
  Pg(const Pg&) = delete;
  Pg& operator=(const Pg&) = delete;

  bool connect(const std::string& conninfo);
  bool connected() const;
  void disconnect();
  const std::string& lastError() const { return error_; }

  PgResult exec(const std::string& sql, const std::vector<Value>& params = {});
  // Several statements at once, without parameters (the schema's steps).
  PgResult script(const std::string& sql);
  // COPY table (columns) FROM STDIN in text format.
  PgResult copyIn(const std::string& table, const std::vector<std::string>& columns,
                  const std::vector<Row>& rows);

 private:
  PGconn* conn_ = nullptr;
  std::string error_;
  PgResult failure(PGresult* r);
};

// One value in COPY's text format: backslash, tab, newline and carriage return escaped.
std::string copyText(const Value& v);

}  // namespace ferrolin::sync
