/*
 * Builds the keys by which RO_File is searched and kept in order, and trims texts. Index keys and
 * key descriptions come from the table rules; search keys for the last name, VIN and license are
 * cut from the field itself, because they must stay unpadded to serve as prefixes.
 */
#include "repairorders/ro_keys.h"

#include "tables/tables.h"

namespace ferrolin::ro {

// The key rules are the tables' own (tables/tables.h), shared with the file tool that checks
// and rebuilds RO_File and RO_Nfile.
keyfiles::KeyDescription roKeyDescription() {
  return tables::roFileRule().keyDescription();
}

keyfiles::KeyDescription roNumberKeyDescription() {
  return tables::roNumberFileRule().keyDescription();
}

std::string trimControls(std::string_view text) {
  return tables::trimControls(text);
}

std::string trimBlanks(std::string_view text) {
  const auto a = text.find_first_not_of(' ');
  // A text of blanks only has to leave here, since substr throws when it starts at npos. Otherwise
  // "  AB " gives a = 2 and a last position of 3, so 3 - 2 + 1 = 2 characters are kept.
  if (a == std::string_view::npos) return {};
  return std::string(text.substr(a, text.find_last_not_of(' ') - a + 1));
}

namespace {

std::string_view fieldOf(const RepairOrder& ro, int index) {
  switch (index) {
    case kRoNumberIndex:
      return ro.RoNumber.view();
    case kLastNameIndex:
      return ro.LastName.view();
    case kVinIndex:
      return ro.Vin.view();
    case kLicenseIndex:
      return ro.License.view();
    default:
      return {};
  }
}

}  // namespace

keyfiles::KeyString buildIndexKey(const RepairOrder& ro, int index) {
  if (index < kRoNumberIndex || index > kHomePhoneIndex) return {};
  return tables::roFileRule().keyOf(bytesOf(ro), index);
}

keyfiles::KeyString buildSearchKey(const RepairOrder& ro, int index) {
  // The RO number and home phone have no separate search form, so they take this way out before
  // fieldOf, which has no case for the phone.
  if (index == kRoNumberIndex || index == kHomePhoneIndex) return buildIndexKey(ro, index);
  if (index < kRoNumberIndex || index > kHomePhoneIndex) return {};
  return keyfiles::KeyString(tables::cutKey(
      fieldOf(ro, index), static_cast<std::size_t>(kRoKeyLength[static_cast<std::size_t>(index)])));
}

RoKeys buildIndexKeys(const RepairOrder& ro) {
  RoKeys keys;
  for (int k = 1; k <= kRoKeyCount; ++k) keys[static_cast<std::size_t>(k)] = buildIndexKey(ro, k);
  return keys;
}

}  // namespace ferrolin::ro
