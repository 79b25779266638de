// The repair-order side's program-wide state: the RO record buffer, the RO-number record image
// with the taxes and prices, the tax fractions, the RO counter, the search position, the
// workflow letters, the file names and the two fileblock handles. The program owns one and
// hands it by reference to every repair-order function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "keyfiles/keyfiles.h"
#include "platform/bytes.h"
#include "repairorders/repair_order.h"
#include "values/bcdreal.h"

namespace ferrolin::ro {

// The single record of RO_Nfile (270 bytes, at record reference 1, key "01"). It begins with
// its key text, not with a RecordHeader: it is only read by reference and never deleted.
//   OFFSET  SIZE  FIELD
//   0       3     KeyText              string[2], "01"
//   3       31    DataDirectory        string[30], at the last write (longer paths are cut)
//   34      7     LastRoNumber         string[6], the last allotted RO number
//   41      4     ReservedValue        32-bit; 0 in a new file, carried unchanged
//   45      10    ReservedDecimal      decimal; carried unchanged
//   55      10    AntiFreezePerGallon  standard prices
//   65      10    OilPerQuart
//   75      10    AtfPerQuart
//   85      10    LaborStateTax        tax percentages (6.500 = 6.5 %)
//   95      10    LaborFederalTax
//   105     10    PartsStateTax
//   115     10    PartsFederalTax
//   125     10    TowingStateTax
//   135     10    TowingFederalTax
//   145     10    WasteStateTax        hazardous waste disposal
//   155     10    WasteFederalTax
//   165     105   Unused               zero
struct RoNumberRecord {
  PString<2> KeyText;
  PString<30> DataDirectory;
  PString<6> LastRoNumber;
  LeInt32 ReservedValue;
  BcdReal ReservedDecimal;
  BcdReal AntiFreezePerGallon;
  BcdReal OilPerQuart;
  BcdReal AtfPerQuart;
  BcdReal LaborStateTax;
  BcdReal LaborFederalTax;
  BcdReal PartsStateTax;
  BcdReal PartsFederalTax;
  BcdReal TowingStateTax;
  BcdReal TowingFederalTax;
  BcdReal WasteStateTax;
  BcdReal WasteFederalTax;
  std::uint8_t Unused[105] = {};
};

inline constexpr std::size_t kRoNumberRecordLength = 270;
static_assert(sizeof(RoNumberRecord) == kRoNumberRecordLength && alignof(RoNumberRecord) == 1);
static_assert(offsetof(RoNumberRecord, LastRoNumber) == 34);
static_assert(offsetof(RoNumberRecord, ReservedValue) == 41);
static_assert(offsetof(RoNumberRecord, AntiFreezePerGallon) == 55);
static_assert(offsetof(RoNumberRecord, LaborStateTax) == 85);
static_assert(offsetof(RoNumberRecord, PartsStateTax) == 105);
static_assert(offsetof(RoNumberRecord, WasteFederalTax) == 155);
static_assert(offsetof(RoNumberRecord, Unused) == 165);

inline constexpr const char* kRoNumberKey = "01";

// Each tax percentage of the RO-number record divided by 100, as the totals use them.
struct TaxFractions {
  BcdReal laborState, laborFederal;
  BcdReal partsState, partsFederal;
  BcdReal towingState, towingFederal;
  BcdReal wasteState, wasteFederal;
};

// Each tax percentage of the record divided by 100.
TaxFractions taxFractionsOf(const RoNumberRecord& rec);
// The prices and tax percentages of two records (with the reserved decimal before them) are
// the same, byte for byte; copied from one record into another.
bool samePricesAndTaxes(const RoNumberRecord& a, const RoNumberRecord& b);
void copyPricesAndTaxes(RoNumberRecord& to, const RoNumberRecord& from);

// The base names of the two tables inside the data directory.
inline constexpr const char* kRoFileBase = "RO_File";
inline constexpr const char* kRoNumberFileBase = "RO_Nfile";

struct RoState {
  RepairOrder roBuffer{};             // the repair order the menu functions work on
  RoNumberRecord roNumberImage{};     // settings: current RO number, prices, tax percentages
  RoNumberRecord roNumberRead{};      // the record as last read: what another station changed
  TaxFractions taxFractions{};        // the percentages divided by 100
  std::int32_t roCounter = 0;         // numeric value of the last allotted RO number
  std::int16_t currentKeyNumber = 1;  // index last used by the search (1 = RO number)
  keyfiles::RecordRef currentRecordRef = 0;  // repair order last found or stored
  keyfiles::KeyString currentKeyText;        // key of the repair order last found
  char modeLetter = ' ';                     // 'A' create, 'S' duplicate, 'C' change, 'N' delete
  char printRequest = ' ';                   // ' ', 'M' mechanics order, 'R' customer repair order
  std::int16_t editStartField = 1;           // 1, 22 or 24
  bool firstRun = false;                     // a new RO-number file is being set up
  std::string dataDirectory;                 // where the data files live
  std::string roFileName;                    // data directory + RO_File
  std::string roNumberFileName;              // data directory + RO_Nfile
  keyfiles::FileblockHandle roFile = nullptr;        // RO_File
  keyfiles::FileblockHandle roNumberFile = nullptr;  // RO_Nfile

  // Sets the data directory and builds both base names from it.
  void setDataDirectory(std::string_view dir);
};

}  // namespace ferrolin::ro
