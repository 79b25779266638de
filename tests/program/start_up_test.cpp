// Start-up meeting bad input: a beginning RO number that cannot be counted on from, and an
// RO-number file that has lost its record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "keyfiles/checker.h"
#include "parts/records.h"
#include "platform/datadir_lock.h"
#include "platform/exit.h"
#include "program_support.h"
#include "repairorders/repair_order.h"
#include "repairorders/ro_files.h"
#include "tables/table_files.h"

namespace ferrolin::program::testing {
namespace {

namespace fs = std::filesystem;

const char* const kCreateQuestions[] = {
    "Parts file does not exist.", "Reorder file does not exist.",
    "Repair Order file does not exist.", "RO # does not exist."};

std::vector<KeyCode> keysOf(std::vector<KeyCode> first, const std::string& text,
                            std::vector<KeyCode> last) {
  for (KeyCode k : typed(text)) first.push_back(k);
  for (KeyCode k : last) first.push_back(k);
  return first;
}

class StartUpTest : public ProgramFixture {
 protected:
  // The RO-number record as it lies at reference 1 of RO_Nfile.DAT; empty when the file
  // holds no record there.
  std::optional<ro::RoNumberRecord> storedRecord() {
    std::vector<std::uint8_t> bytes = fileBytes("RO_Nfile.DAT");
    if (bytes.size() < 540) return std::nullopt;
    ro::RoNumberRecord rec{};
    std::memcpy(static_cast<void*>(&rec), bytes.data() + 270, 270);
    return rec;
  }
  // A later start: services and start-up as the program runs them, then the number the
  // next repair order would get.
  std::optional<std::string> nextNumberAfterRestart() {
    make();
    program->startServices();
    program->startUp();
    return program->roFiles().allotRoNumber(false);
  }
};

// The beginning RO number: 1 to 6 digits with a value above 0. Anything else is refused on
// the error line and the editor starts again on what was typed; the operator then puts
// 1000 in its place, which is stored and counted on from.
TEST_F(StartUpTest, TheBeginningRoNumberMustBeDigitsAboveZero) {
  const struct {
    std::vector<KeyCode> keys;  // typed over the field that shows 000000, End included
    std::string stored;         // empty: refused, then 1000 is typed
  } cases[] = {
      {keysOf({keys::Del}, "ABC", {keys::End}), ""},
      {keysOf({keys::Del}, "1.5", {keys::End}), ""},
      {keysOf({keys::Del}, " 1 2", {keys::End}), ""},
      {keysOf({keys::Del}, "0", {keys::End}), ""},
      {keysOf({keys::Del}, "-5", {keys::End}), ""},
      {{keys::Del, keys::End}, ""},  // an empty field
      {{keys::End}, ""},             // 000000 as proposed
      {{'x', keys::End}, ""},        // one stray key turns it into x00000
      {keysOf({keys::Del}, "7", {keys::End}), "7"},
      {keysOf({keys::Del}, "000042", {keys::End}), "000042"},
      {keysOf({keys::Del}, "999999", {keys::End}), "999999"},
  };
  for (const auto& c : cases) {
    for (auto& e : fs::directory_iterator(dir.path()))
      if (e.is_regular_file()) fs::remove(e.path());
    writeSmallFiles();
    make();
    for (const char* q : kCreateQuestions) dialogue.whenType(q, "Y");
    dialogue.when("Enter Beginning RO #----------    000000", c.keys);
    const std::string want = c.stored.empty() ? "1000" : c.stored;
    if (c.stored.empty())
      dialogue.when(ro::kBadStartingNumber, keysOf({keys::Del}, "1000", {keys::End}));
    dialogue.whenType("Enter Beginning RO #----------    " + want + " ", "x");
    dialogue.whenType("Quit to DOS", "Q");
    const int from = static_cast<int>(dialogue.screens().size());
    ASSERT_EQ(runProgram(), 0) << want;
    EXPECT_EQ(dialogue.stepsLeft(), 0u) << want;
    EXPECT_EQ(dialogue.firstScreenWith(ro::kBadStartingNumber, from) >= 0, c.stored.empty())
        << want;
    const std::optional<ro::RoNumberRecord> rec = storedRecord();
    ASSERT_TRUE(rec) << want;
    EXPECT_EQ(rec->LastRoNumber.str(), want);
    // The number grows: the first repair order gets it plus one.
    const std::string next = std::to_string(std::stol(want) + 1).substr(0, 6);
    EXPECT_EQ(nextNumberAfterRestart(), next) << want;
  }
}

// RO_Nfile present without a usable RO-number record: after "No RO # Record found " the
// starting-number dialogue proposes the highest RO number stored in RO_File (by value, not
// in key order), 000000 when there is none; the number accepted is stored and counted on.
TEST_F(StartUpTest, ALostRoNumberRecordIsSetUpAgainFromTheHighestStoredNumber) {
  enum class Damage { truncatedToHeader, headerWithoutRecords, emptyNumber };
  const struct {
    Damage damage;
    std::vector<std::string> roNumbers;  // repair orders on file
    std::string proposed;
    std::string typed;  // what the operator puts in its place; empty: End takes it
  } cases[] = {
      // 000000 cannot be counted on from: the operator has to give a number.
      {Damage::truncatedToHeader, {}, "000000", "1000"},
      {Damage::truncatedToHeader, {"1001", "999", "1002", "ABC"}, "1002", ""},
      {Damage::headerWithoutRecords, {"17"}, "17", ""},
      {Damage::emptyNumber, {"2001", "2000"}, "2001", "3000"},
  };
  for (const auto& c : cases) {
    for (auto& e : fs::directory_iterator(dir.path()))
      if (e.is_regular_file()) fs::remove(e.path());
    Program& p = startedWithData("1000");
    p.roState().roNumberImage.PartsStateTax = BcdReal::fromText("6.5").value;
    ASSERT_TRUE(p.roFiles().saveRoSettings());
    for (const std::string& n : c.roNumbers) {
      ro::RepairOrder order = ro::newRepairOrder();
      order.RoNumber = n;
      ASSERT_EQ(p.roFiles().storeNewRo(order).outcome, ro::RoFiles::StoreOutcome::stored);
    }
    program.reset();

    std::vector<std::uint8_t> nfile = fileBytes("RO_Nfile.DAT");
    ASSERT_EQ(nfile.size(), 540u);
    switch (c.damage) {
      case Damage::truncatedToHeader:
        nfile.resize(270);
        break;
      case Damage::headerWithoutRecords:
        nfile.resize(270);
        nfile[8] = 0;  // the highest record number in use
        break;
      case Damage::emptyNumber:
        nfile[270 + 34] = 0;  // the length of the last RO number
        break;
    }
    testing_support::writeFileBytes((dir.fsPath() / "RO_Nfile.DAT").string(), nfile);
    if (c.damage == Damage::truncatedToHeader) {
      // A data file shorter than its header's records is refused at open as defective; the
      // operator runs the rebuild the program names, which leaves the header alone.
      const std::string base = (dir.fsPath() / "RO_Nfile").string();
      ASSERT_TRUE(tables::rebuildTable(base, tables::roNumberFileRule()).done);
    }

    make();
    dialogue.whenType("No RO # Record found  PUSH ANY KEY.", " ");
    const std::string want = c.typed.empty() ? c.proposed : c.typed;
    dialogue.when("Enter Beginning RO #----------    " + c.proposed,
                  c.typed.empty() ? std::vector<KeyCode>{keys::End}
                                  : keysOf({keys::Del}, c.typed, {keys::End}));
    dialogue.whenType("Enter Beginning RO #----------    " + want + " ", "x");
    dialogue.whenType("Quit to DOS", "Q");
    ASSERT_EQ(runProgram(), 0) << c.proposed;
    EXPECT_EQ(dialogue.stepsLeft(), 0u) << c.proposed;

    const std::optional<ro::RoNumberRecord> rec = storedRecord();
    ASSERT_TRUE(rec) << c.proposed;
    EXPECT_EQ(rec->LastRoNumber.str(), want);
    EXPECT_EQ(rec->KeyText.str(), "01");
    // A record that was there keeps its taxes; one that was lost starts without.
    EXPECT_EQ(rec->PartsStateTax,
              c.damage == Damage::emptyNumber ? BcdReal::fromText("6.5").value : BcdReal())
        << c.proposed;
    const std::string next = std::to_string(std::stol(want) + 1);
    EXPECT_EQ(nextNumberAfterRestart(), next) << c.proposed;
    // The start after that finds its record and asks nothing.
    EXPECT_EQ(dialogue.firstScreenWith("No RO # Record found", firstScreenOfRun), -1);
    program.reset();
    for (const char* base : {"RO_Nfile", "RO_File"}) {
      const keyfiles::CheckReport report = keyfiles::checkFileblockFiles(dir.file(base));
      EXPECT_TRUE(report.clean()) << base << ": " << ::testing::PrintToString(report.defects);
    }
  }
}

// Leaving the proposal with Esc sets nothing up now; the proposal stays in force, so the
// tax screen's save stores a counter that goes on after the last repair order, never an
// empty one.
TEST_F(StartUpTest, EscOnTheLostRecordDialogueKeepsTheProposalInForce) {
  Program& p = startedWithData("1000");
  ro::RepairOrder order = ro::newRepairOrder();
  order.RoNumber = "1001";
  ASSERT_EQ(p.roFiles().storeNewRo(order).outcome, ro::RoFiles::StoreOutcome::stored);
  program.reset();
  fs::resize_file(dir.fsPath() / "RO_Nfile.DAT", 270);
  // Refused at open as shorter than its header's records; the rebuild the program names
  // leaves the header alone.
  ASSERT_TRUE(
      tables::rebuildTable((dir.fsPath() / "RO_Nfile").string(), tables::roNumberFileRule()).done);

  make();
  dialogue.whenType("No RO # Record found  PUSH ANY KEY.", " ");
  dialogue.when("Enter Beginning RO #----------    1001", {keys::Esc});
  program->startServices();
  program->startUp();
  EXPECT_EQ(dialogue.stepsLeft(), 0u);
  EXPECT_EQ(fileSize("RO_Nfile.DAT"), 270u);
  EXPECT_EQ(program->roState().roNumberImage.LastRoNumber.str(), "1001");
  ASSERT_TRUE(program->roFiles().saveRoSettings());
  const std::optional<ro::RoNumberRecord> rec = storedRecord();
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->LastRoNumber.str(), "1001");
  EXPECT_EQ(program->roFiles().allotRoNumber(false), "1002");
}

}  // namespace
}  // namespace ferrolin::program::testing

namespace ferrolin::program::testing {
namespace {

// A file that cannot be opened ends the start-up with the Part's texts and the line naming
// the file and the reason, on the notice and in the reason the program ends with.
TEST_F(StartUpTest, AFileThatCannotBeOpenedIsNamedWithItsReason) {
  startedWithData("1000");
  program.reset();
  fs::remove(dir.fsPath() / "RO_File.IX");
  make();
  dialogue.whenType("RO Index file defective. Should be rebuilt! Aborting. PUSH ANY KEY.", " ");
  std::string why;
  EXPECT_EQ(runProgram(&why), 2);
  // A damaged table: the fatal screen, and the reason written again once the screen is
  // given back, name it and the command that rebuilds it.
  const std::string rebuild = "ferrolin-files rebuild " + dir.file("RO_File");
  EXPECT_EQ(why,
            "Repair Order Files could not be opened. Program abort.\nRO_File.IX: missing\n"
            "RO_File is damaged. To repair it, end the program and run:\n" +
                rebuild);
  const int notice = dialogue.firstScreenWith("RO Index file defective.", firstScreenOfRun);
  ASSERT_GE(notice, 0);
  EXPECT_NE(dialogue.screens()[static_cast<std::size_t>(notice)].find("RO_File.IX: missing"),
            std::string::npos);
  EXPECT_EQ(row(2), padded("RO_File.IX: missing"));
  EXPECT_EQ(row(3), padded("RO_File is damaged. To repair it, end the program and run:"));
  EXPECT_EQ(row(4), padded(rebuild));
}

// A data directory the program may not write to (where the machine enforces permissions):
// the host's reason, and no advice to rebuild what is not damaged.
TEST_F(StartUpTest, AReadOnlyDataDirectoryGivesThePermissionReason) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions are not enforced for the superuser";
  startedWithData("1000");
  program.reset();
  const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  for (auto& e : fs::directory_iterator(dir.path()))
    if (e.is_regular_file()) fs::permissions(e.path(), readOnly);
  fs::permissions(dir.fsPath(), readOnly | fs::perms::owner_exec | fs::perms::group_exec |
                                    fs::perms::others_exec);
  make();
  dialogue.whenType("Data error (PARTS)9908. Aborting. PUSH ANY KEY.", " ");
  std::string why;
  EXPECT_EQ(runProgram(&why), 2);
  EXPECT_EQ(why,
            "Inventory Files could not be opened. Program abort.\nPARTS1.DAT: permission denied");
  EXPECT_EQ(dialogue.firstScreenWith("Rebuild", firstScreenOfRun), -1);
  fs::permissions(dir.fsPath(), fs::perms::owner_all);
  for (auto& e : fs::directory_iterator(dir.path()))
    if (e.is_regular_file()) fs::permissions(e.path(), fs::perms::owner_all);
}

}  // namespace
}  // namespace ferrolin::program::testing

namespace ferrolin::program::testing {
namespace {

// Two stations switched on at once: one sets up the data files, the other is told so and
// ends, and neither opens a table the other has not finished setting up.
class TwoStationsStartUp : public StartUpTest {
 protected:
  // The second station: a program of its own on the same directory.
  struct Other {
    platform::VirtualClock clock;
    platform::HeadlessTerminal term{clock};
    TestTerminal dialogue{term};
    std::unique_ptr<Program> program;
    int code = -1;
    std::string why;
  };
  ProgramSettings station(int n) const {
    ProgramSettings s = settings();
    s.station = n;
    s.setupWaitMs = 200;
    return s;
  }
  void makeStation1() {
    program.reset();
    firstScreenOfRun = static_cast<int>(dialogue.screens().size());
    program = std::make_unique<Program>(dialogue, clock, station(1));
  }
  // Station 2 runs from start to end; its operator answers the steps given.
  void runStation2(Other& o, const std::function<void(TestTerminal&)>& steps = {}) {
    o.program = std::make_unique<Program>(o.dialogue, o.clock, station(2));
    if (steps) steps(o.dialogue);
    try {
      o.code = o.program->run();
    } catch (const ProgramExit& e) {
      o.code = e.code();
      o.why = e.what();
    } catch (const KeyScriptEnded&) {
      ADD_FAILURE() << "station 2 waited for a key; screen:\n" << o.term.screenText();
    }
    o.program.reset();
  }
  // Station 1's first start on the empty directory, answering everything; station 2 is
  // started when station 1's screen shows `when`.
  void firstStartWithStation2At(const std::string& when, Other& o) {
    writeSmallFiles();
    makeStation1();
    for (const char* q : kCreateQuestions) {
      if (when == q)
        dialogue.when(q, typed("Y"), [&] { runStation2(o); });
      else
        dialogue.whenType(q, "Y");
    }
    const std::string number = "Enter Beginning RO #----------    000000";
    dialogue.when(number, keysOf({keys::Del}, "1000", {keys::End}),
                  when == number ? std::function<void()>([&] { runStation2(o); }) : nullptr);
    dialogue.whenType("Enter Beginning RO #----------    1000 ", "x");
    dialogue.whenType("Quit to DOS", "Q");
    EXPECT_EQ(runProgram(), 0) << when;
    EXPECT_EQ(dialogue.stepsLeft(), 0u) << when;
  }
};

TEST_F(TwoStationsStartUp, OnlyOneSetsUpTheDataFilesAndTheOtherIsTold) {
  const char* const moments[] = {"Parts file does not exist.", "Repair Order file does not exist.",
                                 "RO # does not exist.",
                                 "Enter Beginning RO #----------    000000"};
  for (const char* when : moments) {
    for (auto& e : fs::directory_iterator(dir.path()))
      if (e.is_regular_file()) fs::remove(e.path());
    Other second;
    firstStartWithStation2At(when, second);
    EXPECT_EQ(second.code, kExitFatal) << when;
    EXPECT_EQ(second.why, platform::setupElsewhereText(dir.path())) << when;
    EXPECT_TRUE(second.term.screenText().find("another station is setting up the data files in " +
                                              dir.path()) != std::string::npos)
        << second.term.screenText();
    // What station 1 set up is whole: the RO number it was given, the class markers.
    const std::optional<ro::RoNumberRecord> rec = storedRecord();
    ASSERT_TRUE(rec) << when;
    EXPECT_EQ(rec->LastRoNumber.str(), "1000") << when;
    for (const char* base : {"RO_Nfile", "RO_File", "PARTS1", "REORDER1"}) {
      const keyfiles::CheckReport report = keyfiles::checkFileblockFiles(dir.file(base));
      EXPECT_TRUE(report.clean()) << base << ": " << ::testing::PrintToString(report.defects);
    }
    EXPECT_EQ(nextNumberAfterRestart(), "1001") << when;
    ASSERT_TRUE(program->partsState().parts1);
    EXPECT_EQ(program->files().liveRecordCount(program->partsState().parts1), parts::kClassCount);
    program.reset();
    // Started again once station 1 has finished, station 2 asks nothing.
    Other again;
    runStation2(again, [](TestTerminal& d) { d.whenType("Quit to DOS", "Q"); });
    EXPECT_EQ(again.code, 0) << again.why;
    EXPECT_EQ(again.dialogue.firstScreenWith("does not exist"), -1);
  }
}

// A lost RO-number record found by two stations starting: the number is asked for at one of
// them; the other is told, and started again afterwards it counts on from that number.
TEST_F(TwoStationsStartUp, ALostRoNumberIsSetUpAgainAtOneStationOnly) {
  Program& p = startedWithData("1000");
  for (const char* n : {"1001", "1002"}) {
    ro::RepairOrder order = ro::newRepairOrder();
    order.RoNumber = n;
    ASSERT_EQ(p.roFiles().storeNewRo(order).outcome, ro::RoFiles::StoreOutcome::stored);
  }
  program.reset();
  fs::resize_file(dir.fsPath() / "RO_Nfile.DAT", 270);
  ASSERT_TRUE(
      tables::rebuildTable((dir.fsPath() / "RO_Nfile").string(), tables::roNumberFileRule()).done);

  makeStation1();
  Other second;
  dialogue.whenType("No RO # Record found  PUSH ANY KEY.", " ");
  dialogue.when("Enter Beginning RO #----------    1002", {keys::End}, [&] {
    runStation2(second, [](TestTerminal& d) {
      d.whenType("No RO # Record found  PUSH ANY KEY.", " ");
    });
  });
  dialogue.whenType("Enter Beginning RO #----------    1002 ", "x");
  dialogue.whenType("Quit to DOS", "Q");
  ASSERT_EQ(runProgram(), 0);
  EXPECT_EQ(dialogue.stepsLeft(), 0u);
  EXPECT_EQ(second.code, kExitFatal) << second.why;
  EXPECT_EQ(second.why, platform::setupElsewhereText(dir.path()));
  program.reset();

  Other again;
  runStation2(again, [](TestTerminal& d) { d.whenType("Quit to DOS", "Q"); });
  EXPECT_EQ(again.code, 0) << again.why;
  EXPECT_EQ(again.dialogue.firstScreenWith("No RO # Record found"), -1);
  EXPECT_EQ(again.dialogue.firstScreenWith("Enter Beginning RO #"), -1);
  const std::optional<ro::RoNumberRecord> rec = storedRecord();
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->LastRoNumber.str(), "1002");
}

// A station waiting at a notice of its start-up holds no turn: another one starting then
// sets up the data files, and the first goes on with them as they are.
TEST_F(TwoStationsStartUp, AStationAtANoticeOfItsStartUpKeepsNoOtherFromStarting) {
  writeSmallFiles();
  fs::remove(dir.fsPath() / "INVNUM.QVX");  // each start-up tells of it and waits for a key
  makeStation1();
  Other second;
  dialogue.when("...", {' '}, [&] {
    runStation2(second, [](TestTerminal& d) {
      d.whenType("...", " ");
      for (const char* q : kCreateQuestions) d.whenType(q, "Y");
      d.when("Enter Beginning RO #----------    000000", keysOf({keys::Del}, "2000", {keys::End}));
      d.whenType("Enter Beginning RO #----------    2000 ", "x");
      d.whenType("Quit to DOS", "Q");
    });
  });
  dialogue.whenType("Quit to DOS", "Q");
  EXPECT_EQ(runProgram(), 0);
  EXPECT_EQ(dialogue.stepsLeft(), 0u);
  EXPECT_EQ(dialogue.firstScreenWith("does not exist", firstScreenOfRun), -1);
  EXPECT_EQ(second.code, 0) << second.why;
  EXPECT_EQ(second.dialogue.stepsLeft(), 0u);
  writeSmallFiles();
  EXPECT_EQ(nextNumberAfterRestart(), "2001");
}

}  // namespace
}  // namespace ferrolin::program::testing
