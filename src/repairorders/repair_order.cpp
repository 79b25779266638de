/*
 * Makes an empty repair order and decides whether two orders differ in content. The comparison
 * reads typed fields instead of raw bytes, since leftover characters behind a string's end would
 * otherwise pass for an edit. Fields are listed by hand, so one added to the record goes unnoticed
 * until it is added here too.
 */
#include "repairorders/repair_order.h"

namespace ferrolin::ro {

// The zero fill is not enough for the dates: none is -1 there, and 0 would read as a real day
// number.
RepairOrder newRepairOrder() {
  RepairOrder ro{};
  ro.FirstUseDate = kNoDate;
  ro.DueDate = kNoDate;
  ro.TimePromised = kNoTime;
  return ro;
}

namespace {

bool sameParts(const PartsLine& a, const PartsLine& b) {
  return a.Qty == b.Qty && a.UnitRetail == b.UnitRetail && a.UnitCost == b.UnitCost &&
         a.PartNumber == b.PartNumber && a.Description == b.Description;
}

bool sameLabor(const LaborLine& a, const LaborLine& b) {
  return a.Charge == b.Charge && a.Procedure == b.Procedure;
}

}  // namespace

bool sameRepairOrder(const RepairOrder& a, const RepairOrder& b) {
  // Field by field in stored order; && stops at the first difference.
  if (!(a.RoNumber == b.RoNumber && a.Vin == b.Vin && a.Mileage == b.Mileage &&
        a.Mechanic == b.Mechanic && a.License == b.License && a.ModelYear == b.ModelYear &&
        a.MakeModel == b.MakeModel && a.WrittenBy == b.WrittenBy &&
        a.FirstUseDate.get() == b.FirstUseDate.get() && a.LastName == b.LastName &&
        a.FirstName == b.FirstName && a.MiddleInitial == b.MiddleInitial &&
        a.Address == b.Address && a.City == b.City && a.State == b.State && a.Zip == b.Zip &&
        a.HomePhone == b.HomePhone && a.BusinessPhone == b.BusinessPhone &&
        a.DueDate.get() == b.DueDate.get() && a.TimePromised.get() == b.TimePromised.get() &&
        a.Notes == b.Notes && a.BusinessExt == b.BusinessExt))
    return false;
  for (int n = 0; n < kPartsLines; ++n)
    if (!sameParts(a.Parts[n], b.Parts[n])) return false;
  if (!(a.PartsCostTotal == b.PartsCostTotal && a.PartsSubtotal == b.PartsSubtotal &&
        a.OilQuarts == b.OilQuarts && a.OilPerQuart == b.OilPerQuart &&
        a.OilAmount == b.OilAmount && a.AtfQuarts == b.AtfQuarts &&
        a.AtfPerQuart == b.AtfPerQuart && a.AtfAmount == b.AtfAmount &&
        a.AntiFreezeGallons == b.AntiFreezeGallons &&
        a.AntiFreezePerGallon == b.AntiFreezePerGallon &&
        a.AntiFreezeAmount == b.AntiFreezeAmount && a.ShopSupplies == b.ShopSupplies &&
        a.InspectionFee == b.InspectionFee && a.WasteCharge == b.WasteCharge))
    return false;
  for (int n = 0; n < kLaborLines; ++n)
    if (!sameLabor(a.Labor[n], b.Labor[n])) return false;
  // Computed amounts count as well: a tax worked out anew with other fractions makes the orders
  // differ even when no entered field has changed.
  return a.LaborSubtotal == b.LaborSubtotal && a.Sublet == b.Sublet && a.Towing == b.Towing &&
         a.StateTax == b.StateTax && a.FederalTax == b.FederalTax && a.Total == b.Total &&
         a.ReservedCode == b.ReservedCode;
}

}  // namespace ferrolin::ro
