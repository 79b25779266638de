// The counter receipt: line amounts, the printed receipt with its pages and taxes, the
// header screen, the reprint count-down and the invoice numbers.
#include "parts/receipt.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "ledger/ledger.h"
#include "parts/ledger_entries.h"
#include "parts/partsfiles.h"
#include "parts_support.h"
#include "platform/keys.h"
#include "support/file_bytes.h"
#include "support/test_devices.h"

namespace ferrolin::parts::testing {
namespace {

using platform::keyForChar;

// Only the value is taken from the parse result, so the text has to be a well-formed decimal
// number.
BcdReal num(const char* text) {
  return BcdReal::fromText(text).value;
}

// Pads the part number to 20 and the description to 30 characters, the widths of their columns on
// the receipt. The discount is a percentage. Cost and special-order mark stay at their defaults; a
// test that needs them sets them afterwards.
BillLine line(int qty, const char* partNo, const char* description, const char* price,
              const char* discount = "0") {
  BillLine l;
  l.LineQty = static_cast<std::int16_t>(qty);
  l.LinePartNo = padTo(partNo, 20);
  l.LineDescription = padTo(description, 30);
  l.LineUnitPrice = num(price);
  l.LineDiscount = num(discount);
  return l;
}

TEST(ReceiptLine, AmountIsRoundedToCentsAfterTheDiscount) {
  // Rounding comes last: 7 x 1.15 is 8.05, less 15 percent is 6.8425, so 6.84. Rounding the
  // discounted unit price 0.9775 to 0.98 first would give 6.86. An exact half cent goes up, 0.335
  // to 0.34, and a negative quantity gives a negative amount.
  struct Case {
    int qty;
    const char *price, *discount, *amount;
  } const cases[] = {{3, "10.00", "10", "27.00"},
                     {1, "0.333", "0", "0.33"},
                     {1, "0.335", "0", "0.34"},
                     {-2, "4.99", "0", "-9.98"},
                     {7, "1.15", "15", "6.84"}};  // 6.8425
  for (const Case& c : cases)
    EXPECT_EQ(lineAmount(line(c.qty, "1-X", "X", c.price, c.discount)), num(c.amount))
        << c.qty << " x " << c.price << " less " << c.discount;
}

// Checks the receipt as plain text, with no screen, printer or file. The header is derived from
// the settings once, in the constructor, so a test that changes a tax rate later has to derive it
// again.
struct ReceiptCase : ::testing::Test {
  PartsSettings s{};
  Bill bill;
  ReceiptHeader h{};
  // Printed as 3/5/1995: the first two numbers change places on the receipt.
  Date1900 today{5, 3, 1995};

  ReceiptCase() {
    s.HeaderWidth = 40;
    s.ItemsPerPage = 3;
    s.CompanyName = "MAIN STREET AUTO";
    s.CompanyAddress[0] = "12 MAIN ST";
    s.CompanyCity = "SPRINGFIELD";
    s.CompanyState = "IL";
    s.CompanyZip = "62701";
    s.CompanyPhone = "555-0100";
    s.ReceiptNotes[0] = "THANK YOU";
    s.StateTaxRate = num("6.25");
    h = defaultReceiptHeader(s);
    h.SalesPerson = "BOB";
  }
  // Lines count from 1: the increment comes before the store, so the first line added lands in
  // lines[1] and itemCount is also the index of the last one.
  void add(const BillLine& l) { bill.lines[static_cast<std::size_t>(++bill.itemCount)] = l; }
  // Builds the text anew from the current bill, header and settings, so a test can change any of
  // them between two calls. The invoice number is fixed at 1001.
  std::string text() { return receiptText(bill, h, s, today, 1001); }
  // The page headers in a receipt's text, counted by their column line.
  static int pageHeaders(const std::string& t) {
    int headers = 0;
    // Each search starts one character past the last hit; starting at the hit itself would find it
    // forever.
    for (std::size_t at = t.find("-QUAN-"); at != std::string::npos; at = t.find("-QUAN-", at + 1))
      ++headers;
    return headers;
  }
};

TEST_F(ReceiptCase, AWholeReceipt) {
  add(line(3, "1-AB12", "BRAKE PADS", "3.00", "10"));  // 8.10
  add(line(1, "2-OF7", "OIL FILTER", "1.90"));
  // The company lines are centred in HeaderWidth, here 40 characters, and the invoice number
  // follows that width after one space. Unused address and note lines still print, as 40 blanks.
  // Of the subtotal 10.00, 6.25 percent is 0.625, printed as 0.63, which makes the total 10.63.
  const std::string expected =
      "            MAIN STREET AUTO             1001\r\n"
      "               12 MAIN ST               \r\n"
      "                                        \r\n"
      "                                        \r\n"
      "          SPRINGFIELD IL 62701          \r\n"
      "              Ph:555-0100               \r\n"
      "\r\n"
      "               THANK YOU                \r\n"
      "                                        \r\n"
      "                                        \r\n"
      "\r\n"
      "Name: CASH" +
      std::string(16 + 32, ' ') +
      "3/5/1995\r\n"
      "Address: \r\n"
      "\r\n"
      "      CASH  PAID  CHARGE  RECD  RETD      SALES PERSON   TERMS\r\n"
      "        X" +
      std::string(5 + 6 + 6 + 5 + 7, ' ') +
      "BOB  \r\n"
      "\r\n"
      "-QUAN- --------P/N--------- -------PART DESCRIPTION-------  UNIT    TOTAL\r\n"
      "   3   1-AB12               BRAKE PADS                      3.00     8.10\r\n"
      "   1   2-OF7                OIL FILTER                      1.90     1.90\r\n"
      "\r\n"
      "                                                       SubTotal:      10.00\r\n"
      "                                                       Local Tax:          0.63\r\n"
      "\r\n"
      "                                                       Total:             10.63\r\n"
      "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";
  EXPECT_EQ(text(), expected);
}

TEST_F(ReceiptCase, TaxesFollowTheExactMarksAndTheFederalRate) {
  add(line(1, "1-A", "A", "10.00"));
  // Only a capital Y makes the receipt taxable; the small letter leaves the state tax at 0.00.
  h.StateTaxable = "y";
  EXPECT_NE(text().find("Local Tax:          0.00\r\n"), std::string::npos);
  EXPECT_NE(text().find("Total:             10.00\r\n"), std::string::npos);

  s.FederalTaxRate = num("2.5");
  // Deriving the header again turns the federal mark to Y, because the rate is no longer zero, and
  // also replaces the small y set above, so both taxes apply.
  h = defaultReceiptHeader(s);
  EXPECT_EQ(h.FederalTaxable.str(), "Y");
  EXPECT_NE(text().find("Federal Tax:        0.25\r\n"), std::string::npos);
  EXPECT_NE(text().find("Total:             10.88\r\n"), std::string::npos);  // 10 + 0.625 + 0.25
}

TEST_F(ReceiptCase, PagesOfTwoItems) {
  s.ItemsPerPage = 2;
  // Five lines at two a page fill pages of 2, 2 and 1, hence three column headers.
  for (int i = 1; i <= 5; ++i) add(line(1, "1-A", "PART", "1.00"));
  const std::string t = text();
  EXPECT_EQ(pageHeaders(t), 3);
  // The last page: one line, one empty line, then the totals.
  const std::size_t last = t.rfind("-QUAN-");
  // The piece runs from the last column line up to the word SubTotal, so it ends with the 55
  // blanks that indent that label.
  const std::string tail = t.substr(last, t.find("SubTotal") - last);
  EXPECT_NE(tail.find("UNIT    TOTAL\r\n   1   1-A"), std::string::npos);
  EXPECT_TRUE(tail.ends_with("1.00\r\n\r\n" + std::string(55, ' ')));
  // Between pages: 14 empty lines, then the header again.
  std::string between = "1.00\r\n";
  for (int i = 0; i < 14; ++i) between += "\r\n";
  EXPECT_NE(t.find(between + "            MAIN STREET AUTO"), std::string::npos);
}

TEST_F(ReceiptCase, NoItemsPerPageSettingCountsAs34) {
  s.ItemsPerPage = 0;
  // One line more than 34, so a second page has to start; a larger default would give a single
  // header.
  for (int i = 1; i <= 35; ++i) add(line(1, "1-A", "PART", "1.00"));
  const std::string t = text();
  EXPECT_EQ(pageHeaders(t), 2);
}

TEST_F(ReceiptCase, ASpecialOrderPrintsItsTypedNumber) {
  BillLine l = line(2, "WHEEL-SPECIAL", "CHROME RIM", "80.00");
  l.SpecialOrder = 1;
  add(l);
  EXPECT_NE(
      text().find("   2   WHEEL-SPECIAL        CHROME RIM                     80.00   160.00"),
      std::string::npos);
}

// The amount printed after a receipt's total label.
BcdReal printedAfter(const std::string& t, const std::string& label) {
  const std::size_t at = t.find(label);
  // A missing label counts as zero. The ledger test relies on this, since a receipt without
  // federal tax has no such line and its entry must then hold zero.
  if (at == std::string::npos) return BcdReal();
  // Takes the rest of the line up to the carriage return; the padding blanks are then removed so
  // that only the number is parsed.
  std::string text = t.substr(at + label.size(), t.find('\r', at) - at - label.size());
  text.erase(0, text.find_first_not_of(' '));
  return BcdReal::fromText(text).value;
}

// The entry is computed from the bill, not read from the text, so the two must round alike. The
// second line is a return: 8.10 - 1.99 gives parts of 6.11, the state tax 0.381875 becomes 0.38,
// and 2.5 percent federal tax, 0.15275, becomes 0.15.
TEST_F(ReceiptCase, TheLedgerEntryIsTheReceiptAsPrinted) {
  add(line(3, "1-AB12", "BRAKE PADS", "3.00", "10"));
  add(line(-1, "2-OF7", "OIL FILTER", "1.99"));
  bill.lines[1].LineUnitCost = num("1.10");
  bill.lines[2].LineUnitCost = num("0.95");
  struct Case {
    const char* stateTaxable;
    const char* federalRate;
  } cases[] = {{"Y", "0"}, {"N", "0"}, {"Y", "2.5"}, {"y", "1.333"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stateTaxable) + " " + c.federalRate);
    s.FederalTaxRate = num(c.federalRate);
    // The order matters: deriving the header resets all its fields, so the state mark and the
    // sales person have to be set after it.
    h = defaultReceiptHeader(s);
    h.StateTaxable = c.stateTaxable;
    h.SalesPerson = "BOB";
    const std::string t = text();
    const ledger::LedgerEntry e = receiptEntry(bill, h, s, 1001);
    EXPECT_EQ(e.kind(), ledger::LedgerKind::receipt);
    EXPECT_EQ(e.Number.str(), "1001");
    EXPECT_EQ(e.Mechanic.str(), "BOB");
    EXPECT_EQ(e.Parts, printedAfter(t, "SubTotal:"));
    EXPECT_EQ(e.StateTax, printedAfter(t, "Local Tax:"));
    EXPECT_EQ(e.FederalTax, printedAfter(t, "Federal Tax:"));
    // The 55 blanks belong to the label, because a search for Total: alone would stop inside
    // SubTotal: first.
    EXPECT_EQ(e.Total, printedAfter(t, std::string(55, ' ') + "Total:"));
    EXPECT_EQ(e.PartsCost, num("2.35"));  // 3 x 1.10 - 0.95
    const bool taxed = std::string(c.stateTaxable) == "Y";
    // The rate is recorded even when the receipt is not taxed; only the base then drops to zero.
    EXPECT_EQ(e.Taxes[tables::kStateTax][0].Rate, num("6.25"));
    EXPECT_EQ(e.Taxes[tables::kStateTax][0].Base, taxed ? e.Parts : BcdReal());
  }
}

// Runs the whole print path against a test printer, with its own prompts and context over the
// fixture's screen, files and state. Keys are queued before each call, because the call itself
// waits for them.
class ReceiptPrinting : public PartsFixture {
 protected:
  void SetUp() override {
    openFreshTables();
    st.invoiceNumber = 1001;
    st.settings.HeaderWidth = 40;
    st.bill.itemCount = 1;
    st.bill.lines[1] = line(1, "1-A", "PART", "2.00");
    // Comes after the settings, from which the header is derived.
    st.receiptHeader = defaultReceiptHeader(st.settings);
  }
  // The ledger's entries of a receipt number.
  std::size_t ledgerEntries(const std::string& number) {
    std::vector<ledger::LedgerEntry> out;
    EXPECT_TRUE(ledger::entriesOf(files, st.ledger, 'C', number, out));
    return out.size();
  }
  // The next F5: the header screen keeps what was typed for the receipt, which prints.
  void nextTryPrintsReceipt1001ForRJones() {
    keyLater(keys::End);
    // False means the operator goes on to print; Esc makes the screen return true.
    EXPECT_FALSE(receiptHeaderScreen(lcx));
    EXPECT_EQ(st.receiptHeader.CustomerName.str(), "R. JONES");
    keyLater(keyForChar('y'), 100);
    EXPECT_TRUE(printReceipt(lcx));
    EXPECT_NE(printed.lpt1.find(" 1001\r\n"), std::string::npos);
    EXPECT_NE(printed.lpt1.find("Name: R. JONES"), std::string::npos);
  }
  // These three stay in this order: members are built as declared, and each is handed to the next.
  testing_support::TestPrinter printed;
  prompts::Prompts lp{scr, files, printed};
  PartsContext lcx{scr, lp, files, st};
};

TEST_F(ReceiptPrinting, CountDownEndsAtOneAndTheNextReceiptGetsTheNextNumber) {
  // No key is queued, so the count-down runs out by itself.
  printReceipt(lcx);
  EXPECT_TRUE(term.everShown("Counting Down, Main menu will reappear at 0 -- > 4999", 25));
  EXPECT_TRUE(term.everShown("Counting Down, Main menu will reappear at 0 -- >    1", 25));
  EXPECT_FALSE(term.everShown("Counting Down, Main menu will reappear at 0 -- > 5000", 25));
  EXPECT_EQ(st.invoiceNumber, 1002);
  EXPECT_EQ(readFile(dir.file(kInvoiceFileName)), "1002\r\n");

  // Emptied so that the search below sees only the second receipt; the job names are kept and show
  // both.
  printed.lpt1.clear();
  keyLater(keyForChar('y'), 100);
  printReceipt(lcx);
  EXPECT_NE(printed.lpt1.find(" 1002\r\n"), std::string::npos);
  EXPECT_EQ(st.invoiceNumber, 1003);
  // A printer that files its jobs files each receipt under its invoice number.
  EXPECT_EQ(printed.jobNames, (std::vector<std::string>{"receipt-1001", "receipt-1002"}));
}

TEST_F(ReceiptPrinting, NReprintsTheSameReceiptAndOtherKeysBeep) {
  // The q is neither answer and changes nothing, n prints a second copy, and the capital Y ends
  // the count-down like the small one.
  keyLater(keyForChar('q'), 100);
  keyLater(keyForChar('n'), 100);
  keyLater(keyForChar('Y'), 100);
  printReceipt(lcx);
  int copies = 0;
  for (std::size_t at = printed.lpt1.find(" 1001\r\n"); at != std::string::npos;
       at = printed.lpt1.find(" 1001\r\n", at + 1))
    ++copies;
  EXPECT_EQ(copies, 2);
  EXPECT_EQ(st.invoiceNumber, 1002);
  EXPECT_EQ(ledgerEntries("1001"), 1u);  // the reprint adds nothing
}

TEST_F(ReceiptPrinting, AFailingPrinterIsReportedAndTheReceiptGoesOn) {
  // Only the first write fails, so the reprint gets through. The last print decides: the receipt
  // counts as printed and no number is left waiting.
  printed.failWrites(1);
  keyLater(keyForChar(' '), 100);  // the notice
  keyLater(keyForChar('n'), 100);  // reprint
  keyLater(keyForChar('y'), 100);
  EXPECT_TRUE(printReceipt(lcx));
  EXPECT_TRUE(term.everShown("Printer not responding!!! ... ", 25));
  EXPECT_NE(printed.lpt1.find(" 1001\r\n"), std::string::npos);
  EXPECT_EQ(st.invoiceNumber, 1002);
  EXPECT_EQ(st.unprintedInvoice, 0);
}

// A receipt whose last print did not reach the printer is no printed receipt: it keeps its
// number and its header for the next try, which another receipt does not take meanwhile.
TEST_F(ReceiptPrinting, AReceiptThePrinterNeverTookKeepsItsNumberForTheNextTry) {
  st.receiptHeader.CustomerName = "R. JONES";
  printed.failWrites(1);
  keyLater(keyForChar(' '), 100);  // the notice
  keyLater(keyForChar('y'), 100);  // the operator leaves the count-down
  EXPECT_FALSE(printReceipt(lcx));
  EXPECT_TRUE(term.everShown(kReceiptNotPrinted, 25));
  EXPECT_EQ(printed.lpt1, "");
  EXPECT_EQ(ledgerEntries("1001"), 0u);  // a number taken but not printed: a gap
  EXPECT_EQ(st.unprintedInvoice, 1001);
  EXPECT_EQ(st.invoiceNumber, 1002);  // the number in force, as the file holds it
  EXPECT_EQ(readFile(dir.file(kInvoiceFileName)), "1002\r\n");

  nextTryPrintsReceipt1001ForRJones();
  EXPECT_EQ(ledgerEntries("1001"), 1u);
  EXPECT_EQ(st.unprintedInvoice, 0);
  // The retry used the waiting 1001, so the number in force does not move on again.
  EXPECT_EQ(st.invoiceNumber, 1002);
  EXPECT_EQ(readFile(dir.file(kInvoiceFileName)), "1002\r\n");
  EXPECT_EQ(printed.jobNames, (std::vector<std::string>{"receipt-1001", "receipt-1001"}));
}

// A receipt prints only under an invoice number that is recorded: on a full disk nothing
// prints, the operator reads why, and the receipt waits with its header; the next try
// prints it under the number the file still holds.
TEST_F(ReceiptPrinting, AReceiptPrintsOnlyUnderARecordedInvoiceNumber) {
  testing_support::writeFile(dir.file(kInvoiceFileName), "1001\r\n");
  // The single failure is aimed at FERROLIN.JNL, yet the operator is told about INVNUM.QVX, and
  // that file must still hold 1001 afterwards.
  disk.failWrites = 1;
  disk.writeErrno = ENOSPC;
  disk.failWritesTo = "FERROLIN.JNL";
  st.receiptHeader.CustomerName = "R. JONES";
  EXPECT_FALSE(printReceipt(lcx));
  EXPECT_TRUE(
      term.everShown("DISK or DOS error, unable to update invoice number file INVNUM.QVX...", 25));
  EXPECT_TRUE(term.everShown(1, 24, "INVNUM.QVX: no space left on device", 12));
  EXPECT_TRUE(term.everShown(kReceiptNotPrinted, 25));
  EXPECT_EQ(printed.lpt1, "");
  EXPECT_TRUE(printed.jobNames.empty());
  EXPECT_EQ(readFile(dir.file(kInvoiceFileName)), "1001\r\n");
  // Unlike after a printer failure, no number was taken, so none is waiting; the next try draws
  // 1001 from the file in the normal way.
  EXPECT_EQ(st.unprintedInvoice, 0);

  nextTryPrintsReceipt1001ForRJones();
  EXPECT_EQ(readFile(dir.file(kInvoiceFileName)), "1002\r\n");
}

TEST_F(ReceiptPrinting, HeaderScreenDefaultsAndFederalFieldDimWithoutFederalTax) {
  // The program's form colours, whose alternate attribute (0x0F) is brighter than an open
  // field: the federal field shown only is still colour 7, brackets too.
  ui::FormSettings forms;
  forms.colours.dim = 0x0F;
  lcx.forms = &forms;
  keyLater(keys::Esc);
  EXPECT_TRUE(receiptHeaderScreen(lcx));
  EXPECT_TRUE(term.everShown(kReceiptHeaderTitle, 1));
  EXPECT_EQ(st.receiptHeader.CustomerName.str(), "CASH");
  EXPECT_EQ(st.receiptHeader.FederalTaxable.str(), "N");
  // Column 30 is the field itself, 29 and 31 its brackets.
  for (int col : {29, 30, 31}) EXPECT_EQ(con.screen().cellAt(col, 14).attr, 7) << col;

  // The typed name replaces the default CASH instead of being added to it.
  for (char c : std::string("SMITH")) keyLater(keyForChar(static_cast<std::uint8_t>(c)));
  keyLater(keys::F5);
  EXPECT_FALSE(receiptHeaderScreen(lcx));
  EXPECT_EQ(st.receiptHeader.CustomerName.str(), "SMITH");
}

}  // namespace
}  // namespace ferrolin::parts::testing
