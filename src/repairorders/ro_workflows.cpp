#include "repairorders/ro_workflows.h"

#include <cstring>
#include <optional>
#include <string>

#include "repairorders/ro_keys.h"

namespace ferrolin::ro {

namespace {

constexpr const char* kDuplicateLegend =
    "  <F1> for Help   <ESC> to abort this Screen  <End> to Accept this Screen";
constexpr const char* kLpt1Question = "ERROR printer (LPT1) not available, try again (Y/N)? ";
constexpr const char* kLpt2Question = "ERROR printer (LPT2) not available, try again (Y/N)?  ";
constexpr const char* kPrinterQuestion = "ERROR printer not working, Retry (Y/N)? ";
constexpr const char* kPrintoutNotWhole =
    "PRINTER ERROR, the printout did not reach the printer whole.";
constexpr const char* kCustomerNotPrinted =
    "The customer RO did not print whole: no parts left the stock.";
constexpr std::uint8_t kQuestionColour = 12;
constexpr int kDeleteLocation = 308;
constexpr const char* kNoNumberNotStored =
    "No RO # could be taken: this Repair Order was not stored.";

// Clears every byte of the image, so the record header starts at 0, the value that the checks
// below take for a record that is not deleted.
RepairOrder zeroedRo() {
  RepairOrder ro;
  std::memset(static_cast<void*>(&ro), 0, sizeof ro);
  return ro;
}

// An empty string counts as blank too.
bool blank(const std::string& s) {
  return s.find_first_not_of(' ') == std::string::npos;
}

// Punctuation alone, such as "(   )   -", is no phone number; one digit is enough to count as
// filled.
bool phoneEmpty(const std::string& s) {
  return s.find_first_of("0123456789") == std::string::npos;
}

// A copy count of 0 is taken as 1, and kept so.
int copiesOf(std::uint8_t* count) {
  // Without a counter one copy is printed and nothing is written back.
  if (count == nullptr) return 1;
  if (*count == 0) *count = 1;
  return *count;
}

}  // namespace

// One filled field is enough to pass. Name parts other than the last name, and the address, do not
// count: an order with only a city is refused.
bool lacksIdentifyingData(const RepairOrder& ro) {
  return blank(ro.Vin.str()) && blank(ro.Mileage.str()) && blank(ro.License.str()) &&
         blank(ro.ModelYear.str()) && blank(ro.MakeModel.str()) && blank(ro.LastName.str()) &&
         phoneEmpty(ro.HomePhone.str()) && phoneEmpty(ro.BusinessPhone.str());
}

RoWorkflows::RoWorkflows(RoContext& cx) : cx_(cx), screen_(cx), search_(cx) {}

// The text comes from the search object, so a workflow must set its title there before it calls
// this.
void RoWorkflows::drawTitle(int bg) {
  cx_.scr.centreTitle(1, 1, 15, bg, search_.title);
}

// ---- new repair orders ------------------------------------------------------------------------

bool RoWorkflows::enterNewRo(RepairOrder& ro, EntryMode mode) {
  RoState& st = cx_.st;
  st.roBuffer = zeroedRo();
  if (st.modeLetter != 'S') st.modeLetter = 'A';
  for (;;) {
    cx_.scr.centreTitle(1, 1, 15, 13, kCreateTitle);
    const EntryResult r = screen_.run(ro, mode);
    if (r.aborted) return true;
    if (lacksIdentifyingData(ro)) {
      cx_.scr.waitAnyKey("ERROR.. Insufficient information to create this Repair Order...");
      return true;
    }
    // The tables are locked in one order, RO_File before RO_Nfile, and RO_File before
    // anything changes: a conflict is asked about while nothing of the action is made, and
    // no station waits on the question for the number.
    if (!cx_.prompts.lockWithRetry(st.roFile)) return true;
    // Given back before anything is told or asked (inside the transaction, at its commit).
    struct Unlock {
      keyfiles::FileService& files;
      keyfiles::FileblockHandle handle;
      bool given = false;
      void now() {
        if (!given) files.unlockFileblock(handle);
        given = true;
      }
      ~Unlock() { now(); }
    } roFileLock{cx_.files, st.roFile};
    // The number and the order are one action: both are stored, or neither.
    cx_.files.beginTransaction();
    const std::optional<std::string> number = cx_.roFiles.allotRoNumber(true);
    if (!number) {
      cx_.files.rollbackTransaction();
      roFileLock.now();
      // No number could be taken (the RO-number record is missing, or its lock was given
      // up): an order stored without one could never be found by its RO number.
      cx_.scr.waitAnyKey(kNoNumberNotStored);
      return true;
    }
    ro.RoNumber = *number;
    const RoFiles::StoreResult stored = cx_.roFiles.storeNewRo(ro);
    roFileLock.now();
    switch (stored.outcome) {
      case RoFiles::StoreOutcome::stored:
        // Not stored (a full disk): the order stays on its screen, to be stored again.
        if (!cx_.roFiles.commitAction()) continue;
        return false;
      case RoFiles::StoreOutcome::duplicate:
        // The number is taken all the same, as it always was.
        if (!cx_.roFiles.commitAction()) continue;
        if (cx_.prompts.askYesNo("The location already exists. Try again? -Y/N")) continue;
        return false;
      case RoFiles::StoreOutcome::notLocked:
        cx_.files.rollbackTransaction();
        // Nothing was stored: there is nothing to print either.
        return true;
    }
  }
}

void RoWorkflows::createRoWorkflow() {
  RoState& st = cx_.st;
  ui::TextScreen& s = cx_.scr.screen();
  s.clrScr();
  st.modeLetter = 'A';
  search_.title = kCreateTitle;
  RepairOrder ro = zeroedRo();
  if (enterNewRo(ro, EntryMode::create)) {
    st.printRequest = ' ';
    return;
  }
  // The mechanics printout takes no arguments, so the order must be in the state before the
  // printing step.
  st.roBuffer = ro;
  // The customer order is turned down with a message here; a request for 'M' passes on unchanged.
  if (st.printRequest == 'R') {
    cx_.scr.waitAnyKey("You may only print a MECHANICS list here.  Select \"Edit\" for RO. ");
    st.printRequest = ' ';
  }
  printingStep(false, false);
  st.printRequest = ' ';
  s.clrScr();
}

void RoWorkflows::duplicateRoWorkflow() {
  RoState& st = cx_.st;
  ui::TextScreen& s = cx_.scr.screen();
  s.clrScr();
  search_.title = kDuplicateTitle;
  cx_.forms.searchForm().setProtected(searchfield::kRoNumber, true);
  drawTitle(9);
  cx_.scr.centreTitle(1, 24, 10, 0, kDuplicateLegend);

  RepairOrder fresh = zeroedRo();
  // Without a match the new order has no date of first use (0 would be a date: 1600).
  fresh.FirstUseDate = kNoDate;
  const SearchResult r = search_.searchRo('S');
  if (r.found) {
    const RepairOrder& from = st.roBuffer;
    fresh.Vin = from.Vin;
    fresh.License = from.License;
    fresh.ModelYear = from.ModelYear;
    fresh.MakeModel = from.MakeModel;
    fresh.FirstUseDate = from.FirstUseDate;
    fresh.LastName = from.LastName;
    fresh.FirstName = from.FirstName;
    fresh.MiddleInitial = from.MiddleInitial;
    fresh.Address = from.Address;
    fresh.City = from.City;
    fresh.State = from.State;
    fresh.Zip = from.Zip;
    fresh.HomePhone = from.HomePhone;
    fresh.BusinessPhone = from.BusinessPhone;
    fresh.BusinessExt = from.BusinessExt;
  } else if (r.aborted) {
    cx_.forms.searchForm().setProtected(searchfield::kRoNumber, false);
    return;
  }
  cx_.forms.searchForm().setProtected(searchfield::kRoNumber, false);
  s.clrScr();
  st.modeLetter = 'S';
  const bool aborted = enterNewRo(fresh, EntryMode::duplicate);
  st.roBuffer = fresh;
  // Only the mechanics order is printed here, and only for an order that was kept: one
  // refused or left unstored has no RO number of its own to print.
  if (st.printRequest == 'R' || aborted) st.printRequest = ' ';
  printingStep(false, false);
  st.printRequest = ' ';
}

// ---- edit -----------------------------------------------------------------------------------

void RoWorkflows::editRoWorkflow() {
  RoState& st = cx_.st;
  ui::TextScreen& s = cx_.scr.screen();
  s.clrScr();
  search_.title = kEditTitle;
  drawTitle(9);
  cx_.forms.searchForm().setProtected(searchfield::kRoNumber, false);
  // Cleared before the edit as well as after it, so a request left by an earlier function cannot
  // start a print.
  st.printRequest = ' ';
  if (!changeRo()) printingStep(true, true);
  st.printRequest = ' ';
  s.clrScr();
  drawTitle(9);
}

bool RoWorkflows::changeRo() {
  RoState& st = cx_.st;
  keyfiles::FileService& fs = cx_.files;
  for (;;) {
    st.modeLetter = 'C';
    drawTitle(9);
    const SearchResult r = search_.searchRo('C');
    if (!r.found) return true;
    const RepairOrder found = st.roBuffer;
    cx_.roFiles.refreshRoSettings();  // billed with the rates stored now
    drawTitle(9);
    RepairOrder working = found;
    const EntryResult er = screen_.run(working, EntryMode::change, st.editStartField);
    if (er.aborted) return true;
    if (sameRepairOrder(working, found)) return false;
    if (!cx_.prompts.lockWithRetry(st.roFile)) return false;
    // The tone of the store sounds once the lock is given back, before whatever follows
    // it: no other station waits on it.
    auto unlockThenTone = [&] {
      fs.unlockFileblock(st.roFile);
      cx_.scr.console().sound(20);
      cx_.scr.console().delay(200);
      cx_.scr.console().noSound();
    };
    if (buildIndexKey(found, kRoNumberIndex) != buildIndexKey(working, kRoNumberIndex)) {
      unlockThenTone();
      if (cx_.prompts.askYesNo("You cannot change an RO #. Try again? -Y/N")) continue;
      return false;
    }
    RepairOrder disk = zeroedRo();
    fs.readRecord(st.roFile, st.currentRecordRef, &disk);
    if (!fs.fileServiceOk()) {
      unlockThenTone();
      cx_.scr.showErrorLine("Record could not be read from disk.");
      // Nothing of this repair order can be printed or stored.
      return true;
    }
    if (disk.RecordHeader.get() != 0) {
      unlockThenTone();
      cx_.scr.waitAnyKey("The record has been deleted by someone else since you accessed it.");
      // A print would write the order back into a deleted record's place.
      return true;
    }
    if (!sameRepairOrder(disk, found)) {
      unlockThenTone();
      cx_.scr.waitAnyKey("The record has been changed by someone else since you accessed it.");
      st.roBuffer = disk;
      return false;
    }
    // The record and its keys are one action; the unlock inside it waits for its commit.
    fs.beginTransaction();
    bool stored = cx_.roFiles.storeChangedRo(found, working, st.currentRecordRef);
    fs.unlockFileblock(st.roFile);
    if (stored) {
      stored = cx_.roFiles.commitAction();
    } else {
      fs.rollbackTransaction();
    }
    cx_.scr.console().sound(20);
    cx_.scr.console().delay(200);
    cx_.scr.console().noSound();
    if (!stored) return true;
    st.roBuffer = working;
    if (cx_.scr.console().keyWaiting()) {
      const KeyCode k = cx_.scr.readKey();
      cx_.scr.flushKeyboard();
      if (k == keys::Esc) return true;
    }
    return false;
  }
}

// ---- printing -------------------------------------------------------------------------------

void RoWorkflows::printMechanics(bool editTexts) {
  prompts::Prompts& p = cx_.prompts;
  const int printer = cx_.twoPrinters ? 1 : 0;
  for (;;) {
    if (p.printerReady(printer)) {
      p.closePrinter();
      p.bindPrinter(printer == 1 ? "LPT2" : "LPT1");
      p.openPrinter();
      const int copies = copiesOf(cx_.mechanicsCopies);
      for (int i = 0; i < copies; ++i)
        if (cx_.printoutHooks.printMechanicsOrder) cx_.printoutHooks.printMechanicsOrder();
      // A spooler that ended badly, or a printout file that could not be finished, did not
      // print what it took: said, not passed over as printed.
      if (p.closePrinter() != 0) cx_.scr.waitAnyKey(kPrintoutNotWhole, p.printerFailure());
      return;
    }
    const char* question = !editTexts     ? kPrinterQuestion
                           : printer == 1 ? kLpt2Question
                                          : kLpt1Question;
    if (!p.askBracketed(question, 25, 1, kQuestionColour, 'N')) return;
  }
}

void RoWorkflows::printCustomer() {
  prompts::Prompts& p = cx_.prompts;
  RoState& st = cx_.st;
  for (;;) {
    if (p.printerReady(0)) {
      p.closePrinter();
      p.bindPrinter("LPT1");
      p.openPrinter();
      const int copies = copiesOf(cx_.customerCopies);
      // Printed means the first copy went out whole and the job ended well (a spooler's
      // command exited 0): only then is the order billed -- its parts leave the stock and
      // the ledger takes it. A request that did not print takes nothing; the next one does.
      bool firstWhole = false;
      for (int i = 0; i < copies && cx_.printoutHooks.printCustomerRo; ++i) {
        const bool whole = cx_.printoutHooks.printCustomerRo();
        if (i == 0) firstWhole = whole;
      }
      const bool printed = p.closePrinter() == 0 && firstWhole;
      if (printed) {
        if (cx_.printoutHooks.billCustomerRo) cx_.printoutHooks.billCustomerRo();
      } else {
        // What the spooler said, if anything, on the row above.
        cx_.scr.waitAnyKey(kCustomerNotPrinted, p.printerFailure());
      }
      if (!p.lockWithRetry(st.roFile)) return;
      if (printed && st.currentRecordRef > 0)
        cx_.roFiles.storePrintedRo(st.roBuffer, st.currentRecordRef);
      cx_.files.unlockFileblock(st.roFile);
      return;
    }
    if (!p.askBracketed(kLpt1Question, 25, 1, kQuestionColour, 'N')) return;
  }
}

// 'M' is printed for every caller, 'R' only where the customer order is allowed; with any other
// letter nothing happens.
void RoWorkflows::printingStep(bool customerAllowed, bool editTexts) {
  const RoState& st = cx_.st;
  if (st.printRequest == 'M')
    printMechanics(editTexts);
  else if (st.printRequest == 'R' && customerAllowed)
    printCustomer();
}

// ---- delete -------------------------------------------------------------------------------

void RoWorkflows::deleteRoWorkflow() {
  RoState& st = cx_.st;
  prompts::Scrunit& scr = cx_.scr;
  keyfiles::FileService& fs = cx_.files;
  ui::TextScreen& s = scr.screen();
  s.clrScr();
  search_.title = kDeleteTitle;
  drawTitle(9);
  for (;;) {
    st.modeLetter = 'N';
    const SearchResult r = search_.searchRo('N');
    if (r.aborted) break;
    if (r.found) {
      search_.showRoSummary(st.roBuffer);
      if (cx_.prompts.askBracketed("Should the record really be deleted? -Y/N", 25, 1,
                                   kQuestionColour, 0)) {
        const RoKeys keys = buildIndexKeys(st.roBuffer);
        if (cx_.prompts.lockWithRetry(st.roFile)) {
          RepairOrder disk = zeroedRo();
          fs.readRecord(st.roFile, st.currentRecordRef, &disk);
          const bool same = fs.fileServiceOk() && disk.RecordHeader.get() == 0 &&
                            sameRepairOrder(disk, st.roBuffer);
          if (same) {
            if (!cx_.roFiles.deleteRo(keys, st.currentRecordRef))
              cx_.prompts.reportIsamError(kDeleteLocation, fs.isamError());
            st.currentRecordRef = 0;
          }
          fs.unlockFileblock(st.roFile);
          // Told with the lock given back: the other stations go on meanwhile.
          if (!same) {
            scr.waitAnyKey("Unable to Delete, another station has modified this record.");
            scr.waitAnyKey("Call up the record and check changes then try again.");
          }
        }
      }
    }
    s.clrScr();
    drawTitle(9);
    scr.showMessageLine("Push <ESC> when done with deletions.", 2, 12);
  }
}

}  // namespace ferrolin::ro
