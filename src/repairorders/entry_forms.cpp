#include "repairorders/entry_forms.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "help/helpindex.h"
#include "platform/exit.h"
#include "platform/keys.h"
#include "repairorders/totals.h"

namespace ferrolin::ro {

namespace {

namespace hi = help;
using ui::FieldEvent;
using ui::fieldopt::kNumericOvertype;
using ui::fieldopt::kProtected;

constexpr const char* kMoney = "$99,999.99";
constexpr const char* kLineMoney = "$9,999.99";
constexpr const char* kQuantity = "999";
constexpr const char* kPhone = "(999) 999-9999";
constexpr const char* kDate = "MM/dd/yy";
constexpr const char* kTime = "HH:mm";

// Where each form lies on the screen: the main form from row 3 (form row r on screen row
// r + 2); the others inside their framed windows.
constexpr ui::WindowRect kMainArea{1, 3, 80, 25};
constexpr ui::WindowRect kPartsWindow{1, 8, 80, 21};
constexpr ui::WindowRect kLubeWindow{12, 12, 60, 20};
constexpr ui::WindowRect kLaborWindow{5, 8, 76, 19};
constexpr ui::WindowRect kSearchWindow{13, 3, 60, 14};

// Help lines of the main form (message line 3), by field; empty for the fields the cursor
// never enters.
constexpr std::array<const char*, mainfield::kCount> kMainHelp = {
    "",
    "Enter the Vehicle ID # (or any number of characters to do a KEY search)",
    "Enter the Mileage",
    "Enter the Mech.",
    "Enter the License Number",
    "Enter the Model year",
    "Enter the Make and Model",
    "Enter the Initials of the writer",
    "Enter the date of first use as Mo/Da/Yr",
    "Enter Last Name (or any number of characters to do a KEY search)",
    "Enter First Name ",
    "Enter Middle Initial",
    "Enter Address",
    "Enter City",
    "Enter State",
    "Enter Zip code",
    "Enter Home Phone",
    "Enter Business Phone",
    "Enter Business Extension",
    "Enter Repair Date",
    "Enter the Time Promised",
    "Enter notes (up to 34 characters)",
    "Press <Enter> to display the parts entry screen. ",
    "Press <Enter> to display the Anti-Freeze, Oil and ATF(lube) screen.",
    "Press <Enter> to display  the Labor Description screen",
    "",
    "",
    "",
    "Enter the Sublet Repairs ",
    "Enter the Towing Charge",
    "",
    "",
    "",
};

constexpr std::array<const char*, lubefield::kCount> kLubeHelp = {
    "Enter Gal. of AntiFrz.",
    "Enter Cost per Gallon.",
    "Enter Quarts of Oil.",
    "Enter Cost per Quart.",
    "Enter quarts of ATF(lube).",
    "Enter Cost per quart.",
    "Enter the Cost of Shop Supplies Used.",
    "Enter the State Inspection Fee.",
    "Enter the Hazardous Waste Charge.",
};

constexpr const char* kSearchLegend1 =
    "Push \"END\" to start your search or \"ESC\" to exit.  You may do a search on ";
constexpr const char* kSearchLegend2 =
    "the first few characters of any of the above entries tagged with a \"*\".";
constexpr std::array<const char*, searchfield::kCount> kSearchHelp = {
    "Enter Repair Order Number",
    "Enter Last Name",
    "Enter the Home Phone Number -- Only last 7 used in match",
    "Enter License Number",
    "Enter VIN Number",
    "Enter the assigned Mechanic",
    "Enter the Make/model ",
    "Enter Written By ",
};

// "Line:" and the line number right-aligned in two columns.
std::string linePrefix(int line) {
  std::string n = std::to_string(line);
  return "Line:" + std::string(n.size() < 2 ? 2 - n.size() : 0, ' ') + n;
}

bool windowFits(const ui::WindowRect& r) {
  return r.left >= 1 && r.top >= 1 && r.right <= 80 && r.bottom <= 25 && r.width() >= 3 &&
         r.height() >= 3;
}

// The phone's storage: HomePhone trimmed of its trailing blanks and literals.
ui::TextRef homePhoneRef(PString<14>& phone) {
  ui::TextRef ref(phone);
  ref.set = [&phone](const std::string& image) { phone.assign(trimmedPhone(image)); };
  return ref;
}

}  // namespace

// ---- field checks ---------------------------------------------------------------------------

std::string trimmedPhone(const std::string& image) {
  std::string s = image;
  while (!s.empty() && std::strchr(" ()-/", s.back()) != nullptr) s.pop_back();
  return s;
}

ui::FieldError checkPhone(const std::string& image) {
  // "(ppp) uuu-uuuu": the area code at positions 1..3, the number at 6..8 and 10..13.
  auto filled = [&image](std::initializer_list<int> positions) {
    int n = 0;
    for (int p : positions)
      if (static_cast<std::size_t>(p) < image.size() && image[static_cast<std::size_t>(p)] != ' ')
        ++n;
    return n;
  };
  const int area = filled({1, 2, 3});
  const int number = filled({6, 7, 8, 10, 11, 12, 13});
  if (area == 0 && number == 0) return {};
  if ((area != 0 && area != 3) || number != 7) return ui::FieldError::of(ui::formerr::kPartial);
  return {};
}

ui::FieldError checkZip(const std::string& image) {
  const auto first = image.find_first_not_of(' ');
  if (first != std::string::npos && image.find(' ', first) != std::string::npos)
    return ui::FieldError::of(ui::formerr::kPartial);
  return {};
}

// ---- building -------------------------------------------------------------------------------

RoForms::RoForms(prompts::Scrunit& scr, const ui::FormSettings& settings, const RoState& state,
                 RoFormColours colours)
    : scr_(scr), state_(state), colours_(colours) {
  std::memset(static_cast<void*>(&working_), 0, sizeof working_);
  lubeSubtotal_ = BcdReal();

  // The sub-screen windows: the parts-lines window first, the only one that says so when
  // it cannot be made.
  const std::array<std::pair<ui::WindowRect, const char*>, 4> windows = {{
      {kPartsWindow, kPartsTitle},
      {kLubeWindow, kLubeTitle},
      {kLaborWindow, kLaborTitle},
      {kSearchWindow, ""},
  }};
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const auto& [rect, title] = windows[i];
    if (!windowFits(rect)) {
      if (i == 0) {
        scr_.screen().writeAt(1, 25, kPartsWindowFailure, 0x0F);
        scr_.console().present();
        scr_.readKey();
      }
      throw ProgramExit(kExitHelpFile, "the repair-order entry windows cannot be made");
    }
    windows_[i] = std::make_unique<ui::Window>(scr_.console(), rect, ui::FrameChars::doubleLine(),
                                               title, colours_.windowFrame, colours_.windowText);
  }

  buildMain(settings);
  buildParts(settings);
  buildLube(settings);
  buildLabor(settings);
  buildSearch(settings);
}

RoForms::~RoForms() = default;

std::unique_ptr<ui::EntryForm> RoForms::newForm(const ui::FormSettings& settings) {
  auto form = std::make_unique<ui::EntryForm>(scr_.console(), settings);
  // The program's settings carry the "INSERT ON" idle routine and the error display; forms
  // built without them get those of the screen utilities.
  if (!settings.idle) form->setIdle([this] { scr_.formIdle(); });
  if (!settings.error)
    form->setErrorHook(
        [this](const std::string& message, int code) { scr_.formError(message, code); });
  ui::CommandTable& t = form->commands();
  t.bind(keys::PgUp, ui::formcmd::kPageUp);
  t.bind(keys::PgDn, ui::formcmd::kPageDown);
  // Alt-S does what Alt-B does: the program's beep-toggle command, or the kit's own toggle
  // where the program bound none.
  const int beep = t.lookup(keys::alt('B'));
  t.bind(keys::alt('S'), beep != ui::formcmd::kNone ? beep : ui::formcmd::kToggleBeep);
  return form;
}

void RoForms::buildMain(const ui::FormSettings& settings) {
  auto form = newForm(settings);
  ui::EntryForm& f = *form;
  RepairOrder& w = working_;
  f.setArea(kMainArea);

  f.textField(1, 14, 6, w.RoNumber)
      .prompt("RO Number", 1, 1)
      .help(hi::roform::kRoNumber)
      .options(kProtected);
  f.pictureField(2, 7, "!!!!!!!!!!!!!!!!!", w.Vin).prompt("VIN", 2, 1).help(hi::roform::kVin);
  f.pictureField(2, 36, "9999999", w.Mileage).prompt("Mileage", 2, 26).help(hi::roform::kMileage);
  f.textField(2, 53, 6, w.Mechanic).prompt("Mech.", 2, 45).help(hi::roform::kMechanic);
  f.pictureField(2, 70, "!!!!!!!!!", w.License).prompt("License", 2, 61).help(hi::roform::kLicense);
  f.pictureField(3, 8, "99", w.ModelYear).prompt("Year", 3, 1).help(hi::roform::kModelYear);
  f.textField(3, 25, 22, w.MakeModel).prompt("Make/Model", 3, 12).help(hi::roform::kMakeModel);
  f.textField(3, 64, 6, w.WrittenBy).prompt("Written By:", 3, 50).help(hi::roform::kWrittenBy);
  f.dateField(4, 21, kDate, w.FirstUseDate)
      .prompt("Date of first use", 4, 1)
      .help(hi::roform::kFirstUseDate);
  f.textField(5, 13, 20, w.LastName).prompt("Last Name", 5, 1).help(hi::roform::kLastName);
  f.textField(5, 48, 20, w.FirstName).prompt("First Name", 5, 35).help(hi::roform::kFirstName);
  f.pictureField(5, 76, "A", w.MiddleInitial).prompt("MI", 5, 72).help(hi::roform::kMiddleInitial);
  f.textField(6, 11, 30, w.Address).prompt("Address", 6, 1).help(hi::roform::kAddress);
  f.textField(7, 8, 20, w.City).prompt("City", 7, 1).help(hi::roform::kCity);
  f.pictureField(7, 39, "AA", w.State).prompt("State", 7, 32).help(hi::roform::kState);
  f.pictureField(7, 49, "99999", w.Zip).prompt("Zip", 7, 44).help(hi::roform::kZip).check(checkZip);
  f.pictureField(8, 14, kPhone, homePhoneRef(w.HomePhone))
      .prompt("Home Phone", 8, 1)
      .help(hi::roform::kHomePhone)
      .check(checkPhone);
  f.pictureField(8, 47, kPhone, w.BusinessPhone)
      .prompt("Business Phone", 8, 30)
      .help(hi::roform::kBusinessPhone)
      .check(checkPhone);
  f.textField(8, 68, 4, w.BusinessExt).prompt("Ext. ", 8, 63).help(hi::roform::kBusinessExt);
  f.dateField(10, 18, kDate, w.DueDate).prompt("Repair Due Date", 10, 1).help(hi::roform::kDueDate);
  f.timeField(10, 45, kTime, w.TimePromised)
      .prompt("Time Promised", 10, 29)
      .help(hi::roform::kTimePromised);
  f.textField(12, 9, 34, w.Notes).prompt("Notes", 12, 1).help(hi::roform::kNotes);
  f.subScreenField(13, 10, 2).prompt("Parts", 13, 1).help(hi::roform::kPartsScreen);
  f.subScreenField(13, 34, 2).prompt("AFrz,Oil,ATF(lube) ", 13, 15).help(hi::roform::kLubeScreen);
  f.subScreenField(13, 57, 2).prompt("Labor Description", 13, 38).help(hi::roform::kLaborScreen);

  struct Money {
    const char* prompt;
    int row;
    BcdReal& value;
    int help;
    unsigned opts;
  };
  const Money money[] = {
      {"Parts Subtotal ................", 14, w.PartsSubtotal, hi::roform::kPartsSubtotal,
       kProtected},
      {"AntiFrz.,Oil ATF(lube) Subtotal .......", 15, lubeSubtotal_, hi::roform::kLubeSubtotal,
       kProtected},
      {"Labor Subtotal ................", 16, w.LaborSubtotal, hi::roform::kLaborSubtotal,
       kProtected},
      {"Sublet repairs ................", 17, w.Sublet, hi::roform::kSublet, kNumericOvertype},
      {"Towing ........................", 18, w.Towing, hi::roform::kTowing, kNumericOvertype},
      {"State Tax ........................", 19, w.StateTax, hi::roform::kStateTax, kProtected},
      {"Federal Tax ......................", 20, w.FederalTax, hi::roform::kFederalTax, kProtected},
      {"Total ...........................", 21, w.Total, hi::roform::kTotal, kProtected},
  };
  for (const Money& m : money)
    f.numberField(m.row, 50, kMoney, m.value)
        .prompt(m.prompt, m.row, 15)
        .help(m.help)
        .options(m.opts)
        .range(BcdReal(), BcdReal());
  f.field(mainfield::kFederalTax).attr(kFederalTaxAttr);

  f.setEnterHook([this](FieldEvent& ev) { mainEntered(ev); });
  f.setLeaveHook([this](FieldEvent& ev) { mainLeft(ev); });
  forms_[kMainForm] = std::move(form);
}

void RoForms::buildParts(const ui::FormSettings& settings) {
  auto form = newForm(settings);
  ui::EntryForm& f = *form;
  f.setArea(partsWindow().inner());
  f.colours().area = colours_.windowText;
  for (int n = 1; n <= kPartsLines; ++n) {
    PartsLine& line = working_.Parts[n - 1];
    f.numberField(n, 3, kQuantity, line.Qty)
        .help(hi::partslines::kQty)
        .options(kNumericOvertype)
        .range(BcdReal(), BcdReal());
    f.textField(n, 10, 20, line.PartNumber).help(hi::partslines::kPartNumber);
    f.textField(n, 33, 20, line.Description).help(hi::partslines::kDescription);
    f.numberField(n, 56, kLineMoney, line.UnitRetail)
        .help(hi::partslines::kUnitRetail)
        .options(kNumericOvertype)
        .range(BcdReal(), BcdReal());
    f.numberField(n, 68, kLineMoney, line.UnitCost)
        .help(hi::partslines::kUnitCost)
        .options(kNumericOvertype | kProtected)
        .range(BcdReal(), BcdReal());
  }
  f.setEnterHook([this](FieldEvent& ev) { partsEntered(ev); });
  f.setLeaveHook([this](FieldEvent& ev) {
    if (ev.field % partsfield::kPerLine == partsfield::kPartNumber && onPartNumberLeave)
      onPartNumberLeave(ev, ev.field / partsfield::kPerLine + 1);
  });
  forms_[kPartsForm] = std::move(form);
}

void RoForms::buildLube(const ui::FormSettings& settings) {
  auto form = newForm(settings);
  ui::EntryForm& f = *form;
  RepairOrder& w = working_;
  f.setArea(lubeWindow().inner());
  f.colours().area = colours_.windowText;
  struct Lube {
    const char* prompt;
    int row, promptCol, col;
    const char* picture;
    int help;
    BcdReal& value;
  };
  const Lube lube[] = {
      {"Gal Anti-Frz.-", 2, 2, 18, kQuantity, hi::lube::kAntiFreezeGallons, w.AntiFreezeGallons},
      {"$/gal -", 2, 29, 38, "$999.99", hi::lube::kAntiFreezePerGallon, w.AntiFreezePerGallon},
      {"Qts Oil -", 3, 2, 18, kQuantity, hi::lube::kOilQuarts, w.OilQuarts},
      {"$/Qt -", 3, 29, 38, "$999.99", hi::lube::kOilPerQuart, w.OilPerQuart},
      {"Qt ATF(lube)-", 4, 2, 18, kQuantity, hi::lube::kAtfQuarts, w.AtfQuarts},
      {"$/Qt -", 4, 29, 38, "$999.99", hi::lube::kAtfPerQuart, w.AtfPerQuart},
      {"Shop Supplies -", 5, 20, 36, kLineMoney, hi::lube::kShopSupplies, w.ShopSupplies},
      {"Inspect Fee--", 6, 20, 39, "$99.99", hi::lube::kInspectionFee, w.InspectionFee},
      {"Waste ---", 7, 20, 36, kLineMoney, hi::lube::kWasteCharge, w.WasteCharge},
  };
  for (const Lube& l : lube)
    f.numberField(l.row, l.col, l.picture, l.value)
        .prompt(l.prompt, l.row, l.promptCol)
        .help(l.help)
        .options(kNumericOvertype)
        .range(BcdReal(), BcdReal());
  f.setEnterHook([this](FieldEvent& ev) { lubeEntered(ev); });
  forms_[kLubeForm] = std::move(form);
}

void RoForms::buildLabor(const ui::FormSettings& settings) {
  auto form = newForm(settings);
  ui::EntryForm& f = *form;
  f.setArea(laborWindow().inner());
  f.colours().area = colours_.windowText;
  for (int n = 1; n <= kLaborLines; ++n) {
    LaborLine& line = working_.Labor[n - 1];
    f.textField(n, 3, 54, line.Procedure).help(hi::labor::kProcedure);
    f.numberField(n, 60, kLineMoney, line.Charge)
        .help(hi::labor::kCharge)
        .options(kNumericOvertype)
        .range(BcdReal(), BcdReal());
  }
  f.setEnterHook([this](FieldEvent& ev) { laborEntered(ev); });
  // Leaving any labor field: taxes and total with the labor subtotal as last computed; the
  // tax and total fields of the main form show below the labor window.
  f.setLeaveHook([this](FieldEvent&) {
    computeTaxesAndTotal(working_, state_.taxFractions);
    redrawMain({mainfield::kStateTax, mainfield::kFederalTax, mainfield::kTotal});
  });
  forms_[kLaborForm] = std::move(form);
}

void RoForms::buildSearch(const ui::FormSettings& settings) {
  auto form = newForm(settings);
  ui::EntryForm& f = *form;
  RepairOrder& w = working_;
  f.setArea(searchWindow().inner());
  f.colours().area = colours_.windowText;
  f.textField(1, 17, 6, w.RoNumber).prompt(" RO Number", 1, 1).help(hi::roSearch::kRoNumber);
  f.textField(2, 17, 20, w.LastName).prompt("*Last Name", 2, 1).help(hi::roSearch::kLastName);
  // The criterion is stored like the main form's HomePhone: empty when nothing was typed.
  f.pictureField(3, 17, kPhone, homePhoneRef(w.HomePhone))
      .prompt("*Home Phone", 3, 1)
      .help(hi::roSearch::kHomePhone);
  f.pictureField(4, 17, "!!!!!!!!!", w.License)
      .prompt("*License", 4, 1)
      .help(hi::roSearch::kLicense);
  f.pictureField(5, 17, "!!!!!!!!!!!!!!!!!", w.Vin).prompt("*VIN", 5, 1).help(hi::roSearch::kVin);
  f.textField(6, 17, 6, w.Mechanic).prompt("Mech.", 6, 1).help(hi::roSearch::kMechanic);
  f.textField(7, 17, 22, w.MakeModel).prompt("Make/Model", 7, 1).help(hi::roSearch::kMakeModel);
  f.textField(8, 17, 6, w.WrittenBy).prompt("Written By:", 8, 1).help(hi::roSearch::kWrittenBy);
  f.setEnterHook([this](FieldEvent& ev) { searchEntered(ev); });
  forms_[kSearchForm] = std::move(form);
}

// ---- settings after building ----------------------------------------------------------------

void RoForms::release(FormId id) {
  forms_[static_cast<std::size_t>(id)].reset();
}

void RoForms::applyAttributes(std::uint8_t prompt, std::uint8_t alternate) {
  for (auto& f : forms_)
    if (f) {
      f->colours().prompt = prompt;
      f->colours().dim = alternate;
    }
}

void RoForms::setHelp(const ui::HelpHook& help) {
  for (auto& f : forms_)
    if (f) f->setHelp(help);
}

// ---- hooks ----------------------------------------------------------------------------------

void RoForms::redrawMain(std::initializer_list<int> fields) {
  if (!built(kMainForm)) return;
  for (int i : fields) mainForm().redisplay(i);
}

void RoForms::computeTaxes(bool all) {
  computeTaxesAndTotal(working_, state_.taxFractions);
  if (all)
    redrawMain({mainfield::kPartsSubtotal, mainfield::kLubeSubtotal, mainfield::kLaborSubtotal,
                mainfield::kStateTax, mainfield::kFederalTax, mainfield::kTotal});
  else
    redrawMain({mainfield::kStateTax, mainfield::kFederalTax});
}

void RoForms::showHelpLine(const std::string& text) {
  scr_.showMessageLine(text, 3, kMessageColour);
}

void RoForms::showSubScreenLegend() {
  scr_.showMessageLine(std::string(80, ' '), 2, kMessageColour);
  scr_.showMessageLine(kSubScreenLegend, 2, kMessageColour);
}

void RoForms::mainEntered(FieldEvent& ev) {
  switch (ev.field) {
    case mainfield::kLubeScreen:
      computePartsSums(working_);
      break;
    case mainfield::kLaborScreen:
      lubeSubtotal_ = computeLube(working_);
      break;
    case mainfield::kSublet:
      computeLaborSubtotal(working_);
      break;
    default:
      break;
  }
  computeTaxes(true);
  scr_.showMessageLine(kMainLegend, 2, kMessageColour);
  if (ev.field >= 0 && ev.field < mainfield::kCount)
    showHelpLine(kMainHelp[static_cast<std::size_t>(ev.field)]);
}

void RoForms::mainLeft(FieldEvent&) {
  computeTaxes(true);
}

void RoForms::partsEntered(FieldEvent& ev) {
  const int line = ev.field / partsfield::kPerLine + 1;
  showSubScreenLegend();
  switch (ev.field % partsfield::kPerLine) {
    case partsfield::kQty:
      showHelpLine(linePrefix(line) + " Enter the Quantity");
      break;
    case partsfield::kPartNumber:
      showHelpLine("Enter the Part Number.");
      if (onPartNumberEnter) onPartNumberEnter(ev, line);
      break;
    case partsfield::kDescription:
      showHelpLine("Enter The Part Description.");
      break;
    case partsfield::kUnitRetail:
      showHelpLine("Enter the PER UNIT Retail charge for this part.");
      break;
    default:
      showHelpLine("Enter the Part Cost");
      break;
  }
}

void RoForms::lubeEntered(FieldEvent& ev) {
  showSubScreenLegend();
  if (ev.field >= 0 && ev.field < lubefield::kCount)
    showHelpLine(kLubeHelp[static_cast<std::size_t>(ev.field)]);
}

void RoForms::laborEntered(FieldEvent& ev) {
  showSubScreenLegend();
  if (ev.field % laborfield::kPerLine == laborfield::kProcedure)
    showHelpLine(linePrefix(ev.field / laborfield::kPerLine + 1) + "  Enter the Labor Procedure.");
  else
    showHelpLine("Enter the Charge for this Procedure.");
}

void RoForms::searchEntered(FieldEvent& ev) {
  scr_.showMessageLine(kSearchLegend1, 1, kMessageColour);
  scr_.showMessageLine(kSearchLegend2, 2, kMessageColour);
  if (ev.field >= 0 && ev.field < searchfield::kCount)
    showHelpLine(kSearchHelp[static_cast<std::size_t>(ev.field)]);
}

}  // namespace ferrolin::ro
