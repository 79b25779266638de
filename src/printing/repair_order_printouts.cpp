#include "printing/repair_order_printouts.h"

#include <cstdint>

#include "parts/inventory.h"
#include "parts/prefix.h"
#include "repairorders/ro_keys.h"
#include "values/bcdreal.h"
#include "values/datetime.h"
#include "values/text.h"

namespace ferrolin::printing {

namespace {

// A business phone that was never entered keeps the picture's literals.
constexpr std::string_view kEmptyPhoneImage = ro::kBlankPhoneImage;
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
  if (!qty.toScaled(0, q)) q = qty.isNegative() ? INT16_MIN : INT16_MAX;
  if (q > INT16_MAX) q = INT16_MAX;
  if (q < INT16_MIN) q = INT16_MIN;
  return static_cast<std::int16_t>(q);
}

void showStandby(prompts::Scrunit& scr, std::string_view text) {
  ui::TextScreen& s = scr.screen();
  s.clrScr();
  s.writeAt(15, 13, text, 15);
  scr.console().present();
}

// Twelve printer codes, each sent as a one-character text, zero codes included.
void sendCodes(prompts::Prompts& prompts, const std::uint8_t (&codes)[kPrinterCodes]) {
  for (std::uint8_t code : codes) prompts.printText(std::string(1, static_cast<char>(code)));
}

// The job is named by the printout and its RO number (a PDF printer names its file so).
void nameJob(RoPrintContext& cx, std::string_view kind) {
  cx.prompts.namePrintJob("RO-" + ro::trimControls(cx.ro.roBuffer.RoNumber.view()) + "-" +
                          std::string(kind));
}

}  // namespace

// ---- the mechanics order ------------------------------------------------------------------

std::vector<std::string> mechanicsOrderLines(const ro::RepairOrder& ro) {
  std::vector<std::string> out;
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

std::vector<std::string> customerBlockLines(ro::RepairOrder& ro) {
  std::vector<std::string> out;
  const std::string middle =
      ro::trimControls(ro.MiddleInitial.view()).empty() ? " " : ro.MiddleInitial.str() + ". ";
  out.push_back(std::string(60, ' ') + "RO Number: " + ro.RoNumber.str());
  out.push_back(
      "NAME: " +
      padRight(ro::trimControls(ro.FirstName.view()) + " " + middle + ro.LastName.str(), 34));
  out.push_back(padRight(ro.Address.view(), 35) +
                "           Time Requested: " + timeToPicture("HH:mm", ro.TimePromised));
  out.push_back(ro::trimControls(ro.City.view()) + ", " + ro.State.str() + ".  " + ro.Zip.str());

  const std::string home = ro.HomePhone.str();
  const std::string business = businessPhoneOf(ro);
  const std::string h = home.empty() || home == kEmptyPhoneImage ? "" : phoneWithoutGap(home);
  const std::string b =
      business == kEmptyPhoneImage ? std::string(10, ' ') : phoneWithoutGap(business);
  out.push_back("Home Ph: " + h + "  Bus. Ph: " + b + "  Ext." + ro.BusinessExt.str());

  const std::string vin = padRight(ro.Vin.view(), 17);
  ro.Vin = vin;
  const std::string firstUse =
      ro.FirstUseDate == kNoDate ? std::string(8, ' ') : dateToPicture("MM/dd/yy", ro.FirstUseDate);
  out.push_back("VID #: " + vin + "  Mileage:" + money(mileageOf(ro), "#######") +
                " Date of first use:" + firstUse);
  out.push_back("License: " + padRight(ro.License.view(), 9) +
                " Year/make/model: " + padRight(ro.ModelYear.view(), 2) + " " +
                padRight(ro.MakeModel.view(), 22) + "  Written By: " + ro.WrittenBy.str());
  return out;
}

std::string partsCell(const ro::PartsLine& line) {
  if (ro::trimControls(line.PartNumber.view()).empty()) return {};
  std::string t = line.PartNumber.str() + " " + line.Description.str();
  if (t.size() > 21) t.resize(21);
  return padLeft(whole(line.Qty, 0), 4) + " " + padRight(t, 21) + "$" +
         money(line.Qty * line.UnitRetail, "####.##");
}

std::string laborCell(const ro::LaborLine& line) {
  if (ro::trimControls(line.Procedure.view()).empty()) return {};
  return padRight(line.Procedure.view().substr(0, 35), 36) + "$" + money(line.Charge, "####.##");
}

std::string customerTableRow(const ro::RepairOrder& ro, int n) {
  std::string row = padRight(partsCell(ro.Parts[n - 1]), 35);
  auto total = [](std::string_view label, const BcdReal& v) {
    return padLeft(std::string(label) + money(v, "$####.##"), 18);
  };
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

namespace {

// The parts lines of the order taken out of stock, one change to the parts tables. The part
// numbers are put in order first (the class pop-up asks for a number without a prefix), so
// that the tables are not held while the operator chooses; the printer's questions come
// after the posting too.
void postPartsLines(RoPrintContext& cx, const ro::RepairOrder& ro) {
  std::vector<std::string> numbers(kPrintedTableRows);
  for (int n = 1; n <= kPrintedTableRows; ++n) {
    const std::string partNo = ro::trimControls(ro.Parts[n - 1].PartNumber.view());
    // The inventory may put a class prefix in front of its copy; the record keeps its text.
    std::string copy = partNo;
    if (!partNo.empty() && parts::normalisePartNumber(cx.parts, copy))
      numbers[static_cast<std::size_t>(n - 1)] = copy;
  }
  parts::StockPosting posting(cx.parts);
  for (int n = 1; n <= kPrintedTableRows; ++n) {
    std::string& number = numbers[static_cast<std::size_t>(n - 1)];
    if (number.empty()) continue;
    parts::RepairOrderPart found;
    parts::sellForRepairOrder(cx.parts, number, wholeQuantity(ro.Parts[n - 1].Qty), found);
  }
}

}  // namespace

bool printCustomerRo(RoPrintContext& cx, bool postParts) {
  showStandby(cx.scr, " Printing Customer Repair Order ..... ");
  nameJob(cx, "customer");
  prompts::Prompts& p = cx.prompts;
  ro::RepairOrder& ro = cx.ro.roBuffer;
  for (const std::string& line : companyHeaderLines(cx.parts.st.settings)) p.printLine(line);
  for (const std::string& line : customerBlockLines(ro)) p.printLine(line);
  p.printLine("-------------PARTS:--------------  ----------------LABOR:----------------------");
  p.printLine(" Qty    P/N & Desc.       Ext.Cost              Description                Cost");
  p.printLine("__________________________________|____________________________________________");
  if (postParts) postPartsLines(cx, ro);
  for (int n = 1; n <= kPrintedTableRows; ++n) p.printLine(customerTableRow(ro, n));
  for (const std::string& line : customerTotalLines(ro)) p.printLine(line);
  sendCodes(p, cx.messages.CustomerLeadIn);
  for (const auto& line : cx.messages.CustomerLines)
    if (!line.empty()) p.printLine(line.view());
  sendCodes(p, cx.messages.CustomerLeadOut);
  cx.scr.showMessageLine("", 1, 0);
  return true;
}

ro::RoPrintouts roPrintoutsFor(RoPrintContext& cx) {
  ro::RoPrintouts hooks;
  hooks.printMechanicsOrder = [&cx] { printMechanicsOrder(cx); };
  hooks.printCustomerRo = [&cx](bool postParts) { return printCustomerRo(cx, postParts); };
  return hooks;
}

}  // namespace ferrolin::printing
