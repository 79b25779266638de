// The ledger, LEDGER1: one entry for every bill the shop prints -- a repair order when it is
// first billed, each later change of its bill as an adjustment, every counter receipt --
// holding exactly the amounts printed on it (rounded to cents as printed). An entry is never
// changed or deleted once written; the reports and the accounting export read them.
//
// LedgerEntry, 512 bytes:
//   OFFSET  SIZE  FIELD          TYPE          MEANING
//   0       4     RecordHeader   32-bit        0 in a record in use
//   4       1     Kind           byte          1 repair order, 2 its adjustment, 3 counter receipt
//   5       12    Number         string[11]    RO number, or invoice number of the receipt
//   17      2     Sequence       16-bit        0 for the first entry of a number, then 1, 2, ...
//   19      4     BilledDate     DayNumber     the day the bill printed
//   23      4     BilledTime     TimeOfDay     the time it printed
//   27      41    Customer       string[40]    name as printed
//   68      18    Vin            string[17]    repair orders only
//   86      10    License        string[9]     repair orders only
//   96      21    Writer         string[20]    service writer (repair orders)
//   117     21    Mechanic       string[20]    mechanic, or the receipt's sales person
//   138     10    Parts          BcdReal       parts billed (a receipt: its subtotal)
//   148     10    PartsCost      BcdReal       the shop's cost of those parts
//   158     10    Lube           BcdReal       anti-freeze, oil and ATF
//   168     10    ShopSupplies   BcdReal
//   178     10    Inspection     BcdReal
//   188     10    WasteCharge    BcdReal
//   198     10    Labor          BcdReal
//   208     10    Sublet         BcdReal
//   218     10    Towing         BcdReal
//   228     240   Taxes          2 x 4 x 30    state (0) and federal (1) tax, each on four
//                                              bases: parts and lube (0), labor (1), towing
//                                              (2), waste (3); each base: Rate (percent),
//                                              Base (the amount it was computed on), Tax
//   468     10    StateTax       BcdReal       state tax billed ("Local Tax:" on a receipt)
//   478     10    FederalTax     BcdReal       federal tax billed
//   488     10    Total          BcdReal       total billed
//   498     14    reserved                     zero
//
// An adjustment holds the differences against the entries of its number before it (amounts,
// bases and taxes); its texts and rates are those of the bill as printed then.
//
// Keys (see tables.h):
//   1  16  unique  group letter ("R" repair order, "C" counter receipt), Number right-aligned
//                  in 11, Sequence as 4 digits: "R       10010000"
//   2  14  dups    BilledDate and BilledTime as YYYYMMDDhhmmss
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "keyfiles/keyfiles.h"
#include "platform/bytes.h"
#include "values/bcdreal.h"

namespace ferrolin::tables {

inline constexpr const char* kLedgerTableName = "LEDGER1";

enum class LedgerKind : std::uint8_t { repairOrder = 1, adjustment = 2, receipt = 3 };

inline constexpr int kTaxKinds = 2;  // state, federal
inline constexpr int kTaxBases = 4;  // parts and lube, labor, towing, waste
inline constexpr int kStateTax = 0;
inline constexpr int kFederalTax = 1;

struct LedgerTaxBase {
  BcdReal Rate;  // percent
  BcdReal Base;  // the amount the rate was applied to
  BcdReal Tax;   // Base x Rate / 100, unrounded
};

struct LedgerEntry {
  LeInt32 RecordHeader;
  std::uint8_t Kind = 0;
  PString<11> Number;
  LeInt16 Sequence;
  LeInt32 BilledDate;
  LeInt32 BilledTime;
  PString<40> Customer;
  PString<17> Vin;
  PString<9> License;
  PString<20> Writer;
  PString<20> Mechanic;
  BcdReal Parts;
  BcdReal PartsCost;
  BcdReal Lube;
  BcdReal ShopSupplies;
  BcdReal Inspection;
  BcdReal WasteCharge;
  BcdReal Labor;
  BcdReal Sublet;
  BcdReal Towing;
  LedgerTaxBase Taxes[kTaxKinds][kTaxBases];
  BcdReal StateTax;
  BcdReal FederalTax;
  BcdReal Total;
  std::uint8_t Reserved[14] = {};

  LedgerKind kind() const { return static_cast<LedgerKind>(Kind); }
};
static_assert(sizeof(LedgerEntry) == 512 && alignof(LedgerEntry) == 1);

inline constexpr int kLedgerKeyNumber = 1;
inline constexpr int kLedgerKeyBilled = 2;

// The group letter of a kind: repair orders and their adjustments share "R".
char ledgerGroupOf(LedgerKind kind);
// Index 1's key of a number in a group, with its sequence; the first 12 characters alone are
// the prefix every entry of that number shares.
keyfiles::KeyString ledgerNumberKey(char group, std::string_view number, int sequence);
std::string ledgerNumberPrefix(char group, std::string_view number);
// Index 2's key: the day and time as YYYYMMDDhhmmss.
keyfiles::KeyString ledgerBilledKey(std::int32_t day, std::int32_t time);

}  // namespace ferrolin::tables
