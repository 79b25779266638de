/*
 * Reaches the parts tables directly through the file service, without the screens under test, and
 * plays a second station on the same directory. PartsTables works on the tables its caller has
 * opened, while PartsStation opens and closes its own.
 */
#include "parts_tables_support.h"

#include <gtest/gtest.h>

#include "keyfiles/checker.h"
#include "parts/partsfiles.h"

namespace ferrolin::parts::testing {

keyfiles::RecordRef PartsTables::addPart(const std::string& partNo, const std::string& description,
                                         int onHand, int reorderQty, int alertQty) {
  PartRecord p{};
  p.PartNo = partKey(partNo);
  p.PartDescription = description;
  p.OnHand = static_cast<std::int16_t>(onHand);
  p.ReorderQty = static_cast<std::int16_t>(reorderQty);
  p.AlertQty = static_cast<std::int16_t>(alertQty);
  p.HistoryIndex = 1;
  p.setHistoryDay(1, st_.today);
  keyfiles::RecordRef r = 0;
  files_.addRecord(st_.parts1, r, &p);
  EXPECT_TRUE(files_.fileServiceOk());
  // Both keys must point to the record just added, so they come after addRecord has set r.
  files_.addKey(st_.parts1, kPartsKeyPartNo, r, partKey(partNo));
  files_.addKey(st_.parts1, kPartsKeyDescription, r, descriptionKey(description));
  files_.flushAllFileblocks();
  EXPECT_TRUE(files_.fileServiceOk());
  return r;
}

PartRecord PartsTables::readPart(keyfiles::RecordRef r) {
  PartRecord p{};
  files_.readRecord(st_.parts1, r, &p);
  EXPECT_TRUE(files_.fileServiceOk());
  return p;
}

void PartsTables::writePart(keyfiles::RecordRef r, const PartRecord& p) {
  files_.rewriteRecord(st_.parts1, r, &p);
  files_.flushAllFileblocks();
  EXPECT_TRUE(files_.fileServiceOk());
}

// Looks in the index alone; a failed search of whatever kind gives false.
bool PartsTables::reorderListed(const std::string& partNo) {
  keyfiles::RecordRef r = 0;
  files_.findKey(st_.reorder1, kPartsKeyPartNo, r, partKey(partNo));
  return files_.fileServiceOk();
}

std::string PartsTables::atRestDefects(const std::string& table) {
  keyfiles::CheckReport report = keyfiles::checkFileblockFiles(dir_.file(table));
  std::string out;
  if (!report.atRest()) out += "in-use mark set; ";
  for (const std::string& d : report.defects) out += d + "; ";
  return out;
}

PartsStation::PartsStation(std::uint16_t n, const testing_support::ScratchDir& dir)
    : files(keyfiles::FileServiceOptions{nullptr, 0, false, n}) {
  files.startFileService(false, 100000, 10);
  files.openFileblock(st.parts1, dir.file("PARTS1"), false, false, false, true);
  // REORDER1 is tried only once PARTS1 is open. If either fails, the status is still bad below and
  // reorder1 becomes null, so opened() gives false in both cases.
  if (files.fileServiceOk())
    files.openFileblock(st.reorder1, dir.file("REORDER1"), false, false, false, true);
  if (!files.fileServiceOk()) st.reorder1 = nullptr;
}

PartsStation::~PartsStation() {
  if (st.parts1) files.closeFileblock(st.parts1);
  if (st.reorder1) files.closeFileblock(st.reorder1);
}

// Tries the lock and gives it back at once if it was granted, so asking changes nothing for the
// other stations. Errors other than kLockFailed do not count as a refusal.
bool PartsStation::refused(keyfiles::FileblockHandle h) {
  files.lockFileblock(h);
  const bool no = files.isamError() == keyfiles::codes::kLockFailed;
  if (files.fileServiceOk()) files.unlockFileblock(h);
  return no;
}

}  // namespace ferrolin::parts::testing
