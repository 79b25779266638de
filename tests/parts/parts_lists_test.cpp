// The parts section's lists and settings screens: the inventory, no-sale and erased-items
// printouts, the reorder list, and the receipt control and notes screens.
#include <gtest/gtest.h>

#include "parts/inventory_printouts.h"
#include "parts/partsfiles.h"
#include "parts/reorder_list.h"
#include "parts/settings_screens.h"
#include "parts_support.h"
#include "platform/keys.h"

namespace ferrolin::parts::testing {
namespace {

using platform::keyForChar;
using testing_support::TestPrinter;

// Runs the list and settings screens through a second context, lcx, whose prompts print to printed
// instead of the base fixture's printer. Screen, file service and state are those of cx, so a
// record logged through cx is found by a list run through lcx.
class PartsLists : public PartsFixture {
 protected:
  // Makes the tables, with their 16 class markers, and names classes 1 to 4 CLASSA to CLASSD; for
  // n = 3 the letter is 'A' + 2 = 'C'. The names are set in memory alone, so no settings file
  // exists when a test begins.
  void SetUp() override {
    openFreshTables();
    for (int n = 1; n <= 4; ++n)
      st.settings.className(n) = std::string("CLASS") + static_cast<char>('A' + n - 1);
  }

  // Adds a part, then rewrites its record with a cost and a last-sold day. addPart has already set
  // HistoryIndex to 1, so day 1 is the part's latest one; lastSoldDaysAgo = 100 puts it at today -
  // 100. Number and description stay as they were, so the two keys still match the record.
  keyfiles::RecordRef part(const std::string& no, int onHand, const char* cost,
                           int lastSoldDaysAgo = 0) {
    keyfiles::RecordRef r = addPart(no, "DESC " + no, onHand);
    PartRecord p = readPart(r);
    p.CostPrice = BcdReal::fromText(cost).value;
    p.setHistoryDay(1, static_cast<Day1900>(st.today - lastSoldDaysAgo));
    writePart(r, p);
    files.flushAllFileblocks();
    return r;
  }
  // Picks class n on the print selection screen (the bar starts on class 1).
  void pickClass(int n) {
    // The bar has to move n - 1 times: two Downs for class 3, none for class 1.
    for (int i = 1; i < n; ++i) keyLater(keys::Down);
    keyLater(keys::Enter);
  }
  int count(const std::string& text, const std::string& what) {
    // The search goes on one character after each hit, so overlapping hits would count too. "\r\n"
    // cannot overlap itself, which makes its count the number of finished lines.
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++n;
    return n;
  }

  // Members are built in the order they are declared, and lp is given printed as lcx is given lp,
  // so these three must keep their order.
  TestPrinter printed;
  prompts::Prompts lp{scr, files, printed};
  PartsContext lcx{scr, lp, files, st};
};

TEST_F(PartsLists, InventoryOfAClassWithItsValueAtCost) {
  // The total is 12 x 1.50 = 18.00 plus 12345 x 0.004 = 49.38, which gives 67.38. The negative
  // stock of 3-B is printed but adds nothing; counted at -3 x 2.00 it would bring the total down
  // to 61.38.
  part("3-A", 12, "1.50");
  part("3-B", -3, "2.00");
  // Wider than its column: 12345 is printed as 1234 and 0.004 as 0.00, while the total is still
  // worked out from the full values.
  part("3-C", 12345, "0.004");
  // A part of another class, whose 100.00 would show in the total if it were taken in.
  part("4-X", 1, "100.00");
  pickClass(3);
  inventoryPrintout(lcx);
  const std::string expected =
      "  INVENTORY PRINT-OUT  ******* CLASSC *******\r\n"
      "  Current Inventory\r\n"
      "\r\n"
      "  Part Number              Description            Quan on hand    Cost   Discnt\r\n"
      "\r\n"
      "3-A                   DESC 3-A                         12         1.50     0.0%\r\n"
      "3-B                   DESC 3-B                         -3         2.00     0.0%\r\n"
      "3-C                   DESC 3-C                         1234       0.00     0.0%\r\n"
      "-----------------    Total=$    67.38\r\n";  // 12 x 1.50 + 12345 x 0.004
  EXPECT_EQ(printed.lpt1, expected);
  EXPECT_EQ(printed.jobNames, std::vector<std::string>{"inventory-class-3"});
}

// The class is read in file order, a block of records at a time, and listed in the order
// of its part numbers: parts stored in any order, past the first block, without the class
// marker, a deleted part or a part of class 13 whose number also begins with "1".
TEST_F(PartsLists, InventoryListsItsClassInPartNumberOrderWhateverTheFileOrder) {
  // The markers take records 1 to 16 and these 70 parts records 17 to 86, so the parts of class 1
  // begin at record 87.
  for (int i = 0; i < 70; ++i) part("2-F" + std::to_string(100 + i), 1, "1.00");
  part("1-C", 1, "1.00");
  part("13-X", 1, "1.00");
  const keyfiles::RecordRef gone = part("1-B", 1, "1.00");
  part("1-A", 2, "1.00");
  part("1-AA", 3, "1.00");
  PartRecord deleted = readPart(gone);
  // A header other than 0 marks a record as not live. The record alone is rewritten, so both keys
  // of 1-B stay in the index and the list has to go by the header to leave it out.
  deleted.RecordHeader = 7;
  writePart(gone, deleted);
  files.flushAllFileblocks();
  pickClass(1);
  inventoryPrintout(lcx);
  std::vector<std::string> listed;
  // The newline ties each number to the start of a line, and the blank in "1-A " keeps it from
  // matching the line of 1-AA.
  for (const std::string no : {"1-A ", "1-AA", "1-B ", "1-C ", "13-X", "DO NOT"}) {
    if (printed.lpt1.find("\n" + std::string(no)) != std::string::npos) listed.push_back(no);
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"1-A ", "1-AA", "1-C "}));
  // listed follows the order of the loop above, not that of the paper, so the printed order is
  // checked by position.
  EXPECT_LT(printed.lpt1.find("\n1-A "), printed.lpt1.find("\n1-AA"));
  EXPECT_LT(printed.lpt1.find("\n1-AA"), printed.lpt1.find("\n1-C "));
  // 2 + 3 + 1 pieces at 1.00 each; the deleted 1-B or the 13-X would make it 7.00.
  EXPECT_NE(printed.lpt1.find("Total=$     6.00\r\n"), std::string::npos);
}

// The pause of the list's lock rule is for a read that met another station's lock: a list
// read without one waits for nothing.
TEST_F(PartsLists, TheReorderListWaitsForNothingWithoutALock) {
  for (int i = 0; i < 40; ++i) {
    ReorderRecord r{};
    r.ReorderPartNo = partKey("1-R" + std::to_string(10 + i));
    r.DateListed = st.today;
    keyfiles::RecordRef ref = 0;
    // No key is added for these records and their 40 lines are still expected, so the printed list
    // must come from the records and not from the index.
    files.addRecord(st.reorder1, ref, &r);
  }
  files.flushAllFileblocks();
  keyLater(keyForChar('y'));
  // The clock is virtual and moves only when something waits, so the difference is exact and not a
  // measure of how fast the test ran.
  const std::int64_t start = clock.monotonicMs();
  reorderList(lcx);
  EXPECT_EQ(clock.monotonicMs() - start, 10);  // the answer's own 10 ms
  EXPECT_EQ(count(printed.lpt1, "\r\n"), 40);
}

// Class 2 holds nothing but its marker record. That does not count as a part, so not even the
// heading is printed.
TEST_F(PartsLists, AnEmptyClassPrintsOnlyItsTotal) {
  part("3-A", 2, "1.00");
  pickClass(2);
  inventoryPrintout(lcx);
  EXPECT_EQ(printed.lpt1, "-----------------    Total=$     0.00\r\n");
}

TEST_F(PartsLists, TheSixtiethLineStartsANewPageAfterTwoEmptyLines) {
  for (int i = 0; i < 60; ++i) part("1-P" + std::to_string(100 + i), 1, "1.00");
  pickClass(1);
  inventoryPrintout(lcx);
  EXPECT_EQ(count(printed.lpt1, "INVENTORY PRINT-OUT"), 2);
  // Page one: the header's five lines and 59 part lines; then two empty lines.
  const std::size_t second = printed.lpt1.find("  INVENTORY PRINT-OUT", 10);
  // The search above starts at offset 10 to pass the first heading at offset 0, so page1 ends just
  // before the second one.
  const std::string page1 = printed.lpt1.substr(0, second);
  EXPECT_EQ(count(page1, "\r\n"), 5 + 59 + 2);
  // Three line ends in a row: that of the 59th part line and those of the two empty lines.
  EXPECT_EQ(page1.substr(page1.size() - 6), "\r\n\r\n\r\n");
  EXPECT_NE(printed.lpt1.find("1-P159"), std::string::npos);
}

// Esc has to leave before a print job is opened, so the list of jobs is checked as well as the
// paper.
TEST_F(PartsLists, CancelledSelectionPrintsNothing) {
  keyLater(keys::Esc);
  inventoryPrintout(lcx);
  EXPECT_TRUE(printed.jobs.empty());
  EXPECT_TRUE(printed.lpt1.empty());
}

// The limit itself counts: 90 days is due and 89 is not. A last day in the future (-5) is due as
// well, and a part without history (index 0) is not, whatever its day 1 holds.
TEST(NoSale, DueWhenTheLastRecordedDayIsOldEnough) {
  struct Case {
    int daysAgo;
    int historyIndex;
    bool due;
  } const cases[] = {{90, 1, true}, {89, 1, false}, {400, 1, true},
                     {-5, 1, true}, {0, 1, false},  {200, 0, false}};
  // With today at 40000, 90 days ago is day 39910 and -5 days ago is day 40005.
  const Day1900 today = 40000;
  for (const Case& c : cases) {
    PartRecord p{};
    p.HistoryIndex = static_cast<std::int16_t>(c.historyIndex);
    p.setHistoryDay(1, static_cast<Day1900>(today - c.daysAgo));
    EXPECT_EQ(noSaleDue(p, today, 90), c.due) << c.daysAgo << " days ago";
  }
}

TEST_F(PartsLists, NoSaleListKeepsToTheChosenClassAndTakes90DaysForZero) {
  // The test rests on an unset limit: 0 is taken as 90, so 3-OLD at 100 days is listed and 3-NEW
  // at 10 days is not.
  ASSERT_EQ(st.settings.NoSaleDays, 0);
  part("3-OLD", 1, "1.00", 100);
  part("3-NEW", 1, "1.00", 10);
  part("4-OLD", 1, "1.00", 100);
  pickClass(3);
  noSalePrintout(lcx);
  EXPECT_NE(printed.lpt1.find("  90 day no-sale printout\r\n"), std::string::npos);
  EXPECT_NE(printed.lpt1.find("3-OLD"), std::string::npos);
  EXPECT_EQ(printed.lpt1.find("3-NEW"), std::string::npos);
  EXPECT_EQ(printed.lpt1.find("4-OLD"), std::string::npos);
  EXPECT_NE(printed.lpt1.find(" ******* CLASSC *******"), std::string::npos);
}

TEST_F(PartsLists, ErasedItemsAreEmptiedOnlyAfterAWholeRun) {
  for (const char* no : {"2-GONE1", "2-GONE2"}) {
    PartRecord p{};
    p.PartNo = partKey(no);
    p.PartDescription = "OLD";
    ASSERT_TRUE(appendDeletedPart(cx, p));
  }
  const std::string log = dir.file(kDeletedLogPrintName);
  // Esc after the first line keeps the log.
  keyLater(keys::Esc, 500);
  // Counted from the key before it, so it comes 2000 ms after the Esc and answers the closing
  // notice.
  keyLater(keyForChar('x'), 2000);
  deletedPrintout(lcx);
  EXPECT_EQ(count(printed.lpt1, "2-GONE"), 1);
  // Both records are still there, the printed one included, so the next run starts again with
  // 2-GONE1.
  EXPECT_EQ(readFile(dir.file("Deleted.dat")).size(), 2 * sizeof(PartRecord));
  EXPECT_TRUE(term.everShown("Function Completed.", 22));

  printed.lpt1.clear();
  keyLater(keyForChar('x'), 2000);
  deletedPrintout(lcx);
  EXPECT_EQ(count(printed.lpt1, "2-GONE"), 2);
  EXPECT_NE(printed.lpt1.find("  Deleted records printout\r\n"), std::string::npos);
  EXPECT_EQ(readFile(dir.file("Deleted.dat")).size(), 0u);
}

// A list the printer did not take whole is no printed list: the log keeps every record.
TEST_F(PartsLists, ErasedItemsThePrinterDidNotTakeStayInTheLog) {
  PartRecord p{};
  p.PartNo = partKey("2-GONE");
  p.PartDescription = "OLD";
  ASSERT_TRUE(appendDeletedPart(cx, p));
  printed.failWrites(1);
  // Several notices wait one after another and discard keys typed ahead; with two seconds between
  // the spaces, one is still to come for each notice.
  for (int i = 0; i < 3; ++i) keyLater(keyForChar(' '), 2000);
  deletedPrintout(lcx);
  EXPECT_TRUE(term.everShown("Printer not responding!!! ... ", 25));
  EXPECT_TRUE(term.everShown(kErasedListNotPrinted, 25));
  EXPECT_EQ(readFile(dir.file("Deleted.dat")).size(), sizeof(PartRecord));

  // Printed whole the next time, the log is emptied.
  printed.lpt1.clear();
  keyLater(keyForChar('x'), 2000);
  deletedPrintout(lcx);
  EXPECT_EQ(count(printed.lpt1, "2-GONE"), 1);
  EXPECT_EQ(readFile(dir.file("Deleted.dat")).size(), 0u);
}

// Another station deletes a part while the list prints here: its record is not emptied away
// with the ones printed.
TEST_F(PartsLists, ErasedItemsLoggedMeanwhileStayForTheNextList) {
  // An ASSERT inside a lambda leaves the lambda alone; the test goes on, and the size checks below
  // would then fail.
  auto logged = [&](const char* no) {
    PartRecord p{};
    p.PartNo = partKey(no);
    p.PartDescription = "OLD";
    ASSERT_TRUE(appendDeletedPart(cx, p));
  };
  logged("2-GONE1");
  logged("2-GONE2");
  // Reading and emptying are called one by one here, so that a deletion can fall between them.
  // emptyDeletedLog is told how many records were read, 2, and takes that many off the front; the
  // third stays.
  std::vector<PartRecord> records;
  bool existed = false;
  ASSERT_TRUE(readDeletedLog(cx, records, existed));
  ASSERT_EQ(records.size(), 2u);
  logged("2-LATER");
  ASSERT_TRUE(emptyDeletedLog(cx, records.size()));
  // The vector is filled anew, not added to: it held two records and now holds the one left.
  ASSERT_TRUE(readDeletedLog(cx, records, existed));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].PartNo.view(), partKey("2-LATER"));

  // Printed in its turn, the log is empty again.
  ASSERT_TRUE(emptyDeletedLog(cx, records.size()));
  EXPECT_EQ(readFile(dir.file("Deleted.dat")).size(), 0u);
}

TEST_F(PartsLists, ErasedItemsWithoutALogCreateAnEmptyOne) {
  keyLater(keyForChar('x'), 2000);
  deletedPrintout(lcx);
  EXPECT_TRUE(printed.lpt1.empty());
  EXPECT_TRUE(fileExists(dir.file("Deleted.Dat")));
}

// Long values are cut on the right: the description to 18 characters, the level -7616 to -761. Day
// 34698 is 1/1/1995 counted from 1 January 1900 as day 0: 95 x 365 = 34675 days and the 23 leap
// days of 1904 to 1992.
TEST(ReorderLine, LayoutAndDate) {
  ReorderRecord r{};
  r.ReorderPartNo = partKey("3-AB12");
  r.ReorderDescription = "BRAKE PADS FRONT AXLE SET";
  r.ReorderLevel = -7616;  // wider than four columns
  r.DateListed = 34698;
  EXPECT_EQ(reorderListLine(r),
            "3-AB12                BRAKE PADS FRONT A           -761        1/1/1995");
}

TEST_F(PartsLists, ReorderListOnScreenPausesEveryElevenLines) {
  for (int i = 0; i < 11; ++i) {
    ReorderRecord r{};
    r.ReorderPartNo = partKey("1-R" + std::to_string(10 + i));
    r.ReorderLevel = 2;
    r.DateListed = st.today;
    keyfiles::RecordRef ref = 0;
    files.addRecord(st.reorder1, ref, &r);
    files.addKey(st.reorder1, kPartsKeyPartNo, ref, r.ReorderPartNo.str());
  }
  files.flushAllFileblocks();
  keyLater(keyForChar('n'));
  keyLater(keyForChar('x'), 100);  // the pause after the 11th line
  keyLater(keyForChar('x'), 100);  // the end of the list
  reorderList(lcx);
  EXPECT_TRUE(term.everShown("Reorder Screen for  CLASSA ", 1));
  EXPECT_TRUE(term.everShown("1-R20", 18));
  EXPECT_EQ(head.keysLeft(), 0u);
  EXPECT_TRUE(printed.lpt1.empty());
}

// The answer 'y' asks for paper, yet the notice goes to the screen and the printer gets nothing.
TEST_F(PartsLists, AnEmptyReorderListSaysSoAndPrintsNothing) {
  keyLater(keyForChar('y'));
  reorderList(lcx);
  EXPECT_TRUE(term.everShown("**  NO ITEMS ARE CURRENTLY LISTED FOR REORDER  **", 13));
  EXPECT_TRUE(printed.lpt1.empty());
}

TEST_F(PartsLists, ReorderListToThePrinter) {
  ReorderRecord r{};
  r.ReorderPartNo = partKey("2-FLT");
  r.ReorderDescription = "OIL FILTER";
  r.ReorderLevel = 5;
  r.DateListed = 34698;
  keyfiles::RecordRef ref = 0;
  files.addRecord(st.reorder1, ref, &r);
  files.flushAllFileblocks();
  keyLater(keyForChar('y'));
  reorderList(lcx);
  EXPECT_EQ(printed.lpt1,
            "2-FLT                 OIL FILTER                   5           1/1/1995\r\n");
}

class PartsSettingsScreens : public PartsLists {
 protected:
  // The cast to an unsigned byte keeps characters above 127 from reaching keyForChar as negative
  // numbers.
  void typeLater(const std::string& text) {
    for (char c : text) keyLater(keyForChar(static_cast<std::uint8_t>(c)));
  }
};

TEST_F(PartsSettingsScreens, SavingOnAFreshInstallationWritesBothFiles) {
  // Zeroed settings stand for an installation that never saved any. Nothing but the invoice number
  // is typed, so the 80, 34 and 90 found in the file below are defaults the screen put in place of
  // zeros.
  st.settings = PartsSettings{};
  st.invoiceNumber = 0;
  for (int i = 0; i < 26; ++i) keyLater(keys::Tab);  // to the invoice number
  typeLater("5001");
  keyLater(keys::End);
  receiptControlScreen(lcx);
  const std::string bytes = readFile(dir.file(kSettingsFileName));
  ASSERT_EQ(bytes.size(), sizeof(PartsSettings));
  PartsSettings saved{};
  std::memcpy(bytesOf(saved), bytes.data(), sizeof saved);
  EXPECT_EQ(saved.HeaderWidth, 80);
  EXPECT_EQ(saved.ItemsPerPage, 34);
  EXPECT_EQ(saved.NoSaleDays, 90);
  EXPECT_EQ(readFile(dir.file(kInvoiceFileName)), "5001\r\n");
  EXPECT_EQ(st.invoiceNumber, 5001);
  EXPECT_TRUE(term.everShown(kReceiptControlTitle, 1));
}

TEST_F(PartsSettingsScreens, EscKeepsEverythingAsItWas) {
  // Compared byte by byte at the end. The Tab has already accepted the new name when Esc comes, so
  // Esc must undo finished fields and not just the one being typed.
  const PartsSettings before = st.settings;
  typeLater("NEW NAME");
  keyLater(keys::Tab);
  keyLater(keys::Esc);
  receiptControlScreen(lcx);
  EXPECT_EQ(std::memcmp(bytesOf(before), bytesOf(st.settings), sizeof before), 0);
  EXPECT_FALSE(fileExists(dir.file(kSettingsFileName)));

  typeLater("SALE THIS WEEK");
  keyLater(keys::Esc);
  notesScreen(lcx);
  EXPECT_EQ(std::memcmp(bytesOf(before), bytesOf(st.settings), sizeof before), 0);
}

TEST_F(PartsSettingsScreens, ItemsPerPageOutsideItsRangeIsRefused) {
  // One Tab fewer than to the invoice number, which is the next field. The value is checked on
  // leaving the field, so it is the Tab after "40" that brings up the notice.
  for (int i = 0; i < 25; ++i) keyLater(keys::Tab);
  typeLater("40");
  keyLater(keys::Tab);
  keyLater(keyForChar(' '), 100);  // answers the error notice
  keyLater(keys::Esc, 5000);
  receiptControlScreen(lcx);
  EXPECT_TRUE(term.everShown("Number is out of range.*** /11  Try again...", 25));
}

TEST_F(PartsSettingsScreens, ASalesTaxKeepsItsSecondDecimal) {
  for (int i = 0; i < 27; ++i) keyLater(keys::Tab);  // to the state sales tax
  typeLater("6.25");
  // End is pressed with the cursor still in the field, so the typed text must be taken over
  // without a Tab. BcdReal holds decimals exactly, so a rate cut to 6.2 or rounded to 6.3 would
  // not be equal.
  keyLater(keys::End);
  receiptControlScreen(lcx);
  EXPECT_EQ(st.settings.StateTaxRate, BcdReal::fromText("6.25").value);
}

TEST_F(PartsSettingsScreens, NotesAreStoredWithEnd) {
  typeLater("SPRING SALE");
  keyLater(keys::End);
  notesScreen(lcx);
  EXPECT_EQ(st.settings.ReceiptNotes[0].str(), "SPRING SALE");
  // The notes are part of PartsSettings, so saving them writes the whole settings record.
  EXPECT_EQ(readFile(dir.file(kSettingsFileName)).size(), sizeof(PartsSettings));
  EXPECT_TRUE(term.everShown("Enter \"NOTES\" which will appear on your printed receipt.", 23));
}

}  // namespace
}  // namespace ferrolin::parts::testing
