/*
 * Builds the bills the ledger tests share and writes them to a fresh table through recordBill, so
 * the tests run on entries the ledger itself produced. The bill builders fill amounts, tax bases
 * and totals by hand, and these must agree with each other because the tests compare exact cents.
 * Recording order matters: each bill is measured against what its number already has.
 */
#include "ledger/ledger_support.h"

#include <gtest/gtest.h>

#include "tables/tables.h"

namespace ferrolin::ledger::testing {

BcdReal amount(const char* text) {
  return BcdReal::fromText(text).value;
}

namespace {

// Leaves the tax unrounded and does not touch StateTax or Total, which the caller must set to
// match: 142.50 at 6 gives 8.55.
void tax(LedgerEntry& e, int kind, int base, const char* rate, const BcdReal& on) {
  tables::LedgerTaxBase& b = e.Taxes[kind][base];
  b.Rate = amount(rate);
  b.Base = on;
  b.Tax = on * b.Rate / BcdReal::fromInt(100);
}

}  // namespace

LedgerEntry order1001() {
  LedgerEntry e = newEntry(LedgerKind::repairOrder, "1001");
  e.Customer = "JOHN Q. SMITH";
  e.Vin = "1FTEF14N9RLA1234";
  e.License = "ABC123";
  e.Writer = "PAT";
  e.Mechanic = "ED";
  e.Parts = amount("120.00");
  e.PartsCost = amount("70.00");
  e.Lube = amount("18.50");
  e.ShopSupplies = amount("4.00");
  e.Labor = amount("150.00");
  e.Towing = amount("35.00");
  // Every base as the printout gives it, with the rates in force (0 where none is).
  const char* state[] = {"6", "5", "0", "0"};
  // The first base is parts, lube and shop supplies together: 120.00 + 18.50 + 4.00 = 142.50.
  const BcdReal bases[] = {amount("142.50"), amount("150.00"), amount("35.00"), BcdReal()};
  for (int b = 0; b < tables::kTaxBases; ++b) {
    tax(e, tables::kStateTax, b, state[b], bases[b]);
    // Federal bases are filled even at rate 0, so a change of labor has to move the base under
    // both kinds.
    tax(e, tables::kFederalTax, b, "0", bases[b]);
  }
  e.StateTax = amount("16.05");  // 8.55 + 7.50
  // 327.50 of charges plus 16.05 tax.
  e.Total = amount("343.55");
  return e;
}

LedgerEntry receiptOf(int number, const char* subtotal, const char* cost, bool taxable) {
  LedgerEntry e = newEntry(LedgerKind::receipt, std::to_string(number));
  e.Customer = "CASH";
  e.Mechanic = "LEE";
  e.Parts = amount(subtotal);
  e.PartsCost = amount(cost);
  e.Taxes[tables::kFederalTax][0].Rate = BcdReal();  // no federal tax at the counter
  tables::LedgerTaxBase& b = e.Taxes[tables::kStateTax][0];
  b.Rate = amount("6");
  if (taxable) {
    b.Base = e.Parts;
    b.Tax = e.Parts * b.Rate / BcdReal::fromInt(100);
  }
  e.StateTax = b.Tax.rounded(2);
  // Adds the unrounded tax and rounds once: 10.01 at 6 % is 10.6106, giving 10.61.
  e.Total = (e.Parts + b.Tax).rounded(2);
  return e;
}

void writeSmallLedger(keyfiles::FileService& fs, keyfiles::FileblockHandle& ledger,
                      const std::string& dir) {
  const tables::TableRule& rule = tables::ledgerRule();
  const std::string base = dir + "/" + rule.baseName;
  fs.createFileblock(base, rule.recordLength, rule.keyCount, rule.keyDescription());
  ASSERT_TRUE(fs.fileServiceOk());
  fs.openFileblock(ledger, base, false, false, false, true);
  ASSERT_TRUE(fs.fileServiceOk());
  // Month comes first here, though dayNumberOf takes the day first.
  auto at = [](int month, int day, int h, int m) {
    return std::pair{dayNumberOf(day, month, 2026), timeValue(h, m, 0)};
  };
  auto record = [&](const LedgerEntry& e, std::pair<DayNumber, TimeOfDay> when, Recorded want) {
    EXPECT_EQ(recordBill(fs, ledger, e, when.first, when.second), want) << e.Number.str();
  };
  LedgerEntry old = newEntry(LedgerKind::repairOrder, "1000");
  old.Customer = "ANN LEE";
  old.Labor = amount("80.00");
  old.Total = amount("80.00");
  record(old, at(11, 30, 16, 45), Recorded::added);

  LedgerEntry ro = order1001();
  record(ro, at(12, 2, 9, 30), Recorded::added);
  record(ro, at(12, 3, 8, 0), Recorded::unchanged);  // a reprint as it was
  // Changed: one more hour of labor at 75.00 and the writer's initials.
  ro.Labor = amount("225.00");
  ro.Taxes[tables::kStateTax][1].Base = amount("225.00");
  ro.Taxes[tables::kFederalTax][1].Base = amount("225.00");
  ro.Taxes[tables::kStateTax][1].Tax = amount("11.25");
  ro.StateTax = amount("19.80");
  ro.Total = amount("422.30");
  // Recorded as the difference from the first printing: labor 75.00, tax 3.75, total 78.75.
  record(ro, at(12, 5, 14, 10), Recorded::added);

  const LedgerEntry sale = receiptOf(20417, "40.00", "22.00", true);
  record(sale, at(12, 5, 15, 0), Recorded::added);
  record(sale, at(12, 5, 15, 1), Recorded::unchanged);  // its number is already in
  record(receiptOf(20418, "-12.00", "-7.00", true), at(12, 6, 10, 5), Recorded::added);
  // The handle stays open while a test reads the same table by its path, so the records are
  // flushed first.
  fs.flushAllFileblocks();
}

}  // namespace ferrolin::ledger::testing
