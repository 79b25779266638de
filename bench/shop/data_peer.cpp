/*
 * Replays the record-file calls behind each look-up step and times them, collecting milliseconds
 * per step in a DataRun. All steps share one service, three open files and a few record buffers,
 * so later steps run with whatever earlier ones left in the page buffers. Lists go through one
 * helper that walks a screenful of keys and hands its position on to the next page. A run is
 * turned into text and parsed back, so that it can pass between processes.
 */
#include "data_peer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "keyfiles/keyfiles.h"
#include "parts/partsfiles.h"
#include "parts/records.h"
#include "repairorders/repair_order.h"
#include "repairorders/ro_keys.h"
#include "repairorders/ro_state.h"

namespace shopbench {

using namespace ferrolin;
using keyfiles::FileblockHandle;
using keyfiles::KeyString;
using keyfiles::RecordRef;

namespace {

constexpr int kListRows = 19;  // rows on one screen of the selection list and the browser
using Ms = std::chrono::duration<double, std::milli>;

// A key shorter than the prefix does not match, and an empty prefix matches every key.
bool startsWith(const KeyString& key, const KeyString& prefix) {
  return key.view().substr(0, prefix.size()) == prefix.view();
}

}  // namespace

DataRun runDataWork(const std::string& dataDir, const Probes& pr, const Repeats& rep) {
  DataRun run;
  keyfiles::FileService files;
  files.startFileService(false, 100000, 10);
  FileblockHandle roFile = nullptr, roNumbers = nullptr, parts1 = nullptr;
  files.openFileblock(roFile, dataDir + "/RO_File", true, false, false, true);
  if (files.fileServiceOk())
    files.openFileblock(roNumbers, dataDir + "/RO_Nfile", true, false, false, true);
  if (files.fileServiceOk())
    files.openFileblock(parts1, dataDir + "/PARTS1", true, false, false, true);
  if (!files.fileServiceOk()) {
    // A non-empty failure marks the run as void; no samples have been taken at this point.
    run.failure = "the files cannot be opened: " + files.lastFailure().line();
    return run;
  }
  ro::RepairOrder o{};
  parts::PartRecord p{};
  ro::RoNumberRecord n{};
  // Only the work itself lies between the two clock readings, so callers build their keys
  // beforehand to keep that cost out.
  auto time = [&](int step, auto&& work) {
    const auto t = std::chrono::steady_clock::now();
    work();
    run.samples[static_cast<std::size_t>(step)].push_back(
        Ms(std::chrono::steady_clock::now() - t).count());
  };
  // One screen of a list from the first key at least the prefix: each row's record read.
  auto page = [&](FileblockHandle h, int k, const KeyString& prefix, KeyString& key, RecordRef& r,
                  bool first, void* record) {
    // The first row of a first page searches for the key; every other row steps on from the last.
    // key and r belong to the caller and keep the position, so a later call with first = false
    // continues where this one stopped.
    for (int row = 0; row < kListRows; ++row) {
      if (first && row == 0)
        files.findKeyAtLeast(h, k, r, key);
      else
        files.nextKey(h, k, r, key);
      // Keys come in order, so the first one without the prefix ends the list and its record is
      // not read.
      if (!files.fileServiceOk() || !startsWith(key, prefix)) return;
      files.readRecord(h, r, record);
    }
  };
  auto nameKey = [](const std::string& last) {
    ro::RepairOrder c{};
    c.LastName = last;
    return ro::buildSearchKey(c, ro::kLastNameIndex);
  };

  for (int i = 0; i < rep.of(kFindRoNumber); ++i) {
    ro::RepairOrder c{};
    c.RoNumber = Probes::at(pr.roNumbers, i);
    const KeyString key = ro::buildSearchKey(c, ro::kRoNumberIndex);
    time(kFindRoNumber, [&] {
      RecordRef r = 0;
      files.findKey(roFile, ro::kRoNumberIndex, r, key);
      // A number that is not found is timed as the search alone.
      if (files.fileServiceOk()) files.readRecord(roFile, r, &o);
    });
  }
  const KeyString common = nameKey(pr.commonPrefix);
  std::vector<RecordRef> firstRows;
  for (int i = 0; i < rep.of(kCommonName); ++i) {
    KeyString key = common;
    RecordRef r = 0;
    time(kCommonName, [&] { page(roFile, ro::kLastNameIndex, common, key, r, true, &o); });
    // Each page down is a sample of its own and goes on from the page before: with 3 of them a
    // round walks up to 4 * 19 = 76 rows.
    for (int k = 0; k < pr.pageDowns; ++k)
      time(kPageDown, [&] { page(roFile, ro::kLastNameIndex, common, key, r, false, &o); });
  }
  for (int i = 0; i < rep.of(kRareName); ++i) {
    const KeyString rare = nameKey(Probes::at(pr.rareNames, i));
    KeyString key = rare;
    RecordRef r = 0;
    time(kRareName, [&] { page(roFile, ro::kLastNameIndex, rare, key, r, true, &o); });
  }
  {
    KeyString key = common;
    RecordRef r = 0;
    files.findKeyAtLeast(roFile, ro::kLastNameIndex, r, key);
    // Collects up to seven record references outside the timing, for the step that opens a repair
    // order from the list. The next loop is skipped if none was found, which also keeps its
    // remainder from dividing by zero.
    for (int row = 0; row < 7 && files.fileServiceOk(); ++row) {
      firstRows.push_back(r);
      files.nextKey(roFile, ro::kLastNameIndex, r, key);
    }
  }
  for (int i = 0; i < rep.of(kOpenFromList) && !firstRows.empty(); ++i) {
    const RecordRef r = firstRows[static_cast<std::size_t>(i) % firstRows.size()];
    time(kOpenFromList, [&] { files.readRecord(roFile, r, &o); });
  }
  for (int i = 0; i < rep.of(kCreateForm); ++i)
    time(kCreateForm, [&] { files.readRecord(roNumbers, 1, &n); });
  for (int i = 0; i < rep.of(kFindPart); ++i) {
    const KeyString key = parts::partKey(Probes::at(pr.partNumbers, i));
    time(kFindPart, [&] {
      RecordRef r = 0;
      files.findKey(parts1, parts::kPartsKeyPartNo, r, key);
      if (files.fileServiceOk()) files.readRecord(parts1, r, &p);
    });
  }
  for (int i = 0; i < rep.of(kBrowseParts); ++i) {
    const KeyString prefix(Probes::at(pr.descriptionPrefixes, i));
    KeyString key = prefix;
    RecordRef r = 0;
    time(kBrowseParts,
         [&] { page(parts1, parts::kPartsKeyDescription, prefix, key, r, true, &p); });
  }
  files.stopFileService();
  return run;
}

// Writes a line for every step, even one without samples; parseDataText reads the same format
// back.
std::string dataText(const DataRun& run) {
  std::string out;
  for (int s = 0; s < kStepCount; ++s)
    out += sampleLine("", s, "", run.samples[static_cast<std::size_t>(s)], " %.6f");
  return out;
}

// Lines marked as waits are passed over, and several lines for one step add up.
DataRun parseDataText(const std::string& text) {
  DataRun run;
  for (const SampleLine& l : sampleLines(text))
    if (!l.waits)
      run.samples[static_cast<std::size_t>(l.step)].insert(
          run.samples[static_cast<std::size_t>(l.step)].end(), l.numbers.begin(), l.numbers.end());
  return run;
}

}  // namespace shopbench
