// Help indexes of every entry field and menu item, in one place: the screens give these to
// their fields and menu items, the help file has a topic for each, and the tests check that
// it does. F1 on an entry field shows topic (help index); F1 on a menu item shows topic
// (help index + 300). An entry field with help index 0 has no topic (F1 beeps).
#pragma once

#include <array>

namespace ferrolin::help {

// The topic that F1 shows for a menu item with the given help index.
inline constexpr int kMenuTopicOffset = 300;
constexpr int menuTopic(int helpIndex) {
  return helpIndex + kMenuTopicOffset;
}

// An entry field without a topic.
inline constexpr int kNoHelp = 0;

// Repair-order entry screen: the main form.
namespace roform {
inline constexpr int kRoNumber = 100;
inline constexpr int kVin = 45;
inline constexpr int kMileage = 2;
inline constexpr int kMechanic = 3;
inline constexpr int kLicense = 51;
inline constexpr int kModelYear = 5;
inline constexpr int kMakeModel = 6;
inline constexpr int kWrittenBy = 7;
inline constexpr int kFirstUseDate = 8;
inline constexpr int kLastName = 52;
inline constexpr int kFirstName = 10;
inline constexpr int kMiddleInitial = 11;
inline constexpr int kAddress = 12;
inline constexpr int kCity = 13;
inline constexpr int kState = 14;
inline constexpr int kZip = 15;
inline constexpr int kHomePhone = 53;
inline constexpr int kBusinessPhone = 17;
inline constexpr int kBusinessExt = 54;
inline constexpr int kDueDate = 18;
inline constexpr int kTimePromised = 19;
inline constexpr int kNotes = 20;
inline constexpr int kPartsScreen = 21;
inline constexpr int kLubeScreen = 22;
inline constexpr int kLaborScreen = 23;
inline constexpr int kPartsSubtotal = 24;
inline constexpr int kLubeSubtotal = 25;
inline constexpr int kLaborSubtotal = 26;
inline constexpr int kSublet = 27;
inline constexpr int kTowing = 28;
inline constexpr int kStateTax = 29;
inline constexpr int kFederalTax = 29;
inline constexpr int kTotal = 30;
}  // namespace roform

// Repair-order entry screen: the parts-lines, lube and labor sub-screens.
namespace partslines {
inline constexpr int kQty = 31;
inline constexpr int kPartNumber = 32;
inline constexpr int kDescription = 33;
inline constexpr int kUnitRetail = 34;
inline constexpr int kUnitCost = 108;
}  // namespace partslines

namespace lube {
inline constexpr int kAntiFreezeGallons = 35;
inline constexpr int kAntiFreezePerGallon = 36;
inline constexpr int kOilQuarts = 37;
inline constexpr int kOilPerQuart = 38;
inline constexpr int kAtfQuarts = 39;
inline constexpr int kAtfPerQuart = 40;
inline constexpr int kShopSupplies = 41;
inline constexpr int kInspectionFee = 109;
inline constexpr int kWasteCharge = 42;
}  // namespace lube

namespace labor {
inline constexpr int kProcedure = 43;
inline constexpr int kCharge = 44;
}  // namespace labor

// The vehicle on the entry screen: the history window (F9) and the VIN check's messages.
namespace vehicle {
inline constexpr int kHistory = 72;
inline constexpr int kVinCheck = 73;
}  // namespace vehicle

// Repair-order search form: the same topics as the matching fields of the main form.
namespace roSearch {
inline constexpr int kRoNumber = roform::kRoNumber;
inline constexpr int kLastName = roform::kLastName;
inline constexpr int kHomePhone = roform::kHomePhone;
inline constexpr int kLicense = roform::kLicense;
inline constexpr int kVin = roform::kVin;
inline constexpr int kMechanic = roform::kMechanic;
inline constexpr int kMakeModel = roform::kMakeModel;
inline constexpr int kWrittenBy = roform::kWrittenBy;
}  // namespace roSearch

// Tax constants and standard pricing, fields 0 to 10 in order.
namespace taxes {
inline constexpr std::array<int, 11> kFields = {24, 25, 26, 24, 25, 26, 24, 25, 25, 25, 25};
}

// Printed messages: message lines of both editors, lead-in/lead-out codes, copies.
namespace messages {
inline constexpr int kMessageLine = 400;
inline constexpr int kMechanicsCodes = 100;
inline constexpr int kCustomerCodes = 401;
inline constexpr int kCopies = 402;
}  // namespace messages

// Part form (search/sell, add/edit, delete), fields 0 to 12.
namespace partform {
inline constexpr int kPartNumber = 200;
inline constexpr int kLocation = 201;
inline constexpr int kDescription = 202;
inline constexpr int kOnHand = 203;
inline constexpr int kReorderQty = 204;
inline constexpr int kAlertQty = 205;
inline constexpr int kSaleQty = 206;
inline constexpr int kUnitPrice = 207;
inline constexpr int kDiscount = 208;
inline constexpr int kAmountDueSell = 9;  // search/sell
inline constexpr int kAmountDue = 212;    // add/edit and delete
inline constexpr int kCostPrice = 209;
inline constexpr int kWholesalePrice = 210;
inline constexpr int kRetailPriceSell = 9;  // search/sell
inline constexpr int kRetailPrice = 211;    // add/edit and delete
}  // namespace partform

// Receipt header screen: one topic for every field.
namespace receipt {
inline constexpr int kHeaderField = 9;
}

// Receipt control screen and receipt notes screen.
namespace partsSettings {
inline constexpr int kClassName = 220;
inline constexpr int kCompanyName = 221;
inline constexpr int kCompanyAddress = 222;
inline constexpr int kCompanyCityEtc = kNoHelp;  // city, state, zip, phone, FAX
inline constexpr int kItemsPerPage = 230;
inline constexpr int kInvoiceNumber = 231;
inline constexpr int kSalesTax = 232;
inline constexpr int kNoSaleDays = 233;
inline constexpr int kNotes = 240;
}  // namespace partsSettings

// Menu items: the help index of an item is its key (value), except in the two class
// pop-ups, whose items share one topic per pop-up. An item left with help index 0 shows
// topic 300, the general topic on menus.
inline constexpr int kMenuGeneral = 0;

namespace mainmenu {
inline constexpr int kDuplicate = 1;
inline constexpr int kCreate = 2;
inline constexpr int kEdit = 3;
inline constexpr int kAddParts = 4;
inline constexpr int kAddLabor = 5;
inline constexpr int kDelete = 6;
inline constexpr int kPartsSales = 7;
inline constexpr int kMiscellaneous = 8;
inline constexpr int kQuit = 9;
inline constexpr int kTaxConstants = 21;
inline constexpr int kPrintedMessages = 22;
inline constexpr int kSystemInfo = 23;
inline constexpr int kReports = 24;
}  // namespace mainmenu

namespace reports {
inline constexpr int kReports = 68;  // the period and the reports' list
}  // namespace reports

namespace partsmenu {
inline constexpr int kSearch = 30;
inline constexpr int kAddEdit = 31;
inline constexpr int kDelete = 32;
inline constexpr int kReorderList = 33;
inline constexpr int kInventoryPrintout = 34;
inline constexpr int kErasedPrintout = 35;
inline constexpr int kNoSalePrintout = 36;
inline constexpr int kMiscellaneous = 37;
inline constexpr int kLeave = 38;
inline constexpr int kTypewriter = 39;
inline constexpr int kReceiptNotes = 40;
inline constexpr int kSetup = 41;
}  // namespace partsmenu

namespace classmenus {
inline constexpr int kPrintSelection = 50;  // class items and "Exit to main menu"
inline constexpr int kMissingPrefix = 51;   // class items and "Exit and Retry"
}  // namespace classmenus

// Every help index that an entry field uses (kNoHelp excluded).
inline constexpr auto kEntryFieldIndexes = std::to_array<int>({
    // repair-order main form
    100,
    45,
    2,
    3,
    51,
    5,
    6,
    7,
    8,
    52,
    10,
    11,
    12,
    13,
    14,
    15,
    53,
    17,
    54,
    18,
    19,
    20,
    21,
    22,
    23,
    24,
    25,
    26,
    27,
    28,
    29,
    30,
    // parts lines, lube, labor
    31,
    32,
    33,
    34,
    108,
    35,
    36,
    37,
    38,
    39,
    40,
    41,
    109,
    42,
    43,
    44,
    // the vehicle's history window and the VIN check on the main form
    vehicle::kHistory,
    vehicle::kVinCheck,
    // printed messages
    400,
    401,
    402,
    // part form, receipt header
    200,
    201,
    202,
    203,
    204,
    205,
    206,
    207,
    208,
    9,
    209,
    210,
    211,
    212,
    // parts settings
    220,
    221,
    222,
    230,
    231,
    232,
    233,
    240,
});

// Every help index that a menu item uses.
inline constexpr auto kMenuIndexes = std::to_array<int>({
    kMenuGeneral,
    1,
    2,
    3,
    4,
    5,
    6,
    7,
    8,
    9,
    21,
    22,
    23,  // repair-order main menu
    30,
    31,
    32,
    33,
    34,
    35,
    36,
    37,
    38,
    39,
    40,
    41,  // parts menu
    classmenus::kPrintSelection,
    classmenus::kMissingPrefix  // class pop-ups
});

}  // namespace ferrolin::help
