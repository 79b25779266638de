// The crash tests' workload: repair orders and parts added, rewritten and deleted in the
// order the program's workflows use, each change ending with a flush. Records are made from
// (table, number, version), so a checker can tell from a log of the changes what the files
// must hold.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "keyfiles/keyfiles.h"
#include "tables/tables.h"

namespace ferrolin::crashtest {

enum class Table { Ro = 0, Parts = 1 };
enum class Change : char { Add = 'A', Rewrite = 'R', Delete = 'D' };

const tables::TableRule& ruleOf(Table t);
std::string baseOf(const std::string& dir, Table t);

// The record of number n in its version v.
std::vector<std::uint8_t> makeRecord(Table t, int n, int v);

// What a table holds: record number n -> its version.
using Contents = std::map<int, int>;

struct Step {
  Table table = Table::Ro;
  Change change = Change::Add;
  int number = 0;
  int version = 0;
};

// The next change of a seeded workload over the contents so far.
Step nextStep(std::uint64_t& seed, const Contents (&state)[2]);
void applyStep(Contents (&state)[2], const Step& s);

// Carries a step out on open fileblocks (created with the tables' rules), as the program
// does it, ending with flushAllFileblocks. False when the service reports a failure.
bool perform(keyfiles::FileService& files, keyfiles::FileblockHandle (&fb)[2], const Step& s,
             const Contents (&state)[2]);

// Reads the live records of a table through its first index: number -> version (-1 for a
// record that matches no version the workload made). False, with why, when the files fail.
bool readContents(keyfiles::FileService& files, keyfiles::FileblockHandle fb, Table t,
                  Contents& out, std::int64_t& recordsChecked, std::string& why);

}  // namespace ferrolin::crashtest
