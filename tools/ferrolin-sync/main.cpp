// ferrolin-sync: keeps a copy of one shop's tables in the chain's PostgreSQL database.
//
//   ferrolin-sync --data DIR --shop ID --db CONNINFO [--full] [--watch SECONDS] [--quiet]
//   ferrolin-sync --migrate --db CONNINFO
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "pg.h"
#include "schema.h"
#include "sender.h"

namespace {

constexpr int kExitUsage = 2;

// Prints to stderr and hands back 2, so that a failed check can simply return usage(). --help
// calls it for the text alone and returns 0 instead.
int usage() {
  std::cerr << "usage: ferrolin-sync --data DIR --shop ID --db CONNINFO [--full] [--watch SECONDS]"
               " [--quiet]\n"
               "       ferrolin-sync --migrate --db CONNINFO\n"
               "       ferrolin-sync --help | --version\n"
               "Copies the shop's tables in DIR into the PostgreSQL database CONNINFO (a libpq\n"
               "connection string, e.g. \"host=/run/postgresql dbname=chain user=shop1\"), one\n"
               "way: a whole load the first time, then every change from the shop's outbox.\n"
               "--full loads the shop whole again; --watch sends every SECONDS until stopped;\n"
               "--migrate creates or brings forward the database's schema (the owner's login).\n"
               "Exit codes: 0 done, 1 records refused by the database and put aside, 2 usage,\n"
               "access, system or database errors.\n";
  return kExitUsage;
}

// The cast to unsigned char is needed because std::isalnum is undefined for negative values, which
// a byte above 127 gives where char is signed.
bool validShop(const std::string& s) {
  if (s.empty() || s.size() > 40) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ferrolin::sync::SenderOptions o;
  bool migrate = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string value;
    // Only a parameter beginning with "--" is split, and at its first "=", so
    // "--db=host=/run/postgresql" gives "--db" and a value that keeps its own "=".
    const bool hasInline = a.rfind("--", 0) == 0 && a.find('=') != std::string::npos;
    if (hasInline) {
      value = a.substr(a.find('=') + 1);
      a = a.substr(0, a.find('='));
    }
    // Gets a parameter's value, either the part after "=" or the next argument. In the second case
    // it moves i on, so that the loop does not read the value as a parameter. It fails when no
    // argument is left.
    auto take = [&](std::string& into) {
      if (hasInline) {
        into = value;
        return true;
      }
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (a == "--help") {
      usage();
      return 0;
    }
    if (a == "--version") {
      std::cout << "ferrolin-sync " << FERROLIN_VERSION << "\n";
      return 0;
    }
    if (a == "--data") {
      if (!take(o.dataDir)) return usage();
    } else if (a == "--shop") {
      if (!take(o.shop)) return usage();
    } else if (a == "--db") {
      if (!take(o.conninfo)) return usage();
    } else if (a == "--watch") {
      std::string s;
      if (!take(s)) return usage();
      char* end = nullptr;
      const long v = std::strtol(s.c_str(), &end, 10);
      // *end catches trailing characters, as in "10s". A number too large for long comes back from
      // strtol as the type's limit and fails the range test, so the cast to int below cannot lose
      // anything.
      if (s.empty() || *end || v < 1 || v > 86400) {
        std::cerr << "ferrolin-sync: --watch takes a number of seconds from 1 to 86400\n";
        return kExitUsage;
      }
      o.watchSeconds = static_cast<int>(v);
    } else if (a == "--full" && !hasInline) {
      // A switch given a value, such as "--full=yes", matches none of these branches and is
      // reported as unknown.
      o.full = true;
    } else if (a == "--quiet" && !hasInline) {
      o.quiet = true;
    } else if (a == "--migrate" && !hasInline) {
      migrate = true;
    } else {
      // No value was taken on this path, so argv[i] is still the parameter as typed.
      std::cerr << "ferrolin-sync: unknown parameter \"" << argv[i] << "\"\n";
      return usage();
    }
  }
  if (o.conninfo.empty()) return usage();
  // Comes before the checks of --data and --shop because a migration needs only the connection.
  if (migrate) {
    ferrolin::sync::Pg db;
    if (!db.connect(o.conninfo)) {
      std::cerr << "ferrolin-sync: database: " << db.lastError() << "\n";
      return 2;
    }
    std::string why;
    if (!ferrolin::sync::migrate(db, why)) {
      std::cerr << "ferrolin-sync: " << why << "\n";
      return 2;
    }
    if (!o.quiet)
      std::cout << "ferrolin-sync: the schema is at version " << ferrolin::sync::kSchemaVersion
                << "\n";
    return 0;
  }
  if (o.dataDir.empty() || o.shop.empty()) return usage();
  if (!validShop(o.shop)) {
    std::cerr << "ferrolin-sync: a shop id is 1 to 40 letters, digits, \"-\" or \"_\"\n";
    return kExitUsage;
  }
  ferrolin::sync::Sender sender(o, std::cout, std::cerr);
  return sender.run();
}
