/*
 * Works out the money fields of a repair order from its quantities, prices, charges and tax
 * fractions. The parts, lube and labor functions store amounts that computeTaxesAndTotal then
 * reads, so after a change to a line they have to run first; otherwise taxes and total rest on the
 * old amounts.
 */
#include "repairorders/totals.h"

namespace ferrolin::ro {

void computePartsSums(RepairOrder& ro) {
  BcdReal retail;
  BcdReal cost;
  for (const PartsLine& line : ro.Parts) {
    retail = retail + line.Qty * line.UnitRetail;
    cost = cost + line.Qty * line.UnitCost;
  }
  ro.PartsSubtotal = retail;
  ro.PartsCostTotal = cost;
}

namespace {

// Shared by both lube functions, so the stored and the unstored way add in the same order and
// agree to the last digit.
BcdReal lubeSum(const BcdReal& oil, const BcdReal& atf, const BcdReal& antiFreeze,
                const RepairOrder& ro) {
  return ((oil + antiFreeze) + (atf + ro.ShopSupplies)) + ro.WasteCharge + ro.InspectionFee;
}

}  // namespace

BcdReal computeLube(RepairOrder& ro) {
  ro.OilAmount = ro.OilQuarts * ro.OilPerQuart;
  ro.AtfAmount = ro.AtfQuarts * ro.AtfPerQuart;
  ro.AntiFreezeAmount = ro.AntiFreezeGallons * ro.AntiFreezePerGallon;
  return lubeSum(ro.OilAmount, ro.AtfAmount, ro.AntiFreezeAmount, ro);
}

// Multiplies afresh, so the result can differ from the stored amounts until computeLube has run.
BcdReal computeLubeSubtotal(const RepairOrder& ro) {
  return lubeSum(ro.OilQuarts * ro.OilPerQuart, ro.AtfQuarts * ro.AtfPerQuart,
                 ro.AntiFreezeGallons * ro.AntiFreezePerGallon, ro);
}

void computeLaborSubtotal(RepairOrder& ro) {
  BcdReal sum;
  for (const LaborLine& line : ro.Labor) sum = sum + line.Charge;
  ro.LaborSubtotal = sum;
}

void computeTaxesAndTotal(RepairOrder& ro, const TaxFractions& f) {
  // Pre-tax sum, from the stored lube amounts.
  BcdReal p = (ro.LaborSubtotal + (ro.AtfAmount + ro.PartsSubtotal)) +
              ((ro.Sublet + ro.Towing) + (ro.AntiFreezeAmount + ro.OilAmount));
  p = (ro.ShopSupplies + ro.WasteCharge) + p;
  p = p + ro.InspectionFee;

  // The five taxable parts amounts, each product taken on its own and added in this order.
  auto partsTax = [&ro](const BcdReal& fraction) {
    BcdReal t = ro.PartsSubtotal * fraction;
    t = t + ro.AtfAmount * fraction;
    t = t + ro.AntiFreezeAmount * fraction;
    t = t + ro.ShopSupplies * fraction;
    t = t + ro.OilAmount * fraction;
    return t;
  };
  BcdReal state = partsTax(f.partsState);
  BcdReal federal = partsTax(f.partsFederal);
  // Labor has its own fraction: parts of 100.00 at 0.05 and labor of 200.00 at 0.02 give 5.00 +
  // 4.00 = 9.00.
  state = state + ro.LaborSubtotal * f.laborState;
  federal = federal + ro.LaborSubtotal * f.laborFederal;
  state = state + ro.Towing * f.towingState;
  federal = federal + ro.Towing * f.towingFederal;
  state = state + ro.WasteCharge * f.wasteState;
  federal = federal + ro.WasteCharge * f.wasteFederal;

  ro.StateTax = state;
  ro.FederalTax = federal;
  ro.Total = federal + (state + p);
}

}  // namespace ferrolin::ro
