// The program as a whole: the first start in an empty directory, a later start on the files
// it left, the main menu and its choices, the shutdown, and the ways out when something
// cannot be opened.
#include <gtest/gtest.h>

#include <cstring>

#include "keyfiles/keyfiles.h"
#include "platform/exit.h"
#include "program_support.h"

namespace ferrolin::program::testing {
namespace {

namespace fs = std::filesystem;

class ProgramTest : public ProgramFixture {};

TEST_F(ProgramTest, FirstStartAsksInOrderAndCreatesTheFiles) {
  writeSmallFiles();
  make();
  const std::vector<std::string> questions = {
      "Parts file does not exist. Create new one? -Y/N",
      "Reorder file does not exist. Create new one? -Y/N",
      "Repair Order file does not exist. Create new one? -Y/N",
      "RO # does not exist. Create new one? -Y/N",
  };
  for (const auto& q : questions) dialogue.whenType(q, "Y");
  dialogue.when("Enter Beginning RO #----------    000000",
                {keys::Del, '1', '0', '0', '0', keys::End});
  // Accepted with End, the number stands and the bottom row asks for a key.
  dialogue.whenType("Push any key to continue.", "x");
  dialogue.whenType("Quit to DOS", "Q");
  ASSERT_EQ(runProgram(), 0);
  EXPECT_EQ(dialogue.stepsLeft(), 0u);
  const int asked = dialogue.firstScreenWith("Push any key to continue.");
  ASSERT_GE(asked, 0);
  const std::string& shown = dialogue.screens()[static_cast<std::size_t>(asked)];
  EXPECT_EQ(shown.substr(7 * 81, 38), "Enter Beginning RO #----------    1000");
  EXPECT_EQ(shown.substr(24 * 81, 25), "Push any key to continue.");

  // The start-up lines of the units, then every question in its order, the starting number
  // before the main menu.
  int at = dialogue.firstScreenWith("SCRUNIT VER-3.2.92");
  EXPECT_GE(at, 0);
  for (const char* s : {"Initializing INVEN_00 ", "INVEN_00 Initialized successfully ",
                        "Initializing FERRIN1", "INVEN_01 initialized"}) {
    at = dialogue.firstScreenWith(s, at);
    EXPECT_GE(at, 0) << s;
  }
  for (const auto& q : questions) {
    at = dialogue.firstScreenWith(q, at);
    EXPECT_GE(at, 0) << q;
  }
  EXPECT_LT(at, dialogue.firstScreenWith("Miscellaneous System Data and RO Number Setting"));
  EXPECT_LT(dialogue.firstScreenWith("Enter Beginning RO #"),
            dialogue.firstScreenWith("Repair Order & Inventory Database System"));

  // Each table holds its header record and what start-up put there: sixteen class markers,
  // the RO-number record; each index file its header page and pages of its indexes.
  const std::pair<const char*, std::uintmax_t> sizes[] = {
      {"PARTS1.DAT", 17 * 236},
      {"REORDER1.DAT", 60},
      {"RO_File.DAT", 3597},
      {"RO_Nfile.DAT", 2 * 270},
      {"DISCLAIM.QVX", static_cast<std::uintmax_t>(-1)},
  };
  for (auto [name, size] : sizes) EXPECT_EQ(fileSize(name), size) << name;
  for (const char* ix : {"PARTS1.IX", "REORDER1.IX", "RO_File.IX", "RO_Nfile.IX"})
    EXPECT_GT(fileSize(ix), 0u) << ix;

  // The RO-number record at reference 1: key "01", the data directory, the number typed.
  std::vector<std::uint8_t> rec = fileBytes("RO_Nfile.DAT");
  ASSERT_EQ(rec.size(), 540u);
  const std::uint8_t* r = rec.data() + 270;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r), 3), std::string("\x02"
                                                                          "01"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 34), 5), std::string("\x04"
                                                                               "1000"));
  const std::string d = dir.path().substr(0, 30);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 4), d.size()), d);
}

TEST_F(ProgramTest, LaterStartGoesStraightToTheMenuAndCountsOnFromTheStartingNumber) {
  Program& p = startedWithData("1000");
  EXPECT_EQ(p.roState().roNumberImage.LastRoNumber.str(), "1000");
  EXPECT_FALSE(p.roState().firstRun);
  // The starting number counts as already used: after 1000 the next order gets 1001.
  EXPECT_EQ(p.roFiles().allotRoNumber(false), std::optional<std::string>("1001"));
  // No question was asked on the way.
  const auto& shown = dialogue.screens();
  // The recording also holds the run that created the files, with its questions, so the search
  // starts at the first screen of the second program.
  for (std::size_t i = static_cast<std::size_t>(firstScreenOfRun); i < shown.size(); ++i)
    EXPECT_EQ(shown[i].find("does not exist"), std::string::npos);
  // Makes sure that the loop above had screens to look at.
  EXPECT_LT(firstScreenOfRun, static_cast<int>(shown.size()));
}

TEST_F(ProgramTest, HotKeysOfTheBrowserAndTheEntryForms) {
  Program& p = startedWithData();
  // Several keys may share a command: "s", "S" and F4 all give 32. A failure prints the key in
  // hex, the usual form for key codes.
  const std::pair<KeyCode, int> browse[] = {
      {keys::F1, 29},     {keys::F2, 30},  {keys::End, 31},     {KeyCode{'s'}, 32},
      {KeyCode{'S'}, 32}, {keys::F4, 32},  {keys::F5, 33},      {keys::F8, 36},
      {keys::F9, 37},     {keys::F10, 28}, {keys::CtrlPgDn, 5},  // the last page stays on Ctrl-PgDn
  };
  for (auto [key, command] : browse)
    EXPECT_EQ(p.browser().keyTable().commandOf(key), command) << std::hex << key;
  const std::pair<KeyCode, int> form[] = {
      {keys::alt('B'), 33}, {keys::End, 34}, {keys::F4, 37}, {keys::F6, 39}};
  for (auto [key, command] : form)
    EXPECT_EQ(p.formSettings().commands.lookup(key), command) << std::hex << key;
}

TEST_F(ProgramTest, MainMenuScreen) {
  Program& p = startedWithData();
  // Queued before the call, because mainMenuPass reads its key from the terminal while it runs.
  term.pushKey(keys::Esc);
  p.mainMenuPass();
  // Banner in white on magenta, the date and time of the clock display, the frame at
  // column 15, row 8, the help line of the first item and the F1 line.
  EXPECT_NE(dialogue.firstScreenWith("Repair Order & Inventory Database System"), -1);
  const std::string& menu = dialogue.screens()[static_cast<std::size_t>(
      dialogue.firstScreenWith("Dupicate an Existing Customer to a New Repair Order"))];
  // A recorded screen has 81 characters to a row, 80 columns and a separator. Row r starts at (r -
  // 1) * 81, so row 8 starts at 567, and index 14 in it is column 15.
  auto line = [&](int r) { return menu.substr(static_cast<std::size_t>((r - 1) * 81), 80); };
  EXPECT_NE(line(1).find("Repair Order & Inventory Database System"), std::string::npos);
  EXPECT_EQ(line(2).substr(1, 14), "Date:  3/05/95");
  EXPECT_EQ(line(2).substr(64, 6), "Time: ");
  EXPECT_NE(line(3).find("  ver. 1.0"), std::string::npos);
  // The cast is needed because a plain char may be signed, and 0xC9 would then compare as a
  // negative number.
  EXPECT_EQ(static_cast<std::uint8_t>(line(8)[14]), 0xC9);
  EXPECT_EQ(line(9).substr(16, 51), "Dupicate an Existing Customer to a New Repair Order");
  EXPECT_EQ(line(17).substr(16, 11), "Quit to DOS");
  EXPECT_EQ(
      line(22),
      padded("Allows operator to search for a PREVIOUS RO and COPY customer info to new RO "));
  EXPECT_EQ(
      line(24),
      padded("Push function key \"F1\" for detailed help information on this or ANY screen."));
  // attrAt takes the column first, then the row: this is row 1, the next one row 24.
  EXPECT_EQ(term.attrAt(20, 1), 0x5F);
  EXPECT_EQ(term.attrAt(1, 24), 0x0B);
  // Esc is refused with its message and the program goes on.
  EXPECT_NE(dialogue.firstScreenWith("Sorry, you can`t use the ESC key at the main menu."), -1);
  EXPECT_TRUE(p.state().keepRunning);
}

// Replaces the program's functions with recorders that note their name and the state the menu set
// before calling. The mode letter and the start field are part of the contract with the
// repair-order functions, so they are recorded at the moment of the call.
TEST_F(ProgramTest, SelectLettersDispatchEveryChoice) {
  Program& p = startedWithData();
  std::vector<std::string> calls;
  p.functions.duplicateRo = [&] { calls.push_back(std::string("dup ") + p.roState().modeLetter); };
  p.functions.createRo = [&] { calls.push_back(std::string("create ") + p.roState().modeLetter); };
  p.functions.editRo = [&] {
    calls.push_back("edit " + std::to_string(p.roState().editStartField) + " " +
                    p.roState().modeLetter);
  };
  p.functions.deleteRo = [&] { calls.push_back("delete"); };
  int partsPasses = 0;
  p.functions.partsMenu = [&](const std::string& leave, bool esc) {
    calls.push_back("parts " + leave + (esc ? " esc" : ""));
    // The menu calls partsMenu again as long as stay is set. Clearing it in the second pass ends
    // that loop and explains the two equal entries expected for "O".
    if (++partsPasses == 2) p.partsState().stay = false;
  };
  // E, P and l lead to the same editRo and differ in the start field: 1, 22 and 24. The mode
  // letter is a blank for them, hence the two blanks at the end of the text. Small and capital
  // letters both select.
  const struct {
    char letter;
    std::vector<std::string> expected;
  } cases[] = {
      {'D', {"dup S"}},
      {'c', {"create A"}},
      {'E', {"edit 1  "}},
      {'P', {"edit 22  "}},
      {'l', {"edit 24  "}},
      {'R', {"delete"}},
      {'O', {"parts Quit and Return to Main_Menu esc", "parts Quit and Return to Main_Menu esc"}},
  };
  for (const auto& c : cases) {
    calls.clear();
    // The counter starts again with the calls, or a later "O" row would miss its second pass.
    partsPasses = 0;
    term.type(std::string(1, c.letter));
    p.mainMenuPass();
    EXPECT_EQ(calls, c.expected) << c.letter;
    EXPECT_TRUE(p.state().keepRunning);
  }
  term.type("Q");
  p.mainMenuPass();
  EXPECT_FALSE(p.state().keepRunning);
}

TEST_F(ProgramTest, ChoicesWithoutTheirFunctionReturnAtOnce) {
  Program& p = startedWithData();
  // O opens the parts menu, whose Q leaves it again; the last Q quits.
  term.type("DCEPLROQQ");
  while (p.state().keepRunning) p.mainMenuPass();
  EXPECT_EQ(term.keysLeft(), 0u);
}

TEST_F(ProgramTest, MiscellaneousSubmenuOpensAtItsCornerAndRunsItsScreens) {
  // The M for the main menu is typed straight into the terminal; the letter for the submenu waits
  // in the script until the submenu's help line shows.
  Program& p = startedWithData();
  // M opens the submenu; T, P and M pick its items; each screen is left with Esc.
  const struct {
    char letter;
    std::vector<const char*> titles;
  } cases[] = {
      {'T', {"Miscellaneous Data & Tax Assignments Screen"}},
      {'P',
       {" Create/Edit Disclaimer Printout on Mechanics RO ",
        " Create/Edit Disclaimer Printout on Customer RO ", " Define Number of Printed Copies "}},
      {'M', {"Miscellaneous System Data and RO Number Setting"}},
  };
  for (const auto& c : cases) {
    const int before = static_cast<int>(dialogue.screens().size());
    dialogue.when("Allows you to define percentages for taxes", typed(std::string(1, c.letter)));
    // P runs three screens in a row, so Esc on one of them leads to the next instead of ending the
    // choice.
    for (const char* t : c.titles) dialogue.when(t, {keys::Esc});
    term.type("M");
    p.mainMenuPass();
    EXPECT_EQ(dialogue.stepsLeft(), 0u) << c.letter;
    // Searched from the count taken before this pass, as earlier rows have shown the same submenu.
    const int sub = dialogue.firstScreenWith("Tax Constants & Standard Pricing", before);
    ASSERT_GE(sub, 0);
    const std::string& s = dialogue.screens()[static_cast<std::size_t>(sub)];
    // Row 17 starts at 16 * 81 = 1296, and index 41 in it is column 42.
    EXPECT_EQ(static_cast<std::uint8_t>(s[16 * 81 + 41]), 0xC9) << "corner at column 42, row 17";
    EXPECT_EQ(s.substr(23 * 81, 59), "Allows you to define percentages for taxes and charges for ");
    int at = sub;
    for (const char* t : c.titles) {
      at = dialogue.firstScreenWith(t, at);
      EXPECT_GE(at, 0) << t;
    }
    EXPECT_TRUE(p.state().keepRunning);
  }
}

// Calls shutdown() directly, without a menu pass, and then reads its lines from three sides: the
// terminal rows, screenLines() and the colours.
TEST_F(ProgramTest, ShutdownLinesInOrderAndExitCodeZero) {
  Program& p = startedWithData();
  EXPECT_EQ(p.shutdown(), 0);
  const char* lines[] = {
      "Preparing for orderly shutdown of file services and memory usage",
      "Closing netfileblock for g_pf",
      "Closing fileblock for g_pf2",
      "Closing fileblock for parts department",
      "Restoring old screen attributes.",
      "Disposing memory used for help screen #1.",
      "Disposing memory used for help screen #2.",
      "Disposing memory used for help screen #3.",
      "Disposing memory used for help screen #4.",
      "Disposing memory used for help screen #5.",
      "Calling  CloseNetwork.",
      "Termination successful.",
  };
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(row(i + 1), lines[i] + std::string(80 - std::strlen(lines[i]), ' '));
  // The same lines, as the terminal is given them again after the program's screen is gone.
  EXPECT_EQ(p.screenLines(), std::vector<std::string>(std::begin(lines), std::end(lines)));
  // The lines after the colours are restored appear in the remembered prompt colour.
  EXPECT_EQ(term.attrAt(1, 5), 0x0F);
  EXPECT_EQ(term.attrAt(1, 6), 0x0B);
  EXPECT_EQ(p.state().savedTextAttr, 0x0B);
  // The handles must be null after closing, so that nothing can go on using a closed file.
  EXPECT_EQ(p.roState().roFile, nullptr);
  EXPECT_EQ(p.roState().roNumberFile, nullptr);
  EXPECT_EQ(p.partsState().parts1, nullptr);
}

// A way out after the files were opened: the record files are closed on the way, so the
// next start finds them sound.
void expectFilesSound(const fs::path& dir) {
  // A service of its own opens the files from what is on disk, independent of the program under
  // test, whose handles and buffers it does not share.
  keyfiles::FileService fresh;
  fresh.startFileService(false, 100000, 10);
  for (const char* base : {"RO_File", "PARTS1", "REORDER1"}) {
    // An early way out may come before some files were created, so a missing one is passed over.
    if (!fs::exists(dir / (std::string(base) + ".DAT"))) continue;
    keyfiles::FileblockHandle h = nullptr;
    fresh.openFileblock(h, (dir / base).string(), false, false, false, true);
    EXPECT_TRUE(fresh.fileServiceOk()) << base << " " << fresh.isamError();
    if (h) fresh.closeFileblock(h);
  }
}

TEST_F(ProgramTest, FatalAbortInTheMiddleOfAChangeStillClosesTheFiles) {
  Program& p = startedWithData();
  // A function that has changed RO_File (not yet written back) when it meets a fatal error.
  p.functions.createRo = [&] {
    std::vector<std::uint8_t> rec(3597, 0);
    keyfiles::RecordRef r = 0;
    // The record is added and the file left open, so the abort meets a change in progress.
    p.files().addRecord(p.roState().roFile, r, rec.data());
    ASSERT_TRUE(p.files().fileServiceOk());
    p.scrunit().fatalAbort("Fatal error in main menu case statment");
  };
  term.type("C");
  // Stays 0 if no ProgramExit arrives, and the comparison with 2 then fails.
  int code = 0;
  try {
    p.mainMenuPass();
  } catch (const ProgramExit& e) {
    code = e.code();
  }
  EXPECT_EQ(code, 2);
  EXPECT_EQ(row(1), padded("Fatal error in main menu case statment"));
  // The program must be gone before the files are opened again, so that the check sees their final
  // state.
  program.reset();
  expectFilesSound(dir.path());
}

TEST_F(ProgramTest, MissingHelpFileEndsWithExitCodeOneAndClosesTheFiles) {
  writeSmallFiles();
  fs::remove(helpDir / help::kHelpFileName);
  make();
  for (const char* q : {"Parts file does not exist.", "Reorder file does not exist.",
                        "Repair Order file does not exist."})
    dialogue.whenType(q, "Y");
  std::string why;
  EXPECT_EQ(runProgram(&why), 1);
  EXPECT_EQ(why.substr(0, why.find('\n')), "Help file FERRHELP.HLP not found");
  EXPECT_NE(term.screenText().find("Help file FERRHELP.HLP not found"), std::string::npos);
  program.reset();
  expectFilesSound(dir.path());
  EXPECT_FALSE(fs::exists(dir.fsPath() / "RO_Nfile.DAT"));
}

TEST_F(ProgramTest, RefusedFilesEndThroughTheFatalAbort) {
  // The rows refuse one file further on each time. The questions in "yes" are those that come
  // before the refused one, so the second row has two entries: parts and reorder belong to one
  // message.
  const struct {
    std::vector<const char*> yes;
    const char* no;
    const char* message;
  } cases[] = {
      {{}, "Parts file does not exist.", "Inventory Files could not be opened. Program abort."},
      {{"Parts file does not exist.", "Reorder file does not exist."},
       "Repair Order file does not exist.",
       "Repair Order Files could not be opened. Program abort."},
      {{"Parts file does not exist.", "Reorder file does not exist.",
        "Repair Order file does not exist."},
       "RO # does not exist.",
       "RO # File could not be opened. Program abort."},
  };
  for (const auto& c : cases) {
    // Every row needs an empty shop. The loop takes regular files directly in the data directory;
    // the help file is in a subdirectory and stays.
    for (auto& e : fs::directory_iterator(dir.path()))
      if (e.is_regular_file()) fs::remove(e.path());
    writeSmallFiles();
    make();
    for (const char* q : c.yes) dialogue.whenType(q, "Y");
    dialogue.whenType(c.no, "N");
    std::string why;
    EXPECT_EQ(runProgram(&why), 2) << c.message;
    EXPECT_EQ(why, c.message);
    EXPECT_EQ(row(1).substr(0, std::strlen(c.message)), c.message);
    // Releases the files for the check and for the removal at the start of the next row.
    program.reset();
    expectFilesSound(dir.path());
  }
}

TEST_F(ProgramTest, MonochromeModeTakesTheMonochromeColours) {
  // Set before the program is made, because the colours are settled during construction and
  // start-up.
  term.setTextMode(platform::kModeMono);
  Program& p = startedWithData();
  EXPECT_EQ(p.colours().scheme.selected, 0x70);
  EXPECT_EQ(p.formSettings().colours.prompt, 0x0F);
  EXPECT_EQ(p.formSettings().colours.delimiter, 0x07);
  EXPECT_EQ(p.state().savedTextAttr, 0x0F);
  EXPECT_EQ(p.helpService().settings().colours, help::kHelpColoursMono);
}

}  // namespace
}  // namespace ferrolin::program::testing
