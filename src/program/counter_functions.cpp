// The parts menu's counter functions, handed to it through its hooks.
#include "parts/inventory_printouts.h"
#include "parts/receipt.h"
#include "parts/reorder_list.h"
#include "parts/retail_sale.h"
#include "parts/settings_screens.h"
#include "program/program.h"

namespace ferrolin::program {

// The reference makes the assignments land in the program's own parts state; a copy would lose
// them on return. Calling this again only sets the same nine targets, but it overwrites any other
// function put into those hooks before.
void Program::installCounterFunctions() {
  parts::PartsMenuHooks& m = parts_.menu;
  m.retailSale = parts::retailSale;
  m.reorderList = parts::reorderList;
  m.inventoryPrintout = parts::inventoryPrintout;
  m.erasedItemsPrintout = parts::deletedPrintout;
  m.noSalePrintout = parts::noSalePrintout;
  m.receiptNotes = parts::notesScreen;
  m.setupFunctions = parts::receiptControlScreen;
  m.receiptHeaderScreen = parts::receiptHeaderScreen;
  m.printReceipt = parts::printReceipt;
}

}  // namespace ferrolin::program
