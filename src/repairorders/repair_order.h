// The repair-order record: customer, vehicle, dates, 28 parts lines, the lubricant and fee
// block, 17 labor lines, sublet and towing, and the computed subtotals, taxes and total.
//
// One record of RO_File, 3597 bytes, written to disk as it lies in memory. The same image is
// the working copy of the entry screen, the work buffer of the workflows and the source of
// both printouts; it is copied whole, never packed or converted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/bytes.h"
#include "values/bcdreal.h"
#include "values/datetime.h"

namespace ferrolin::ro {

inline constexpr int kPartsLines = 28;
inline constexpr int kLaborLines = 17;

// One parts line (72 bytes). Empty when all its bytes are zero; a line whose Qty is zero
// adds nothing to the sums.
//   OFFSET  SIZE  FIELD
//   0       10    Qty          quantity (entered through "999")
//   10      21    PartNumber   string[20], normally with its manufacturer prefix
//   31      21    Description  string[20]
//   52      10    UnitCost     the shop's cost per unit (from the inventory, not editable)
//   62      10    UnitRetail   the customer's price per unit
struct PartsLine {
  BcdReal Qty;
  PString<20> PartNumber;
  PString<20> Description;
  BcdReal UnitCost;
  BcdReal UnitRetail;
};
static_assert(sizeof(PartsLine) == 72 && alignof(PartsLine) == 1);

// One labor line (65 bytes). Empty when Procedure is empty and Charge is zero.
struct LaborLine {
  PString<54> Procedure;  // 0, 55 bytes
  BcdReal Charge;         // 55, 10 bytes
};
static_assert(sizeof(LaborLine) == 65 && alignof(LaborLine) == 1);

//   OFFSET  SIZE  FIELD
//   0       4     RecordHeader        0 while live; the store's chain link once deleted
//   4       7     RoNumber            string[6], decimal digits; key 1
//   11      18    Vin                 string[17], upper case; key 3
//   29      8     Mileage             string[7], digits
//   37      7     Mechanic            string[6]
//   44      10    License             string[9], upper case; key 4
//   54      3     ModelYear           string[2]
//   57      23    MakeModel           string[22]
//   80      7     WrittenBy           string[6]
//   87      4     FirstUseDate        DayNumber, -1 = none
//   91      21    LastName            string[20]; key 2
//   112     21    FirstName           string[20]
//   133     2     MiddleInitial       string[1]
//   135     31    Address             string[30]
//   166     21    City                string[20]
//   187     3     State               string[2]
//   190     6     Zip                 string[5]
//   196     15    HomePhone           string[14], "(999) 999-9999" with trailing literals
//                                     and blanks removed; key 5 is its bytes 203..210
//   211     15    BusinessPhone       string[14], the full picture image
//   226     4     DueDate             DayNumber ("Vehicle due out")
//   230     4     TimePromised        TimeOfDay
//   234     35    Notes               string[34]
//   269     5     BusinessExt         string[4]
//   274     2016  Parts[28]           line n at 274 + 72 (n - 1)
//   2290    10    PartsCostTotal      sum of Qty x UnitCost; kept, never shown
//   2300    10    PartsSubtotal       sum of Qty x UnitRetail
//   2310    10    OilQuarts
//   2320    10    OilPerQuart
//   2330    10    OilAmount           OilQuarts x OilPerQuart
//   2340    10    AtfQuarts
//   2350    10    AtfPerQuart
//   2360    10    AtfAmount           AtfQuarts x AtfPerQuart
//   2370    10    AntiFreezeGallons
//   2380    10    AntiFreezePerGallon
//   2390    10    AntiFreezeAmount    AntiFreezeGallons x AntiFreezePerGallon
//   2400    10    ShopSupplies
//   2410    10    InspectionFee       never taxed
//   2420    10    WasteCharge         hazardous waste
//   2430    1105  Labor[17]           line n at 2430 + 65 (n - 1)
//   3535    10    LaborSubtotal       sum of the 17 charges
//   3545    10    Sublet              never taxed
//   3555    10    Towing
//   3565    10    StateTax
//   3575    10    FederalTax
//   3585    10    Total
//   3595    2     ReservedCode        string[1]; set by nothing, carried unchanged
struct RepairOrder {
  LeInt32 RecordHeader;
  PString<6> RoNumber;
  PString<17> Vin;
  PString<7> Mileage;
  PString<6> Mechanic;
  PString<9> License;
  PString<2> ModelYear;
  PString<22> MakeModel;
  PString<6> WrittenBy;
  LeInt32 FirstUseDate;
  PString<20> LastName;
  PString<20> FirstName;
  PString<1> MiddleInitial;
  PString<30> Address;
  PString<20> City;
  PString<2> State;
  PString<5> Zip;
  PString<14> HomePhone;
  PString<14> BusinessPhone;
  LeInt32 DueDate;
  LeInt32 TimePromised;
  PString<34> Notes;
  PString<4> BusinessExt;
  PartsLine Parts[kPartsLines];
  BcdReal PartsCostTotal;
  BcdReal PartsSubtotal;
  BcdReal OilQuarts;
  BcdReal OilPerQuart;
  BcdReal OilAmount;
  BcdReal AtfQuarts;
  BcdReal AtfPerQuart;
  BcdReal AtfAmount;
  BcdReal AntiFreezeGallons;
  BcdReal AntiFreezePerGallon;
  BcdReal AntiFreezeAmount;
  BcdReal ShopSupplies;
  BcdReal InspectionFee;
  BcdReal WasteCharge;
  LaborLine Labor[kLaborLines];
  BcdReal LaborSubtotal;
  BcdReal Sublet;
  BcdReal Towing;
  BcdReal StateTax;
  BcdReal FederalTax;
  BcdReal Total;
  PString<1> ReservedCode;
};

inline constexpr std::size_t kRepairOrderLength = 3597;
static_assert(sizeof(RepairOrder) == kRepairOrderLength && alignof(RepairOrder) == 1);
static_assert(offsetof(RepairOrder, RoNumber) == 4);
static_assert(offsetof(RepairOrder, FirstUseDate) == 87);
static_assert(offsetof(RepairOrder, LastName) == 91);
static_assert(offsetof(RepairOrder, HomePhone) == 196);
static_assert(offsetof(RepairOrder, BusinessExt) == 269);
static_assert(offsetof(RepairOrder, Parts) == 274);
static_assert(offsetof(RepairOrder, PartsCostTotal) == 2290);
static_assert(offsetof(RepairOrder, WasteCharge) == 2420);
static_assert(offsetof(RepairOrder, Labor) == 2430);
static_assert(offsetof(RepairOrder, LaborSubtotal) == 3535);
static_assert(offsetof(RepairOrder, Total) == 3585);
static_assert(offsetof(RepairOrder, ReservedCode) == 3595);

// Key 5 is taken from these bytes of the record, whatever the length of HomePhone: with the
// picture "(999) 999-9999" they are the local number, "999-9999".
inline constexpr std::size_t kHomePhoneLocalOffset = 203;
inline constexpr std::size_t kHomePhoneLocalLength = 8;

// A new repair order: all zero bytes, with no first-use date, no due date and no time.
RepairOrder newRepairOrder();

// BusinessPhone when no number was entered: the picture's image with its literals, as the
// entry screen stores it and the printouts recognise it.
inline constexpr std::string_view kBlankPhoneImage = "(   )    -    ";

// Whether two repair orders are the same for the edit workflow: every field from RoNumber to
// ReservedCode, strings by length and characters (bytes past the length do not count),
// amounts by value (two spellings of zero are equal), dates and times as numbers. The
// RecordHeader does not take part.
bool sameRepairOrder(const RepairOrder& a, const RepairOrder& b);

}  // namespace ferrolin::ro
