#include "program_support.h"

#include <unistd.h>

#include <fstream>
#include <random>

#include "helpcompiler.h"
#include "platform/exit.h"

namespace ferrolin::program::testing {

namespace fs = std::filesystem;

void DialogueTerminal::when(const std::string& text, std::vector<KeyCode> keys) {
  steps_.push_back({text, std::move(keys)});
}

void DialogueTerminal::whenType(const std::string& text, const std::string& typedText) {
  when(text, typed(typedText));
}

void DialogueTerminal::present(const platform::CellBuffer& cells,
                               const platform::CursorState& cursor) {
  inner_.present(cells, cursor);
  std::string text = inner_.screenText();
  if (screens_.empty() || screens_.back() != text || cells_.back() != cells) {
    screens_.push_back(std::move(text));
    cells_.push_back(cells);
  }
}

std::uint8_t DialogueTerminal::attrOf(int i, int col, int row) const {
  return cells_.at(static_cast<std::size_t>(i))[static_cast<std::size_t>((row - 1) * 80 + col - 1)]
      .attr;
}

bool DialogueTerminal::waitForKey(int timeoutMs) {
  if (timeoutMs != 0 && inner_.keysLeft() == 0 && !steps_.empty() &&
      inner_.screenText().find(steps_.front().text) != std::string::npos) {
    inner_.pushKeys(steps_.front().keys);
    steps_.pop_front();
  }
  return inner_.waitForKey(timeoutMs);
}

int DialogueTerminal::firstScreenWith(const std::string& text, int from) const {
  for (int i = std::max(from, 0); i < static_cast<int>(screens_.size()); ++i)
    if (screens_[static_cast<std::size_t>(i)].find(text) != std::string::npos) return i;
  return -1;
}

std::vector<KeyCode> typed(const std::string& text) {
  std::vector<KeyCode> ks;
  for (char c : text) ks.push_back(platform::keyForChar(static_cast<std::uint8_t>(c)));
  return ks;
}

std::string padded(const std::string& text) {
  return text.size() >= 80 ? text.substr(0, 80) : text + std::string(80 - text.size(), ' ');
}

ScratchDir::ScratchDir() {
  std::random_device rd;
  path_ = fs::temp_directory_path() /
          ("ferrolin-program-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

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
  helpDir = dir.path() / "help";
  fs::create_directories(helpDir);
  helpc::CompileResult r = helpc::compileHelp({{"test.txt", kHelpSource}});
  EXPECT_TRUE(r.ok()) << (r.errors.empty() ? "" : r.errors.front());
  std::ofstream(helpDir / help::kHelpFileName, std::ios::binary)
      .write(reinterpret_cast<const char*>(r.bytes.data()),
             static_cast<std::streamsize>(r.bytes.size()));
}

void ProgramFixture::writeSmallFiles() {
  std::ofstream(dir.path() / "INVNUM.QVX") << "1001\r\n";
  std::string zeros(1302, '\0');
  std::ofstream(dir.path() / "CLASS1.QVX", std::ios::binary).write(zeros.data(), 1302);
}

ProgramSettings ProgramFixture::settings() const {
  ProgramSettings s;
  s.dataDirectory = dir.path().string();
  s.lpt1 = (dir.path() / "LPT1.PRN").string();
  s.lpt2 = (dir.path() / "LPT2.PRN").string();
  s.helpSearch.currentDir = helpDir;
  return s;
}

Program& ProgramFixture::make() {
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
  std::vector<KeyCode> number = {keys::Del};
  for (KeyCode k : typed(startingNumber)) number.push_back(k);
  number.push_back(keys::End);
  dialogue.when("Enter Beginning RO #", number);
  dialogue.whenType("Enter Beginning RO #----------    " + startingNumber, "x");
  dialogue.whenType("Quit to DOS", "Q");
  EXPECT_EQ(runProgram(), 0);
  make();
  program->startServices();
  program->startUp();
  return *program;
}

std::uintmax_t ProgramFixture::fileSize(const std::string& name) const {
  std::error_code ec;
  auto n = fs::file_size(dir.path() / name, ec);
  return ec ? static_cast<std::uintmax_t>(-1) : n;
}

std::vector<std::uint8_t> ProgramFixture::fileBytes(const std::string& name) const {
  std::ifstream in(dir.path() / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace ferrolin::program::testing
