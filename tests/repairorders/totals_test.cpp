// Subtotals, taxes and total: exact decimal sums, taxes kept to every digit, the untaxed
// sublet and inspection fee, and taxes that follow the stored lube amounts only.
#include "repairorders/totals.h"

#include <gtest/gtest.h>

#include <string>

namespace ferrolin::ro {
namespace {

// An errorPos of 0 means the whole text was read as a number. EXPECT only records a bad literal,
// so the test goes on with whatever value came back.
BcdReal bcd(const char* text) {
  auto p = BcdReal::fromText(text);
  EXPECT_EQ(p.errorPos, 0) << text;
  return p.value;
}

// Every percentage the same.
TaxFractions allTaxes(const char* percent) {
  // The percentages go through taxFractionsOf as they would from a stored record, so the tests
  // hand computeTaxesAndTotal fractions: 6.5 percent becomes 0.065.
  RoNumberRecord rec{};
  BcdReal p = bcd(percent);
  rec.LaborStateTax = rec.LaborFederalTax = rec.PartsStateTax = rec.PartsFederalTax = p;
  rec.TowingStateTax = rec.TowingFederalTax = rec.WasteStateTax = rec.WasteFederalTax = p;
  return taxFractionsOf(rec);
}

// Filled lines stand at both 0 and 27 with empty ones between, so the sum may not stop at the
// first gap. Retail is 3 x 0.33 + 2 x 19.99 = 0.99 + 39.98 = 40.97, and cost is 0.63 + 24.01 =
// 24.64.
TEST(Totals, PartsSumsAreExact) {
  RepairOrder ro = newRepairOrder();
  ro.Parts[0].Qty = bcd("3");
  ro.Parts[0].UnitRetail = bcd("0.33");
  ro.Parts[0].UnitCost = bcd("0.21");
  ro.Parts[27].Qty = bcd("2");
  ro.Parts[27].UnitRetail = bcd("19.99");
  ro.Parts[27].UnitCost = bcd("12.005");
  ro.Parts[13].UnitRetail = bcd("500");  // no quantity: adds nothing
  computePartsSums(ro);
  EXPECT_EQ(ro.PartsSubtotal, bcd("40.97"));
  EXPECT_EQ(ro.PartsCostTotal, bcd("24.64"));

  RepairOrder one = newRepairOrder();
  one.Parts[0].Qty = bcd("3");
  one.Parts[0].UnitRetail = bcd("0.33");
  computePartsSums(one);
  EXPECT_EQ(one.PartsSubtotal, bcd("0.99"));
}

// The subtotal is 8.775 oil + 4.5 ATF + 11.985 antifreeze + 3 supplies + 2.5 waste + 15 inspection
// = 45.76. No product is rounded on the way, which the three-decimal amounts below confirm.
TEST(Totals, LubeAndLaborSubtotals) {
  RepairOrder ro = newRepairOrder();
  ro.OilQuarts = bcd("4.5");
  ro.OilPerQuart = bcd("1.95");
  ro.AtfQuarts = bcd("2");
  ro.AtfPerQuart = bcd("2.25");
  ro.AntiFreezeGallons = bcd("1.5");
  ro.AntiFreezePerGallon = bcd("7.99");
  ro.ShopSupplies = bcd("3");
  ro.WasteCharge = bcd("2.5");
  ro.InspectionFee = bcd("15");

  // Only the subtotal: the stored amounts stay zero.
  EXPECT_EQ(computeLubeSubtotal(ro), bcd("45.76"));
  EXPECT_TRUE(ro.OilAmount.isZero());

  // Unlike computeLubeSubtotal, computeLube also stores the three product amounts in the order,
  // and computeTaxesAndTotal later reads those.
  EXPECT_EQ(computeLube(ro), bcd("45.76"));
  EXPECT_EQ(ro.OilAmount, bcd("8.775"));
  EXPECT_EQ(ro.AtfAmount, bcd("4.5"));
  EXPECT_EQ(ro.AntiFreezeAmount, bcd("11.985"));

  ro.Labor[0].Charge = bcd("45.5");
  ro.Labor[16].Charge = bcd("0.25");
  // A labor line with text but no charge adds nothing, so the sum is 45.5 + 0.25.
  ro.Labor[8].Procedure = "NOTE ONLY";
  computeLaborSubtotal(ro);
  EXPECT_EQ(ro.LaborSubtotal, bcd("45.75"));
}

struct TaxCase {
  const char* name;
  const char* percent;  // every category
  const char* partsSubtotal;
  const char* labor;
  const char* sublet;
  const char* towing;
  const char* waste;
  const char* inspection;
  const char* stateTax;
  const char* federalTax;
  const char* total;
};

// State and federal tax use the same percentage in each case, so both come out equal. In the last
// case the taxed base is 10.01 + 45.75 + 30 + 2.5 = 88.26, and 7.25 percent of it is 6.39885. The
// total adds that twice to 88.26, plus the untaxed 12 and 15, giving 128.0577.
TEST(Totals, TaxesAndTotal) {
  const TaxCase cases[] = {
      {"no taxes", "0", "10.01", "50", "20", "30", "2", "15", "0", "0", "127.01"},
      {"sublet untaxed", "10", "0", "0", "100", "0", "0", "0", "0", "0", "100"},
      {"towing taxed", "10", "0", "0", "0", "100", "0", "0", "10", "10", "120"},
      {"inspection untaxed", "10", "0", "0", "0", "0", "0", "15", "0", "0", "15"},
      {"waste taxed", "10", "0", "0", "0", "0", "2", "0", "0.2", "0.2", "2.4"},
      {"labor taxed", "6.5", "0", "100", "0", "0", "0", "0", "6.5", "6.5", "113"},
      {"all", "7.25", "10.01", "45.75", "12", "30", "2.5", "15", "6.39885", "6.39885", "128.0577"},
  };
  for (const TaxCase& c : cases) {
    RepairOrder ro = newRepairOrder();
    // The subtotals are stored directly, without parts or labor lines behind them, because
    // computeTaxesAndTotal works from the stored values.
    ro.PartsSubtotal = bcd(c.partsSubtotal);
    ro.LaborSubtotal = bcd(c.labor);
    ro.Sublet = bcd(c.sublet);
    ro.Towing = bcd(c.towing);
    ro.WasteCharge = bcd(c.waste);
    ro.InspectionFee = bcd(c.inspection);
    computeTaxesAndTotal(ro, allTaxes(c.percent));
    EXPECT_EQ(ro.StateTax, bcd(c.stateTax)) << c.name;
    EXPECT_EQ(ro.FederalTax, bcd(c.federalTax)) << c.name;
    EXPECT_EQ(ro.Total, bcd(c.total)) << c.name << ": " << ro.Total;
  }
}

// 10.01 x 0.065 = 0.65065 stays whole in both the tax and the total. Two decimals appear only when
// toText is asked for them.
TEST(Totals, PartsTaxKeepsEveryDigit) {
  RoNumberRecord rec{};
  rec.PartsStateTax = bcd("6.500");
  TaxFractions f = taxFractionsOf(rec);
  EXPECT_EQ(f.partsState, bcd("0.065"));

  RepairOrder ro = newRepairOrder();
  ro.PartsSubtotal = bcd("10.01");
  computeTaxesAndTotal(ro, f);
  EXPECT_EQ(ro.StateTax, bcd("0.65065"));
  EXPECT_TRUE(ro.FederalTax.isZero());
  EXPECT_EQ(ro.Total, bcd("10.66065"));
  EXPECT_EQ(ro.StateTax.toText(0, 2), "0.65");
  EXPECT_EQ(ro.Total.toText(0, 2), "10.66");
}

// The amounts are powers of two, so leaving one out or counting it twice would change the sum: 1 +
// 2 + 4 + 8 + 16 = 31, taxed 3.1.
TEST(Totals, PartsTaxCoversTheLubeAmountsAndSupplies) {
  RoNumberRecord rec{};
  rec.PartsFederalTax = bcd("10");
  RepairOrder ro = newRepairOrder();
  ro.OilAmount = bcd("1");
  ro.AtfAmount = bcd("2");
  ro.AntiFreezeAmount = bcd("4");
  ro.ShopSupplies = bcd("8");
  ro.PartsSubtotal = bcd("16");
  computeTaxesAndTotal(ro, taxFractionsOf(rec));
  EXPECT_TRUE(ro.StateTax.isZero());
  EXPECT_EQ(ro.FederalTax, bcd("3.1"));
  EXPECT_EQ(ro.Total, bcd("34.1"));
}

TEST(Totals, TaxesFollowTheStoredLubeAmountsOnly) {
  RoNumberRecord rec{};
  rec.PartsStateTax = bcd("10");
  TaxFractions f = taxFractionsOf(rec);
  RepairOrder ro = newRepairOrder();
  ro.OilQuarts = bcd("5");
  ro.OilPerQuart = bcd("2");
  // computeLube must run first: it stores the oil amount 5 x 2 = 10 that the 10 percent tax is
  // taken from.
  computeLube(ro);
  computeTaxesAndTotal(ro, f);
  EXPECT_EQ(ro.StateTax, bcd("1"));

  // A new quantity changes nothing until the lube amounts are computed again.
  ro.OilQuarts = bcd("6");
  computeTaxesAndTotal(ro, f);
  EXPECT_EQ(ro.StateTax, bcd("1"));
  EXPECT_EQ(ro.Total, bcd("11"));
  // Now the stored amount becomes 6 x 2 = 12, so the tax is 1.2 and the total 13.2.
  computeLube(ro);
  computeTaxesAndTotal(ro, f);
  EXPECT_EQ(ro.StateTax, bcd("1.2"));
  EXPECT_EQ(ro.Total, bcd("13.2"));
}

}  // namespace
}  // namespace ferrolin::ro
