// Opening, creating and closing the parts tables, and the small files of the section.
#include "parts/partsfiles.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <sstream>

#include "keyfiles/fileio.h"
#include "parts_support.h"

namespace ferrolin::parts::testing {
namespace {

namespace codes = keyfiles::codes;

// The host's files, with failures switched on by the test.
class FailingIo final : public keyfiles::HostFileIo {
 public:
  // Stays in force until the test clears it, unlike failWrites, which counts itself down. Opening
  // a file in another mode still works.
  bool failCreate = false;
  int failWrites = 0;  // the next so many writes fail
  int open(const std::string& path, Mode mode) override {
    if (failCreate && mode == Mode::Create) return -EACCES;
    return HostFileIo::open(path, mode);
  }
  long long write(int handle, const void* buf, std::size_t n, long long off) override {
    if (failWrites > 0) {
      // Counted down before returning, so with failWrites = 1 the next attempt goes through.
      --failWrites;
      // Half of it reaches the disk, as on a disk that fills up.
      HostFileIo::write(handle, buf, n / 2, off);
      return -ENOSPC;
    }
    return HostFileIo::write(handle, buf, n, off);
  }
};

using PartsTables = PartsFixture;

// Answers both questions with Y and then checks the new tables by their layout, their marker
// records and their state on disk.
TEST_F(PartsTables, FirstStartCreatesBothTablesAndTheSixteenClassMarkers) {
  openFreshTables();
  EXPECT_TRUE(term.everShown("Parts file does not exist. Create new one? -Y/N", 25));
  EXPECT_TRUE(term.everShown("Reorder file does not exist. Create new one? -Y/N", 25));

  EXPECT_EQ(files.liveRecordCount(st.parts1), 16);
  // Every marker has a key in both indexes, so the key counts equal the record count.
  EXPECT_EQ(files.indexKeyCount(st.parts1, kPartsKeyPartNo), 16);
  EXPECT_EQ(files.indexKeyCount(st.parts1, kPartsKeyDescription), 16);
  EXPECT_EQ(files.recordLength(st.parts1), 236);
  EXPECT_EQ(files.maxKeyLength(st.parts1, 1), 20);
  EXPECT_EQ(files.maxKeyLength(st.parts1, 2), 30);
  EXPECT_FALSE(files.allowsDuplicates(st.parts1, 1));
  // Descriptions must be allowed to repeat: the 16 markers all carry the same one. Part numbers
  // are unique.
  EXPECT_TRUE(files.allowsDuplicates(st.parts1, 2));
  EXPECT_TRUE(files.sequentialAccess(st.parts1, 1));
  EXPECT_EQ(files.liveRecordCount(st.reorder1), 0);
  EXPECT_EQ(files.recordLength(st.reorder1), 60);
  EXPECT_EQ(files.indexCount(st.reorder1), 1);
  EXPECT_EQ(files.maxKeyLength(st.reorder1, 1), 20);

  // Records 1..16 in class order, each found by its padded key.
  for (int n = 1; n <= 16; ++n) {
    PartRecord p = readPart(n);
    EXPECT_EQ(p.PartNo.str(), std::to_string(n) + "-");
    EXPECT_EQ(p.PartDescription.str(), "DO NOT DELETE ME. SYSTEM DATA.");
    EXPECT_EQ(p.HistoryIndex, 0);
    EXPECT_EQ(p.OnHand, 0);
    keyfiles::RecordRef r = 0;
    // The key is the padded form partKey gives, not the bare "7-"; the search puts the record
    // number in r.
    files.findKey(st.parts1, 1, r, partKey(std::to_string(n) + "-"));
    EXPECT_TRUE(files.fileServiceOk());
    EXPECT_EQ(r, n);
  }
  // Nothing else in the marker records.
  PartRecord expected = classMarkerRecord(7);
  // Compared as raw bytes, so a stray value in a field not checked above would show as well.
  PartRecord seven = readPart(7);
  EXPECT_EQ(0, std::memcmp(bytesOf(expected), bytesOf(seven), sizeof(PartRecord)));
  EXPECT_EQ(inUseMark("PARTS1"), 0);
  EXPECT_EQ(inUseMark("REORDER1"), 0);
}

TEST_F(PartsTables, ExistingTablesOpenWithoutQuestions) {
  openFreshTables();
  // Closing also stops the file service, so it has to be started again before the tables can be
  // opened.
  closePartsFiles(cx);
  EXPECT_EQ(st.parts1, nullptr);
  EXPECT_EQ(st.reorder1, nullptr);
  EXPECT_FALSE(files.started());
  files.startFileService(false, 100000, 10);
  // The questions asked while the tables were made are among the screens kept; without this the
  // check below would find them.
  term.forget();
  EXPECT_TRUE(openPartsFiles(cx));
  EXPECT_FALSE(term.everShown("does not exist"));
  EXPECT_EQ(files.liveRecordCount(st.parts1), 16);
}

TEST_F(PartsTables, RefusingToCreateFails) {
  // A refused PARTS1 ends the opening, so REORDER1 is not asked about and one answer is enough.
  answersLater("N");
  EXPECT_FALSE(openPartsFiles(cx));
  EXPECT_FALSE(fileExists(dir.file("PARTS1.DAT")));
  // PARTS1 made, REORDER1 refused: the parts table is closed again.
  answersLater("YN");
  EXPECT_FALSE(openPartsFiles(cx));
  EXPECT_EQ(st.parts1, nullptr);
  // The mark is cleared on disk, so the table made a moment ago can be opened at the next start
  // without being taken for a damaged one.
  EXPECT_EQ(inUseMark("PARTS1"), 0);
}

// Changes one byte in the header of a closed table and expects the opening to stop with that
// table's message. Byte 20 is the in-use mark. Byte 13 counts 256s in the record length, so 0x10
// adds 4096: 236 becomes 4332.
TEST_F(PartsTables, DamagedTablesAreReportedAndNotOpened) {
  struct Case {
    const char* table;
    int offset;  // byte of the data file changed
    char value;
    const char* message;
  } const cases[] = {
      {"PARTS1", 20, 1, "Inventory parts files defective. Should be rebuilt! Aborting."},
      {"REORDER1", 20, 1, "Reorder files defective. Should be rebuilt! Aborting."},
      {"PARTS1", 16, 101, "Data error (PARTS)10060. Rebuild it. Aborting."},
      {"REORDER1", 16, 101, "Data error (REORDER)10060. Rebuild it. Aborting."},
      // Records longer than ours (236 and 60 grown by 4096): reading one would overrun the
      // record buffer.
      {"PARTS1", 13, 0x10, "Data error (PARTS)10020. Rebuild it. Aborting."},
      {"REORDER1", 13, 0x10, "Data error (REORDER)10020. Rebuild it. Aborting."},
  };
  for (const Case& c : cases) {
    ScratchDir fresh;
    st.dataDir = fresh.path();
    openFreshTables();
    // The tables must be closed before the byte is changed, or the service could still write to
    // the file. Closing stops the service, hence the new start.
    closePartsFiles(cx);
    files.startFileService(false, 100000, 10);
    std::string path = fresh.file(std::string(c.table) + ".DAT");
    std::string bytes = readFile(path);
    bytes[static_cast<std::size_t>(c.offset)] = c.value;
    if (c.offset == 13) {
      // The file holds records of that length, so only their length is wrong for us.
      const auto highest = static_cast<std::size_t>(static_cast<unsigned char>(bytes[8]));
      // Every slot, slot 0 included, is now 4096 bytes longer, so the file must grow to match.
      // With the 16 markers that is 17 x 4096 = 69632 bytes; an empty REORDER1 needs 4096.
      bytes.append((highest + 1) * 4096, '\0');
    }
    writeFile(path, bytes);
    term.forget();
    head.pushKey(keys::Enter, 10);
    EXPECT_FALSE(openPartsFiles(cx)) << c.message;
    EXPECT_TRUE(term.everShown(std::string(c.message) + " PUSH ANY KEY.", 25)) << c.message;
    EXPECT_EQ(st.parts1, nullptr);
    // A damaged REORDER1 is found after PARTS1 was opened, so both handles being null shows that
    // the first table was let go again.
    EXPECT_EQ(st.reorder1, nullptr);
  }
}

// A table the host refuses is reported with its text followed by a line naming the file and
// the reason; a reason that is not damage gives no advice to rebuild. A full disk met by the
// flush is named the same way.
TEST_F(PartsTables, FileErrorsNameTheFileAndTheReason) {
  openFreshTables();
  // The fixture's own service must give the tables up first; from here on they are opened through
  // flaky, whose file access the test can make fail.
  closePartsFiles(cx);
  testing_support::FlakyIo io;
  keyfiles::FileService flaky{keyfiles::FileServiceOptions{&io, 0, false}};
  flaky.startFileService(false, 100000, 10);
  prompts::Prompts flakyPrompts{scr, flaky, printer};
  PartsContext fx{scr, flakyPrompts, flaky, st};

  const struct {
    const char* file;
    int err;  // 0: the file is removed
    const char* message;
    const char* line;
  } cases[] = {
      {"PARTS1.DAT", EACCES, "Data error (PARTS)9908. Aborting.", "PARTS1.DAT: permission denied"},
      {"PARTS1.IX", EACCES, "Data error (PARTS)10010. Aborting.", "PARTS1.IX: permission denied"},
      {"REORDER1.DAT", EROFS, "Data error (REORDER)9908. Aborting.",
       "REORDER1.DAT: read-only file system"},
      {"REORDER1.IX", 0, "Reorder files defective. Should be rebuilt! Aborting.",
       "REORDER1.IX: missing"},
  };
  for (const auto& c : cases) {
    // Kept so that the file can be put back after the case, which also brings the removed index
    // back for the next one.
    const std::string original = readFile(dir.file(c.file));
    if (c.err != 0) {
      io.failOpenName = c.file;
      io.failOpenErrno = c.err;
    } else {
      std::filesystem::remove(dir.file(c.file));
    }
    term.forget();
    head.pushKey(keys::Enter, 10);
    EXPECT_FALSE(openPartsFiles(fx)) << c.line;
    EXPECT_TRUE(term.everShown(std::string(c.message) + " PUSH ANY KEY.", 25)) << c.line;
    EXPECT_TRUE(term.everShown(1, 24, c.line, 12)) << c.line;
    // The reason stays in the state after the notice is gone, with the same text as the line on
    // the screen.
    EXPECT_EQ(st.openFailure, c.line);
    EXPECT_EQ(st.parts1, nullptr);
    // Both the switch and the file are restored, so the cases do not build on each other and the
    // opening after the loop can succeed.
    io.failOpenName.clear();
    writeFile(dir.file(c.file), original);
  }

  ASSERT_TRUE(openPartsFiles(fx));
  PartRecord part = classMarkerRecord(1);
  keyfiles::RecordRef r = 0;
  // Gives the flush something to write. The record gets no keys, as just the write matters here.
  flaky.addRecord(st.parts1, r, &part);
  ASSERT_TRUE(flaky.fileServiceOk());
  // More failures than the flush has writes, so no later write of it can succeed.
  io.failWrites = 1000;
  io.writeErrno = ENOSPC;
  term.forget();
  head.pushKey(keys::Enter, 10);
  EXPECT_FALSE(flushPartsFiles(fx));
  EXPECT_TRUE(
      term.everShown("DISK or DOS error (10140), parts files not written. Check the disk!", 25));
  // The commit's write, to the journal, is the one that meets the full disk.
  EXPECT_TRUE(term.everShown(1, 24, "FERROLIN.JNL: no space left on device", 12));
  io.failWrites = 0;
  // A failed flush can be repeated: once the disk takes writes again, the same call succeeds.
  EXPECT_TRUE(flushPartsFiles(fx));
  // These handles belong to flaky, which ends with this test, so they are closed through it and
  // not left to the fixture, whose destructor would use its own service.
  flaky.closeFileblock(st.parts1);
  flaky.closeFileblock(st.reorder1);
}

// A new table the operator agreed to that cannot be made (a data directory without write
// permission) says why.
TEST_F(PartsTables, ANewTableThatCannotBeMadeSaysWhy) {
  testing_support::FlakyIo io;
  io.failOpenName = "PARTS1.DAT";
  keyfiles::FileService flaky{keyfiles::FileServiceOptions{&io, 0, false}};
  flaky.startFileService(false, 100000, 10);
  prompts::Prompts flakyPrompts{scr, flaky, printer};
  PartsContext fx{scr, flakyPrompts, flaky, st};
  // The Y agrees to the new table and the blank answers the error notice that follows.
  answersLater("Y ");
  EXPECT_FALSE(openPartsFiles(fx));
  EXPECT_TRUE(term.everShown("Data error (PARTS)9908. Aborting. PUSH ANY KEY.", 25));
  EXPECT_EQ(st.openFailure, "PARTS1.DAT: permission denied");
}

TEST_F(PartsTables, ClosingStopsTheServiceAndLeavesTheFilesClean) {
  openFreshTables();
  addPart("3-AB12", "BRAKE PAD", 4);
  closePartsFiles(cx);
  EXPECT_FALSE(files.started());
  EXPECT_EQ(inUseMark("PARTS1"), 0);
  // Slot 0, the 16 markers and the one part make 18 slots of 236 bytes, 4248 in all.
  EXPECT_EQ(readFile(dir.file("PARTS1.DAT")).size(), 18u * 236u);
}

// ---- INVNUM.QVX -------------------------------------------------------------------------

TEST(InvoiceNumberText, Parsing) {
  // Leading blanks and a sign are accepted, and the number must end at a blank, a line end, the
  // DOS end-of-file character 0x1A or the end of the text, so "12x" fails while "5 extra words"
  // gives 5. 2147483647 is the largest 32-bit value; one more is refused, not wrapped round.
  struct Case {
    const char* text;
    bool ok;
    std::int32_t number;
  } const cases[] = {
      {"1234\r\n", true, 1234}, {"   77", true, 77},      {"\t5 extra words", true, 5},
      {"-5\r\n", true, -5},     {"+9", true, 9},          {"2147483647", true, 2147483647},
      {"", false, 0},           {"   \r\n", false, 0},    {"abc", false, 0},
      {"12x", false, 0},        {"2147483648", false, 0}, {"99999999999999999999", false, 0},
      {"1\x1A", true, 1},
  };
  for (const Case& c : cases) {
    std::int32_t n = -1;
    EXPECT_EQ(parseInvoiceNumber(c.text, n), c.ok) << c.text;
    // The number is looked at only after a success; what a failed call leaves in n is not laid
    // down here.
    if (c.ok) {
      EXPECT_EQ(n, c.number) << c.text;
    }
  }
}

using SmallFiles = PartsFixture;

// An empty file counts as corrupt, not as missing. In all three cases the number ends up 0 and the
// operator is sent to the same menu entry.
TEST_F(SmallFiles, InvoiceNumberMissingOrCorrupt) {
  struct Case {
    bool present;
    const char* content;
    const char* line1;
  } const cases[] = {
      {false, "", "ERROR, the invoice number file is missing.  Select \"M\" from"},
      {true, "garbage\r\n", "ERROR, the invoice number file is corrupt.  Select \"M\" from"},
      {true, "", "ERROR, the invoice number file is corrupt.  Select \"M\" from"},
  };
  for (const Case& c : cases) {
    ScratchDir fresh;
    st.dataDir = fresh.path();
    if (c.present) writeFile(fresh.file("INVNUM.QVX"), c.content);
    // A number from before, which must not survive a failed load: receipts would go on from 99.
    st.invoiceNumber = 99;
    term.forget();
    head.pushKey(keys::Enter, 10);
    loadInvoiceNumber(cx);
    EXPECT_EQ(st.invoiceNumber, 0);
    // Read from the terminal as it stands after the call, so the two lines of advice must still be
    // there once the notice, looked up among past screens below, has been answered.
    EXPECT_EQ(head.rowText(23).substr(0, std::string(c.line1).size()), c.line1);
    EXPECT_EQ(head.attrAt(1, 23), 12);
    EXPECT_EQ(head.rowText(24).substr(0, 54),
              "the Main Menu and enter a new starting invoice number.");
    EXPECT_TRUE(term.everShown("... PUSH ANY KEY.", 25));
  }
}

TEST_F(SmallFiles, EachReceiptTakesTheNextInvoiceNumberFromTheFile) {
  writeFile(dir.file("invnum.qvx"), "  1234\r\n");
  loadInvoiceNumber(cx);
  EXPECT_EQ(st.invoiceNumber, 1234);
  // Taking a number does two things: the state keeps the one taken, 1234, for the receipt, and the
  // file moves on to 1235.
  ASSERT_TRUE(takeInvoiceNumber(cx));
  EXPECT_EQ(st.invoiceNumber, 1234);  // printed on this receipt
  // The existing spelling of the name is kept; the file holds the next number at once.
  EXPECT_EQ(readFile(dir.file("invnum.qvx")), "1235\r\n");
  EXPECT_FALSE(fileExists(dir.file("INVNUM.QVX")));
  // Moves the number in memory from 1234 to 1235.
  advanceInvoiceNumber(cx);
  EXPECT_EQ(st.invoiceNumber, 1235);
  // Another counter took numbers meanwhile: the next receipt goes on from the file.
  writeFile(dir.file("invnum.qvx"), "1240\r\n");
  // Memory says 1235 and the file 1240; the file wins, or two counters would print the same
  // numbers.
  ASSERT_TRUE(takeInvoiceNumber(cx));
  EXPECT_EQ(st.invoiceNumber, 1240);
  PartsState again;
  again.dataDir = dir.path();
  PartsContext cx2{scr, prompts, files, again};
  loadInvoiceNumber(cx2);
  EXPECT_EQ(again.invoiceNumber, 1241);
}

// Runs three processes that take 60 numbers each from one file. Reading the number and writing the
// next must be one step for the others, or two of them could read the same value.
TEST_F(SmallFiles, CountersAtOnceNeverPrintOneInvoiceNumberTwice) {
  writeFile(dir.file("INVNUM.QVX"), "1\r\n");
  writeFile(dir.file("FERROLIN.LCK"), "");
  constexpr int kCounters = 3, kReceipts = 60;
  std::vector<pid_t> pids;
  for (int c = 0; c < kCounters; ++c) {
    // Each child gets its own copy of the fixture in memory, so the files in the scratch directory
    // are all the counters share.
    pid_t p = ::fork();
    if (p == 0) {
      std::string taken;
      for (int i = 0; i < kReceipts; ++i) {
        // _exit ends the child on the spot. Returning would let it run the fixture's teardown and
        // the rest of the test program as a second copy.
        if (!takeInvoiceNumber(cx)) ::_exit(1);
        taken += std::to_string(st.invoiceNumber) + "\n";
      }
      writeFile(dir.file("taken" + std::to_string(c)), taken);
      ::_exit(0);
    }
    pids.push_back(p);
  }
  // The files of the children are complete only after they have ended, so all are waited for
  // before any is read.
  for (pid_t p : pids) {
    int status = 0;
    ::waitpid(p, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<int> numbers;
  for (int c = 0; c < kCounters; ++c) {
    std::istringstream in(readFile(dir.file("taken" + std::to_string(c))));
    // insert gives false in second when the number is already in the set, which means two receipts
    // carried it.
    for (int n; in >> n;) EXPECT_TRUE(numbers.insert(n).second) << n << " printed twice";
  }
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kCounters * kReceipts));
  // Starting at 1, the 180 receipts use up 1 to 180, so the file must end at 181; a higher number
  // would mean that some were skipped.
  EXPECT_EQ(readFile(dir.file("INVNUM.QVX")), std::to_string(kCounters * kReceipts + 1) + "\r\n");
}

// A number is taken only once the next one is in INVNUM.QVX: while the file cannot be
// written (a full disk) the operator is told why and no number is handed out, so none can
// come again after a restart; once it can be written the numbers go on where they stood.
TEST_F(SmallFiles, AnInvoiceNumberIsTakenOnlyOnceTheNextIsRecorded) {
  writeFile(dir.file("INVNUM.QVX"), "50\r\n");
  loadInvoiceNumber(cx);
  FailingIo io;
  // From here on the small files are written through io, so the test decides which write fails.
  st.io = &io;
  // Failing twice shows that a refusal uses nothing up: the number is 50 again the second time.
  // FailingIo lets half of the bytes through, and INVNUM.QVX must not show them.
  for (int i = 0; i < 2; ++i) {
    io.failWrites = 1;
    EXPECT_FALSE(takeInvoiceNumber(cx));
    EXPECT_EQ(st.invoiceNumber, 50);
    EXPECT_EQ(readFile(dir.file("INVNUM.QVX")), "50\r\n");
  }
  EXPECT_TRUE(
      term.everShown("DISK or DOS error, unable to update invoice number file INVNUM.QVX...", 25));
  EXPECT_TRUE(term.everShown(1, 24, "INVNUM.QVX: no space left on device", 12));
  // This time the new file cannot even be created, and the line names that reason instead.
  io.failCreate = true;
  EXPECT_FALSE(takeInvoiceNumber(cx));
  EXPECT_TRUE(term.everShown(1, 24, "INVNUM.QVX: permission denied", 12));
  io.failCreate = false;
  ASSERT_TRUE(takeInvoiceNumber(cx));
  // After three refusals the number is still 50, so the receipts have no gap.
  EXPECT_EQ(st.invoiceNumber, 50);
  EXPECT_EQ(readFile(dir.file("INVNUM.QVX")), "51\r\n");
  // A restart reads the number after the last one taken.
  PartsState again;
  again.dataDir = dir.path();
  PartsContext cx2{scr, prompts, files, again};
  loadInvoiceNumber(cx2);
  EXPECT_EQ(again.invoiceNumber, 51);
}

// ---- CLASS1.QVX -------------------------------------------------------------------------

TEST_F(SmallFiles, SettingsMissingShortLongAndExact) {
  // Loads CLASS1.QVX in four lengths. One byte short, 1301 of 1302, is corrupt; 100 bytes too many
  // are ignored and the first 1302 are used.
  PartsSettings sample{};
  sample.className(1) = "FORD";
  sample.CompanyName = "ACME MOTORS";
  sample.NoSaleDays = 90;
  std::string image(reinterpret_cast<const char*>(bytesOf(sample)), sizeof sample);
  struct Case {
    const char* what;
    bool present;
    std::string bytes;
    bool readsSample;
    const char* message;
  } const cases[] = {
      {"missing", false, "", false, "ERROR.. Miscellaneous File not Found!...."},
      {"short", true, image.substr(0, 1301), false, "ERROR... The Miscellaneous file is corrupt!"},
      {"long", true, image + std::string(100, 'x'), true, nullptr},
      {"exact", true, image, true, nullptr},
  };
  for (const Case& c : cases) {
    ScratchDir fresh;
    st.dataDir = fresh.path();
    if (c.present) writeFile(fresh.file("CLASS1.QVX"), c.bytes);
    // Something from an earlier load that must be gone afterwards, either replaced by the file's
    // contents or cleared to zeros when the file cannot be used.
    st.settings.className(2) = "LEFT OVER";
    term.forget();
    // A key is queued only where a notice will wait for it; otherwise it would be left over for
    // the next case.
    if (c.message) head.pushKey(keys::Enter, 10);
    loadPartsSettings(cx);
    if (c.readsSample) {
      EXPECT_EQ(0, std::memcmp(bytesOf(st.settings), image.data(), sizeof(PartsSettings)))
          << c.what;
    } else {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytesOf(st.settings)), 1302),
                std::string(1302, '\0'))
          << c.what;
    }
    if (c.message) {
      EXPECT_TRUE(term.everShown(std::string(c.message) + " PUSH ANY KEY.", 25)) << c.what;
    }
  }
  // The missing file also explains itself on the help lines.
  ScratchDir none;
  // Loads once more from an empty directory, as the last case of the loop showed no notice and its
  // screens are the ones kept.
  st.dataDir = none.path();
  head.pushKey(keys::Enter, 10);
  loadPartsSettings(cx);
  EXPECT_TRUE(term.everShown("The computer could not locate the File CLASS1.QVX", 22));
  EXPECT_TRUE(term.everShown(
      "This may be normal if this is the first time you are running the program.", 23));
  EXPECT_TRUE(term.everShown(
      "Select \"M\" from the main menu to create a new file.  (PUSH \"END\" WHEN DONE)", 24));
}

TEST_F(SmallFiles, SettingsAreSavedWholeAndFailuresReported) {
  st.settings.className(3) = "MOPAR";
  st.settings.ItemsPerPage = 34;
  EXPECT_TRUE(savePartsSettings(cx));
  std::string bytes = readFile(dir.file("CLASS1.QVX"));
  ASSERT_EQ(bytes.size(), 1302u);
  EXPECT_EQ(0, std::memcmp(bytes.data(), bytesOf(st.settings), 1302));

  FailingIo io;
  st.io = &io;
  // The two messages tell the steps apart: 1A when the file cannot be created, 2A when it was
  // created but a write failed.
  io.failCreate = true;
  EXPECT_FALSE(savePartsSettings(cx));
  EXPECT_TRUE(term.everShown("1A. DISK or DOS error, unable to update parts class file...", 25));
  io.failCreate = false;
  io.failWrites = 1;
  // Makes the new contents differ from the saved ones, so the comparison at the end would notice
  // if any part of them had reached CLASS1.QVX.
  st.settings.className(3) = "CHANGED";
  EXPECT_FALSE(savePartsSettings(cx));
  EXPECT_TRUE(term.everShown("2A. DISK or DOS error, unable to update parts class file...", 25));
  // The file saved before is still there, whole.
  EXPECT_EQ(readFile(dir.file("CLASS1.QVX")), bytes);
}

// ---- Deleted.Dat ------------------------------------------------------------------------

TEST_F(SmallFiles, DeletedPartsLogGrowsByOneRecordPerDeletion) {
  PartRecord a{}, b{};
  a.PartNo = "3-AB12";
  b.PartNo = "4-CD34";
  EXPECT_TRUE(appendDeletedPart(cx, a));
  EXPECT_TRUE(appendDeletedPart(cx, b));
  std::string log = readFile(dir.file("Deleted.dat"));
  // Two records of 236 bytes with nothing before or between them, the later deletion last.
  ASSERT_EQ(log.size(), 472u);
  EXPECT_EQ(0, std::memcmp(log.data(), bytesOf(a), 236));
  EXPECT_EQ(0, std::memcmp(log.data() + 236, bytesOf(b), 236));
}

TEST_F(SmallFiles, DeletedPartsLogKeepsItsSpellingAndWholeRecords) {
  // A log written under the printout's spelling, ending in a damaged part record.
  writeFile(dir.file("Deleted.Dat"), std::string(236, 'a') + std::string(64, 'b'));
  PartRecord p{};
  p.PartNo = "5-X";
  // The log has 300 bytes: one whole record and 64 bytes of a broken one. The new record must
  // start at 236, over the broken tail; put at 300 it would leave this and all later records out
  // of step.
  EXPECT_TRUE(appendDeletedPart(cx, p));
  EXPECT_FALSE(fileExists(dir.file("Deleted.dat")));
  std::string log = readFile(dir.file("Deleted.Dat"));
  ASSERT_EQ(log.size(), 472u);
  EXPECT_EQ(log.substr(0, 236), std::string(236, 'a'));
  EXPECT_EQ(0, std::memcmp(log.data() + 236, bytesOf(p), 236));
}

TEST_F(SmallFiles, DeletedPartsLogWriteErrorLeavesTheLogAsItWas) {
  PartRecord p{};
  p.PartNo = "5-X";
  ASSERT_TRUE(appendDeletedPart(cx, p));
  FailingIo io;
  io.failWrites = 1;
  // Set after the first append, so the log holds one whole record when the failure comes.
  st.io = &io;
  EXPECT_FALSE(appendDeletedPart(cx, p));
  EXPECT_TRUE(term.everShown("DISK or DOS error, unable to update deleted parts file", 25));
  // Half of a 236-byte record is 118 bytes; had they stayed in the log, its size would be 354.
  EXPECT_EQ(readFile(dir.file("Deleted.dat")).size(), 236u);
}

}  // namespace
}  // namespace ferrolin::parts::testing
