// The settings screens of the main menu's "Miscellaneous Functions": tax constants and
// standard pricing, system information with the starting RO number, printed messages and
// copies.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>

#include "ledger/ledger.h"
#include "printing/messages_editor.h"
#include "program_support.h"
#include "repairorders/system_info.h"
#include "reports/reports_screen.h"
#include "values/bcdreal.h"

namespace ferrolin::program::testing {
namespace {

namespace fs = std::filesystem;

// The value is units divided by ten to the power of decimals: dec(65, 1) is 6.5 and dec(65, 3) is
// 0.065.
BcdReal dec(int units, int decimals) {
  return BcdReal::fromScaled(units, decimals);
}

// The RO-number record as stored at reference 1.
ro::RoNumberRecord storedRoNumberRecord(const ProgramFixture& f) {
  // The file's first 270 bytes are its header, so the record at reference 1 fills bytes 270 to 539
  // and the file must have at least 540.
  std::vector<std::uint8_t> bytes = f.fileBytes("RO_Nfile.DAT");
  ro::RoNumberRecord rec{};
  EXPECT_GE(bytes.size(), 540u);
  // EXPECT_GE does not end the function, so the size is tested again before the copy; with a short
  // file the caller gets the zeroed record and its own comparisons go on.
  if (bytes.size() >= 540) std::memcpy(static_cast<void*>(&rec), bytes.data() + 270, 270);
  return rec;
}

// ---- tax constants ------------------------------------------------------------------------

class TaxConstantsTest : public ProgramFixture {};

TEST_F(TaxConstantsTest, AcceptedValuesAreStoredAndTheFractionsFollow) {
  Program& p = startedWithData();
  // The data directory in force is written with the record.
  p.roState().dataDirectory = "/srv/shop";
  // The keys are queued before the screen opens. Each Tab leaves a field, so 6.5 goes to
  // PartsStateTax and 1.25 to PartsFederalTax.
  term.type("6.5\t1.25\t");
  term.pushKeys({keys::PgDn});  // to the last price field
  term.type("2.75");
  term.pushKey(keys::End);
  p.editTaxConstants();

  // The record is read from the file, not from the program's image, so these checks prove that End
  // wrote it. A field that was passed over stays zero, and the RO number in the same record must
  // survive.
  const ro::RoNumberRecord rec = storedRoNumberRecord(*this);
  EXPECT_EQ(rec.PartsStateTax, dec(65, 1));
  EXPECT_EQ(rec.PartsFederalTax, dec(125, 2));
  EXPECT_EQ(rec.AtfPerQuart, dec(275, 2));
  EXPECT_EQ(rec.LaborStateTax, BcdReal());
  EXPECT_EQ(rec.LastRoNumber.str(), "1000");
  EXPECT_EQ(rec.DataDirectory.str(), "/srv/shop");
  // The record keeps percentages, while the fractions are ready to multiply with: 6.5 percent
  // becomes 0.065 and 1.25 percent becomes 0.0125, the same digits with two more decimals.
  EXPECT_EQ(p.roState().taxFractions.partsState, dec(65, 3));
  EXPECT_EQ(p.roState().taxFractions.partsFederal, dec(125, 4));
  EXPECT_EQ(p.roState().roNumberImage.PartsStateTax, dec(65, 1));
}

// Two fields are changed and left before Esc, so values already accepted by their fields must be
// dropped too. The whole file is compared byte for byte, then the image and the fractions in
// memory.
TEST_F(TaxConstantsTest, EscLeavesRecordAndSettingsAsTheyWere) {
  Program& p = startedWithData();
  const std::vector<std::uint8_t> before = fileBytes("RO_Nfile.DAT");
  term.type("9.5\t4\t");
  term.pushKey(keys::Esc);
  p.editTaxConstants();
  EXPECT_EQ(fileBytes("RO_Nfile.DAT"), before);
  EXPECT_EQ(p.roState().roNumberImage.PartsStateTax, BcdReal());
  EXPECT_EQ(p.roState().taxFractions.partsFederal, BcdReal());
}

// Rates and prices below 0 are refused with the kit's range message and nothing is stored;
// 0 and the largest value the picture holds are taken.
TEST_F(TaxConstantsTest, NegativeRatesAndPricesAreRefused) {
  // The field count starts at 0 for PartsStateTax, so 3 Tabs reach LaborFederalTax and 10 reach
  // AtfPerQuart. The member pointer lets one row check the same value in the stored record and in
  // the program's image.
  const struct {
    int tabs;  // fields to pass before typing
    const char* typed;
    BcdReal ro::RoNumberRecord::*value;
    std::optional<BcdReal> stored;  // empty: refused
  } cases[] = {
      {0, "-5", &ro::RoNumberRecord::PartsStateTax, std::nullopt},
      {3, "-0.001", &ro::RoNumberRecord::LaborFederalTax, std::nullopt},
      {9, "-1.5", &ro::RoNumberRecord::OilPerQuart, std::nullopt},
      {0, "99.999", &ro::RoNumberRecord::PartsStateTax, dec(99999, 3)},
      {7, "0", &ro::RoNumberRecord::TowingFederalTax, BcdReal()},
      {10, "12.5", &ro::RoNumberRecord::AtfPerQuart, dec(125, 1)},
  };
  // All rows run on one program and one file, so a stored value is still there for the rows after
  // it.
  Program& p = startedWithData();
  for (const auto& c : cases) {
    // Taken anew for each row, since an accepted row before it may have changed the file.
    const std::vector<std::uint8_t> before = fileBytes("RO_Nfile.DAT");
    for (int i = 0; i < c.tabs; ++i) term.pushKey(keys::Tab);
    term.type(c.typed);
    term.pushKey(keys::End);
    // Marks where this row's screens begin; without it the search below could find the message of
    // an earlier refused row.
    const int from = static_cast<int>(dialogue.screens().size());
    // A refusal takes two answers: a key for the notice, then Esc once the form is back with its
    // error line. The two blanks after the full stop tell that line from the notice, where "Press"
    // follows after one.
    if (!c.stored) {
      dialogue.when(" Number is out of range. Press any key", {' '});
      dialogue.when("Number is out of range.  ", {keys::Esc});
    }
    p.editTaxConstants();
    EXPECT_EQ(dialogue.stepsLeft(), 0u) << c.typed;
    const ro::RoNumberRecord rec = storedRoNumberRecord(*this);
    if (c.stored) {
      EXPECT_EQ(rec.*(c.value), *c.stored) << c.typed;
      EXPECT_EQ(p.roState().roNumberImage.*(c.value), *c.stored) << c.typed;
    } else {
      EXPECT_GE(dialogue.firstScreenWith("Number is out of range.", from), 0) << c.typed;
      EXPECT_EQ(fileBytes("RO_Nfile.DAT"), before) << c.typed;
      // Only the sign is checked here: whatever the image held before, the refused negative number
      // must not have reached it.
      EXPECT_FALSE(p.roState().roNumberImage.*(c.value) < BcdReal()) << c.typed;
    }
  }
}

// PgDn moves from the first field to the last, so the run leaves one screen with the tax message
// and a later one with the ATF message; both are picked from the recorded screens and compared.
TEST_F(TaxConstantsTest, LayoutAndMessageLinesFollowTheField) {
  Program& p = startedWithData();
  const int before = static_cast<int>(dialogue.screens().size());
  term.pushKeys({keys::PgDn, keys::Esc});
  p.editTaxConstants();

  const int taxes = dialogue.firstScreenWith("Enter your state`s tax on PARTS", before);
  ASSERT_GE(taxes, 0);
  const std::string& s = dialogue.screens()[static_cast<std::size_t>(taxes)];
  auto line = [](const std::string& t, int r) {
    // A recorded screen holds 80 characters and a separator for each row, so row r starts at (r -
    // 1) * 81: row 3 at 162.
    return t.substr(static_cast<std::size_t>((r - 1) * 81), 80);
  };
  EXPECT_NE(line(s, 1).find("Miscellaneous Data & Tax Assignments Screen"), std::string::npos);
  EXPECT_EQ(line(s, 3).substr(0, 51), "State Tax On Parts.................................");
  // The index counts from 0 and columns from 1: index 53 is column 54, where the bracket stands
  // just before the field. The attribute check below names the same cell as column 54, row 3.
  EXPECT_EQ(line(s, 3)[53], '[');  // the field at column 55
  EXPECT_EQ(line(s, 12).substr(0, 41), "Cost of Anti-Freeze in $/gal.............");
  EXPECT_EQ(line(s, 12)[43], '[');  // the field at column 45
  EXPECT_EQ(line(s, 22).substr(0, 30), "Push \"END\" to accept and store");
  EXPECT_EQ(line(s, 24).substr(0, 35), "\"Retail Parts Sales\" (see manual). ");
  EXPECT_EQ(dialogue.attrOf(taxes, 54, 3), 0x17);  // the delimiter colour

  // The search starts at the tax screen, so the order of the two messages is checked as well.
  const int prices = dialogue.firstScreenWith("Enter the charge PER QUART for ATF", taxes);
  ASSERT_GE(prices, 0);
  const std::string& q = dialogue.screens()[static_cast<std::size_t>(prices)];
  EXPECT_EQ(
      line(q, 22),
      padded("Push \"END\" to accept and store data or \"ESC\" to abort unchanged.             "));
  // The message rows are shared by the fields, so a row the ATF message does not use must be
  // blank, with nothing left over from another field.
  EXPECT_EQ(line(q, 23), std::string(80, ' '));
  EXPECT_EQ(dialogue.attrOf(prices, 1, 23), 0x0F);
  // The screen under the window comes back.
  EXPECT_EQ(p.scrunit().screenDepth(), 0u);
}

// ---- system information -------------------------------------------------------------------

class SystemInfoTest : public ProgramFixture {};

// The screen is built here on the program's own services so that setFigures can supply fixed
// figures; the host's real memory and disk space would differ from run to run.
TEST_F(SystemInfoTest, ShowsTheFiguresTheCountsAndTheCurrentNumber) {
  Program& p = startedWithData("4711");
  ro::SystemInfoScreen screen(p.roFiles(), p.files(), p.scrunit(), p.prompts());
  screen.setFigures([] {
    ro::SystemFigures f;
    f.memoryAvailable = 655360;
    f.largestBlock = 600000;
    f.version = platform::HostVersion{6, 1};
    f.localFree = 1000000;
    return f;  // the data directory's space cannot be read
  });
  // The step has to be queued before showSystemInfo, which waits for a key; the check for no keys
  // left at the end shows that the key was used up.
  dialogue.whenType(ro::SystemInfoScreen::kTitle, "x");
  screen.showSystemInfo();
  // Each pair is a screen row and its text. The rows are read after the call has returned, and
  // padding the text to the full width also catches stray characters behind it.
  const char* expected[][2] = {
      {"8", "       Current RO #----------   4711"},
      {"10", "    Memory available for program use -------------- 655360"},
      {"12", "    Largest free block for HEAP use---------------- 600000"},
      {"14", "    Currently using DOS version-------------------- 6.1"},
      {"16", "    Space available on local drive (k bytes)------- 976"},
      {"18", "    Space available for data files (lcl or ntwrk)-- Not Available"},
      {"20", "    Records:0,    Sections:0,    Deleted:0"},
      {"22", "    Station:0 (Network operation only)"},
      {"24", "Push \"ESC\" to exit."},
  };
  for (auto& e : expected) {
    const std::string want = e[1];
    EXPECT_EQ(row(std::stoi(e[0])), padded(want));
  }
  EXPECT_NE(row(1).find(ro::SystemInfoScreen::kTitle), std::string::npos);
  EXPECT_EQ(term.keysLeft(), 0u);
}

// A kilobyte is 1024 bytes and the remainder is dropped: 1000000 / 1024 is 976.56 and gives 976,
// and 1023 gives 0. A figure that is not there gives words, not a zero.
TEST_F(SystemInfoTest, KilobytesOfAFreeSpaceFigure) {
  EXPECT_EQ(ro::kilobytesText(1000000), "976");
  EXPECT_EQ(ro::kilobytesText(1023), "0");
  EXPECT_EQ(ro::kilobytesText(std::nullopt), "Not Available");
}

// This runs a first start by hand, because startedWithData would leave a starting number already
// stored.
TEST_F(SystemInfoTest, OnlyEndAcceptsTheStartingNumberAndEscWritesNothing) {
  writeSmallFiles();
  make();
  for (const char* q : {"Parts file does not exist.", "Reorder file does not exist.",
                        "Repair Order file does not exist.", "RO # does not exist."})
    dialogue.whenType(q, "Y");
  // Enter ends the editor but not the dialogue: it starts again on what was typed.
  dialogue.when("Enter Beginning RO #----------    000000", {'7', keys::Enter});
  // The 7 replaced the first zero of 000000 and did not push the digits along, hence 700000.
  dialogue.when("Enter Beginning RO #----------    700000", {keys::Esc});
  // Without a stored number start-up reports the missing record and waits for a key, but still
  // goes on to the main menu and a normal exit with code 0.
  dialogue.whenType("No RO # Record found ", "x");
  dialogue.whenType("Quit to DOS", "Q");
  ASSERT_EQ(runProgram(), 0);
  EXPECT_EQ(dialogue.stepsLeft(), 0u);
  EXPECT_EQ(fileSize("RO_Nfile.DAT"), 270u);  // the header alone: no RO-number record
}

// ---- printed messages ---------------------------------------------------------------------

struct MessagesTest : ::testing::Test {
  // The order of these members matters: they are built from top to bottom and each takes the ones
  // above it, from the clock through the terminal, script and console to the editor. The console
  // is given the scripted terminal, so the script sees every screen and supplies the keys.
  ScratchDir dir;
  platform::VirtualClock clock;
  platform::HeadlessTerminal term{clock};
  TestTerminal dialogue{term};
  ui::Console con{dialogue, clock};
  prompts::Scrunit scr{con};
  ui::FormSettings forms;
  printing::PrintedMessages programBlock{};
  printing::MessagesEditor editor{scr, forms, programBlock, {dir.path(), nullptr}};

  // The file is a plain image of the block, so exactly sizeof b bytes must come back. With a
  // missing or short file the count check fails and the rest of b stays zero.
  printing::PrintedMessages stored() {
    printing::PrintedMessages b{};
    std::ifstream in(dir.fsPath() / printing::kPrintedMessagesFile, std::ios::binary);
    in.read(reinterpret_cast<char*>(&b), sizeof b);
    EXPECT_EQ(in.gcount(), static_cast<std::streamsize>(sizeof b));
    return b;
  }
};

TEST_F(MessagesTest, EachScreenStartsFromTheFileSoEscOnOneKeepsItsPart) {
  // Mechanics: changed, then abandoned. Customer: changed and saved. Copies: abandoned.
  dialogue.when(" Create/Edit Disclaimer Printout on Mechanics RO ",
                {keys::ctrl('Y'), 'M', 'E', 'C', 'H', keys::Esc});
  // Ctrl-Y empties the line first, so the typed letters stand alone and do not mix with wording
  // already in the field.
  dialogue.when(" Create/Edit Disclaimer Printout on Customer RO ",
                {keys::ctrl('Y'), 'C', 'U', 'S', 'T', keys::End});
  dialogue.when(" Define Number of Printed Copies ", {keys::Esc});
  // This 7 is only in memory and no screen saves it, so the 0 found at the end can only have come
  // from the file.
  programBlock.MechanicsCopies = 7;
  editor.printedMessagesFunction();
  EXPECT_EQ(dialogue.stepsLeft(), 0u);
  const printing::PrintedMessages b = stored();
  // MECH was given up with Esc, so the block that the customer screen saved must hold the default
  // note here and not the abandoned wording.
  EXPECT_EQ(b.MechanicsLines[0].str(), printing::kNoWordingNote);
  EXPECT_EQ(b.CustomerLines[0].str(), "CUST");
  // The program's own block is read again from the file.
  EXPECT_EQ(programBlock.CustomerLines[0].str(), "CUST");
  EXPECT_EQ(programBlock.MechanicsCopies, 0);
}

TEST_F(MessagesTest, LongLinesCodesAndCopies) {
  // A 120-character line although 60 columns show; 256 in the first lead-in code is refused
  // (its notice answered; the error line discards what was typed ahead), then 27 and 15.
  std::string longLine;
  // The letters run from A to Z and start again, ending in P at index 119, so a lost, doubled or
  // shifted character changes the comparison.
  for (int i = 0; i < 120; ++i) longLine += static_cast<char>('A' + i % 26);
  std::vector<KeyCode> mech = {keys::ctrl('Y')};
  for (KeyCode k : typed(longLine)) mech.push_back(k);
  for (int i = 0; i < 13; ++i) mech.push_back(keys::Tab);  // to lead-in code 1
  for (KeyCode k : typed("256\t")) mech.push_back(k);
  dialogue.when(" Create/Edit Disclaimer Printout on Mechanics RO ", mech);
  dialogue.whenType("Number is out of range. Press any key...", "x");
  // The form comes back on the refused field, so Ctrl-Y must clear the 256 before 27 is typed; the
  // Tab then leads to the second code.
  dialogue.when("Number is out of range.  ",
                {keys::ctrl('Y'), '2', '7', keys::Tab, '1', '5', keys::End});
  EXPECT_TRUE(editor.mechanicsMessageEditor());
  EXPECT_EQ(dialogue.stepsLeft(), 0u);
  printing::PrintedMessages b = stored();
  EXPECT_EQ(b.MechanicsLines[0].str(), longLine);
  // The ten entries not named are zero, so the comparison also requires the unused codes to be
  // stored as zero.
  const std::uint8_t leadIn[12] = {27, 15};
  EXPECT_EQ(std::memcmp(b.MechanicsLeadIn, leadIn, 12), 0);

  // Copies: 0 is refused; 10 does not fit the one-column field. The screen starts from what
  // the mechanics editor saved.
  dialogue.when(" Define Number of Printed Copies ", {'0', keys::Tab});
  dialogue.whenType("Number is out of range. Press any key...", "x");
  // The customer's copies come first on this screen: 5 replaces the refused 0 and 7 goes to the
  // mechanic's copies.
  dialogue.when("Number is out of range.  ", {keys::ctrl('Y'), '5', keys::Tab, '7', keys::End});
  EXPECT_TRUE(editor.copiesScreen());
  b = stored();
  EXPECT_EQ(b.CustomerCopies, 5);
  EXPECT_EQ(b.MechanicsCopies, 7);
  // Saving the copies writes the block again, so the long line from the mechanics editor must
  // still be in it.
  EXPECT_EQ(b.MechanicsLines[0].str(), longLine);
  EXPECT_EQ(dialogue.stepsLeft(), 0u);
}

// In mode 3 the mechanics screen keeps the 0x5F given in the program's colours, while the other
// screens get 0x3E, which is not among them. In mode 7 the others' field colour is 0x07 although
// 0x1F was available.
TEST_F(MessagesTest, ScreenColoursByTextMode) {
  const ui::FormColours program{0x0B, 0x1F, 0x5F, 0x17, 0x0F, 0x07};
  const printing::MessageScreenColours colour = printing::messageScreenColours(3, program);
  EXPECT_EQ(colour.mechanics.selected, 0x5F);
  EXPECT_EQ(colour.others.prompt, 0x0F);
  EXPECT_EQ(colour.others.field, 0x1F);
  EXPECT_EQ(colour.others.selected, 0x3E);
  EXPECT_EQ(colour.others.delimiter, 0x17);
  const printing::MessageScreenColours mono = printing::messageScreenColours(7, program);
  EXPECT_EQ(mono.others.field, 0x07);
  EXPECT_EQ(mono.others.selected, 0x70);
  EXPECT_EQ(mono.others.delimiter, 0x07);
}

// ---- reports --------------------------------------------------------------------------------

class ReportsTest : public ProgramFixture {};

// The bill of 2 March gives the reports one known amount: 4250 with two decimals is 42.50, all of
// it parts, so the day's line shows it both under parts and as the total.
TEST_F(ReportsTest, ThisMonthByDefaultABackwardsPeriodRefusedAndF4Prints) {
  Program& p = startedWithData();
  ledger::LedgerEntry bill = ledger::newEntry(ledger::LedgerKind::receipt, "1001");
  bill.Parts = bill.Total = BcdReal::fromScaled(4250, 2);
  ASSERT_EQ(ledger::recordBill(p.files(), p.partsState().ledger, bill, dayNumberOf(2, 3, 1995),
                               timeValue(10, 0, 0)),
            ledger::Recorded::added);
  // The virtual clock's day is 5 March 1995.
  dialogue.when("[ 3/31/1995]", {});
  // The digits are typed without slashes, which the field puts in. 20 March to 10 March runs
  // backwards, and the refusal comes only when End is pressed.
  dialogue.when("Sales from:", typed("03201995\t03101995"));
  dialogue.when("[03/10/1995]", {keys::End});  // as typed, before the field is left
  dialogue.when(reports::kPeriodBackwards, {' '});  // keys typed meanwhile are dropped
  // The wait for the date in its left-field form, with a blank for the leading zero, makes sure
  // the refusal is over; keys sent earlier would be lost.
  dialogue.when("[ 3/10/1995]", typed("03011995\t03311995"));
  dialogue.when("[03/31/1995]", {keys::End});
  dialogue.when("Reports for 03/01/1995 to 03/31/1995", {keys::F4});
  dialogue.when("Line 1 of", {keys::Esc});
  // The first Esc went back from the report to the period form; this one leaves the form, which
  // lets reportsFunction return.
  dialogue.when("Sales from:", {keys::Esc});
  p.reportsFunction();
  EXPECT_EQ(dialogue.stepsLeft(), 0u);
  // By now the report is off the screen, so the line is looked for in all the screens shown during
  // the run.
  EXPECT_TRUE(dialogue.everShown(
      "03/02/1995       0       0.00        1      42.50       0.00       42.50"));
  const std::vector<std::uint8_t> bytes = fileBytes("LPT1.PRN");
  const std::string printed(bytes.begin(), bytes.end());
  EXPECT_NE(printed.find("SALES BY DAY  03/01/1995 to 03/31/1995\r\n"), std::string::npos)
      << printed;
  // The form feed directly before the title proves that this report starts on a new page. The
  // total of three then catches a page break too many or too few anywhere in the printout.
  EXPECT_NE(printed.find("\fPARTS MARGIN  03/01/1995 to 03/31/1995\r\n"), std::string::npos);
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\f'), 3);
}

}  // namespace
}  // namespace ferrolin::program::testing
