// The part form: one entry form over the working areas that serves three jobs of the parts
// menu -- search/sell (find a part and type a sale line), add/edit (create or change a part)
// and delete -- with the add/edit and delete loops that store what it accepts.
//
// The form is data: one table of the thirteen fields and one table of the three modes
// (title, legend, which fields are open, shown or dim, start field, accepting command).
// What happens on leaving a field is kept beside the tables; the checks that need no
// screen are plain functions.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "parts/state.h"
#include "values/bcdreal.h"

namespace ferrolin::parts {

// Fields of the part form, in order.
namespace partfield {
enum Id : int {
  kPartNumber,
  kLocation,
  kDescription,
  kOnHand,
  kReorderQty,
  kAlertQty,
  kSaleQty,
  kUnitPrice,
  kDiscount,
  kAmountDue,
  kCostPrice,
  kWholesalePrice,
  kRetailPrice,
  kCount
};
}  // namespace partfield

enum class PartFormMode { searchSell, addEdit, remove };

// How a field appears in a mode: typed into, shown but skipped, or shown dim and skipped.
enum class FieldAccess : char { open = 'o', shown = 's', dim = 'd' };

struct PartFormModeRow {
  PartFormMode mode;
  const char* title;   // row 1, centred
  const char* legend;  // help line 3 on every field
  // One letter per field, 'o' open, 's' shown, 'd' dim. In search/sell the description is
  // opened while the part number is empty.
  const char* access;
  partfield::Id start;
  int acceptCommand;  // besides the kit's own accept keys
};
const PartFormModeRow& partFormMode(PartFormMode mode);
FieldAccess fieldAccess(PartFormMode mode, partfield::Id field);

// The three help lines shown while the cursor is in a field (an empty one is left blank).
const std::array<const char*, 3>& partFieldHelp(partfield::Id field);
// The help index of a field in a mode.
int partFieldHelpIndex(PartFormMode mode, partfield::Id field);

// What the part form ended with.
struct PartFormResult {
  bool quit = false;       // Esc (nothing accepted)
  bool quitEmpty = false;  // quit while the part-number field was empty
};

// Runs the part form in a mode over the working areas of the state (cleared first), from
// its start field until it is accepted (End or the kit's accept keys) or quit (Esc). The
// working areas keep what was typed and found: in search/sell the part shown, its record
// number, the quantity, unit price, discount, amount due and the special-order flag. The
// caller's decoration (if any) is drawn once the screen has been cleared and titled.
PartFormResult partForm(PartsContext& cx, PartFormMode mode,
                        const std::function<void()>& decorate = {});

// "Search for Parts" while the program has no counter sale: the search/sell form again and
// again, finding parts by number, part of a number or description, until it is quit with
// an empty part number. An accepted line is not sold; the bottom line says so.
void lookUpParts(PartsContext& cx);
inline constexpr const char* kSellingNotAvailable =
    "Selling is not available yet: the part was not sold.";

// The "Add or Edit Parts" and "Delete Parts" functions of the parts menu.
void addEditParts(PartsContext& cx);
void deleteParts(PartsContext& cx);

// ---- checks without a screen ------------------------------------------------------------

// True when a normalised part number can name a part: more than two characters and more
// than its class prefix (a bare "12-" is the class marker, never a part).
bool namesPart(std::string_view partNo);

// The number of a new part checked as the part form takes one, where nobody is there to
// pick a class from its pop-up: blanks removed and letters upper-cased (in place), then a
// class prefix 1- to 16-, something after it, at most 20 characters. Why it is refused, or
// "" when it is taken.
std::string newPartNumberRefusal(std::string& number);

// A field of the part form read from text as the form reads what is typed into it: a text
// cut to the field's length (upper-cased where its picture says so), trailing blanks
// removed; a number through the field's picture and range, rounded to its decimals. The
// value goes to the field's place in the working areas.
struct PartFieldReading {
  std::string error;     // the entry kit's text when refused ("Number is out of range.")
  bool cut = false;      // the text was longer than the field
  bool rounded = false;  // the number had more decimals than the field
  BcdReal number;        // the number taken
};
PartFieldReading readPartField(partfield::Id field, std::string_view text, PartWorkArea& w);
// How many characters a text field of the part form holds.
int partFieldLength(partfield::Id field);

// The unit price a price text gives: "W", "C" or "R" (either case, by its first character)
// copy the part's wholesale, cost or retail price; anything else is read as a number.
// False when it is none of these.
bool unitPriceOf(std::string_view text, const PartRecord& part, BcdReal& price);
// The price text written back once a price is taken: the price with all its decimals (at
// least two), so that passing through the field again reads the same price ("0.333", not
// a rounded "0.33" that would bill 3 at 0.99). Two decimals only where more would not fit
// the field's ten characters.
inline constexpr std::size_t kUnitPriceTextLength = 10;
std::string unitPriceText(const BcdReal& price);

// Unit price x quantity x (1 - discount / 100), unrounded.
BcdReal amountDue(const BcdReal& unitPrice, int quantity, const BcdReal& discountPercent);
// True when the amount due is below the part's cost for the quantity.
bool belowCost(const BcdReal& amount, const BcdReal& costPrice, int quantity);

// The refusal of an accepted search/sell line, or "" when it may be accepted.
std::string saleLineRefusal(const PartSaleLine& line);

// The reply to the OPTIONS prompt after a part: 'M', 'C', 'E', Esc (27), or 0 with the
// error line to show for any other key.
char optionsAnswer(KeyCode key, std::string& error);

}  // namespace ferrolin::parts

namespace ferrolin::parts {

// The entry-form settings every form of the parts section runs with: the program's hot keys
// and colours (End accepts), the "INSERT ON" idle routine, F1 help and the parts error
// routine below.
ui::FormSettings partsFormSettings(PartsContext& cx);
// The error routine of the parts forms: the kit's text, "*** /", its error number and
// "  Try again..." as a push-any-key message; after a form-building error (0..3) the normal
// cursor and a cleared screen.
void partsFormError(PartsContext& cx, const std::string& message, int code);
// Runs a parts form until End (or the program's accept key) takes it: true; false when
// Esc leaves it. Every other command goes back to the form.
bool runUntilDecided(ui::EntryForm& form);

}  // namespace ferrolin::parts
