// Subtotals, taxes and total of a repair order. Every sum and product is a BcdReal with 18
// significant digits; nothing is rounded to cents here (amounts are rounded only when shown
// or printed). The order of the additions is fixed and kept exactly as below, so that the
// stored values agree with earlier records to the last digit.
#pragma once

#include "repairorders/repair_order.h"
#include "repairorders/ro_state.h"
#include "values/bcdreal.h"

namespace ferrolin::ro {

// PartsSubtotal = sum of Qty x UnitRetail and PartsCostTotal = sum of Qty x UnitCost over the
// 28 lines in order, both from zero.
void computePartsSums(RepairOrder& ro);

// Sets the three lube amounts from their quantities and prices and gives LubeSubtotal =
// ((Oil + AntiFreeze) + (Atf + ShopSupplies)) + WasteCharge + InspectionFee.
BcdReal computeLube(RepairOrder& ro);

// The same subtotal from the three products, leaving the stored amounts as they are.
BcdReal computeLubeSubtotal(const RepairOrder& ro);

// LaborSubtotal = sum of the 17 charges, from zero.
void computeLaborSubtotal(RepairOrder& ro);

// StateTax, FederalTax and Total from the stored amounts (not from LubeSubtotal). Sublet and
// InspectionFee are never taxed. The entry screen redisplays the tax fields afterwards.
void computeTaxesAndTotal(RepairOrder& ro, const TaxFractions& f);

}  // namespace ferrolin::ro
