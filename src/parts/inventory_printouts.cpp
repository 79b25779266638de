#include "parts/inventory_printouts.h"

#include <algorithm>
#include <vector>

#include "help/helpindex.h"
#include "parts/partsfiles.h"
#include "parts/settings_screens.h"
#include "prompts/prompts.h"
#include "prompts/scrunit.h"
#include "ui/menu.h"
#include "ui/textscreen.h"

namespace ferrolin::parts {

namespace {

constexpr std::uint32_t kExitToMainMenu = 255;
constexpr int kPageLines = 60;
constexpr std::uint8_t kBlinkWhite = 143;
constexpr std::uint8_t kWhite = 15;
constexpr const char* kStopHint = "   Push the `Esc` key to stop print and exit.";
constexpr const char* kNotResponding = "Printer not responding!!! ... ";
constexpr std::size_t kLinesPerKeyLook = 64;

// The list's printer output, a buffer at a time: a line the printer does not take is
// reported and printing goes on.
prompts::PrintBuffer listPrinter(PartsContext& cx) {
  return prompts::PrintBuffer(cx.prompts.printerDevice(), [&cx](std::string_view, int) {
    cx.scr.waitAnyKey(kNotResponding);
    return false;
  });
}

// True when Esc was pressed meanwhile (any other key pressed is read and dropped).
bool escPressed(PartsContext& cx) {
  // keyWaiting is asked first so that readKey does not hold up the printing until somebody pushes
  // a key.
  return cx.console().keyWaiting() && keyChar(cx.scr.readKey()) == 27;
}

// Starts the list's print job on LPT1, named for a printer that files its jobs.
void startPrinter(PartsContext& cx, const std::string& jobName) {
  cx.prompts.bindPrinter("LPT1");
  cx.prompts.namePrintJob(jobName);
  cx.prompts.openPrinter();
}

void showPrinting(PartsContext& cx, const std::string& what, const std::string& rest) {
  cx.scr.screen().resetWindow();
  cx.scr.screen().setColours(kWhite, 0);
  cx.scr.screen().clrScr();
  cx.scr.screen().writeAt(5, 12, what, kBlinkWhite);
  // The second text follows directly on the first: "Printing" has 8 characters, so its rest starts
  // in column 13.
  cx.scr.screen().writeAt(5 + static_cast<int>(what.size()), 12, rest, kWhite);
}

}  // namespace

int printSelection(PartsContext& cx) {
  ui::TextScreen& s = cx.scr.screen();
  s.resetWindow();
  s.setColours(kWhite, 0);
  s.clrScr();
  cx.scr.centreTitle(1, 1, 15, 13, "Print Selection Screen");
  cx.scr.centreTitle(1, 2, 143, 12,
                     "*********************************** IMPORTANT "
                     "********************************");
  cx.scr.centreTitle(1, 3, 15, 0,
                     "Be sure the printer is ready to run prior to making your selection.");
  cx.scr.centreTitle(1, 4, 15, 0, "The printer will start immediately after your entry.");

  ui::Menu menu(
      cx.console(), [&cx] { cx.scr.menuIdle(); }, cx.help);
  ui::MenuLevelSpec layout;
  layout.col = 23;
  layout.row = 5;
  layout.helpRow = 24;
  menu.openLevel(layout);
  // The settings may offer fewer classes than kClassCount. With 6 offered, the exit item is number
  // 7, but its key stays 255, so the check after the menu does not depend on how many are shown.
  const int classes = offeredClassCount(cx.st.settings);
  for (int n = 1; n <= classes; ++n) {
    const std::string name = cx.st.settings.className(n).str();
    menu.addItem(std::to_string(n) + "-" + name, n, 0, static_cast<std::uint32_t>(n),
                 "Prints a listing of all " + name + " parts.", help::classmenus::kPrintSelection);
  }
  menu.addItem("Exit to main menu", classes + 1, 1, kExitToMainMenu, "Returns user to main menu",
               help::classmenus::kPrintSelection);
  menu.closeLevel();
  const ui::MenuResult r = menu.run();
  menu.erase();
  menu.dispose();
  if (!r.picked || r.key < 1 || r.key > static_cast<std::uint32_t>(kClassCount)) return 0;
  return static_cast<int>(r.key);
}

// Where each value fits its width the line takes 79 characters, which keeps it within an 80-column
// page.
std::string inventoryLineText(const PartRecord& part) {
  return padTo(part.PartNo.str(), 20) + "  " + padTo(part.PartDescription.str(), 30) + "   " +
         padTo(std::to_string(part.OnHand), 4) + "    " + part.CostPrice.toText(7, 2) + "   " +
         part.DefaultDiscount.toText(5, 1) + "%";
}

void printInventoryLine(PartsContext& cx, prompts::PrintBuffer& printer, const PartRecord& part,
                        int& counter, int partClass, const std::string& title) {
  const std::string heading =
      partClass >= 1 && partClass <= kClassCount
          ? " ******* " + cx.st.settings.className(partClass).str() + " *******"
          : std::string(" ");
  if (counter == kPageLines) {
    counter = 1;
    printer.text("\r\n\r\n");
  }
  if (counter == 1) {
    printer.line("  INVENTORY PRINT-OUT " + heading);
    printer.line("  " + title.substr(0, 80));
    printer.line("");
    printer.line("  Part Number              Description            Quan on hand    Cost   Discnt");
    printer.line("");
  }
  ++counter;
  printer.line(inventoryLineText(part));
}

std::vector<PartRecord> partsOfClassInKeyOrder(PartsContext& cx, int partClass, bool& complete) {
  const std::string classNumber = std::to_string(partClass);
  const std::string marker = partKey(classNumber + "-");
  std::vector<PartRecord> found;
  std::vector<std::pair<std::string, std::size_t>> order;  // each part's key, where it is
  auto each = [&](keyfiles::RecordRef, const PartRecord& part) {
    if (part.RecordHeader != 0) return true;
    // The parts after the class marker in key order whose number's text before its first
    // "-" is the class number, as the walk of index 1 from the marker finds them.
    const std::string_view number = part.PartNo.view();
    if (number.substr(0, number.find('-')) != classNumber) return true;
    std::string key = partKey(number);
    if (key > marker) {
      order.emplace_back(std::move(key), found.size());
      found.push_back(part);
    }
    return true;
  };
  complete = eachRecordInBlocks<PartRecord>(cx, cx.st.parts1, 0, each, [] { return true; });
  // A class with a part that could not be read is not listed in part.
  if (!complete) return {};
  std::sort(order.begin(), order.end());  // by key, then in file order
  std::vector<PartRecord> sorted;
  sorted.reserve(found.size());
  for (const auto& entry : order) sorted.push_back(found[entry.second]);
  return sorted;
}

void inventoryPrintout(PartsContext& cx) {
  const int partClass = printSelection(cx);
  if (partClass == 0) return;
  showPrinting(cx, "Printing Inventory", kStopHint);
  startPrinter(cx, "inventory-class-" + std::to_string(partClass));

  keyfiles::FileService& f = cx.files;
  const std::string classNumber = std::to_string(partClass);
  f.rewindIndex(cx.st.parts1, kPartsKeyPartNo);
  keyfiles::RecordRef r = 0;
  withLockRetry(cx, true,
                [&] { f.findKey(cx.st.parts1, kPartsKeyPartNo, r, partKey(classNumber + "-")); });
  if (!f.fileServiceOk())
    cx.scr.waitAnyKey("ERROR in index file. REBUILD, consult manual or QVX  (" +
                      std::to_string(f.isamError()) + ") ");

  // The class is read from PARTS1 in file order a block at a time and put in key order in
  // memory (two copies of a 236-byte PartRecord and its key for each part of the class: about
  // 11 MB for a class of 20,000), not
  // walked key by key with a read for each part.
  bool complete = true;
  const std::vector<PartRecord> parts = partsOfClassInKeyOrder(cx, partClass, complete);
  prompts::PrintBuffer printer = listPrinter(cx);
  BcdReal total;
  int counter = 1;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const PartRecord& part = parts[i];
    if (part.OnHand > 0) total += BcdReal::fromInt(part.OnHand) * part.CostPrice;
    printInventoryLine(cx, printer, part, counter, partClass, "Current Inventory");
    // The keyboard is looked at every few dozen lines (a fraction of a millisecond).
    if (i % kLinesPerKeyLook == kLinesPerKeyLook - 1 && escPressed(cx)) break;
  }
  if (!complete) {
    printer.flush();
    cx.scr.waitAnyKey("Error in PARTS DATA FILE or FILE LOCKED. ABORTING  ");
  } else {
    printer.line("-----------------    Total=$" + total.toText(9, 2));
  }
  printer.flush();
  cx.prompts.closePrinter();
}

bool noSaleDue(const PartRecord& part, Day1900 today, int days) {
  // Keeps historyDay within its slots, and leaves a part whose history was never started off the
  // list.
  if (part.HistoryIndex < 1 || part.HistoryIndex > kHistorySlots) return false;
  const auto age = static_cast<std::uint16_t>(today - part.historyDay(part.HistoryIndex));
  // With a last day of 900, today 990 and 90 days asked for, the age is 90 and the part is due;
  // one day earlier it is not.
  return age >= days;
}

void noSalePrintout(PartsContext& cx) {
  const int days = noSaleDaysOf(cx.st.settings);
  const std::string title = std::to_string(days) + " day no-sale printout";
  const int partClass = printSelection(cx);
  if (partClass == 0) return;
  showPrinting(cx, "Printing No-Sale Inventory", kStopHint);
  cx.console().delay(1000);
  startPrinter(cx, "no-sale-class-" + std::to_string(partClass));

  prompts::PrintBuffer printer = listPrinter(cx);
  int counter = 1;
  auto each = [&](keyfiles::RecordRef, const PartRecord& part) {
    // The list keeps to the class picked, as its selection screen says.
    if (part.RecordHeader == 0 && classPrefixOf(part.PartNo.str()) == partClass &&
        noSaleDue(part, cx.st.today, days))
      printInventoryLine(cx, printer, part, counter, partClass, title);
    return true;
  };
  // The keyboard is looked at once a block of records (a fraction of a millisecond).
  auto block = [&] { return !escPressed(cx); };
  if (!eachRecordInBlocks<PartRecord>(cx, cx.st.parts1, 0, each, block)) {
    printer.flush();
    cx.scr.waitAnyKey("ERROR in PARTS FILE or FILE STILL LOCKED.  ABORTING ");
  }
  printer.flush();
  cx.prompts.closePrinter();
}

void deletedPrintout(PartsContext& cx) {
  showPrinting(cx, "Printing",
               " Deleted Records List.   Push the `Esc` key to stop print and exit.");
  cx.console().delay(1000);

  std::vector<PartRecord> records;
  bool existed = false;
  if (!readDeletedLog(cx, records, existed)) {
    cx.scr.showErrorLine("DISK or DOS error, unable to read deleted parts file Deleted.Dat...");
  } else {
    startPrinter(cx, "erased-items");
    bool stopped = false;
    prompts::PrintBuffer printer = listPrinter(cx);
    int counter = 1;
    for (const PartRecord& part : records) {
      if (part.RecordHeader == 0)
        printInventoryLine(cx, printer, part, counter, 0, "Deleted records printout");
      if (escPressed(cx)) {
        stopped = true;
        break;
      }
    }
    // The log is emptied only once the printer has taken all of it: a list that did not
    // print would otherwise lose the deleted parts.
    printer.flush();
    bool printed = printer.allTaken();
    if (cx.prompts.closePrinter() != 0) printed = false;
    if (existed && !stopped && !printed)
      cx.scr.showErrorLine(kErasedListNotPrinted);
    else if (existed && !stopped && !emptyDeletedLog(cx, records.size()))
      cx.scr.showErrorLine("DISK or DOS error, unable to update deleted parts file Deleted.dat...");
  }
  ui::TextScreen& s = cx.scr.screen();
  s.writeAt(1, 12, std::string(80, ' '), s.textAttr());
  cx.scr.showMessageLine("Function Completed.", 0, kBlinkWhite);
  cx.scr.showMessageLine("All deleted items have been sent to the printer.  Push any key...", 1,
                         14);
  cx.scr.readKey();
  cx.scr.flushKeyboard();
}

}  // namespace ferrolin::parts
