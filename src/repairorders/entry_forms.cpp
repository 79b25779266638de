/*
 * Builds the five repair-order entry forms (main, parts, lube, labor, search) from constant row
 * tables and connects their enter and leave hooks to the totals arithmetic. The forms share one
 * working record and a lube subtotal kept beside it, and their fields are bound to that storage
 * rather than to copies. The constructor clears the storage, makes the four framed windows and
 * then builds the forms, which take their areas from those windows. While a form runs, its hooks
 * recompute sums, redraw the affected main-form fields and rewrite the message lines. A table's
 * order is also its field numbering, which the hooks use to find hints and line numbers.
 */
#include "repairorders/entry_forms.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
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

// For amounts of the main form. It has one more whole digit than kLineMoney, the picture of a
// single parts or labor line.
constexpr const char* kMoney = "$99,999.99";
constexpr const char* kLineMoney = "$9,999.99";
constexpr const char* kQuantity = "999";
// Fourteen characters, as many as the PString<14> behind HomePhone. checkPhone reads fixed
// positions of this layout, so the two must change together.
constexpr const char* kPhone = "(999) 999-9999";
constexpr const char* kDate = "MM/dd/yy";
constexpr const char* kTime = "HH:mm";

// Where each form lies on the screen: the main form from row 3 (form row r on screen row
// r + 2); the others inside their framed windows.
constexpr ui::WindowRect kMainArea{1, 3, 80, 25};
// Covers screen rows 8 to 21. The columns of kPartsRows are placed for its full 80-column width.
constexpr ui::WindowRect kPartsWindow{1, 8, 80, 21};
// Nine rows high, which leaves seven inside the frame. kLubeRows already uses form rows 2 to 7, so
// another row at the end needs a taller window.
constexpr ui::WindowRect kLubeWindow{12, 12, 60, 20};
// Ends on screen row 19. The tax and total fields of the main form lie on form rows 19 to 21, that
// is screen rows 21 to 23, and so stay visible while the labor window is open.
constexpr ui::WindowRect kLaborWindow{5, 8, 76, 19};
constexpr ui::WindowRect kSearchWindow{13, 3, 60, 14};

// ---- the row tables -------------------------------------------------------------------------

// How a row's field edits its value.
enum class Kind { Text, Picture, Number, Date, Time, SubScreen };

// The storage a row edits in its record: a string, a BcdReal or a 32-bit date or time.
// Built from a member pointer (&RepairOrder::Vin), so the table names the member.
template <typename Rec>
struct Member {
  // At most one of these three accessors is set, by the constructor that matches the member's
  // type. addRow calls the one its Kind needs; if kind and member type disagree, it calls an empty
  // std::function, which throws std::bad_function_call while the form is being built.
  std::function<ui::TextRef(Rec&)> text;
  std::function<BcdReal&(Rec&)> number;
  std::function<ui::IntRef(Rec&)> integer;
  // That value is no member of RepairOrder, so no member pointer can name it. addRow tests this
  // flag before it would call number, which is empty in such a row.
  bool lubeSubtotal = false;  // the working LubeSubtotal beside the record

  // Used by SubScreen rows, which edit no storage, and by the two helper functions below that fill
  // in a member by hand.
  Member() = default;
  // The constructors are not explicit, so a table can write .member = &RO::Vin and get the
  // conversion. The length N is deduced, which lets one constructor serve strings of every
  // declared size.
  template <std::size_t N>
  Member(PString<N> Rec::*m)  // NOLINT: the tables name members directly
      : text([m](Rec& r) { return ui::TextRef(r.*m); }) {}
  // The written return type matters: without it the lambda would give a copy of the number instead
  // of the record's own storage.
  Member(BcdReal Rec::*m)  // NOLINT
      : number([m](Rec& r) -> BcdReal& { return r.*m; }) {}
  // Serves dates and times alike; the row's Kind decides which of the two the field shows.
  Member(LeInt32 Rec::*m)  // NOLINT
      : integer([m](Rec& r) { return ui::IntRef(r.*m); }) {}
};

// Declared ahead because homePhone() needs it for the tables, while its body stands after them.
ui::TextRef homePhoneRef(PString<14>& phone);

// HomePhone, kept as trimmedPhone() gives it.
Member<RepairOrder> homePhone() {
  // Starts from an empty accessor instead of &RO::HomePhone, because the plain conversion would
  // store the image untrimmed.
  Member<RepairOrder> m;
  m.text = [](RepairOrder& r) { return homePhoneRef(r.HomePhone); };
  return m;
}

// Marks the row that shows the lube subtotal. addRow then binds the field to the BcdReal passed to
// it instead of asking the record.
Member<RepairOrder> lubeSubtotalValue() {
  Member<RepairOrder> m;
  m.lubeSubtotal = true;
  return m;
}

// One field of a form. On the line screens (parts, labor) a row is one column of every
// line: its row is the line, it has no prompt, and a numbered hint follows "Line:nn".
template <typename Id, typename Rec>
struct Row {
  // Must equal the entry's index in its table: addRow compares it with the count of fields already
  // added, and hintOf indexes the table with the field number. The tables use designated
  // initializers, so their entries must also name the members in the order declared here.
  Id id;
  // An empty prompt makes addRow skip the prompt call, and promptRow and promptCol then have no
  // effect.
  const char* prompt = "";
  int promptRow = 0, promptCol = 0;
  // Counted from 1 within the form's area, not on the screen. The parts and labor tables leave row
  // at 0, since their builders pass the line number in its place.
  int row = 0, col = 0;
  Kind kind = Kind::Text;
  const char* picture = "";  // Picture, Number, Date and Time rows
  int width = 0;             // Text and SubScreen rows
  // Left out for SubScreen rows, which only open another form.
  Member<Rec> member{};
  unsigned options = 0;
  int help = 0;
  const char* hint = "";  // message line 3 while the cursor is in the field
  // Set on the first column of the parts and labor tables, so the line number is announced once as
  // the cursor comes to a line's first field.
  bool numbered = false;
  // Null means the field has no check of its own. The search form leaves it null for the phone, so
  // part of a number is accepted there as a criterion.
  ui::FieldError (*check)(const std::string&) = nullptr;
  std::uint8_t attr = 0;  // 0: the form's field colour
};

using MainRow = Row<mainfield::Id, RepairOrder>;
using PartsRow = Row<partsfield::Id, PartsLine>;
using LubeRow = Row<lubefield::Id, RepairOrder>;
using LaborRow = Row<laborfield::Id, LaborLine>;
using SearchRow = Row<searchfield::Id, RepairOrder>;

using RO = RepairOrder;
namespace mf = mainfield;

// clang-format off
const std::array<MainRow, mf::kCount> kMainRows = {{
  {.id = mf::kRoNumber,      .prompt = "RO Number",
   .promptRow = 1,  .promptCol = 1,  .row = 1,  .col = 14, .kind = Kind::Text,      .width = 6,
   .member = &RO::RoNumber,       .options = kProtected,       .help = hi::roform::kRoNumber},
  {.id = mf::kVin,           .prompt = "VIN",
   .promptRow = 2,  .promptCol = 1,  .row = 2,  .col = 7,  .kind = Kind::Picture,   .picture = "!!!!!!!!!!!!!!!!!",
   .member = &RO::Vin,                                         .help = hi::roform::kVin,
   .hint = "Enter the Vehicle ID # (or any number of characters to do a KEY search)"},
  {.id = mf::kMileage,       .prompt = "Mileage",
   .promptRow = 2,  .promptCol = 26, .row = 2,  .col = 36, .kind = Kind::Picture,   .picture = "9999999",
   .member = &RO::Mileage,                                     .help = hi::roform::kMileage,
   .hint = "Enter the Mileage"},
  {.id = mf::kMechanic,      .prompt = "Mech.",
   .promptRow = 2,  .promptCol = 45, .row = 2,  .col = 53, .kind = Kind::Text,      .width = 6,
   .member = &RO::Mechanic,                                    .help = hi::roform::kMechanic,
   .hint = "Enter the Mech."},
  {.id = mf::kLicense,       .prompt = "License",
   .promptRow = 2,  .promptCol = 61, .row = 2,  .col = 70, .kind = Kind::Picture,   .picture = "!!!!!!!!!",
   .member = &RO::License,                                     .help = hi::roform::kLicense,
   .hint = "Enter the License Number"},
  {.id = mf::kModelYear,     .prompt = "Year",
   .promptRow = 3,  .promptCol = 1,  .row = 3,  .col = 8,  .kind = Kind::Picture,   .picture = "99",
   .member = &RO::ModelYear,                                   .help = hi::roform::kModelYear,
   .hint = "Enter the Model year"},
  {.id = mf::kMakeModel,     .prompt = "Make/Model",
   .promptRow = 3,  .promptCol = 12, .row = 3,  .col = 25, .kind = Kind::Text,      .width = 22,
   .member = &RO::MakeModel,                                   .help = hi::roform::kMakeModel,
   .hint = "Enter the Make and Model"},
  {.id = mf::kWrittenBy,     .prompt = "Written By:",
   .promptRow = 3,  .promptCol = 50, .row = 3,  .col = 64, .kind = Kind::Text,      .width = 6,
   .member = &RO::WrittenBy,                                   .help = hi::roform::kWrittenBy,
   .hint = "Enter the Initials of the writer"},
  {.id = mf::kFirstUseDate,  .prompt = "Date of first use",
   .promptRow = 4,  .promptCol = 1,  .row = 4,  .col = 21, .kind = Kind::Date,      .picture = kDate,
   .member = &RO::FirstUseDate,                                .help = hi::roform::kFirstUseDate,
   .hint = "Enter the date of first use as Mo/Da/Yr"},
  {.id = mf::kLastName,      .prompt = "Last Name",
   .promptRow = 5,  .promptCol = 1,  .row = 5,  .col = 13, .kind = Kind::Text,      .width = 20,
   .member = &RO::LastName,                                    .help = hi::roform::kLastName,
   .hint = "Enter Last Name (or any number of characters to do a KEY search)"},
  {.id = mf::kFirstName,     .prompt = "First Name",
   .promptRow = 5,  .promptCol = 35, .row = 5,  .col = 48, .kind = Kind::Text,      .width = 20,
   .member = &RO::FirstName,                                   .help = hi::roform::kFirstName,
   .hint = "Enter First Name "},
  {.id = mf::kMiddleInitial, .prompt = "MI",
   .promptRow = 5,  .promptCol = 72, .row = 5,  .col = 76, .kind = Kind::Picture,   .picture = "A",
   .member = &RO::MiddleInitial,                               .help = hi::roform::kMiddleInitial,
   .hint = "Enter Middle Initial"},
  {.id = mf::kAddress,       .prompt = "Address",
   .promptRow = 6,  .promptCol = 1,  .row = 6,  .col = 11, .kind = Kind::Text,      .width = 30,
   .member = &RO::Address,                                     .help = hi::roform::kAddress,
   .hint = "Enter Address"},
  {.id = mf::kCity,          .prompt = "City",
   .promptRow = 7,  .promptCol = 1,  .row = 7,  .col = 8,  .kind = Kind::Text,      .width = 20,
   .member = &RO::City,                                        .help = hi::roform::kCity,
   .hint = "Enter City"},
  {.id = mf::kState,         .prompt = "State",
   .promptRow = 7,  .promptCol = 32, .row = 7,  .col = 39, .kind = Kind::Picture,   .picture = "AA",
   .member = &RO::State,                                       .help = hi::roform::kState,
   .hint = "Enter State"},
  {.id = mf::kZip,           .prompt = "Zip",
   .promptRow = 7,  .promptCol = 44, .row = 7,  .col = 49, .kind = Kind::Picture,   .picture = "99999",
   .member = &RO::Zip,                                         .help = hi::roform::kZip,
   .hint = "Enter Zip code", .check = checkZip},
  {.id = mf::kHomePhone,     .prompt = "Home Phone",
   .promptRow = 8,  .promptCol = 1,  .row = 8,  .col = 14, .kind = Kind::Picture,   .picture = kPhone,
   .member = homePhone(),                                      .help = hi::roform::kHomePhone,
   .hint = "Enter Home Phone", .check = checkPhone},
  {.id = mf::kBusinessPhone, .prompt = "Business Phone",
   .promptRow = 8,  .promptCol = 30, .row = 8,  .col = 47, .kind = Kind::Picture,   .picture = kPhone,
   .member = &RO::BusinessPhone,                               .help = hi::roform::kBusinessPhone,
   .hint = "Enter Business Phone", .check = checkPhone},
  {.id = mf::kBusinessExt,   .prompt = "Ext. ",
   .promptRow = 8,  .promptCol = 63, .row = 8,  .col = 68, .kind = Kind::Text,      .width = 4,
   .member = &RO::BusinessExt,                                 .help = hi::roform::kBusinessExt,
   .hint = "Enter Business Extension"},
  {.id = mf::kDueDate,       .prompt = "Repair Due Date",
   .promptRow = 10, .promptCol = 1,  .row = 10, .col = 18, .kind = Kind::Date,      .picture = kDate,
   .member = &RO::DueDate,                                     .help = hi::roform::kDueDate,
   .hint = "Enter Repair Date"},
  {.id = mf::kTimePromised,  .prompt = "Time Promised",
   .promptRow = 10, .promptCol = 29, .row = 10, .col = 45, .kind = Kind::Time,      .picture = kTime,
   .member = &RO::TimePromised,                                .help = hi::roform::kTimePromised,
   .hint = "Enter the Time Promised"},
  {.id = mf::kNotes,         .prompt = "Notes",
   .promptRow = 12, .promptCol = 1,  .row = 12, .col = 9,  .kind = Kind::Text,      .width = 34,
   .member = &RO::Notes,                                       .help = hi::roform::kNotes,
   .hint = "Enter notes (up to 34 characters)"},
  {.id = mf::kPartsScreen,   .prompt = "Parts",
   .promptRow = 13, .promptCol = 1,  .row = 13, .col = 10, .kind = Kind::SubScreen, .width = 2,
                                                               .help = hi::roform::kPartsScreen,
   .hint = "Press <Enter> to display the parts entry screen. "},
  {.id = mf::kLubeScreen,    .prompt = "AFrz,Oil,ATF(lube) ",
   .promptRow = 13, .promptCol = 15, .row = 13, .col = 34, .kind = Kind::SubScreen, .width = 2,
                                                               .help = hi::roform::kLubeScreen,
   .hint = "Press <Enter> to display the Anti-Freeze, Oil and ATF(lube) screen."},
  {.id = mf::kLaborScreen,   .prompt = "Labor Description",
   .promptRow = 13, .promptCol = 38, .row = 13, .col = 57, .kind = Kind::SubScreen, .width = 2,
                                                               .help = hi::roform::kLaborScreen,
   .hint = "Press <Enter> to display  the Labor Description screen"},
  {.id = mf::kPartsSubtotal, .prompt = "Parts Subtotal ................",
   .promptRow = 14, .promptCol = 15, .row = 14, .col = 50, .kind = Kind::Number,    .picture = kMoney,
   .member = &RO::PartsSubtotal,  .options = kProtected,       .help = hi::roform::kPartsSubtotal},
  {.id = mf::kLubeSubtotal,  .prompt = "AntiFrz.,Oil ATF(lube) Subtotal .......",
   .promptRow = 15, .promptCol = 15, .row = 15, .col = 50, .kind = Kind::Number,    .picture = kMoney,
   .member = lubeSubtotalValue(), .options = kProtected,       .help = hi::roform::kLubeSubtotal},
  {.id = mf::kLaborSubtotal, .prompt = "Labor Subtotal ................",
   .promptRow = 16, .promptCol = 15, .row = 16, .col = 50, .kind = Kind::Number,    .picture = kMoney,
   .member = &RO::LaborSubtotal,  .options = kProtected,       .help = hi::roform::kLaborSubtotal},
  {.id = mf::kSublet,        .prompt = "Sublet repairs ................",
   .promptRow = 17, .promptCol = 15, .row = 17, .col = 50, .kind = Kind::Number,    .picture = kMoney,
   .member = &RO::Sublet,         .options = kNumericOvertype, .help = hi::roform::kSublet,
   .hint = "Enter the Sublet Repairs "},
  {.id = mf::kTowing,        .prompt = "Towing ........................",
   .promptRow = 18, .promptCol = 15, .row = 18, .col = 50, .kind = Kind::Number,    .picture = kMoney,
   .member = &RO::Towing,         .options = kNumericOvertype, .help = hi::roform::kTowing,
   .hint = "Enter the Towing Charge"},
  {.id = mf::kStateTax,      .prompt = "State Tax ........................",
   .promptRow = 19, .promptCol = 15, .row = 19, .col = 50, .kind = Kind::Number,    .picture = kMoney,
   .member = &RO::StateTax,       .options = kProtected,       .help = hi::roform::kStateTax},
  {.id = mf::kFederalTax,    .prompt = "Federal Tax ......................",
   .promptRow = 20, .promptCol = 15, .row = 20, .col = 50, .kind = Kind::Number,    .picture = kMoney,
   .member = &RO::FederalTax,     .options = kProtected,       .help = hi::roform::kFederalTax,
   .attr = kFederalTaxAttr},
  {.id = mf::kTotal,         .prompt = "Total ...........................",
   .promptRow = 21, .promptCol = 15, .row = 21, .col = 50, .kind = Kind::Number,    .picture = kMoney,
   .member = &RO::Total,          .options = kProtected,       .help = hi::roform::kTotal},
}};

namespace pf = partsfield;
// One entry per column; buildParts repeats the set for every line. Columns must not overlap:
// kUnitRetail starts at 56 and its nine-character picture ends at 64, and kUnitCost runs from 68
// to 76.
const std::array<PartsRow, pf::kPerLine> kPartsRows = {{
  {.id = pf::kQty,
   .col = 3,  .kind = Kind::Number, .picture = kQuantity,
   .member = &PartsLine::Qty,         .options = kNumericOvertype,              .help = hi::partslines::kQty,
   .hint = " Enter the Quantity", .numbered = true},
  {.id = pf::kPartNumber,
   .col = 10, .kind = Kind::Text,   .width = 20,
   .member = &PartsLine::PartNumber,                                            .help = hi::partslines::kPartNumber,
   .hint = "Enter the Part Number."},
  {.id = pf::kDescription,
   .col = 33, .kind = Kind::Text,   .width = 20,
   .member = &PartsLine::Description,                                           .help = hi::partslines::kDescription,
   .hint = "Enter The Part Description."},
  {.id = pf::kUnitRetail,
   .col = 56, .kind = Kind::Number, .picture = kLineMoney,
   .member = &PartsLine::UnitRetail,  .options = kNumericOvertype,              .help = hi::partslines::kUnitRetail,
   .hint = "Enter the PER UNIT Retail charge for this part."},
  {.id = pf::kUnitCost,
   .col = 68, .kind = Kind::Number, .picture = kLineMoney,
   .member = &PartsLine::UnitCost,    .options = kNumericOvertype | kProtected, .help = hi::partslines::kUnitCost,
   .hint = "Enter the Part Cost"},
}};

namespace lf = lubefield;
// These rows edit the working record directly. The form has no leave hook, so the lube subtotal is
// brought up to date by mainEntered when the cursor reaches the labor field of the main form.
const std::array<LubeRow, lf::kCount> kLubeRows = {{
  {.id = lf::kAntiFreezeGallons,   .prompt = "Gal Anti-Frz.-",
   .promptRow = 2, .promptCol = 2,  .row = 2, .col = 18, .kind = Kind::Number, .picture = kQuantity,
   .member = &RO::AntiFreezeGallons,   .options = kNumericOvertype, .help = hi::lube::kAntiFreezeGallons,
   .hint = "Enter Gal. of AntiFrz."},
  {.id = lf::kAntiFreezePerGallon, .prompt = "$/gal -",
   .promptRow = 2, .promptCol = 29, .row = 2, .col = 38, .kind = Kind::Number, .picture = "$999.99",
   .member = &RO::AntiFreezePerGallon, .options = kNumericOvertype, .help = hi::lube::kAntiFreezePerGallon,
   .hint = "Enter Cost per Gallon."},
  {.id = lf::kOilQuarts,           .prompt = "Qts Oil -",
   .promptRow = 3, .promptCol = 2,  .row = 3, .col = 18, .kind = Kind::Number, .picture = kQuantity,
   .member = &RO::OilQuarts,           .options = kNumericOvertype, .help = hi::lube::kOilQuarts,
   .hint = "Enter Quarts of Oil."},
  {.id = lf::kOilPerQuart,         .prompt = "$/Qt -",
   .promptRow = 3, .promptCol = 29, .row = 3, .col = 38, .kind = Kind::Number, .picture = "$999.99",
   .member = &RO::OilPerQuart,         .options = kNumericOvertype, .help = hi::lube::kOilPerQuart,
   .hint = "Enter Cost per Quart."},
  {.id = lf::kAtfQuarts,           .prompt = "Qt ATF(lube)-",
   .promptRow = 4, .promptCol = 2,  .row = 4, .col = 18, .kind = Kind::Number, .picture = kQuantity,
   .member = &RO::AtfQuarts,           .options = kNumericOvertype, .help = hi::lube::kAtfQuarts,
   .hint = "Enter quarts of ATF(lube)."},
  {.id = lf::kAtfPerQuart,         .prompt = "$/Qt -",
   .promptRow = 4, .promptCol = 29, .row = 4, .col = 38, .kind = Kind::Number, .picture = "$999.99",
   .member = &RO::AtfPerQuart,         .options = kNumericOvertype, .help = hi::lube::kAtfPerQuart,
   .hint = "Enter Cost per quart."},
  {.id = lf::kShopSupplies,        .prompt = "Shop Supplies -",
   .promptRow = 5, .promptCol = 20, .row = 5, .col = 36, .kind = Kind::Number, .picture = kLineMoney,
   .member = &RO::ShopSupplies,        .options = kNumericOvertype, .help = hi::lube::kShopSupplies,
   .hint = "Enter the Cost of Shop Supplies Used."},
  {.id = lf::kInspectionFee,       .prompt = "Inspect Fee--",
   .promptRow = 6, .promptCol = 20, .row = 6, .col = 39, .kind = Kind::Number, .picture = "$99.99",
   .member = &RO::InspectionFee,       .options = kNumericOvertype, .help = hi::lube::kInspectionFee,
   .hint = "Enter the State Inspection Fee."},
  {.id = lf::kWasteCharge,         .prompt = "Waste ---",
   .promptRow = 7, .promptCol = 20, .row = 7, .col = 36, .kind = Kind::Number, .picture = kLineMoney,
   .member = &RO::WasteCharge,         .options = kNumericOvertype, .help = hi::lube::kWasteCharge,
   .hint = "Enter the Hazardous Waste Charge."},
}};

namespace bf = laborfield;
// Two columns per line: the procedure takes columns 3 to 56 and the charge 60 to 68. buildLabor
// repeats them for every labor line.
const std::array<LaborRow, bf::kPerLine> kLaborRows = {{
  {.id = bf::kProcedure,
   .col = 3,  .kind = Kind::Text,   .width = 54,
   .member = &LaborLine::Procedure,                              .help = hi::labor::kProcedure,
   .hint = "  Enter the Labor Procedure.", .numbered = true},
  {.id = bf::kCharge,
   .col = 60, .kind = Kind::Number, .picture = kLineMoney,
   .member = &LaborLine::Charge,    .options = kNumericOvertype, .help = hi::labor::kCharge,
   .hint = "Enter the Charge for this Procedure."},
}};

namespace sf = searchfield;
// The Home Phone criterion is kept like the main form's HomePhone: empty when nothing was typed.
const std::array<SearchRow, sf::kCount> kSearchRows = {{
  {.id = sf::kRoNumber,  .prompt = " RO Number",
   .promptRow = 1, .promptCol = 1, .row = 1, .col = 17, .kind = Kind::Text,    .width = 6,
   .member = &RO::RoNumber,  .help = hi::roSearch::kRoNumber,
   .hint = "Enter Repair Order Number"},
  {.id = sf::kLastName,  .prompt = "*Last Name",
   .promptRow = 2, .promptCol = 1, .row = 2, .col = 17, .kind = Kind::Text,    .width = 20,
   .member = &RO::LastName,  .help = hi::roSearch::kLastName,
   .hint = "Enter Last Name"},
  {.id = sf::kHomePhone, .prompt = "*Home Phone",
   .promptRow = 3, .promptCol = 1, .row = 3, .col = 17, .kind = Kind::Picture, .picture = kPhone,
   .member = homePhone(),    .help = hi::roSearch::kHomePhone,
   .hint = "Enter the Home Phone Number -- Only last 7 used in match"},
  {.id = sf::kLicense,   .prompt = "*License",
   .promptRow = 4, .promptCol = 1, .row = 4, .col = 17, .kind = Kind::Picture, .picture = "!!!!!!!!!",
   .member = &RO::License,   .help = hi::roSearch::kLicense,
   .hint = "Enter License Number"},
  {.id = sf::kVin,       .prompt = "*VIN",
   .promptRow = 5, .promptCol = 1, .row = 5, .col = 17, .kind = Kind::Picture, .picture = "!!!!!!!!!!!!!!!!!",
   .member = &RO::Vin,       .help = hi::roSearch::kVin,
   .hint = "Enter VIN Number"},
  {.id = sf::kMechanic,  .prompt = "Mech.",
   .promptRow = 6, .promptCol = 1, .row = 6, .col = 17, .kind = Kind::Text,    .width = 6,
   .member = &RO::Mechanic,  .help = hi::roSearch::kMechanic,
   .hint = "Enter the assigned Mechanic"},
  {.id = sf::kMakeModel, .prompt = "Make/Model",
   .promptRow = 7, .promptCol = 1, .row = 7, .col = 17, .kind = Kind::Text,    .width = 22,
   .member = &RO::MakeModel, .help = hi::roSearch::kMakeModel,
   .hint = "Enter the Make/model "},
  {.id = sf::kWrittenBy, .prompt = "Written By:",
   .promptRow = 8, .promptCol = 1, .row = 8, .col = 17, .kind = Kind::Text,    .width = 6,
   .member = &RO::WrittenBy, .help = hi::roSearch::kWrittenBy,
   .hint = "Enter Written By "},
}};
// clang-format on

constexpr const char* kSearchLegend1 =
    "Push \"END\" to start your search or \"ESC\" to exit.  You may do a search on ";
// Finishes the sentence begun in kSearchLegend1, so the two must be shown on neighbouring message
// lines. The asterisk refers to the prompts of kSearchRows that begin with one.
constexpr const char* kSearchLegend2 =
    "the first few characters of any of the above entries tagged with a \"*\".";

// Adds one row's field to the form at form row `row`: the field's number in the form must be
// `position` (the row's id, or its place among the lines), so a table out of order stops
// the start-up instead of editing the wrong member.
template <typename Id, typename Rec>
ui::Field& addRow(ui::EntryForm& f, const Row<Id, Rec>& r, int position, int row, Rec& rec,
                  BcdReal& lubeSubtotal) {
  if (f.fieldCount() != position)
    throw ProgramExit(kExitFatal,
                      "entry form table out of order at field " + std::to_string(f.fieldCount()));
  // Each kind has its own creating call with its own arguments. The pointer keeps the result so
  // that the settings after the switch are written once for all kinds.
  ui::Field* field = nullptr;
  switch (r.kind) {
    case Kind::Text:
      field = &f.textField(row, r.col, r.width, r.member.text(rec));
      break;
    case Kind::Picture:
      field = &f.pictureField(row, r.col, r.picture, r.member.text(rec));
      break;
    case Kind::Number:
      // Both branches are references to a BcdReal, so the field is given the real storage in
      // either case, not a temporary.
      field = &f.numberField(row, r.col, r.picture,
                             r.member.lubeSubtotal ? lubeSubtotal : r.member.number(rec));
      field->range(BcdReal(), BcdReal());
      break;
    case Kind::Date:
      field = &f.dateField(row, r.col, r.picture, r.member.integer(rec));
      break;
    case Kind::Time:
      field = &f.timeField(row, r.col, r.picture, r.member.integer(rec));
      break;
    case Kind::SubScreen:
      // No accessor is called here, because the member of such a row is empty.
      field = &f.subScreenField(row, r.col, r.width);
      break;
  }
  // Tests the first character rather than the pointer, since the default is an empty string and
  // not null.
  if (r.prompt[0] != '\0') field->prompt(r.prompt, r.promptRow, r.promptCol);
  field->help(r.help);
  // Zero options, like a null check or a zero attribute below, leave the field as it was created.
  if (r.options != 0) field->options(r.options);
  if (r.check != nullptr) field->check(r.check);
  if (r.attr != 0) field->attr(r.attr);
  return *field;
}

// "Line:" and the line number right-aligned in two columns.
std::string linePrefix(int line) {
  std::string n = std::to_string(line);
  return "Line:" + std::string(n.size() < 2 ? 2 - n.size() : 0, ' ') + n;
}

// A row's hint; on the line screens "Line:nn" goes before a numbered one.
template <typename Id, typename Rec, std::size_t N>
std::string hintOf(const std::array<Row<Id, Rec>, N>& rows, int index, int line = 0) {
  // An index outside the table gives an empty text, which blanks the message line. The negative
  // case is tested before the cast to size_t, which would turn it into a large index.
  if (index < 0 || index >= static_cast<int>(N)) return "";
  const auto& r = rows[static_cast<std::size_t>(index)];
  return r.numbered ? linePrefix(line) + r.hint : std::string(r.hint);
}

// The whole rectangle must lie on the 80 x 25 screen. Three by three is the least that leaves a
// cell inside the frame.
bool windowFits(const ui::WindowRect& r) {
  return r.left >= 1 && r.top >= 1 && r.right <= 80 && r.bottom <= 25 && r.width() >= 3 &&
         r.height() >= 3;
}

// The phone's storage: HomePhone trimmed of its trailing blanks and literals.
ui::TextRef homePhoneRef(PString<14>& phone) {
  // Only the writing side is replaced; reading stays that of the plain string. The lambda keeps a
  // reference to the phone, so the record must outlive every field bound to it.
  ui::TextRef ref(phone);
  ref.set = [&phone](const std::string& image) { phone.assign(trimmedPhone(image)); };
  return ref;
}

}  // namespace

// ---- field checks ---------------------------------------------------------------------------

std::string trimmedPhone(const std::string& image) {
  // Strips from the end only, so literals before the last digit stay. A field left blank, "(   )
  // -    ", becomes empty, "(312) 555-    " becomes "(312) 555", and a full number is unchanged.
  // strchr also finds the terminating zero of its set, so trailing zero characters are removed
  // too.
  std::string s = image;
  while (!s.empty() && std::strchr(" ()-/", s.back()) != nullptr) s.pop_back();
  return s;
}

// Accepts a blank phone, seven digits alone, or seven digits with a full area code; anything
// between is reported as partial.
ui::FieldError checkPhone(const std::string& image) {
  // "(ppp) uuu-uuuu": the area code at positions 1..3, the number at 6..8 and 10..13.
  auto filled = [&image](std::initializer_list<int> positions) {
    // Counts characters that are not blank, without testing for digits. A position past the end
    // counts as blank, so an image shortened by trimmedPhone gives the same count as the padded
    // one.
    int n = 0;
    for (int p : positions)
      if (static_cast<std::size_t>(p) < image.size() && image[static_cast<std::size_t>(p)] != ' ')
        ++n;
    return n;
  };
  const int area = filled({1, 2, 3});
  const int number = filled({6, 7, 8, 10, 11, 12, 13});
  // Blank is accepted first, because the next test would refuse it for having no number.
  if (area == 0 && number == 0) return {};
  // "(   ) 555-0100" has area 0 and number 7 and passes. "(31 ) 555-0100" has area 2, and "(312)
  // -    " has number 0; both are partial.
  if ((area != 0 && area != 3) || number != 7) return ui::FieldError::of(ui::formerr::kPartial);
  return {};
}

// A blank field passes, so the zip code is optional.
ui::FieldError checkZip(const std::string& image) {
  const auto first = image.find_first_not_of(' ');
  // Looks for a blank after the first filled position: "802  " is partial, while "80202" has none
  // and passes.
  if (first != std::string::npos && image.find(' ', first) != std::string::npos)
    return ui::FieldError::of(ui::formerr::kPartial);
  return {};
}

// ---- building -------------------------------------------------------------------------------

RoForms::RoForms(prompts::Scrunit& scr, const ui::FormSettings& settings, const RoState& state,
                 RoFormColours colours)
    : scr_(scr), state_(state), colours_(colours) {
  // Done before any form is built, because the fields are bound to this storage. Filling by bytes
  // is right only while RepairOrder stays plain data, with no virtual functions and no members
  // that own memory.
  std::memset(static_cast<void*>(&working_), 0, sizeof working_);
  // Lies outside the record, so the fill above does not reach it.
  lubeSubtotal_ = BcdReal();

  // The sub-screen windows: the parts-lines window first, the only one that says so when
  // it cannot be made.
  const std::array<std::pair<ui::WindowRect, const char*>, 4> windows = {{
      {kPartsWindow, kPartsTitle},
      {kLubeWindow, kLubeTitle},
      {kLaborWindow, kLaborTitle},
      {kSearchWindow, ""},
  }};
  // The position in the list becomes the index in windows_, so reordering the list also changes
  // which window each slot holds and which one the i == 0 case reports.
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const auto& [rect, title] = windows[i];
    if (!windowFits(rect)) {
      // The message must be presented before the key is read; otherwise the program would wait on
      // a screen that does not show it yet.
      if (i == 0) {
        scr_.screen().writeAt(1, 25, kPartsWindowFailure, 0x0F);
        scr_.console().present();
        scr_.readKey();
      }
      // Ends the program for any of the four windows. Windows already made are released as the
      // constructor unwinds.
      throw ProgramExit(kExitHelpFile, "the repair-order entry windows cannot be made");
    }
    // The search window gets an empty title here.
    windows_[i] = std::make_unique<ui::Window>(scr_.console(), rect, ui::FrameChars::doubleLine(),
                                               title, colours_.windowFrame, colours_.windowText);
  }

  // Must follow the loop: all builders but buildMain ask their window for its inner area.
  buildMain(settings);
  buildParts(settings);
  buildLube(settings);
  buildLabor(settings);
  buildSearch(settings);
}

RoForms::~RoForms() = default;

// Common start of all five forms. The hooks installed here and in the builders capture this, so a
// form must not outlive its RoForms object, and that object must stay at its address.
std::unique_ptr<ui::EntryForm> RoForms::newForm(const ui::FormSettings& settings) {
  auto form = std::make_unique<ui::EntryForm>(scr_.console(), settings);
  // The program's settings carry the "INSERT ON" idle routine and the error display; forms
  // built without them get those of the screen utilities.
  if (!settings.idle) form->setIdle([this] { scr_.formIdle(); });
  // For codes 0 to 3 formError also clears the screen; other codes only show the message.
  if (!settings.error)
    form->setErrorHook([this](const std::string& message, int code, bool beep) {
      scr_.formError(message, code, beep);
    });
  // A reference to the form's own table; bindings made on a copy would be lost.
  ui::CommandTable& t = form->commands();
  t.bind(keys::PgUp, ui::formcmd::kPageUp);
  t.bind(keys::PgDn, ui::formcmd::kPageDown);
  // Alt-S does what Alt-B does: the program's beep-toggle command, or the kit's own toggle
  // where the program bound none.
  const int beep = t.lookup(keys::alt('B'));
  // The command is looked up once, at building time. If Alt-B is bound to something else later,
  // Alt-S keeps the earlier command.
  t.bind(keys::alt('S'), beep != ui::formcmd::kNone ? beep : ui::formcmd::kToggleBeep);
  return form;
}

void RoForms::buildMain(const ui::FormSettings& settings) {
  auto form = newForm(settings);
  ui::EntryForm& f = *form;
  f.setArea(kMainArea);
  // Here the row's id serves directly as the field number, since each entry gives exactly one
  // field.
  for (const MainRow& r : kMainRows) addRow(f, r, r.id, r.row, working_, lubeSubtotal_);
  f.setEnterHook([this](FieldEvent& ev) { mainEntered(ev); });
  f.setLeaveHook([this](FieldEvent& ev) { mainLeft(ev); });
  // Only the pointer moves; the form stays where it is, so what its fields and hooks refer to
  // remains valid. This slot is what release() empties.
  forms_[kMainForm] = std::move(form);
}

void RoForms::buildParts(const ui::FormSettings& settings) {
  auto form = newForm(settings);
  ui::EntryForm& f = *form;
  // Rows and columns of the table then count from the inside of the frame, so line n lies on inner
  // row n.
  f.setArea(partsWindow().inner());
  f.colours().area = colours_.windowText;
  // Lines outside and columns inside, because the field numbers run through all columns of a line
  // before the next line. Lines count from 1, but the Parts array from 0, hence n - 1.
  for (int n = 1; n <= kPartsLines; ++n)
    for (const PartsRow& r : kPartsRows)
      addRow(f, r, partsfield::of(n, r.id), n, working_.Parts[n - 1], lubeSubtotal_);
  f.setEnterHook([this](FieldEvent& ev) { partsEntered(ev); });
  // Acts only on the part number column. The callback is tested each time the field is left, so it
  // may be set after the form is built or not at all.
  f.setLeaveHook([this](FieldEvent& ev) {
    if (ev.field % partsfield::kPerLine == partsfield::kPartNumber && onPartNumberLeave)
      onPartNumberLeave(ev, ev.field / partsfield::kPerLine + 1);
  });
  forms_[kPartsForm] = std::move(form);
}

void RoForms::buildLube(const ui::FormSettings& settings) {
  auto form = newForm(settings);
  ui::EntryForm& f = *form;
  f.setArea(lubeWindow().inner());
  f.colours().area = colours_.windowText;
  for (const LubeRow& r : kLubeRows) addRow(f, r, r.id, r.row, working_, lubeSubtotal_);
  // Unlike the parts and labor forms, this one does nothing when a field is left.
  f.setEnterHook([this](FieldEvent& ev) { lubeEntered(ev); });
  forms_[kLubeForm] = std::move(form);
}

void RoForms::buildLabor(const ui::FormSettings& settings) {
  auto form = newForm(settings);
  ui::EntryForm& f = *form;
  f.setArea(laborWindow().inner());
  f.colours().area = colours_.windowText;
  // Same nesting as on the parts form: laborfield::of numbers both columns of a line before those
  // of the next.
  for (int n = 1; n <= kLaborLines; ++n)
    for (const LaborRow& r : kLaborRows)
      addRow(f, r, laborfield::of(n, r.id), n, working_.Labor[n - 1], lubeSubtotal_);
  f.setEnterHook([this](FieldEvent& ev) { laborEntered(ev); });
  // Leaving any labor field: taxes and total with the labor subtotal as last computed; the
  // tax and total fields of the main form show below the labor window.
  f.setLeaveHook([this](FieldEvent&) {
    // The labor subtotal itself is not summed here; mainEntered does that when the cursor reaches
    // the sublet field.
    computeTaxesAndTotal(working_, state_.taxFractions);
    redrawMain({mainfield::kStateTax, mainfield::kFederalTax, mainfield::kTotal});
  });
  forms_[kLaborForm] = std::move(form);
}

void RoForms::buildSearch(const ui::FormSettings& settings) {
  auto form = newForm(settings);
  ui::EntryForm& f = *form;
  f.setArea(searchWindow().inner());
  f.colours().area = colours_.windowText;
  // The criteria are typed into the same working record the other forms edit, so a search
  // overwrites those members of whatever order it holds.
  for (const SearchRow& r : kSearchRows) addRow(f, r, r.id, r.row, working_, lubeSubtotal_);
  f.setEnterHook([this](FieldEvent& ev) { searchEntered(ev); });
  forms_[kSearchForm] = std::move(form);
}

// ---- settings after building ----------------------------------------------------------------

void RoForms::release(FormId id) {
  // Destroys the form and leaves its slot null, which the loops below and redrawMain allow for. A
  // form must not be released from one of its own hooks, since its code would still be running.
  forms_[static_cast<std::size_t>(id)].reset();
}

void RoForms::applyAttributes(std::uint8_t prompt, std::uint8_t alternate) {
  // Reaches only forms that exist at the time of the call; released ones are skipped. The second
  // attribute goes to the dim colour of each form.
  for (auto& f : forms_)
    if (f) {
      f->colours().prompt = prompt;
      f->colours().dim = alternate;
    }
}

void RoForms::setHelp(const ui::HelpHook& help) {
  // Every remaining form gets the same hook, so one help routine serves them all and must tell the
  // fields apart by their help numbers.
  for (auto& f : forms_)
    if (f) f->setHelp(help);
}

// ---- hooks ----------------------------------------------------------------------------------

void RoForms::redrawMain(std::initializer_list<int> fields) {
  // The labor form's leave hook also comes through here, so it keeps working after the main form
  // has been released: the values are computed and only the redraw is dropped.
  if (!built(kMainForm)) return;
  for (int i : fields) mainForm().redisplay(i);
}

void RoForms::computeTaxes(bool all) {
  // The computation is the same in both cases; the argument chooses only which fields are redrawn.
  // The subtotals are redrawn as they stand, since no parts, lube or labor sum is made here.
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

// Each sum is made on arrival at the field after its sub-screen: parts on the lube field, lube on
// the labor field, labor on the sublet field, which is the first unprotected field after the labor
// screen. Entering any other field leaves these subtotals as last computed. If the field order
// changes, the cases must move with it.
void RoForms::mainEntered(FieldEvent& ev) {
  switch (ev.field) {
    case mainfield::kLubeScreen:
      computePartsSums(working_);
      break;
    case mainfield::kLaborScreen:
      // This is the only sum returned to be kept beside the record; the other two calls work on
      // the record alone.
      lubeSubtotal_ = computeLube(working_);
      break;
    case mainfield::kSublet:
      computeLaborSubtotal(working_);
      break;
    default:
      break;
  }
  // Comes after the switch so that the redraw shows the subtotal just computed.
  computeTaxes(true);
  scr_.showMessageLine(kMainLegend, 2, kMessageColour);
  showHelpLine(hintOf(kMainRows, ev.field));
}

void RoForms::mainLeft(FieldEvent&) {
  // Run on leaving as well, because a sublet or towing amount just typed has to reach the taxes
  // and the total before the cursor arrives elsewhere.
  computeTaxes(true);
}

void RoForms::partsEntered(FieldEvent& ev) {
  const int line = ev.field / partsfield::kPerLine + 1;
  const int column = ev.field % partsfield::kPerLine;
  showSubScreenLegend();
  showHelpLine(hintOf(kPartsRows, column, line));
  // Called last, so anything the callback writes on the message lines is not overwritten by the
  // legend and the hint.
  if (column == partsfield::kPartNumber && onPartNumberEnter) onPartNumberEnter(ev, line);
}

void RoForms::lubeEntered(FieldEvent& ev) {
  showSubScreenLegend();
  // One field per table entry, so the field number is the index itself and no line number is
  // needed.
  showHelpLine(hintOf(kLubeRows, ev.field));
}

void RoForms::laborEntered(FieldEvent& ev) {
  showSubScreenLegend();
  showHelpLine(
      hintOf(kLaborRows, ev.field % laborfield::kPerLine, ev.field / laborfield::kPerLine + 1));
}

void RoForms::searchEntered(FieldEvent& ev) {
  // The search form fills three message lines, screen rows 23 to 25, where the other forms use
  // only the last two. Row 23 therefore has to be restored by whatever is shown after a search.
  scr_.showMessageLine(kSearchLegend1, 1, kMessageColour);
  scr_.showMessageLine(kSearchLegend2, 2, kMessageColour);
  showHelpLine(hintOf(kSearchRows, ev.field));
}

}  // namespace ferrolin::ro
