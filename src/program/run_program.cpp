// The top of the program: the command line, the data directory, the printers, the terminal,
// and the exit code.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>

#include "platform/datadir_lock.h"
#include "platform/exit.h"
#include "printers/port.h"
#include "program/options.h"
#include "program/program.h"
#include "ui/curses_terminal.h"

namespace ferrolin {

namespace {

// Exit code of a command line that cannot be used.
constexpr int kExitUsage = 2;

void tellOperator(const std::string& why) {
  if (!why.empty()) std::fprintf(stderr, "ferrolin: %s\n", why.c_str());
}

}  // namespace

int runProgram(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const program::Options o = program::parseOptions(args);
  if (!o.error.empty()) {
    tellOperator(o.error);
    std::fputs(program::usageText().c_str(), stderr);
    return kExitUsage;
  }
  if (o.help) {
    std::fputs(program::usageText().c_str(), stdout);
    return kExitOk;
  }
  if (o.version) {
    std::printf("ferrolin %s\n", program::kVersionText);
    return kExitOk;
  }
  if (o.keys) return ui::printTerminalKeys(stdout, stderr);
  if (!o.dataDir.empty() && ::chdir(o.dataDir.c_str()) != 0) {
    tellOperator("cannot use the data directory " + o.dataDir + ": " + std::strerror(errno));
    return kExitUsage;
  }

  program::ProgramSettings settings;
  std::error_code ec;
  settings.dataDirectory = std::filesystem::current_path(ec).string();
  if (ec) {
    tellOperator("cannot read the current directory: " + ec.message());
    return kExitUsage;
  }
  // Printer targets from the command line stand for the environment settings, so every
  // printer port of the program sees them.
  if (!o.lpt1.empty()) ::setenv("FERROLIN_LPT1", o.lpt1.c_str(), 1);
  if (!o.lpt2.empty()) ::setenv("FERROLIN_LPT2", o.lpt2.c_str(), 1);
  if (!o.paper.empty()) ::setenv("FERROLIN_PAPER", o.paper.c_str(), 1);
  printers::PaperSize paper;
  if (!printers::PrinterPort::paperSetting(paper)) {
    tellOperator(std::string("FERROLIN_PAPER must be letter or a4, not \"") +
                 std::getenv("FERROLIN_PAPER") + "\".");
    return kExitUsage;
  }
  settings.twoPrinters = o.twoPrinters;
  settings.lpt1 = o.lpt1;
  settings.lpt2 = o.lpt2;
  settings.helpSearch = help::HelpSearch::forThisProgram();

  // One program per data directory, taken once the settings are known to be usable (a start
  // refused for them leaves the directory untouched), before any data file is opened, and
  // held until the program has ended.
  platform::DataDirLock dataDirLock;
  if (!dataDirLock.acquire(
          ".", o.single ? platform::DataDirHolder::Program : platform::DataDirHolder::Station)) {
    tellOperator(dataDirLock.why());
    return kExitUsage;
  }
  settings.station = dataDirLock.station();

  int code = kExitOk;
  std::string why;
  // The lines of the orderly shutdown, repeated once the program's screen has given the
  // terminal back, so that the operator still reads them.
  std::vector<std::string> farewell;
  try {
    ui::CursesTerminal terminal(ui::CursesOptions{o.mono, o.ascii, o.quiet});
    platform::SystemClock clock;
    auto p = std::make_unique<program::Program>(terminal, clock, std::move(settings));
    p->installRepairOrderFunctions();
    p->installCounterFunctions();
    try {
      code = p->run();
      farewell = p->screenLines();
    } catch (const ProgramExit& e) {
      code = e.code();
      why = e.what();
    }
    // The record files are closed while the terminal still stands.
    p.reset();
  } catch (const ProgramExit& e) {
    code = e.code();
    why = e.what();
  } catch (const std::exception& e) {
    code = kExitFatal;
    why = std::string("unexpected failure: ") + e.what();
  }
  // The screen that showed why is gone with the terminal: a calling script sees it here.
  if (code != kExitOk) tellOperator(why);
  for (const std::string& l : farewell) std::printf("%s\n", l.c_str());
  return code;
}

}  // namespace ferrolin
