// RO_File and RO_Nfile: opening and creating them, the RO-number record and its sequence,
// storing, changing and deleting repair orders through their five indexes, the lock-conflict
// retry, and the files as they lie on disk after every completed change.
#include "repairorders/ro_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "keyfiles/checker.h"
#include "keyfiles/fileio.h"
#include "keyfiles/keyfiles.h"
#include "platform/exit.h"
#include "prompts/prompts.h"
#include "prompts/scrunit.h"
#include "ro_orders_support.h"
#include "support/file_bytes.h"
#include "support/scratch_dir.h"
#include "support/test_devices.h"
#include "support/test_terminal.h"
#include "tables/table_files.h"
#include "ui/console.h"

namespace ferrolin::ro {
namespace {

using keyfiles::KeyString;
using keyfiles::RecordRef;
using testing_support::readFileBytes;
using testing_support::writeFileBytes;

std::int32_t le32(const std::vector<std::uint8_t>& b, std::size_t off) {
  return static_cast<std::int32_t>(b.at(off) | (b.at(off + 1) << 8) | (b.at(off + 2) << 16) |
                                   (static_cast<std::uint32_t>(b.at(off + 3)) << 24));
}

class RoFilesTest : public ::testing::Test {
 protected:
  RoFilesTest() : files(keyfiles::FileServiceOptions{&io, 0, true}) {
    files.startFileService(false, 100000, 10);
    state.setDataDirectory(dir.path());
    rof.installUnlockHook();
  }

  // Keys that come one by one while the program waits (typed-ahead keys are discarded by
  // the questions and notices).
  void answer(const std::string& keys) {
    for (char c : keys) headless.pushKey(platform::keyForChar(static_cast<std::uint8_t>(c)), 10);
  }

  // Both files created; the starting number set to `start`, as the dialogue does it.
  void createBoth(const std::string& start) {
    answer("yy");
    rof.startingRoNumberDialogue = [this, start] {
      state.roNumberImage.LastRoNumber = start;
      rof.saveRoSettings();
    };
    ASSERT_TRUE(rof.openRoFile());
    ASSERT_TRUE(rof.openRoNumberFile());
    state.firstRun = false;
    ASSERT_TRUE(rof.loadRoSettings());
  }

  RepairOrder order(const std::string& roNumber, const std::string& last, const std::string& vin,
                    const std::string& license, const std::string& phone) {
    return testing::keyedOrder(roNumber, last, vin, license, phone);
  }

  RecordRef store(RepairOrder ro) { return testing::storeOrder(rof, ro); }

  // Every entry of an index in key order, read from the index file as it lies on disk.
  std::vector<std::pair<std::string, RecordRef>> entries(int k) {
    std::vector<std::pair<std::string, RecordRef>> out;
    std::string error;
    EXPECT_TRUE(keyfiles::listIndexEntries(
        state.roFileName, k,
        [&](std::string_view key, std::int32_t ref) { out.emplace_back(std::string(key), ref); },
        error))
        << error;
    return out;
  }

  // The files of a table as they lie on disk pass every rule of their layout and of the
  // table's keys (every live record in each index once, under its own key), carry no in-use
  // mark, and every index header counts the entries expected.
  void expectAtRest(const std::string& base, std::int32_t entriesPerIndex) {
    keyfiles::CheckReport report = tables::checkTable(base);
    EXPECT_TRUE(report.clean()) << base << ": " << ::testing::PrintToString(report.defects);
    EXPECT_TRUE(report.atRest()) << base;
    for (const keyfiles::CheckedIndex& ix : report.indexes) {
      EXPECT_EQ(ix.entryCount, entriesPerIndex) << base << " index " << ix.number;
      EXPECT_EQ(ix.entriesFound, entriesPerIndex) << base << " index " << ix.number;
    }
  }
  void expectRoFileAtRest(std::int32_t entries) { expectAtRest(state.roFileName, entries); }
  void expectRoNumberFileAtRest() { expectAtRest(state.roNumberFileName, 1); }

  std::vector<std::uint8_t> roNumberRecordOnDisk() {
    std::vector<std::uint8_t> dat = readFileBytes(state.roNumberFileName + ".DAT");
    if (dat.size() < 540) return {};
    return std::vector<std::uint8_t>(dat.begin() + 270, dat.begin() + 540);
  }

  testing_support::ScratchDir dir;
  platform::VirtualClock clock;
  platform::HeadlessTerminal headless{clock};
  testing_support::TestTerminal term{headless};
  ui::Console con{term, clock};
  prompts::Scrunit scr{con};
  testing_support::TestPrinter printer;
  testing_support::FlakyIo io;
  keyfiles::FileService files;
  prompts::Prompts prompts{scr, files, printer};
  RoState state;
  RoFiles rof{state, files, scr, prompts};
};

TEST_F(RoFilesTest, FirstStartCreatesBothFilesAndAsksForTheStartingNumber) {
  answer("xYy");  // an x is no answer
  bool asked = false;
  rof.startingRoNumberDialogue = [&] {
    asked = true;
    EXPECT_TRUE(state.firstRun);
    EXPECT_EQ(state.roNumberImage.LastRoNumber.str(), "000000");
    state.roNumberImage.LastRoNumber = "1000";
    EXPECT_TRUE(rof.saveRoSettings());
  };
  ASSERT_TRUE(rof.openRoFile());
  EXPECT_TRUE(term.sawBottom("Repair Order file does not exist. Create new one? -Y/N"));
  ASSERT_TRUE(rof.openRoNumberFile());
  EXPECT_TRUE(term.sawBottom("RO # does not exist. Create new one? -Y/N"));
  EXPECT_TRUE(asked);
  EXPECT_NE(state.roFile, nullptr);
  EXPECT_NE(state.roNumberFile, nullptr);

  // A new RO_File: the header record alone and one row of index pages.
  EXPECT_EQ(std::filesystem::file_size(state.roFileName + ".DAT"), 3597u);
  EXPECT_EQ(std::filesystem::file_size(state.roFileName + ".IX"), 6540u);
  std::vector<std::uint8_t> rec = roNumberRecordOnDisk();
  ASSERT_EQ(rec.size(), 270u);
  EXPECT_EQ(std::string(rec.begin(), rec.begin() + 3), std::string("\x02"
                                                                   "01"));
  EXPECT_EQ(std::string(rec.begin() + 34, rec.begin() + 39), std::string("\x04"
                                                                         "1000"));
  expectRoNumberFileAtRest();

  state.firstRun = false;
  ASSERT_TRUE(rof.loadRoSettings());
  EXPECT_EQ(rof.allotRoNumber(true), "1001");
}

TEST_F(RoFilesTest, RefusingToCreateOpensNothing) {
  answer("n");
  EXPECT_FALSE(rof.openRoFile());
  EXPECT_EQ(state.roFile, nullptr);
  EXPECT_FALSE(std::filesystem::exists(state.roFileName + ".DAT"));
  answer("N");
  EXPECT_FALSE(rof.openRoNumberFile());
  EXPECT_FALSE(state.firstRun);
}

TEST_F(RoFilesTest, DamagedFilesAreReported) {
  createBoth("000000");
  ASSERT_TRUE(rof.closeRoFile());
  ASSERT_TRUE(rof.closeRoNumberFile());
  struct Case {
    bool roNumberFile;
    const char* ext;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  const Case cases[] = {
      {false, ".DAT", 20, {1}, "RO Index file defective. Should be rebuilt! Aborting."},
      {true, ".DAT", 20, {1}, "RO # Index file defective. Delete it. Aborting."},
      // An index page size that fits no key length.
      {false, ".IX", 12, {0xAC, 0x03, 0, 0}, "Data error 10120. Rebuild it. Aborting."},
      {true, ".IX", 12, {0xAC, 0x03, 0, 0}, "Data error RO # file 10120. Rebuild it. Aborting."},
      // Tables whose records are not repair orders or the RO-number record (4096 bytes):
      // reading one would overrun the record buffer.
      {false, ".DAT", 12, {0x00, 0x10, 0, 0}, "Data error 10020. Rebuild it. Aborting."},
      {true, ".DAT", 12, {0x00, 0x10, 0, 0}, "Data error RO # file 10020. Rebuild it. Aborting."},
  };
  for (const Case& c : cases) {
    const std::string& base = c.roNumberFile ? state.roNumberFileName : state.roFileName;
    std::vector<std::uint8_t> original = readFileBytes(base + c.ext);
    std::vector<std::uint8_t> damaged = original;
    std::copy(c.bytes.begin(), c.bytes.end(), damaged.begin() + static_cast<long>(c.offset));
    // A record length of 4096: the file holds its header record of that length, so only
    // the length is wrong for us.
    if (c.offset == 12 && std::string(c.ext) == ".DAT")
      damaged.resize((damaged[8] + 1u) * 4096u, 0);
    writeFileBytes(base + c.ext, damaged);
    answer(" ");  // answers the notice
    EXPECT_FALSE(c.roNumberFile ? rof.openRoNumberFile() : rof.openRoFile()) << c.message;
    EXPECT_TRUE(term.sawBottom(std::string(c.message) + " PUSH ANY KEY.")) << c.message;
    EXPECT_EQ(c.roNumberFile ? state.roNumberFile : state.roFile, nullptr) << c.message;
    writeFileBytes(base + c.ext, original);
  }
  EXPECT_TRUE(rof.openRoFile());
  EXPECT_TRUE(rof.openRoNumberFile());
  EXPECT_FALSE(state.firstRun);  // opening an existing file asks nothing
}

// A file that cannot be opened is reported with its Part's text followed by a line naming
// the file and the reason. A reason that is not damage (no permission, a read-only disk)
// gives the data-error text without the advice to rebuild or delete.
TEST_F(RoFilesTest, OpenFailuresNameTheFileAndTheReason) {
  createBoth("1000");
  ASSERT_TRUE(rof.closeRoFile());
  ASSERT_TRUE(rof.closeRoNumberFile());
  enum class Harm { refuseOpen, remove, inUseMark, recordLength };
  const struct {
    bool roNumberFile;
    const char* file;
    Harm harm;
    int err;
    const char* message;
    const char* line;
  } cases[] = {
      {false, "RO_File.DAT", Harm::refuseOpen, EACCES, "Data error 9908. Aborting.",
       "RO_File.DAT: permission denied"},
      {false, "RO_File.IX", Harm::refuseOpen, EACCES, "Data error 10010. Aborting.",
       "RO_File.IX: permission denied"},
      {false, "RO_File.IX", Harm::refuseOpen, EROFS, "Data error 10010. Aborting.",
       "RO_File.IX: read-only file system"},
      {true, "RO_Nfile.DAT", Harm::refuseOpen, EACCES, "Data error RO # file 9908. Aborting.",
       "RO_Nfile.DAT: permission denied"},
      {false, "RO_File.IX", Harm::remove, 0,
       "RO Index file defective. Should be rebuilt! Aborting.", "RO_File.IX: missing"},
      {true, "RO_Nfile.IX", Harm::remove, 0, "RO # Index file defective. Delete it. Aborting.",
       "RO_Nfile.IX: missing"},
      {true, "RO_Nfile.DAT", Harm::inUseMark, 0, "RO # Index file defective. Delete it. Aborting.",
       "RO_Nfile.DAT: still marked in use: a change was not completed"},
      {false, "RO_File.DAT", Harm::recordLength, 0, "Data error 10020. Rebuild it. Aborting.",
       "RO_File.DAT: records of 4096 bytes, not 3597"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file(c.file);
    const std::vector<std::uint8_t> original = readFileBytes(path);
    std::vector<std::uint8_t> harmed = original;
    switch (c.harm) {
      case Harm::refuseOpen:
        io.failOpenName = c.file;
        io.failOpenErrno = c.err;
        break;
      case Harm::remove:
        std::filesystem::remove(path);
        break;
      case Harm::inUseMark:
        harmed[20] = 1;
        writeFileBytes(path, harmed);
        break;
      case Harm::recordLength:
        harmed[12] = 0x00;
        harmed[13] = 0x10;
        // The file holds records of that length, so only their length is wrong for us.
        harmed.resize((harmed[8] + 1u) * 4096u, 0);
        writeFileBytes(path, harmed);
        break;
    }
    term.forget();
    answer(" ");
    EXPECT_FALSE(c.roNumberFile ? rof.openRoNumberFile() : rof.openRoFile()) << c.line;
    EXPECT_TRUE(term.sawBottom(std::string(c.message) + " PUSH ANY KEY.")) << c.line;
    EXPECT_TRUE(term.everShown(1, 24, c.line, 12)) << c.line;  // the line above the notice
    EXPECT_EQ(rof.openFailure(), c.line);
    io.failOpenName.clear();
    writeFileBytes(path, original);
  }
  EXPECT_TRUE(rof.openRoFile());
  EXPECT_TRUE(rof.openRoNumberFile());
}

// A new file the operator agreed to that cannot be made (a data directory without write
// permission) says why instead of failing without a word.
TEST_F(RoFilesTest, ANewFileThatCannotBeMadeSaysWhy) {
  io.failOpenName = "RO_File.DAT";
  answer("y ");
  EXPECT_FALSE(rof.openRoFile());
  EXPECT_TRUE(term.sawBottom("Data error 9908. Aborting. PUSH ANY KEY."));
  EXPECT_TRUE(term.everShown(1, 24, "RO_File.DAT: permission denied", 12));
}

// A store that meets a full disk fails as one action: the operator is told the error with
// the file and the host's reason, nothing of the order or its number reaches the files, and
// it is stored whole once there is room again. Outside an action a failed flush still ends
// the program through the IsamError report.
TEST_F(RoFilesTest, AFullDiskFailsTheWholeStoreAndNamesItsReason) {
  createBoth("1000");
  io.failWrites = 1000;
  io.writeErrno = ENOSPC;
  io.failWritesTo = "FERROLIN.JNL";
  RepairOrder ro = order("1001", "SMITH", "", "", "");
  answer(" ");
  files.beginTransaction();
  ASSERT_EQ(rof.allotRoNumber(true), "1001");
  ASSERT_EQ(rof.storeNewRo(ro).outcome, RoFiles::StoreOutcome::stored);
  EXPECT_FALSE(rof.commitAction());
  EXPECT_TRUE(
      term.sawBottom("Disk error 10140: Repair Order NOT stored. Check the disk! PUSH ANY KEY."));
  EXPECT_TRUE(term.everShown(1, 24, "FERROLIN.JNL: no space left on device"));
  EXPECT_EQ(files.liveRecordCount(state.roFile), 0);
  EXPECT_TRUE(entries(1).empty());
  expectRoFileAtRest(0);

  // Room again: the same order takes the same number.
  io.failWrites = 0;
  files.beginTransaction();
  EXPECT_EQ(rof.allotRoNumber(true), "1001");
  ASSERT_EQ(rof.storeNewRo(ro).outcome, RoFiles::StoreOutcome::stored);
  EXPECT_TRUE(rof.commitAction());
  expectRoFileAtRest(1);

  io.failWrites = 1000;
  RepairOrder two = order("1002", "JONES", "", "", "");
  try {
    rof.storeNewRo(two);
    ADD_FAILURE() << "no fatal report";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(std::string(e.what()),
              "IsamError: 10140 at Code/Location: 304 Access not possible, undefined error\n"
              "FERROLIN.JNL: no space left on device");
  }
  io.failWrites = 0;
}

// Where the machine enforces permissions (not for the superuser), a real read-only file
// gives the host's own reason.
TEST_F(RoFilesTest, ARealReadOnlyFileGivesThePermissionReason) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions are not enforced for the superuser";
  createBoth("1000");
  ASSERT_TRUE(rof.closeRoFile());
  std::filesystem::permissions(dir.file("RO_File.DAT"), std::filesystem::perms::owner_read);
  answer(" ");
  EXPECT_FALSE(rof.openRoFile());
  EXPECT_TRUE(term.sawBottom("Data error 9908. Aborting. PUSH ANY KEY."));
  EXPECT_EQ(rof.openFailure(), "RO_File.DAT: permission denied");
  std::filesystem::permissions(dir.file("RO_File.DAT"), std::filesystem::perms::owner_all);
}

TEST_F(RoFilesTest, LeavingTheStartingDialogueWithEscLeavesNoRecord) {
  answer("yy");
  ASSERT_TRUE(rof.openRoFile());
  ASSERT_TRUE(rof.openRoNumberFile());  // no dialogue: as if left with Esc
  state.firstRun = false;

  answer(" ");
  EXPECT_FALSE(rof.loadRoSettings());
  EXPECT_TRUE(term.sawBottom("No RO # Record found  PUSH ANY KEY."));
  answer(" ");
  EXPECT_EQ(rof.allotRoNumber(false), std::nullopt);
  EXPECT_EQ(headless.keysLeft(), 0u);

  // Saving the settings later (the tax screen) gives the file its record instead of
  // rewriting one that does not exist; counting starts from the number set at creation.
  state.roNumberImage.PartsStateTax = BcdReal::fromInt(6);
  ASSERT_TRUE(rof.saveRoSettings());
  expectRoNumberFileAtRest();
  ASSERT_TRUE(rof.loadRoSettings());
  EXPECT_EQ(state.roNumberImage.PartsStateTax, BcdReal::fromInt(6));
  EXPECT_EQ(rof.allotRoNumber(true), "1");
}

// The settings are never stored without a counter to go on from: an empty or non-numeric
// RO number in force is refused on the error line and the record stays as it was.
TEST_F(RoFilesTest, SettingsWithoutANumericRoNumberAreNotStored) {
  createBoth("1000");
  const std::vector<std::uint8_t> before = readFileBytes(state.roNumberFileName + ".DAT");
  for (const char* bad : {"", "ABC", "x00000", "1.5", " 1 2"}) {
    state.roNumberImage.LastRoNumber = bad;
    EXPECT_FALSE(rof.saveRoSettings()) << bad;
    EXPECT_EQ(readFileBytes(state.roNumberFileName + ".DAT"), before) << bad;
  }
  EXPECT_TRUE(term.sawBottom(kRoNumberNotSet));
  state.roNumberImage.LastRoNumber = "000000";  // a new file's number is one to count on from
  EXPECT_TRUE(rof.saveRoSettings());
  EXPECT_EQ(rof.allotRoNumber(false), "1");
}

TEST(RoNumbers, WhatMayBeSetAndWhatCanBeCountedOn) {
  const struct {
    const char* text;
    bool starting, stored;
  } cases[] = {
      {"1000", true, true},   {"000042", true, true},   {"999999", true, true},
      {"0", false, true},     {"000000", false, true},  {"", false, false},
      {"ABC", false, false},  {"x00000", false, false}, {"1.5", false, false},
      {" 1 2", false, false}, {"-5", false, false},     {"1234567", false, false},
      {"1000 ", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isStartingRoNumber(c.text), c.starting) << '"' << c.text << '"';
    EXPECT_EQ(isStoredRoNumber(c.text), c.stored) << '"' << c.text << '"';
  }
}

TEST_F(RoFilesTest, RoNumbersAreShownWithoutBeingTaken) {
  createBoth("000099");
  EXPECT_EQ(rof.allotRoNumber(false), "100");
  EXPECT_EQ(rof.allotRoNumber(false), "100");
  EXPECT_EQ(state.roCounter, 100);
  EXPECT_EQ(rof.allotRoNumber(true), "100");
  std::vector<std::uint8_t> rec = roNumberRecordOnDisk();
  EXPECT_EQ(std::string(rec.begin() + 34, rec.begin() + 38), std::string("\x03"
                                                                         "100"));
  expectRoNumberFileAtRest();
  EXPECT_EQ(rof.allotRoNumber(false), "101");
  EXPECT_EQ(rof.allotRoNumber(true), "101");
  EXPECT_EQ(rof.allotRoNumber(true), "102");
}

TEST_F(RoFilesTest, SavingTheSettingsKeepsTheNumbersTaken) {
  createBoth("500");
  EXPECT_EQ(rof.allotRoNumber(true), "501");
  EXPECT_EQ(rof.allotRoNumber(true), "502");
  ASSERT_TRUE(rof.saveRoSettings());  // the tax screen accepted
  ASSERT_TRUE(rof.loadRoSettings());
  EXPECT_EQ(rof.allotRoNumber(false), "503");
}

TEST_F(RoFilesTest, SettingsRoundTripThroughTheRecord) {
  createBoth("1200");
  RoNumberRecord& img = state.roNumberImage;
  img.PartsStateTax = BcdReal::fromText("6.5").value;
  img.LaborFederalTax = BcdReal::fromText("1.25").value;
  img.WasteFederalTax = BcdReal::fromText("0.001").value;
  img.OilPerQuart = BcdReal::fromText("1.95").value;
  img.ReservedDecimal = BcdReal::fromText("3.5").value;
  img.ReservedValue = 77;
  state.dataDirectory = "/srv/shop/data/ferrolin/branch-two/station-1";
  ASSERT_TRUE(rof.saveRoSettings());
  expectRoNumberFileAtRest();

  std::vector<std::uint8_t> rec = roNumberRecordOnDisk();
  ASSERT_EQ(rec.size(), 270u);
  EXPECT_EQ(rec[3], 30);
  EXPECT_EQ(std::string(rec.begin() + 4, rec.begin() + 34), state.dataDirectory.substr(0, 30));
  EXPECT_EQ(le32(rec, 41), 77);
  EXPECT_EQ(BcdReal::fromBytes(rec.data() + 105), BcdReal::fromText("6.5").value);
  EXPECT_EQ(BcdReal::fromBytes(rec.data() + 65), BcdReal::fromText("1.95").value);
  EXPECT_EQ(BcdReal::fromBytes(rec.data() + 45), BcdReal::fromText("3.5").value);
  for (std::size_t i = 165; i < 270; ++i) ASSERT_EQ(rec[i], 0) << i;

  state.roNumberImage = RoNumberRecord{};
  state.taxFractions = TaxFractions{};
  ASSERT_TRUE(rof.loadRoSettings());
  EXPECT_EQ(img.LastRoNumber.str(), "1200");
  EXPECT_EQ(img.ReservedValue.get(), 77);
  EXPECT_EQ(state.taxFractions.partsState, BcdReal::fromText("0.065").value);
  EXPECT_EQ(state.taxFractions.laborFederal, BcdReal::fromText("0.0125").value);
  EXPECT_EQ(state.taxFractions.wasteFederal, BcdReal::fromText("0.00001").value);
  EXPECT_TRUE(state.taxFractions.towingState.isZero());
}

TEST_F(RoFilesTest, StoringANewRepairOrderAddsItsFiveKeys) {
  createBoth("0");
  state.currentKeyNumber = 2;
  RecordRef a = store(order("1", "smith", "1ftx123", "abc123", "(555) 123-4567"));
  expectRoFileAtRest(1);
  EXPECT_EQ(state.currentRecordRef, a);
  EXPECT_EQ(state.currentKeyText.str(), "SMITH               ");
  RecordRef b = store(order("2", "Jones", "2GCE", "XYZ9", "(212) 123-4567"));
  expectRoFileAtRest(2);

  using E = std::vector<std::pair<std::string, RecordRef>>;
  EXPECT_EQ(entries(1), (E{{"1     ", a}, {"2     ", b}}));
  EXPECT_EQ(entries(2), (E{{"JONES               ", b}, {"SMITH               ", a}}));
  EXPECT_EQ(entries(3), (E{{"1FTX123          ", a}, {"2GCE             ", b}}));
  EXPECT_EQ(entries(4), (E{{"ABC123   ", a}, {"XYZ9     ", b}}));
  EXPECT_EQ(entries(5), (E{{"123-4567", a}, {"123-4567", b}}));

  // The record lies in the file as it was given, RecordHeader 0.
  RepairOrder back{};
  files.readRecord(state.roFile, a, &back);
  ASSERT_TRUE(files.fileServiceOk());
  EXPECT_EQ(back.LastName.str(), "smith");
  EXPECT_EQ(back.RecordHeader.get(), 0);
}

TEST_F(RoFilesTest, ARepairOrderWhoseNumberIsTakenIsNotStored) {
  createBoth("999999");
  store(order("100000", "OLD", "", "", ""));
  std::optional<std::string> next = rof.allotRoNumber(true);
  ASSERT_EQ(next, "100000");  // 1000000 cut to six characters
  RepairOrder ro = order(*next, "NEW", "", "", "");
  RoFiles::StoreResult r = rof.storeNewRo(ro);
  EXPECT_EQ(r.outcome, RoFiles::StoreOutcome::duplicate);
  EXPECT_EQ(files.liveRecordCount(state.roFile), 1);
  expectRoFileAtRest(1);
}

TEST_F(RoFilesTest, AChangedRepairOrderMovesOnlyTheKeysThatChanged) {
  createBoth("0");
  RepairOrder asRead = order("7", "SMITH", "VIN7", "LIC7", "(555) 777-0007");
  RecordRef a = store(asRead);
  RecordRef b = store(order("8", "ADAMS", "VIN8", "LIC8", "(555) 888-0008"));
  auto before = std::vector{entries(1), entries(2), entries(3), entries(4), entries(5)};

  RepairOrder edited = asRead;
  edited.LastName = "Baker";
  edited.Mileage = "41000";
  state.currentRecordRef = 0;
  ASSERT_TRUE(rof.storeChangedRo(asRead, edited, a));
  expectRoFileAtRest(2);
  EXPECT_EQ(state.currentRecordRef, a);  // positioned on its RO number

  using E = std::vector<std::pair<std::string, RecordRef>>;
  EXPECT_EQ(entries(2), (E{{"ADAMS               ", b}, {"BAKER               ", a}}));
  for (int k : {1, 3, 4, 5}) EXPECT_EQ(entries(k), before[static_cast<std::size_t>(k - 1)]) << k;
  RepairOrder back{};
  files.readRecord(state.roFile, a, &back);
  EXPECT_EQ(back.Mileage.str(), "41000");
  EXPECT_TRUE(sameRepairOrder(back, edited));

  // An old key that is not in the index is no error: the new one is added all the same.
  ASSERT_TRUE(rof.replaceRoKey(KeyString("GONE     "), KeyString("LIC7B    "), a, 4));
  EXPECT_EQ(entries(4), (E{{"LIC7     ", a}, {"LIC7B    ", a}, {"LIC8     ", b}}));
}

TEST_F(RoFilesTest, DeletingARepairOrderRemovesItFromEveryIndex) {
  createBoth("0");
  RepairOrder gone = order("1", "SMITH", "VIN1", "LIC1", "(555) 111-0001");
  RecordRef a = store(gone);
  RecordRef b = store(order("2", "SMITH", "VIN2", "LIC2", "(555) 111-0001"));
  ASSERT_TRUE(rof.deleteRo(buildIndexKeys(gone), a));
  expectRoFileAtRest(1);
  for (int k = 1; k <= 5; ++k) {
    auto e = entries(k);
    ASSERT_EQ(e.size(), 1u) << k;
    EXPECT_EQ(e[0].second, b) << k;
  }
  EXPECT_EQ(files.deletedRecordCount(state.roFile), 1);

  // Keys already gone are no error; the record store refuses a second deletion by itself.
  EXPECT_TRUE(rof.deleteRoKeys(buildIndexKeys(gone), a));
  rof.positionOnRoNumber(KeyString("1     "));
  EXPECT_EQ(state.currentRecordRef, 0);
  rof.positionOnRoNumber(KeyString("2     "));
  EXPECT_EQ(state.currentRecordRef, b);
}

TEST_F(RoFilesTest, ALockConflictIsRetriedAndThenAsked) {
  createBoth("0");
  RepairOrder ro = order("1", "SMITH", "", "", "");
  RecordRef a = store(ro);

  // Ten silent retries, then the question; Enter keeps the default Y and the call goes on.
  io.failWrites = 11;
  headless.pushKey(keys::Enter, 10);
  ro.Mileage = "5";
  EXPECT_TRUE(rof.rewriteRo(ro, a));
  EXPECT_TRUE(term.sawBottom("Another user has this record locked. Try again? [Y]"));
  EXPECT_EQ(io.failWrites, 0);

  // "N" gives up: the operation reports it to its caller.
  io.failWrites = 100;
  answer("n");
  EXPECT_FALSE(rof.rewriteRo(ro, a));
  io.failWrites = 0;
}

TEST_F(RoFilesTest, AFailureThatIsNoLockConflictEndsTheProgram) {
  createBoth("0");
  // Declining the retry of a settings rewrite ends the program with its location.
  io.failWrites = 100;
  answer("n");
  try {
    rof.saveRoSettings();
    FAIL() << "no fatal report";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code(), kExitFatal);
    // The second line names the file the failing write went to and the host's reason.
    EXPECT_EQ(std::string(e.what()),
              "IsamError: 10110 at Code/Location: 308 Drive not ready\n"
              "FERROLIN.JNL: input/output error");
  }
  io.failWrites = 0;

  // Rewriting a record that is not in the file is refused by the store: location 305.
  RepairOrder ro = order("1", "SMITH", "", "", "");
  try {
    rof.rewriteRo(ro, 40);
    FAIL() << "no fatal report";
  } catch (const ProgramExit& e) {
    // A failure of the store itself names the table it concerned.
    EXPECT_EQ(std::string(e.what()),
              "IsamError: 10135 at Code/Location: 305 Record 0 must not be accessed\n"
              "RO_File.DAT");
  }
}

// Two desks on one RO-number file: numbers taken at one are not put back by a settings save
// at the other; prices and taxes saved at one reach the other's next order, and a save over
// them made from the old values is refused with a message.
TEST_F(RoFilesTest, SettingsSavedAtTwoDesksLoseNeitherNumbersNorRates) {
  createBoth("1000");
  keyfiles::FileService files2(keyfiles::FileServiceOptions{nullptr, 0, true});
  files2.startFileService(false, 100000, 10);
  prompts::Prompts prompts2{scr, files2, printer};
  RoState other;
  other.setDataDirectory(dir.path());
  RoFiles rof2{other, files2, scr, prompts2};
  ASSERT_TRUE(rof2.openRoNumberFile());
  ASSERT_TRUE(rof2.loadRoSettings());

  EXPECT_EQ(rof.allotRoNumber(true), "1001");
  EXPECT_EQ(rof.allotRoNumber(true), "1002");
  other.roNumberImage.PartsStateTax = BcdReal::fromInt(7);
  ASSERT_TRUE(rof2.saveRoSettings());
  EXPECT_EQ(rof2.allotRoNumber(true), "1003");  // the numbers taken at the first desk stay

  // The first desk still has the old rates on screen and saves a change of its own.
  state.roNumberImage.LaborStateTax = BcdReal::fromInt(5);
  EXPECT_FALSE(rof.saveRoSettings());
  EXPECT_TRUE(term.everShown("Changed at another station meanwhile: NOT saved.", 25));
  EXPECT_TRUE(state.roNumberImage.PartsStateTax == BcdReal::fromInt(7));
  EXPECT_TRUE(state.roNumberImage.LaborStateTax == BcdReal());
  // Saved again from the values now shown, it goes through.
  state.roNumberImage.LaborStateTax = BcdReal::fromInt(5);
  ASSERT_TRUE(rof.saveRoSettings());
  // The second desk bills its next order with both rates.
  EXPECT_EQ(rof2.allotRoNumber(true), "1004");
  EXPECT_TRUE(other.roNumberImage.LaborStateTax == BcdReal::fromInt(5));
  EXPECT_TRUE(other.roNumberImage.PartsStateTax == BcdReal::fromInt(7));
  rof2.closeRoNumberFile();
  expectRoNumberFileAtRest();
}

}  // namespace
}  // namespace ferrolin::ro
