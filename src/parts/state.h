// The program-wide state of the parts section, and the services its routines are handed.
//
// The program shell owns one PartsState for the whole run (tests build as many as they
// like) and hands the parts routines a PartsContext: the state plus the screen utilities,
// the prompts and the record-file service it runs on.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "keyfiles/keyfiles.h"
#include "parts/password.h"
#include "parts/records.h"
#include "ui/entryform.h"
#include "ui/kit.h"
#include "values/bcdreal.h"

namespace ferrolin::browser {
class RecordBrowser;
}
namespace ferrolin::keyfiles {
class FileIo;
}
namespace ferrolin::platform {
class Clock;
}
namespace ferrolin::prompts {
class Scrunit;
class Prompts;
}  // namespace ferrolin::prompts
namespace ferrolin::ui {
class Console;
}

namespace ferrolin::parts {

// One line of the counter bill (kept in memory only).
struct BillLine {
  std::string LineDescription;         // the part's description padded (or cut) to 30
  std::string LinePartNo;              // the part number padded to 20 (special order: as typed)
  keyfiles::RecordRef LineRecord = 0;  // the part's record in PARTS1; 0 for a special order
  std::int16_t LineQty = 0;            // quantity sold; negative = returned to stock
  BcdReal LineDiscount;                // percent discount of this line
  BcdReal LineUnitPrice;               // unit price of this line
  BcdReal LineUnitCost;                // the part's cost price when sold (for the ledger)
  std::uint8_t SpecialOrder = 0;       // 1 = special order, never taken from inventory
};

// The bill of the counter sale that waits for its receipt. Lines 1..itemCount are the sale
// lines in the order entered; line 0 is the scratch line of the repair-order parts lookup.
struct Bill {
  static constexpr int kMaxItems = 100;
  std::int16_t itemCount = 0;
  std::array<BillLine, kMaxItems + 1> lines{};

  void clear() { *this = Bill{}; }
};

// The working areas of the part form, cleared (all bytes zero) before every pass: the part
// shown, the sale line typed beside it and the copy of the part as it was read, against
// which a change is checked before it is written.
struct PartSaleLine {
  PString<20> PartNumberEntry;   // the part number as typed (normalised on leaving it)
  PString<30> FoundDescription;  // the description of the part found
  std::int16_t SaleQty = 0;      // quantity for this sale; negative = a return
  PString<10> UnitPriceText;     // the price as typed: a number, or W, C or R
  BcdReal UnitPrice;
  BcdReal AmountDue;            // unit price x quantity x (1 - discount / 100), unrounded
  keyfiles::RecordRef Ref = 0;  // record number of the part shown (0 = none)
  bool SpecialOrder = false;    // a part not kept in stock, described by hand
  bool NewEntry = false;        // add/edit: the number was not on file
  bool BelowCost = false;       // the amount due is less than cost x quantity
};

struct PartWorkArea {
  PartRecord part{};
  PartSaleLine line{};
  PartRecord snapshot{};
  bool haveSnapshot = false;  // the part shown was read from PARTS1

  void clear() {
    *this = PartWorkArea{};
    line.UnitPriceText = "0.00";
  }
};

struct PartsContext;

// The parts-menu items whose screens other parts of the program provide. Where they are set:
// Program::installCounterFunctions (program/counter_functions.cpp), the typewriter in the
// Program's constructor (program/program.cpp). An item whose function is left empty says on
// the bottom line that it is not available and goes back to the menu.
struct PartsMenuHooks {
  // "Search for Parts"; empty: the parts are looked up on the search/sell form, not sold.
  std::function<void(PartsContext&)> retailSale;
  std::function<void(PartsContext&)> reorderList;          // "Reorder List"
  std::function<void(PartsContext&)> inventoryPrintout;    // "Inventory Printout"
  std::function<void(PartsContext&)> erasedItemsPrintout;  // "Erased Items Printout"
  std::function<void(PartsContext&)> noSalePrintout;       // "NOT-SOLD Printout for N Days"
  std::function<void(PartsContext&)> receiptNotes;         // "Notes for Receipts"
  std::function<void(PartsContext&)> setupFunctions;       // "Setup Functions" (password first)
  std::function<void(PartsContext&)> typewriter;           // "Typewriter Emulator Function"
  // F5 with a bill waiting: the receipt header screen (true = left with Esc), then the
  // receipt itself unless the header was abandoned.
  std::function<bool(PartsContext&)> receiptHeaderScreen;
  // True when the receipt reached the printer; false keeps the bill waiting.
  std::function<bool(PartsContext&)> printReceipt;
};

// The receipt header of the waiting bill (158 bytes, in memory only), filled by the receipt
// header screen.
//   OFFSET  SIZE  FIELD
//   0       21    CustomerName      string[20], "CASH" by default
//   21      81    CustomerAddress   string[80]
//   102     2     CashMark          string[1], "X" by default
//   104     2     PaidMark          string[1]
//   106     2     ChargeMark        string[1]
//   108     2     ReceivedMark      string[1], no field on the screen
//   110     2     ReturnedMark      string[1]
//   112     21    SalesPerson       string[20]
//   133     21    Terms             string[20]
//   154     2     StateTaxable      string[1], "Y" by default
//   156     2     FederalTaxable    string[1], "N" without federal tax, else "Y"
struct ReceiptHeader {
  PString<20> CustomerName;
  PString<80> CustomerAddress;
  PString<1> CashMark;
  PString<1> PaidMark;
  PString<1> ChargeMark;
  PString<1> ReceivedMark;
  PString<1> ReturnedMark;
  PString<20> SalesPerson;
  PString<20> Terms;
  PString<1> StateTaxable;
  PString<1> FederalTaxable;
};
static_assert(sizeof(ReceiptHeader) == 158 && alignof(ReceiptHeader) == 1);

struct PartsState {
  // Directory of the parts files; empty = the current directory (where the program keeps
  // its data). Tests point it at a scratch directory.
  std::string dataDir;
  // File access for the small files (CLASS1.QVX, INVNUM.QVX, WWX99.@@1, Deleted.Dat);
  // nullptr = the host's files. Not owned.
  keyfiles::FileIo* io = nullptr;

  // The two parts tables, open from start-up to shutdown.
  keyfiles::FileblockHandle parts1 = nullptr;
  keyfiles::FileblockHandle reorder1 = nullptr;
  // The ledger of printed bills (LEDGER1), opened with the parts tables: a receipt's entry
  // and a repair order's are written with the stock they post, as one change.
  keyfiles::FileblockHandle ledger = nullptr;

  PartsSettings settings{};
  // CLASS1.QVX as last read or written here: a save finds out from it whether another
  // station changed the file meanwhile.
  PartsSettings settingsRead{};
  bool settingsKnown = false;
  std::int32_t invoiceNumber = 0;  // the number printed on the next receipt
  // A starting invoice number set on the receipt-control screen whose save failed (0 =
  // none): the next receipt still counts from it when it lies above the file's.
  std::int32_t invoiceNotSaved = 0;
  PartsPassword password;  // empty = no password

  // The day the parts unit started; not advanced past midnight.
  Day1900 today = 0;
  Date1900 todayDate;  // the same date as day, month and year, for printing

  // Why the tables could not be opened at start-up: a line naming the file and the reason
  // ("PARTS1.DAT: permission denied"); empty when the operator refused to create one.
  std::string openFailure;
  // The same, followed for a damaged table by the lines naming it and its rebuild command:
  // what the fatal abort of the start-up keeps on the terminal.
  std::string openFailureReport;

  // Consecutive lock conflicts met by retryAfterLockConflict.
  int lockConflicts = 0;

  // A posting of several lines is in progress (StockPosting): the flush of each line waits
  // for the posting's end, which flushes once when a line asked for it; the tables the
  // posting holds locked for its lines.
  int postingDepth = 0;
  bool postingFlushDue = false;
  bool postingHoldsParts = false;
  bool postingHoldsReorder = false;
  bool postingHoldsLedger = false;

  // What a change has to tell while it holds its table locks: a beep, a text on row 25, a
  // timed wait or a notice that waits for a key. Held while heldNoticeDepth > 0 and told,
  // in order, once the change has given its locks back (HeldNotices, partsfiles.h), so
  // that no other station waits on a tone or a notice of this one.
  struct HeldNotice {
    bool beep = false;
    std::string row25;           // written at row 25, column 1, before the wait
    int pauseMs = 0;             // a timed wait
    std::string notice, detail;  // a notice that waits for a key (empty: none)
  };
  std::vector<HeldNotice> heldNotices;
  int heldNoticeDepth = 0;

  // The parts menu's answer to its caller: true = call the menu again.
  bool stay = true;

  Bill bill;
  ReceiptHeader receiptHeader{};
  // The number of the waiting bill's receipt when it was printed and did not reach the
  // printer (0 = not tried): the next try prints it under the same number and header.
  std::int32_t unprintedInvoice = 0;
  // The waiting bill's receipt could not take an invoice number (INVNUM.QVX could not be
  // written): it printed nothing, and the next try keeps the header typed for it.
  bool receiptHeaderKept = false;
  // The waiting sale is done with (printed or discarded): bill and header cleared.
  void clearWaitingSale() {
    bill.clear();
    receiptHeader = ReceiptHeader{};
    unprintedInvoice = 0;
    receiptHeaderKept = false;
  }

  // The part form's working areas.
  PartWorkArea work;

  // The screens of the parts menu that other parts of the program provide.
  PartsMenuHooks menu;

  // A path in the data directory.
  std::string pathOf(std::string_view fileName) const;
};

// The attributes of the browse lists, from the program's colour scheme.
struct BrowseColours {
  std::uint8_t normal = 0x07;    // rows not highlighted
  std::uint8_t selected = 0x70;  // the highlighted row
  std::uint8_t header = 0x0F;    // the column-header line
  std::uint8_t frame = 0x1A;     // the window's frame and title
};

// What every parts routine is handed.
struct PartsContext {
  prompts::Scrunit& scr;
  prompts::Prompts& prompts;
  keyfiles::FileService& files;
  PartsState& st;
  // F1 in the parts section's menus (the context help); empty = no help.
  ui::HelpHook help{};
  // The program's record browser with its key table; nullptr = no browsing.
  browser::RecordBrowser* browser = nullptr;
  // The program's entry-form settings (hot keys, colours, idle routine); nullptr = the
  // kit's defaults with End as the accept key.
  const ui::FormSettings* forms = nullptr;
  BrowseColours browseColours{};
  // The program's version text, shown in the parts banner after "ver. ".
  std::string versionText{};

  ui::Console& console();
};

// The start of the parts unit: fixes today's date (from the clock) and clears the bill.
void startPartsUnit(PartsState& st, platform::Clock& clock);

}  // namespace ferrolin::parts
