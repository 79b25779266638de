// The counter sale: lines added to the bill and taken out of stock as they are accepted,
// the OPTIONS prompt, returns, special orders, and the bill's limit.
#include "parts/retail_sale.h"

#include <gtest/gtest.h>

#include "parts/partsfiles.h"
#include "platform/keys.h"
#include "screens_support.h"

namespace ferrolin::parts::testing {
namespace {

const KeyCode kTab = keys::Tab;
const KeyCode kEnd = keys::End;
const KeyCode kEsc = keys::Esc;
const KeyCode kClear = keys::ctrl('Y');

// The tables are opened before each test body, so every sale here runs against real part and
// reorder files that start without parts.
class RetailSale : public PartsScreens {
 protected:
  void SetUp() override { openTables(); }
  keyfiles::RecordRef stocked(const std::string& no, const std::string& description, int onHand,
                              int reorderQty, const char* retail) {
    // addPart takes no prices, so the new record is read back, given its prices and written again
    // whole. The returned reference lets a test look at the stock later without searching by key.
    const keyfiles::RecordRef r = addPart(no, description, onHand, reorderQty);
    PartRecord p = readPart(r);
    p.RetailPrice = BcdReal::fromText(retail).value;
    p.CostPrice = BcdReal::fromInt(1);
    writePart(r, p);
    return r;
  }
  // One line on the search/sell form: part number, quantity, the retail price, End.
  std::vector<KeyCode> saleLine(const std::string& partNo, const std::string& qty) {
    // For "3-ab12" and "3" the keys are 3-ab12, Tab, 3, Tab, Ctrl-Y, r, Tab, End. The r in the
    // price field stands for the stored retail price, which is how 15.00 reaches the bill without
    // being typed.
    std::vector<KeyCode> k = typed(partNo, {kTab});
    for (KeyCode c : typed(qty, {kTab, kClear})) k.push_back(c);
    for (KeyCode c : typed("r", {kTab, kEnd})) k.push_back(c);
    return k;
  }
};

TEST_F(RetailSale, TwoLinesAreSoldAndTheSecondBringsItsPartOnTheReorderList) {
  const auto pads = stocked("3-AB12", "BRAKE PAD", 10, 2, "15.00");
  const auto filter = stocked("2-OF7", "OIL FILTER", 6, 5, "4.50");
  when("Transaction # 1", saleLine("3-ab12", "3"));
  when("OPTIONS- Push: \"M\"=More Parts", typed("m"));
  when("Transaction # 2", saleLine("2-of7", "1"));
  when("OPTIONS- Push: \"M\"=More Parts", typed("p"));
  play([&] { retailSale(cx); });

  // Bill lines are numbered from 1, so itemCount is also the index of the last line.
  ASSERT_EQ(st.bill.itemCount, 2);
  const BillLine& a = st.bill.lines[1];
  EXPECT_EQ(a.LinePartNo, padTo("3-AB12", 20));
  EXPECT_EQ(a.LineDescription, padTo("BRAKE PAD", 30));
  EXPECT_EQ(a.LineQty, 3);
  EXPECT_EQ(a.LineUnitPrice, BcdReal::fromInt(15));
  EXPECT_EQ(a.LineRecord, pads);
  // The pads go from 10 to 7, well above their reorder quantity of 2. The filter goes from 6 to 5,
  // equal to its reorder quantity, and that is already enough to be listed.
  EXPECT_EQ(readPart(pads).OnHand, 7);
  EXPECT_EQ(readPart(filter).OnHand, 5);
  EXPECT_FALSE(reorderListed("3-AB12"));
  EXPECT_TRUE(reorderListed("2-OF7"));
  EXPECT_EQ(atRestDefects("PARTS1"), "");
  EXPECT_EQ(atRestDefects("REORDER1"), "");
}

TEST_F(RetailSale, AReturnRaisesTheStockAndTakesThePartOffTheList) {
  const auto filter = stocked("2-OF7", "OIL FILTER", 6, 5, "4.50");
  when("Transaction # 1", saleLine("2-of7", "1"));
  when("OPTIONS- Push: \"M\"=More Parts", typed("m"));
  // A negative quantity is a return: 6 - 1 = 5 puts the filter on the list, then 5 + 2 = 7 is
  // above 5 and takes it off.
  when("Transaction # 2", saleLine("2-of7", "-2"));
  when("OPTIONS- Push: \"M\"=More Parts", typed("p"));
  play([&] { retailSale(cx); });
  EXPECT_EQ(readPart(filter).OnHand, 7);
  EXPECT_FALSE(reorderListed("2-OF7"));
  EXPECT_EQ(st.bill.lines[2].LineQty, -2);
}

TEST_F(RetailSale, CancelEscAndWrongKeysAtTheOptionsPrompt) {
  const auto pads = stocked("3-AB12", "BRAKE PAD", 10, 2, "15.00");
  when("Transaction # 1", saleLine("3-ab12", "3"));
  when("OPTIONS- Push: \"M\"=More Parts", {keys::F3});
  // This step types nothing; it only requires the message to appear before the prompt is answered
  // again.
  when("You must enter an M, P or C only. Please try again", {});
  when("OPTIONS- Push: \"M\"=More Parts", typed("c"));
  // The number is still 1 because the cancelled line was removed from the bill. Its stock came
  // back too, and Esc below does the same for the 4.
  when("Transaction # 1", saleLine("3-ab12", "4"));
  when("OPTIONS- Push: \"M\"=More Parts", {kEsc});
  play([&] { retailSale(cx); });
  EXPECT_EQ(st.bill.itemCount, 0);
  EXPECT_EQ(readPart(pads).OnHand, 10);
}

TEST_F(RetailSale, ASaleGoesOnUntilAnEmptyFormIsLeft) {
  const auto pads = stocked("3-AB12", "BRAKE PAD", 10, 2, "15.00");
  when("Transaction # 1", saleLine("3-ab12", "1"));
  when("OPTIONS- Push: \"M\"=More Parts", typed("m"));
  // Esc on the unfilled second form ends the sale and leaves the first line accepted, unlike Esc
  // at the OPTIONS prompt.
  when("Transaction # 2", {kEsc});
  play([&] { retailSale(cx); });
  EXPECT_EQ(st.bill.itemCount, 1);
  EXPECT_EQ(readPart(pads).OnHand, 9);
}

TEST_F(RetailSale, TheHundredAndFirstLineReplacesTheHundredth) {
  stocked("3-AB12", "BRAKE PAD", 1000, 2, "15.00");
  // The bill is filled by setting its count, which spares a hundred dialogues. The form then
  // announces 101, but the line is stored at index 100 and the count stays there.
  st.bill.itemCount = 100;
  st.bill.lines[100].LinePartNo = "OLD";
  when("Transaction # 101", saleLine("3-ab12", "1"));
  when("OPTIONS- Push: \"M\"=More Parts", typed("p"));
  play([&] { retailSale(cx); });
  EXPECT_TRUE(term.everShown("WARNING items limit exceeded. Items being deleted", 25));
  EXPECT_EQ(st.bill.itemCount, 100);
  EXPECT_EQ(st.bill.lines[100].LinePartNo, padTo("3-AB12", 20));
}

}  // namespace
}  // namespace ferrolin::parts::testing
