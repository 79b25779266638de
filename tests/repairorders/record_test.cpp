// The repair-order record as a byte image, and the equality the edit workflow decides with.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "repairorders/repair_order.h"

namespace ferrolin::ro {
namespace {

BcdReal bcd(const char* text) {
  return BcdReal::fromText(text).value;
}

std::int32_t le32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) |
                                   (static_cast<std::uint32_t>(p[3]) << 24));
}

TEST(RepairOrderRecord, NewRecordIsZeroWithoutDatesAndTime) {
  RepairOrder ro = newRepairOrder();
  const std::uint8_t* b = bytesOf(ro);
  EXPECT_EQ(le32(b + 87), -1);   // FirstUseDate
  EXPECT_EQ(le32(b + 226), -1);  // DueDate
  EXPECT_EQ(le32(b + 230), -1);  // TimePromised
  for (std::size_t i = 0; i < sizeof ro; ++i) {
    bool inDate = (i >= 87 && i < 91) || (i >= 226 && i < 234);
    if (!inDate) {
      ASSERT_EQ(b[i], 0) << "offset " << i;
    }
  }
}

TEST(RepairOrderRecord, FieldsSitAtTheirStoredOffsets) {
  RepairOrder ro = newRepairOrder();
  ro.Parts[27].Qty = bcd("3");
  ro.Parts[27].UnitRetail = bcd("0.33");
  ro.Labor[16].Procedure = "ALIGN";
  ro.Labor[16].Charge = bcd("45.5");
  ro.Total = bcd("100");
  ro.ReservedCode = "Z";
  ro.HomePhone = "(555) 123-4567";
  const std::uint8_t* b = bytesOf(ro);

  // Parts line 28 at 274 + 72 * 27: Qty first, UnitRetail at +62.
  const std::uint8_t* line28 = b + 274 + 72 * 27;
  EXPECT_EQ(0, std::memcmp(line28, bcd("3").bytes(), 10));
  EXPECT_EQ(0, std::memcmp(line28 + 62, bcd("0.33").bytes(), 10));
  // Labor line 17 at 2430 + 65 * 16: Procedure, then Charge at +55.
  const std::uint8_t* labor17 = b + 2430 + 65 * 16;
  EXPECT_EQ(labor17[0], 5);
  EXPECT_EQ(0, std::memcmp(labor17 + 1, "ALIGN", 5));
  EXPECT_EQ(0, std::memcmp(labor17 + 55, bcd("45.5").bytes(), 10));
  // Total ends at 3594: 100 is 42 00 .. 00 10.
  EXPECT_EQ(b[3585], 0x42);
  EXPECT_EQ(b[3594], 0x10);
  EXPECT_EQ(b[3595], 1);
  EXPECT_EQ(b[3596], 'Z');
  // The home phone's local number lies at 203..210.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 203), 8), "123-4567");
}

// One change of one field per row; each makes the two records differ.
struct Change {
  const char* name;
  std::function<void(RepairOrder&)> apply;
};

TEST(RepairOrderEquality, EveryFieldTakesPart) {
  const Change changes[] = {
      {"RoNumber", [](RepairOrder& r) { r.RoNumber = "1001"; }},
      {"Vin", [](RepairOrder& r) { r.Vin = "1FTX"; }},
      {"Mileage", [](RepairOrder& r) { r.Mileage = "12"; }},
      {"FirstUseDate", [](RepairOrder& r) { r.FirstUseDate = 140000; }},
      {"LastName case", [](RepairOrder& r) { r.LastName = "smith"; }},
      {"MiddleInitial", [](RepairOrder& r) { r.MiddleInitial = "Q"; }},
      {"BusinessPhone", [](RepairOrder& r) { r.BusinessPhone = "(   )    -    "; }},
      {"TimePromised", [](RepairOrder& r) { r.TimePromised = 3600; }},
      {"BusinessExt", [](RepairOrder& r) { r.BusinessExt = "12"; }},
      {"parts line 28 cost", [](RepairOrder& r) { r.Parts[27].UnitCost = bcd("0.01"); }},
      {"parts line 1 number", [](RepairOrder& r) { r.Parts[0].PartNumber = "3-ABC"; }},
      {"parts line 5 description", [](RepairOrder& r) { r.Parts[4].Description = "X"; }},
      {"OilQuarts", [](RepairOrder& r) { r.OilQuarts = bcd("5"); }},
      {"WasteCharge", [](RepairOrder& r) { r.WasteCharge = bcd("2"); }},
      {"labor line 17 text", [](RepairOrder& r) { r.Labor[16].Procedure = "X"; }},
      {"labor line 1 charge", [](RepairOrder& r) { r.Labor[0].Charge = bcd("1"); }},
      {"Sublet", [](RepairOrder& r) { r.Sublet = bcd("100"); }},
      {"Total", [](RepairOrder& r) { r.Total = bcd("0.000001"); }},
      {"ReservedCode", [](RepairOrder& r) { r.ReservedCode = "A"; }},
  };
  RepairOrder base = newRepairOrder();
  base.LastName = "SMITH";
  for (const Change& c : changes) {
    RepairOrder other = base;
    c.apply(other);
    EXPECT_FALSE(sameRepairOrder(base, other)) << c.name;
    EXPECT_FALSE(sameRepairOrder(other, base)) << c.name;
  }
}

TEST(RepairOrderEquality, IgnoresWhatCarriesNoMeaning) {
  RepairOrder a = newRepairOrder();
  a.LastName = "SMITHSON";
  a.LastName.setRawLength(5);  // "SMITH", with "SON" left behind the length
  a.OilAmount = bcd("12.5");
  RepairOrder b = newRepairOrder();
  b.LastName = "SMITH";
  b.OilAmount = bcd("12.50");
  b.RecordHeader = 7;  // the deleted-record mark does not take part

  // A zero whose digit area is not empty still reads as zero.
  std::uint8_t oddZero[10] = {0, 0x12, 0, 0, 0, 0, 0, 0, 0, 0x45};
  b.Towing = BcdReal::fromBytes(oddZero);
  EXPECT_TRUE(sameRepairOrder(a, b));
  EXPECT_TRUE(sameRepairOrder(b, a));
}

}  // namespace
}  // namespace ferrolin::ro
