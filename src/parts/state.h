// The program-wide state of the parts section, and the services its routines are handed.
//
// The program shell owns one PartsState for the whole run (tests build as many as they
// like) and hands the parts routines a PartsContext: the state plus the screen utilities,
// the prompts and the record-file service it runs on.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "keyfiles/keyfiles.h"
#include "parts/password.h"
#include "parts/records.h"
#include "values/bcdreal.h"
#include "ui/kit.h"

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

  PartsSettings settings{};
  std::int32_t invoiceNumber = 0;  // the number printed on the next receipt
  PartsPassword password;          // empty = no password

  // The day the parts unit started; not advanced past midnight.
  Day1900 today = 0;
  Date1900 todayDate;  // the same date as day, month and year, for printing

  // Why the tables could not be opened at start-up: a line naming the file and the reason
  // ("PARTS1.DAT: permission denied"); empty when the operator refused to create one.
  std::string openFailure;

  // Consecutive lock conflicts met by retryAfterLockConflict.
  int lockConflicts = 0;

  // The parts menu's answer to its caller: true = call the menu again.
  bool stay = true;

  Bill bill;

  // A path in the data directory.
  std::string pathOf(std::string_view fileName) const;
};

// What every parts routine is handed.
struct PartsContext {
  prompts::Scrunit& scr;
  prompts::Prompts& prompts;
  keyfiles::FileService& files;
  PartsState& st;
  // F1 in the parts section's menus (the context help); empty = no help.
  ui::HelpHook help{};

  ui::Console& console();
};

// The start of the parts unit: fixes today's date (from the clock) and clears the bill.
void startPartsUnit(PartsState& st, platform::Clock& clock);

}  // namespace ferrolin::parts
