// The five repair-order entry forms, built once at start-up over one working repair order:
// the main form (customer, vehicle, dates, the three sub-screen entries and the computed
// block), the parts-lines screen (28 lines of 5 fields through 12 visible rows), the lube
// screen (9 fields), the labor screen (17 lines of 2 fields through 10 visible rows) and the
// search form. Each form is edited in place in working() (and LubeSubtotal in
// lubeSubtotal()); whoever runs a form copies its record into working() first and takes it
// back afterwards.
//
// What the forms do by themselves, through their hooks:
//   main form, entering a field: entering field 23 (lube) sums the parts lines, entering
//     field 24 (labor) computes the lube amounts and LubeSubtotal, entering field 28
//     (sublet) sums the labor charges; then taxes and total are recomputed with the tax
//     fractions of the RO state, fields 25, 26, 27, 30, 31 and 32 are redrawn, and the key
//     legend (message line 2) and the field's help line (message line 3) are shown.
//   main form, leaving a field: taxes and total again, and the same six fields redrawn.
//   parts, lube and labor screens, entering a field: the sub-screen legend and the field's
//     help line. Leaving a labor field recomputes taxes and total (with the labor subtotal
//     as last computed) and redraws the tax and total fields of the main form below the
//     labor window.
//   search form, entering a field: the search legend (message lines 1 and 2) and the help
//     line.
//   Zip refuses a blank after the first character typed; both phones refuse a partly typed
//   number; HomePhone is stored without its trailing blanks and literals (empty when not
//   entered), BusinessPhone as its full picture image.
//
// What the entry screen and the search add when they run the forms (not here):
//   - opening and closing the sub-screen windows (partsWindow() ...) around their form's
//     run, and the search window around the search form's;
//   - the ending commands of run(): End (34) / done, F4 (37), F6 (39), Esc, the beep toggle
//     (33: Alt-B, and Alt-S which these forms bind to the same command), kSubScreen on
//     fields 22 to 24 (currentField() says which);
//   - the part-number lookup on the parts-lines screen: onPartNumberEnter and
//     onPartNumberLeave are called with the event and the line (1..28) when the cursor
//     enters or leaves a part-number field;
//   - the standard lube prices filled in when the lube screen opens, Esc on a sub-screen
//     restoring its lines, the RO number shown, the protected RO Number field of the search
//     form in the duplicate workflow (form(kSearchForm).setProtected(0, ...)).
//
// Adding a field to one of these forms:
//   1. its id goes into the form's enum below at the place the cursor reaches it: a field's id
//      is its number in the form, so every later field's number moves up by one (the edit
//      start fields of the program, kEditFrom... in program/program.h, come from these ids);
//   2. its row goes into the form's table in entry_forms.cpp at the same place: prompt and
//      positions, kind and picture or width, the RepairOrder member it edits, options, help
//      index (help/helpindex.h) and the hint shown on message line 3. The builder checks each
//      row's id against its position and refuses to start on a table out of order;
//   3. a member the record does not have yet needs room in the stored image first
//      (repair_order.h: the record is a byte image of a fixed size, and its layout table says
//      what is free);
//   4. a hook that reacts to the field switches on its id here, never on a number.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "prompts/scrunit.h"
#include "repairorders/repair_order.h"
#include "repairorders/ro_state.h"
#include "ui/entryform.h"
#include "ui/window.h"
#include "values/bcdreal.h"

namespace ferrolin::ro {

// Field ids of the main form, in the order the form holds them (the edit start fields 1, 22
// and 24 are among them).
namespace mainfield {
enum Id : int {
  kRoNumber,
  kVin,
  kMileage,
  kMechanic,
  kLicense,
  kModelYear,
  kMakeModel,
  kWrittenBy,
  kFirstUseDate,
  kLastName,
  kFirstName,
  kMiddleInitial,
  kAddress,
  kCity,
  kState,
  kZip,
  kHomePhone,
  kBusinessPhone,
  kBusinessExt,
  kDueDate,
  kTimePromised,
  kNotes,
  kPartsScreen,
  kLubeScreen,
  kLaborScreen,
  kPartsSubtotal,
  kLubeSubtotal,
  kLaborSubtotal,
  kSublet,
  kTowing,
  kStateTax,
  kFederalTax,
  kTotal,
  kCount
};
}  // namespace mainfield

// Parts-lines screen: field 5 (line - 1) + column, lines 1..28.
namespace partsfield {
enum Id : int { kQty, kPartNumber, kDescription, kUnitRetail, kUnitCost, kPerLine };
constexpr int of(int line, int column) {
  return kPerLine * (line - 1) + column;
}
}  // namespace partsfield

// Lube screen, fields 0..8.
namespace lubefield {
enum Id : int {
  kAntiFreezeGallons,
  kAntiFreezePerGallon,
  kOilQuarts,
  kOilPerQuart,
  kAtfQuarts,
  kAtfPerQuart,
  kShopSupplies,
  kInspectionFee,
  kWasteCharge,
  kCount
};
}  // namespace lubefield

// Labor screen: field 2 (line - 1) + column, lines 1..17.
namespace laborfield {
enum Id : int { kProcedure, kCharge, kPerLine };
constexpr int of(int line, int column) {
  return kPerLine * (line - 1) + column;
}
}  // namespace laborfield

// Search form, fields 0..7 (one per row).
namespace searchfield {
enum Id : int {
  kRoNumber,
  kLastName,
  kHomePhone,
  kLicense,
  kVin,
  kMechanic,
  kMakeModel,
  kWrittenBy,
  kCount
};
}  // namespace searchfield

// The screens' texts that the running code shows as well.
inline constexpr const char* kMainLegend =
    "Push:<F4>=Print Mechanics Order;<F6>=Print Repair Order;<END>=Store;<ESC>=Abort";
inline constexpr const char* kSubScreenLegend =
    "Push: <END>=Done, <ESC>=Abort, <TAB>=Move Forward, <Shift-TAB>=Move Backward";
inline constexpr const char* kPartsTitle =
    "Qty         Part #              Description         Unit Retail  Unit Cost";
inline constexpr const char* kLubeTitle = "AntiFrz - Oil - ATF(lube) - Waste";
inline constexpr const char* kLaborTitle =
    "      Labor Procedure                                 Cost";
inline constexpr const char* kPartsWindowFailure = "Fatal Error. Waiting in 04515  ";

// The sub-form window attributes of the colour scheme.
struct RoFormColours {
  std::uint8_t windowFrame = 0x1D;
  std::uint8_t windowText = 0x1B;
};

// Message-line colour of the legends and help lines.
inline constexpr std::uint8_t kMessageColour = 11;
// Colour of the Federal Tax field.
inline constexpr std::uint8_t kFederalTaxAttr = 7;

// HomePhone as stored: the image without its trailing blanks, "(", ")", "-" and "/".
std::string trimmedPhone(const std::string& image);
// The phone check of "(ppp) uuu-uuuu": the area code all filled or all blank, the seven
// digits all filled unless the whole number is blank.
ui::FieldError checkPhone(const std::string& image);
// The zip check: no blank after the first character typed.
ui::FieldError checkZip(const std::string& image);

class RoForms {
 public:
  enum FormId { kMainForm = 0, kPartsForm, kLubeForm, kLaborForm, kSearchForm, kFormCount };

  // settings: the program's entry-form settings (hot keys, colours, idle, error and help
  // routines); each form takes a copy (without idle or error routine, those of scr). state: the
  // tax fractions are read from it whenever the totals are computed. Ends the program
  // (ProgramExit, exit code 1) when a sub-screen window does not fit the screen; for the
  // parts-lines window after "Fatal Error. Waiting in 04515  " and a key.
  RoForms(prompts::Scrunit& scr, const ui::FormSettings& settings, const RoState& state,
          RoFormColours colours = {});
  RoForms(const RoForms&) = delete;
  RoForms& operator=(const RoForms&) = delete;
  ~RoForms();

  // The working copy every form edits, and the working LubeSubtotal.
  RepairOrder& working() { return working_; }
  BcdReal& lubeSubtotal() { return lubeSubtotal_; }

  // A form (released forms must not be asked for).
  ui::EntryForm& form(FormId id) { return *forms_[static_cast<std::size_t>(id)]; }
  ui::EntryForm& mainForm() { return form(kMainForm); }
  ui::EntryForm& partsForm() { return form(kPartsForm); }
  ui::EntryForm& lubeForm() { return form(kLubeForm); }
  ui::EntryForm& laborForm() { return form(kLaborForm); }
  ui::EntryForm& searchForm() { return form(kSearchForm); }
  bool built(FormId id) const { return forms_[static_cast<std::size_t>(id)] != nullptr; }
  // Releases one form (shutdown releases them one by one, in FormId order).
  void release(FormId id);

  // The framed windows of the parts, lube, labor and search forms, closed until their
  // runner opens them.
  ui::Window& partsWindow() { return *windows_[0]; }
  ui::Window& lubeWindow() { return *windows_[1]; }
  ui::Window& laborWindow() { return *windows_[2]; }
  ui::Window& searchWindow() { return *windows_[3]; }

  // The prompt and alternate field attributes, applied to every form still built.
  void applyAttributes(std::uint8_t prompt, std::uint8_t alternate);
  // F1 on every form: the help topic of the field's help index.
  void setHelp(const ui::HelpHook& help);

  // Taxes and total from the working copy, then the State Tax and Federal Tax fields
  // redrawn; with all, the other computed fields of the main form (25, 26, 27, 32) too.
  void computeTaxes(bool all);

  // The part-number lookup of the entry screen: called with the event and the line 1..28.
  // Set by the entry screen (repairorders/entry_screen.cpp) while it runs.
  std::function<void(ui::FieldEvent&, int line)> onPartNumberEnter;
  std::function<void(ui::FieldEvent&, int line)> onPartNumberLeave;

 private:
  void buildMain(const ui::FormSettings& settings);
  void buildParts(const ui::FormSettings& settings);
  void buildLube(const ui::FormSettings& settings);
  void buildLabor(const ui::FormSettings& settings);
  void buildSearch(const ui::FormSettings& settings);
  std::unique_ptr<ui::EntryForm> newForm(const ui::FormSettings& settings);
  void redrawMain(std::initializer_list<int> fields);
  void showHelpLine(const std::string& text);
  void showSubScreenLegend();

  void mainEntered(ui::FieldEvent& ev);
  void mainLeft(ui::FieldEvent& ev);
  void partsEntered(ui::FieldEvent& ev);
  void lubeEntered(ui::FieldEvent& ev);
  void laborEntered(ui::FieldEvent& ev);
  void searchEntered(ui::FieldEvent& ev);

  prompts::Scrunit& scr_;
  const RoState& state_;
  RoFormColours colours_;
  RepairOrder working_{};
  BcdReal lubeSubtotal_{};
  std::array<std::unique_ptr<ui::EntryForm>, kFormCount> forms_;
  std::array<std::unique_ptr<ui::Window>, 4> windows_;
};

}  // namespace ferrolin::ro
