// The parts side's share of the ledger: the entry of a printed receipt, and the writing of
// any printed bill's entry under the ledger's lock -- inside a stock posting (the customer
// repair order's parts) with its locks and its one flush, else as a change of its own.
#pragma once

#include <cstdint>

#include "ledger/ledger.h"
#include "parts/state.h"

namespace ferrolin::parts {

inline constexpr const char* kLedgerNotWritten =
    "ERROR, the ledger could not be written: this bill is missing from the reports.";

// The ledger entry of the receipt as receiptText prints it: the subtotal as parts, the
// lines' cost, "Local Tax:" as the state tax and the federal tax, each with its rate and
// the subtotal it was computed on.
ledger::LedgerEntry receiptEntry(const Bill& bill, const ReceiptHeader& header,
                                 const PartsSettings& settings, std::int32_t invoiceNumber);

// Records a printed bill in the ledger, dated now (see ledger::recordBill). A failure is
// told to the operator; the bill has printed all the same.
ledger::Recorded recordInLedger(PartsContext& cx, const ledger::LedgerEntry& bill);

}  // namespace ferrolin::parts
