#include "repairorders/ro_state.h"

namespace ferrolin::ro {

void RoState::setDataDirectory(std::string_view dir) {
  dataDirectory = std::string(dir);
  std::string base = dataDirectory;
  if (!base.empty() && base.back() != '/') base += '/';
  roFileName = base + kRoFileBase;
  roNumberFileName = base + kRoNumberFileBase;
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
