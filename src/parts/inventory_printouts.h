// The three printed lists of the parts menu: the inventory of one class with its value at
// cost, the parts of a class that have not sold for the no-sale age, and the parts deleted
// since the last erased-items list. One line layout and one page layout serve all three;
// output goes to LPT1.
#pragma once

#include <string>
#include <vector>

#include "parts/state.h"
#include "prompts/printer_output.h"

namespace ferrolin::parts {

// The print selection screen: the class picked (1..16), or 0 when cancelled.
int printSelection(PartsContext& cx);

// One line of a list as printed (without its line end).
std::string inventoryLineText(const PartRecord& part);

// The erased-items list did not reach the printer whole: Deleted.Dat is kept.
inline constexpr const char* kErasedListNotPrinted =
    "The printer did not take the whole list: the deleted items are kept.";

// Puts a part's line to the printout, with the page header before the first line of a
// page and two empty lines between pages (a page holds the header and 59 lines). counter
// starts at 1.
void printInventoryLine(PartsContext& cx, prompts::PrintBuffer& printer, const PartRecord& part,
                        int& counter, int partClass, const std::string& title);

// The live parts of a class (1..16) in the order of index 1, as the inventory lists them: read
// from PARTS1 in file order and sorted in memory. complete says false, and none are given, when a
// read failed.
std::vector<PartRecord> partsOfClassInKeyOrder(PartsContext& cx, int partClass, bool& complete);

void inventoryPrintout(PartsContext& cx);
void noSalePrintout(PartsContext& cx);
void deletedPrintout(PartsContext& cx);

// Whether a part is due on the no-sale list of `days` days on `today`: its history was
// started and its last recorded day lies at least that many days back (as a 16-bit
// difference, so a day after today -- a clock set back -- counts as long ago).
bool noSaleDue(const PartRecord& part, Day1900 today, int days);

}  // namespace ferrolin::parts
