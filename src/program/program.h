// The program: one object that owns the screen, the keyboard, the clock, the record-file
// service, the prompts, the help service and the program-wide state of every subsystem,
// brings them up in their fixed order, runs the repair-order main menu until "Quit to DOS"
// and shuts everything down again, telling the operator line by line what it does.
//
//   Program p(terminal, clock, settings);
//   int code = p.run();   // 0 after an orderly shutdown
//
// The termination paths (fatal abort, a fatal record-file error, the help file that cannot
// be loaded) leave run() as ProgramExit with their exit code; destroying the Program then
// closes every fileblock still open.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "help/helpfile.h"
#include "help/helpviewer.h"
#include "keyfiles/keyfiles.h"
#include "parts/state.h"
#include "platform/clock.h"
#include "platform/datadir_lock.h"
#include "platform/terminal.h"
#include "printers/port.h"
#include "printing/printed_messages.h"
#include "printing/repair_order_printouts.h"
#include "program/colours.h"
#include "prompts/form_commands.h"
#include "prompts/printer_output.h"
#include "prompts/prompts.h"
#include "prompts/scrunit.h"
#include "repairorders/entry_forms.h"
#include "repairorders/ro_files.h"
#include "repairorders/ro_printout_hooks.h"
#include "repairorders/ro_state.h"
#include "typewriter/typewriter_codes.h"
#include "ui/console.h"
#include "ui/entryform.h"
#include "ui/menu.h"

namespace ferrolin {
// main(): command line, terminal, the program, exit code.
int runProgram(int argc, char** argv);
}  // namespace ferrolin

namespace ferrolin::program {

inline constexpr const char* kVersionText = "1.0";

namespace formkeys = prompts::formkeys;

// What the command line and the environment decide before the program starts.
struct ProgramSettings {
  // The data directory (absolute); the program keeps every data file there.
  std::string dataDirectory;
  // Two-printer mode: a command-line parameter contained "TWO".
  bool twoPrinters = false;
  // Printer targets; empty: FERROLIN_LPT1/2 or the default files.
  std::string lpt1, lpt2;
  // Where FERRHELP.HLP is looked for.
  help::HelpSearch helpSearch;
  // This program's station number on the data directory; 0 = alone (single-user).
  int station = 0;
  // How long a station's start-up waits for another station that is setting up the data
  // files before it tells so and ends.
  int setupWaitMs = 3000;
};

// The program-wide state of start-up that is not a subsystem's own.
struct ProgramState {
  std::string versionText;
  std::string dataDirectory;
  bool onePrinterMode = true;
  bool keepRunning = true;
  std::uint8_t savedTextAttr = 0x07;  // restored at shutdown
};

// The main menu's choices.
namespace choice {
inline constexpr std::uint32_t kDuplicate = 1;
inline constexpr std::uint32_t kCreate = 2;
inline constexpr std::uint32_t kEdit = 3;
inline constexpr std::uint32_t kAddParts = 4;
inline constexpr std::uint32_t kAddLabor = 5;
inline constexpr std::uint32_t kDelete = 6;
inline constexpr std::uint32_t kPartsSales = 7;
inline constexpr std::uint32_t kMiscellaneous = 8;
inline constexpr std::uint32_t kQuit = 9;
inline constexpr std::uint32_t kEscape = 10;
inline constexpr std::uint32_t kTaxConstants = 21;
inline constexpr std::uint32_t kPrintedMessages = 22;
inline constexpr std::uint32_t kSystemInfo = 23;
inline constexpr std::uint32_t kReports = 24;
}  // namespace choice

// Edit start fields of the repair-order form for the three edit items: the VIN, and the
// entries of the parts-lines and labor screens.
inline constexpr std::int16_t kEditFromVin = ro::mainfield::kVin;
inline constexpr std::int16_t kEditFromParts = ro::mainfield::kPartsScreen;
inline constexpr std::int16_t kEditFromLabor = ro::mainfield::kLaborScreen;
static_assert(kEditFromVin == 1 && kEditFromParts == 22 && kEditFromLabor == 24);

// The repair-order functions and the parts menu, as the subsystems that own them provide
// them. Where they are set: Program::installRepairOrderFunctions (program/main_menu.cpp),
// partsMenu in the Program's constructor (program/program.cpp). One left empty returns at
// once when it is chosen.
struct MenuFunctions {
  std::function<void()> duplicateRo;
  std::function<void()> createRo;
  std::function<void()> editRo;  // starts at the edit start field of the repair-order state
  std::function<void()> deleteRo;
  // One pass of the parts menu: the text of its leaving item, and whether Esc leaves it.
  std::function<void(const std::string& leaveText, bool escLeaves)> partsMenu;
};

// The five repair-order entry forms (the repair-order form, its parts-lines, lubricants and
// labor forms, the search form), built at start-up and released one by one at shutdown. The
// builder starts as the one that builds the real forms over the program's entry-form
// settings and repair-order state; a test may put another in its place (or none) before
// run().
inline constexpr int kRoFormCount = ro::RoForms::kFormCount;
using RoFormsBuilder = std::function<std::unique_ptr<ro::RoForms>()>;

class Program {
 public:
  Program(platform::Terminal& terminal, platform::Clock& clock, ProgramSettings settings);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Start-up, the main loop and the shutdown; 0. The termination paths throw ProgramExit.
  int run();

  // The steps of run(), for the tests.
  void startServices();  // the services in their start order, with their start-up lines
  void startUp();        // the program proper: colours, files, hot keys, help, RO numbers
  void mainMenuPass();   // one pass of the repair-order main menu
  int shutdown();        // the orderly shutdown; 0

  // The text on the screen as UTF-8, row by row from row 1, without trailing blanks and
  // without the blank rows at the bottom. After the shutdown these are its lines, which the
  // caller repeats on the terminal once the program's screen is gone.
  std::vector<std::string> screenLines();

  // Set before run() by whoever provides these functions.
  MenuFunctions functions;
  RoFormsBuilder buildRoForms;
  // The printouts the repair-order functions call (empty ones print nothing). Start-up puts
  // the printing subsystem's in place unless some were set before.
  ro::RoPrintoutHooks roPrintoutHooks;

  // Puts the repair-order functions (create, duplicate, edit, delete) into functions.
  void installRepairOrderFunctions();
  // Puts the counter sale, its receipt, the reorder list, the inventory printouts and the
  // parts settings screens into the parts menu.
  void installCounterFunctions();

  // The pieces, for the screens and the tests.
  ui::Console& console() { return con_; }
  prompts::Scrunit& scrunit() { return scr_; }
  prompts::Prompts& prompts() { return prompts_; }
  keyfiles::FileService& files() { return files_; }
  browser::RecordBrowser& browser() { return browser_; }
  help::HelpService& helpService() { return help_; }
  ro::RoState& roState() { return ro_; }
  ro::RoFiles& roFiles() { return roFiles_; }
  parts::PartsState& partsState() { return parts_; }
  parts::PartsContext partsContext();
  typewriter::TypewriterState& typewriterState() { return typewriter_; }
  printing::PrintedMessages& printedMessages() { return messages_; }
  ui::FormSettings& formSettings() { return forms_; }
  const ScreenColours& colours() const { return colours_; }
  ProgramState& state() { return state_; }
  // The repair-order entry forms; null before start-up step 15 and after the shutdown.
  ro::RoForms* roForms() { return roForms_.get(); }

  // The settings screens of the main menu's "Miscellaneous Functions".
  void editTaxConstants();
  void printedMessagesFunction();
  void showSystemInfo();
  void reportsFunction();
  // The typewriter, reached from the parts menu.
  void typewriterFunction();

 private:
  void line(const std::string& text);  // a start-up or shutdown line, shown at once
  void chooseColourScheme();
  void bindBrowserHotKeys();
  void bindFormHotKeys();
  void loadHelp();
  void dispatch(std::uint32_t choice);
  void buildMainMenu(ui::Menu& menu);

  platform::Terminal& term_;
  platform::Clock& clock_;
  ProgramSettings settings_;
  ui::Console con_;
  prompts::Scrunit scr_;
  printers::PrinterPort lpt1_;
  printers::PrinterPort lpt2_;
  prompts::PlatformPrinterDevice printer_;
  keyfiles::FileService files_;
  bool stationPrintouts_ = false;  // the printouts read the printed messages again
  platform::DataDirSetup setup_;   // start-up's turn at the data files, among stations
  prompts::Prompts prompts_;
  browser::RecordBrowser browser_;
  help::HelpService help_;
  ro::RoState ro_;
  ro::RoFiles roFiles_;
  parts::PartsState parts_;
  printing::PrintedMessages messages_{};
  ui::FormSettings forms_;
  typewriter::TypewriterState typewriter_;
  ScreenColours colours_;
  ProgramState state_;
  std::unique_ptr<ro::RoForms> roForms_;
  std::unique_ptr<printing::RoPrintContext> printContext_;
};

}  // namespace ferrolin::program
