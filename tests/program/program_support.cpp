/*
 * Builds the surroundings a Program needs in a scratch directory and runs it there under the
 * dialogue script. The constructor compiles a help file, make() puts a new Program on the same
 * directory and terminal, and runProgram() turns the ways a run can end into an exit code.
 * startedWithData() joins these: one scripted run creates the files, then a second Program is
 * started on them.
 */
#include "program_support.h"

#include "helpcompiler.h"
#include "platform/exit.h"

namespace ferrolin::program::testing {

namespace fs = std::filesystem;

namespace {
// A help file of a few topics: enough for the start-up check and for F1 on the main menu.
constexpr const char* kHelpSource =
    ".width 40\n"
    ".topic 1 Duplicate\n"
    "How to duplicate a repair order.\n"
    ".topic 24 Taxes\n"
    "Tax percentages.\n"
    ".topic 301 Duplicate item\n"
    "The duplicate item of the main menu.\n";
}  // namespace

ProgramFixture::ProgramFixture() {
  helpDir = dir.fsPath() / "help";
  fs::create_directories(helpDir);
  helpc::CompileResult r = helpc::compileHelp({{"test.txt", kHelpSource}});
  EXPECT_TRUE(r.ok()) << (r.errors.empty() ? "" : r.errors.front());
  testing_support::writeFileBytes((helpDir / help::kHelpFileName).string(), r.bytes);
}

void ProgramFixture::writeSmallFiles() {
  testing_support::writeFile((dir.fsPath() / "INVNUM.QVX").string(), "1001\r\n");
  testing_support::writeFile((dir.fsPath() / "CLASS1.QVX").string(), std::string(1302, '\0'));
}

ProgramSettings ProgramFixture::settings() const {
  ProgramSettings s;
  s.dataDirectory = dir.path();
  s.lpt1 = (dir.fsPath() / "LPT1.PRN").string();
  s.lpt2 = (dir.fsPath() / "LPT2.PRN").string();
  s.helpSearch.currentDir = helpDir;
  return s;
}

Program& ProgramFixture::make() {
  // The old program goes first; a plain assignment would build the new one while the old one still
  // held the same files.
  program.reset();
  firstScreenOfRun = static_cast<int>(dialogue.screens().size());
  program = std::make_unique<Program>(dialogue, clock, settings());
  return *program;
}

int ProgramFixture::runProgram(std::string* why) {
  try {
    return program->run();
  } catch (const ProgramExit& e) {
    if (why) *why = e.what();
    return e.code();
  } catch (const KeyScriptEnded&) {
    ADD_FAILURE() << "the program waited for a key; the next step was \"" << dialogue.nextStep()
                  << "\"; screen:\n"
                  << term.screenText();
    return -1;
  }
}

Program& ProgramFixture::startedWithData(const std::string& startingNumber) {
  writeSmallFiles();
  make();
  for (const char* q : {"Parts file does not exist.", "Reorder file does not exist.",
                        "Repair Order file does not exist.", "RO # does not exist."})
    dialogue.whenType(q, "Y");
  // Del comes first because the field opens with 000000, where a digit alone would type over the
  // first zero.
  std::vector<KeyCode> number = {keys::Del};
  for (KeyCode k : typed(startingNumber)) number.push_back(k);
  number.push_back(keys::End);
  dialogue.when("Enter Beginning RO #", number);
  dialogue.whenType("Enter Beginning RO #----------    " + startingNumber, "x");
  dialogue.whenType("Quit to DOS", "Q");
  EXPECT_EQ(runProgram(), 0);
  make();
  // Started by hand instead of through run(), so the test itself decides when a main menu pass
  // happens.
  program->startServices();
  program->startUp();
  return *program;
}

std::uintmax_t ProgramFixture::fileSize(const std::string& name) const {
  std::error_code ec;
  auto n = fs::file_size(dir.fsPath() / name, ec);
  // A size that cannot be read becomes the largest value, so a missing file differs from an empty
  // one.
  return ec ? static_cast<std::uintmax_t>(-1) : n;
}

std::vector<std::uint8_t> ProgramFixture::fileBytes(const std::string& name) const {
  return testing_support::readFileBytes((dir.fsPath() / name).string());
}

}  // namespace ferrolin::program::testing
