/*
 * Runs the counter sale as a loop: the part form fills the shared working area, the clerk chooses
 * what to do with the line, and an accepted line is copied to the bill and posted to stock.
 * Nothing reaches the bill before M or P is pressed. Leaving the loop clears the working area but
 * not the bill, which keeps its earlier lines.
 */
#include "parts/retail_sale.h"

#include <string>

#include "parts/inventory.h"
#include "parts/partform.h"
#include "parts/partsfiles.h"
#include "prompts/scrunit.h"
#include "ui/textscreen.h"
#include "values/letter_case.h"

namespace ferrolin::parts {

namespace {

constexpr std::uint8_t kOptionsColour = 14;

// The OPTIONS prompt after an accepted line: 'M', 'P', 'C' or Esc (27).
char saleOption(PartsContext& cx) {
  ui::TextScreen& s = cx.scr.screen();
  for (;;) {
    s.writeAt(1, 20, kSaleOptions, kOptionsColour);
    s.setCursorAbs(79, 20);
    const KeyCode k = cx.scr.readKey();
    s.writeAt(1, 20, std::string(78, ' '), kOptionsColour);
    const char c = static_cast<char>(upperCase(keyChar(k)));
    // An extended key is refused even if its character part reads as one of the letters.
    if (!isExtendedKey(k) && (c == 'M' || c == 'P' || c == 'C' || c == 27)) return c;
    cx.scr.showErrorLine("You must enter an M, P or C only. Please try again");
  }
}

// The next line's place on the bill: past 100 lines the new line replaces line 100.
int nextLine(PartsContext& cx, bool warnNearLimit) {
  Bill& b = cx.st.bill;
  ++b.itemCount;
  if (warnNearLimit && b.itemCount > 95)
    cx.scr.showErrorLine("WARNING you may not add more than 100 items per bill");
  if (b.itemCount > Bill::kMaxItems) {
    cx.scr.showErrorLine("WARNING items limit exceeded. Items being deleted");
    b.itemCount = Bill::kMaxItems;
  }
  return b.itemCount;
}

}  // namespace

void addSaleLine(PartsContext& cx, int n) {
  const PartWorkArea& w = cx.st.work;
  BillLine& l = cx.st.bill.lines[static_cast<std::size_t>(n)];
  // Resetting first leaves nothing behind from a line that is being replaced.
  l = BillLine{};
  l.LineDescription = padTo(w.part.PartDescription.str(), 30);
  l.LinePartNo = padTo(w.part.PartNo.str(), 20);
  l.LineRecord = w.line.Ref;
  l.LineQty = w.line.SaleQty;
  l.LineUnitPrice = w.line.UnitPrice;
  l.LineUnitCost = w.part.CostPrice;
  l.LineDiscount = w.part.DefaultDiscount;
  l.SpecialOrder = w.line.SpecialOrder ? 1 : 0;
  // The posting is given only the line number, so the bill line has to be complete before this
  // call.
  adjustInventory(cx, n);
}

void retailSale(PartsContext& cx) {
  refreshPartsSettings(cx);  // the sales taxes as stored now, also by another station
  for (;;) {
    const auto transaction = [&cx] {
      cx.scr.screen().writeAt(50, 2, "Transaction # " + std::to_string(cx.st.bill.itemCount + 1),
                              cx.scr.screen().textAttr());
    };
    const PartFormResult r = partForm(cx, PartFormMode::searchSell, transaction);
    // Quitting an empty form ends the sale, while quitting a form with entries drops only that
    // line and starts a new one.
    if (r.quit && r.quitEmpty) break;
    if (r.quit) continue;  // the line is cancelled
    const char answer = saleOption(cx);
    if (answer == 27) break;
    if (answer == 'C') continue;
    // The limit warning is asked for only with M, since P adds no further line.
    addSaleLine(cx, nextLine(cx, answer == 'M'));
    if (answer == 'P') break;
  }
  cx.st.work.clear();
}

}  // namespace ferrolin::parts
