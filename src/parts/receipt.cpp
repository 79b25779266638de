/*
 * Turns a waiting bill into receipt text, lets the operator fill in its header and prints it.
 * receiptHeaderScreen edits the header held in the state and comes before printReceipt, which
 * settles the invoice number, builds the text with receiptText and offers reprints until the
 * operator accepts or the countdown runs out. receiptText touches neither screen nor printer and
 * only formats what it is given. A number whose receipt did not reach the printer stays in
 * cx.st.unprintedInvoice and is used again by the next call.
 */
#include "parts/receipt.h"


#include "help/helpindex.h"
#include "parts/ledger_entries.h"
#include "parts/partform.h"
#include "parts/partsfiles.h"
#include "parts/settings_screens.h"
#include "prompts/form_commands.h"
#include "prompts/prompts.h"
#include "prompts/scrunit.h"
#include "ui/textscreen.h"
#include "values/letter_case.h"
#include "values/text.h"

namespace ferrolin::parts {

namespace {

constexpr const char* kNotResponding = "Printer not responding!!! ... ";
// The wait runs 4999 steps of 30 ms, about 150 seconds when no key is pressed.
constexpr int kCountDownFrom = 5000;
constexpr int kCountDownStepMs = 30;
constexpr int kEmptyLinesBetweenPages = 14;
constexpr int kEmptyLinesAfterTotals = 11;

std::string amount(const BcdReal& v, int width) {
  return v.toText(width, 2);
}

// Collects the receipt text in one string. The header and settings are held by reference and must
// outlive the writer; the date and invoice number are copies.
class ReceiptWriter {
 public:
  ReceiptWriter(const ReceiptHeader& h, const PartsSettings& s, const Date1900& today,
                std::int32_t invoice)
      : h_(h), s_(s), today_(today), invoice_(invoice) {}

  void line(const std::string& text = {}) { out_ += text + "\r\n"; }

  void pageHeader() {
    const int w = s_.HeaderWidth;
    line(centred(s_.CompanyName.str(), w) + " " + std::to_string(invoice_));
    for (const auto& a : s_.CompanyAddress) line(centred(a.str(), w));
    line(
        centred(s_.CompanyCity.str() + " " + s_.CompanyState.str() + " " + s_.CompanyZip.str(), w));
    line(centred("Ph:" + s_.CompanyPhone.str(), w));
    // Without a fax number an empty line is printed, so the header keeps its height and the rows
    // below do not move up.
    line(s_.CompanyFax.empty() ? std::string() : centred("FAX:" + s_.CompanyFax.str(), w));
    for (const auto& n : s_.ReceiptNotes) line(centred(n.str(), w));
    line();
    line("Name: " + padTo(h_.CustomerName.str(), 20) + std::string(32, ' ') +
         std::to_string(today_.month) + "/" + std::to_string(today_.day) + "/" +
         std::to_string(today_.year));
    line("Address: " + h_.CustomerAddress.str());
    line();
    line("      CASH  PAID  CHARGE  RECD  RETD      SALES PERSON   TERMS");
    line(std::string(8, ' ') + h_.CashMark.str() + std::string(5, ' ') + h_.PaidMark.str() +
         std::string(6, ' ') + h_.ChargeMark.str() + std::string(6, ' ') + h_.ReceivedMark.str() +
         std::string(5, ' ') + h_.ReturnedMark.str() + std::string(7, ' ') +
         h_.SalesPerson.str().substr(0, 15) + "  " + h_.Terms.str().substr(0, 15));
    line();
    line(centred("QUAN", 6, '-') + " " + centred("P/N", 20, '-') + " " +
         centred("PART DESCRIPTION", 30, '-') + "  UNIT    TOTAL");
  }

  std::string take() { return std::move(out_); }

 private:
  const ReceiptHeader& h_;
  const PartsSettings& s_;
  Date1900 today_;
  std::int32_t invoice_;
  std::string out_;
};

// The receipt's printer output: a failed write is remembered until the next check, which
// then reports it once, and until the next print, which it did not reach whole.
class ReceiptPrinter {
 public:
  explicit ReceiptPrinter(PartsContext& cx) : cx_(cx) {}
  void open(const std::string& jobName) {
    cx_.prompts.namePrintJob(jobName);
    cx_.prompts.openPrinter();
    reached_ = true;
  }
  void send(const std::string& bytes) {
    if (cx_.prompts.writePrinter(bytes) != 0) fail();
  }
  // A spooler that ended badly did not print the job either.
  void close() {
    if (cx_.prompts.closePrinter() != 0) fail();
  }
  void check() {
    if (failed_) cx_.scr.waitAnyKey(kNotResponding, cx_.prompts.printerFailure());
    failed_ = false;
  }
  bool reached() const { return reached_; }

 private:
  // Sets two flags with different lives: check() clears failed_ once the operator has been told,
  // while reached_ stays false until the next open(), so printReceipt can still ask after the
  // message.
  void fail() {
    failed_ = true;
    reached_ = false;
  }
  PartsContext& cx_;
  bool failed_ = false;
  bool reached_ = true;
};

}  // namespace

// The discount is a percentage: 3 pieces at 10.00 with 15 off give a share of 0.85 and an amount
// of 25.50. Rounding to cents here makes the subtotal the sum of rounded line amounts.
BcdReal lineAmount(const BillLine& line) {
  const BcdReal share = BcdReal::fromInt(1) - line.LineDiscount / BcdReal::fromInt(100);
  return (line.LineUnitPrice * BcdReal::fromInt(line.LineQty) * share).rounded(2);
}

ReceiptHeader defaultReceiptHeader(const PartsSettings& settings) {
  ReceiptHeader h{};
  h.CustomerName = "CASH";
  h.CashMark = "X";
  h.StateTaxable = "Y";
  h.FederalTaxable = settings.FederalTaxRate.isZero() ? "N" : "Y";
  return h;
}

std::string receiptText(const Bill& bill, const ReceiptHeader& header,
                        const PartsSettings& settings, const Date1900& today,
                        std::int32_t invoiceNumber) {
  // Must not be 0, as it is the divisor in the page test below.
  const int perPage = itemsPerPageOf(settings);
  ReceiptWriter w(header, settings, today, invoiceNumber);
  w.pageHeader();
  BcdReal subtotal;
  int onPage = 0;
  for (int k = 1; k <= bill.itemCount; ++k) {
    // Bill lines count from 1, so index 0 is not used here.
    const BillLine& l = bill.lines[static_cast<std::size_t>(k)];
    const BcdReal a = lineAmount(l);
    w.line(padLeft(std::to_string(l.LineQty), 4) + "   " + padTo(l.LinePartNo, 20) + " " +
           padTo(l.LineDescription, 30) + amount(l.LineUnitPrice, 6) + " " + amount(a, 8));
    subtotal += a;
    ++onPage;
    // With 10 per page, 25 items break after 10 and 20; 20 items break only after 10, because the
    // last item never starts a new page.
    if (k % perPage == 0 && k < bill.itemCount) {
      for (int i = 0; i < kEmptyLinesBetweenPages; ++i) w.line();
      w.pageHeader();
      onPage = 0;
    }
  }
  // Fills up the last page so the totals start on the same row whatever the item count: 25 items
  // at 10 per page leave 5 on the last page and add 5 empty lines.
  for (; onPage < perPage; ++onPage) w.line();

  const BcdReal hundred = BcdReal::fromInt(100);
  // Both taxes are taken on the subtotal, not one on top of the other: 200.00 at 5 and 2 percent
  // gives 10.00 and 4.00, so a total of 214.00. An answer other than Y means no tax.
  const BcdReal stateTax =
      header.StateTaxable.str() == "Y" ? subtotal * settings.StateTaxRate / hundred : BcdReal();
  const BcdReal federalTax =
      header.FederalTaxable.str() == "Y" ? subtotal * settings.FederalTaxRate / hundred : BcdReal();
  const BcdReal total = subtotal + stateTax + federalTax;
  const std::string margin(55, ' ');
  w.line(margin + "SubTotal:   " + amount(subtotal, 8));
  w.line(margin + "Local Tax:      " + amount(stateTax, 8));
  // A zero rate leaves an empty line in place of the federal tax, which holds the Total row where
  // it is.
  if (!settings.FederalTaxRate.isZero())
    w.line(margin + "Federal Tax:    " + amount(federalTax, 8));
  else
    w.line();
  w.line(margin + "Total:          " + amount(total, 8));
  for (int i = 0; i < kEmptyLinesAfterTotals; ++i) w.line();
  return w.take();
}

bool receiptHeaderScreen(PartsContext& cx) {
  cx.scr.flushKeyboard();
  // A reference into the state: what the operator types is there for printReceipt and for a later
  // attempt.
  ReceiptHeader& h = cx.st.receiptHeader;
  // Defaults are filled in only for a fresh sale. With a number still unprinted, or the header
  // kept because no number could be taken, the earlier entries are shown again.
  if (cx.st.unprintedInvoice == 0 && !cx.st.receiptHeaderKept)
    h = defaultReceiptHeader(cx.st.settings);

  ui::FormSettings settings = partsFormSettings(cx);
  settings.commands.bind(keys::F5, prompts::formkeys::kAccept);
  ui::EntryForm form(cx.console(), settings);
  const int helpIndex = help::receipt::kHeaderField;
  form.textField(4, 30, 20, h.CustomerName).prompt("Customer Name:  ", 4, 10).help(helpIndex);
  form.pictureField(5, 30, std::string(80, 'X'), h.CustomerAddress, 30)
      .prompt("Customer Address:  ", 5, 10)
      .help(helpIndex);
  form.textField(7, 18, 1, h.CashMark).prompt("Cash:  ", 7, 10).help(helpIndex);
  form.textField(7, 31, 1, h.PaidMark).prompt("Paid:  ", 7, 25).help(helpIndex);
  form.textField(7, 48, 1, h.ChargeMark).prompt("Charge:  ", 7, 40).help(helpIndex);
  form.textField(7, 61, 1, h.ReturnedMark).prompt("Rtnd:", 7, 55).help(helpIndex);
  form.textField(9, 30, 20, h.SalesPerson).prompt("Sales Person:", 9, 10).help(helpIndex);
  form.textField(11, 30, 20, h.Terms).prompt("Terms:", 11, 10).help(helpIndex);
  form.pictureField(13, 30, "A", h.StateTaxable)
      .prompt("Taxable, State ? ", 13, 10)
      .help(helpIndex);
  ui::Field& federal = form.pictureField(14, 30, "A", h.FederalTaxable)
                           .prompt("Taxable, Federal ? ", 14, 10)
                           .help(helpIndex);
  if (cx.st.settings.FederalTaxRate.isZero()) federal.options(ui::fieldopt::kDim);

  ui::TextScreen& s = cx.scr.screen();
  s.resetWindow();
  s.setColours(15, 0);
  s.clrScr();
  cx.scr.centreTitle(1, 1, 15, 13, kReceiptHeaderTitle);
  cx.scr.centreTitle(1, 2, 15, 13, "Header Information");
  cx.scr.showMessageLine("Push the END key or the \"F5\" key to send the invoice to your printer.",
                         0, 3);
  cx.scr.showMessageLine(
      "Push the \"ESC\" key to abort all printing.  NOTE: Inventory has already been", 1, 3);
  cx.scr.showMessageLine(
      "adjusted. If you \"ESC\" now you will have to manually adjust inventory by", 2, 3);
  cx.scr.showMessageLine("using the EDIT function.", 3, 3);
  // Negated because printWaitingReceipt reads true from its header hook as aborted, not as
  // accepted.
  return !runUntilDecided(form);
}

bool printReceipt(PartsContext& cx) {
  ReceiptPrinter printer(cx);
  cx.prompts.bindPrinter("LPT1");
  ui::TextScreen& s = cx.scr.screen();
  // A receipt that did not print before keeps the number it took then; a new one takes the
  // next (the number in force moves on at once: the file already holds the next one). A
  // receipt prints only under a number that is recorded: when none could be, it waits.
  std::int32_t number = cx.st.unprintedInvoice;
  if (number == 0) {
    if (!takeInvoiceNumber(cx)) {
      // Keeps the header the operator typed, so the next attempt does not start from the defaults.
      cx.st.receiptHeaderKept = true;
      cx.scr.showErrorLine(kReceiptNotPrinted);
      return false;
    }
    // Copied before advanceInvoiceNumber moves the state on to the next number; the loop prints
    // under this copy.
    number = cx.st.invoiceNumber;
    advanceInvoiceNumber(cx);
  }
  bool recorded = false;
  for (;;) {
    printer.open("receipt-" + std::to_string(number));
    printer.check();
    printer.send(
        receiptText(cx.st.bill, cx.st.receiptHeader, cx.st.settings, cx.st.todayDate, number));
    printer.close();
    printer.check();
    // The bill goes into the ledger the first time it reaches the printer whole, under the
    // number it printed with; a reprint adds nothing.
    if (printer.reached() && !recorded) {
      recordInLedger(cx, receiptEntry(cx.st.bill, cx.st.receiptHeader, cx.st.settings, number));
      recorded = true;
    }

    s.resetWindow();
    s.setColours(15, 0);
    s.clrScr();
    s.writeAt(1, 13, "  Did the receipt print OK  ( `Y` to exit or `N` to reprint immediately ). ",
              s.textAttr());
    bool reprint = false;
    // Running out counts as Y. A key other than Y or N beeps and uses up one step instead of
    // restarting the count.
    for (int count = kCountDownFrom - 1; count >= 1; --count) {
      s.writeAt(
          1, 25,
          "Counting Down, Main menu will reappear at 0 -- > " + padLeft(std::to_string(count), 4),
          14);
      if (!cx.scr.waitOrKey(kCountDownStepMs)) continue;
      const int c = upperCase(keyChar(cx.scr.readKey()));
      if (c == 'Y') break;
      if (c == 'N') {
        reprint = true;
        break;
      }
      cx.scr.beep();
    }
    if (!reprint) break;
  }
  // Judges the last attempt only, since open() sets the flag afresh for each reprint.
  if (!printer.reached()) {
    // The sale stays waiting (its stock was taken when the lines were entered), so that it
    // is printed with the next F5 and not sold a second time.
    cx.st.unprintedInvoice = number;
    cx.scr.showErrorLine(kReceiptNotPrinted);
    return false;
  }
  cx.st.unprintedInvoice = 0;
  return true;
}

}  // namespace ferrolin::parts
