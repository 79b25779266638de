// The repair-order main menu: the program's home screen, drawn anew on every pass of the
// main loop.
#include "help/helpindex.h"
#include "program/program.h"
#include "repairorders/ro_workflows.h"

namespace ferrolin::program {

namespace {

// Both menu levels use these eight attributes. They are constants, so the ColourScheme picked by
// the text mode has no effect on them.
constexpr ui::MenuColours kMenuColours{0x0E, 0x2E, 0x03, 0x1E, 0x0B, 0x0B, 0x19, 0x78};

// The banner's owner notice and location line; the version follows "ver. ".
constexpr const char* kBannerTitle = "Repair Order & Inventory Database System";
constexpr const char* kOwnerNotice = "Licensed for use in this repair shop";
// The two trailing blanks show on the screen: mainMenuPass appends "ver. " and the version
// straight after this text.
constexpr const char* kLocationText = "Service Desk & Parts Counter  ";

}  // namespace

// Items go into the level opened last, so the order of the calls is the structure of the menu.
// Each item carries a choice value, which comes back as the result key and is handed to dispatch;
// a new item therefore needs a case there, or picking it ends in the fatal abort of the default
// branch.
void Program::buildMainMenu(ui::Menu& m) {
  namespace hi = help::mainmenu;
  m.openLevel({15, 8, ui::MenuFrame::doubleLine(), kMenuColours, "", 22});
  m.addItem("Dupicate an Existing Customer to a New Repair Order", 1, 1, choice::kDuplicate,
            "Allows operator to search for a PREVIOUS RO and COPY customer info to new RO ",
            hi::kDuplicate);
  m.addItem("Create a New Customer & Repair Order", 2, 1, choice::kCreate,
            "Allows operator to add new RO to the database and print mechanics RO", hi::kCreate);
  m.addItem("Edit/Print an Existing Repair Order", 3, 1, choice::kEdit,
            "Allows operator search and edit the Repair Order and print RO forms", hi::kEdit);
  m.addItem("Add Parts to an Existing Repair Order", 4, 5, choice::kAddParts,
            "Allows operator to search and start edit on the parts field. ", hi::kAddParts);
  m.addItem("Add Labor to an Existing Repair Order", 5, 5, choice::kAddLabor,
            "Allows operator to search and start edit on the Labor field", hi::kAddLabor);
  m.addItem("Remove (Delete) a Repair Order", 6, 1, choice::kDelete,
            "Allows operator to search and remove a Repair Order ", hi::kDelete);
  m.addItem("Over-The-Counter Retail Parts Sales ", 7, 1, choice::kPartsSales,
            "This function will take the user to the Retail Sales function ", hi::kPartsSales);
  m.addItem("Miscellaneous Functions", 8, 1, choice::kMiscellaneous,
            "Change Taxes, Printed Messages, etc.", hi::kMiscellaneous);
  // Opened right after the miscellaneous item, this level hangs below it, and its rows count from
  // 1 again. Until the matching closeLevel every addItem lands here; the quit item has to come
  // after that call to be row 9 of the main level.
  m.openLevel({42, 17, ui::MenuFrame::doubleLine(), kMenuColours, "", 24});
  m.addItem("Tax Constants & Standard Pricing", 1, 1, choice::kTaxConstants,
            "Allows you to define percentages for taxes and charges for standard material .",
            hi::kTaxConstants);
  m.addItem("Printed Messages", 2, 1, choice::kPrintedMessages,
            "Defines messages on printed material and printer codes", hi::kPrintedMessages);
  m.addItem("Miscellaneous System Info", 3, 1, choice::kSystemInfo,
            "Miscellaneous info.  ALSO ALLOWS YOU TO ASSIGN INITIAL RO #", hi::kSystemInfo);
  m.addItem("Reports", 4, 1, choice::kReports,
            "Sales by day, taxes collected, writers and mechanics, parts margin, for a period",
            hi::kReports);
  m.closeLevel();
  m.addItem("Quit to DOS", 9, 1, choice::kQuit,
            "Terminates the program and returns the operator to the DOS operating system" +
                std::string(30, ' '),
            hi::kQuit);
  m.closeLevel();
}

// Called by run() as long as keepRunning holds. The menu is built anew, run once, its choice
// carried out by dispatch, and then taken down, so nothing of the menu itself lives on into the
// next pass.
void Program::mainMenuPass() {
  ui::TextScreen& s = con_.screen();
  // A lock left by an earlier function ends here.
  roFiles_.unlockRoFiles();
  state_.keepRunning = true;
  // Leaving the parts menu clears this flag. Without setting it again here, the loop in dispatch
  // would not run even once on the next visit to parts sales.
  parts_.stay = true;

  s.resetWindow();
  s.setColours(15, 0);
  s.clrScr();
  scr_.centreTitle(1, 1, 15, 13, kBannerTitle);
  scr_.centreTitle(1, 2, 15, 13, kOwnerNotice);
  scr_.centreTitle(1, 3, 15, 13, std::string(kLocationText) + "ver. " + state_.versionText);

  scr_.subformColour = 10;
  scr_.showMessageLine(
      "Push function key \"F1\" for detailed help information on this or ANY screen.", 2, 11);
  scr_.clockDisplay = true;

  ui::Menu menu(
      con_, [this] { scr_.menuIdle(); }, help_.hook());
  buildMainMenu(menu);
  const ui::MenuResult r = menu.run();
  // Esc is recognised by the last key and overrides whatever item key the result holds, so leaving
  // the menu with Esc never starts the highlighted function.
  const std::uint32_t picked = r.lastKey == keys::Esc ? choice::kEscape : r.key;
  // The menu levels stay drawn while the choice runs, but the screen is the function's:
  // the whole screen as window, white on black.
  s.resetWindow();
  s.setColours(15, 0);

  // Duplicate and create set their own letter in dispatch, the other choices set none. The blank
  // keeps an 'A' or 'S' of an earlier pass from still standing when, say, an edit starts.
  ro_.modeLetter = ' ';
  dispatch(picked);

  menu.erase();
  menu.dispose();
}

// Fills the four repair-order entries that dispatch calls. The lambdas hold this pointer, so the
// Program must stay at its address as long as they can be called.
void Program::installRepairOrderFunctions() {
  // Each function runs over the entry forms of start-up, in a context built for that run.
  auto runOne = [this](void (ro::RoWorkflows::*workflow)()) {
    // The forms exist from startUp until shutdown releases them; outside that span the function
    // returns without doing anything.
    if (!roForms_) return;
    parts::PartsContext parts = partsContext();
    ro::RoContext cx{ro_, roFiles_, files_, scr_, prompts_, browser_, *roForms_};
    cx.lookUpPart = ro::inventoryLookUp(parts);
    const ColourScheme& c = colours_.scheme;
    cx.colours = ro::RoListColours{c.normal, c.selected, c.header, c.frame};
    // Read when the function runs, not when it is installed, so the hooks that startUp sets later,
    // with the reloading wrappers of a station, are the ones that count.
    cx.printoutHooks = roPrintoutHooks;
    // Pointers rather than values: a station's printout hook reloads messages_ in the middle of a
    // workflow, and the copy counts read through them are then the reloaded ones.
    cx.mechanicsCopies = &messages_.MechanicsCopies;
    cx.customerCopies = &messages_.CustomerCopies;
    // The sense is turned round twice: startUp stores the command line's twoPrinters negated as
    // onePrinterMode, and here it is negated back. With TWO given, onePrinterMode is false and
    // twoPrinters true.
    cx.twoPrinters = !state_.onePrinterMode;
    ro::RoWorkflows w(cx);
    (w.*workflow)();
  };
  functions.createRo = [runOne] { runOne(&ro::RoWorkflows::createRoWorkflow); };
  functions.duplicateRo = [runOne] { runOne(&ro::RoWorkflows::duplicateRoWorkflow); };
  functions.editRo = [runOne] { runOne(&ro::RoWorkflows::editRoWorkflow); };
  functions.deleteRo = [runOne] { runOne(&ro::RoWorkflows::deleteRoWorkflow); };
}

// Carries out one choice and returns to mainMenuPass. Settings a workflow depends on, such as the
// mode letter or the edit start field, must be in place before the call, since the workflows take
// no arguments.
void Program::dispatch(std::uint32_t picked) {
  ui::TextScreen& s = con_.screen();
  // An entry that was not installed is passed over, and the operator is back at the menu; calling
  // an empty std::function would throw.
  auto call = [](const std::function<void()>& f) {
    if (f) f();
  };
  switch (picked) {
    case choice::kDuplicate:
      ro_.modeLetter = 'S';
      s.clrScr();
      call(functions.duplicateRo);
      s.clrScr();
      break;
    case choice::kCreate:
      ro_.modeLetter = 'A';
      call(functions.createRo);
      break;
    // Editing, adding parts and adding labor are one workflow that differs only in the field where
    // editing starts. Each of the three cases sets that field, so none inherits the start of an
    // earlier choice.
    case choice::kEdit:
      ro_.editStartField = kEditFromVin;
      call(functions.editRo);
      break;
    case choice::kAddParts:
      ro_.editStartField = kEditFromParts;
      call(functions.editRo);
      break;
    case choice::kAddLabor:
      ro_.editStartField = kEditFromLabor;
      call(functions.editRo);
      break;
    case choice::kDelete:
      call(functions.deleteRo);
      break;
    // The entry is tested outside the loop: with nothing installed, nobody would clear the stay
    // flag and the loop would not end.
    case choice::kPartsSales:
      // The parts menu runs until its leaving item clears the stay flag.
      if (functions.partsMenu)
        while (parts_.stay) functions.partsMenu("Quit and Return to Main_Menu", true);
      break;
    // This item only leads to the second level, whose items have cases of their own, so there is
    // nothing to run for it.
    case choice::kMiscellaneous:
      break;
    case choice::kTaxConstants:
      editTaxConstants();
      break;
    case choice::kPrintedMessages:
      printedMessagesFunction();
      break;
    case choice::kSystemInfo:
      showSystemInfo();
      break;
    case choice::kReports:
      reportsFunction();
      break;
    // Only the flag changes here. The pass still takes its menu down, then run() leaves its loop
    // and goes on to shutdown.
    case choice::kQuit:
      state_.keepRunning = false;
      break;
    case choice::kEscape:
      scr_.showErrorLine("Sorry, you can`t use the ESC key at the main menu.");
      break;
    default:
      scr_.fatalAbort("Fatal error in main menu case statment");
  }
}

}  // namespace ferrolin::program
