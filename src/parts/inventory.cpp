#include "parts/inventory.h"

#include <limits>

#include "parts/part_store.h"
#include "parts/partsfiles.h"
#include "parts/prefix.h"
#include "prompts/scrunit.h"
#include "ui/console.h"

namespace ferrolin::parts {

using keyfiles::FileblockHandle;
using keyfiles::RecordRef;

namespace {

// Text at an absolute position in the text attribute in force.
void writeRow(PartsContext& cx, int col, int row, std::string_view text) {
  ui::TextScreen& s = cx.scr.screen();
  s.writeAt(col, row, text, s.textAttr());
}

void clearRow(PartsContext& cx, int row) {
  ui::TextScreen& s = cx.scr.screen();
  s.writeAt(1, row, std::string(80, ' '), s.textAttr());
}

// A timed wait of the inventory rules, with the lines of a posting so far on disk and its
// locks given back; the caller holds no lock of its own.
void pause(PartsContext& cx, int ms) {
  settlePosting(cx);
  cx.console().present();
  cx.console().delay(ms);
}

void notice(PartsContext& cx, const std::string& text) {
  partsNotice(cx, text);
}

std::int16_t clampToInt16(int v) {
  if (v > std::numeric_limits<std::int16_t>::max()) return std::numeric_limits<std::int16_t>::max();
  if (v < std::numeric_limits<std::int16_t>::min()) return std::numeric_limits<std::int16_t>::min();
  return static_cast<std::int16_t>(v);
}

}  // namespace

// ---- the reorder rule -------------------------------------------------------------------

bool reorderRuleDue(const PartRecord& part) {
  return (part.OnHand <= part.ReorderQty && part.OnReorderList == 0) ||
         (part.OnHand > part.ReorderQty && part.OnReorderList == 1);
}

void applyReorderRule(PartsContext& cx, PartRecord& part) {
  keyfiles::FileService& fs = cx.files;
  FileblockHandle fb = cx.st.reorder1;
  const std::int16_t onHand = part.OnHand, level = part.ReorderQty;
  const keyfiles::KeyString key = partKey(part.PartNo.view());

  if (level < 0 && part.OnReorderList == 0) return;

  // Listing.
  if (reorderListingDue(part)) {
    RecordRef r = 0;
    withLockRetry(cx, true, [&] { fs.findKey(fb, kPartsKeyPartNo, r, key); });
    if (fs.fileServiceOk()) {
      // Already listed although the part said otherwise: the flag is repaired.
      part.OnReorderList = 1;
      partsTimedText(cx, true, " ERROR in Reorder file, Call QVX immediately -code=239", 3000);
    } else if (fs.errorClass() != 1) {
      notice(cx, "REORDER FILE not updated correctly!! CALL QVX ");
      return;
    } else {
      if (!lockPartsFileblock(cx, fb)) {
        notice(cx, "REORDER FILE not updated correctly!! CALL QVX ");
        return;
      }
      const bool ok = fileReorderRecord(fs, fb, reorderRecordFor(part, cx.st.today)) == 0;
      fs.unlockFileblock(fb);
      flushPartsFiles(cx);
      if (!ok) {
        notice(cx, "REORDER FILE not updated correctly!! CALL QVX ");
        return;
      }
      part.OnReorderList = 1;
    }
  }

  // Unlisting.
  if (part.OnReorderList == 1 && (onHand > level || level == -1)) {
    RecordRef r = 0;
    withLockRetry(cx, true, [&] { fs.findKey(fb, kPartsKeyPartNo, r, key); });
    if (!fs.fileServiceOk()) {
      notice(cx, "ERROR, REORDER FILE CORRUPT. May require rebuild  448-03");
      return;
    }
    if (!lockPartsFileblock(cx, fb)) {
      notice(cx, "REORDER FILE Error 445-99, call QVX!! ");
      return;
    }
    fs.deleteKey(fb, kPartsKeyPartNo, r, key);
    bool failed = false;
    if (fs.fileServiceOk() || fs.isamError() == keyfiles::codes::kKeyToDeleteNotFound) {
      fs.deleteRecord(fb, r);
      failed = !fs.fileServiceOk();
      flushPartsFiles(cx);
    } else {
      failed = true;
      flushPartsFiles(cx);
      partsTimedText(cx, true, " ERROR in Reorder file, Call QVX immediately -code=240", 3000);
    }
    if (failed) notice(cx, "error deleteing reorder file with dnetrec");
    fs.unlockFileblock(fb);
    part.OnReorderList = 0;
  }
}

// ---- the stock alert --------------------------------------------------------------------

bool stockAlertDue(const PartRecord& part) {
  return part.AlertQty > 0 && soldInHistory(part) > part.AlertQty;
}

void showStockAlert(PartsContext& cx, const PartRecord& part) {
  ui::TextScreen& s = cx.scr.screen();
  // Both rows are blanked to the end of the row first: the alert texts can be longer than
  // the 23 columns a blank alert used to cover.
  s.writeAt(50, 12, std::string(31, ' '), 0x0F);
  s.writeAt(50, 13, std::string(31, ' '), 0x0F);
  if (stockAlertDue(part)) {
    constexpr std::uint8_t kBlinkBlackOnWhite = 0xF0;
    s.writeAt(50, 12, " STOCK ALERT! " + std::to_string(soldInHistory(part)) + " sold",
              kBlinkBlackOnWhite);
    s.writeAt(50, 13, "  within the last 30 days.", kBlinkBlackOnWhite);
  }
  s.setColours(15, 0);
}

// ---- taking a line out of inventory -----------------------------------------------------

void adjustInventory(PartsContext& cx, BillLine& line) {
  if (line.SpecialOrder) return;
  keyfiles::FileService& fs = cx.files;
  FileblockHandle fb = cx.st.parts1;

  if (!lockPartsFileblock(cx, fb)) {
    notice(cx, "ERROR IN INVENTORY FILE!! Call QVX 9938-33 ");
    return;
  }
  PartRecord rec{};
  withLockRetry(cx, true, [&] { fs.readRecord(fb, line.LineRecord, &rec); });
  if (!fs.fileServiceOk()) {
    fs.unlockFileblock(fb);
    notice(cx, "ERROR in PARTS FILE or FILE LOCKED, CAN`T UPDATE INVENTORY!! ABORTING ");
    return;
  }

  // A record that is deleted, or holds another part, means the record number has gone
  // stale (another station deleted or re-used it): find the part again by its number. The
  // warnings wait with the lock given back; the part is found again under the lock.
  if (rec.RecordHeader != 0 || partKey(rec.PartNo.view()) != partKey(line.LinePartNo)) {
    fs.unlockFileblock(fb);
    writeRow(cx, 1, 24, "Warning-- Possible corrupt file for part " + rec.PartNo.str());
    writeRow(cx, 1, 25, "Attempting recovery --standby");
    pause(cx, 3000);
    if (!lockPartsFileblock(cx, fb)) {
      clearRow(cx, 25);
      notice(cx, "ERROR IN INVENTORY FILE!! Call QVX 9938-33 ");
      return;
    }
    RecordRef r = 0;
    withLockRetry(cx, false, [&] { fs.findKey(fb, kPartsKeyPartNo, r, partKey(line.LinePartNo)); });
    clearRow(cx, 25);
    if (!fs.fileServiceOk()) {
      fs.unlockFileblock(fb);
      writeRow(cx, 1, 25, "Data recovery impossible-- restore backups and check parts");
      pause(cx, 4000);
      return;
    }
    writeRow(cx, 1, 25, "recovery successful  -- check all parts printed for saftey");
    withLockRetry(cx, false, [&] { fs.readRecord(fb, r, &rec); });
    fs.unlockFileblock(fb);
    if (!fs.fileServiceOk()) {
      notice(cx, "ERROR in PARTS FILE 8998-00. Aborting ");
      return;
    }
    line.LineRecord = r;
    pause(cx, 3000);
    clearRow(cx, 25);
    // Read again under the lock: the part may have sold at another station meanwhile.
    if (!lockPartsFileblock(cx, fb)) {
      notice(cx, "ERROR IN INVENTORY FILE!! Call QVX 9938-33 ");
      return;
    }
    withLockRetry(cx, false, [&] { fs.readRecord(fb, r, &rec); });
    if (!fs.fileServiceOk() || rec.RecordHeader != 0 ||
        partKey(rec.PartNo.view()) != partKey(line.LinePartNo)) {
      fs.unlockFileblock(fb);
      notice(cx, "ERROR in PARTS FILE 8998-00. Aborting ");
      return;
    }
  }

  int onHand = rec.OnHand - line.LineQty;
  rec.OnHand = clampToInt16(onHand < 0 ? 0 : onHand);
  // What the reorder rule tells is told once PARTS1 is given back.
  HeldNotices held(cx);
  if (reorderRuleDue(rec)) applyReorderRule(cx, rec);
  recordSale(rec, cx.st.today, line.LineQty);
  fs.rewriteRecord(fb, line.LineRecord, &rec);
  bool written = fs.fileServiceOk();
  fs.unlockFileblock(fb);
  held.tell();
  flushPartsFiles(cx);
  if (!written) {
    notice(cx, "ERROR in PARTS FILE or FILE LOCKED, CAN`T UPDATE INVENTORY!! ABORTING ");
  }
}

void adjustInventory(PartsContext& cx, int n) {
  if (n < 0 || n > Bill::kMaxItems) return;
  adjustInventory(cx, cx.st.bill.lines[static_cast<std::size_t>(n)]);
}

// ---- several lines as one change --------------------------------------------------------

StockPosting::StockPosting(PartsContext& cx) : cx_(cx) {
  keyfiles::FileService& fs = cx.files;
  // One attempt each, without a word: a table another station holds is locked by each line
  // with its own retries and messages, as without a posting.
  if (cx.st.postingDepth++ > 0) return;
  if (cx.st.parts1) {
    fs.lockFileblock(cx.st.parts1);
    cx.st.postingHoldsParts = fs.fileServiceOk();
  }
  if (cx.st.postingHoldsParts && cx.st.reorder1) {
    fs.lockFileblock(cx.st.reorder1);
    cx.st.postingHoldsReorder = fs.fileServiceOk();
  }
  if (cx.st.postingHoldsReorder && cx.st.ledger) {
    fs.lockFileblock(cx.st.ledger);
    cx.st.postingHoldsLedger = fs.fileServiceOk();
  }
}

StockPosting::~StockPosting() {
  if (--cx_.st.postingDepth > 0) return;
  releasePostingLocks(cx_);
  if (!cx_.st.postingFlushDue) return;
  cx_.st.postingFlushDue = false;
  flushPartsFiles(cx_);
}

// ---- the repair-order parts lookup ------------------------------------------------------

bool sellForRepairOrder(PartsContext& cx, std::string& partNumber, std::int16_t quantity,
                        RepairOrderPart& found) {
  found = RepairOrderPart{};
  if (!normalisePartNumber(cx, partNumber)) return false;
  // A bare class prefix ("3-", "12-") names a class marker, never a part for sale: selling
  // it would start the marker's history and put it on the reorder list.
  if (partNumber.size() <= 2 || partNumber == std::to_string(classPrefixOf(partNumber)) + "-")
    return false;
  keyfiles::FileService& fs = cx.files;
  FileblockHandle fb = cx.st.parts1;
  RecordRef r = 0;
  withLockRetry(cx, true, [&] { fs.findKey(fb, kPartsKeyPartNo, r, partKey(partNumber)); });
  if (!fs.fileServiceOk()) return false;
  PartRecord rec{};
  withLockRetry(cx, true, [&] { fs.readRecord(fb, r, &rec); });
  if (!fs.fileServiceOk()) return false;

  found.description = rec.PartDescription.str();
  found.costPrice = rec.CostPrice;
  found.retailPrice = rec.RetailPrice;
  found.extendedRetailPrice = rec.RetailPrice * BcdReal::fromInt(quantity);

  BillLine& line = cx.st.bill.lines[0];
  line = BillLine{};
  line.LineDescription = descriptionKey(rec.PartDescription.view());
  line.LinePartNo = partKey(rec.PartNo.view());
  line.LineRecord = r;
  line.LineQty = quantity;
  // The entry screen looks a part up with quantity 0: a look-up is no sale, so it writes
  // nothing (a zero sale would start the part's history today and keep it off the no-sale
  // list).
  if (quantity != 0) adjustInventory(cx, 0);
  return true;
}

}  // namespace ferrolin::parts
