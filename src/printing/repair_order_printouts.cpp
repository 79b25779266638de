/*
 * Turns the repair order in the buffer into two printouts and, separately, into stock movements
 * and a ledger entry. The line-building functions make text without printing it; the print
 * functions send it through the prompts object, followed by the shop's wording between its lead-in
 * and lead-out codes. Billing prints no lines: it sells the listed parts from the inventory and
 * records the order's amounts. The totals are taken from the buffer as stored, so they must be up
 * to date before a printout or the billing starts.
 */
#include "printing/repair_order_printouts.h"

#include <cstdint>

#include "parts/inventory.h"
#include "parts/ledger_entries.h"
#include "parts/prefix.h"
#include "repairorders/ro_keys.h"
#include "values/bcdreal.h"
#include "values/datetime.h"
#include "values/text.h"

namespace ferrolin::printing {

namespace {

// A business phone that was never entered keeps the picture's literals.
constexpr std::string_view kEmptyPhoneImage = ro::kBlankPhoneImage;
// Rows of the parts and labor table, and also the number of parts lines that billing goes through.
// Rows 22 to 28 hold totals beside the parts.
constexpr int kPrintedTableRows = 28;

// An amount too wide for its picture is printed whole, widening to the left: a bill must
// never show a charge as asterisks.
std::string money(const BcdReal& v, std::string_view picture) {
  return v.toPictureWidening(picture);
}

// The number rounded to a whole number, right-aligned in width characters.
std::string whole(const BcdReal& v, int width) {
  return v.toText(width, 0);
}

// Characters 1..5 and 7..14 of a phone image: the blank after the area code left out.
std::string phoneWithoutGap(std::string_view phone) {
  // "(555) 123-4567" becomes "(555)123-4567". The size test matters for a short image, since
  // substr throws when its start lies beyond the end.
  std::string s(phone.substr(0, 5));
  if (phone.size() > 6) s += phone.substr(6, 8);
  return s;
}

// The business phone as the entry screen stores one not entered: orders stored without it
// (an empty string) print as those that have its image.
std::string businessPhoneOf(const ro::RepairOrder& ro) {
  return ro.BusinessPhone.empty() ? std::string(kEmptyPhoneImage) : ro.BusinessPhone.str();
}

// The odometer reading: the mileage text read as a number, 0 when it is not one.
BcdReal mileageOf(const ro::RepairOrder& ro) {
  const std::string text = ro::trimControls(ro.Mileage.view());
  if (text.empty()) return BcdReal();
  BcdReal::Parsed p = BcdReal::fromText(text);
  return p.errorPos == 0 ? p.value : BcdReal();
}

// A parts line's quantity as the whole number the inventory takes.
std::int16_t wholeQuantity(const BcdReal& qty) {
  std::int64_t q = 0;
  // A value that does not fit in 64 bits is replaced by the limit on its own side of zero. The
  // clamps below are needed because a plain cast would wrap: 40000 would become -25536 instead of
  // 32767.
  if (!qty.toScaled(0, q)) q = qty.isNegative() ? INT16_MIN : INT16_MAX;
  if (q > INT16_MAX) q = INT16_MAX;
  if (q < INT16_MIN) q = INT16_MIN;
  return static_cast<std::int16_t>(q);
}

void showStandby(prompts::Scrunit& scr, std::string_view text) {
  ui::TextScreen& s = scr.screen();
  s.clrScr();
  s.writeAt(15, 13, text, 15);
  // Brings the text to the display now, before the printing that follows.
  scr.console().present();
}

// Twelve printer codes, each sent as a one-character text, zero codes included.
// True when every one reached the printer.
bool sendCodes(prompts::Prompts& prompts, const std::uint8_t (&codes)[kPrinterCodes]) {
  bool all = true;
  // printText stands before the && so that a refused code does not keep the following ones from
  // being sent. The string is built with a length of one because a zero code would read as an
  // empty C string.
  for (std::uint8_t code : codes)
    all = prompts.printText(std::string(1, static_cast<char>(code))) && all;
  return all;
}

// The job is named by the printout and its RO number (a PDF printer names its file so).
void nameJob(RoPrintContext& cx, std::string_view kind) {
  cx.prompts.namePrintJob("RO-" + ro::trimControls(cx.ro.roBuffer.RoNumber.view()) + "-" +
                          std::string(kind));
}

}  // namespace

// ---- the mechanics order ------------------------------------------------------------------

std::vector<std::string> mechanicsOrderLines(const ro::RepairOrder& ro) {
  // The left part of the customer, address and city lines is padded to 50 characters, so that
  // vehicle, license and VIN start in the same column.
  std::vector<std::string> out;
  // The initial J gives "J. " and none gives nothing, which leaves a single blank between first
  // and last name.
  const std::string middle = ro.MiddleInitial.empty() ? "" : ro.MiddleInitial.str() + ". ";
  out.push_back(padRight("RO # -- " + ro.RoNumber.str(), 30) + "Mechanic - " + ro.Mechanic.str());
  out.emplace_back();
  out.push_back(padRight("Customer: " + ro::trimControls(ro.FirstName.view()) + " " + middle +
                             ro.LastName.str(),
                         50) +
                "Vehicle: " + ro.ModelYear.str() + " " + ro.MakeModel.str());
  out.push_back(padRight(ro.Address.view(), 50) + "License #- " + ro.License.str());
  out.push_back(
      padRight(ro::trimControls(ro.City.view()) + ", " + ro.State.str() + ".  " + ro.Zip.str(),
               50) +
      "VIN #- " + ro.Vin.str());
  std::string phones =
      "Home Phone:" + ro.HomePhone.str() + "     Work Phone:" + businessPhoneOf(ro);
  if (!ro.BusinessExt.empty()) phones += "  Ext. " + ro.BusinessExt.str();
  out.push_back(phones);
  out.emplace_back();
  out.push_back("Vehicle due out : " + dateToPicture("MM/dd/yy", ro.DueDate) + " / " +
                timeToPicture("HH:mm", ro.TimePromised));
  out.emplace_back();
  out.emplace_back();
  out.push_back("NOTES: " + ro.Notes.str());
  out.emplace_back();
  out.emplace_back();
  out.push_back("-------------------  LABOR REQUIRED ---------------------- ");
  out.emplace_back();
  // Empty procedures are printed as blank lines, so the section has the same length however many
  // were entered.
  for (const ro::LaborLine& l : ro.Labor) out.push_back(l.Procedure.str());
  out.emplace_back();
  out.emplace_back();
  out.emplace_back();
  return out;
}

void printMechanicsOrder(RoPrintContext& cx) {
  showStandby(cx.scr, " Printing Mechanics RO, please standby..... ");
  nameJob(cx, "mechanics");
  for (const std::string& line : mechanicsOrderLines(cx.ro.roBuffer)) cx.prompts.printLine(line);
  // The lead-in goes out only after the order's own lines, so that its codes reach the printer
  // just ahead of the wording. The codes are sent even when all wording lines are empty.
  sendCodes(cx.prompts, cx.messages.MechanicsLeadIn);
  for (const auto& line : cx.messages.MechanicsLines)
    if (!line.empty()) cx.prompts.printLine(line.view());
  sendCodes(cx.prompts, cx.messages.MechanicsLeadOut);
  cx.scr.showMessageLine("", 1, 0);
}

// ---- the customer repair order ------------------------------------------------------------

std::vector<std::string> companyHeaderLines(const parts::PartsSettings& st) {
  const std::size_t w = st.HeaderWidth;
  std::vector<std::string> out;
  // Name, first address line, city, phone and fax keep their place as a blank line when they are
  // missing; the second and third address lines vanish instead. The header therefore has five to
  // seven lines. State and zip depend on the city: without it the whole line is blank.
  auto lineOr = [&](bool present, const std::string& text, bool emptyLine) {
    if (present)
      out.push_back(centred(text, w));
    else if (emptyLine)
      out.emplace_back();
  };
  lineOr(!st.CompanyName.empty(), st.CompanyName.str(), true);
  lineOr(!st.CompanyAddress[0].empty(), st.CompanyAddress[0].str(), true);
  lineOr(!st.CompanyAddress[1].empty(), st.CompanyAddress[1].str(), false);
  lineOr(!st.CompanyAddress[2].empty(), st.CompanyAddress[2].str(), false);
  lineOr(!st.CompanyCity.empty(),
         st.CompanyCity.str() + " " + st.CompanyState.str() + " " + st.CompanyZip.str(), true);
  lineOr(!st.CompanyPhone.empty(), "Ph:" + st.CompanyPhone.str(), true);
  lineOr(!st.CompanyFax.empty(), "FAX:" + st.CompanyFax.str(), true);
  return out;
}

namespace {
// The customer's name as the customer repair order prints it.
std::string printedName(const ro::RepairOrder& ro) {
  // The initial is trimmed before the test, so one made only of blanks counts as none; the
  // mechanics order tests for an empty string.
  const std::string middle =
      ro::trimControls(ro.MiddleInitial.view()).empty() ? " " : ro.MiddleInitial.str() + ". ";
  return ro::trimControls(ro.FirstName.view()) + " " + middle + ro.LastName.str();
}
}  // namespace

// Takes the order by non-const reference because it also changes it: the VIN padded for printing
// is stored back in the record. A caller that passes the buffer gets the padded VIN there too, and
// repairOrderEntry trims it again for the ledger.
std::vector<std::string> customerBlockLines(ro::RepairOrder& ro) {
  std::vector<std::string> out;
  out.push_back(std::string(60, ' ') + "RO Number: " + ro.RoNumber.str());
  out.push_back("NAME: " + padRight(printedName(ro), 34));
  out.push_back(padRight(ro.Address.view(), 35) +
                "           Time Requested: " + timeToPicture("HH:mm", ro.TimePromised));
  out.push_back(ro::trimControls(ro.City.view()) + ", " + ro.State.str() + ".  " + ro.Zip.str());

  const std::string home = ro.HomePhone.str();
  const std::string business = businessPhoneOf(ro);
  // A home phone not entered prints as nothing, while a missing business phone is replaced by ten
  // blanks.
  const std::string h = home.empty() || home == kEmptyPhoneImage ? "" : phoneWithoutGap(home);
  const std::string b =
      business == kEmptyPhoneImage ? std::string(10, ' ') : phoneWithoutGap(business);
  out.push_back("Home Ph: " + h + "  Bus. Ph: " + b + "  Ext." + ro.BusinessExt.str());

  const std::string vin = padRight(ro.Vin.view(), 17);
  ro.Vin = vin;
  // Eight blanks are the width of a MM/dd/yy date, so an order without a first use date keeps the
  // line's length.
  const std::string firstUse =
      ro.FirstUseDate == kNoDate ? std::string(8, ' ') : dateToPicture("MM/dd/yy", ro.FirstUseDate);
  out.push_back("VID #: " + vin + "  Mileage:" + money(mileageOf(ro), "#######") +
                " Date of first use:" + firstUse);
  out.push_back("License: " + padRight(ro.License.view(), 9) +
                " Year/make/model: " + padRight(ro.ModelYear.view(), 2) + " " +
                padRight(ro.MakeModel.view(), 22) + "  Written By: " + ro.WrittenBy.str());
  return out;
}

// The cell is 4 + 1 + 21 + 1 + 7 = 34 characters wide for amounts up to 9999.99. Quantity 2 at
// 4.50 prints "   2 ", the part text in 21 characters, then "$   9.00". A line without a part
// number gives an empty cell.
std::string partsCell(const ro::PartsLine& line) {
  if (ro::trimControls(line.PartNumber.view()).empty()) return {};
  std::string t = line.PartNumber.str() + " " + line.Description.str();
  // Number and description share 21 characters; the excess is cut so that the amount stays in its
  // column.
  if (t.size() > 21) t.resize(21);
  return padLeft(whole(line.Qty, 0), 4) + " " + padRight(t, 21) + "$" +
         money(line.Qty * line.UnitRetail, "####.##");
}

// At most 35 characters of the procedure are printed, padded to 36, then "$" and a seven-character
// amount: 44 in all, which together with the 35 of the parts side makes a row of 79.
std::string laborCell(const ro::LaborLine& line) {
  if (ro::trimControls(line.Procedure.view()).empty()) return {};
  return padRight(line.Procedure.view().substr(0, 35), 36) + "$" + money(line.Charge, "####.##");
}

// n counts from 1 and must stay within the parts array, which is read for every row, also beside
// the totals.
std::string customerTableRow(const ro::RepairOrder& ro, int n) {
  std::string row = padRight(partsCell(ro.Parts[n - 1]), 35);
  auto total = [](std::string_view label, const BcdReal& v) {
    return padLeft(std::string(label) + money(v, "$####.##"), 18);
  };
  // This test comes before the switch, so the labor lines must end before row 22, or they would
  // take the place of the totals. Rows between the last labor line and row 22 carry parts only.
  if (n <= ro::kLaborLines) return row + laborCell(ro.Labor[n - 1]);
  switch (n) {
    case 22:
      return row + total("   Labor Total: ", ro.LaborSubtotal);
    case 23:
      return row + total("   Parts Total: ", ro.PartsSubtotal);
    case 24:
      return row + total("Sublet Repairs: ", ro.Sublet);
    case 25:
      return row + total("    Inspection: ", ro.InspectionFee);
    case 26:
      return row + total(" Shop Supplies: ", ro.ShopSupplies);
    case 27:
      return row + total("    Waste Disp: ", ro.WasteCharge);
    case 28:
      return row + total("    Towing Chg: ", ro.Towing);
    default:
      return row;
  }
}

std::vector<std::string> customerTotalLines(const ro::RepairOrder& ro) {
  std::vector<std::string> out;
  // The price part is 15 characters: " @", six for the price and up to seven for the unit, as in "
  // @  3.25 $/qt." plus one blank. The amount is the stored one, not worked out from the printed
  // quantity, which is rounded to a whole number.
  auto lube = [&](std::string_view label, const BcdReal& qty, const BcdReal& price,
                  std::string_view unit, const BcdReal& amount) {
    out.push_back(padLeft(std::string(label) + whole(qty, 3) +
                              padRight(" @" + money(price, "###.##") + std::string(unit), 15) +
                              money(amount, "$####.##"),
                          59));
  };
  lube("     Gal AFrz:", ro.AntiFreezeGallons, ro.AntiFreezePerGallon, " $/gal.",
       ro.AntiFreezeAmount);
  lube("      Qts Oil:", ro.OilQuarts, ro.OilPerQuart, " $/qt.", ro.OilAmount);
  lube("      lbs ATF:", ro.AtfQuarts, ro.AtfPerQuart, " $/lb.", ro.AtfAmount);
  // A zero tax leaves a blank line instead of no line, so this block has eight lines for every
  // order.
  auto tax = [&](std::string_view label, const BcdReal& v) {
    if (v.isZero())
      out.emplace_back();
    else
      out.push_back(padLeft(std::string(label) + money(v, "$####.##"), 59));
  };
  tax("       State Tax: ", ro.StateTax);
  tax("     Federal Tax: ", ro.FederalTax);
  out.emplace_back();
  out.push_back(padLeft("       TOTAL DUE: " + money(ro.Total, "$####.##"), 60));
  out.emplace_back();
  return out;
}


bool printCustomerRo(RoPrintContext& cx) {
  showStandby(cx.scr, " Printing Customer Repair Order ..... ");
  nameJob(cx, "customer");
  prompts::Prompts& p = cx.prompts;
  ro::RepairOrder& ro = cx.ro.roBuffer;
  bool whole = true;
  // The print call stands before the && so that the rest of the order is still sent after a line
  // has failed; one failure is enough to make the result false. In this function the flag hides
  // the helper named whole.
  auto line = [&](std::string_view text) { whole = p.printLine(text) && whole; };
  for (const std::string& l : companyHeaderLines(cx.parts.st.settings)) line(l);
  for (const std::string& l : customerBlockLines(ro)) line(l);
  line("-------------PARTS:--------------  ----------------LABOR:----------------------");
  line(" Qty    P/N & Desc.       Ext.Cost              Description                Cost");
  line("__________________________________|____________________________________________");
  for (int n = 1; n <= kPrintedTableRows; ++n) line(customerTableRow(ro, n));
  for (const std::string& l : customerTotalLines(ro)) line(l);
  whole = sendCodes(p, cx.messages.CustomerLeadIn) && whole;
  for (const auto& l : cx.messages.CustomerLines)
    if (!l.empty()) line(l.view());
  // The lead-out is sent even after a failure, so that modes set by the lead-in are not left on
  // for want of trying.
  whole = sendCodes(p, cx.messages.CustomerLeadOut) && whole;
  cx.scr.showMessageLine("", 1, 0);
  return whole;
}

// Builds the entry from the stored amounts, rounded to cents, without changing the order. f must
// hold the tax fractions that belong to these totals, since the tax table is worked out from them
// again while StateTax and FederalTax are copied.
ledger::LedgerEntry repairOrderEntry(const ro::RepairOrder& ro, const ro::TaxFractions& f) {
  ledger::LedgerEntry e =
      ledger::newEntry(ledger::LedgerKind::repairOrder, ro::trimControls(ro.RoNumber.view()));
  auto cents = [](const BcdReal& v) { return v.rounded(2); };
  e.Customer = ro::trimControls(printedName(ro));
  e.Vin = ro::trimControls(ro.Vin.view());
  e.License = ro::trimControls(ro.License.view());
  e.Writer = ro::trimControls(ro.WrittenBy.view());
  e.Mechanic = ro::trimControls(ro.Mechanic.view());
  e.Parts = cents(ro.PartsSubtotal);
  e.PartsCost = cents(ro.PartsCostTotal);
  // Each amount is rounded before the addition: three of 1.234 give 3.69, where rounding their sum
  // of 3.702 would give 3.70.
  e.Lube = cents(ro.AntiFreezeAmount) + cents(ro.OilAmount) + cents(ro.AtfAmount);
  e.ShopSupplies = cents(ro.ShopSupplies);
  e.Inspection = cents(ro.InspectionFee);
  e.WasteCharge = cents(ro.WasteCharge);
  e.Labor = cents(ro.LaborSubtotal);
  e.Sublet = cents(ro.Sublet);
  e.Towing = cents(ro.Towing);
  // The amounts each tax was computed on (Part of the totals): parts with the lube block
  // and shop supplies, labor, towing, waste; sublet and inspection are never taxed.
  const BcdReal partsBase =
      ro.PartsSubtotal + ro.AtfAmount + ro.AntiFreezeAmount + ro.ShopSupplies + ro.OilAmount;
  // The order parts, labor, towing, waste must match the columns of fractions below, because one
  // index i serves both; the rows there are state, then federal.
  const BcdReal bases[tables::kTaxBases] = {partsBase, ro.LaborSubtotal, ro.Towing,
                                            ro.WasteCharge};
  const BcdReal fractions[tables::kTaxKinds][tables::kTaxBases] = {
      {f.partsState, f.laborState, f.towingState, f.wasteState},
      {f.partsFederal, f.laborFederal, f.towingFederal, f.wasteFederal}};
  const BcdReal hundred = BcdReal::fromInt(100);
  for (int k = 0; k < tables::kTaxKinds; ++k)
    for (int i = 0; i < tables::kTaxBases; ++i) {
      tables::LedgerTaxBase& b = e.Taxes[k][i];
      // The ledger takes the rate in percent: a fraction of 0.0825 becomes 8.25.
      b.Rate = fractions[k][i] * hundred;
      b.Base = cents(bases[i]);
      // Worked out from the unrounded base and not rounded here: 100.10 at 0.0825 gives 8.25825.
      b.Tax = bases[i] * fractions[k][i];
    }
  e.StateTax = cents(ro.StateTax);
  e.FederalTax = cents(ro.FederalTax);
  e.Total = cents(ro.Total);
  return e;
}

// Works in two passes over the same rows: the first settles the part numbers, the second sells
// them. An entry of numbers left empty means that the row is passed over, either because it names
// no part or because its number could not be settled.
void billCustomerRo(RoPrintContext& cx) {
  const ro::RepairOrder& ro = cx.ro.roBuffer;
  std::vector<std::string> numbers(kPrintedTableRows);
  // The part numbers are put in order first (the class pop-up asks for a number without a
  // prefix), so that the tables are not held while the operator chooses.
  for (int n = 1; n <= kPrintedTableRows; ++n) {
    const std::string partNo = ro::trimControls(ro.Parts[n - 1].PartNumber.view());
    // The inventory may put a class prefix in front of its copy; the record keeps its text.
    std::string copy = partNo;
    if (!partNo.empty() && parts::normalisePartNumber(cx.parts, copy))
      numbers[static_cast<std::size_t>(n - 1)] = copy;
  }
  // Lives until the function returns, so the sales and the ledger entry all fall within it.
  parts::StockPosting posting(cx.parts);
  for (int n = 1; n <= kPrintedTableRows; ++n) {
    std::string& number = numbers[static_cast<std::size_t>(n - 1)];
    if (number.empty()) continue;
    parts::RepairOrderPart found;
    // A part listed on two rows is sold twice, once with each row's quantity. What the call
    // reports in found is not used.
    parts::sellForRepairOrder(cx.parts, number, wholeQuantity(ro.Parts[n - 1].Qty), found);
  }
  // Recorded once for the order, after the sales, and also when no row had a part to sell.
  parts::recordInLedger(cx.parts, repairOrderEntry(ro, cx.ro.taxFractions));
}

// The hooks hold cx by reference, so the context must outlive them. They read the buffer, settings
// and messages when called, not as they were when the hooks were made.
ro::RoPrintoutHooks roPrintoutHooksFor(RoPrintContext& cx) {
  ro::RoPrintoutHooks hooks;
  hooks.printMechanicsOrder = [&cx] { printMechanicsOrder(cx); };
  hooks.printCustomerRo = [&cx] { return printCustomerRo(cx); };
  hooks.billCustomerRo = [&cx] { billCustomerRo(cx); };
  return hooks;
}

}  // namespace ferrolin::printing
