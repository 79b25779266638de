#include "program/program.h"

#include <cstring>

#include "parts/partsfiles.h"
#include "parts/partsmenu.h"
#include "platform/cp437.h"
#include "platform/exit.h"
#include "platform/keys.h"
#include "printing/messages_editor.h"
#include "repairorders/system_info.h"
#include "repairorders/tax_settings_screen.h"
#include "reports/reports_screen.h"
#include "typewriter/typewriter.h"

namespace ferrolin::program {

namespace {

// The record-file service: heap left free for the program, page buffers in
// expanded memory.
constexpr std::int32_t kMinFreeHeap = 100000;
constexpr std::uint16_t kEmsPageBuffers = 10;
constexpr int kFileServiceLocation = 309;

keyfiles::FileServiceOptions serviceOptions(int station) {
  keyfiles::FileServiceOptions o;
  o.station = static_cast<std::uint16_t>(station);
  return o;
}

}  // namespace

Program::Program(platform::Terminal& terminal, platform::Clock& clock, ProgramSettings settings)
    : term_(terminal),
      clock_(clock),
      settings_(std::move(settings)),
      con_(terminal, clock),
      scr_(con_),
      lpt1_(0),
      lpt2_(1),
      printer_(lpt1_, lpt2_),
      files_(serviceOptions(settings_.station)),
      prompts_(scr_, files_, printer_),
      browser_(files_, con_),
      help_(con_),
      roFiles_(ro_, files_, scr_, prompts_) {
  if (!settings_.lpt1.empty()) lpt1_.setTarget(settings_.lpt1);
  if (!settings_.lpt2.empty()) lpt2_.setTarget(settings_.lpt2);
  // PDF printouts are dated by the program's clock.
  lpt1_.setClock(clock_);
  lpt2_.setClock(clock_);
  functions.partsMenu = [this](const std::string& leaveText, bool escLeaves) {
    parts::PartsContext cx = partsContext();
    parts::partsMenu(cx, leaveText, escLeaves);
  };
  parts_.menu.typewriter = [this](parts::PartsContext&) { typewriterFunction(); };
  buildRoForms = [this] {
    const EntryColours entry = colours_.entry.value_or(EntryColours{});
    return std::make_unique<ro::RoForms>(scr_, forms_, ro_,
                                         ro::RoFormColours{entry.subformWindow, entry.subformText});
  };
}

// The file service's destructor closes whatever is still open.
Program::~Program() = default;

parts::PartsContext Program::partsContext() {
  parts::PartsContext cx{scr_, prompts_, files_, parts_, help_.hook()};
  cx.browser = &browser_;
  cx.forms = &forms_;
  cx.browseColours = parts::BrowseColours{colours_.scheme.normal, colours_.scheme.selected,
                                          colours_.scheme.header, colours_.scheme.frame};
  cx.versionText = state_.versionText;
  return cx;
}

void Program::line(const std::string& text) {
  con_.screen().writeLine(text);
  con_.present();
}

int Program::run() {
  startServices();
  startUp();
  while (state_.keepRunning) mainMenuPass();
  return shutdown();
}

// ---- the services in their start order --------------------------------------------------

void Program::startServices() {
  ui::TextScreen& s = con_.screen();
  // Screen and keyboard: the text mode decides the colour sets.
  s.setTextMode(term_.textMode());
  s.resetWindow();
  s.setCursorShape(platform::CursorShape::Normal);
  // Windows, entry forms, questions, menus: ready as constructed. The printer output starts
  // bound to LPT1.
  printer_.bind("LPT1");
  // The screen utilities announce themselves.
  scr_.startUp();
  con_.present();
  // Pick lists, help windows, the record-file service's state and the browser: constructed.
  // The repair-order globals start zeroed.
  std::memset(static_cast<void*>(&ro_.roNumberImage), 0, sizeof ro_.roNumberImage);
  std::memset(static_cast<void*>(&messages_), 0, sizeof messages_);
  // The invoice number starts at zero.
  parts_.invoiceNumber = 0;
  // The inventory unit binds the parts browser's keys.
  s.clrScr();
  line("Initializing INVEN_00 ");
  for (auto [command, key] :
       {std::pair{29, keys::F1}, std::pair{30, keys::F2}, std::pair{31, keys::End},
        std::pair{32, KeyCode{'s'}}, std::pair{32, KeyCode{'S'}}, std::pair{33, keys::F5},
        std::pair{36, keys::F8}, std::pair{37, keys::F9}, std::pair{28, keys::F10}})
    browser_.bindBrowseKey(command, 1, key, 0);
  line("INVEN_00 Initialized successfully ");
  // The typewriter unit: its printer codes, read once for the whole run, and the margins and
  // tab stops of a new run.
  if (!typewriter::loadTypewriterCodes(typewriter_, settings_.dataDirectory))
    scr_.showErrorLine(typewriter::kShortCodesMessage);
  // The parts unit: its working areas and today's date.
  line("Initializing FERRIN1");
  startPartsUnit(parts_, clock_);
  line("INVEN_01 initialized");
}

// ---- start-up of the program proper -----------------------------------------------------

void Program::chooseColourScheme() {
  colours_ = chooseColours(con_.screen().textMode());
  forms_.colours = colours_.formColours();
  scr_.fieldColour = forms_.colours.field;
}

void Program::bindBrowserHotKeys() {
  for (auto [command, key] :
       {std::pair{30, keys::F2}, std::pair{31, keys::End}, std::pair{32, keys::F4},
        std::pair{33, keys::F5}, std::pair{36, keys::F8}, std::pair{37, keys::F9},
        std::pair{28, keys::F10}})
    browser_.bindBrowseKey(command, 1, key, 0);
}

void Program::bindFormHotKeys() {
  forms_.commands.bind(keys::alt('B'), formkeys::kToggleBeep);
  forms_.commands.bind(keys::End, formkeys::kAccept);
  forms_.commands.bind(keys::F4, formkeys::kPrintMechanics);
  forms_.commands.bind(keys::F6, formkeys::kPrintCustomer);
}

void Program::loadHelp() {
  help::HelpSettings hs;
  hs.left = 8;
  hs.top = 7;
  hs.bottom = 19;
  hs.listColumns = 2;
  hs.colours = colours_.help;
  const int rc = help_.load(settings_.helpSearch, hs);
  if (rc != help::kHelpOk) {
    roFiles_.unlockRoFiles();
    help::failHelpStartup(con_, rc, settings_.helpSearch);
  }
  help_.setIdleHook([this] { scr_.menuIdle(); });
  help_.setErrorBeep([this] { scr_.formBeep(); });
}

void Program::startUp() {
  ui::TextScreen& s = con_.screen();
  // 1. Version, RO counter, first-run flag.
  state_.versionText = kVersionText;
  ro_.roCounter = 0;
  ro_.roNumberImage.ReservedValue = 0;
  ro_.firstRun = false;
  // 2. Colours by the text mode.
  chooseColourScheme();
  // Among stations, each table is opened in a turn shared with the other stations starting
  // now, and missing ones are set up by one station alone, which keeps its turn until the
  // files are complete.
  if (settings_.station != 0)
    prompts_.useSetupTurn(&setup_, settings_.dataDirectory, settings_.setupWaitMs);
  // 3. The printed messages.
  const printing::PrintedMessagesPlace place{settings_.dataDirectory, nullptr};
  printing::loadPrintedMessages(messages_, scr_, place);
  // 4. The repair-order buffers.
  std::memset(static_cast<void*>(&ro_.roBuffer), 0, sizeof ro_.roBuffer);
  std::memset(static_cast<void*>(&ro_.roNumberImage), 0, sizeof ro_.roNumberImage);
  // 5. The record-file service, with this program's station number (0 when alone).
  files_.startFileService(false, kMinFreeHeap, kEmsPageBuffers);
  // A chain's copy of the tables, where one is kept, learns every change from the outbox.
  files_.setChangeFeed(settings_.dataDirectory.empty() ? "." : settings_.dataDirectory);
  const bool serviceUp = files_.fileServiceOk();
  // 6. Two-printer mode from the command line.
  state_.onePrinterMode = !settings_.twoPrinters;
  // 7. Without the record-file service nothing can go on.
  if (!serviceUp) {
    const std::string text = "ISAM error " + std::to_string(files_.isamError()) + "  at location " +
                             std::to_string(kFileServiceLocation);
    s.clrScr();
    line(text);
    throw ProgramExit(kExitFatal, text);
  }
  // 8. The data directory and the two base names.
  ro_.currentKeyText = keyfiles::KeyString();
  state_.dataDirectory = settings_.dataDirectory;
  ro_.setDataDirectory(settings_.dataDirectory);
  parts_.dataDir = settings_.dataDirectory;
  // 9. The parts side.
  {
    parts::PartsContext cx = partsContext();
    if (!parts::preparePartsSide(cx))
      scr_.fatalAbort("Inventory Files could not be opened. Program abort.",
                      parts_.openFailureReport);
  }
  // 10. The repair-order fileblock.
  roFiles_.installUnlockHook();
  if (!roFiles_.openRoFile())
    scr_.fatalAbort("Repair Order Files could not be opened. Program abort.",
                    roFiles_.openFailureReport());
  // 11. Stepping from a supplied key on every index.
  roFiles_.enableSequentialAccess();
  // 12, 13. Hot keys of the browser and the entry forms.
  bindBrowserHotKeys();
  bindFormHotKeys();
  forms_.idle = [this] { scr_.formIdle(); };
  forms_.error = [this](const std::string& message, int code, bool beep) {
    scr_.formError(message, code, beep);
  };
  // 14. The help file.
  loadHelp();
  // 15. The five repair-order entry forms.
  if (buildRoForms) roForms_ = buildRoForms();
  // 16. The prompt colour, remembered for the shutdown; the forms' prompt and alternate
  // field attributes; then white on black.
  s.setTextAttr(forms_.colours.prompt);
  state_.savedTextAttr = s.textAttr();
  if (roForms_) roForms_->applyAttributes(forms_.colours.prompt, forms_.colours.dim);
  s.setColours(15, 0);
  s.clrScr();
  // 17. No repair order current yet.
  ro_.currentRecordRef = 0;
  ro_.currentKeyNumber = 1;
  // 18. The RO-number fileblock; a new one asks for the starting RO number.
  roFiles_.startingRoNumberDialogue = [this] { showSystemInfo(); };
  if (!roFiles_.openRoNumberFile())
    scr_.fatalAbort("RO # File could not be opened. Program abort.", roFiles_.openFailureReport());
  // 19. The settings of the RO-number record. A file that has lost its record (or holds one
  // whose RO number is not a number) asks for the number to count on from, unless it was
  // created just now and its dialogue was left with Esc.
  const bool loaded = roFiles_.loadRoSettings();
  const bool unusable = loaded && !ro::isStoredRoNumber(ro_.roNumberImage.LastRoNumber.view());
  if (unusable || (!loaded && !roFiles_.roNumberFileCreated())) {
    if (unusable) scr_.waitAnyKey(ro::RoFiles::kNoRoRecord);
    // Other stations starting now may have lost the record too: the number is asked for at
    // one station at a time, and looked for again once it is this one's turn, since the
    // station before may have set it up meanwhile.
    if (prompts_.takeSetupTurnAlone()) roFiles_.refreshRoSettings();
    if (!ro::isStoredRoNumber(ro_.roNumberImage.LastRoNumber.view()))
      roFiles_.recoverRoNumberRecord();
  }
  ro_.firstRun = false;
  prompts_.useSetupTurn(nullptr, {}, 0);
  setup_.release();
  // 20. F1 opens context help.
  forms_.help = help_.hook();
  if (roForms_) roForms_->setHelp(forms_.help);
  // 21. The printouts of the repair-order workflows, on the RO record buffer, the printed
  // messages and the parts side.
  if (!printContext_)
    printContext_ = std::make_unique<printing::RoPrintContext>(
        printing::RoPrintContext{scr_, prompts_, ro_, messages_, partsContext()});
  if (!roPrintoutHooks.printMechanicsOrder && !roPrintoutHooks.printCustomerRo) {
    roPrintoutHooks = printing::roPrintoutHooksFor(*printContext_);
  }
  if (settings_.station != 0 && !stationPrintouts_ && roPrintoutHooks.printMechanicsOrder &&
      roPrintoutHooks.printCustomerRo) {
    stationPrintouts_ = true;
    // Each printout takes the messages and copies as stored now: another station may have
    // changed them.
    auto reload = [this] {
      printing::loadPrintedMessages(
          messages_, scr_, printing::PrintedMessagesPlace{settings_.dataDirectory, nullptr});
    };
    roPrintoutHooks.printMechanicsOrder = [reload, print = roPrintoutHooks.printMechanicsOrder] {
      reload();
      print();
    };
    roPrintoutHooks.printCustomerRo = [reload, print = roPrintoutHooks.printCustomerRo] {
      reload();
      return print();
    };
  }
}

// ---- shutdown ---------------------------------------------------------------------------

int Program::shutdown() {
  ui::TextScreen& s = con_.screen();
  s.resetWindow();
  s.clrScr();
  line("Preparing for orderly shutdown of file services and memory usage");
  line("Closing netfileblock for g_pf");
  if (!roFiles_.closeRoFile()) scr_.showErrorLine("Data may be corrupt.");
  line("Closing fileblock for g_pf2");
  if (!roFiles_.closeRoNumberFile()) scr_.showErrorLine("Data may be corrupt.");
  line("Closing fileblock for parts department");
  {
    parts::PartsContext cx = partsContext();
    parts::closePartsFiles(cx);
  }
  line("Restoring old screen attributes.");
  s.setTextAttr(state_.savedTextAttr);
  for (int n = 1; n <= kRoFormCount; ++n) {
    line("Disposing memory used for help screen #" + std::to_string(n) + ".");
    if (roForms_) roForms_->release(static_cast<ro::RoForms::FormId>(n - 1));
  }
  roForms_.reset();
  // The network is never opened in single-user operation: closing it has nothing to do.
  line("Calling  CloseNetwork.");
  line("Termination successful.");
  s.setCursorShape(platform::CursorShape::Normal);
  con_.present();
  return kExitOk;
}

std::vector<std::string> Program::screenLines() {
  std::vector<std::string> lines;
  for (int row = 1; row <= 25; ++row) {
    std::string text = con_.screen().rowText(row);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    lines.push_back(platform::cp437ToUtf8(text));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// ---- the settings screens ---------------------------------------------------------------

void Program::editTaxConstants() {
  ro::editTaxConstants(roFiles_, scr_, forms_);
}

void Program::printedMessagesFunction() {
  printing::MessagesEditor editor(scr_, forms_, messages_,
                                  printing::PrintedMessagesPlace{settings_.dataDirectory, nullptr});
  editor.printedMessagesFunction();
}

void Program::typewriterFunction() {
  typewriter::TypewriterContext cx{scr_, typewriter_, lpt1_, lpt2_};
  typewriter::runTypewriter(cx);
}

void Program::reportsFunction() {
  reports::ReportsContext cx{scr_, prompts_, files_, parts_.ledger, forms_,
                             parts_.settings.CompanyName.str()};
  reports::reportsFunction(cx);
}

void Program::showSystemInfo() {
  ro::SystemInfoScreen screen(roFiles_, files_, scr_, prompts_);
  screen.showSystemInfo();
}

}  // namespace ferrolin::program
