// The stored records of the parts section and the rules that work on them alone: the part
// record of PARTS1, the reorder record of REORDER1, the settings block of CLASS1.QVX, the
// section's own day numbers (days since 1 January 1900), the 30-day sales history and the
// shape of a part number.
//
// Every record is a byte image: sizeof() is the record length on disk.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/bytes.h"
#include "values/bcdreal.h"
#include "values/text.h"

namespace ferrolin::parts {

// ---- day numbers ------------------------------------------------------------------------

// Days since 1 January 1900 (that day = 0), unsigned 16 bits: valid up to 6 June 2079.
using Day1900 = std::uint16_t;

struct Date1900 {
  int day = 0, month = 0, year = 0;
};

// 1900 is no leap year and every fourth year after it is one, so the count agrees with the
// calendar from 1 January 1900 to 28 February 2100; the result is kept to 16 bits.
Day1900 dayNumber(int day, int month, int year);
Date1900 dateOfDayNumber(Day1900 n);

// ---- part numbers -----------------------------------------------------------------------

inline constexpr std::size_t kPartNoLength = 20;
inline constexpr std::size_t kDescriptionLength = 30;
inline constexpr int kClassCount = 16;

// Key 1 of PARTS1 and of REORDER1: the part number padded (or cut) to 20 characters.
inline std::string partKey(std::string_view partNo) {
  return padTo(partNo, kPartNoLength);
}
// Key 2 of PARTS1: the description padded (or cut) to 30 characters.
inline std::string descriptionKey(std::string_view description) {
  return padTo(description, kDescriptionLength);
}

// First step of every part-number check: every blank removed (then characters up to
// code 32 trimmed from both ends), letters upper-cased.
void tidyPartNumber(std::string& number);
// The class of a part number whose first "-" is its 2nd or 3rd character and whose
// characters before it are digits reading as 1..16; 0 when it has no such prefix.
int classPrefixOf(std::string_view number);

// ---- PartRecord: one record of PARTS1 ---------------------------------------------------

inline constexpr int kHistorySlots = 30;

//   OFFSET  SIZE  FIELD
//   0       4     RecordHeader      0 while the record is live
//   4       1     OnReorderList     1 while a ReorderRecord exists for the part
//   5       21    PartNo            string[20], class prefix, upper case; key 1
//   26      11    Location          string[10], shelf or bin
//   37      31    PartDescription   string[30]; key 2
//   68      2     OnHand            never made negative by a sale
//   70      2     ReorderQty        reorder level; negative keeps the part off the list
//   72      2     AlertQty          stock-alert quantity; 0 or negative = no alert
//   74      10    WholesalePrice
//   84      10    RetailPrice
//   94      10    CostPrice
//   104     2     HistoryIndex      current slot 1..30; 0 = history never started
//   106     60    HistoryDays       slot i (1..30) at 104 + 2i: the day it stands for
//   166     60    HistorySold       slot i at 164 + 2i: quantity sold that day
//   226     10    DefaultDiscount   percent discount proposed when sold
struct PartRecord {
  LeInt32 RecordHeader;
  std::uint8_t OnReorderList = 0;
  PString<20> PartNo;
  PString<10> Location;
  PString<30> PartDescription;
  LeInt16 OnHand;
  LeInt16 ReorderQty;
  LeInt16 AlertQty;
  BcdReal WholesalePrice;
  BcdReal RetailPrice;
  BcdReal CostPrice;
  LeInt16 HistoryIndex;
  std::array<LeWord, kHistorySlots> HistoryDays;
  std::array<LeInt16, kHistorySlots> HistorySold;
  BcdReal DefaultDiscount;

  // Slots are numbered 1..30 as the history index counts them.
  Day1900 historyDay(int slot) const { return HistoryDays[static_cast<std::size_t>(slot - 1)]; }
  void setHistoryDay(int slot, Day1900 d) { HistoryDays[static_cast<std::size_t>(slot - 1)] = d; }
  std::int16_t historySold(int slot) const {
    return HistorySold[static_cast<std::size_t>(slot - 1)];
  }
  void setHistorySold(int slot, std::int16_t q) {
    HistorySold[static_cast<std::size_t>(slot - 1)] = q;
  }
};
static_assert(sizeof(PartRecord) == 236 && alignof(PartRecord) == 1);

// A record of all zero bytes (what a cleared working area holds).
inline PartRecord zeroPartRecord() {
  return PartRecord{};
}

// Records that `day` sold `quantity` (a return is negative) in the part's 30-day history:
// a ring of consecutive days ending at the last day recorded.
void recordSale(PartRecord& part, Day1900 day, std::int16_t quantity);
// The sum of the 30 history slots, whatever days they stand for.
int soldInHistory(const PartRecord& part);

// ---- ReorderRecord: one record of REORDER1 ----------------------------------------------

//   OFFSET  SIZE  FIELD
//   0       4     RecordHeader         0 while the record is live
//   4       21    ReorderPartNo        the part's PartNo, padded to 20; key 1
//   25      31    ReorderDescription   the part's description when listed
//   56      2     DateListed           day (Day1900) the part was put on the list
//   58      2     ReorderLevel         the part's ReorderQty when listed
struct ReorderRecord {
  LeInt32 RecordHeader;
  PString<20> ReorderPartNo;
  PString<30> ReorderDescription;
  LeWord DateListed;
  LeInt16 ReorderLevel;
};
static_assert(sizeof(ReorderRecord) == 60 && alignof(ReorderRecord) == 1);

// ---- PartsSettings: the one record of CLASS1.QVX ----------------------------------------

//   OFFSET  SIZE  FIELD
//   0       336   ClassName[1..16]   string[20] each, class n at 21(n - 1)
//   336     31    CompanyName        string[30]
//   367     93    CompanyAddress     3 x string[30]
//   460     21    CompanyCity        string[20]
//   481     3     CompanyState       string[2]
//   484     16    CompanyZip         string[15]
//   500     16    CompanyPhone       string[15]
//   516     16    (reserved, zero)
//   532     16    CompanyFax         string[15]; empty = no FAX line
//   548     183   ReceiptNotes       3 x string[60]
//   731     256   (reserved, zero)
//   987     1     HeaderWidth        header lines are centred in this many columns
//   988     10    StateTaxRate       percent
//   998     10    FederalTaxRate     percent; 0 = no federal tax
//   1008    1     ItemsPerPage       receipt item lines per page, 2..34 (0 shows 34)
//   1009    1     NoSaleDays         age for the no-sale printout, 15..250 (0 shows 90)
//   1010    292   (reserved, zero)
struct PartsSettings {
  std::array<PString<20>, kClassCount> ClassName;
  PString<30> CompanyName;
  std::array<PString<30>, 3> CompanyAddress;
  PString<20> CompanyCity;
  PString<2> CompanyState;
  PString<15> CompanyZip;
  PString<15> CompanyPhone;
  std::array<std::uint8_t, 16> Reserved1{};
  PString<15> CompanyFax;
  std::array<PString<60>, 3> ReceiptNotes;
  std::array<std::uint8_t, 256> Reserved2{};
  std::uint8_t HeaderWidth = 0;
  BcdReal StateTaxRate;
  BcdReal FederalTaxRate;
  std::uint8_t ItemsPerPage = 0;
  std::uint8_t NoSaleDays = 0;
  std::array<std::uint8_t, 292> Reserved3{};

  // Class n counted 1..16.
  const PString<20>& className(int n) const { return ClassName[static_cast<std::size_t>(n - 1)]; }
  PString<20>& className(int n) { return ClassName[static_cast<std::size_t>(n - 1)]; }
};
static_assert(sizeof(PartsSettings) == 1302 && alignof(PartsSettings) == 1);

// The classes offered in the class menus: 1, 2, ... up to the last one before the first
// empty name after class 1 (class 1 is always offered), at most 16.
int offeredClassCount(const PartsSettings& settings);

// What a receipt or printout uses where the settings still hold 0 (the receipt control
// screen was never saved): the values that screen shows for 0.
inline constexpr int kDefaultItemsPerPage = 34;
inline constexpr int kDefaultNoSaleDays = 90;
int itemsPerPageOf(const PartsSettings& s);
int noSaleDaysOf(const PartsSettings& s);

}  // namespace ferrolin::parts
