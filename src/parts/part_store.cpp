/*
 * Files new parts and reorder records through the keyed file service and prepares the records it
 * files. Each filing adds the record first, since its keys need the record number, and undoes the
 * earlier steps when a later one fails. The caller must hold the table's lock.
 */
#include "parts/part_store.h"

#include "parts/partsfiles.h"

namespace ferrolin::parts {

using keyfiles::FileblockHandle;
using keyfiles::FileService;
using keyfiles::IsamError;
using keyfiles::RecordRef;

void startNewPart(PartRecord& part, Day1900 today) {
  part.RecordHeader = 0;
  part.HistoryIndex = 1;
  part.setHistoryDay(1, today);
  recordSale(part, today, 0);
}

IsamError fileNewPart(FileService& fs, FileblockHandle parts1, const PartRecord& part,
                      RecordRef& r) {
  RecordRef added = 0;
  fs.addRecord(parts1, added, &part);
  if (!fs.fileServiceOk()) return fs.isamError();
  fs.addKey(parts1, kPartsKeyPartNo, added, partKey(part.PartNo.view()));
  IsamError failed = fs.isamError();
  if (failed == 0) {
    fs.addKey(parts1, kPartsKeyDescription, added, descriptionKey(part.PartDescription.view()));
    failed = fs.isamError();
    // Key 2 is tried only once key 1 is in; if it fails, key 1 goes first and the record after it,
    // so no key is left pointing at a deleted record.
    if (failed != 0) fs.deleteKey(parts1, kPartsKeyPartNo, added, partKey(part.PartNo.view()));
  }
  if (failed != 0) {
    fs.deleteRecord(parts1, added);
    return failed;
  }
  // r is set only here, so on failure the caller's value stands.
  r = added;
  return 0;
}

bool reorderListingDue(const PartRecord& part) {
  // Level 5 with 5 on hand is due, with 6 it is not; level -1 never is.
  return part.OnReorderList == 0 && part.ReorderQty >= 0 && part.OnHand <= part.ReorderQty;
}

ReorderRecord reorderRecordFor(const PartRecord& part, Day1900 today) {
  ReorderRecord rec{};
  rec.RecordHeader = 0;
  rec.ReorderPartNo = partKey(part.PartNo.view());
  rec.ReorderDescription = part.PartDescription.view();
  rec.DateListed = today;
  rec.ReorderLevel = part.ReorderQty;
  return rec;
}

IsamError fileReorderRecord(FileService& fs, FileblockHandle reorder1, const ReorderRecord& rec) {
  RecordRef added = 0;
  fs.addRecord(reorder1, added, &rec);
  if (!fs.fileServiceOk()) return fs.isamError();
  fs.addKey(reorder1, kPartsKeyPartNo, added, partKey(rec.ReorderPartNo.view()));
  const IsamError failed = fs.isamError();
  // A record without its key would be listed by nobody: it is taken back.
  if (failed != 0) fs.deleteRecord(reorder1, added);
  return failed;
}

}  // namespace ferrolin::parts
