/*
 * Runs the parts menu for one pass and handles the password prompts behind it. partsMenu draws the
 * banner, takes a picked item or an exit key from the menu, and passes control to a hook or to a
 * screen of the parts section. Adding or editing, deleting and setup go through checkPassword
 * first. The bill, the password, the hooks and the stay flag are shared through cx.st, so a bill
 * left waiting by one pass is offered for printing on the next.
 */
#include "parts/partsmenu.h"

#include <sodium.h>

#include "help/helpindex.h"
#include "parts/partform.h"
#include "parts/partsfiles.h"
#include "platform/keys.h"
#include "prompts/scrunit.h"
#include "ui/menu.h"

namespace ferrolin::parts {

namespace {

namespace hi = help::partsmenu;
namespace item = partsitem;

// Text attributes hold the background in the high four bits and the foreground in the low four:
// 0x70 is black on light grey, and 0xF0 adds the top bit, the one for blinking.
constexpr std::uint8_t kBlackOnBlack = 0x00;
constexpr std::uint8_t kBlinkBlackOnWhite = 0xF0;
constexpr std::uint8_t kBlackOnWhite = 0x70;

// Wipes a typed secret before its storage is given back.
void wipe(std::string& secret) {
  // clear() alone would leave the characters in the buffer, so they are overwritten first; unlike
  // a plain memset, sodium_memzero is not optimised away.
  if (!secret.empty()) sodium_memzero(secret.data(), secret.size());
  secret.clear();
}

void drawBanner(PartsContext& cx) {
  ui::TextScreen& s = cx.scr.screen();
  s.resetWindow();
  s.setColours(15, 0);
  s.clrScr();
  cx.scr.centreTitle(1, 1, 15, 13, ">>>>   Brannock Gearlock(tm)   <<<<");
  cx.scr.centreTitle(1, 2, 15, 13, "Retail Sale and Inventory Control System");
  cx.scr.centreTitle(1, 3, 15, 13, "");
  cx.scr.centreTitle(1, 4, 15, 13, "ver. " + cx.versionText);
  cx.scr.showMessageLine("Push F7 to assign/change passwords", 3, 7);
  // Same threshold as in printWaitingReceipt, so the F5 hint shows exactly when F5 finds a bill.
  if (cx.st.bill.itemCount >= 1) {
    s.writeAt(1, 6, "              Receipt/Invoice waiting to print.             ",
              kBlinkBlackOnWhite);
    s.writeAt(1, 7, "  Push F5 to print receipt or push F8 to cancel printing.   ", kBlackOnWhite);
  }
  s.setColours(15, 0);
}

void buildMenu(ui::Menu& m, const PartsSettings& settings, const std::string& leaveText) {
  const std::string days = std::to_string(noSaleDaysOf(settings));
  m.openLevel({23, 10, ui::MenuFrame::doubleLine(), ui::MenuColours{}, "", 24});
  m.addItem("Search for Parts", 1, 1, item::kSearch,
            "Allows operator to recall parts and produce receipts", hi::kSearch);
  m.addItem("Add or Edit Parts", 2, 1, item::kAddEdit,
            "Allows operator to add new parts or edit existing parts. ", hi::kAddEdit);
  m.addItem("Delete Parts", 3, 1, item::kDelete, "Allows operator to delete filed parts. ",
            hi::kDelete);
  m.addItem("Reorder List", 4, 1, item::kReorderList,
            "Allows operator to display and/or print a list of all parts flagged for reorder",
            hi::kReorderList);
  m.addItem("Inventory Printout", 5, 1, item::kInventoryPrintout,
            "Produces a printout of inventory items by manufacturer", hi::kInventoryPrintout);
  m.addItem("Erased Items Printout", 6, 1, item::kErasedPrintout,
            "Prints a list of all items which have been deleted from inventory",
            hi::kErasedPrintout);
  m.addItem("NOT-SOLD Printout for " + days + " Days", 7, 1, item::kNoSalePrintout,
            "Prints a list of all parts which have not sold in over " + days + " days",
            hi::kNoSalePrintout);
  m.addItem("Miscellaneous Functions", 8, 1, item::kMiscellaneous, "Miscellaneous constants",
            hi::kMiscellaneous);
  // Opened right after Miscellaneous Functions is added and closed before the typewriter item, so
  // the two items in between form its submenu; moving an item across these calls changes its
  // level.
  m.openLevel({42, 17, ui::MenuFrame::doubleLine(), ui::MenuColours{}, "", 24});
  m.addItem("Notes for Receipts", 1, 1, item::kReceiptNotes,
            "Allows you to define the \"notes\" which are printed on the receipt",
            hi::kReceiptNotes);
  m.addItem("Setup Functions", 2, 1, item::kSetup, "Defines setup functions for your system",
            hi::kSetup);
  m.closeLevel();
  m.addItem("Typewriter Emulator Function", 9, 1, item::kTypewriter,
            "Allows you to use your computer as a sophisticated typewriter.", hi::kTypewriter);
  m.addItem(leaveText, 10, 1, item::kLeave, "Exits from Inventory/Retail sales.  ", hi::kLeave);
  m.closeLevel();
  // These keys end menu.run() without a picked item. partsMenu tells them apart by lastKey, so a
  // key added here needs a case there or it ends in the error line.
  m.addExitKey(keys::F5);
  m.addExitKey(keys::F7);
  m.addExitKey(keys::F8);
}

// Runs a screen another part of the program provides, or says that it is not there.
void runHook(PartsContext& cx, const std::function<void(PartsContext&)>& hook) {
  if (hook)
    hook(cx);
  else
    cx.scr.showErrorLine(kNotAvailable);
}

// F5: the receipt of the bill waiting, then the bill is cleared -- unless the receipt did
// not reach the printer: then the bill waits for the next F5.
void printWaitingReceipt(PartsContext& cx) {
  PartsMenuHooks& hooks = cx.st.menu;
  if (cx.st.bill.itemCount < 1) {
    cx.scr.showErrorLine("No bills on file");
    return;
  }
  if (!hooks.receiptHeaderScreen || !hooks.printReceipt) {
    // The bill stays until it can be printed or is discarded with F8.
    cx.scr.showErrorLine(kNotAvailable);
    return;
  }
  // True means the operator gave up: printing is skipped and the bill is cleared all the same.
  // From here on only a failed print keeps the bill.
  const bool aborted = hooks.receiptHeaderScreen(cx);
  if (!aborted && !hooks.printReceipt(cx)) return;
  cx.st.clearWaitingSale();
}

}  // namespace

// The caller has to wipe the returned text. Enter is the only way out, so a full line still waits
// for it.
std::string readUnseenLine(PartsContext& cx, std::size_t maxLength) {
  std::string typed;
  for (;;) {
    const KeyCode key = cx.scr.readKey();
    const std::uint8_t ch = keyChar(key);
    if (ch == '\r') break;
    if (ch == 8 || ch == 127) {
      if (!typed.empty()) typed.pop_back();
    } else if (ch == 27) {
      wipe(typed);
    } else if (ch >= 32 && typed.size() < maxLength) {
      // Control characters other than those handled above are ignored, and so is a character past
      // the limit: with maxLength 10 an eleventh is dropped without a beep.
      typed.push_back(static_cast<char>(ch));
    }
  }
  return typed;
}

namespace {
// Another station may have set, changed or cleared the password: the file is read again.
void passwordAsStored(PartsContext& cx) {
  // When parts1 is unset or the station number is 0, the password already in the state is used as
  // it stands.
  if (cx.st.parts1 && cx.files.stationNumber(cx.st.parts1) != 0) loadPartsPassword(cx);
}

// A password typed unseen (black on black) after the prompt already shown.
std::string readHiddenPassword(PartsContext& cx) {
  ui::TextScreen& s = cx.scr.screen();
  s.setTextAttr(kBlackOnBlack);
  std::string typed = readUnseenLine(cx, kPasswordMaxLength);
  // Visible colours come back here; otherwise the caller's next text would be black on black too.
  s.setColours(15, 0);
  return typed;
}

// True when the password typed unseen is the one in force; the typing is wiped.
bool typedPasswordMatches(PartsContext& cx) {
  std::string typed = readHiddenPassword(cx);
  const bool granted = checkPartsPassword(cx, typed);
  wipe(typed);
  return granted;
}
}  // namespace

bool checkPassword(PartsContext& cx) {
  // The reload comes before the isSet test, so a password another station has just set is asked
  // for and one it has removed is not.
  passwordAsStored(cx);
  if (!cx.st.password.isSet()) return true;
  ui::TextScreen& s = cx.scr.screen();
  s.resetWindow();
  s.setColours(15, 0);
  s.clrScr();
  s.gotoXY(1, 3);
  s.write("Please enter the password to access this function ");
  const bool granted = typedPasswordMatches(cx);
  s.clrScr();
  return granted;
}

void changePassword(PartsContext& cx) {
  ui::TextScreen& s = cx.scr.screen();
  s.resetWindow();
  s.setColours(15, 0);
  s.clrScr();
  // Keys typed ahead are dropped, so that they do not end up in an entry the operator cannot see.
  cx.scr.flushKeyboard();
  passwordAsStored(cx);
  if (cx.st.password.isSet()) {
    s.gotoXY(1, 1);
    s.write("Enter the password to access this function ");
    if (!typedPasswordMatches(cx)) return;
  }
  s.gotoXY(1, 5);
  s.write("Enter the new password now (10 characters maximum) ");
  std::string fresh = readHiddenPassword(cx);
  s.writeAt(1, 5, std::string(80, ' '), s.textAttr());
  const bool written = setPartsPassword(cx, fresh);
  // Wiped before the result is looked at, so the failure path overwrites the new password too.
  wipe(fresh);
  if (!written) return;
  cx.scr.beep();
  s.writeAt(1, 8, " The password has been updated DONT FORGET the new password ", s.textAttr());
  s.writeAt(1, 9, "(This message will disappear in 4 seconds.)", s.textAttr());
  // Presented before the delay, so that the two lines are on show during the 4000 ms.
  cx.console().present();
  cx.console().delay(4000);
}

void partsMenu(PartsContext& cx, const std::string& leaveText, bool escLeaves) {
  // Set on entry, so a path that does not clear it, a refused password included, brings the caller
  // back to the menu.
  cx.st.stay = true;
  drawBanner(cx);

  ui::Menu menu(
      cx.console(), [&cx] { cx.scr.menuIdle(); }, cx.help);
  buildMenu(menu, cx.st.settings, leaveText);
  // The result is held by value and stays readable after the menu is disposed of.
  const ui::MenuResult r = menu.run();
  menu.erase();
  menu.dispose();
  ui::TextScreen& s = cx.scr.screen();
  s.resetWindow();
  s.setColours(15, 0);

  PartsMenuHooks& hooks = cx.st.menu;
  if (!r.picked) {
    switch (r.lastKey) {
      case keys::Esc:
        if (escLeaves)
          cx.st.stay = false;
        else
          cx.scr.beep();
        return;
      case keys::F7:
        changePassword(cx);
        return;
      case keys::F5:
        printWaitingReceipt(cx);
        return;
      case keys::F8:
        cx.st.clearWaitingSale();
        return;
      default:
        cx.scr.showErrorLine("Invalid keystroke detected, contact QVX as soon as possible ");
        return;
    }
  }
  switch (r.key) {
    case item::kSearch:
      // Without a sales hook the search falls back to lookUpParts instead of the not-available
      // line.
      if (hooks.retailSale)
        hooks.retailSale(cx);
      else
        lookUpParts(cx);
      break;
    case item::kAddEdit:
      if (checkPassword(cx)) addEditParts(cx);
      break;
    case item::kDelete:
      if (checkPassword(cx)) deleteParts(cx);
      break;
    case item::kReorderList:
      runHook(cx, hooks.reorderList);
      break;
    case item::kInventoryPrintout:
      runHook(cx, hooks.inventoryPrintout);
      break;
    case item::kErasedPrintout:
      runHook(cx, hooks.erasedItemsPrintout);
      break;
    case item::kNoSalePrintout:
      runHook(cx, hooks.noSalePrintout);
      break;
    case item::kReceiptNotes:
      runHook(cx, hooks.receiptNotes);
      break;
    case item::kSetup:
      // The hook is tested before the password, so nobody types a password to reach a screen that
      // is not there.
      if (!hooks.setupFunctions)
        cx.scr.showErrorLine(kNotAvailable);
      else if (checkPassword(cx))
        hooks.setupFunctions(cx);
      break;
    case item::kTypewriter:
      runHook(cx, hooks.typewriter);
      break;
    case item::kLeave:
      cx.st.stay = false;
      break;
    default:
      cx.scr.showErrorLine("Invalid keystroke detected, contact QVX as soon as possible ");
      break;
  }
}

}  // namespace ferrolin::parts
