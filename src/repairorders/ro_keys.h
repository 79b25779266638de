// The five indexes of RO_File and how their keys are built from a repair order.
//
//   Index  Name         Length  Duplicates  Built from
//   1      RO Number    6       no          RoNumber
//   2      Last Name    20      yes         LastName
//   3      VIN Number   17      yes         Vin
//   4      License      9       yes         License
//   5      Home Phone   8       yes         bytes 203..210 of the record (the local number)
//
// Index keys (stored in the index): 1 upper-cased, trimmed, padded with blanks to 6; 2 to 4
// trimmed of characters up to code 32, upper-cased, cut and padded with blanks to the key
// length; 5 the eight raw bytes, whatever HomePhone's length (zero bytes in a record that
// never had a phone number).
// Search keys (a position to look up or compare against): 1 and 5 as the index key; 2 to 4
// trimmed, upper-cased and cut, but not padded.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "keyfiles/keyfiles.h"
#include "repairorders/repair_order.h"

namespace ferrolin::ro {

inline constexpr int kRoKeyCount = 5;
inline constexpr int kRoNumberIndex = 1;
inline constexpr int kLastNameIndex = 2;
inline constexpr int kVinIndex = 3;
inline constexpr int kLicenseIndex = 4;
inline constexpr int kHomePhoneIndex = 5;

// Key lengths of indexes 1..5 (element 0 unused).
inline constexpr std::array<int, kRoKeyCount + 1> kRoKeyLength = {0, 6, 20, 17, 9, 8};

// The key descriptions RO_File is created with.
keyfiles::KeyDescription roKeyDescription();
// The one index of RO_Nfile: length 2, unique.
keyfiles::KeyDescription roNumberKeyDescription();

// Index numbers outside 1..5 give an empty key.
keyfiles::KeyString buildIndexKey(const RepairOrder& ro, int index);
keyfiles::KeyString buildSearchKey(const RepairOrder& ro, int index);

// The five index keys of a record (element 0 unused), as the delete and change steps keep
// them.
using RoKeys = std::array<keyfiles::KeyString, kRoKeyCount + 1>;
RoKeys buildIndexKeys(const RepairOrder& ro);

// Trims leading and trailing characters up to code 32.
std::string trimControls(std::string_view text);
// Trims leading and trailing blanks only.
std::string trimBlanks(std::string_view text);

}  // namespace ferrolin::ro
