// The parts list in and out as CSV through ferrolin-files: what each kind of line does and
// how it is reported, a whole file refused, export and import giving the same parts again,
// and a supplier's price update leaving stock and history as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "keyfiles/outbox.h"
#include "parts/inventory.h"
#include "parts/part_store.h"
#include "parts/partsfiles.h"
#include "parts_support.h"
#include "platform/clock.h"
#include "support/command_run.h"
#include "tables/tables.h"

namespace ferrolin::parts::testing {
namespace {

// A data file's bytes but its in-use mark, which a checkpoint of the journal clears whenever
// the last station closes the table: the mark says nothing of the records.
std::string tableBytes(const std::string& path) {
  std::string bytes = testing_support::readFile(path);
  // The length check lets a file shorter than 21 bytes through unaltered. Only copies that have
  // both been through here may be compared.
  if (bytes.size() > 20) bytes[20] = 0;
  return bytes;
}

using testing_support::CommandRun;
using testing_support::runCommand;

// The names and order match what the export writes, so the round trip test can compare whole
// files. Ten columns mean a row needs nine commas even when most cells are empty; a row with fewer
// is refused with its field count.
constexpr const char* kHeader =
    "part_number,description,location,on_hand,reorder_level,stock_alert,discount,cost,"
    "wholesale,retail\n";

// An empty shop's parts tables, as the program's first start leaves them.
void makeEmptyShop(const std::string& dir) {
  // A file service of its own, separate from the fixture's, since this directory is never opened
  // by the fixture. An ASSERT that fails here leaves only this function; the calling test goes on.
  keyfiles::FileService fs{keyfiles::FileServiceOptions{nullptr, 0, false}};
  fs.startFileService(false, 100000, 10);
  fs.createFileblock(dir + "/PARTS1", sizeof(PartRecord), 2, tables::partsRule().keyDescription());
  fs.createFileblock(dir + "/REORDER1", sizeof(ReorderRecord), 1,
                     tables::reorderRule().keyDescription());
  keyfiles::FileblockHandle h = nullptr;
  fs.openFileblock(h, dir + "/PARTS1", false, false, false, true);
  ASSERT_TRUE(fs.fileServiceOk());
  // A fresh parts table holds one marker record per class. The export leaves the markers out: in
  // the round trip test the shop made here gives back three parts and no more.
  for (int n = 1; n <= kClassCount; ++n) {
    keyfiles::RecordRef r = 0;
    ASSERT_EQ(fileNewPart(fs, h, classMarkerRecord(n), r), 0);
  }
  fs.closeFileblock(h);
}

// The expected date is taken from the system clock because the tool runs as a process of its own
// and dates its records by that clock.
Day1900 systemToday() {
  platform::SystemClock clock;
  const platform::CalendarDate d = clock.today();
  return dayNumber(d.day, d.month, d.year);
}

// The tests set up and inspect records through the fixture's open tables, while the work under
// test is done by the built command-line tool on the same directory. Each run through tool() or
// import() therefore closes the tables first and opens them again after.
class PartsCsv : public PartsFixture {
 protected:
  void SetUp() override { openFreshTables(); }

  // The tool on the fixture's directory (its tables closed meanwhile, then opened again):
  // exit code and standard error; standard output in `out`.
  CommandRun tool(const std::string& args, const std::string& data, std::string* out = nullptr) {
    closeTables();
    const std::string err = dir.file("tool.err"), stdoutFile = dir.file("tool.out");
    // Standard output and standard error go to separate files, so an export's CSV and the tool's
    // report can each be compared exactly.
    CommandRun r = runCommand("(" + std::string(FERROLIN_BUILD_DIR) + "/src/ferrolin-files " +
                              args + " " + data + " > " + stdoutFile + " 2> " + err + ")");
    // From here on `out` in the result is the tool's report alone. Tests that call runCommand
    // directly get whatever that function captured instead.
    r.out = readFile(err);
    if (out) *out = readFile(stdoutFile);
    // Without this the part lookups that follow a run would have no open table to search.
    reopenTables();
    return r;
  }
  // The text is written over in.csv on each call, so a second import in the same test replaces the
  // first file. Options such as --update follow the two paths on the command line.
  CommandRun import(const std::string& csv, const std::string& options = "") {
    writeFile(dir.file("in.csv"), csv);
    return tool("parts-import " + dir.path() + " " + dir.file("in.csv") + " " + options, "");
  }
  void closeTables() {
    if (st.parts1) files.closeFileblock(st.parts1);
    if (st.reorder1) files.closeFileblock(st.reorder1);
  }
  void reopenTables() { ASSERT_TRUE(openPartsFiles(cx)); }

  // The part on file under a number; `found` false when there is none.
  PartRecord part(const std::string& number, bool* found = nullptr) {
    keyfiles::RecordRef r = 0;
    // The outcome of the search is held by the file service, not returned, so it has to be asked
    // for before any other file call is made. A missing part comes back as an empty record, which
    // is why absence is tested with onFile and not by looking at fields.
    files.findKey(st.parts1, kPartsKeyPartNo, r, partKey(number));
    if (found) *found = files.fileServiceOk();
    return files.fileServiceOk() ? readPart(r) : PartRecord{};
  }
  bool onFile(const std::string& number) {
    bool found = false;
    part(number, &found);
    return found;
  }
  // Searches the description index, where part() uses the number index, so it shows that an
  // imported part was filed under its second key too.
  bool describedAs(const std::string& description) {
    keyfiles::RecordRef r = 0;
    files.findKey(st.parts1, kPartsKeyDescription, r, descriptionKey(description));
    return files.fileServiceOk();
  }
};

// A final newline adds no empty line: "a\n" gives one entry, and "a\nb" gives two. Blank lines in
// between are kept, and empty text gives an empty vector.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> v;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    v.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return v;
}

// One file holds good, warned, refused and skipped lines together, which shows that a bad line
// does not stop those after it. The part added first is there for the last case, a number already
// on file.
TEST_F(PartsCsv, EachLineIsTakenOrReportedAsThePartFormWouldTakeIt) {
  addPart("3-OLD1", "ON FILE BEFORE", 1);
  // Line 2 of the file is the first case; "" = added without a word.
  struct Case {
    std::string line, report;
  } const cases[] = {
      {"3-BP1044,Brake pads front,A12,3,4,20,5,12.50,18.00,24.99", ""},
      {"3 - bp 2000,Brake pads rear,,,,,,,,", ""},
      {"5-FL1,\xC3\x96lfilter \xC3\x98"
       "76 \xE2\x80\x9Csuper\xE2\x80\x9D,,,,,,,,",
       ""},
      {"5-FL2,Filter \xE6\x97\xA5,,,,,,,,",
       "warning: description: 1 character(s) with no code-page-437 form left out"},
      {"6-W1,\"Wiper, \"\"long\"\" blade for the very long windscreen\",SHELF-12-LEFT,,,,,,,",
       "warning: description: cut to 30 characters"},
      {"6-W2,Wiper,,,,,,12.505,,", "warning: cost: \"12.505\" rounded to 12.51"},
      {"17-X,Bad class,,,,,,,,",
       "refused: part_number: \"17-X\": no class prefix 1- to 16- in front of the number"},
      {"12-,Marker,,,,,,,,",
       "refused: part_number: \"12-\": only a class prefix, no part number after it"},
      {"3-ABCDEFGHIJKLMNOPQRS,Long,,,,,,,,",
       "refused: part_number: \"3-ABCDEFGHIJKLMNOPQRS\": longer than 20 characters"},
      {",No number,,,,,,,,", "refused: part_number: \"\": no part number"},
      {"7-N1,Stock,,12x,,,,,,",
       "refused: on_hand: \"12x\": Invalid number format. (a whole number from -32768 to "
       "32767)"},
      {"7-N2,Stock,,40000,,,,,,",
       "refused: on_hand: \"40000\": Number is out of range. (a whole number from -32768 to "
       "32767)"},
      {"7-N3,Stock,,,,,150,,,",
       "refused: discount: \"150\": Number is out of range. (a percent from 0 to 100, one "
       "decimal)"},
      {"7-N4,Stock,,,,,,,1234567.00,",
       "refused: wholesale: \"1234567.00\": Number is out of range. (an amount such as 12.50, "
       "at most 999999.99)"},
      {"7-N5,Caf\xE9,,,,,,,,",
       "refused: description: not UTF-8 text (save the file as CSV in UTF-8)"},
      {"7-N6,Short line", "refused: 2 field(s) where the header names 10"},
      {"7-N7,5/8\" hose,,,,,,,,",
       "refused: the quotes of the line do not pair up (a quote inside a field must be "
       "doubled, and the field put in quotes)"},
      {"3-bp1044,Brake pads again,,,,,,,,",
       "skipped: 3-BP1044 is in the file twice (first at line 2)"},
      {"3-OLD1,On file,,,,,,,,", "skipped: 3-OLD1 is already on file"},
  };
  // The mark stands directly before part_number, so the import has to drop it or the first column
  // would not be recognised.
  std::string csv = std::string("\xEF\xBB\xBF") + kHeader;  // a spreadsheet's byte-order mark
  for (const Case& c : cases) csv += c.line + "\n";
  const CommandRun r = import(csv);
  // Exit code 1 goes with a file that was taken although some of its lines were not. A file
  // refused whole gives 2, as the next test shows.
  EXPECT_EQ(r.exitCode, 1) << r.out;
  const std::vector<std::string> report = linesOf(r.out);
  int line = 2;
  for (const Case& c : cases) {
    const std::string prefix = "line " + std::to_string(line++) + ": ";
    bool said = false;
    for (const std::string& l : report) said = said || l.rfind(prefix, 0) == 0;
    if (c.report.empty())
      EXPECT_FALSE(said) << c.line << "\n" << r.out;
    else
      EXPECT_NE(std::find(report.begin(), report.end(), prefix + c.report), report.end())
          << c.line << "\n"
          << r.out;
  }
  // The six added are the first six cases, three of them with warnings. Case 6-W1 gives two
  // warnings, as its location is cut as well as its description, which makes four with those of
  // 5-FL2 and 6-W2. The next eleven cases are refused and the last two skipped: 6 + 11 + 2 = 19.
  EXPECT_EQ(report.back(),
            "parts-import: 19 line(s) read, 6 added, 0 updated, 2 skipped, 11 refused, "
            "4 warning(s)");

  // Stored as the part form stores a new part.
  const PartRecord p = part("3-BP1044");
  EXPECT_EQ(p.PartDescription.str(), "BRAKE PADS FRONT");
  EXPECT_EQ(p.Location.str(), "A12");
  EXPECT_EQ(p.PartNo.str(), partKey("3-BP1044"));
  EXPECT_EQ(std::make_tuple(p.OnHand.get(), p.ReorderQty.get(), p.AlertQty.get()),
            std::make_tuple(std::int16_t{3}, std::int16_t{4}, std::int16_t{20}));
  EXPECT_EQ(p.DefaultDiscount, BcdReal::fromInt(5));
  // fromScaled takes the digits and the number of decimals, so 1250 and 2 stand for 12.50.
  EXPECT_EQ(p.CostPrice, BcdReal::fromScaled(1250, 2));
  EXPECT_EQ(p.WholesalePrice, BcdReal::fromInt(18));
  EXPECT_EQ(p.RetailPrice, BcdReal::fromScaled(2499, 2));
  // A new part starts with its history at entry 1, dated today and with nothing sold.
  EXPECT_EQ(std::make_tuple(p.RecordHeader.get(), p.HistoryIndex.get(), p.historyDay(1),
                            soldInHistory(p)),
            std::make_tuple(0, std::int16_t{1}, systemToday(), 0));
  // Stock 3 at reorder level 4: listed, as the reorder rule lists a part.
  EXPECT_EQ(p.OnReorderList, 1);
  // Exactly one entry: 3-BP2000 has no stock either, but its level of -1 keeps it off the list.
  // The ASSERT also guards the access to the first element below.
  ASSERT_EQ(reorderRecords().size(), 1u);
  const ReorderRecord rr = reorderRecords()[0];
  EXPECT_EQ(rr.ReorderPartNo.str(), partKey("3-BP1044"));
  EXPECT_EQ(rr.ReorderDescription.str(), "BRAKE PADS FRONT");
  EXPECT_EQ(rr.ReorderLevel, 4);
  EXPECT_EQ(rr.DateListed, systemToday());

  // The number as the form normalises it; a new part's levels when none are given.
  const PartRecord q = part("3-BP2000");
  // An empty stock cell gives 0 and empty level cells give -1, not 0, so a part without levels is
  // not listed when its stock is 0.
  EXPECT_EQ(std::make_tuple(q.OnHand.get(), q.ReorderQty.get(), q.AlertQty.get(), q.OnReorderList),
            std::make_tuple(std::int16_t{0}, std::int16_t{-1}, std::int16_t{-1}, std::uint8_t{0}));
  // The capital O with umlaut has a code-page-437 form, 0x99. The slashed O becomes a plain O and
  // the curly quotes straight ones, and none of these replacements is reported.
  EXPECT_EQ(part("5-FL1").PartDescription.str(), "\x99LFILTER O76 \"SUPER\"");
  // The character without a form is dropped, and the blank that stood before it does not remain at
  // the end.
  EXPECT_EQ(part("5-FL2").PartDescription.str(), "FILTER");
  // Exactly 30 characters, counted after the doubled quotes have become single ones. The location
  // on the next line is cut from 13 characters to 10.
  EXPECT_EQ(part("6-W1").PartDescription.str(), "WIPER, \"LONG\" BLADE FOR THE VE");
  EXPECT_EQ(part("6-W1").Location.str(), "SHELF-12-L");
  EXPECT_EQ(part("6-W2").CostPrice, BcdReal::fromScaled(1251, 2));
  EXPECT_TRUE(describedAs("BRAKE PADS REAR"));
  for (const char* n : {"7-N1", "7-N5", "12-X", "17-X"}) EXPECT_FALSE(onFile(n)) << n;
  // Without --update a number already on file is left alone, so the description from the CSV must
  // not show up here.
  EXPECT_EQ(part("3-OLD1").PartDescription.str(), "ON FILE BEFORE");
  EXPECT_EQ(atRestDefects("PARTS1"), "");
  EXPECT_EQ(atRestDefects("REORDER1"), "");
}

// Each of these files fails at its header or for want of one, before a line is considered. Column
// names are compared without regard to case, so "Description" repeats "description".
TEST_F(PartsCsv, AFileTheToolCannotImportIsRefusedWholeAndNothingChanges) {
  struct Case {
    std::string csv, options, says;
  } const cases[] = {
      {"part_number,description,price\n3-A,B,1\n", "",
       "unknown column \"price\"; the columns are: part_number, description, location, "
       "on_hand, reorder_level, stock_alert, discount, cost, wholesale, retail"},
      {"part_number,location\n3-A,B\n", "",
       "the header must name the columns part_number and description"},
      {"part_number,description,Description\n3-A,B,C\n", "",
       "the column description is named twice in the header"},
      {"part_number,description,retail\n3-A,B,1\n", "--update",
       "with --update only the price columns (cost, wholesale, retail) may be given beside "
       "part_number, not description"},
      {"part_number\n3-A\n", "--update",
       "the header must name the columns part_number and a price column (cost, wholesale, "
       "retail)"},
      {"", "", "is empty: it needs a header line naming its columns"},
  };
  const std::string before = tableBytes(dir.file("PARTS1.DAT"));
  for (const Case& c : cases) {
    const CommandRun r = import(c.csv, c.options);
    EXPECT_EQ(r.exitCode, 2) << c.csv;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.csv << "\n" << r.out;
  }
  // Compared once after all the cases, so a write by any one of them would show.
  EXPECT_EQ(tableBytes(dir.file("PARTS1.DAT")), before);

  // A directory the program never started on, and a file that is not there.
  testing_support::ScratchDir empty;
  // This CSV is a good one, so the refusal can only come from the directory.
  writeFile(dir.file("in.csv"), std::string(kHeader) + "3-A,B,,,,,,,,\n");
  CommandRun r = runCommand(std::string(FERROLIN_BUILD_DIR) + "/src/ferrolin-files parts-import " +
                            empty.path() + " " + dir.file("in.csv"));
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.out.find(empty.path() + " has no PARTS1 table: start the program on it once first"),
            std::string::npos)
      << r.out;
  r = tool("parts-import " + dir.path() + " " + dir.file("missing.csv"), "");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.out.find("cannot read " + dir.file("missing.csv") + ": No such file or directory"),
            std::string::npos)
      << r.out;
}

// The parts are chosen for what is easily lost on the way: quotes and commas in a text, a leading
// blank, a letter outside ASCII, the largest amount allowed and a discount with a decimal.
TEST_F(PartsCsv, ExportThenImportIntoAnEmptyShopGivesTheSameParts) {
  addPart("3-BP1044", "BRAKE PADS, \"FRONT\"", 2, 5, 10);
  addPart("1-A",
          "\x8E"
          "RGER",
          7);  // code-page-437 letters go out as UTF-8 and come back
  addPart("16-Z9", "LAST CLASS", 0);
  PartRecord p = part("3-BP1044");
  p.Location = " BIN 4";  // a blank in front, kept by quoting
  p.CostPrice = BcdReal::fromScaled(1999, 2);
  // 999999.99, the highest amount the import accepts, so the export must not write anything it
  // would refuse.
  p.RetailPrice = BcdReal::fromScaled(99999999, 2);
  p.DefaultDiscount = BcdReal::fromScaled(125, 1);
  keyfiles::RecordRef ref = 0;
  files.findKey(st.parts1, kPartsKeyPartNo, ref, partKey("3-BP1044"));
  // The changed record must be written before the sale, which works on the record on file.
  writePart(ref, p);
  // Listed for reorder by its first sale, as at the counter.
  BillLine line;
  line.LinePartNo = partKey("3-BP1044");
  line.LineRecord = ref;
  line.LineQty = 1;
  // The sale takes the stock from 2 to 1, under the reorder level of 5. The export below therefore
  // shows 1.
  adjustInventory(cx, line);
  ASSERT_TRUE(reorderListed("3-BP1044"));

  std::string first, second;
  CommandRun r = tool("parts-export", dir.path(), &first);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "parts-export: 3 part(s) written\n");
  // Parts come out in the text order of their numbers, so class 16 stands before class 3. Fields
  // are quoted only where needed, the discount has one decimal and amounts have two, and unset
  // levels are written as -1.
  EXPECT_EQ(first, std::string(kHeader) +
                       "1-A,\xC3\x84RGER,,7,-1,-1,0.0,0.00,0.00,0.00\n"
                       "16-Z9,LAST CLASS,,0,-1,-1,0.0,0.00,0.00,0.00\n"
                       "3-BP1044,\"BRAKE PADS, \"\"FRONT\"\"\",\" BIN 4\",1,5,10,12.5,19.99,"
                       "0.00,999999.99\n");

  testing_support::ScratchDir other;
  makeEmptyShop(other.path());
  writeFile(dir.file("export.csv"), first);
  r = runCommand(std::string(FERROLIN_BUILD_DIR) + "/src/ferrolin-files parts-import " +
                 other.path() + " " + dir.file("export.csv"));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  r = runCommand("(" + std::string(FERROLIN_BUILD_DIR) + "/src/ferrolin-files parts-export " +
                 other.path() + " > " + dir.file("again.csv") + ")");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  second = readFile(dir.file("again.csv"));
  // Equal text covers only the columns of the CSV. The indexes and the reorder list are not in it
  // and are compared separately below.
  EXPECT_EQ(second, first);

  // The same keys and the same reorder list (its dates are those of the import).
  for (const std::string index : {"PARTS1 1", "PARTS1 2", "REORDER1 1"}) {
    // Each index string holds a table name and an index number. Put behind the directory and a
    // slash, it becomes the last two arguments of the keys command.
    auto keysOf = [&](const std::string& d) {
      const std::string table = index.substr(0, index.find(' '));
      CommandRun k = runCommand(std::string(FERROLIN_BUILD_DIR) + "/src/ferrolin-files keys " + d +
                                "/" + index);
      std::vector<std::string> keys;
      // Only the quoted key is kept, up to the last quote on the line, so that the rest of the
      // line plays no part in the comparison.
      for (const std::string& l : linesOf(k.out))
        if (!l.empty() && l[0] == '"') keys.push_back(l.substr(0, l.rfind('"') + 1));
      return keys;
    };
    // The keys command reads the fixture's own directory as well, so its tables are closed around
    // both runs.
    closeTables();
    EXPECT_EQ(keysOf(other.path()), keysOf(dir.path())) << index;
    reopenTables();
  }
  for (const char* t : {"PARTS1", "REORDER1"}) {
    r = runCommand(std::string(FERROLIN_BUILD_DIR) + "/src/ferrolin-files check " + other.path() +
                   "/" + t);
    EXPECT_EQ(r.exitCode, 0) << r.out;
  }
}

TEST_F(PartsCsv, ASuppliersPriceListChangesPricesOnlyAndAddsNothing) {
  // The record references are kept and used again after the imports, so an update must rewrite a
  // record where it stands.
  const keyfiles::RecordRef r1 = addPart("3-BP1044", "BRAKE PADS", 3, 5);
  const keyfiles::RecordRef r2 = addPart("4-OIL", "OIL 5W30", 40);
  BillLine line;
  line.LinePartNo = partKey("3-BP1044");
  line.LineRecord = r1;
  line.LineQty = 2;
  adjustInventory(cx, line);  // stock 1, listed, history started
  // Both copies are taken after the sale, so that the stock, listing and history it left are part
  // of what must not change.
  const PartRecord before1 = readPart(r1), before2 = readPart(r2);
  const std::string reorderBefore = tableBytes(dir.file("REORDER1.DAT"));
  // The columns stand in another order than in kHeader, retail before cost, so cells have to be
  // matched by the header and not by position.
  const std::string csv =  // lines ended as a spreadsheet on another system ends them
      "part_number,retail,cost\r\n"
      "3-bp1044,26.50,\r\n"    // the cost cell left empty: the cost stays
      "9-NOT-STOCKED,5,4\r\n"  // a part the shop does not keep
      "4-OIL,0,0\r\n";         // already at these prices

  const std::string partsBefore = tableBytes(dir.file("PARTS1.DAT"));
  // The dry run has to come first, while there is still a price to change; after the real update
  // it would prove nothing.
  CommandRun r = import(csv, "--update --dry-run");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(tableBytes(dir.file("PARTS1.DAT")), partsBefore);

  r = import(csv, "--update");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // The three lines split into one updated, one already at its prices and one not on file. A part
  // the shop does not keep is reported but is no error, so the exit code stays 0.
  EXPECT_EQ(r.out,
            "line 3: not on file: 9-NOT-STOCKED (not added)\n"
            "parts-import: 3 line(s) read, 0 added, 1 updated, 0 skipped, 0 refused, 1 already "
            "at these prices, 1 not on file\n");
  PartRecord after1 = readPart(r1);
  EXPECT_EQ(after1.RetailPrice, BcdReal::fromScaled(2650, 2));
  // With the old retail price put back, the whole record can be compared byte for byte. That also
  // covers the cost, whose cell was empty.
  after1.RetailPrice = before1.RetailPrice;
  EXPECT_EQ(std::memcmp(bytesOf(after1), bytesOf(before1), sizeof after1), 0)
      << "stock, levels, listing and history stay as they were";
  const PartRecord after2 = readPart(r2);
  EXPECT_EQ(std::memcmp(bytesOf(after2), bytesOf(before2), sizeof after2), 0);
  EXPECT_FALSE(onFile("9-NOT-STOCKED"));
  EXPECT_EQ(tableBytes(dir.file("REORDER1.DAT")), reorderBefore);
}

TEST_F(PartsCsv, APartsListReachesTheChainsCopyAsTheProgramsChangesDo) {
  keyfiles::Outbox outbox(dir.path());
  // The outbox must exist before the import runs, as the tool is a separate process and finds it
  // only through the directory.
  ASSERT_EQ(outbox.create(), 0);
  outbox.restart();  // as the sender does before it loads the copy whole
  ASSERT_EQ(
      import(std::string(kHeader) + "3-BP1044,Brake pads,,2,4,,,,,\n6-W1,Wiper,,,,,,,,\n").exitCode,
      0);
  // Sets, because a record may be changed more than once during the import and should count once.
  std::set<std::string> parts, listed;
  for (const keyfiles::OutboxSegment& seg : outbox.segments())
    keyfiles::Outbox::read(seg.path, 0, [&](const keyfiles::OutboxTransaction& t) {
      for (const keyfiles::RecordChange& c : t.changes) {
        // The image is read as a record only when it has exactly that record's size.
        if (c.table == "PARTS1" && c.image.size() == sizeof(PartRecord))
          parts.insert(reinterpret_cast<const PartRecord*>(c.image.data())->PartNo.str());
        if (c.table == "REORDER1" && c.image.size() == sizeof(ReorderRecord))
          listed.insert(
              reinterpret_cast<const ReorderRecord*>(c.image.data())->ReorderPartNo.str());
      }
      return true;
    });
  EXPECT_EQ(parts, (std::set<std::string>{partKey("3-BP1044"), partKey("6-W1")}));
  // Only 3-BP1044 is listed, with stock 2 at level 4. 6-W1 has no level and must bring no reorder
  // change.
  EXPECT_EQ(listed, (std::set<std::string>{partKey("3-BP1044")}));
}

}  // namespace
}  // namespace ferrolin::parts::testing
