// The inventory rules: taking a sold line out of stock (with the recovery of a record number
// that has gone stale), the part lookup of the repair-order parts lines, the reorder rule
// that keeps REORDER1 in step with the parts, and the stock alert of the sale screen.
#pragma once

#include <cstdint>
#include <string>

#include "parts/records.h"
#include "parts/state.h"
#include "values/bcdreal.h"

namespace ferrolin::parts {

// What the repair-order parts-line lookup hands back.
struct RepairOrderPart {
  std::string description;  // the part's description
  BcdReal costPrice;
  BcdReal retailPrice;
  BcdReal extendedRetailPrice;  // retail price x quantity
};

// Looks the part number up (normalised in place first; the class pop-up may appear and put
// a prefix in front), fills `found` and takes the quantity out of inventory through bill
// line 0. False, with `found` cleared, when the number is invalid, too short to name a part
// (two characters or fewer), a bare class prefix (a class marker) or not on file. Every call takes
// the quantity out again; the caller decides when to call.
bool sellForRepairOrder(PartsContext& cx, std::string& partNumber, std::int16_t quantity,
                        RepairOrderPart& found);

// Takes one bill line out of inventory: the part is read by its record number under the
// PARTS1 lock, its stock lowered by the line's quantity (never below 0; a return raises
// it), the reorder rule applied, the sale recorded in its history and the part written
// back. A special-order line is left alone. A record number that no longer holds the
// line's part is recovered through index 1 and the line's record number corrected.
void adjustInventory(PartsContext& cx, BillLine& line);
// The same for line n (0..100) of the bill in the state.
void adjustInventory(PartsContext& cx, int n);

// The lines taken out of stock while it lives are one change to the parts tables: PARTS1 and
// REORDER1 stay locked from its start (where another station does not hold them: a table
// it holds is then locked line by line as ever) and the tables are flushed once at its end
// instead of after every line. Nothing in between waits for the operator unless a line
// fails, and then the lines so far are flushed and the locks given back first
// (settlePosting); a crash before the end leaves the tables marked in use, as in the middle
// of any change, and the next start asks for their rebuild.
class StockPosting {
 public:
  explicit StockPosting(PartsContext& cx);
  ~StockPosting();
  StockPosting(const StockPosting&) = delete;
  StockPosting& operator=(const StockPosting&) = delete;

 private:
  PartsContext& cx_;
};

// True when the reorder rule has something to do for the part: its stock is at or below
// the reorder level but it is not listed, or above it and listed.
bool reorderRuleDue(const PartRecord& part);
// Lists the part in REORDER1 when its stock is at or below its reorder level, or removes
// it from the list when the stock is above the level again or the level is -1, and sets
// OnReorderList to match. The caller writes the part back afterwards.
void applyReorderRule(PartsContext& cx, PartRecord& part);

// True when more of the part was sold within its 30-day history than its alert quantity.
bool stockAlertDue(const PartRecord& part);
// Shows the stock alert at rows 12 and 13 from column 50, or blanks it.
void showStockAlert(PartsContext& cx, const PartRecord& part);

}  // namespace ferrolin::parts
