// The printout hooks of the repair-order workflows. The printing subsystem provides them (it
// builds on the repair orders, so they cannot call it directly): printing::roPrintoutHooksFor
// (printing/repair_order_printouts.cpp). Where they are set: Program::startUp, step 21
// (program/program.cpp), into Program::roPrintoutHooks; each workflow gets them in its
// RoContext from Program::installRepairOrderFunctions (program/main_menu.cpp). One left
// empty prints nothing.
#pragma once

#include <functional>

namespace ferrolin::ro {

struct RoPrintoutHooks {
  // One copy of the mechanics order of the RO record buffer to the bound printer output.
  std::function<void()> printMechanicsOrder;
  // One copy of the customer repair order of the RO record buffer to the bound printer
  // output. True when every line of it reached the printer (none was given up with Esc).
  std::function<bool()> printCustomerRo;
  // After a print request whose first copy printed whole (and whose spooler, if any, ended
  // well): the bill of the RO record buffer -- its parts lines leave the stock and the
  // ledger records it -- as one change. Not called for a request that did not print.
  std::function<void()> billCustomerRo;
};

}  // namespace ferrolin::ro
