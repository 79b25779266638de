/*
 * Lets the operator edit the shop's printed wording, its printer codes and the numbers of copies
 * on three full-screen forms. Each screen loads the record from disk into a block of its own, ties
 * the form's fields to that block and, when the form is accepted, writes the whole record back.
 * read_ keeps the record as it was loaded and a save compares the file with it, so load has to run
 * before a save. The block the printouts use is refreshed only after the last screen.
 */
#include "printing/messages_editor.h"

#include <array>
#include <cstring>
#include <string>

#include "platform/terminal.h"
#include "prompts/form_commands.h"
#include "prompts/prompts.h"

namespace ferrolin::printing {

namespace {

// End, bound by the program to the accept command of every entry form.
constexpr int kAcceptCommand = prompts::formkeys::kAccept;
constexpr std::uint8_t kExplanationColour = 11;
constexpr int kMessageWidth = 60;
constexpr int kMessageCol = 11;

// Help indexes of the fields.
constexpr int kMessageLineHelp = 400;
constexpr int kMechanicsCodesHelp = 100;
constexpr int kCustomerCodesHelp = 401;
constexpr int kCopiesHelp = 402;

const std::array<const char*, 7> kExplanation = {
    "This section allows you to modify the printed words which appear at the end of",
    "of the \"Mechanics Order\" and the \"Customer Repair Order\".  You may add wording",
    "regarding warranties, legal disclaimers, thank you notes, etc.  The \"LEAD-IN\" ",
    "and \"LEAD-OUT\" entries are available to send special control codes to your ",
    "printer for compressed print, form-feeds, typefaces, etc.  Please consult your",
    "printer`s manual for a list of the control codes available to you.  Call us if",
    "if you need additional assistance.  PUSH: ESC=Abort, END=SAVE",
};
// Seven lines from row 18 fill rows 18 to 24, so a form above them must end by row 17.
constexpr int kExplanationRow = 18;

std::string linePrompt(int i) {
  std::string n = std::to_string(i);
  return "Line:" + std::string(n.size() < 2 ? 2 - n.size() : 0, ' ') + n;
}

// Code k (1..12) of a lead-in row starts at column 9 (lead-out: 10) and the others six
// columns apart from column 15 (lead-out: 16).
int codeColumn(int k, bool leadOut) {
  // Lead-in code 2 is at 15 and code 12 at 15 + 6 * 10 = 75; the shift puts the lead-out's last
  // code at 76, its three digits ending in column 78.
  const int shift = leadOut ? 1 : 0;
  return (k == 1 ? 9 : 15 + 6 * (k - 2)) + shift;
}

// The array comes by reference with its length, so the fields edit the caller's block itself and
// an array of another size does not compile.
void addCodeRow(ui::EntryForm& form, int row, bool leadOut, std::uint8_t (&codes)[kPrinterCodes],
                int help) {
  for (int k = 1; k <= kPrinterCodes; ++k) {
    ui::Field& f = form.integerField(row, codeColumn(k, leadOut), "XXX",
                                     codes[static_cast<std::size_t>(k - 1)]);
    f.range(0, 255).help(help);
    if (k == 1) f.prompt(leadOut ? "LeadOUT" : "LeadIN", row, 1);
  }
}

}  // namespace

MessageScreenColours messageScreenColours(int textMode, const ui::FormColours& forms) {
  MessageScreenColours c;
  c.mechanics = forms;
  c.others = forms;
  if (textMode == platform::kModeColour) {
    c.others.prompt = 0x0F;
    c.others.field = 0x1F;
    c.others.selected = 0x3E;
    c.others.delimiter = 0x17;
  } else {
    c.others.prompt = 0x0F;
    c.others.field = 0x07;
    c.others.selected = 0x70;
    c.others.delimiter = 0x07;
  }
  return c;
}

// forms and programBlock are kept as references, so both must outlive the editor. The colours
// computed here serve a screen that is called on its own.
MessagesEditor::MessagesEditor(prompts::Scrunit& scr, const ui::FormSettings& forms,
                               PrintedMessages& programBlock, PrintedMessagesPlace place)
    : scr_(scr),
      forms_(forms),
      programBlock_(programBlock),
      place_(std::move(place)),
      colours_(messageScreenColours(scr.screen().textMode(), forms.colours)) {}

void MessagesEditor::printedMessagesFunction() {
  ui::TextScreen& s = scr_.screen();
  s.setColours(15, 0);
  colours_ = messageScreenColours(s.textMode(), forms_.colours);
  s.clrScr();
  // The results are not looked at: Esc in one screen still leads to the next.
  mechanicsMessageEditor();
  s.clrScr();
  customerMessageEditor();
  s.clrScr();
  copiesScreen();
  s.clrScr();
  // The block is not cleared first: without a file, only its two first lines are replaced by the
  // note.
  loadPrintedMessages(programBlock_, scr_, place_);
}

// The callbacks capture this, so a form given these settings must not outlive the editor; the
// screens keep their forms as locals.
ui::FormSettings MessagesEditor::settingsWith(const ui::FormColours& colours) const {
  ui::FormSettings settings = forms_;
  settings.colours = colours;
  settings.commands.bind(keys::End, kAcceptCommand);
  settings.idle = [this] { scr_.formIdle(); };
  settings.error = [this](const std::string& message, int code, bool beep) {
    scr_.formError(message, code, beep);
  };
  return settings;
}

void MessagesEditor::load(PrintedMessages& block) {
  // A missing file sets only two lines of the block, so the rest must start as zero. Clearing the
  // raw bytes also keeps leftovers behind short strings out of the memcmp in
  // saveUnlessChangedElsewhere.
  std::memset(static_cast<void*>(&block), 0, sizeof block);
  loadPrintedMessages(block, scr_, place_);
  read_ = block;
  scr_.flushKeyboard();
}

bool MessagesEditor::saveUnlessChangedElsewhere(const PrintedMessages& block) {
  // The whole file is written: what another station saved since this screen read it (its
  // other lines, its copies) would go without a word.
  PrintedMessages now;
  std::memset(static_cast<void*>(&now), 0, sizeof now);
  loadPrintedMessages(now, scr_, place_);
  // Refused only when the file differs both from what was read and from what is to be written.
  // Example: copies read as 1 and set to 2 here; a file now holding 3 is refused, one holding 1 or
  // 2 is written.
  if (std::memcmp(bytesOf(now), bytesOf(read_), sizeof now) != 0 &&
      std::memcmp(bytesOf(now), bytesOf(block), sizeof now) != 0) {
    scr_.showErrorLine(prompts::kChangedAtAnotherStation);
    return false;
  }
  return savePrintedMessages(block, scr_, place_);
}

void MessagesEditor::explanationText() {
  for (std::size_t i = 0; i < kExplanation.size(); ++i)
    scr_.screen().writeAt(1, kExplanationRow + static_cast<int>(i), kExplanation[i],
                          kExplanationColour);
}

bool MessagesEditor::runUntilEnded(ui::EntryForm& form) {
  int cmd = form.run(0);
  // Only accept, done and Esc end the screen; after another command the form is run again, without
  // the starting field 0 of the first call.
  for (;;) {
    if (cmd == kAcceptCommand || cmd == ui::formcmd::kDone) return true;
    if (cmd == ui::formcmd::kEsc) return false;
    cmd = form.run();
  }
}

bool MessagesEditor::mechanicsMessageEditor() {
  PrintedMessages block;
  load(block);
  explanationText();
  scr_.screen().writeAt(
      1, 15, "Printer control characters for DISCLAIMER SECTION of MECHANICS PRINTOUT", 14);
  scr_.centreTitle(1, 1, 14, 1, " Create/Edit Disclaimer Printout on Mechanics RO ");

  ui::EntryForm form(scr_.console(), settingsWith(colours_.mechanics));
  // Line i stands on row i + 1, so the 13 lines take rows 2 to 14, just above the caption on row
  // 15.
  for (int i = 1; i <= kMechanicsMessageLines; ++i) {
    form.textField(i + 1, kMessageCol, kMessageWidth,
                   block.MechanicsLines[static_cast<std::size_t>(i - 1)])
        .prompt(linePrompt(i), i + 1, 1)
        .help(kMessageLineHelp);
  }
  addCodeRow(form, 16, false, block.MechanicsLeadIn, kMechanicsCodesHelp);
  addCodeRow(form, 17, true, block.MechanicsLeadOut, kMechanicsCodesHelp);
  // Esc drops block, the only copy that holds the edits.
  if (!runUntilEnded(form)) return false;
  saveUnlessChangedElsewhere(block);
  return true;
}

bool MessagesEditor::customerMessageEditor() {
  PrintedMessages block;
  load(block);
  explanationText();
  scr_.screen().writeAt(1, 14, "Printer control characters for CUSTOMER REPAIR ORDER PRINTOUT", 10);
  scr_.centreTitle(1, 1, 15, 13, " Create/Edit Disclaimer Printout on Customer RO ");

  ui::EntryForm form(scr_.console(), settingsWith(colours_.others));
  for (int i = 1; i <= kCustomerMessageLines; ++i) {
    form.textField(i + 2, kMessageCol, kMessageWidth,
                   block.CustomerLines[static_cast<std::size_t>(i - 1)])
        .prompt(linePrompt(i), i + 2, 1)
        .help(kMessageLineHelp);
  }
  addCodeRow(form, 15, false, block.CustomerLeadIn, kCustomerCodesHelp);
  addCodeRow(form, 16, true, block.CustomerLeadOut, kCustomerCodesHelp);
  if (!runUntilEnded(form)) return false;
  saveUnlessChangedElsewhere(block);
  return true;
}

bool MessagesEditor::copiesScreen() {
  PrintedMessages block;
  // The whole record is loaded although two bytes are edited, because the save writes it whole and
  // must carry the wording along.
  load(block);
  scr_.showMessageLine("Enter the Number of Printed Copies for each RO print operation", 1, 11);
  scr_.showMessageLine("Push \"END\" when done to \"ESC\" to exit unchanged.", 2, 11);
  scr_.centreTitle(1, 1, 15, 13, " Define Number of Printed Copies ");

  ui::EntryForm form(scr_.console(), settingsWith(colours_.others));
  form.integerField(5, 62, "X", block.CustomerCopies)
      .prompt("Number of Printed Copies for the CUSTOMER REPAIR ORDER:--- ", 5, 1)
      .range(1, 9)
      .help(kCopiesHelp);
  form.integerField(7, 62, "X", block.MechanicsCopies)
      .prompt("Number of Printed Copies for the MECHANICS REPAIR ORDER:-- ", 7, 1)
      .range(1, 9)
      .help(kCopiesHelp);
  if (!runUntilEnded(form)) return false;
  saveUnlessChangedElsewhere(block);
  return true;
}

}  // namespace ferrolin::printing
