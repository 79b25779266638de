// What the parts tests do to the tables around the screen under test: parts put in and read
// back directly, the reorder list looked at, the files checked at rest.
#pragma once

#include <string>

#include "keyfiles/keyfiles.h"
#include "parts/records.h"
#include "parts/state.h"
#include "support/scratch_dir.h"

namespace ferrolin::parts::testing {

class PartsTables {
 public:
  PartsTables(keyfiles::FileService& files, PartsState& st, const testing_support::ScratchDir& dir)
      : files_(files), st_(st), dir_(dir) {}

  // Adds a part with its two keys, its history started today, flushed; its record number.
  keyfiles::RecordRef addPart(const std::string& partNo, const std::string& description, int onHand,
                              int reorderQty = -1, int alertQty = -1);
  PartRecord readPart(keyfiles::RecordRef r);
  // Rewrites a part in place (keys unchanged), flushed.
  void writePart(keyfiles::RecordRef r, const PartRecord& p);
  bool reorderListed(const std::string& partNo);
  // What the independent file checker finds wrong with a table's files on disk, the in-use
  // mark included; empty when the files are consistent and at rest.
  std::string atRestDefects(const std::string& table);

 private:
  keyfiles::FileService& files_;
  PartsState& st_;
  const testing_support::ScratchDir& dir_;
};

// Another program on the same data directory: station n with its own file service, PARTS1
// and REORDER1 open (check opened() before use); both closed again at the end.
struct PartsStation {
  PartsStation(std::uint16_t n, const testing_support::ScratchDir& dir);
  ~PartsStation();
  bool opened() const { return st.parts1 && st.reorder1; }
  // Whether this station is refused the lock of h (its own handle) because another holds it.
  bool refused(keyfiles::FileblockHandle h);
  keyfiles::FileService files;
  PartsState st;
};

}  // namespace ferrolin::parts::testing
