/*
 * Builds the two table names from the data directory and handles the prices and taxes of an
 * RO-number record as one run of bytes, so that comparing or copying them leaves the key,
 * directory and RO number alone. The percentages are divided by 100 once, ready for the totals to
 * multiply by.
 */
#include "repairorders/ro_state.h"

#include <cstddef>
#include <cstring>

namespace ferrolin::ro {

void RoState::setDataDirectory(std::string_view dir) {
  dataDirectory = std::string(dir);
  std::string base = dataDirectory;
  // An empty directory gets no slash, so the names stay relative: "data" gives "data/RO_File", ""
  // gives "RO_File".
  if (!base.empty() && base.back() != '/') base += '/';
  roFileName = base + kRoFileBase;
  roNumberFileName = base + kRoNumberFileBase;
}

bool samePricesAndTaxes(const RoNumberRecord& a, const RoNumberRecord& b) {
  // Offsets 45 up to 165: 120 bytes, twelve decimals of 10 bytes.
  constexpr std::size_t from = offsetof(RoNumberRecord, ReservedDecimal);
  constexpr std::size_t to = offsetof(RoNumberRecord, Unused);
  return std::memcmp(reinterpret_cast<const std::uint8_t*>(&a) + from,
                     reinterpret_cast<const std::uint8_t*>(&b) + from, to - from) == 0;
}

void copyPricesAndTaxes(RoNumberRecord& to, const RoNumberRecord& from) {
  constexpr std::size_t first = offsetof(RoNumberRecord, ReservedDecimal);
  constexpr std::size_t end = offsetof(RoNumberRecord, Unused);
  std::memcpy(reinterpret_cast<std::uint8_t*>(&to) + first,
              reinterpret_cast<const std::uint8_t*>(&from) + first, end - first);
}

TaxFractions taxFractionsOf(const RoNumberRecord& rec) {
  const BcdReal hundred = BcdReal::fromInt(100);
  TaxFractions f;
  f.laborState = rec.LaborStateTax / hundred;
  f.laborFederal = rec.LaborFederalTax / hundred;
  f.partsState = rec.PartsStateTax / hundred;
  f.partsFederal = rec.PartsFederalTax / hundred;
  f.towingState = rec.TowingStateTax / hundred;
  f.towingFederal = rec.TowingFederalTax / hundred;
  f.wasteState = rec.WasteStateTax / hundred;
  f.wasteFederal = rec.WasteFederalTax / hundred;
  return f;
}

}  // namespace ferrolin::ro
