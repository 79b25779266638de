// The accounting export over the small ledger: CSV and IIF as golden texts, the IIF checked
// block by block against the import format's published layout, the account settings, and
// the batches that refuse a second export of an entry.
#include "ledger/export.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "ledger/ledger_support.h"
#include "support/command_run.h"
#include "support/file_bytes.h"
#include "support/scratch_dir.h"
#include "tables/tables.h"

namespace ferrolin::ledger {
namespace {

using testing::amount;
using testing_support::runFilesTool;

// The tool's standard output alone, or its standard error alone.
testing_support::CommandRun toolOutput(const std::string& args) {
  return testing_support::runCommand("{ " + std::string(FERROLIN_BUILD_DIR) +
                                     "/src/ferrolin-files " + args + " 2>/dev/null; }");
}
testing_support::CommandRun toolErrors(const std::string& args) {
  return testing_support::runCommand("{ " + std::string(FERROLIN_BUILD_DIR) +
                                     "/src/ferrolin-files " + args + " 2>&1 >/dev/null; }");
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

// The import format as published: a header of !TRNS, !SPL and !ENDTRNS rows naming the
// columns, then transactions, each a TRNS row, SPL rows and ENDTRNS, tab-separated, lines
// ending in CR LF; the AMOUNT column of each transaction adds up to zero. Gives the faults
// found (empty when none) and counts the transactions.
std::string checkIif(const std::string& text, int& transactions) {
  transactions = 0;
  std::vector<std::string> lines = split(text, '\n');
  if (lines.empty() || !lines.back().empty()) return "the text does not end with a line end";
  lines.pop_back();
  std::map<std::string, std::vector<std::string>> columns;
  std::string faults;
  bool inTrns = false;
  long long sumCents = 0;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::string line = lines[n];
    const std::string where = "line " + std::to_string(n + 1) + ": ";
    if (line.empty() || line.back() != '\r') {
      faults += where + "no CR LF\n";
      continue;
    }
    line.pop_back();
    const std::vector<std::string> f = split(line, '\t');
    const std::string& tag = f[0];
    if (tag.starts_with("!")) {
      columns[tag.substr(1)] = f;
      continue;
    }
    if (tag == "TRNS" || tag == "SPL") {
      const auto& cols = columns[tag];
      if (cols.empty()) faults += where + tag + " before its header row\n";
      if (f.size() != cols.size()) faults += where + "not as many fields as its header\n";
      if (tag == "TRNS") {
        if (inTrns) faults += where + "TRNS inside a transaction\n";
        inTrns = true;
        sumCents = 0;
      } else if (!inTrns) {
        faults += where + "SPL outside a transaction\n";
      }
      std::size_t at = 0;
      while (at < cols.size() && cols[at] != "AMOUNT") ++at;
      if (at >= f.size()) continue;
      const std::string& a = f[at];
      const std::size_t dot = a.find('.');
      if (dot == std::string::npos || a.size() - dot != 3) faults += where + "amount " + a + "\n";
      std::string digits = a;
      digits.erase(dot, 1);
      sumCents += std::stoll(digits);
    } else if (tag == "ENDTRNS") {
      if (!inTrns) faults += where + "ENDTRNS without TRNS\n";
      if (sumCents != 0)
        faults += where + "the transaction adds up to " + std::to_string(sumCents) + " cents\n";
      inTrns = false;
      ++transactions;
    } else {
      faults += where + "unknown row " + tag + "\n";
    }
  }
  if (inTrns) faults += "a transaction without ENDTRNS\n";
  if (columns.count("TRNS") == 0 || columns.count("SPL") == 0 || columns.count("ENDTRNS") == 0)
    faults += "the header rows are missing\n";
  return faults;
}

class Export : public testing::SmallLedgerTest {
 protected:
  void SetUp() override {
    SmallLedgerTest::SetUp();
    fs.closeFileblock(ledger);
    std::string error;
    ASSERT_TRUE(readBilledEntries(dir.file(tables::kLedgerTableName), december, entries, error));
  }
  std::string exportArgs(const std::string& format) {
    return "export " + dir.path() + " --from 2026-12-01 --to 2026-12-31 --format " + format;
  }

  std::vector<LedgerEntry> entries;
};

TEST_F(Export, CsvHasALineForEachEntryOfThePeriod) {
  EXPECT_EQ(csvExport(entries),
            "kind,number,billed,customer,vin,writer,mechanic,parts,parts_cost,lube,labor,sublet,"
            "towing,state_tax,federal_tax,total,time,sequence,license\r\n"
            "ro,1001,2026-12-02,JOHN Q. SMITH,1FTEF14N9RLA1234,PAT,ED,120.00,70.00,22.50,150.00,"
            "0.00,35.00,16.05,0.00,343.55,09:30:00,0,ABC123\r\n"
            "ro-adjust,1001,2026-12-05,JOHN Q. SMITH,1FTEF14N9RLA1234,PAT,ED,0.00,0.00,0.00,75.00,"
            "0.00,0.00,3.75,0.00,78.75,14:10:00,1,ABC123\r\n"
            "receipt,20417,2026-12-05,CASH,,,LEE,40.00,22.00,0.00,0.00,0.00,0.00,2.40,0.00,42.40,"
            "15:00:00,0,\r\n"
            "receipt,20418,2026-12-06,CASH,,,LEE,-12.00,-7.00,0.00,0.00,0.00,0.00,-0.72,0.00,"
            "-12.72,10:05:00,0,\r\n");
  // Texts a spreadsheet would misread are quoted, or kept from being taken for a formula.
  LedgerEntry odd = testing::receiptOf(1, "1.00", "0", false);
  odd.Customer = "SMITH, \"DOC\"";
  odd.Mechanic = "=SUM(A1)";
  const std::string line = split(csvExport({odd}), '\n')[1];
  EXPECT_NE(line.find(",\"SMITH, \"\"DOC\"\"\","), std::string::npos) << line;
  EXPECT_NE(line.find(",'=SUM(A1),"), std::string::npos) << line;
}

TEST_F(Export, IifHasOneBalancedInvoiceBlockForEachEntry) {
  const std::string iif = iifExport(entries, IifAccounts{});
  // The golden file as the accounting program reads it (tabs, CR LF).
  EXPECT_EQ(iif, testing_support::readFile(std::string(FERROLIN_TEST_DATA) + "/december.iif"));
  int transactions = 0;
  EXPECT_EQ(checkIif(iif, transactions), "");
  EXPECT_EQ(transactions, 4);

  // Amounts rounded one by one as printed that miss the printed total by a cent balance on
  // the rounding account; names the format cannot hold are made plain.
  LedgerEntry r = testing::receiptOf(7, "10.01", "0", true);
  r.Customer = std::string("M\x81LLER\tCO \"X\"");  // code page 437: u with diaeresis
  r.Total = amount("10.62");
  r.BilledDate = dayNumberOf(7, 12, 2026);
  const std::string odd = iifExport({r}, IifAccounts{});
  EXPECT_EQ(checkIif(odd, transactions), "");
  EXPECT_NE(odd.find("12/07/2026\tRounding\tMuLLER CO 'X'\t-0.01\t"), std::string::npos) << odd;
  // The checker itself finds a block that does not balance.
  std::string broken = iif;
  broken.replace(broken.find("-120.00"), 7, "-119.99");
  EXPECT_NE(checkIif(broken, transactions).find("adds up to 1 cents"), std::string::npos);
}

TEST(ExportAccounts, TheSettingsFileNamesTheAccounts) {
  IifAccounts a;
  std::string error;
  EXPECT_TRUE(parseAccounts("# our chart\r\nparts = 4000 Parts\n\nlabor=4100 Labor\n", a, error));
  EXPECT_EQ(a.parts, "4000 Parts");
  EXPECT_EQ(a.labor, "4100 Labor");
  EXPECT_EQ(a.receivable, "Accounts Receivable");
  for (const char* bad : {"parts", "wages=5000", "parts=",
                          "parts="
                          "a name much longer than the 31 allowed"}) {
    EXPECT_FALSE(parseAccounts(bad, a, error)) << bad;
    EXPECT_TRUE(error.starts_with("line 1: ")) << error;
  }
}

TEST_F(Export, TheToolExportsAndRefusesAnEntryASecondTime) {
  auto csv = runFilesTool(exportArgs("csv"));
  EXPECT_EQ(csv.exitCode, 0) << csv.out;
  EXPECT_EQ(csv.out, csvExport(entries));

  testing_support::writeFile(dir.file("ACCOUNTS.TXT"), "receivable=1200 Receivables\n");
  auto first = toolOutput(exportArgs("iif"));
  EXPECT_EQ(first.exitCode, 0) << first.out;
  IifAccounts a;
  a.receivable = "1200 Receivables";
  EXPECT_EQ(first.out, iifExport(entries, a));
  const std::string batches = testing_support::readFile(dir.file("EXPORTS.TXT"));
  EXPECT_TRUE(batches.starts_with("1\t")) << batches;
  EXPECT_NE(batches.find("\t2026-12-01\t2026-12-31\tR       10010000,R       10010001,"),
            std::string::npos)
      << batches;

  // The period overlaps the first batch: refused, nothing written, the batches unchanged.
  const std::string overlapping =
      "export " + dir.path() + " --from 2026-12-06 --to 2026-12-06 --format iif";
  auto again = toolOutput(overlapping);
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.out, "");
  auto told = toolErrors(overlapping);
  EXPECT_NE(told.out.find("receipt 20418 (2026-12-06) was exported in batch 1"), std::string::npos)
      << told.out;
  EXPECT_EQ(testing_support::readFile(dir.file("EXPORTS.TXT")), batches);
  // With --force it goes out again, as batch 2.
  auto forced = toolOutput(overlapping + " --force");
  EXPECT_EQ(forced.exitCode, 0);
  EXPECT_NE(forced.out.find("\t20418\t"), std::string::npos);
  EXPECT_NE(testing_support::readFile(dir.file("EXPORTS.TXT")).find("\n2\t"), std::string::npos);
  // A period with nothing billed records no batch.
  auto empty =
      toolOutput("export " + dir.path() + " --from 2027-01-01 --to 2027-01-31 --format iif");
  EXPECT_EQ(empty.exitCode, 0);

  // Usage and access errors: exit code 2 with the reason.
  struct Bad {
    std::string args;
    const char* says;
  } bads[] = {
      {"export " + dir.path() + " --from 2026-12-01", "export needs DATADIR"},
      {"export " + dir.path() + " --from 2026-12-32 --to 2026-12-31", "a date is YYYY-MM-DD"},
      {"export " + dir.path() + " --from 2026-12-31 --to 2026-12-01", "ends (2026-12-01) before"},
      {"export " + dir.path() + " --from 2026-12-01 --to 2026-12-31 --format xls", "csv or iif"},
      {"export " + dir.file("nowhere") + " --from 2026-12-01 --to 2026-12-31", "no ledger in"},
  };
  for (const Bad& b : bads) {
    auto r = runFilesTool(b.args);
    EXPECT_EQ(r.exitCode, 2) << b.args;
    EXPECT_NE(r.out.find(b.says), std::string::npos) << r.out;
  }
  testing_support::writeFile(dir.file("ACCOUNTS.TXT"), "bank=1000\n");
  auto badAccounts = runFilesTool(exportArgs("iif"));
  EXPECT_EQ(badAccounts.exitCode, 2);
  EXPECT_NE(badAccounts.out.find("ACCOUNTS.TXT, line 1: unknown account \"bank\""),
            std::string::npos)
      << badAccounts.out;
}

}  // namespace
}  // namespace ferrolin::ledger
