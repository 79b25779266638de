/*
 * Builds the state a parts test starts from, a started file service and a parts state pointing at
 * a scratch directory, and closes what the test left open. Tables do not exist until
 * openFreshTables is called.
 */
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
  if (st.ledger) files.closeFileblock(st.ledger);
}

void PartsFixture::openFreshTables() {
  // The two questions, for PARTS1 and then REORDER1, each take one Y.
  answersLater("YY");
  ASSERT_TRUE(openPartsFiles(cx));
  ASSERT_NE(st.parts1, nullptr);
  ASSERT_NE(st.reorder1, nullptr);
  ASSERT_NE(st.ledger, nullptr);  // made without a question
}

std::vector<ReorderRecord> PartsFixture::reorderRecords() {
  std::vector<ReorderRecord> out;
  std::int32_t slots = files.recordSlotCount(st.reorder1);
  // Slot 0 is no record, so reading starts at 1; deleted records have a header other than 0.
  for (keyfiles::RecordRef r = 1; r < slots; ++r) {
    ReorderRecord rec{};
    files.readRecord(st.reorder1, r, &rec);
    if (files.fileServiceOk() && rec.RecordHeader == 0) out.push_back(rec);
  }
  return out;
}

int PartsFixture::inUseMark(const std::string& table) {
  std::string bytes = readFile(dir.file(table + ".DAT"));
  // Byte 20 exists only from a length of 21 on.
  if (bytes.size() < 21) return -1;
  // A mark the journal answers for is no change left half made.
  if (bytes[20] != 0 && keyfiles::checkFileblockFiles(dir.file(table)).atRest()) return 0;
  return static_cast<unsigned char>(bytes[20]);
}

}  // namespace ferrolin::parts::testing
