#include "repairorders/ro_files.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "prompts/prompts.h"
#include "tables/tables.h"

namespace ferrolin::ro {

using keyfiles::FileblockHandle;
using keyfiles::IsamError;
using keyfiles::KeyString;
using keyfiles::RecordRef;
namespace codes = keyfiles::codes;

namespace {

constexpr RecordRef kSettingsRef = 1;
constexpr int kDataDirectoryField = 30;

}  // namespace

std::string nextRoNumberText(std::string_view stored, std::int32_t& counter) {
  std::string s = trimControls(stored);
  // Counting goes on from the leading digits; a number typed with letters in it counts from
  // what comes before them.
  std::int32_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9' || value > 99999999) break;
    value = value * 10 + (c - '0');
  }
  counter = value + 1;
  std::string text = std::to_string(counter);
  if (text.size() > 6) text.resize(6);
  return text;
}

namespace {
bool allDigits(std::string_view s) {
  if (s.empty() || s.size() > 6) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}
}  // namespace

bool isStartingRoNumber(std::string_view typed) {
  return allDigits(typed) && typed.find_first_not_of('0') != std::string_view::npos;
}

bool isStoredRoNumber(std::string_view stored) {
  return allDigits(trimControls(stored));
}

RoFiles::RoFiles(RoState& state, keyfiles::FileService& files, prompts::Scrunit& scr,
                 prompts::Prompts& prompts)
    : st_(state), files_(files), scr_(scr), prompts_(prompts) {}

template <typename Call>
void RoFiles::retrying(Call&& call) {
  do {
    call();
  } while (prompts_.lockConflictRetry(true));
}

void RoFiles::fatal(int location) {
  IsamError code = files_.isamError();
  prompts_.reportIsamError(location, code);
}

bool RoFiles::declinedLock() const {
  return !files_.fileServiceOk() && files_.errorClass() == prompts::kLockConflictClass;
}

bool RoFiles::flushAll(int failureLocation, bool mayDecline) {
  if (inChange_) return true;
  retrying([&] { files_.flushAllFileblocks(); });
  if (mayDecline && declinedLock()) {
    // Given up: the change is not committed, and nothing of it stays behind.
    files_.rollbackTransaction();
    return false;
  }
  if (!files_.fileServiceOk()) fatal(failureLocation);
  return true;
}

bool RoFiles::commitAction() {
  files_.commitTransaction();
  if (files_.fileServiceOk()) return true;
  const keyfiles::IsamError code = files_.isamError();
  const std::string concerned = files_.lastFailure().line();
  files_.rollbackTransaction();  // what a busy disk kept for a retry goes too
  // Nothing of the action reached the files: the operator is told why, and the program
  // goes on with the order still in hand.
  scr_.waitAnyKey(
      "Disk error " + std::to_string(code) + ": Repair Order NOT stored. Check the disk!",
      concerned);
  return false;
}

// --- opening and closing ---------------------------------------------------------------

void RoFiles::reportOpenFailure(IsamError e, const keyfiles::FileFailure& failure,
                                bool roNumberFile) {
  const tables::TableRule& rule = roNumberFile ? tables::roNumberFileRule() : tables::roFileRule();
  const tables::TableOpenFailure f = tables::tableOpenFailure(rule, e, failure, openFailureBase_);
  openFailure_ = f.reason;
  openFailureReport_ = f.report;
  prompts::showTableOpenFailure(scr_, f);
}

bool RoFiles::openLoop(FileblockHandle& handle, const std::string& name, bool roNumberFile,
                       bool& created) {
  created = false;
  openFailure_.clear();
  openFailureReport_.clear();
  openFailureBase_ = name;
  const tables::TableRule& rule = roNumberFile ? tables::roNumberFileRule() : tables::roFileRule();
  prompts::TableOpening turn(prompts_);
  for (;;) {
    retrying([&] { files_.openFileblock(handle, name, false, false, false, true); });
    IsamError e = files_.isamError();
    keyfiles::FileFailure failure = files_.lastFailure();
    if (e == codes::kOk) {
      e = tables::checkOpenedTable(files_, handle, name, rule, failure);
      if (e == codes::kOk) return true;
    }
    if (e != codes::kFileNotFound) {
      reportOpenFailure(e, failure, roNumberFile);
      return false;
    }
    if (turn.takeAlone()) continue;
    if (!prompts_.askYesNo(roNumberFile ? "RO # does not exist. Create new one? -Y/N"
                                        : "Repair Order file does not exist. Create new one? -Y/N"))
      return false;
    retrying([&] {
      if (roNumberFile)
        files_.createFileblock(name, kRoNumberRecordLength, 1, roNumberKeyDescription());
      else
        files_.createFileblock(name, kRepairOrderLength, kRoKeyCount, roKeyDescription());
    });
    if (files_.fileServiceOk())
      retrying([&] { files_.openFileblock(handle, name, false, false, false, true); });
    if (files_.fileServiceOk()) retrying([&] { files_.closeFileblock(handle); });
    if (!files_.fileServiceOk()) {
      // The operator agreed to a new file that cannot be made here: say why.
      reportOpenFailure(files_.isamError(), files_.lastFailure(), roNumberFile);
      return false;
    }
    created = true;
  }
}

bool RoFiles::openRoFile() {
  bool created = false;
  return openLoop(st_.roFile, st_.roFileName, false, created);
}

bool RoFiles::openRoNumberFile() {
  bool created = false;
  if (!openLoop(st_.roNumberFile, st_.roNumberFileName, true, created)) return false;
  roNumberFileCreated_ = created;
  if (created) {
    st_.roNumberImage.LastRoNumber = "000000";
    st_.roNumberImage.ReservedValue = 0;
    st_.firstRun = true;
    if (startingRoNumberDialogue) startingRoNumberDialogue();
  }
  return true;
}

void RoFiles::enableSequentialAccess() {
  if (!st_.roFile) return;
  for (int k = 1; k <= kRoKeyCount; ++k) files_.setSequentialAccess(st_.roFile, k, true);
}

void RoFiles::unlockRoFiles() {
  if (st_.roFile) files_.unlockFileblock(st_.roFile);
  if (st_.roNumberFile) files_.unlockFileblock(st_.roNumberFile);
}

void RoFiles::installUnlockHook() {
  prompts_.unlockRepairOrderFiles = [this] { unlockRoFiles(); };
}

bool RoFiles::closeRoFile() {
  if (!st_.roFile) return true;
  retrying([&] { files_.closeFileblock(st_.roFile); });
  return files_.fileServiceOk();
}

bool RoFiles::closeRoNumberFile() {
  if (!st_.roNumberFile) return true;
  retrying([&] { files_.closeFileblock(st_.roNumberFile); });
  return files_.fileServiceOk();
}

// --- the RO-number record --------------------------------------------------------------

bool RoFiles::readSettingsRecord(RoNumberRecord& rec, int failureLocation, bool locked) {
  retrying([&] { files_.readRecord(st_.roNumberFile, kSettingsRef, &rec); });
  if (files_.fileServiceOk()) return true;
  // A file whose record was never written (the starting number not set) ends before record
  // 1, which the service reports as a read past the end.
  IsamError e = files_.isamError();
  if (e == codes::kNoKeyAtLeast || e == codes::kReadError) {
    // The notice waits with the lock given back.
    if (locked) files_.unlockFileblock(st_.roNumberFile);
    scr_.waitAnyKey(kNoRoRecord);
    return false;
  }
  fatal(failureLocation);
}

std::optional<std::string> RoFiles::allotRoNumber(bool write) {
  if (!prompts_.lockWithRetry(st_.roNumberFile)) return std::nullopt;
  RoNumberRecord rec{};
  if (!readSettingsRecord(rec, location::kAllotRead, true)) return std::nullopt;
  st_.roNumberImage.LastRoNumber = rec.LastRoNumber;
  // Another station may have changed the prices and taxes: the new repair order is billed
  // with the ones stored now.
  if (!samePricesAndTaxes(rec, st_.roNumberRead)) adoptSettings(rec);
  std::string next = nextRoNumberText(rec.LastRoNumber.view(), st_.roCounter);
  rec.LastRoNumber = next;
  rec.ReservedValue = st_.roNumberImage.ReservedValue;
  if (write) {
    retrying([&] { files_.rewriteRecord(st_.roNumberFile, kSettingsRef, &rec); });
    if (!files_.fileServiceOk()) fatal(location::kRewriteSettings);
    // The number is taken: the settings image follows the file, so that a later save of the
    // settings does not put the counter back.
    st_.roNumberImage.LastRoNumber = next;
    st_.roNumberRead.LastRoNumber = next;
    flushAll(location::kRewriteSettings);
  }
  files_.unlockFileblock(st_.roNumberFile);
  return next;
}

bool RoFiles::loadRoSettings() {
  RoNumberRecord rec{};
  if (!readSettingsRecord(rec, location::kLoadSettings)) return false;
  adoptSettings(rec);
  return true;
}

void RoFiles::refreshRoSettings() {
  if (!st_.roNumberFile) return;
  RoNumberRecord rec{};
  retrying([&] { files_.readRecord(st_.roNumberFile, kSettingsRef, &rec); });
  if (files_.fileServiceOk()) adoptSettings(rec);
}

void RoFiles::adoptSettings(const RoNumberRecord& rec) {
  st_.roNumberRead = rec;
  RoNumberRecord& img = st_.roNumberImage;
  img.LastRoNumber = rec.LastRoNumber;
  img.ReservedValue = rec.ReservedValue;
  copyPricesAndTaxes(img, rec);
  st_.taxFractions = taxFractionsOf(img);
}

bool RoFiles::saveRoSettings() {
  const RoNumberRecord& img = st_.roNumberImage;
  if (!isStoredRoNumber(img.LastRoNumber.view())) {
    scr_.showErrorLine(kRoNumberNotSet);
    return false;
  }
  RoNumberRecord rec{};
  rec.KeyText = kRoNumberKey;
  rec.DataDirectory = std::string_view(st_.dataDirectory).substr(0, kDataDirectoryField);
  rec.LastRoNumber = img.LastRoNumber;
  rec.ReservedValue = img.ReservedValue;
  if (!prompts_.lockWithRetry(st_.roNumberFile)) return false;

  // A file that has no record yet gets it added, also when the starting number was never
  // set: rewriting a record that does not exist would leave the file inconsistent.
  std::int32_t slots = 0;
  retrying([&] { slots = files_.recordSlotCount(st_.roNumberFile); });
  if (!files_.fileServiceOk()) fatal(location::kRewriteSettings);
  const bool addRecord = slots <= kSettingsRef;

  // A new file's first record starts without prices and taxes; a record rewritten (also the
  // one set up again after it was lost) keeps those in force.
  if (!(st_.firstRun && addRecord)) copyPricesAndTaxes(rec, img);

  if (addRecord) {
    RecordRef ref = 0;
    retrying([&] { files_.addRecord(st_.roNumberFile, ref, &rec); });
    if (!files_.fileServiceOk()) fatal(location::kAddSettingsRecord);
    // A record lost after damage may have left its key behind.
    bool keyThere = false;
    retrying([&] { keyThere = files_.keyExists(st_.roNumberFile, 1, 0, KeyString(kRoNumberKey)); });
    if (!files_.fileServiceOk()) fatal(location::kSettingsKeyOrRewrite);
    if (!keyThere) {
      retrying([&] { files_.addKey(st_.roNumberFile, 1, ref, KeyString(kRoNumberKey)); });
      if (!files_.fileServiceOk()) fatal(location::kSettingsKeyOrRewrite);
    }
    flushAll(location::kSettingsKeyOrRewrite);
  } else {
    // The record as it is now: another station may have changed it since it was read here.
    RoNumberRecord now{};
    retrying([&] { files_.readRecord(st_.roNumberFile, kSettingsRef, &now); });
    if (!files_.fileServiceOk()) fatal(location::kRewriteSettings);
    // RO numbers handed out meanwhile stay handed out, unless a new starting number is
    // what is being saved.
    if (img.LastRoNumber.view() == st_.roNumberRead.LastRoNumber.view())
      rec.LastRoNumber = now.LastRoNumber;
    if (samePricesAndTaxes(img, st_.roNumberRead)) {
      copyPricesAndTaxes(rec, now);  // not edited here: the stored ones stay
    } else if (!samePricesAndTaxes(now, st_.roNumberRead) && !samePricesAndTaxes(rec, now)) {
      // Prices or taxes changed at another station while these were being edited: neither
      // change is lost silently -- the stored ones stay, and the operator is told.
      files_.unlockFileblock(st_.roNumberFile);
      adoptSettings(now);
      scr_.showErrorLine(prompts::kChangedAtAnotherStation);
      return false;
    }
    retrying([&] { files_.rewriteRecord(st_.roNumberFile, kSettingsRef, &rec); });
    if (!files_.fileServiceOk()) fatal(location::kRewriteSettings);
    flushAll(location::kRewriteSettings);
    adoptSettings(rec);
  }
  files_.unlockFileblock(st_.roNumberFile);
  return true;
}

std::int32_t RoFiles::highestStoredRoNumber() {
  if (!st_.roFile) return 0;
  // Index 1 is in key order, not in numeric order ("999   " sorts after "1000  "): every
  // entry is looked at.
  std::int32_t highest = 0;
  files_.rewindIndex(st_.roFile, kRoNumberIndex);
  for (;;) {
    RecordRef r = 0;
    KeyString key;
    retrying([&] { files_.nextKey(st_.roFile, kRoNumberIndex, r, key); });
    if (!files_.fileServiceOk()) break;
    const std::string text = trimControls(key.view());
    if (!isStoredRoNumber(text)) continue;
    highest = std::max(highest, static_cast<std::int32_t>(std::stol(text)));
  }
  return highest;
}

void RoFiles::recoverRoNumberRecord() {
  const std::int32_t highest = highestStoredRoNumber();
  st_.roNumberImage.LastRoNumber = highest > 0 ? std::to_string(highest) : std::string("000000");
  st_.firstRun = true;
  if (startingRoNumberDialogue) startingRoNumberDialogue();
  st_.firstRun = false;
}

// --- repair orders ---------------------------------------------------------------------

RoFiles::StoreResult RoFiles::storeNewRo(RepairOrder& ro) {
  ro.RecordHeader = 0;
  const RoKeys keys = buildIndexKeys(ro);
  if (!prompts_.lockWithRetry(st_.roFile)) return {StoreOutcome::notLocked, 0};

  bool exists = false;
  retrying([&] { exists = files_.keyExists(st_.roFile, kRoNumberIndex, 0, keys[1]); });
  if (!files_.fileServiceOk()) fatal(location::kAddRecord);
  if (exists) {
    files_.unlockFileblock(st_.roFile);
    return {StoreOutcome::duplicate, 0};
  }

  RecordRef ref = 0;
  retrying([&] { files_.addRecord(st_.roFile, ref, &ro); });
  if (!files_.fileServiceOk()) {
    if (declinedLock()) {
      files_.unlockFileblock(st_.roFile);
      return {StoreOutcome::notLocked, 0};
    }
    fatal(location::kAddRecord);
  }

  for (int k = 1; k <= kRoKeyCount; ++k) {
    retrying([&] { files_.addKey(st_.roFile, k, ref, keys[static_cast<std::size_t>(k)]); });
    if (!files_.fileServiceOk()) fatal(location::kAddKey);
  }
  // The record alone is not a stored repair order: the change is complete with its keys.
  flushAll(location::kAddKey);

  st_.currentRecordRef = ref;
  int keyNo = st_.currentKeyNumber;
  if (keyNo < 1 || keyNo > kRoKeyCount) keyNo = kRoNumberIndex;
  st_.currentKeyText = keys[static_cast<std::size_t>(keyNo)];
  files_.unlockFileblock(st_.roFile);
  return {StoreOutcome::stored, ref};
}

bool RoFiles::rewriteRo(const RepairOrder& ro, RecordRef ref) {
  RepairOrder image = ro;
  image.RecordHeader = 0;
  retrying([&] { files_.rewriteRecord(st_.roFile, ref, &image); });
  if (!files_.fileServiceOk()) {
    if (declinedLock()) return false;
    fatal(location::kSettingsKeyOrRewrite);
  }
  return flushAll(location::kSettingsKeyOrRewrite, true);
}

bool RoFiles::storePrintedRo(const RepairOrder& ro, RecordRef ref) {
  RepairOrder image = ro;
  image.RecordHeader = 0;
  RepairOrder stored{};
  retrying([&] { files_.readRecord(st_.roFile, ref, &stored); });
  if (files_.fileServiceOk() && std::memcmp(&stored, &image, sizeof image) == 0) return true;
  return rewriteRo(ro, ref);
}

bool RoFiles::replaceRoKey(const KeyString& oldKey, const KeyString& newKey, RecordRef ref,
                           int index) {
  retrying([&] { files_.deleteKey(st_.roFile, index, ref, oldKey); });
  if (!files_.fileServiceOk() && files_.isamError() != codes::kKeyToDeleteNotFound) {
    if (declinedLock()) return false;
    fatal(location::kDeleteKeyBase + index);
  }
  retrying([&] { files_.addKey(st_.roFile, index, ref, newKey); });
  if (!files_.fileServiceOk()) {
    if (declinedLock()) {
      flushAll(location::kAddKey);
      return false;
    }
    fatal(location::kAddKey);
  }
  flushAll(location::kAddKey);
  return true;
}

bool RoFiles::deleteRoKeys(const RoKeys& keys, RecordRef ref) {
  for (int k = 1; k <= kRoKeyCount; ++k) {
    retrying([&] { files_.deleteKey(st_.roFile, k, ref, keys[static_cast<std::size_t>(k)]); });
    if (!files_.fileServiceOk() && files_.isamError() != codes::kKeyToDeleteNotFound) {
      if (declinedLock()) {
        flushAll(location::kDeleteKeyBase + k);
        return false;
      }
      fatal(location::kDeleteKeyBase + k);
    }
  }
  flushAll(location::kDeleteKeyBase + kRoKeyCount);
  return true;
}

bool RoFiles::deleteRoRecord(RecordRef ref) {
  retrying([&] { files_.deleteRecord(st_.roFile, ref); });
  if (!files_.fileServiceOk()) {
    if (declinedLock()) return false;
    fatal(location::kDeleteRecord);
  }
  flushAll(location::kDeleteRecord);
  return true;
}

void RoFiles::positionOnRoNumber(const KeyString& roNumberKey) {
  RecordRef r = 0;
  retrying([&] { files_.findKey(st_.roFile, kRoNumberIndex, r, roNumberKey); });
  st_.currentRecordRef = files_.fileServiceOk() ? r : 0;
}

bool RoFiles::storeChangedRo(const RepairOrder& asRead, const RepairOrder& edited, RecordRef ref) {
  inChange_ = true;
  bool ok = rewriteRo(edited, ref);
  const RoKeys before = buildIndexKeys(asRead);
  const RoKeys after = buildIndexKeys(edited);
  for (int k = 1; k <= kRoKeyCount && ok; ++k) {
    const auto i = static_cast<std::size_t>(k);
    if (before[i] != after[i]) ok = replaceRoKey(before[i], after[i], ref, k);
  }
  inChange_ = false;
  flushAll(location::kAddKey);
  if (!ok) return false;
  positionOnRoNumber(after[kRoNumberIndex]);
  return true;
}

bool RoFiles::deleteRo(const RoKeys& keys, RecordRef ref) {
  inChange_ = true;
  const bool ok = deleteRoKeys(keys, ref) && deleteRoRecord(ref);
  inChange_ = false;
  flushAll(location::kDeleteRecord);
  return ok;
}

}  // namespace ferrolin::ro
