// The ledger: first entries, adjustments and unchanged reprints, receipts once, the reading
// of a period, and the table's check and rebuild by the file tool.
#include "ledger/ledger.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "ledger/ledger_support.h"
#include "support/command_run.h"
#include "support/file_bytes.h"
#include "support/scratch_dir.h"
#include "tables/tables.h"

namespace ferrolin::ledger {
namespace {

using testing::amount;
using testing::order1001;
using testing_support::runFilesTool;

// Runs entryToAdd on order 1001 alone, without a table. Each case alters a copy of the first bill;
// where an entry is due, it must hold now minus first for the amounts, but the new text itself for
// the mechanic.
TEST(LedgerEntries, AChangedBillAddsItsDifferencesAndAnUnchangedOneNothing) {
  const LedgerEntry first = order1001();
  struct Case {
    const char* what;
    void (*change)(LedgerEntry&);
    bool adds;
  } cases[] = {
      {"nothing changed", [](LedgerEntry&) {}, false},
      {"labor and total",
       [](LedgerEntry& e) {
         // Labor goes from 150.00 to 200.00 and the total from 343.55 to 393.55, so the adjustment
         // carries 50.00 in both; the taxes stay as they were.
         e.Labor = amount("200.00");
         e.Total = amount("393.55");
       },
       true},
      {"the mechanic only", [](LedgerEntry& e) { e.Mechanic = "AL"; }, true},
      {"a tax rate only", [](LedgerEntry& e) { e.Taxes[1][0].Rate = amount("1"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LedgerEntry now = first;
    c.change(now);
    const std::optional<LedgerEntry> add = entryToAdd({first}, now);
    ASSERT_EQ(add.has_value(), c.adds);
    if (!add) continue;
    EXPECT_EQ(add->kind(), LedgerKind::adjustment);
    EXPECT_EQ(add->Labor, now.Labor - first.Labor);
    EXPECT_EQ(add->Total, now.Total - first.Total);
    // No case touches the parts, so the adjustment holds zero and not the bill's 120.00.
    EXPECT_EQ(add->Parts, BcdReal());
    EXPECT_EQ(add->Mechanic.str(), now.Mechanic.str());
    // The entries then add up to the bill as it printed last, and it adds nothing more.
    EXPECT_TRUE(sameBill(summed({first, *add}), now));
    EXPECT_FALSE(entryToAdd({first, *add}, now).has_value());
  }
  // With nothing yet, the bill itself.
  EXPECT_EQ(entryToAdd({}, first)->kind(), LedgerKind::repairOrder);
}

class LedgerTable : public testing::SmallLedgerTest {
 protected:
  // Must give the same path that writeSmallLedger built from the table rule, since the file reader
  // and the file tool open the table by it.
  std::string base() const { return dir.file(tables::kLedgerTableName); }
};

// Reads the small ledger back by number and by period. The period is read twice, through the open
// handle and straight from the file, and both ways must give the same entries in the same order.
TEST_F(LedgerTable, EachNumberKeepsItsEntriesInSequenceAndAPeriodItsBills) {
  std::vector<LedgerEntry> ro;
  ASSERT_TRUE(entriesOf(fs, ledger, 'R', "1001", ro));
  ASSERT_EQ(ro.size(), 2u);
  EXPECT_EQ(ro[0].kind(), LedgerKind::repairOrder);
  EXPECT_EQ(ro[1].kind(), LedgerKind::adjustment);
  EXPECT_EQ(ro[1].Sequence.get(), 1);
  EXPECT_EQ(ro[1].Labor, amount("75.00"));
  // 422.30 less the 343.55 already entered: 75.00 labor and 3.75 tax on it.
  EXPECT_EQ(ro[1].Total, amount("78.75"));
  // The date of the changed printing; the unchanged reprint of 3 December left no entry.
  EXPECT_EQ(ro[1].BilledDate.get(), dayNumberOf(5, 12, 2026));
  EXPECT_EQ(summed(ro).Total, amount("422.30"));
  // A receipt number and an RO number of the same digits are apart.
  std::vector<LedgerEntry> none;
  ASSERT_TRUE(entriesOf(fs, ledger, 'C', "1001", none));
  EXPECT_TRUE(none.empty());
  ASSERT_TRUE(entriesOf(fs, ledger, 'C', "20417", none));
  // One entry although the sale was recorded twice, at 15:00 and 15:01.
  EXPECT_EQ(none.size(), 1u);

  const Period december = monthOf(dayNumberOf(17, 12, 2026));
  EXPECT_EQ(isoDate(december.from), "2026-12-01");
  EXPECT_EQ(isoDate(december.to), "2026-12-31");
  std::vector<LedgerEntry> viaIndex, viaFile;
  ASSERT_TRUE(entriesBilled(fs, ledger, december, viaIndex));
  std::string error;
  ASSERT_TRUE(readBilledEntries(base(), december, viaFile, error)) << error;
  // Order 1001 twice, the sale and the return; order 1000 falls on 30 November. The sizes are
  // asserted before the loop indexes both vectors.
  ASSERT_EQ(viaIndex.size(), 4u);
  ASSERT_EQ(viaFile.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(entryKey(viaIndex[i]), entryKey(viaFile[i]));
  // The key is the kind letter, the number set to the right, then the sequence in four digits, so
  // the adjustment of 1001 ends in 0001.
  EXPECT_EQ(entryKey(viaIndex[0]), "R       10010000");
  EXPECT_EQ(entryKey(viaIndex[3]), "C      204180000");
  // The last day counts whole; the day before the period does not.
  const Period lastOfNovember{dayNumberOf(30, 11, 2026), dayNumberOf(30, 11, 2026)};
  // viaIndex still holds the four December entries, so a size of 1 also shows that the call
  // replaces what was there.
  ASSERT_TRUE(entriesBilled(fs, ledger, lastOfNovember, viaIndex));
  ASSERT_EQ(viaIndex.size(), 1u);
  EXPECT_EQ(viaIndex[0].Number.str(), "1000");
}

TEST_F(LedgerTable, TheFileToolChecksAndRebuildsIt) {
  // A live entry missing from index 2: found by the check, mended by the rebuild.
  std::vector<LedgerEntry> ro;
  ASSERT_TRUE(entriesOf(fs, ledger, 'R', "1000", ro));
  keyfiles::RecordRef r = 0;
  keyfiles::KeyString key(entryKey(ro[0]));
  // Finds the record through its ledger key, because deleteKey needs the record reference as well
  // as the key.
  fs.findKey(ledger, tables::kLedgerKeyNumber, r, key);
  ASSERT_TRUE(fs.fileServiceOk());
  // Only the billed key goes; the record and its ledger key stay, which leaves the two indexes in
  // disagreement. The 2 given to keyOf has to name the same index as kLedgerKeyBilled.
  fs.deleteKey(ledger, tables::kLedgerKeyBilled, r, tables::ledgerRule().keyOf(bytesOf(ro[0]), 2));
  // Closed before the tool, a separate process, works on the table.
  fs.closeFileblock(ledger);
  ASSERT_TRUE(fs.fileServiceOk());

  auto check = runFilesTool("check " + base());
  EXPECT_EQ(check.exitCode, 1) << check.out;
  EXPECT_NE(check.out.find("index 2 (Billed)"), std::string::npos) << check.out;
  auto rebuilt = runFilesTool("rebuild " + base());
  EXPECT_EQ(rebuilt.exitCode, 0) << rebuilt.out;
  // Five counts order 1000, whose record was never deleted: 1000, 1001 twice, 20417 and 20418.
  EXPECT_NE(rebuilt.out.find("Rebuilt LEDGER1: 5 live record(s)"), std::string::npos)
      << rebuilt.out;
  EXPECT_EQ(runFilesTool("check " + base()).exitCode, 0);
}

TEST(LedgerDates, IsoDatesReadAndWritten) {
  EXPECT_EQ(parseIsoDate("2026-12-01"), dayNumberOf(1, 12, 2026));
  EXPECT_EQ(isoDate(dayNumberOf(29, 2, 2028)), "2028-02-29");
  // Refused for a day or month that does not exist, a two-digit year, the wrong separator or no
  // text; 0099-01-01 has the right shape but is refused too.
  for (const char* bad : {"2026-02-30", "2026-13-01", "26-12-01", "2026/12/01", "", "0099-01-01"})
    EXPECT_EQ(parseIsoDate(bad), kNoDate) << bad;
}

}  // namespace
}  // namespace ferrolin::ledger
