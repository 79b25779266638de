/*
 * Runs the full-screen part form in its three modes, sell, add/edit and delete, and stores what
 * the last two decide. Tables place each field and set its access per mode; PartFormRun builds the
 * form from them over the shared work area cx.st.work, where the leave hooks put the parts called
 * up from PARTS1. The loops at the end call partForm, and the add/edit and delete loops then store
 * or delete from that same work area. A part on file is changed only if a second read under the
 * lock still equals the snapshot taken at its calling up.
 */
#include "parts/partform.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <variant>

#include "help/helpindex.h"
#include "parts/browse.h"
#include "parts/inventory.h"
#include "parts/part_store.h"
#include "parts/partsfiles.h"
#include "platform/datadir_lock.h"
#include "parts/prefix.h"
#include "platform/keys.h"
#include "prompts/form_commands.h"
#include "prompts/scrunit.h"
#include "tables/tables.h"
#include "ui/entryform.h"
#include "values/letter_case.h"

namespace ferrolin::parts {

using keyfiles::FileblockHandle;
using keyfiles::RecordRef;
using ui::FieldEvent;
using ui::FieldKind;

namespace {

namespace hi = help::partform;
using partfield::Id;

constexpr std::uint8_t kHintColour = 3;
constexpr std::uint8_t kLegendColour = 14;
constexpr std::uint8_t kWhite = 15;
constexpr std::uint8_t kDimColour = 7;
constexpr std::uint8_t kBlinkBlackOnWhite = 0xF0;
constexpr std::uint8_t kSpecialOrderColour = 142;  // blinking yellow
constexpr std::uint8_t kReorderMarkColour = 222;   // blinking yellow on magenta
constexpr int kAccept = prompts::formkeys::kAccept;

// What a field edits: a member of the working sale line or of the working part.
using FieldMember =
    std::variant<PString<20> PartSaleLine::*, PString<10> PartSaleLine::*,
                 std::int16_t PartSaleLine::*, BcdReal PartSaleLine::*, PString<10> PartRecord::*,
                 PString<30> PartRecord::*, LeInt16 PartRecord::*, BcdReal PartRecord::*>;

// One row of the field table. It names its target as a pointer to member, so the table can be
// constant and is tied to a work area only when addField or readPartField applies it. Rows must
// stand in the order of partfield::Id, since the look-ups index by it and build aborts on a row
// out of place.
struct PartFieldRow {
  Id id;
  const char* prompt;
  int promptRow, promptCol;
  int row, col;
  FieldKind kind;
  const char* picture;  // pictures and numbers
  int width;            // text fields
  FieldMember member;
  int help;      // help index
  int helpSell;  // help index in search/sell
  // The amount due takes its two decimals from "######.##"; the discount has a picture without a
  // point and so states 1.
  int decimals;  // -1: from the picture
  std::array<const char*, 3> hint;
  unsigned options = 0;  // the kit's field options (ui::fieldopt)
};

constexpr const char* k20Upper = "!!!!!!!!!!!!!!!!!!!!";
constexpr const char* k30Upper = "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!";
constexpr const char* kCount6 = "######";
constexpr const char* kMoney = "######.##";

// clang-format off
const std::array<PartFieldRow, partfield::kCount> kFields = {{
  {.id = partfield::kPartNumber, .prompt = "Part Number: ", .promptRow = 4, .promptCol = 1,
   .row = 4, .col = 16, .kind = FieldKind::Picture, .picture = k20Upper, .width = 0,
   .member = &PartSaleLine::PartNumberEntry, .help = hi::kPartNumber, .helpSell = hi::kPartNumber,
   .decimals = -1,
   .hint = {"Enter the full part number, including the prefix code for the manufacturer.",
            "If the prefix is unknown, a \"pop-up\" menu will appear giving you the prefix",
            "options.  You may enter a partial number for searching (\"Search screen\" only)."}},
  {.id = partfield::kLocation, .prompt = "Part Location:  ", .promptRow = 4, .promptCol = 38,
   .row = 4, .col = 56, .kind = FieldKind::Text, .picture = "", .width = 10,
   .member = &PartRecord::Location, .help = hi::kLocation, .helpSell = hi::kLocation,
   .decimals = -1,
   .hint = {"Enter the part location (i.e. the shelf or bin where you store the part.)",
            "You may leave this field blank if you desire.", ""}},
  {.id = partfield::kDescription, .prompt = "Description:", .promptRow = 5, .promptCol = 1,
   .row = 5, .col = 16, .kind = FieldKind::Picture, .picture = k30Upper, .width = 0,
   .member = &PartRecord::PartDescription, .help = hi::kDescription,
   .helpSell = hi::kDescription, .decimals = -1,
   .hint = {"Enter the Description of the Part.  You may enter a partial description for",
            "\"Search mode\" (not Add/Edit or Delete) in lieu of the part number.  Enter the ",
            "first few characters of the name and push the END key for the search menu."}},
  {.id = partfield::kOnHand, .prompt = "Quantity Available:", .promptRow = 6, .promptCol = 1,
   .row = 6, .col = 22, .kind = FieldKind::Integer, .picture = kCount6, .width = 0,
   .member = &PartRecord::OnHand, .help = hi::kOnHand, .helpSell = hi::kOnHand, .decimals = -1,
   .hint = {"Enter the available quantity currently in inventory.", "", ""}},
  {.id = partfield::kReorderQty, .prompt = "Reorder Quantity:", .promptRow = 8, .promptCol = 1,
   .row = 8, .col = 20, .kind = FieldKind::Integer, .picture = kCount6, .width = 0,
   .member = &PartRecord::ReorderQty, .help = hi::kReorderQty, .helpSell = hi::kReorderQty,
   .decimals = -1,
   .hint = {"Enter a quantity below which you will receive a message that it is",
            "\"Time to Reorder\".  Enter a \"-1\" if you want to disable this feature",
            "for this part."}},
  {.id = partfield::kAlertQty, .prompt = "Stock Item Flag:", .promptRow = 8, .promptCol = 31,
   .row = 8, .col = 50, .kind = FieldKind::Integer, .picture = kCount6, .width = 0,
   .member = &PartRecord::AlertQty, .help = hi::kAlertQty, .helpSell = hi::kAlertQty,
   .decimals = -1,
   .hint = {"Enter a number which will cause a \"stock alert\" to be generated if",
            "you sell more than this quantity in any 30 day period.  This will",
            "allow you to spot \"hot\" items and reorder them early."}},
  {.id = partfield::kSaleQty, .prompt = "Quantity:", .promptRow = 11, .promptCol = 1,
   .row = 11, .col = 21, .kind = FieldKind::Integer, .picture = kCount6, .width = 0,
   .member = &PartSaleLine::SaleQty, .help = hi::kSaleQty, .helpSell = hi::kSaleQty,
   .decimals = -1,
   .hint = {"Enter the quantity for this sale.  Enter a minus (\"-\") number to credit",
            "inventory with a return part.", ""}},
  {.id = partfield::kUnitPrice, .prompt = "Per Unit Price:  ", .promptRow = 13, .promptCol = 1,
   .row = 13, .col = 21, .kind = FieldKind::Text, .picture = "", .width = 10,
   .member = &PartSaleLine::UnitPriceText, .help = hi::kUnitPrice, .helpSell = hi::kUnitPrice,
   .decimals = -1,
   .hint = {"Enter the unit price OR enter \"W\",\"C\" or \"R\" to automatically copy",
            "the price shown in the Wholesale, Cost or Retail fields at the  ",
            "bottom of the screen"},
   // A price typed over the "0.00" shown replaces it (12 is 12.00, not 1200.00).
   .options = ui::fieldopt::kReplaceOnType},
  {.id = partfield::kDiscount, .prompt = "Percent Discount:", .promptRow = 15, .promptCol = 1,
   .row = 15, .col = 21, .kind = FieldKind::Number, .picture = kCount6, .width = 0,
   .member = &PartRecord::DefaultDiscount, .help = hi::kDiscount, .helpSell = hi::kDiscount,
   .decimals = 1,
   .hint = {"Enter any percent discount you would like to apply to this part",
            "for this particular sale.  Push return to accept \"0\" discount", ""}},
  {.id = partfield::kAmountDue, .prompt = "Amount Due:", .promptRow = 16, .promptCol = 1,
   .row = 16, .col = 21, .kind = FieldKind::Number, .picture = kMoney, .width = 0,
   .member = &PartSaleLine::AmountDue, .help = hi::kAmountDue, .helpSell = hi::kAmountDueSell,
   .decimals = -1,
   .hint = {"Display only field", "", ""}},
  {.id = partfield::kCostPrice, .prompt = "Cost Price:", .promptRow = 21, .promptCol = 1,
   .row = 21, .col = 14, .kind = FieldKind::Number, .picture = kMoney, .width = 0,
   .member = &PartRecord::CostPrice, .help = hi::kCostPrice, .helpSell = hi::kCostPrice,
   .decimals = -1,
   .hint = {"Enter your per unit \"Cost Price\" or leave blank.", "", ""}},
  {.id = partfield::kWholesalePrice, .prompt = "WholeSale Price:", .promptRow = 21,
   .promptCol = 27, .row = 21, .col = 44, .kind = FieldKind::Number, .picture = kMoney,
   .width = 0, .member = &PartRecord::WholesalePrice, .help = hi::kWholesalePrice,
   .helpSell = hi::kWholesalePrice, .decimals = -1,
   .hint = {"Enter your per unit \"Wholesale Price\" or leave blank.", "", ""}},
  {.id = partfield::kRetailPrice, .prompt = "Retail Price:", .promptRow = 21, .promptCol = 56,
   .row = 21, .col = 71, .kind = FieldKind::Number, .picture = kMoney, .width = 0,
   .member = &PartRecord::RetailPrice, .help = hi::kRetailPrice, .helpSell = hi::kRetailPriceSell,
   .decimals = -1,
   .hint = {"Enter your per unit \"Retail Price\" or leave blank.", "", ""}},
}};

// The range of the discount field, in percent.
const BcdReal kDiscountLow = BcdReal::fromInt(0);
// The form field and readPartField share these bounds, so a discount is held to 0 to 100 whichever
// way it comes in. At 100 the amount due is zero.
const BcdReal kDiscountHigh = BcdReal::fromInt(100);

constexpr const char* kLegend = "Push \"ESC\" to abort or \"END\" to process part and continue";

//                        field  0123456789012
const std::array<PartFormModeRow, 3> kModes = {{
  {.mode = PartFormMode::searchSell, .title = " Search/Sell Parts & Supplies",
   .legend = kLegend, .access = "osssssooosddd", .start = partfield::kPartNumber,
   .acceptCommand = kAccept},
  {.mode = PartFormMode::addEdit, .title = " Add/Edit Parts & Supplies",
   .legend = kLegend, .access = "ooooooddodooo", .start = partfield::kPartNumber,
   .acceptCommand = kAccept},
  {.mode = PartFormMode::remove, .title = "**  DELETE Parts & Supplies  **",
   .legend = kLegend, .access = "odddddddddddd", .start = partfield::kPartNumber,
   .acceptCommand = kAccept},
}};
// clang-format on

constexpr const char* kOptionsPrompt =
    "OPTIONS- Push: \"M\"=More Parts, \"C\"=Cancel This Part, \"E\"=Exit";

// Compares the whole record byte for byte, so a change in something the form does not show, such
// as the sales history, also counts as a change by another station.
bool samePart(const PartRecord& a, const PartRecord& b) {
  return std::memcmp(bytesOf(a), bytesOf(b), sizeof(PartRecord)) == 0;
}

// ---- one run of the form ------------------------------------------------------------------

class PartFormRun {
 public:
  // The fields are bound to the members of cx.st.work and the hooks set in build keep this
  // object's address, so a run must stay where it was made and must end before the work area does.
  PartFormRun(PartsContext& cx, PartFormMode mode)
      : cx_(cx),
        mode_(partFormMode(mode)),
        w_(cx.st.work),
        form_(cx.console(), partsFormSettings(cx)) {
    build();
  }

  PartFormResult run(const std::function<void()>& decorate);

 private:
  ui::TextScreen& screen() { return cx_.scr.screen(); }
  void build();
  void applyMode();
  void showHints(int field);
  void leave(FieldEvent& ev);
  void leavePartNumberSell(FieldEvent& ev);
  void leaveDescriptionSell(FieldEvent& ev);
  void leavePriceSell(FieldEvent& ev);
  void leavePartNumberStored(FieldEvent& ev);
  void browseFor(FieldEvent& ev, int index, const std::string& text);
  void specialOrder(FieldEvent& ev);
  void showCalledUp();
  void updateAmountDue();
  // Changes the protection only; the dim look set by applyMode stays as it was.
  void setOpen(Id field, bool open) { form_.setProtected(field, !open); }
  // Finds the part number in index 1; false when it is not there. A failure other than
  // "not found" leaves ok false.
  bool findPart(const std::string& number, RecordRef& r, bool& ok);
  bool readPart(RecordRef r, PartRecord& rec);

  PartsContext& cx_;
  const PartFormModeRow& mode_;
  // A reference to the context's own work area: what is typed and called up here is what the
  // storing functions read after the run is gone.
  PartWorkArea& w_;
  ui::EntryForm form_;
};

template <typename T>
T& memberOf(PartWorkArea& w, T PartSaleLine::*m) {
  // Two overloads pick the half of the work area by the class the member belongs to: sale-line
  // members lead to w.line, part members to w.part.
  return w.line.*m;
}
template <typename T>
T& memberOf(PartWorkArea& w, T PartRecord::*m) {
  return w.part.*m;
}

// Adds the field of a row, bound to its member; nullptr when the row's kind does not fit
// its member.
ui::Field* addField(ui::EntryForm& form, PartWorkArea& w, const PartFieldRow& row) {
  // The lambda is compiled once for every member type in FieldMember. The constexpr tests keep
  // calls that do not fit the type out of the compilation, while the row's kind is tested at run
  // time; a mismatch, such as a Number row on a PString, falls through to nullptr and build
  // aborts.
  return std::visit(
      [&](auto member) -> ui::Field* {
        auto& target = memberOf(w, member);
        using T = std::remove_cvref_t<decltype(target)>;
        constexpr bool text = std::is_constructible_v<ui::TextRef, T&>;
        constexpr bool integer = std::is_constructible_v<ui::IntRef, T&>;
        constexpr bool number = std::is_same_v<T, BcdReal>;
        if constexpr (text) {
          if (row.kind == FieldKind::Picture)
            return &form.pictureField(row.row, row.col, row.picture, ui::TextRef(target));
          if (row.kind == FieldKind::Text)
            return &form.textField(row.row, row.col, row.width, ui::TextRef(target));
        } else if constexpr (integer) {
          if (row.kind == FieldKind::Integer)
            return &form.integerField(row.row, row.col, row.picture, ui::IntRef(target));
        } else if constexpr (number) {
          if (row.kind == FieldKind::Number)
            return &form.numberField(row.row, row.col, row.picture, target);
        }
        return nullptr;
      },
      row.member);
}

// Adds the fields in table order, so that a field's number in the form equals its partfield::Id;
// the hooks, applyMode and setOpen all address fields by that number.
void PartFormRun::build() {
  for (const PartFieldRow& row : kFields) {
    ui::Field* f = addField(form_, w_, row);
    // The table is checked as it is built: each row in its place, each member of its kind.
    if (f == nullptr || form_.fieldCount() != row.id + 1) {
      cx_.scr.fatalAbort("Part form table out of order at field " + std::to_string(row.id));
    }
    f->prompt(row.prompt, row.promptRow, row.promptCol)
        .help(partFieldHelpIndex(mode_.mode, row.id));
    if (row.decimals >= 0) f->decimals(row.decimals);
    if (row.options != 0) f->options(row.options);
  }
  form_.field(partfield::kDiscount).range(kDiscountLow, kDiscountHigh);
  form_.setEnterHook([this](FieldEvent& ev) { showHints(ev.field); });
  form_.setLeaveHook([this](FieldEvent& ev) { leave(ev); });
  // Access comes last because it sets flags on fields that must already be there.
  applyMode();
}

// Dim and shown fields are both protected and differ only in look. This runs once per form; later
// changes of access come from setOpen.
void PartFormRun::applyMode() {
  for (int i = 0; i < partfield::kCount; ++i) {
    const FieldAccess a = fieldAccess(mode_.mode, static_cast<Id>(i));
    form_.setDim(i, a == FieldAccess::dim);
    form_.setProtected(i, a != FieldAccess::open);
  }
}

void PartFormRun::showHints(int field) {
  // A number outside the table has no hint row, and indexing kFields with it would read past the
  // array.
  if (field < 0 || field >= partfield::kCount) return;
  const auto& hint = partFieldHelp(static_cast<Id>(field));
  for (int line = 0; line < 3; ++line)
    cx_.scr.showMessageLine(hint[static_cast<std::size_t>(line)], line, kHintColour);
  cx_.scr.showMessageLine(mode_.legend, 3, kLegendColour);
}

PartFormResult PartFormRun::run(const std::function<void()>& decorate) {
  ui::TextScreen& s = screen();
  s.resetWindow();
  s.setColours(15, 0);
  s.clrScr();
  cx_.scr.centreTitle(1, 1, 15, 13, mode_.title);
  if (decorate) decorate();

  PartFormResult result;
  int start = mode_.start;
  for (;;) {
    const int cmd = form_.run(start);
    // Only the first pass starts at the mode's own field; later passes hand over -1, except after
    // an accept without a part, which starts at the part number again.
    start = -1;
    if (cmd == ui::formcmd::kEsc) {
      result.quit = true;
      // With the cursor still in the part number, the text is taken from the field's editor, as it
      // may not have reached PartNumberEntry yet. Esc over "1-ABC" gives quitEmpty false, Esc over
      // blanks gives true; lookUpParts and addEditParts take only the latter as a wish to leave.
      const std::string typed = form_.currentField() == partfield::kPartNumber
                                    ? form_.editText()
                                    : w_.line.PartNumberEntry.str();
      result.quitEmpty = tables::trimControls(typed).empty();
      break;
    }
    if (cmd != mode_.acceptCommand && cmd != ui::formcmd::kDone) continue;
    if (mode_.mode == PartFormMode::searchSell) {
      // A refused sale line keeps everything typed; the form resumes with the reason on the error
      // line.
      const std::string why = saleLineRefusal(w_.line);
      if (!why.empty()) {
        cx_.scr.showErrorLine(why);
        continue;
      }
    } else if (!w_.haveSnapshot && !w_.line.NewEntry) {
      // No part has been called up yet: there is nothing to store or delete.
      form_.redisplayAll();
      start = partfield::kPartNumber;
      continue;
    }
    break;
  }
  s.setColours(15, 0);
  return result;
}

// Leaving a field is where the form acts. In selling, number and description search for a part,
// and price and discount recompute the amount. In add/edit and delete the part number alone has
// work to do, since it calls up the record; the other fields are just edited in the work area.
void PartFormRun::leave(FieldEvent& ev) {
  switch (mode_.mode) {
    case PartFormMode::searchSell:
      if (ev.field == partfield::kPartNumber) leavePartNumberSell(ev);
      if (ev.field == partfield::kDescription) leaveDescriptionSell(ev);
      if (ev.field == partfield::kUnitPrice) leavePriceSell(ev);
      if (ev.field == partfield::kDiscount) updateAmountDue();
      break;
    case PartFormMode::addEdit:
    case PartFormMode::remove:
      if (ev.field == partfield::kPartNumber) leavePartNumberStored(ev);
      break;
  }
}

bool PartFormRun::findPart(const std::string& number, RecordRef& r, bool& ok) {
  keyfiles::FileService& fs = cx_.files;
  withLockRetry(cx_, true, [&] { fs.findKey(cx_.st.parts1, kPartsKeyPartNo, r, partKey(number)); });
  const bool found = fs.fileServiceOk();
  // Error class 1 is the "not found" answer. Callers that take false for a free number must look
  // at ok first, or a lock failure would pass for a number not on file.
  ok = found || fs.errorClass() == 1;
  return found;
}

bool PartFormRun::readPart(RecordRef r, PartRecord& rec) {
  keyfiles::FileService& fs = cx_.files;
  withLockRetry(cx_, true, [&] { fs.readRecord(cx_.st.parts1, r, &rec); });
  return fs.fileServiceOk();
}

// The reorder mark beside the reorder quantity and the stock alert of a part called up for
// sale.
void PartFormRun::showCalledUp() {
  const PartRecord& p = w_.part;
  // Level 5 with 5 on hand draws the mark. Level -1 with a stock of -3 would pass the first test,
  // so the second keeps a part with the feature switched off unmarked. The blanks in the other
  // branch wipe the mark of the part shown before.
  if (p.ReorderQty >= p.OnHand && p.ReorderQty != -1)
    screen().writeAt(27, 8, "<-!", kReorderMarkColour);
  else
    screen().writeAt(27, 8, "   ", kWhite);
  showStockAlert(cx_, p);
}

// Selling finds a part by number or, with the number left empty, by description, which is open
// only in that case. A complete number on file is called up directly; a partial number, a bad
// prefix or a number not found goes to the browse list with the entry as its search text.
void PartFormRun::leavePartNumberSell(FieldEvent& ev) {
  std::string entry = tables::trimControls(w_.line.PartNumberEntry.view());
  if (entry.empty()) {
    setOpen(partfield::kDescription, true);
    ev.moveTo(partfield::kDescription);
    return;
  }
  setOpen(partfield::kDescription, false);
  // normalisePartNumber may change entry, so the result is written back to the field before
  // anything compares or searches with it.
  const bool valid = normalisePartNumber(cx_, entry);
  w_.line.PartNumberEntry = entry;
  form_.redisplayAll();
  // Passing through the number of the part shown keeps what has been typed for it.
  if (valid && w_.line.Ref != 0 && partKey(entry) == partKey(w_.part.PartNo.view())) return;
  if (valid && namesPart(entry)) {
    RecordRef r = 0;
    bool ok = true;
    if (findPart(entry, r, ok)) {
      // Read into a local record first, so a failed read leaves the part on the form untouched.
      PartRecord rec{};
      if (!readPart(r, rec)) {
        cx_.scr.waitAnyKey("ERROR in Parts File or FILE LOCKED  99833-2. ABORTING ");
        return;
      }
      w_.part = rec;
      w_.line.Ref = r;
      w_.line.FoundDescription = rec.PartDescription.view();
      form_.redisplayAll();
      showCalledUp();
      return;
    }
  }
  browseFor(ev, kPartsKeyPartNo, entry);
}

void PartFormRun::leaveDescriptionSell(FieldEvent& ev) {
  // The description field edits w_.part directly, so the search text is read from there.
  browseFor(ev, kPartsKeyDescription, tables::trimControls(w_.part.PartDescription.view()));
}

void PartFormRun::browseFor(FieldEvent& ev, int index, const std::string& text) {
  // browseParts puts the chosen part into w_.part, so the old one is kept to restore when nothing
  // is chosen. Coming from the description, the copy includes the text just typed, which therefore
  // stays in the field.
  const PartRecord before = w_.part;
  const int result = browseParts(cx_, index, text);
  if (result == kBrowseChosen) {
    // The search may have begun with a partial number or a description, so the entry takes the
    // full number of the part chosen.
    w_.line.PartNumberEntry = tables::trimControls(w_.part.PartNo.view());
    w_.line.FoundDescription = w_.part.PartDescription.view();
    setOpen(partfield::kDescription, false);
    form_.redisplayAll();
    showCalledUp();
    ev.moveTo(partfield::kSaleQty);
    return;
  }
  if (result == kBrowseSpecialOrder) {
    specialOrder(ev);
    return;
  }
  // Nothing chosen: the form shows what it showed before and the number is typed again.
  w_.part = before;
  setOpen(partfield::kPartNumber, true);
  // The same rule as in leavePartNumberSell: the description is open only while the number is
  // empty.
  setOpen(partfield::kDescription, tables::trimControls(w_.line.PartNumberEntry.view()).empty());
  form_.redisplayAll();
  ev.moveTo(partfield::kPartNumber);
}

void PartFormRun::specialOrder(FieldEvent& ev) {
  ui::TextScreen& s = screen();
  // A special order has no record behind it: the blank part gives it no cost and no prices, so
  // "W", "C" and "R" yield zero and the below-cost note stays off.
  w_.part = PartRecord{};
  w_.line.Ref = 0;
  setOpen(partfield::kPartNumber, false);
  setOpen(partfield::kDescription, false);
  s.writeAt(1, 25, "****>>> SPECIAL ORDER ITEM  <<<****", kSpecialOrderColour);
  w_.line.SpecialOrder = true;
  // Must follow the blanking of w_.part above, which emptied PartNo; the number as typed names the
  // item.
  w_.part.PartNo = w_.line.PartNumberEntry.view();
  s.setColours(15, 0);
  s.writeAt(1, 20, "Enter Part Description- ", s.textAttr());
  std::string description;
  cx_.scr.editLine(description, static_cast<int>(kDescriptionLength), 24, 20, {13});
  w_.part.PartDescription = description;
  w_.line.FoundDescription = description;
  s.writeAt(1, 20, std::string(80, ' '), s.textAttr());
  s.writeAt(1, 25, std::string(80, ' '), s.textAttr());
  form_.redisplayAll();
  ev.moveTo(partfield::kSaleQty);
}

void PartFormRun::leavePriceSell(FieldEvent& ev) {
  // Both are closed while the price is judged and stay closed once it is accepted, so the part
  // cannot be changed under a price copied from it. A refused price reopens them, except for a
  // special order, whose number and description are settled already.
  setOpen(partfield::kPartNumber, false);
  setOpen(partfield::kDescription, false);
  BcdReal price;
  if (!unitPriceOf(w_.line.UnitPriceText.view(), w_.part, price)) {
    cx_.scr.showErrorLine("You entered an invalid price.  Try Again");
    if (!w_.line.SpecialOrder) {
      setOpen(partfield::kPartNumber, true);
      setOpen(partfield::kDescription,
              tables::trimControls(w_.line.PartNumberEntry.view()).empty());
    }
    ev.stay();
    return;
  }
  // UnitPrice is the value calculated with, UnitPriceText what is seen and edited: "R" with a
  // retail price of 12.5 leaves 12.5 in the one and "12.50" in the other.
  w_.line.UnitPrice = price;
  // The price copied from a letter is shown as the number it stands for.
  w_.line.UnitPriceText = unitPriceText(price);
  updateAmountDue();
}

void PartFormRun::updateAmountDue() {
  PartSaleLine& line = w_.line;
  // Works from UnitPrice and not from the text, so leavePriceSell stores the number before it
  // calls this; a changed discount reuses the last price accepted.
  line.AmountDue = amountDue(line.UnitPrice, line.SaleQty, w_.part.DefaultDiscount);
  line.BelowCost = belowCost(line.AmountDue, w_.part.CostPrice, line.SaleQty);
  // A cost of zero means none was entered, so nothing is noted. The 42 blanks of the other branch
  // are exactly the length of the note and wipe an earlier one.
  if (line.BelowCost && !w_.part.CostPrice.isZero())
    screen().writeAt(1, 18, "NOTE: Invoiced charge is below COST price.", kLegendColour);
  else
    screen().writeAt(1, 18, std::string(42, ' '), kWhite);
  // Both values may have changed underneath the form, so their fields are drawn again.
  form_.redisplay(partfield::kAmountDue);
  form_.redisplay(partfield::kUnitPrice);
}

// Add/edit and delete: the number must be on file (delete) or becomes a new part
// (add/edit).
void PartFormRun::leavePartNumberStored(FieldEvent& ev) {
  const bool adding = mode_.mode == PartFormMode::addEdit;
  std::string entry = tables::trimControls(w_.line.PartNumberEntry.view());
  const bool valid = normalisePartNumber(cx_, entry);
  w_.line.PartNumberEntry = entry;
  form_.redisplayAll();
  if (!valid) {
    if (adding) cx_.scr.showErrorLine("Error, invalid part number (#1292)");
    ev.stay();
    return;
  }
  // "16-" is a prefix with no part behind it; the cursor waits for the rest.
  if (!namesPart(entry)) {
    ev.stay();
    return;
  }
  // Passing through the number of the part shown keeps what has been typed for it.
  if ((w_.haveSnapshot || w_.line.NewEntry) && partKey(entry) == partKey(w_.part.PartNo.view()))
    return;
  // Another number typed over the one called up starts afresh.
  w_.haveSnapshot = false;
  // The snapshot flag, NewEntry and Ref are all cleared before the look-up, so a failed one leaves
  // nothing to store and run does not accept the form.
  w_.line.NewEntry = false;
  w_.line.Ref = 0;
  screen().writeAt(1, 19, std::string(15, ' '), kWhite);

  RecordRef r = 0;
  bool ok = true;
  if (findPart(entry, r, ok)) {
    PartRecord rec{};
    if (!readPart(r, rec)) {
      cx_.scr.waitAnyKey("Error in parts data file or file locked 88339-9 ");
      ev.stay();
      return;
    }
    w_.part = rec;
    // Both copies start equal: the form edits w_.part, while the snapshot stays as read and later
    // shows whether another station changed the record. haveSnapshot lets run accept the form.
    w_.snapshot = rec;
    w_.haveSnapshot = true;
    w_.line.Ref = r;
    form_.redisplayAll();
    return;
  }
  // A look-up that failed for another reason than "not found" must not fall through, or a number
  // already on file could be filed a second time as a new entry.
  if (!ok) {
    cx_.scr.waitAnyKey("Error in parts data file or file locked 88339-9 ");
    ev.stay();
    return;
  }
  if (!adding) {
    cx_.scr.showErrorLine(
        "Sorry, that part is not on file. (Browse not available in delete). Try again");
    ev.stay();
    return;
  }
  w_.part = PartRecord{};
  // The form edits PartNumberEntry and not the record, so the number is put into the record here.
  // It is also what the check above compares when the cursor passes through the field again.
  w_.part.PartNo = partKey(entry);
  screen().writeAt(1, 19, "   NEW ENTRY   ", kBlinkBlackOnWhite);
  w_.line.NewEntry = true;
  // A new part starts with the reorder rule off. The rule takes levels of 0 or more, so the 0 of a
  // blank record would list the part as soon as its stock is 0.
  w_.part.ReorderQty = -1;
  w_.part.AlertQty = -1;
  form_.redisplayAll();
}

// ---- the OPTIONS prompt -------------------------------------------------------------------

// Asks M, C or E after a part; gives 'M', 'C', 'E' or 27 (Esc).
char askOptions(PartsContext& cx, bool marked) {
  ui::TextScreen& s = cx.scr.screen();
  // The marked form has a star in column 1 and the prompt from column 3, so the blanking after the
  // key covers the prompt's length plus col - 1, two columns more.
  const int col = marked ? 3 : 1;
  for (;;) {
    if (marked) s.writeAt(1, 20, "*", kSpecialOrderColour);
    s.writeAt(col, 20, kOptionsPrompt, kLegendColour);
    s.setCursorAbs(75, 20);
    s.setCursorShape(platform::CursorShape::Block);
    const KeyCode key = cx.scr.readKey();
    s.setCursorShape(platform::CursorShape::Normal);
    s.writeAt(1, 20,
              std::string(std::strlen(kOptionsPrompt) + static_cast<std::size_t>(col - 1), ' '),
              kSpecialOrderColour);
    std::string error;
    const char answer = optionsAnswer(key, error);
    if (answer != 0) return answer;
    cx.scr.showErrorLine(error);
  }
}

// ---- storing ----------------------------------------------------------------------------

constexpr const char* kUpdateFailed = "Unable to update Inventory file correctly, CALL QVX ASAP!! ";

// Adds a new part with its two keys; a part whose keys cannot all be filed is taken out
// again, so nothing half-stored stays behind. False only when the lock could not be had
// (the loop then ends).
bool addNewPart(PartsContext& cx, PartRecord& p) {
  const FileblockHandle fb = cx.st.parts1;
  cx.scr.beep();
  // Done before the lock is asked for, so the lock covers only the filing itself.
  startNewPart(p, cx.st.today);
  if (!lockPartsFileblock(cx, fb)) {
    cx.scr.waitAnyKey(kUpdateFailed);
    return false;
  }
  RecordRef r = 0;
  const bool ok = fileNewPart(cx.files, fb, p, r) == 0;
  cx.files.unlockFileblock(fb);
  // The flush follows the unlock and also runs after a failed filing, which may have added a
  // record and taken it out again.
  flushPartsFiles(cx);
  if (!ok) cx.scr.waitAnyKey(kUpdateFailed);
  return true;
}

// Writes back a stored part, after checking under the lock that nobody changed it since it
// was read. False only when the lock could not be had (the loop then ends).
bool rewriteStoredPart(PartsContext& cx) {
  keyfiles::FileService& fs = cx.files;
  const FileblockHandle fb = cx.st.parts1;
  PartWorkArea& w = cx.st.work;
  if (!lockPartsFileblock(cx, fb)) {
    cx.scr.waitAnyKey(kUpdateFailed);
    return false;
  }
  PartRecord again{};
  // Read again only once the lock is held; before that, another station could still write between
  // this check and the rewrite.
  withLockRetry(cx, true, [&] { fs.readRecord(fb, w.line.Ref, &again); });
  // A read that fails is treated like a changed record: nothing is written and the part has to be
  // called up again.
  if (!fs.fileServiceOk() || !samePart(again, w.snapshot)) {
    fs.unlockFileblock(fb);
    cx.scr.waitAnyKey("Another user has modified this record. Unable to cont. Try again ");
    return true;
  }
  // What the reorder rule tells is told once PARTS1 is given back.
  HeldNotices held(cx);
  // Runs before the rewrite, so any change the rule makes to w.part is stored with the rest.
  if (reorderRuleDue(w.part)) applyReorderRule(cx, w.part);

  // Only the description key can change here: the form edits the number in the sale line, not in
  // w.part, so the number key stays valid.
  const std::string oldKey = descriptionKey(w.snapshot.PartDescription.view());
  const std::string newKey = descriptionKey(w.part.PartDescription.view());
  bool ok = true;
  bool refiled = false;
  // A new price alone leaves index 2 untouched; "OIL FILTER" changed to "OIL FILTERS" has its old
  // key deleted and the new one added for the same record number.
  if (oldKey != newKey) {
    fs.deleteKey(fb, kPartsKeyDescription, w.line.Ref, oldKey);
    const bool removed = fs.fileServiceOk();
    // An old key that is already missing does not stop the change, since the aim is to have the
    // new key filed; any other refusal does.
    if (removed || fs.isamError() == keyfiles::codes::kKeyToDeleteNotFound) {
      fs.addKey(fb, kPartsKeyDescription, w.line.Ref, newKey);
      ok = refiled = fs.fileServiceOk();
    } else {
      ok = false;
    }
    // The old key goes back only if it was taken out just now; one that was missing before is not
    // added.
    if (!ok && removed) fs.addKey(fb, kPartsKeyDescription, w.line.Ref, oldKey);
  }
  if (ok) {
    // The record is written after its key, so a refused key leaves it unwritten and a refused
    // write can still undo the key.
    fs.rewriteRecord(fb, w.line.Ref, &w.part);
    ok = fs.fileServiceOk();
    if (!ok && refiled) {
      // The record keeps its old description: so does its key.
      fs.deleteKey(fb, kPartsKeyDescription, w.line.Ref, newKey);
      fs.addKey(fb, kPartsKeyDescription, w.line.Ref, oldKey);
    }
  }
  fs.unlockFileblock(fb);
  held.tell();
  flushPartsFiles(cx);
  if (!ok) cx.scr.waitAnyKey(kUpdateFailed);
  return true;
}

// Deletes the part shown with its two keys and its reorder listing, and logs it. False when
// a lock could not be had (the loop then ends).
bool deleteShownPart(PartsContext& cx) {
  keyfiles::FileService& fs = cx.files;
  const FileblockHandle parts = cx.st.parts1, reorder = cx.st.reorder1;
  PartWorkArea& w = cx.st.work;
  ui::TextScreen& s = cx.scr.screen();
  if (!lockPartsFileblock(cx, parts)) {
    cx.scr.waitAnyKey("Unable to unlock Inventory file for deletion, call QVX!! 4409-99 ");
    return false;
  }
  {
    // Every lock the deletion needs is taken before its first change, PARTS1 before
    // REORDER1; one refused gives back the other before the operator reads why.
    HeldNotices lockNotices(cx);
    if (!lockPartsFileblock(cx, reorder)) {
      fs.unlockFileblock(parts);
      lockNotices.tell();
      cx.scr.waitAnyKey("Unable to unlock Reorder file for deletion, call QVX!! 4459-99 ");
      return false;
    }
  }
  PartRecord again{};
  withLockRetry(cx, true, [&] { fs.readRecord(parts, w.line.Ref, &again); });
  if (!fs.fileServiceOk() || !samePart(again, w.snapshot)) {
    fs.unlockFileblock(parts);
    fs.unlockFileblock(reorder);
    cx.scr.waitAnyKey("ERROR, this record has been modified by another station. Try again ");
    return true;
  }

  // The snapshot has just been found equal to the record on file, so the keys built from it are
  // the keys to take out.
  const std::string numberKey = partKey(w.snapshot.PartNo.view());
  // The listing is looked up before anything changes, so that a question its look-up asks
  // never comes with part of the deletion made.
  RecordRef rr = 0;
  withLockRetry(cx, true, [&] { fs.findKey(reorder, kPartsKeyPartNo, rr, numberKey); });
  const bool listed = fs.fileServiceOk();

  // The part, its reorder listing and its record in Deleted.Dat are one commit; what is to
  // be told waits until it is done and the locks and the stations' turn are given back.
  HeldNotices held(cx);
  fs.beginTransaction();
  const std::string descKey = descriptionKey(w.snapshot.PartDescription.view());
  bool deleted = false, reorderOk = true;
  // Number key, description key, record: each step runs only if the one before succeeded, and the
  // undoing goes backwards. If the record cannot be deleted, the description key returns first and
  // the number key after it, so the part can still be found both ways.
  fs.deleteKey(parts, kPartsKeyPartNo, w.line.Ref, numberKey);
  if (fs.fileServiceOk()) {
    fs.deleteKey(parts, kPartsKeyDescription, w.line.Ref, descKey);
    if (fs.fileServiceOk()) {
      fs.deleteRecord(parts, w.line.Ref);
      deleted = fs.fileServiceOk();
      if (!deleted) fs.addKey(parts, kPartsKeyDescription, w.line.Ref, descKey);
    }
    // A part that could not be taken out keeps the key it had.
    if (!deleted) fs.addKey(parts, kPartsKeyPartNo, w.line.Ref, numberKey);
  }
  // The listing goes only after the part itself is out; for a part not on the reorder list
  // reorderOk simply stays true.
  if (deleted && listed) {
    fs.deleteKey(reorder, kPartsKeyPartNo, rr, numberKey);
    if (fs.fileServiceOk()) fs.deleteRecord(reorder, rr);
    reorderOk = fs.fileServiceOk();
  }
  platform::DataDirTurn turn;  // the log's turn, held until the commit
  bool logged = true;
  if (deleted) {
    // The turn is asked for only when there is something to log. The snapshot is logged, as the
    // record itself is already gone from PARTS1.
    turn.acquire(cx.st.dataDir);
    logged = logDeletedPart(cx, w.snapshot);
  }
  fs.unlockFileblock(parts);
  fs.unlockFileblock(reorder);
  // From here the outcome hangs on the commit: if it fails, deleted and logged no longer describe
  // the files, and the early return skips their messages.
  const bool written = commitPartsChange(cx);
  turn.release();
  held.tell();
  if (!written) return true;  // nothing of it stands: the operator was told
  if (!deleted || !reorderOk) cx.scr.waitAnyKey("ERROR in file, perform rebuild. ");
  if (deleted) {
    // Stands for the length of the delay and is then blanked. A log that was not written is told
    // after it, since the part is deleted all the same.
    s.writeAt(1, 20, "**  >> Data Record DELETED  <<  **", s.textAttr());
    cx.console().present();
    cx.console().delay(1000);
    s.writeAt(1, 20, std::string(80, ' '), s.textAttr());
    if (!logged) cx.scr.showErrorLine(kDeletedLogNotWritten);
  }
  return true;
}

}  // namespace

// ---- tables -----------------------------------------------------------------------------

const PartFormModeRow& partFormMode(PartFormMode mode) {
  // Gives a reference into the static table, which PartFormRun keeps for its whole life. A mode
  // without a row falls back to the first, search/sell.
  for (const PartFormModeRow& row : kModes)
    if (row.mode == mode) return row;
  return kModes[0];
}

FieldAccess fieldAccess(PartFormMode mode, partfield::Id field) {
  const char* access = partFormMode(mode).access;
  // The field's id is its position in the access string: in search/sell position 6, the sale
  // quantity, holds 'o' and position 10, the cost price, 'd'. The letter is cast as it stands, so
  // the enumerators of FieldAccess must have the letters' codes.
  return static_cast<FieldAccess>(access[field]);
}

const std::array<const char*, 3>& partFieldHelp(partfield::Id field) {
  // Indexing by id is right only because the rows stand in id order, which build checks whenever a
  // form is made.
  return kFields[static_cast<std::size_t>(field)].hint;
}

int partFieldHelpIndex(PartFormMode mode, partfield::Id field) {
  const PartFieldRow& row = kFields[static_cast<std::size_t>(field)];
  // Only the amount due and the retail price name a second help text for selling; the other rows
  // give the same one twice.
  return mode == PartFormMode::searchSell ? row.helpSell : row.help;
}

// ---- settings ---------------------------------------------------------------------------

bool runUntilDecided(ui::EntryForm& form) {
  for (;;) {
    const int cmd = form.run();
    if (cmd == kAccept || cmd == ui::formcmd::kDone) return true;
    if (cmd == ui::formcmd::kEsc) return false;
  }
}

ui::FormSettings partsFormSettings(PartsContext& cx) {
  // Works on a copy, so the changes below do not reach the settings shared through cx.forms.
  // Without shared settings only END and the help are filled in here; shared ones are taken to
  // bring their own.
  ui::FormSettings settings = cx.forms ? *cx.forms : ui::FormSettings{};
  if (!cx.forms) {
    settings.commands.bind(keys::End, kAccept);
    settings.help = cx.help;
  }
  // The repair-order print keys mean nothing here; Alt-B still switches the beep.
  settings.commands.unbind(keys::F4);
  settings.commands.unbind(keys::F6);
  settings.commands.bind(keys::alt('B'), ui::formcmd::kToggleBeep);
  // The lambdas hold cx by reference, so the context must outlive any form made with these
  // settings.
  settings.idle = [&cx] { cx.scr.formIdle(); };
  // The parts screens draw a field shown only in colour 7, brackets included.
  settings.colours.dim = kDimColour;
  settings.error = [&cx](const std::string& message, int code, bool) {
    partsFormError(cx, message, code);
  };
  return settings;
}

void partsFormError(PartsContext& cx, const std::string& message, int code) {
  cx.scr.waitAnyKey(message + "*** /" + std::to_string(code) + "  Try again...");
  // Codes 0 to 3 also bring back the normal cursor and clear the screen; after any other code the
  // screen is not cleared.
  if (code >= 0 && code <= 3) {
    cx.scr.screen().setCursorShape(platform::CursorShape::Normal);
    cx.scr.screen().clrScr();
  }
}

// ---- checks -----------------------------------------------------------------------------

std::string newPartNumberRefusal(std::string& number) {
  // Tidies the caller's string in place, so after an empty answer the number is ready to file.
  // "ABC" fails for want of a prefix and "16-" because nothing follows it; the length is measured
  // after the tidying, prefix included.
  tidyPartNumber(number);
  if (number.empty()) return "no part number";
  if (classPrefixOf(number) == 0) return "no class prefix 1- to 16- in front of the number";
  if (!namesPart(number)) return "only a class prefix, no part number after it";
  if (number.size() > kPartNoLength)
    return "longer than " + std::to_string(kPartNoLength) + " characters";
  return {};
}

int partFieldLength(partfield::Id field) {
  const PartFieldRow& row = kFields[static_cast<std::size_t>(field)];
  // A picture's length is its field's length; the location has no picture and states 10. Integer
  // and number rows have width 0, so the result means something for text fields only.
  return row.kind == FieldKind::Picture ? static_cast<int>(std::strlen(row.picture)) : row.width;
}

PartFieldReading readPartField(partfield::Id field, std::string_view text, PartWorkArea& w) {
  const PartFieldRow& row = kFields[static_cast<std::size_t>(field)];
  PartFieldReading result;
  // Reads one field from plain text by the same row the form uses and stores it through the same
  // member, so picture, range and length hold here too. On an error the work area is left as it
  // was; a cut or rounded value is stored and flagged.
  std::visit(
      [&](auto member) {
        auto& target = memberOf(w, member);
        using T = std::remove_cvref_t<decltype(target)>;
        if constexpr (std::is_same_v<T, BcdReal>) {
          const BcdReal lo = field == partfield::kDiscount ? kDiscountLow : BcdReal{};
          const BcdReal hi = field == partfield::kDiscount ? kDiscountHigh : BcdReal{};
          BcdReal v;
          if (int e = ui::readNumberText(text, row.picture, row.decimals, lo, hi, v)) {
            result.error = ui::formerr::text(e);
            return;
          }
          // The text is read a second time without the field's decimals to see whether anything
          // was lost: 12.34 in the discount, which keeps one decimal, differs from the value
          // stored and sets rounded.
          const BcdReal::Parsed exact = BcdReal::fromText(text);
          result.rounded = exact.errorPos == 0 && exact.value != v;
          result.number = v;
          target = v;
        } else if constexpr (std::is_constructible_v<ui::IntRef, T&>) {
          // The limits come with the IntRef of the member, so a number outside them is refused
          // before set is reached.
          ui::IntRef ref(target);
          std::int64_t v = 0;
          if (int e = ui::readIntegerText(text, static_cast<int>(std::strlen(row.picture)), ref.min,
                                          ref.max, 0, 0, v)) {
            result.error = ui::formerr::text(e);
            return;
          }
          ref.set(v);
        } else {
          const std::size_t length = static_cast<std::size_t>(partFieldLength(field));
          std::string value(text.substr(0, std::min(length, text.size())));
          // Blanks beyond the length lose nothing and do not count as cut. In the location, 10
          // long, "SHELF 12 TOP" becomes "SHELF 12 T" and is flagged.
          result.cut =
              text.size() > length && text.find_first_not_of(' ', length) != std::string_view::npos;
          // The index stays inside the picture because value was cut to the picture's length
          // above. Positions other than '!' keep their case.
          if (row.kind == FieldKind::Picture)
            for (std::size_t i = 0; i < value.size(); ++i)
              if (row.picture[i] == '!') value[i] = upperCase(value[i]);
          while (!value.empty() && value.back() == ' ') value.pop_back();
          ui::TextRef(target).set(value);
        }
      },
      row.member);
  return result;
}

bool namesPart(std::string_view partNo) {
  const int cls = classPrefixOf(partNo);
  // "1-" fails on its length and "16-" on the comparison with its own prefix; "16-A" and a number
  // without a prefix, such as "ABC", pass.
  if (partNo.size() <= 2) return false;
  return cls == 0 || partNo != std::to_string(cls) + "-";
}

bool unitPriceOf(std::string_view text, const PartRecord& part, BcdReal& price) {
  const std::string t = tables::trimControls(text);
  // Only the first character decides, in either case: "r" and "Retail" both copy the retail price.
  const char first =
      t.empty() ? '\0' : upperCase(t[0]);
  if (first == 'W') {
    price = part.WholesalePrice;
    return true;
  }
  if (first == 'R') {
    price = part.RetailPrice;
    return true;
  }
  if (first == 'C') {
    price = part.CostPrice;
    return true;
  }
  const BcdReal::Parsed p = BcdReal::fromText(t);
  // The caller's price keeps its old value when the text is not a number.
  if (p.errorPos != 0) return false;
  price = p.value;
  return true;
}

std::string unitPriceText(const BcdReal& price) {
  // Printed with many decimals, then stripped of end zeros down to two: 12.5 gives "12.50", while
  // 0.125 keeps its third decimal. A text still longer than the field is printed again with two
  // decimals, and then text and price can differ.
  std::string t = tables::trimControls(price.toText(0, BcdReal::kDigits));
  const std::size_t point = t.find('.');
  while (t.size() > point + 3 && t.back() == '0') t.pop_back();
  if (t.size() > kUnitPriceTextLength) t = tables::trimControls(price.toText(0, 2));
  return t;
}

BcdReal amountDue(const BcdReal& unitPrice, int quantity, const BcdReal& discountPercent) {
  const BcdReal hundred = BcdReal::fromInt(100);
  // 4 at 12.50 less 10 percent is 12.50 * 4 * (1 - 0.1) = 45.00. A return has a negative quantity
  // and so a negative amount: -2 at 12.50 gives -25.00. The result is not rounded to cents here.
  return unitPrice * BcdReal::fromInt(quantity) * (BcdReal::fromInt(1) - discountPercent / hundred);
}

bool belowCost(const BcdReal& amount, const BcdReal& costPrice, int quantity) {
  // Compares the whole line after discount, not the unit price: 45.00 for 4 pieces costing 12.00
  // each is below 48.00. Selling exactly at cost is not below it.
  return amount < costPrice * BcdReal::fromInt(quantity);
}

std::string saleLineRefusal(const PartSaleLine& line) {
  // A special order may carry a partial number, so only its quantity is checked. An empty answer
  // means the line is accepted; a negative quantity passes, being a return.
  if (!line.SpecialOrder && !namesPart(tables::trimControls(line.PartNumberEntry.view())))
    return "ERROR, you did not enter a complete \"Part Number\". Please try again";
  if (line.SaleQty == 0) return "ERROR, you entered a quantity of zero, please try again or ESC.";
  return {};
}

char optionsAnswer(KeyCode key, std::string& error) {
  // A key without a character, such as an arrow or function key, gives 0 and gets a message of its
  // own. Letters are taken in either case and answered in capitals; Esc comes back as 27 with no
  // error.
  const std::uint8_t ch = keyChar(key);
  error.clear();
  if (ch == 0) {
    error = "You may not use arrow or function keys now. Enter E,M or C only. Try again";
    return 0;
  }
  switch (ch) {
    case 'M':
    case 'm':
      return 'M';
    case 'C':
    case 'c':
      return 'C';
    case 'E':
    case 'e':
      return 'E';
    case 27:
      return 27;
    default:
      error = "You must enter an M, E or C only. Please try again";
      return 0;
  }
}

// ---- the form and its loops -------------------------------------------------------------

PartFormResult partForm(PartsContext& cx, PartFormMode mode,
                        const std::function<void()>& decorate) {
  // Cleared before the form is built and not after it has run: the loops read what was typed and
  // called up from cx.st.work once this returns.
  cx.st.work.clear();
  // The menus' date and time stay off this screen, also while the class pop-up waits.
  const bool clock = cx.scr.clockDisplay;
  cx.scr.clockDisplay = false;
  PartFormResult result;
  {
    PartFormRun run(cx, mode);
    result = run.run(decorate);
  }
  // Put back to what it was before, which need not be on, and only after the run and its hooks are
  // gone.
  cx.scr.clockDisplay = clock;
  return result;
}

void lookUpParts(PartsContext& cx) {
  for (;;) {
    const PartFormResult r = partForm(cx, PartFormMode::searchSell);
    // Esc over a typed number only starts a fresh form; Esc with the number empty leaves. An
    // accepted line is not sold from here: the operator is told so and nothing is stored.
    if (r.quit && r.quitEmpty) break;
    if (!r.quit) cx.scr.showErrorLine(kSellingNotAvailable);
  }
  cx.st.work.clear();
}

void addEditParts(PartsContext& cx) {
  for (bool more = true; more;) {
    const PartFormResult r = partForm(cx, PartFormMode::addEdit);
    if (r.quit && r.quitEmpty) break;
    if (!r.quit) {
      const char answer = askOptions(cx, false);
      if (answer == 27) break;
      // E stores this part and then ends the loop, M stores it and goes on, C drops it and goes on
      // with an empty form.
      if (answer == 'E') more = false;
      if (answer != 'C') {
        const bool goOn =
            cx.st.work.line.NewEntry ? addNewPart(cx, cx.st.work.part) : rewriteStoredPart(cx);
        if (!goOn) break;
      }
    }
    cx.scr.showMessageLine("", 1, 0x07);
    cx.scr.showMessageLine("", 2, 0x07);
    cx.scr.showMessageLine("", 3, 0x07);
  }
  cx.st.work.clear();
}

void deleteParts(PartsContext& cx) {
  for (bool more = true; more;) {
    const PartFormResult r = partForm(cx, PartFormMode::remove);
    // Unlike in add/edit, any Esc leaves here, whether a number was typed or not.
    if (r.quit) break;
    const char answer = askOptions(cx, true);
    if (answer == 27) break;
    // C goes round before anything is deleted; E still deletes the part shown and ends the loop
    // afterwards.
    if (answer == 'C') continue;
    if (answer == 'E') more = false;
    if (!deleteShownPart(cx)) break;
  }
  cx.scr.showMessageLine("", 1, 0x07);
  cx.scr.showMessageLine("", 2, 0x07);
  // Empties the shared work area, so the part shown last does not linger in it after the loop.
  cx.st.work.clear();
}

}  // namespace ferrolin::parts
