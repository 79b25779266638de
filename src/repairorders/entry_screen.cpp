/*
 * Takes one repair order through the main entry form and its three sub-screens and hands the
 * edited record back. run() copies the order into the working record that the forms edit in place,
 * loops on the command that ended the main form, and copies the record back when an ending key
 * breaks the loop. The sub-screens write to that same record, so leaving one with Esc is undone
 * from a copy taken when it opened. Part numbers are completed and looked up in two hooks that the
 * parts form calls, installed for the lifetime of the screen object.
 */
#include "repairorders/entry_screen.h"

#include <algorithm>
#include <cstring>

#include "parts/inventory.h"
#include "parts/state.h"
#include "platform/keys.h"
#include "prompts/form_commands.h"
#include "repairorders/ro_keys.h"
#include "repairorders/totals.h"

namespace ferrolin::ro {

namespace fk = prompts::formkeys;

// The returned function keeps a reference to cx, so cx must outlive it. found is filled even when
// the result is false; the caller has to discard it then.
PartLookUp inventoryLookUp(parts::PartsContext& cx) {
  return [&cx](std::string& partNumber, FoundPart& found) {
    parts::RepairOrderPart part;
    const bool ok = parts::sellForRepairOrder(cx, partNumber, 0, part);
    found = FoundPart{part.description, part.costPrice, part.retailPrice};
    return ok;
  };
}

// The hooks capture this, so the destructor clears them before the object is gone.
RoEntryScreen::RoEntryScreen(RoContext& cx) : cx_(cx), vehicle_(cx) {
  cx_.forms.mainForm().commands().bind(keys::F9, fk::kVehicleHistory);
  cx_.forms.onPartNumberEnter = [this](ui::FieldEvent&, int line) { partNumberEntered(line); };
  cx_.forms.onPartNumberLeave = [this](ui::FieldEvent& ev, int line) { partNumberLeft(ev, line); };
}

RoEntryScreen::~RoEntryScreen() {
  cx_.forms.onPartNumberEnter = nullptr;
  cx_.forms.onPartNumberLeave = nullptr;
}

EntryResult RoEntryScreen::run(RepairOrder& ro, EntryMode mode, int startField) {
  RoState& st = cx_.st;
  RoForms& forms = cx_.forms;
  ui::TextScreen& s = cx_.scr.screen();
  EntryResult result;

  // Opening.
  st.printRequest = ' ';
  prefix_.clear();
  vehicle_.reset();
  cx_.scr.clockDisplay = false;
  s.setCursorShape(platform::CursorShape::Block);
  // A duplicate keeps its first-use date and loses only the due date and time promised; change
  // mode keeps all three.
  if (mode == EntryMode::create) ro.FirstUseDate = kNoDate;
  if (mode != EntryMode::change) {
    ro.DueDate = kNoDate;
    ro.TimePromised = kNoTime;
  }
  forms.working() = ro;
  // A new order's business phone not entered is kept as the picture's image whether or not
  // the cursor passes through the field, so the printouts find it as such. A stored order
  // is left as it is: an edit that changes nothing stores nothing.
  if (mode != EntryMode::change && forms.working().BusinessPhone.str().empty())
    forms.working().BusinessPhone = std::string(kBlankPhoneImage);
  int field = startField;
  if (mode != EntryMode::change) {
    if (auto number = cx_.roFiles.allotRoNumber(false)) forms.working().RoNumber = *number;
    field = mainfield::kVin;
  }
  // LubeSubtotal lives outside the record and the main form's hooks renew it only on entering the
  // labor field, so without this the first totals would use the previous order's amount.
  forms.lubeSubtotal() = computeLubeSubtotal(forms.working());

  ui::EntryForm& main = forms.mainForm();
  for (;;) {
    const int cmd = main.run(field);
    // The start field counts for the first pass only; later passes give run() -1 unless a
    // sub-screen has just set the next field.
    field = -1;
    if (cmd == fk::kAccept || cmd == ui::formcmd::kDone) break;
    if (cmd == fk::kPrintMechanics) {
      result.printRequest = 'M';
      break;
    }
    if (cmd == fk::kPrintCustomer) {
      result.printRequest = 'R';
      break;
    }
    if (cmd == ui::formcmd::kEsc) {
      result.aborted = true;
      // The number shown is given out again by the next new repair order.
      if (mode == EntryMode::create) --st.roCounter;
      break;
    }
    if (cmd == fk::kToggleBeep) {
      toggleBeeps(forms.partsForm());
      continue;
    }
    if (cmd == fk::kVehicleHistory) {
      vehicle_.showHistory();
      continue;
    }
    if (cmd == ui::formcmd::kSubScreen) {
      const int at = main.currentField();
      if (at == mainfield::kPartsScreen) runParts();
      if (at == mainfield::kLubeScreen) runLube();
      // Moving on by one also triggers the totals: after the parts screen (22) the cursor enters
      // 23, whose entry hook sums the parts lines.
      if (at == mainfield::kLaborScreen) runLabor();
      // The main form goes on after the sub-screen's field.
      field = at + 1;
    }
  }

  ro = forms.working();
  st.printRequest = result.printRequest;
  s.setCursorShape(platform::CursorShape::Normal);
  return result;
}

void RoEntryScreen::toggleBeeps(ui::EntryForm& sub) {
  cx_.forms.mainForm().toggleBeep();
  sub.toggleBeep();
}

// Returns false after Esc without undoing anything; the edits are already in the working record,
// and the caller restores its own part of it.
bool RoEntryScreen::runSubScreen(ui::EntryForm& form, ui::Window& window) {
  window.open();
  bool kept = true;
  int field = 0;
  for (;;) {
    const int cmd = form.run(field);
    field = -1;
    if (cmd == fk::kAccept || cmd == ui::formcmd::kDone) break;
    if (cmd == ui::formcmd::kEsc) {
      kept = false;
      break;
    }
    if (cmd == fk::kToggleBeep) toggleBeeps(form);
    // Any other command (F4, F6 ...) means nothing here: the sub-screen goes on.
  }
  window.close();
  return kept;
}

// Esc on a sub-screen puts back its lines as they were when it opened: lines kept with End
// on an earlier visit stay, in create mode as in every other.
void RoEntryScreen::runParts() {
  RoForms& forms = cx_.forms;
  const RepairOrder opened = forms.working();
  if (!runSubScreen(forms.partsForm(), forms.partsWindow()))
    std::memcpy(static_cast<void*>(forms.working().Parts), opened.Parts,
                sizeof forms.working().Parts);
}

void RoEntryScreen::runLube() {
  RoForms& forms = cx_.forms;
  RepairOrder& w = forms.working();
  const RoNumberRecord& prices = cx_.st.roNumberImage;
  // Copied before the standard prices go in, so Esc takes those back as well: an oil price of zero
  // that was filled in for display is zero again.
  const RepairOrder opened = w;
  // A price left at zero takes the standard price.
  if (w.AntiFreezePerGallon.isZero()) w.AntiFreezePerGallon = prices.AntiFreezePerGallon;
  if (w.OilPerQuart.isZero()) w.OilPerQuart = prices.OilPerQuart;
  if (w.AtfPerQuart.isZero()) w.AtfPerQuart = prices.AtfPerQuart;
  if (!runSubScreen(forms.lubeForm(), forms.lubeWindow())) {
    const RepairOrder& b = opened;
    w.AntiFreezeGallons = b.AntiFreezeGallons;
    w.AntiFreezePerGallon = b.AntiFreezePerGallon;
    w.OilQuarts = b.OilQuarts;
    w.OilPerQuart = b.OilPerQuart;
    w.AtfQuarts = b.AtfQuarts;
    w.AtfPerQuart = b.AtfPerQuart;
    w.ShopSupplies = b.ShopSupplies;
    w.InspectionFee = b.InspectionFee;
    w.WasteCharge = b.WasteCharge;
  }
}

void RoEntryScreen::runLabor() {
  RoForms& forms = cx_.forms;
  const RepairOrder opened = forms.working();
  if (!runSubScreen(forms.laborForm(), forms.laborWindow()))
    std::memcpy(static_cast<void*>(forms.working().Labor), opened.Labor,
                sizeof forms.working().Labor);
}

// Lines count from 1, the array from 0. The number kept here lets partNumberLeft skip the look-up
// when the cursor merely passes through, which preserves a description or price typed by hand.
void RoEntryScreen::partNumberEntered(int line) {
  remembered_ = cx_.forms.working().Parts[line - 1].PartNumber.str();
}

void RoEntryScreen::partNumberLeft(ui::FieldEvent& ev, int line) {
  RoForms& forms = cx_.forms;
  PartsLine& pl = forms.working().Parts[line - 1];
  ui::EntryForm& f = forms.partsForm();
  std::string number = pl.PartNumber.str();
  if (trimBlanks(number).empty()) return;
  // A dash in second place marks a prefix: after "A-1234" the prefix is "A-", and "5678" on a
  // later line becomes "A-5678". Until a prefix is seen the number stays as typed, cut to 20
  // characters.
  if (number.size() >= 2 && number[1] == '-')
    prefix_ = number.substr(0, 2);
  else
    number = (prefix_ + number).substr(0, 20);
  pl.PartNumber = number;
  // Compared after the prefix is added, so retyping "5678" over "A-5678" counts as unchanged.
  if (number != remembered_) {
    // Cleared before the look-up, so a number that is not found does not keep the former part's
    // description and prices.
    pl.Description = std::string();
    pl.UnitRetail = BcdReal();
    pl.UnitCost = BcdReal();
    f.redisplay(partsfield::of(line, partsfield::kDescription));
    f.redisplay(partsfield::of(line, partsfield::kUnitRetail));
    f.redisplay(partsfield::of(line, partsfield::kUnitCost));
    FoundPart found;
    if (cx_.lookUpPart) {
      // The look-up may rewrite number, so its length, prefix and stored value are settled again
      // afterwards.
      if (!cx_.lookUpPart(number, found)) found = FoundPart{};
      number = number.substr(0, 20);
      if (number.size() >= 2 && number[1] == '-') prefix_ = number.substr(0, 2);
      pl.PartNumber = number;
    }
    remembered_ = number;
    // An empty description means not found: the line stays blank and the cursor is not redirected.
    if (!found.description.empty()) {
      pl.Description = found.description.substr(0, 20);
      pl.UnitRetail = found.retailPrice;
      pl.UnitCost = found.costPrice;
      f.redisplay(partsfield::of(line, partsfield::kDescription));
      f.redisplay(partsfield::of(line, partsfield::kUnitRetail));
      f.redisplay(partsfield::of(line, partsfield::kUnitCost));
      if (pl.UnitRetail.isZero())
        ev.moveTo(partsfield::of(line, partsfield::kUnitRetail));
      else if (line < kPartsLines)
        ev.moveTo(partsfield::of(line + 1, partsfield::kQty));
    }
  }
  // Needed even when the number counts as unchanged, since the prefix may have been added to what
  // was typed.
  f.redisplay(partsfield::of(line, partsfield::kPartNumber));
}

}  // namespace ferrolin::ro
