// The period reports over the small ledger, as golden lines.
#include "ledger/reports.h"

#include <gtest/gtest.h>

#include "ledger/ledger_support.h"
#include "support/file_bytes.h"
#include "support/scratch_dir.h"
#include "tables/tables.h"

namespace ferrolin::ledger {
namespace {

std::string joined(const Report& r) {
  std::string out = r.title + "\n";
  for (const std::string& l : r.lines) out += l + "\n";
  return out;
}

class Reports : public testing::SmallLedgerTest {
 protected:
  void SetUp() override {
    // Runs first because fs and ledger, used just below, are inherited from the base fixture.
    SmallLedgerTest::SetUp();
    // Everything, November's order included: the reports take the period's own.
    ASSERT_TRUE(entriesBilled(fs, ledger, Period{0, kLastDayNumber}, entries));
    reports = periodReports(entries, december);
    // A fatal failure here makes gtest skip the test body, so the tests can rely on four filled
    // reports.
    ASSERT_EQ(reports.size(), 4u);
  }
  std::vector<LedgerEntry> entries;
  std::vector<Report> reports;
};

TEST_F(Reports, TheFourReportsOfAMonth) {
  std::string all;
  for (const Report& r : reports) all += joined(r);
  EXPECT_EQ(all,
            testing_support::readFile(std::string(FERROLIN_TEST_DATA) + "/reports_december.txt"))
      << all;
  for (const Report& r : reports)
    for (const std::string& l : r.lines) EXPECT_LE(l.size(), 78u) << l;
  // November's order alone in its own month.
  const auto november = periodReports(entries, monthOf(dayNumberOf(1, 11, 2026)));
  EXPECT_NE(joined(november[0])
                .find("11/30/2026       1      80.00        0       0.00       "
                      "0.00       80.00"),
            std::string::npos)
      << joined(november[0]);
}

TEST(ReportGaps, ReceiptNumbersTakenButNeverPrinted) {
  // Builds the entries from receipt numbers and adds one repair order at the end, so each case
  // also checks that order numbers stay out of the gap search.
  auto receipts = [](std::initializer_list<int> numbers) {
    std::vector<LedgerEntry> out;
    for (int n : numbers) out.push_back(testing::receiptOf(n, "1.00", "0", false));
    out.push_back(testing::order1001());  // an RO number is no receipt number
    return out;
  };
  // 20417 to 20419 misses one number, written alone as 20418; 20419 to 20423 misses three, written
  // as the range 20420-20422; 20423 and 20424 are neighbours and add nothing.
  EXPECT_EQ(receiptGaps(receipts({20417, 20419, 20423, 20424})), "20418, 20420-20422");
  EXPECT_EQ(receiptGaps(receipts({20417, 20418})), "");
  // The search starts at the lowest receipt present: a lone 5 does not report 1 to 4 as missing.
  EXPECT_EQ(receiptGaps(receipts({5})), "");
}

}  // namespace
}  // namespace ferrolin::ledger
