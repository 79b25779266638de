/*
 * Builds the ledger entry of a receipt from its bill lines and tax settings, and writes finished
 * entries to the ledger. receiptEntry only computes; recordInLedger takes the ledger's lock unless
 * a posting already holds it, and gives back only a lock it took itself.
 */
#include "parts/ledger_entries.h"

#include <string>

#include "parts/partsfiles.h"
#include "parts/receipt.h"
#include "prompts/scrunit.h"
#include "ui/console.h"
#include "values/datetime.h"

namespace ferrolin::parts {

ledger::LedgerEntry receiptEntry(const Bill& bill, const ReceiptHeader& header,
                                 const PartsSettings& settings, std::int32_t invoiceNumber) {
  ledger::LedgerEntry e =
      ledger::newEntry(ledger::LedgerKind::receipt, std::to_string(invoiceNumber));
  e.Customer = header.CustomerName.view();
  e.Mechanic = header.SalesPerson.view();
  BcdReal subtotal, cost;
  // Bill lines count from 1; slot 0 is not summed.
  for (int k = 1; k <= bill.itemCount; ++k) {
    const BillLine& l = bill.lines[static_cast<std::size_t>(k)];
    subtotal += lineAmount(l);
    cost += l.LineUnitCost * BcdReal::fromInt(l.LineQty);
  }
  e.Parts = subtotal;
  e.PartsCost = cost.rounded(2);
  const BcdReal hundred = BcdReal::fromInt(100);
  auto tax = [&](int kind, const PString<1>& taxable, const BcdReal& rate) {
    tables::LedgerTaxBase& b = e.Taxes[kind][0];
    // The rate is kept even when the bill is not taxable; base and tax are then left as newEntry
    // made them.
    b.Rate = rate;
    if (taxable.str() == "Y") {
      b.Base = subtotal;
      b.Tax = subtotal * rate / hundred;
    }
    return b.Tax;
  };
  const BcdReal state = tax(tables::kStateTax, header.StateTaxable, settings.StateTaxRate);
  const BcdReal federal = tax(tables::kFederalTax, header.FederalTaxable, settings.FederalTaxRate);
  // As printed: each amount rounded to cents, the total from the unrounded taxes.
  e.StateTax = state.rounded(2);
  e.FederalTax = federal.rounded(2);
  // Subtotal 10.00 with two taxes of 0.424 shows 0.42 twice, yet totals 10.848, so 10.85 and not
  // 10.84.
  e.Total = (subtotal + state + federal).rounded(2);
  return e;
}

ledger::Recorded recordInLedger(PartsContext& cx, const ledger::LedgerEntry& bill) {
  if (!cx.st.ledger) return ledger::Recorded::failed;
  keyfiles::FileService& fs = cx.files;
  platform::Clock& clock = cx.console().clock();
  const bool held = cx.st.postingHoldsLedger;
  if (!held && !lockPartsFileblock(cx, cx.st.ledger)) return ledger::Recorded::failed;
  const ledger::Recorded r = ledger::recordBill(fs, cx.st.ledger, bill, today(clock), now(clock));
  // Taken before the unlock, a further service call that could replace the failure.
  const std::string why = fs.lastFailure().line();
  if (!held) fs.unlockFileblock(cx.st.ledger);
  if (r == ledger::Recorded::added) flushPartsFiles(cx);
  if (r == ledger::Recorded::failed) {
    // Inside a posting the operator is told once its lines are settled.
    settlePosting(cx);
    cx.scr.waitAnyKey(kLedgerNotWritten, why);
  }
  return r;
}

}  // namespace ferrolin::parts
