// The printouts the repair-order workflows ask for. The printing subsystem provides them (it
// builds on the repair orders, so they cannot call it directly); the program sets them at
// start-up. One left empty prints nothing.
#pragma once

#include <functional>

namespace ferrolin::ro {

struct RoPrintouts {
  // One copy of the mechanics order of the RO record buffer to the bound printer output.
  std::function<void()> printMechanicsOrder;
  // One copy of the customer repair order of the RO record buffer to the bound printer
  // output; its parts lines are posted to the inventory only when postParts is set (the
  // first copy of a print request), so a part leaves the stock once. The success flag.
  std::function<bool(bool postParts)> printCustomerRo;
};

}  // namespace ferrolin::ro
