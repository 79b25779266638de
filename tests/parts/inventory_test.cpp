// Taking bill lines out of inventory, the reorder rule, the stale-record recovery, the
// repair-order parts lookup, the stock alert, the lock rules and the files at rest.
#include "parts/inventory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "keyfiles/fileio.h"
#include "parts/partsfiles.h"
#include "parts_support.h"
#include "parts_tables_support.h"

namespace ferrolin::parts::testing {
namespace {

// Each test gets fresh tables, adds parts and then posts bill lines through adjustInventory,
// either with sell or with a line of its own. Results are read back from the files with readPart,
// partBytes and reorderRecords, not from the line or a copy in memory.
class Inventory : public PartsFixture {
 protected:
  void SetUp() override { openFreshTables(); }

  // The record reference and the part number are separate arguments and nothing here checks that
  // they agree. The stale-record tests depend on that: they pass the record of one part with the
  // number of another.
  BillLine lineFor(keyfiles::RecordRef r, const std::string& partNo, int qty) {
    BillLine l;
    l.LinePartNo = partKey(partNo);
    l.LineDescription = descriptionKey("");
    l.LineRecord = r;
    l.LineQty = static_cast<std::int16_t>(qty);
    return l;
  }
  // The line is a local copy that is dropped afterwards. A test that needs to see what
  // adjustInventory changed in the line, such as a corrected LineRecord, has to build the line and
  // make the call itself.
  void sell(keyfiles::RecordRef r, const std::string& partNo, int qty) {
    BillLine l = lineFor(r, partNo, qty);
    adjustInventory(cx, l);
  }
  // Gives the whole record as raw bytes, so a before/after comparison catches a change in any
  // field, not just in the stock.
  std::string partBytes(keyfiles::RecordRef r) {
    PartRecord p = readPart(r);
    return std::string(reinterpret_cast<const char*>(bytesOf(p)), sizeof p);
  }
};

TEST_F(Inventory, SaleLowersStockNeverBelowZeroAndReturnsRaiseIt) {
  // Stock after the sale is onHand minus qty, held between 0 and 32767: 3 - 5 ends at 0, 0 - (-2)
  // gives 2, and 32767 + 5 stays at 32767 instead of overflowing 16 bits.
  struct Case {
    int onHand, qty, after;
  } const cases[] = {{10, 3, 7}, {3, 5, 0}, {0, 1, 0}, {0, -2, 2}, {32767, -5, 32767}};
  int n = 0;
  for (const Case& c : cases) {
    std::string no = "3-Q" + std::to_string(n++);
    keyfiles::RecordRef r = addPart(no, "PART " + no, c.onHand);
    sell(r, no, c.qty);
    PartRecord p = readPart(r);
    EXPECT_EQ(p.OnHand, c.after) << c.onHand << " " << c.qty;
    // The history takes the quantity billed, not the quantity the shelf could supply: selling 5
    // with 3 on hand records 5, and a return records its negative number.
    EXPECT_EQ(p.historySold(p.HistoryIndex), c.qty);
    EXPECT_EQ(p.historyDay(p.HistoryIndex), st.today);
  }
}

TEST_F(Inventory, SalesOfOneDayAddUpInTheHistory) {
  keyfiles::RecordRef r = addPart("3-AB12", "BRAKE PAD", 20);
  sell(r, "3-AB12", 5);
  sell(r, "3-AB12", 2);
  // The return counts in both sums: 20 - 5 - 2 + 1 leaves 14 on hand, and 5 + 2 - 1 makes 6 sold.
  sell(r, "3-AB12", -1);
  PartRecord p = readPart(r);
  EXPECT_EQ(p.OnHand, 14);
  EXPECT_EQ(soldInHistory(p), 6);
}

TEST_F(Inventory, SpecialOrderLinesLeaveTheInventoryAlone) {
  keyfiles::RecordRef r = addPart("3-AB12", "BRAKE PAD", 4, 5);
  std::string before = partBytes(r);
  // Posted first without a record, then with the real one. The second call shows that the
  // SpecialOrder flag alone keeps the part untouched; with 4 on hand and level 5, an ordinary sale
  // would also have listed it.
  BillLine l = lineFor(0, "3-AB12", 2);
  l.SpecialOrder = 1;
  adjustInventory(cx, l);
  l.LineRecord = r;
  adjustInventory(cx, l);
  EXPECT_EQ(partBytes(r), before);
  EXPECT_TRUE(reorderRecords().empty());
}

TEST_F(Inventory, ReorderTransitions) {
  // A part belongs on the list when its level is 0 or more and its stock is at or below that
  // level. 6 - 1 = 5 at level 5 lists, 9 - 3 = 6 does not; a return from 5 to 6 unlists, one from
  // 4 to 5 does not.
  struct Case {
    const char* what;
    int level, onHand;
    bool listedBefore;
    int qty;
    bool listedAfter;
  } const cases[] = {
      {"falls to the level", 5, 6, false, 1, true},
      {"falls below the level", 5, 9, false, 6, true},
      {"level 0 reached", 0, 1, false, 1, true},
      {"stays above", 5, 9, false, 3, false},
      {"a return lifts it above", 5, 5, true, -1, false},
      {"a return that stays at the level", 5, 4, true, -1, true},
      {"level -1 never lists", -1, 0, false, 1, false},
      {"other negative levels never list", -3, 0, false, 1, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string no = "4-R" + std::to_string(n++);
    keyfiles::RecordRef r = addPart(no, "REORDER " + no, c.onHand, c.level);
    // The rule itself makes the listing, so the reorder record exists along with the flag. It sets
    // the flag in the caller's copy, which must then be written back; otherwise the sale below
    // would meet a listing that its part record does not know of.
    if (c.listedBefore) {
      PartRecord p = readPart(r);
      applyReorderRule(cx, p);
      ASSERT_EQ(p.OnReorderList, 1) << c.what;
      writePart(r, p);
    }
    sell(r, no, c.qty);
    PartRecord p = readPart(r);
    EXPECT_EQ(reorderListed(no), c.listedAfter) << c.what;
    EXPECT_EQ(p.OnReorderList, c.listedAfter ? 1 : 0) << c.what;
  }
  // One reorder record per listed part, no more.
  EXPECT_EQ(reorderRecords().size(), 4u);
  // Four cases end listed. The key count must match the record count, or an unlisting has left a
  // key behind or a listing has gone in without one.
  EXPECT_EQ(files.indexKeyCount(st.reorder1, 1), 4);
}

TEST_F(Inventory, TheReorderRecordKeepsTheMomentOfListing) {
  keyfiles::RecordRef r = addPart("3-AB12", "BRAKE PAD", 6, 5);
  // 6 - 1 = 5 reaches the level, so this sale makes the listing.
  sell(r, "3-AB12", 1);
  std::vector<ReorderRecord> list = reorderRecords();
  ASSERT_EQ(list.size(), 1u);
  // A header of 0 marks a live record; a deleted one has another value there.
  EXPECT_EQ(list[0].RecordHeader, 0);
  EXPECT_EQ(list[0].ReorderPartNo.str(), partKey("3-AB12"));
  EXPECT_EQ(list[0].ReorderDescription.str(), "BRAKE PAD");
  EXPECT_EQ(list[0].DateListed, dayNumber(5, 3, 1995));
  EXPECT_EQ(list[0].ReorderLevel, 5);
}

TEST_F(Inventory, LevelMinusOneUnlistsOnTheNextEdit) {
  keyfiles::RecordRef r = addPart("3-AB12", "BRAKE PAD", 6, 5);
  // 6 - 2 = 4 is below level 5, so the part is listed before its level is edited.
  sell(r, "3-AB12", 2);
  ASSERT_TRUE(reorderListed("3-AB12"));
  PartRecord p = readPart(r);
  p.ReorderQty = -1;
  // Stock is still low, but the rule is due because the part is listed and its new level of -1
  // allows no listing.
  ASSERT_TRUE(reorderRuleDue(p));
  applyReorderRule(cx, p);
  EXPECT_EQ(p.OnReorderList, 0);
  EXPECT_FALSE(reorderListed("3-AB12"));
  EXPECT_TRUE(reorderRecords().empty());
}

TEST_F(Inventory, AListingTheFlagMissedIsRepaired) {
  keyfiles::RecordRef r = addPart("3-AB12", "BRAKE PAD", 6, 5);
  sell(r, "3-AB12", 1);
  PartRecord p = readPart(r);
  p.OnReorderList = 0;  // the flag lost, the reorder record still there
  // 5 on hand at level 5 calls for a listing that is already there. The rule reports code 239,
  // sets the flag again and leaves the single reorder record as it is.
  applyReorderRule(cx, p);
  EXPECT_EQ(p.OnReorderList, 1);
  EXPECT_TRUE(term.everShown(" ERROR in Reorder file, Call QVX immediately -code=239", 25));
  EXPECT_EQ(reorderRecords().size(), 1u);
}

// The reorder rule runs while the sale holds PARTS1: what it has to tell (here the beep and
// the three seconds of code 239) is told once the sale is written and its lock given back.
TEST_F(Inventory, TheReorderRuleTellsItsErrorsAfterTheSaleIsWritten) {
  keyfiles::RecordRef r = addPart("3-AB12", "BRAKE PAD", 6, 5);
  sell(r, "3-AB12", 1);
  ASSERT_TRUE(reorderListed("3-AB12"));
  PartRecord p = readPart(r);
  p.OnReorderList = 0;  // the flag lost, the reorder record still there
  // Unlike the test before, the lost flag goes to the file, because sell reads the part from
  // there.
  writePart(r, p);
  std::vector<int> onHandAtBeep;
  // Reads the stock from the file at the moment of the beep. The list must come out as exactly one
  // 4 (5 - 1): one beep, after the sale was written. A 5 would mean the operator was told while
  // the sale was still pending.
  term.onBell = [&] { onHandAtBeep.push_back(readPart(r).OnHand); };
  const std::int64_t start = clock.monotonicMs();
  sell(r, "3-AB12", 1);
  EXPECT_EQ(onHandAtBeep, std::vector<int>{4});
  EXPECT_TRUE(term.everShown(" ERROR in Reorder file, Call QVX immediately -code=239", 25));
  // The test clock moves only by what the program waits, so the three seconds can be checked
  // exactly.
  EXPECT_EQ(clock.monotonicMs() - start, 3000);
  EXPECT_EQ(readPart(r).OnReorderList, 1);
  EXPECT_TRUE(st.heldNotices.empty());
  // A depth left above 0 would hold back later notices as well.
  EXPECT_EQ(st.heldNoticeDepth, 0);
}

// Held notices keep their order and come out once, after the outermost change is done.
TEST_F(Inventory, HeldNoticesAreToldInOrderOnceTheOutermostChangeIsDone) {
  {
    HeldNotices outer(cx);
    {
      // The nested scope stands for a change made inside another one. Its tell() must show nothing
      // while the outer scope is still open, since the outer change may still hold its locks.
      HeldNotices inner(cx);
      partsTimedText(cx, false, "first text", 100);
      partsNotice(cx, "second notice ");
      inner.tell();
    }
    EXPECT_FALSE(term.everShown("first text", 25));
    // The second notice waits for a key, so the key has to be queued before tell() is called.
    keyLater(keys::Enter, 500);
    outer.tell();
  }
  const std::vector<std::string>& rows = term.bottomRows();
  // Looks for the two texts as neighbours in the history of the bottom row. The ASSERTs stop the
  // test before an end iterator could be dereferenced.
  const auto first = std::find(rows.begin(), rows.end(), "first text");
  ASSERT_NE(first, rows.end());
  ASSERT_NE(first + 1, rows.end());
  EXPECT_EQ(*(first + 1), "second notice  PUSH ANY KEY.");
  EXPECT_GE(clock.monotonicMs(), 100);
  EXPECT_EQ(st.heldNoticeDepth, 0);
}

TEST_F(Inventory, AFlagWithoutItsListingIsReported) {
  // 9 on hand is above level 5, so the rule wants to unlist the part, yet no reorder record exists
  // to remove. It reports this and leaves the flag set.
  keyfiles::RecordRef r = addPart("3-AB12", "BRAKE PAD", 9, 5);
  PartRecord p = readPart(r);
  p.OnReorderList = 1;
  keyLater(keys::Enter);
  applyReorderRule(cx, p);
  EXPECT_TRUE(
      term.everShown("ERROR, REORDER FILE CORRUPT. May require rebuild  448-03 PUSH ANY KEY.", 25));
  EXPECT_EQ(p.OnReorderList, 1);
}

// ---- stale record numbers ---------------------------------------------------------------

TEST_F(Inventory, StaleRecordNumberIsRecoveredThroughThePartNumber) {
  keyfiles::RecordRef a = addPart("3-AB12", "BRAKE PAD", 10);
  keyfiles::RecordRef b = addPart("5-ZZ9", "WIPER", 10);
  std::string bBefore = partBytes(b);
  BillLine l = lineFor(b, "3-AB12", 4);  // the line points at the wrong record
  // The recovery shows its texts for a time instead of waiting for a key, so no key is queued and
  // the clock is measured instead.
  std::int64_t t0 = clock.monotonicMs();
  adjustInventory(cx, l);
  EXPECT_TRUE(term.everShown("Warning-- Possible corrupt file for part 5-ZZ9", 24));
  EXPECT_TRUE(term.everShown("Attempting recovery --standby", 25));
  EXPECT_TRUE(term.everShown("recovery successful  -- check all parts printed for saftey", 25));
  EXPECT_GE(clock.monotonicMs() - t0, 6000);
  // The line now carries the right record, so later uses of it need no second recovery; the sale
  // of 4 went to that record, 10 - 4 = 6, and the wrong one kept its bytes.
  EXPECT_EQ(l.LineRecord, a);
  EXPECT_EQ(readPart(a).OnHand, 6);
  EXPECT_EQ(partBytes(b), bBefore);
  EXPECT_EQ(con.screen().rowText(25), std::string(80, ' '));
}

TEST_F(Inventory, StaleRecordNumberOfAPartNoLongerOnFileChangesNothing) {
  keyfiles::RecordRef b = addPart("5-ZZ9", "WIPER", 10);
  std::string bBefore = partBytes(b);
  BillLine l = lineFor(b, "3-GONE", 4);
  adjustInventory(cx, l);
  EXPECT_TRUE(term.everShown("Data recovery impossible-- restore backups and check parts", 25));
  EXPECT_EQ(partBytes(b), bBefore);
  // With no part to point to, the line keeps the reference it came with.
  EXPECT_EQ(l.LineRecord, b);
}

TEST_F(Inventory, ADeletedRecordIsNotWrittenBackToLife) {
  keyfiles::RecordRef a = addPart("3-AB12", "BRAKE PAD", 6, 5);
  // Both keys go before the record does, so no index entry is left pointing at a deleted record.
  // The flush puts the deletion on disk before its bytes are taken for the comparison.
  files.deleteKey(st.parts1, 1, a, partKey("3-AB12"));
  files.deleteKey(st.parts1, 2, a, descriptionKey("BRAKE PAD"));
  files.deleteRecord(st.parts1, a);
  files.flushAllFileblocks();
  std::string before = partBytes(a);
  // The line still names the deleted record. A sale of 2 from 6 would also fall below level 5, so
  // the test checks both that the record stays as it is and that no listing appears.
  BillLine l = lineFor(a, "3-AB12", 2);
  adjustInventory(cx, l);
  EXPECT_TRUE(term.everShown("Data recovery impossible-- restore backups and check parts", 25));
  EXPECT_EQ(partBytes(a), before);
  EXPECT_TRUE(reorderRecords().empty());
}

TEST_F(Inventory, UnreadableRecordIsReported) {
  BillLine l = lineFor(999, "3-AB12", 1);
  keyLater(keys::Enter);
  adjustInventory(cx, l);
  // The notice is longer than the row; it is cut at column 80.
  EXPECT_TRUE(term.everShown(
      "ERROR in PARTS FILE or FILE LOCKED, CAN`T UPDATE INVENTORY!! ABORTING  PUSH AN", 25));
}

// ---- the repair-order parts lookup ------------------------------------------------------

TEST_F(Inventory, RepairOrderLookupFillsTheLineAndTakesTheStock) {
  keyfiles::RecordRef r = addPart("3-AB12", "BRAKE PAD", 10);
  PartRecord p = readPart(r);
  p.CostPrice = BcdReal::fromScaled(1250, 2);
  p.RetailPrice = BcdReal::fromScaled(1999, 2);
  writePart(r, p);

  // Typed with blanks and a small letter; the call rewrites the caller's string to the stored
  // form.
  std::string number = "3 - ab 12";
  RepairOrderPart found;
  ASSERT_TRUE(sellForRepairOrder(cx, number, 3, found));
  EXPECT_EQ(number, "3-AB12");
  EXPECT_EQ(found.description, "BRAKE PAD");
  EXPECT_EQ(found.costPrice, BcdReal::fromScaled(1250, 2));
  EXPECT_EQ(found.retailPrice, BcdReal::fromScaled(1999, 2));
  // 3 x 19.99 = 59.97.
  EXPECT_EQ(found.extendedRetailPrice, BcdReal::fromScaled(5997, 2));
  EXPECT_EQ(readPart(r).OnHand, 7);
  // The lookup leaves its line in slot 0 of the current bill without counting it as an item, so
  // itemCount stays 0.
  EXPECT_EQ(st.bill.lines[0].LineRecord, r);
  EXPECT_EQ(st.bill.lines[0].LinePartNo, partKey("3-AB12"));
  EXPECT_EQ(st.bill.itemCount, 0);
  // Every call takes the quantity again.
  ASSERT_TRUE(sellForRepairOrder(cx, number, 3, found));
  EXPECT_EQ(readPart(r).OnHand, 4);
  // A look-up with quantity 0 (the entry screen's) finds the part and writes nothing.
  const std::string before = partBytes(r);
  ASSERT_TRUE(sellForRepairOrder(cx, number, 0, found));
  EXPECT_EQ(found.description, "BRAKE PAD");
  EXPECT_EQ(partBytes(r), before);
}

TEST_F(Inventory, ARepairOrderLookUpStartsNoSalesHistory) {
  keyfiles::RecordRef r = addPart("3-NEW1", "WIPER", 4);
  PartRecord p = readPart(r);
  // Index 0 stands for a history not yet begun. A quantity of 0 must not open a first entry, which
  // would change the record although nothing was sold.
  p.HistoryIndex = 0;  // never sold
  writePart(r, p);
  const std::string before = partBytes(r);
  std::string number = "3-NEW1";
  RepairOrderPart found;
  ASSERT_TRUE(sellForRepairOrder(cx, number, 0, found));
  EXPECT_EQ(partBytes(r), before);
}

TEST_F(Inventory, RepairOrderLookupOfUnknownNumbersAndClassMarkers) {
  // Records 3 and 12 are the class markers that a bare "3-" or "12-" could be taken for.
  std::string before = partBytes(3);
  std::string before12 = partBytes(12);
  for (const char* typed : {"3-NOPE", "3-", "3", "12-", " 1 6 -"}) {
    std::string number = typed;
    RepairOrderPart found;
    // Filled beforehand, so the checks below show that a failed lookup clears the result instead
    // of leaving the last part's data in it.
    found.description = "stale";
    found.retailPrice = BcdReal::fromInt(5);
    // A class without its dash opens a pop-up, which needs an Esc waiting for it.
    if (std::string(typed) == "3") head.pushKey(keys::Esc, 10);  // the class pop-up
    EXPECT_FALSE(sellForRepairOrder(cx, number, 1, found)) << typed;
    EXPECT_EQ(found.description, "") << typed;
    EXPECT_TRUE(found.retailPrice.isZero()) << typed;
  }
  // The class markers are no parts and stay untouched, also those of three characters.
  EXPECT_EQ(partBytes(3), before);
  EXPECT_EQ(partBytes(12), before12);
  EXPECT_EQ(readPart(16).HistoryIndex, 0);
}

// ---- stock alert ------------------------------------------------------------------------

TEST_F(Inventory, StockAlertShowsTheSoldSumAndClearsCompletely) {
  PartRecord p{};
  p.AlertQty = 10;
  p.HistoryIndex = 1;
  p.setHistoryDay(1, st.today - 1);
  // 6 yesterday and 5 today make 11 sold, more than the alert quantity of 10.
  recordSale(p, static_cast<Day1900>(st.today - 1), 6);
  recordSale(p, st.today, 5);
  ASSERT_TRUE(stockAlertDue(p));
  showStockAlert(cx, p);
  con.present();
  // rowText counts from 0 and attrAt from 1: offset 49 is column 50, and the 26 characters of the
  // second row end at column 75, which is where the two attribute checks look.
  EXPECT_EQ(head.rowText(12).substr(49, 21), " STOCK ALERT! 11 sold");
  EXPECT_EQ(head.rowText(13).substr(49, 26), "  within the last 30 days.");
  EXPECT_EQ(head.attrAt(50, 12), 0xF0);
  EXPECT_EQ(head.attrAt(75, 13), 0xF0);

  // With 11 sold, the sum must exceed the quantity: 11 is not enough reason, 10 is. A quantity of
  // 0 or less turns the alert off, although 11 is greater.
  struct Case {
    int alertQty;
    bool due;
  } const cases[] = {{11, false}, {10, true}, {0, false}, {-1, false}};
  for (const Case& c : cases) {
    p.AlertQty = static_cast<std::int16_t>(c.alertQty);
    EXPECT_EQ(stockAlertDue(p), c.due) << c.alertQty;
  }
  // Drawing a part that has no alert must blank both rows from column 50 to 80, or the text of the
  // part shown before would remain.
  p.AlertQty = 0;
  showStockAlert(cx, p);
  con.present();
  EXPECT_EQ(head.rowText(12).substr(49), std::string(31, ' '));
  EXPECT_EQ(head.rowText(13).substr(49), std::string(31, ' '));
}

// ---- locks ------------------------------------------------------------------------------

TEST_F(Inventory, LockThatIsNeverGrantedGivesUpAfterAThousandTries) {
  // A null handle is never granted the lock. The Enter comes late, at 2000 ms, so that it answers
  // the notice after the tries have run out.
  keyLater(keys::Enter, 2000);
  std::int64_t t0 = clock.monotonicMs();
  EXPECT_FALSE(lockPartsFileblock(cx, nullptr));
  EXPECT_GE(clock.monotonicMs() - t0, 1000);
  EXPECT_TRUE(term.everShown(
      "ERROR- the file has been locked by another user, ABORTING  PUSH ANY KEY.", 25));
  // A real handle gets its lock straight after the failure, so giving up leaves nothing behind
  // that blocks the next attempt.
  EXPECT_TRUE(lockPartsFileblock(cx, st.parts1));
  files.unlockFileblock(st.parts1);
}

// Files that answer every open with "drive not ready", a busy code worth retrying.
class BusyIo final : public keyfiles::HostFileIo {
 public:
  // Answers that the path exists, so the service goes on to open(), where the error is raised.
  std::string find(const std::string& path) override { return path; }
  int open(const std::string&, Mode) override { return -EIO; }
};

TEST_F(Inventory, LockConflictsAreRetriedSilentlyAHundredTimesThenAsked) {
  BusyIo busy;
  keyfiles::FileService busyFiles{keyfiles::FileServiceOptions{&busy, 0, false}};
  busyFiles.startFileService(false, 100000, 10);
  // Shares st with the fixture's context, so st.lockConflicts counts the conflicts of this context
  // while only the file service differs.
  PartsContext bx{scr, prompts, busyFiles, st};
  // Leaves a fresh error of class 2 in the service. retryAfterLockConflict judges by the last file
  // call, so each retry needs a conflict of its own before it.
  auto conflict = [&] {
    keyfiles::FileblockHandle h = nullptr;
    busyFiles.openFileblock(h, dir.file("PARTS1"), false, false, false, true);
    ASSERT_EQ(busyFiles.errorClass(), 2);
  };
  // Conflicts 1 to 100 are retried without a word. The 101st asks if it may and ends on "N"; if it
  // may not ask, it gives up at once. Both ways set the count back to 0, so the second round
  // starts afresh.
  for (bool mayAsk : {true, false}) {
    for (int i = 1; i <= 100; ++i) {
      conflict();
      ASSERT_TRUE(retryAfterLockConflict(bx, mayAsk)) << i;
    }
    conflict();
    // Forgets what was shown so far, so that the check below concerns the 101st conflict alone.
    term.forget();
    if (mayAsk) answersLater("N");
    EXPECT_FALSE(retryAfterLockConflict(bx, mayAsk));
    EXPECT_EQ(term.everShown("Another station has this record locked. Try Again (Y/N)? ", 25),
              mayAsk);
    EXPECT_EQ(st.lockConflicts, 0);
  }
  // A "Y" grants a hundred more silent retries; any success resets the count.
  for (int i = 1; i <= 100; ++i) {
    conflict();
    retryAfterLockConflict(bx, true);
  }
  conflict();
  answersLater("Y");
  EXPECT_TRUE(retryAfterLockConflict(bx, true));
  conflict();
  EXPECT_TRUE(retryAfterLockConflict(bx, true));
  // The "Y" started the count again, so the conflict after it is number 1 of the next hundred.
  EXPECT_EQ(st.lockConflicts, 1);
  // A flush that succeeds replaces the last error. With no conflict to retry, the answer is false
  // and the count returns to 0.
  busyFiles.flushAllFileblocks();
  EXPECT_FALSE(retryAfterLockConflict(bx, true));
  EXPECT_EQ(st.lockConflicts, 0);
}

// ---- the files at rest ------------------------------------------------------------------

TEST_F(Inventory, FilesAreConsistentWheneverTheOperatorIsWaitedFor) {
  int waits = 0;
  std::string dirty;
  // Runs whenever the program waits for the operator. Defects are added up instead of overwritten,
  // so one that a later write repairs is still seen at the end.
  term.onWait = [&] {
    ++waits;
    dirty += atRestDefects("PARTS1") + atRestDefects("REORDER1");
  };
  keyfiles::RecordRef a = addPart("3-AB12", "BRAKE PAD", 6, 5);
  keyfiles::RecordRef b = addPart("4-CD34", "FILTER", 2, 1);
  sell(a, "3-AB12", 1);  // listed
  EXPECT_EQ(atRestDefects("REORDER1"), "");
  sell(b, "4-CD34", 1);   // listed
  // 5 + 3 = 8 is above level 5, so the return removes the listing the first sale made.
  sell(a, "3-AB12", -3);  // unlisted
  EXPECT_EQ(atRestDefects("REORDER1"), "");
  EXPECT_EQ(atRestDefects("PARTS1"), "");
  // A notice while the parts are in use: the files on disk are clean under it.
  PartRecord p = readPart(a);
  // A flag without a listing, set in a copy that is not written back, is a simple way to raise a
  // notice that waits for a key.
  p.OnReorderList = 1;
  keyLater(keys::Enter);
  applyReorderRule(cx, p);
  BillLine stale = lineFor(b, "3-GONE", 1);
  adjustInventory(cx, stale);
  // Without a single wait, the empty defect string would prove nothing.
  EXPECT_GT(waits, 0);
  EXPECT_EQ(dirty, "");
  EXPECT_EQ(atRestDefects("PARTS1"), "");
  EXPECT_EQ(atRestDefects("REORDER1"), "");
  EXPECT_EQ(reorderRecords().size(), 1u);
}

TEST_F(Inventory, APostingIsOneChangeAtRestUnderEveryNoticeAndAtItsEnd) {
  std::string dirty;
  int waits = 0;
  term.onWait = [&] {
    ++waits;
    dirty += atRestDefects("PARTS1") + atRestDefects("REORDER1");
  };
  keyfiles::RecordRef a = addPart("3-AB12", "BRAKE PAD", 6, 5);
  keyfiles::RecordRef b = addPart("4-CD34", "FILTER", 9, 1);
  keyfiles::RecordRef c = addPart("5-EF56", "WIPER", 4);
  {
    // The posting gathers the sales below into one change, and its destructor completes it; the
    // checks on the files therefore come after the closing brace.
    StockPosting posting(cx);
    sell(a, "3-AB12", 1);  // listed
    sell(b, "4-CD34", 2);
    // A notice in the middle: the lines so far are on disk under it.
    PartRecord p = readPart(c);
    p.OnReorderList = 1;
    keyLater(keys::Enter);
    applyReorderRule(cx, p);
    EXPECT_GT(waits, 0);
    // 9 - 2 - 6 = 1 reaches level 1, so this listing is made after the notice, in the part of the
    // posting that follows it.
    sell(b, "4-CD34", 6);  // listed
    sell(c, "5-EF56", 1);
  }
  EXPECT_EQ(dirty, "");
  EXPECT_EQ(atRestDefects("PARTS1"), "");
  EXPECT_EQ(atRestDefects("REORDER1"), "");
  EXPECT_EQ(readPart(a).OnHand, 5);
  EXPECT_EQ(readPart(b).OnHand, 1);
  EXPECT_EQ(readPart(c).OnHand, 3);
  EXPECT_TRUE(reorderListed("3-AB12"));
  EXPECT_TRUE(reorderListed("4-CD34"));
  EXPECT_EQ(reorderRecords().size(), 2u);
}

TEST_F(Inventory, APostingHoldsTheTablesFromTheOtherStationsUntilItsEndOrANotice) {
  keyfiles::RecordRef a = addPart("3-AB12", "BRAKE PAD", 6, 5);
  keyfiles::RecordRef b = addPart("4-CD34", "FILTER", 9);
  keyfiles::RecordRef c = addPart("5-EF56", "WIPER", 4);
  // Station 1 posts; station 2 looks on. Both on the fixture's tables.
  PartsStation one(1, dir), two(2, dir);
  ASSERT_TRUE(one.opened() && two.opened());
  PartsState &s1 = one.st, &s2 = two.st;
  // The station's state is set up by hand here, so it is given the fixture's day for its sales
  // history.
  s1.today = st.today;
  PartsContext c1{scr, prompts, one.files, s1};
  // Reads through station 2's own file service, so it sees what another station would see and not
  // what station 1 still has in memory.
  PartsTables seen{two.files, s2, dir};
  auto heldElsewhere = [&](keyfiles::FileblockHandle h) { return two.refused(h); };
  {
    StockPosting posting(c1);
    BillLine l = lineFor(a, "3-AB12", 1);  // listed
    adjustInventory(c1, l);
    EXPECT_TRUE(heldElsewhere(s2.parts1));
    EXPECT_TRUE(heldElsewhere(s2.reorder1));
    // A notice in the middle: the lines so far are on disk and the tables free under it.
    bool freeUnderNotice = false;
    term.onWait = [&] {
      // The locks are tried before the reads. Station 2 must then find the first line complete: 6
      // - 1 = 5 on hand and the part listed.
      freeUnderNotice = !heldElsewhere(s2.parts1) && !heldElsewhere(s2.reorder1) &&
                        seen.readPart(a).OnHand == 5 && seen.reorderListed("3-AB12");
    };
    PartRecord p = readPart(c);
    p.OnReorderList = 1;
    keyLater(keys::Enter);
    applyReorderRule(c1, p);
    // The callback refers to a local variable of this block, so it is removed before the block
    // ends.
    term.onWait = nullptr;
    EXPECT_TRUE(freeUnderNotice);
    // Station 2's reads of a moment ago have let go before the next line locks for itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    BillLine m = lineFor(b, "4-CD34", 2);
    adjustInventory(c1, m);
  }
  // The end of the posting gives the tables back; the second line is then visible to station 2 as
  // 9 - 2 = 7.
  EXPECT_FALSE(heldElsewhere(s2.parts1));
  EXPECT_EQ(seen.readPart(a).OnHand, 5);
  EXPECT_EQ(seen.readPart(b).OnHand, 7);
  EXPECT_EQ(seen.atRestDefects("PARTS1"), "");
  EXPECT_EQ(seen.atRestDefects("REORDER1"), "");
}

}  // namespace
}  // namespace ferrolin::parts::testing
