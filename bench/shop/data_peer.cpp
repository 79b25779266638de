/*
 * Times the record-file calls behind each interactive step, with no screen around them.
 * runDataWork takes the data directory as a station, opens the order, order-number and parts
 * files, then runs the look-ups before the steps that write, so the look-ups see the data
 * unchanged. Each pass adds one sample in milliseconds to its step's list. The record buffers are
 * shared by all steps, and the rows gathered after the name searches serve both opening and
 * changing orders. dataText and parseDataText turn the samples into text and back.
 */
#include "data_peer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "keyfiles/keyfiles.h"
#include "parts/partsfiles.h"
#include "parts/records.h"
#include "platform/datadir_lock.h"
#include "repairorders/repair_order.h"
#include "repairorders/ro_files.h"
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

// A key shorter than the prefix does not match, since substr then returns the whole shorter key;
// an empty prefix matches every key.
bool startsWith(const KeyString& key, const KeyString& prefix) {
  return key.view().substr(0, prefix.size()) == prefix.view();
}

}  // namespace

DataRun runDataWork(const std::string& dataDir, const Probes& pr, const Repeats& rep) {
  DataRun run;
  // A station, as the program runs by default.
  platform::DataDirLock dirLock;
  // The lock is declared before the file service, so on every way out it is destroyed after it.
  // The service is also given the station number that the lock obtained.
  if (!dirLock.acquire(dataDir, platform::DataDirHolder::Station)) {
    run.failure = dirLock.why();
    return run;
  }
  keyfiles::FileServiceOptions options;
  options.station = static_cast<std::uint16_t>(dirLock.station());
  keyfiles::FileService files(options);
  files.startFileService(false, 100000, 10);
  FileblockHandle roFile = nullptr, roNumbers = nullptr, parts1 = nullptr;
  files.openFileblock(roFile, dataDir + "/RO_File", false, false, false, true);
  // Each open is tried only if the one before worked, so lastFailure still tells of the first file
  // that would not open.
  if (files.fileServiceOk())
    files.openFileblock(roNumbers, dataDir + "/RO_Nfile", false, false, false, true);
  if (files.fileServiceOk())
    files.openFileblock(parts1, dataDir + "/PARTS1", false, false, false, true);
  if (!files.fileServiceOk()) {
    run.failure = "the files cannot be opened: " + files.lastFailure().line();
    return run;
  }
  // Buffers the timed work reads into. Each read overwrites the last, so a step that needs an
  // earlier state must copy it first.
  ro::RepairOrder o{};
  parts::PartRecord p{};
  ro::RoNumberRecord n{};
  // Only the call to work lies between the two clock readings; callers build search keys
  // beforehand to keep them out of the sample. The step is an index into run.samples.
  auto time = [&](int step, auto&& work) {
    const auto t = std::chrono::steady_clock::now();
    work();
    run.samples[static_cast<std::size_t>(step)].push_back(
        Ms(std::chrono::steady_clock::now() - t).count());
  };
  // One screen of a list from the first key at least the prefix: each row's record read.
  auto page = [&](FileblockHandle h, int k, const KeyString& prefix, KeyString& key, RecordRef& r,
                  bool first, void* record) {
    for (int row = 0; row < kListRows; ++row) {
      // A first page searches for the prefix and then steps on 18 times. A further page steps from
      // the start, so after a full first page it begins with row 20. key and r belong to the
      // caller, who hands them on from page to page.
      if (first && row == 0)
        files.findKeyAtLeast(h, k, r, key);
      else
        files.nextKey(h, k, r, key);
      // Tested before the record is read: the end of the index or a key outside the prefix ends
      // the page short, without a wasted read.
      if (!files.fileServiceOk() || !startsWith(key, prefix)) return;
      files.readRecord(h, r, record);
    }
  };
  // Only the last name is filled in, as the key for the last-name index is the only one built from
  // this order.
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
      // If the number is not found, no record is read and the sample holds the search alone.
      files.findKey(roFile, ro::kRoNumberIndex, r, key);
      if (files.fileServiceOk()) files.readRecord(roFile, r, &o);
    });
  }
  const KeyString common = nameKey(pr.commonPrefix);
  std::vector<RecordRef> firstRows;
  for (int i = 0; i < rep.of(kCommonName); ++i) {
    // Each repetition starts afresh from the prefix, then pages on from where its own first page
    // stopped. Page Down thus gets pr.pageDowns samples for every one of the common name.
    KeyString key = common;
    RecordRef r = 0;
    time(kCommonName, [&] { page(roFile, ro::kLastNameIndex, common, key, r, true, &o); });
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
    // Collects up to seven record references, untimed. The prefix is not tested here, so if fewer
    // orders share the name the rows run on into the names after it.
    for (int row = 0; row < 7 && files.fileServiceOk(); ++row) {
      firstRows.push_back(r);
      files.nextKey(roFile, ro::kLastNameIndex, r, key);
    }
  }
  // Goes round the collected rows: with seven of them, pass 9 opens row 2. When none were found
  // the step is left without samples, which also keeps the modulus from being zero.
  for (int i = 0; i < rep.of(kOpenFromList) && !firstRows.empty(); ++i) {
    const RecordRef r = firstRows[static_cast<std::size_t>(i) % firstRows.size()];
    time(kOpenFromList, [&] { files.readRecord(roFile, r, &o); });
  }
  // Only reads the number record; no number is taken until an order is stored.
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

  // ---- the steps that change data: the calls the screens make, without the screens ----
  bool failed = false;
  // Keeps the first failure only. Once failed is set, the loops below take no further pass, so a
  // fault in one changing step also ends those after it.
  auto check = [&](const char* what) {
    if (!files.fileServiceOk() && !failed) {
      failed = true;
      run.failure = std::string(what) + ": " + files.lastFailure().line();
    }
  };
  // A changed order stored: locked, read again and compared, rewritten, its licence key
  // replaced, written back, unlocked.
  for (int i = 0; i < rep.of(kStoreChanged) && !firstRows.empty() && !failed; ++i) {
    const RecordRef r = firstRows[static_cast<std::size_t>(i) % firstRows.size()];
    files.readRecord(roFile, r, &o);
    // o stays as the order was before the change. The old licence key has to be built from it, or
    // deleteKey would look for the new licence; that is also why the read under the lock goes into
    // a separate record.
    ro::RepairOrder changed = o;
    changed.License = Probes::at(pr.newLicences, i + 700);
    time(kStoreChanged, [&] {
      files.lockFileblock(roFile);
      ro::RepairOrder again{};
      files.readRecord(roFile, r, &again);
      files.rewriteRecord(roFile, r, &changed);
      files.deleteKey(roFile, ro::kLicenseIndex, r, ro::buildIndexKey(o, ro::kLicenseIndex));
      files.addKey(roFile, ro::kLicenseIndex, r, ro::buildIndexKey(changed, ro::kLicenseIndex));
      // Written back while the lock is still held, so a station that gets the lock next finds the
      // record and its keys together.
      files.flushAllFileblocks();
      files.unlockFileblock(roFile);
    });
    check("store a changed order");
  }
  // A new order stored: its number taken from RO_Nfile, then the record and its five keys.
  std::int32_t counter = 0;
  for (int i = 0; i < rep.of(kStoreNew) && !failed; ++i) {
    ro::RepairOrder fresh = ro::newRepairOrder();
    // Adding 100000000 and dropping the first digit pads the counter with zeros to eight digits:
    // 42 becomes "00000042".
    fresh.Vin = "2HGCM826" + std::to_string(100000000 + i).substr(1);
    fresh.LastName = "DATAWORK";
    fresh.License = Probes::at(pr.newLicences, i + 800);
    time(kStoreNew, [&] {
      // Reading the last number and storing the next one happen under a single lock, so two
      // stations cannot draw the same number. This lock is released before RO_File is locked; the
      // two are never held together here.
      files.lockFileblock(roNumbers);
      files.readRecord(roNumbers, 1, &n);
      const std::string next = ro::nextRoNumberText(n.LastRoNumber.view(), counter);
      n.LastRoNumber = next;
      files.rewriteRecord(roNumbers, 1, &n);
      files.flushAllFileblocks();
      files.unlockFileblock(roNumbers);
      fresh.RoNumber = next;
      // Must follow the assignment of RoNumber, as one of the keys is made from it.
      const ro::RoKeys keys = ro::buildIndexKeys(fresh);
      files.lockFileblock(roFile);
      files.keyExists(roFile, ro::kRoNumberIndex, 0, keys[1]);
      RecordRef added = 0;
      files.addRecord(roFile, added, &fresh);
      // Keys are numbered from 1, so entry 0 of keys is not used. The record has to be added
      // first, because every key points to the reference that addRecord gives back.
      for (int k = 1; k <= ro::kRoKeyCount; ++k)
        files.addKey(roFile, k, added, keys[static_cast<std::size_t>(k)]);
      files.flushAllFileblocks();
      files.unlockFileblock(roFile);
    });
    check("store a new order");
  }
  // A part taken out of stock as a sale or a printed parts line does it.
  auto takeOut = [&](const KeyString& key) {
    RecordRef r = 0;
    files.findKey(parts1, parts::kPartsKeyPartNo, r, key);
    // A part that is not on file is passed over without taking the lock.
    if (!files.fileServiceOk()) return;
    files.readRecord(parts1, r, &p);
    files.lockFileblock(parts1);
    // Read again under the lock, so the count lowered is the current one and not one from before
    // another station's change.
    files.readRecord(parts1, r, &p);
    // Stock stops at zero: 3 becomes 2, but 0 stays 0.
    p.OnHand = static_cast<std::int16_t>(std::max(0, p.OnHand.get() - 1));
    files.rewriteRecord(parts1, r, &p);
    // Nothing is flushed here; that is left to the caller, since a printed order writes back once
    // and a sale after every line.
    files.unlockFileblock(parts1);
  };
  // The customer repair order printed: the order found and read, each parts line's part
  // taken out of stock, written back once at the end.
  for (int i = 0; i < rep.of(kPrintCustomerRo) && !failed; ++i) {
    ro::RepairOrder c{};
    c.RoNumber = Probes::at(pr.roNumbers, i + 1000);
    const KeyString key = ro::buildSearchKey(c, ro::kRoNumberIndex);
    time(kPrintCustomerRo, [&] {
      RecordRef r = 0;
      files.findKey(roFile, ro::kRoNumberIndex, r, key);
      // An order that is not found leaves the failed status standing, and the check after the
      // timing then reports it.
      if (!files.fileServiceOk()) return;
      files.readRecord(roFile, r, &o);
      for (const ro::PartsLine& line : o.Parts)
        if (line.PartNumber.size() > 0) takeOut(parts::partKey(line.PartNumber.view()));
      files.flushAllFileblocks();
    });
    check("print the customer repair order");
  }
  // A counter sale of three parts, each line its own change, written back at once.
  for (int i = 0; i < rep.of(kCounterSale) && !failed; ++i)
    time(kCounterSale, [&] {
      for (int k = 0; k < 3; ++k) {
        // Sale 0 uses probes 300 to 302 and sale 1 uses 303 to 305, so no two sales ask for the
        // same probe index.
        takeOut(parts::partKey(Probes::at(pr.partNumbers, 3 * i + k + 300)));
        files.flushAllFileblocks();
      }
    });
  // Reached after a failed step too, because the loops end by themselves rather than return; the
  // samples taken so far go back along with the failure.
  files.stopFileService();
  return run;
}

// Gives a line to every step, even one without samples. Six decimals of a millisecond keep the
// figures to the nanosecond. The failure is not part of the text, so a caller has to look at it
// first.
std::string dataText(const DataRun& run) {
  std::string out;
  for (int s = 0; s < kStepCount; ++s)
    out += sampleLine("", s, "", run.samples[static_cast<std::size_t>(s)], " %.6f");
  return out;
}

// Lines of waits are passed over, and several lines for one step are joined in their order. The
// failure of the result is always empty.
DataRun parseDataText(const std::string& text) {
  DataRun run;
  for (const SampleLine& l : sampleLines(text))
    if (!l.waits)
      run.samples[static_cast<std::size_t>(l.step)].insert(
          run.samples[static_cast<std::size_t>(l.step)].end(), l.numbers.begin(), l.numbers.end());
  return run;
}

}  // namespace shopbench
