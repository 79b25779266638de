/*
 * Lets the operator edit eight tax rates and three prices in one entry form and stores them only
 * on acceptance. The table kFields drives it: a row gives a field's prompt, picture, help and
 * place in the RO-number record, and its index decides screen row, column and message lines.
 * editTaxConstants refreshes the shared RO state, copies the record image, runs the form on that
 * copy and, if accepted, puts the copy back into the state before saving. Leaving with Esc simply
 * drops the copy.
 */
#include "repairorders/tax_settings_screen.h"

#include <array>
#include <string>

#include "prompts/form_commands.h"

namespace ferrolin::ro {

namespace {

// End, bound by the program to the accept command of every entry form.
constexpr int kAcceptCommand = prompts::formkeys::kAccept;
constexpr std::uint8_t kHintColour = 11;
constexpr std::uint8_t kBlankColour = 15;

// One row of the form. The member pointer lets the table address a field in whichever
// RoNumberRecord it is applied to, here the working copy.
struct TaxField {
  const char* prompt;
  const char* picture;
  BcdReal RoNumberRecord::*value;
  int helpTopic;
  const char* help;  // message line 3 while the cursor is in the field
};

// Fields 0 to 7 are the taxes (rows 3 to 10, fields at column 55), 8 to 10 the prices
// (rows 12 to 14, fields at column 45).
const std::array<TaxField, 11> kFields = {{
    {"State Tax On Parts.................................", "99.999",
     &RoNumberRecord::PartsStateTax, 24, "Enter your state`s tax on PARTS"},
    {"Federal Tax On Parts...............................", "99.999",
     &RoNumberRecord::PartsFederalTax, 25, "Enter any federal tax on PARTS"},
    {"State Tax On Labor.................................", "99.999",
     &RoNumberRecord::LaborStateTax, 26, "Enter your state`s tax on LABOR"},
    {"Federal Tax On Labor...............................", "99.999",
     &RoNumberRecord::LaborFederalTax, 24, "Enter any federal tax on LABOR"},
    {"State Tax On Hazardous Waste Disp..................", "99.999",
     &RoNumberRecord::WasteStateTax, 25, "Enter your state`s tax on HAZARDOUS WASTE DISPOSAL"},
    {"Federal Tax On Hazardous Waste Disp................", "99.999",
     &RoNumberRecord::WasteFederalTax, 26, "Enter any federal tax on HAZARDOUS WASTE DISPOSAL"},
    {"State Tax On Towing................................", "99.999",
     &RoNumberRecord::TowingStateTax, 24, "Enter your state`s tax on TOWING"},
    {"Federal Tax On Towing..............................", "99.999",
     &RoNumberRecord::TowingFederalTax, 25, "Enter any federal tax on TOWING"},
    {"Cost of Anti-Freeze in $/gal.............", "99.99", &RoNumberRecord::AntiFreezePerGallon, 25,
     "Enter the charge PER GALLON for AntiFreeze"},
    {"Cost of Oil in $/quart...................", "99.99", &RoNumberRecord::OilPerQuart, 25,
     "Enter the charge PER QUART for Oil"},
    {"Cost of ATF in $/quart...................", "99.99", &RoNumberRecord::AtfPerQuart, 25,
     "Enter the charge PER QUART for ATF"},
}};
// Splits kFields by index: 0 to 7 are taxes, 8 and up prices. Adding or removing a tax means
// changing this count too, or rows, columns and messages no longer match.
constexpr int kTaxFieldCount = 8;

// Rates and prices run from 0 up to what the picture holds: a negative tax or price would
// turn a charge into a credit on every repair order ("Number is out of range.").
BcdReal largestOf(const char* picture) {
  // The picture doubles as the limit: read as a number, "99.999" gives 99.999. A picture in
  // kFields therefore has to be plain nines with a decimal point.
  return BcdReal::fromText(picture).value;
}

void showFieldMessages(prompts::Scrunit& scr, int field) {
  if (field < kTaxFieldCount) {
    scr.showMessageLine(
        "Push \"END\" to accept and store or \"ESC\" to abort.  Enter \"0.000\" if there is", 0,
        kHintColour);
    scr.showMessageLine(
        "no tax associated with any entry field.  You must complete a seperate tax for", 1,
        kHintColour);
    scr.showMessageLine(
        "\"Retail Parts Sales\" (see manual).  EXAMPLE: A 6.5% tax is entered as \"6.500\"", 2,
        kHintColour);
  } else {
    scr.showMessageLine(
        "Push \"END\" to accept and store data or \"ESC\" to abort unchanged.             ", 0,
        kHintColour);
    scr.showMessageLine(std::string(78, ' '), 1, kBlankColour);
    scr.showMessageLine(std::string(78, ' '), 2, kBlankColour);
  }
  if (field >= 0 && field < static_cast<int>(kFields.size()))
    scr.showMessageLine(kFields[static_cast<std::size_t>(field)].help, 3, kHintColour);
}

}  // namespace

void editTaxConstants(RoFiles& roFiles, prompts::Scrunit& scr, const ui::FormSettings& forms) {
  RoState& st = roFiles.state();
  roFiles.refreshRoSettings();  // as stored now, also by another station
  RoNumberRecord copy = st.roNumberImage;

  // Paired with popScreen at the end; a return added in between would leave this window pushed.
  scr.pushScreenWindow(1, 1, 80, 25, 15, 0, 0, "");
  scr.screen().clrScr();
  scr.centreTitle(1, 1, 15, 13, kTaxConstantsTitle);

  ui::FormSettings settings = forms;
  settings.idle = [&scr] { scr.formIdle(); };
  settings.error = [&scr](const std::string& message, int code, bool beep) {
    scr.formError(message, code, beep);
  };
  settings.beep = true;
  settings.commands.bind(keys::End, kAcceptCommand);
  {
    // The inner block ends the form's life before popScreen runs, while copy, which the fields
    // edit, outlives it.
    ui::EntryForm form(scr.console(), settings);
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      const TaxField& f = kFields[i];
      const bool tax = static_cast<int>(i) < kTaxFieldCount;
      // Index 7 lands on row 3 + 7 = 10 and index 8 on row 12 + 8 - 8 = 12, which leaves row 11
      // free between taxes and prices.
      const int row = tax ? 3 + static_cast<int>(i) : 12 + static_cast<int>(i) - kTaxFieldCount;
      form.numberField(row, tax ? 55 : 45, f.picture, copy.*(f.value))
          .prompt(f.prompt, row, 1)
          .range(BcdReal(), largestOf(f.picture))
          .help(f.helpTopic);
    }
    form.setEnterHook([&scr](ui::FieldEvent& ev) { showFieldMessages(scr, ev.field); });

    bool accepted = false;
    for (;;) {
      // A command other than accept, done or Esc just runs the form again, with the values typed
      // so far still in copy.
      const int cmd = form.run();
      if (cmd == kAcceptCommand || cmd == ui::formcmd::kDone) {
        accepted = true;
        break;
      }
      if (cmd == ui::formcmd::kEsc) break;
    }
    if (accepted) {
      // saveRoSettings takes no argument, so the edited image has to be in the shared state before
      // it is called.
      st.roNumberImage = copy;
      roFiles.saveRoSettings();
      roFiles.loadRoSettings();
    }
  }
  scr.popScreen();
}

}  // namespace ferrolin::ro
