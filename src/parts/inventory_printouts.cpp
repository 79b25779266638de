/*
 * Prints part lists line by line, taking records from PARTS1 or from the deleted log and passing
 * them through printInventoryLine to the printer. The two class lists first ask printSelection for
 * a class and stop at once on 0; the erased-items list reads its log into memory before it opens
 * the printer. Each list owns a line counter that it passes by reference, and that counter alone
 * decides when a page header is due. Esc is looked for after each record, so a stop takes effect
 * between lines. The printer is opened before the first line and closed after the last, and the
 * deleted log is emptied only after that close.
 */
#include "parts/inventory_printouts.h"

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

// Lies above kClassCount, so the range check in printSelection turns the exit item into 0, the
// same answer as a cancelled menu.
constexpr std::uint32_t kExitToMainMenu = 255;
// Counts part lines only, not the header. The counter is 1 at the first part and 60 after the
// 59th, so the 60th part starts the next page.
constexpr int kPageLines = 60;
constexpr std::uint8_t kBlinkWhite = 143;
constexpr std::uint8_t kWhite = 15;
constexpr const char* kStopHint = "   Push the `Esc` key to stop print and exit.";
constexpr const char* kNotResponding = "Printer not responding!!! ... ";

// Sends one line to the printer; a failed line is reported and printing goes on. False when
// it failed.
bool printListLine(PartsContext& cx, const std::string& text) {
  // writePrinter gives 0 on success. Each failed line waits for its own key, so a printer that
  // stays silent asks again at every line.
  if (cx.prompts.writePrinter(text + "\r\n") == 0) return true;
  cx.scr.waitAnyKey(kNotResponding);
  return false;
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

bool printInventoryLine(PartsContext& cx, const PartRecord& part, int& counter, int partClass,
                        const std::string& title) {
  bool printed = true;
  // The erased-items list passes class 0 because it mixes classes, and so gets a blank heading
  // instead of a class name.
  const std::string heading =
      partClass >= 1 && partClass <= kClassCount
          ? " ******* " + cx.st.settings.className(partClass).str() + " *******"
          : std::string(" ");
  // The break is made before the next part and not after the 59th, so a list that ends exactly
  // there is not followed by an empty page.
  if (counter == kPageLines) {
    counter = 1;
    if (cx.prompts.writePrinter("\r\n\r\n") != 0) {
      cx.scr.waitAnyKey(kNotResponding);
      printed = false;
    }
  }
  if (counter == 1) {
    // The &= operator evaluates its right side even when printed is already false, so the
    // remaining header lines are still sent after one has failed.
    printed &= printListLine(cx, "  INVENTORY PRINT-OUT " + heading);
    printed &= printListLine(cx, "  " + title.substr(0, 80));
    printed &= printListLine(cx, "");
    printed &= printListLine(
        cx, "  Part Number              Description            Quan on hand    Cost   Discnt");
    printed &= printListLine(cx, "");
  }
  ++counter;
  printed &= printListLine(cx, inventoryLineText(part));
  return printed;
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
  // Finding the bare prefix, such as "3-", places the index on the class marker. The nextKey calls
  // below then start behind it, so the marker is not listed as a part.
  withLockRetry(cx, true,
                [&] { f.findKey(cx.st.parts1, kPartsKeyPartNo, r, partKey(classNumber + "-")); });
  if (!f.fileServiceOk())
    cx.scr.waitAnyKey("ERROR in index file. REBUILD, consult manual or QVX  (" +
                      std::to_string(f.isamError()) + ") ");

  BcdReal total;
  int counter = 1;
  // Cleared only by a failed record read, which leaves the total line out. After Esc the total is
  // printed for the parts read so far.
  bool complete = true;
  for (;;) {
    keyfiles::KeyString key;
    withLockRetry(cx, true, [&] { f.nextKey(cx.st.parts1, kPartsKeyPartNo, r, key); });
    if (!f.fileServiceOk()) break;
    const std::string_view text = key.view();
    // The whole text before the dash is compared, not just its first characters: for class 1 the
    // key "12-AB" gives "12" and ends the walk. A key without a dash is compared in full.
    if (text.substr(0, text.find('-')) != classNumber) break;
    PartRecord part{};
    f.readRecord(cx.st.parts1, r, &part);
    if (!f.fileServiceOk()) {
      cx.scr.waitAnyKey("Error in PARTS DATA FILE or FILE LOCKED. ABORTING  ");
      complete = false;
      break;
    }
    // Three in stock at 2.50 add 7.50. A part with zero or negative stock still gets its line but
    // does not change the total.
    if (part.OnHand > 0) total += BcdReal::fromInt(part.OnHand) * part.CostPrice;
    printInventoryLine(cx, part, counter, partClass, "Current Inventory");
    if (escPressed(cx)) break;
  }
  if (complete) printListLine(cx, "-----------------    Total=$" + total.toText(9, 2));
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

  keyfiles::FileService& f = cx.files;
  // This list walks the record slots instead of the index, so it comes out in record order and has
  // to skip deleted slots and other classes itself.
  const std::int32_t slots = f.recordSlotCount(cx.st.parts1);
  int counter = 1;
  for (std::int32_t r = 1; r < slots; ++r) {
    PartRecord part{};
    withLockRetry(cx, true, [&] { f.readRecord(cx.st.parts1, r, &part); });
    if (!f.fileServiceOk()) {
      cx.scr.waitAnyKey("ERROR in PARTS FILE or FILE STILL LOCKED.  ABORTING ");
      break;
    }
    // The list keeps to the class picked, as its selection screen says.
    if (part.RecordHeader == 0 && classPrefixOf(part.PartNo.str()) == partClass &&
        noSaleDue(part, cx.st.today, days))
      printInventoryLine(cx, part, counter, partClass, title);
    if (escPressed(cx)) break;
  }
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
    // The log is emptied only once the printer has taken all of it: a list that did not
    // print would otherwise lose the deleted parts.
    bool printed = true;
    int counter = 1;
    for (const PartRecord& part : records) {
      // Log entries with a non-zero header are not printed, yet they count in records.size(), the
      // number given to emptyDeletedLog.
      if (part.RecordHeader == 0)
        printed &= printInventoryLine(cx, part, counter, 0, "Deleted records printout");
      if (escPressed(cx)) {
        stopped = true;
        break;
      }
    }
    // A failed close counts like a failed line, so the log is kept even when each line seemed to
    // be accepted.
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
