// The receipt of a counter sale: the receipt header screen (customer, payment marks, sales
// person, terms, taxability), the printed receipt with its pages, taxes and total, the
// reprint question with its count-down, and the invoice number that every printed receipt
// takes.
#pragma once

#include <string>

#include "parts/state.h"

namespace ferrolin::parts {

// The amount of a bill line: unit price x quantity x (1 - discount / 100), rounded half
// away from zero to cents (the value printed and added up).
BcdReal lineAmount(const BillLine& line);

// The defaults of a fresh receipt header ("CASH", cash marked, state taxable, federal
// taxable unless there is no federal tax).
ReceiptHeader defaultReceiptHeader(const PartsSettings& settings);

// The whole receipt as printed once (lines ending in CR LF).
std::string receiptText(const Bill& bill, const ReceiptHeader& header,
                        const PartsSettings& settings, const Date1900& today,
                        std::int32_t invoiceNumber);

inline constexpr const char* kReceiptNotPrinted =
    "The receipt did not print. It waits for F5 (F8 cancels it).";
inline constexpr const char* kReceiptHeaderTitle =
    " Receipt Print Screen and Part Class Assignments ";

// The receipt header screen over the state's header: true when left with Esc (aborted).
// A receipt tried before and not printed keeps the header typed for it.
bool receiptHeaderScreen(PartsContext& cx);
// Prints the receipt of the waiting bill to LPT1, again while the operator asks for a
// reprint, under the invoice number it takes. True when the last print reached the
// printer whole; false, after a message, when the printer failed: the receipt's number is
// then kept for the next try. When no invoice number can be recorded (INVNUM.QVX cannot be
// written), nothing prints and the receipt waits for the next F5 with its header.
bool printReceipt(PartsContext& cx);

}  // namespace ferrolin::parts
