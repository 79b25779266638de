#include "parts_support.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "keyfiles/checker.h"
#include "parts/partsfiles.h"
#include "tables/table_files.h"

namespace ferrolin::parts::testing {

PartsFixture::PartsFixture() {
  files.startFileService(false, 100000, 10);
  st.dataDir = dir.path();
  startPartsUnit(st, clock);
}

PartsFixture::~PartsFixture() {
  if (st.parts1) files.closeFileblock(st.parts1);
  if (st.reorder1) files.closeFileblock(st.reorder1);
}

void PartsFixture::openFreshTables() {
  answersLater("YY");
  ASSERT_TRUE(openPartsFiles(cx));
  ASSERT_NE(st.parts1, nullptr);
  ASSERT_NE(st.reorder1, nullptr);
}

keyfiles::RecordRef PartsFixture::addPart(const std::string& partNo, const std::string& description,
                                          int onHand, int reorderQty, int alertQty) {
  PartRecord p{};
  p.PartNo = partKey(partNo);
  p.PartDescription = description;
  p.OnHand = static_cast<std::int16_t>(onHand);
  p.ReorderQty = static_cast<std::int16_t>(reorderQty);
  p.AlertQty = static_cast<std::int16_t>(alertQty);
  p.HistoryIndex = 1;
  p.setHistoryDay(1, st.today);
  keyfiles::RecordRef r = 0;
  files.addRecord(st.parts1, r, &p);
  EXPECT_TRUE(files.fileServiceOk());
  files.addKey(st.parts1, kPartsKeyPartNo, r, partKey(partNo));
  files.addKey(st.parts1, kPartsKeyDescription, r, descriptionKey(description));
  files.flushAllFileblocks();
  EXPECT_TRUE(files.fileServiceOk());
  return r;
}

PartRecord PartsFixture::readPart(keyfiles::RecordRef r) {
  PartRecord p{};
  files.readRecord(st.parts1, r, &p);
  EXPECT_TRUE(files.fileServiceOk());
  return p;
}

void PartsFixture::writePart(keyfiles::RecordRef r, const PartRecord& p) {
  files.rewriteRecord(st.parts1, r, &p);
  EXPECT_TRUE(files.fileServiceOk());
}

std::vector<ReorderRecord> PartsFixture::reorderRecords() {
  std::vector<ReorderRecord> out;
  std::int32_t slots = files.recordSlotCount(st.reorder1);
  for (keyfiles::RecordRef r = 1; r < slots; ++r) {
    ReorderRecord rec{};
    files.readRecord(st.reorder1, r, &rec);
    if (files.fileServiceOk() && rec.RecordHeader == 0) out.push_back(rec);
  }
  return out;
}

bool PartsFixture::reorderListed(const std::string& partNo) {
  keyfiles::RecordRef r = 0;
  files.findKey(st.reorder1, kPartsKeyPartNo, r, partKey(partNo));
  return files.fileServiceOk();
}

int PartsFixture::inUseMark(const std::string& table) {
  std::string bytes = readFile(dir.file(table + ".DAT"));
  if (bytes.size() < 21) return -1;
  return static_cast<unsigned char>(bytes[20]);
}

std::string PartsFixture::atRestDefects(const std::string& table) {
  // The layout and the table's own key rules: every live record under its keys.
  keyfiles::CheckReport report = tables::checkTable(dir.file(table));
  std::string out;
  if (report.inUseMark != 0) out += "in-use mark set; ";
  for (const std::string& d : report.defects) out += d + "; ";
  return out;
}

}  // namespace ferrolin::parts::testing
