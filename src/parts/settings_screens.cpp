/*
 * Puts the settings block on two entry forms, one for receipt control and one for the notes. Each
 * refreshes the shared settings, lets the form edit a local copy, and puts that copy back into the
 * shared state just before saving, so leaving undecided fields behind costs nothing but the copy.
 * A hook shows help for the field being entered. The invoice number is kept outside the settings
 * block and is saved by a separate rule.
 */
#include "parts/settings_screens.h"

#include <array>
#include <string>

#include "help/helpindex.h"
#include "parts/partform.h"
#include "parts/partsfiles.h"
#include "prompts/scrunit.h"
#include "ui/textscreen.h"

namespace ferrolin::parts {

namespace {

constexpr std::uint8_t kHelpColour = 3;
constexpr const char* kSaveLine =
    "Push \"END\" to save when correct or \"ESC\" to abort unchanged.";

// Receipt control screen: fields 0..15 the class names, then these.
enum ReceiptField : int {
  // These values must equal the positions at which the fields are added to the form, because the
  // help is chosen by them. The second address line has no name of its own and is 18.
  kFirstClass = 0,
  kCompanyName = 16,
  kAddress1 = 17,
  kAddress3 = 19,
  kCity = 20,
  kState = 21,
  kZip = 22,
  kPhone = 23,
  kFax = 24,
  kItemsPerPage = 25,
  kInvoiceNumber = 26,
  kStateTax = 27,
  kFederalTax = 28,
  kNoSaleDays = 29,
  kReceiptFieldCount = 30,
};

struct HelpText {
  const char* line1;
  const char* line2;
  const char* line3;  // nullptr: the save line
};

HelpText receiptHelp(int field) {
  if (field < kCompanyName)
    return {"Enter a name for a class of parts.  This will allow you to segregate all",
            "parts by this class when you query the inventory data base or print reports.",
            nullptr};
  switch (field) {
    case kCompanyName:
      return {"Enter the name of your company as it will appear on the printed", "invoice.",
              nullptr};
    case kCity:
      return {"Enter your city as it will appear on the invoice.", "", nullptr};
    case kState:
      return {"Enter your state as it will appear on the invoice.", "", nullptr};
    case kZip:
      return {"Enter your zip code as it will appear on the invoice.", "", nullptr};
    case kPhone:
      return {"Enter your phone number as it will appear on the invoice.", "", nullptr};
    case kFax:
      return {"Enter your FAX number as it will appear on the invoice.", "", nullptr};
    case kItemsPerPage:
      return {"This number represents the maximum number of ITEMS per PAGE on the printed",
              "receipt.  Enter \"34\" for a standard 8-1/2\" X 11\" form.  Enter a smaller number",
              "for forms less than 11\" long.  The valid range is from 2 to 34."};
    case kInvoiceNumber:
      return {"Enter the STARTING INVOICE number.  This number will be printed on each",
              "receipt and increment automatically. ", nullptr};
    case kStateTax:
      return {"Enter your STATE sales tax in percent.  EXAMPLE if your state sales tax",
              "is 5.5% then you should enter \"5.5\", etc.", nullptr};
    case kFederalTax:
      return {"Enter your FEDERAL sales tax in percent.  EXAMPLE if your FEDERAL sales tax",
              "is 5.5% then you should enter \"5.5\", etc.  Enter \"0.0\" for no federal tax.",
              nullptr};
    case kNoSaleDays:
      return {
          "Enter the number of days after which a \"NO SALE\" report may be printed for all",
          "items.  Ex: If you enter \"90\" you may print a \"No Sale\" report for all items",
          "which haven`t sold in 90 days.  Valid range=15-250.  \"END\" to save, \"ESC\"=abort"};
    default:  // the address lines
      return {"Enter the address of your company as it will appear on the printed", "invoice.",
              nullptr};
  }
}

// All three message rows are written every time, with "" for an unused one, so that no text of the
// previous field stays behind.
void showHelp(prompts::Scrunit& scr, const HelpText& h) {
  scr.showMessageLine(h.line1, 1, kHelpColour);
  scr.showMessageLine(h.line2, 2, kHelpColour);
  scr.showMessageLine(h.line3 ? h.line3 : kSaveLine, 3, kHelpColour);
}

}  // namespace

void receiptControlScreen(PartsContext& cx) {
  refreshPartsSettings(cx);
  PartsSettings copy = cx.st.settings;
  // The number first shown is kept apart from the one being edited, so that the end of the screen
  // can tell whether the operator changed it.
  const std::int32_t shown = storedInvoiceNumber(cx);
  std::int32_t invoice = shown;
  // No field edits the header width; each save from this screen stores 80.
  copy.HeaderWidth = 80;
  // A stored 0 lies outside the ranges 2 to 34 and 15 to 250 set on these fields, so the form
  // starts from the default that itemsPerPageOf and noSaleDaysOf also use for 0.
  if (copy.ItemsPerPage == 0) copy.ItemsPerPage = kDefaultItemsPerPage;
  if (copy.NoSaleDays == 0) copy.NoSaleDays = kDefaultNoSaleDays;

  ui::EntryForm form(cx.console(), partsFormSettings(cx));
  // Field ids are positions: each row is added in the order of ReceiptField.
  auto expect = [&form](int id) {
    // fieldCount() is the position the next field will take. Adding, removing or moving a field
    // without changing the enum stops here with an exception instead of showing the wrong help.
    if (form.fieldCount() != id) throw std::logic_error("receipt control field out of order");
  };
  for (int n = 1; n <= kClassCount; ++n) {
    expect(kFirstClass + n - 1);
    // Two columns of eight on rows 2 to 9: class 8 goes to row 9 at column 1, class 9 to row 2 at
    // column 40. The entry starts 16 columns to the right of its prompt, and one-digit numbers get
    // a leading blank so that the prompts have equal width.
    const int row = n <= 8 ? n + 1 : n - 7;
    const int col = n <= 8 ? 1 : 40;
    std::string label = (n < 10 ? " " : "") + std::to_string(n);
    form.textField(row, col + 16, 20, copy.className(n))
        .prompt("Part Class #" + label + ":", row, col)
        .help(help::partsSettings::kClassName);
  }
  expect(kCompanyName);
  form.textField(10, 31, 30, copy.CompanyName)
      .prompt("Company Name-------:", 10, 10)
      .help(help::partsSettings::kCompanyName);
  for (int i = 0; i < 3; ++i) {
    // The three lines take ids 17, 18 and 19 and rows 11 to 13.
    expect(kAddress1 + i);
    form.textField(11 + i, 31, 30, copy.CompanyAddress[static_cast<std::size_t>(i)])
        .prompt("Company Address " + std::to_string(i + 1) + "--:", 11 + i, 10)
        .help(help::partsSettings::kCompanyAddress);
  }
  expect(kCity);
  form.textField(14, 31, 20, copy.CompanyCity).prompt("Company City-------:", 14, 10);
  expect(kState);
  form.textField(15, 31, 2, copy.CompanyState).prompt("Company State------:", 15, 10);
  expect(kZip);
  form.textField(16, 31, 15, copy.CompanyZip).prompt("Company Zip--------:", 16, 10);
  expect(kPhone);
  form.textField(17, 31, 15, copy.CompanyPhone).prompt("Company Phone------:", 17, 10);
  expect(kFax);
  form.textField(18, 31, 15, copy.CompanyFax).prompt("Company FAX--------:", 18, 10);
  expect(kItemsPerPage);
  form.integerField(19, 43, "XX", copy.ItemsPerPage)
      .prompt("Number of Items/Page for Printed Invoice- ", 19, 1)
      .range(2, 34)
      .help(help::partsSettings::kItemsPerPage);
  expect(kInvoiceNumber);
  // Bound to the local number and not to the settings copy, since the invoice number is not part
  // of that block.
  form.integerField(19, 74, "######", invoice)
      .prompt("Starting Invoice Number- ", 19, 49)
      .help(help::partsSettings::kInvoiceNumber);
  // The sales taxes take two decimals: with one, a 6.25 % rate typed in would be stored
  // (and billed) as 6.3 %.
  expect(kStateTax);
  form.numberField(20, 28, "######", copy.StateTaxRate)
      .prompt("Enter the State Sales TAX- ", 20, 1)
      .decimals(2)
      .range(BcdReal(), BcdReal::fromInt(100))
      .help(help::partsSettings::kSalesTax);
  expect(kFederalTax);
  form.numberField(20, 74, "######", copy.FederalTaxRate)
      .prompt("Enter the Federal Sales TAX- ", 20, 45)
      .decimals(2)
      .range(BcdReal(), BcdReal::fromInt(100))
      .help(help::partsSettings::kSalesTax);
  expect(kNoSaleDays);
  form.integerField(21, 41, "XXX", copy.NoSaleDays)
      .prompt("Number of Days for \"NO SALE\" reporting- ", 21, 1)
      .range(15, 250)
      .help(help::partsSettings::kNoSaleDays);
  // Adds no field: it checks that exactly 30 were added, which catches one missing at the end of
  // the list.
  expect(kReceiptFieldCount);
  // The hook captures cx by reference and works from ev.field alone, which is why the ids have to
  // match the positions.
  form.setEnterHook([&cx](ui::FieldEvent& ev) { showHelp(cx.scr, receiptHelp(ev.field)); });

  cx.scr.screen().clrScr();
  cx.scr.centreTitle(1, 1, 15, 13, kReceiptControlTitle);
  // Leaving here discards the copy and the typed invoice number; nothing has been saved by this
  // point.
  if (!runUntilDecided(form)) return;
  // savePartsSettings receives only the context, so the edited copy has to be in the state before
  // the call.
  cx.st.settings = copy;
  savePartsSettings(cx);
  // A starting number typed in is written; otherwise the receipts other counters print
  // meanwhile keep theirs.
  if (invoice != shown) {
    // If 1200 was shown and 1500 typed, 1500 is saved. If 1200 was left alone, or typed again,
    // nothing is written, so a number another counter has moved on to 1203 is not set back.
    cx.st.invoiceNumber = invoice;
    saveInvoiceNumber(cx);
  } else {
    storedInvoiceNumber(cx);
  }
}

// Works like the receipt control screen with three fields on rows 18 to 20. The 60 characters from
// column 19 end at column 78, inside the screen.
void notesScreen(PartsContext& cx) {
  refreshPartsSettings(cx);
  PartsSettings copy = cx.st.settings;
  ui::EntryForm form(cx.console(), partsFormSettings(cx));
  for (int i = 0; i < 3; ++i)
    form.textField(18 + i, 19, 60, copy.ReceiptNotes[static_cast<std::size_t>(i)])
        .prompt("Notes Line" + std::to_string(i + 1) + "------:", 18 + i, 1)
        .help(help::partsSettings::kNotes);
  // The event is ignored because all three lines share one help text. Its third line already names
  // END and ESC, so the save line is not needed.
  form.setEnterHook([&cx](ui::FieldEvent&) {
    showHelp(cx.scr,
             {"Enter \"NOTES\" which will appear on your printed receipt.  These \"notes\" may be",
              "used for special announcments, sales, etc.  Push the \"END\" key to save your ",
              "notes or push the \"ESC\" key to exit without accepting any changes."});
  });

  cx.scr.screen().clrScr();
  cx.scr.centreTitle(1, 1, 15, 13, kNotesTitle);
  if (!runUntilDecided(form)) return;
  // The whole block is replaced, not just the notes; its other fields go back as they were when
  // the copy was taken after the refresh.
  cx.st.settings = copy;
  savePartsSettings(cx);
}

}  // namespace ferrolin::parts
