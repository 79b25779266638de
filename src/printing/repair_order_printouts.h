// The two printouts of a repair order: the mechanics order for the shop floor and the
// itemised customer repair order with the shop's header, taxes and total. Both print the
// repair order in the RO record buffer, one copy per call, to the printer output as it is
// bound (the workflow binds it to LPT1 or LPT2 and loops over the copies), and end with the
// shop's own message lines framed by its printer codes.
//
// Every line goes through printLine and every code through printText of the prompts, so a
// printer that fails in the middle is asked about line by line and the printout goes on with
// the next line once the operator has answered.
//
// A customer repair order that printed is also the moment it is billed: each printed parts
// line is sold through the parts side and the bill goes into the ledger, once per print
// request and only after the request printed (billCustomerRo).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ledger/ledger.h"
#include "parts/records.h"
#include "parts/state.h"
#include "printing/printed_messages.h"
#include "prompts/prompts.h"
#include "prompts/scrunit.h"
#include "repairorders/repair_order.h"
#include "repairorders/ro_printout_hooks.h"
#include "repairorders/ro_state.h"

namespace ferrolin::printing {

// ---- the lines (pure) -------------------------------------------------------------------

// The 35 lines of the mechanics order before its message section.
std::vector<std::string> mechanicsOrderLines(const ro::RepairOrder& ro);

// The company header of the customer repair order, centred in the header width: empty
// address lines 2 and 3 take no line, the other fields leave an empty line when empty.
std::vector<std::string> companyHeaderLines(const parts::PartsSettings& settings);

// The seven lines of the customer and vehicle block. The VIN as printed (padded to 17) is
// written back into the record, which the workflow stores after printing.
std::vector<std::string> customerBlockLines(ro::RepairOrder& ro);

// The parts cell of a parts line; empty when the line has no part number.
std::string partsCell(const ro::PartsLine& line);
// The labor cell of a labor line; empty when the line has no procedure text.
std::string laborCell(const ro::LaborLine& line);
// Table row n (1..28): the parts cell of parts line n, then the labor cell of labor line n
// (rows 1..17) or the charge totals (rows 22..28).
std::string customerTableRow(const ro::RepairOrder& ro, int n);

// The three lubricant lines and the tax and total lines after the table.
std::vector<std::string> customerTotalLines(const ro::RepairOrder& ro);

// ---- printing ---------------------------------------------------------------------------

// What the printouts work with: the screen (for the standby notice), the prompts (printer
// lines), the RO record buffer, the printed messages and the parts side (company header and
// the inventory the parts are posted to).
struct RoPrintContext {
  prompts::Scrunit& scr;
  prompts::Prompts& prompts;
  ro::RoState& ro;
  const PrintedMessages& messages;
  parts::PartsContext parts;
};

// One copy of the mechanics order of the RO record buffer.
void printMechanicsOrder(RoPrintContext& cx);

// One copy of the customer repair order of the RO record buffer. True when every line and
// code reached the printer; false when one was given up.
bool printCustomerRo(RoPrintContext& cx);

// The ledger entry of the customer repair order as it prints: the amounts of its totals
// block rounded to cents as printed, the taxes with the rates in force and the amounts they
// were computed on.
ledger::LedgerEntry repairOrderEntry(const ro::RepairOrder& ro, const ro::TaxFractions& rates);

// The bill of a customer repair order that printed: every parts line's quantity taken out of
// the inventory and the ledger entry (first, or an adjustment of a changed order) written,
// as one change of the parts tables and the ledger.
void billCustomerRo(RoPrintContext& cx);

// The hooks the repair-order workflows call, on the given context (which must outlive them).
ro::RoPrintoutHooks roPrintoutHooksFor(RoPrintContext& cx);

}  // namespace ferrolin::printing
