// The prompts through which the repair-order side talks to the operator about things that
// go wrong outside the form being edited: yes/no questions, the retry of record-file calls
// that meet another station's lock, the fatal report of a record-file error with its
// location number, the printer ready test and the printer line output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "keyfiles/keyfiles.h"
#include "platform/datadir_lock.h"
#include "prompts/printer_output.h"
#include "prompts/scrunit.h"
#include "tables/tables.h"

namespace ferrolin::prompts {

// Error class of a lock conflict ("busy, worth retrying") in the record-file service.
// Told when a save of settings finds that another station saved its own change meanwhile:
// that change stays, this one is not written.
inline constexpr const char* kChangedAtAnotherStation =
    "Changed at another station meanwhile: NOT saved.  Check them and save again.";
inline constexpr int kLockConflictClass = 2;
// Silent retries before the operator is asked.
inline constexpr int kSilentLockRetries = 10;

// The lines under the fatal report of a failed record-file call: the file and the reason
// ("PARTS1.IX: ends early"), then, when the failure means damage, the table and the
// command that rebuilds it -- so that the way out stays on the terminal after the end.
std::string fatalDetail(keyfiles::IsamError error, const keyfiles::FileFailure& failure);

class Prompts {
 public:
  Prompts(Scrunit& scrunit, keyfiles::FileService& files, PrinterDevice& printer);

  // --- questions -----------------------------------------------------------------------

  // The question and one blank on row 25; keys typed ahead are discarded; only Y and N
  // (either case) answer. True for Y.
  bool askYesNo(std::string_view question);
  // As askYesNo, also Esc: gives 'Y', 'N' or 27.
  char askYesNoEsc(std::string_view question);
  // The bracketed question at col/row in the attribute. With a default of 'Y' or 'N' the
  // question is followed by " [", the default and "] ", and Enter gives the default;
  // defaultAnswer 0 shows the question alone. True for Y.
  bool askBracketed(std::string_view question, int row, int col, std::uint8_t attr,
                    char defaultAnswer);

  // --- lock conflicts ------------------------------------------------------------------

  // After a record-file call: true when the call is to be repeated. Ten consecutive lock
  // conflicts are retried silently, the 11th asks "Another user has this record locked.
  // Try again?" (when mayAsk; otherwise gives false). Reads the service's status.
  bool lockConflictRetry(bool mayAsk);
  // The same decision for a given status and its error class.
  bool lockConflictRetry(int isamError, int errorClass, bool mayAsk);
  // Locks the fileblock, retrying on lock conflicts; true when it is locked.
  bool lockWithRetry(keyfiles::FileblockHandle fileblock);
  int lockConflictCount() const { return conflicts_; }
  bool retryFlag() const { return retry_; }

  // --- fatal record-file error ---------------------------------------------------------

  // Unlocks both repair-order fileblocks (through the hook below), then ends the program
  // through fatalAbort with "IsamError: " + code + " at Code/Location: " + location + " "
  // + the code's text, followed by a line naming the file and the reason of the failure
  // ("RO_File.IX: no space left on device") when the service knows them and, when the
  // failure means damage, the lines naming the table and its rebuild command (fatalDetail).
  [[noreturn]] void reportIsamError(int location, int isamError);
  // Unlocks the repair-order side's two fileblocks; set by RoFiles::installUnlockHook
  // (repairorders/ro_files.cpp).
  std::function<void()> unlockRepairOrderFiles;

  // --- start-up's turn at the data files --------------------------------------------

  // A program sharing its data directory with other stations opens each table at start-up
  // in a turn shared with the other stations starting, and one station alone sets up the
  // tables that are missing (platform::DataDirSetup). The program gives its turn for its
  // start-up; null (a program alone on its directory) takes no turns.
  void useSetupTurn(platform::DataDirSetup* turn, const std::string& dataDir, int waitMs);
  // The shared turn, to open a table: ends the program, telling why, when another station is
  // setting up the data files.
  void shareSetupTurn();
  // The turn alone, before a missing table is offered for creation; ends the program as
  // above. True when taken just now: the table is then looked for again first, since the
  // other station may have made it meanwhile.
  bool takeSetupTurnAlone();
  // The shared turn given back once the table is open; the turn alone is kept.
  void endSharedSetupTurn();

  // --- printers ------------------------------------------------------------------------

  // Printer 0 (LPT1) or 1 (LPT2) is ready when 20 checks in a row see status 0x90; each
  // check reads the status up to 21 times.
  bool printerReady(int printerNumber);
  // The printer output: bound to "LPT1" or "LPT2"; open starts a job, close ends it.
  void bindPrinter(const std::string& name);
  const std::string& boundPrinter() const { return printer_.boundName(); }
  int openPrinter();
  int closePrinter();
  // What the printer's spooler said when the printout failed (PrinterDevice::failureReason),
  // for the line above a printer error notice; empty when it said nothing.
  std::string printerFailure() const { return printer_.failureReason(); }
  // Names the printout being printed, or the next one when the output is closed: its RO or
  // invoice number and kind, "RO-1001-mechanics", "RO-1001-customer", "receipt-20417",
  // "reorder-list", "typewriter". A PDF printer calls its file by it.
  void namePrintJob(const std::string& name) { printer_.nameJob(name); }
  // The text and CR LF to the printer output. On an error the operator is told and the
  // line is written again, unless the notice is answered with Esc. False when given up.
  bool printLine(std::string_view text);
  // The same for text without a line end.
  bool printText(std::string_view text);
  // The bytes to the printer output once, without a notice: the I/O result (0 = printed),
  // for the listings that report a failed line in words of their own.
  int writePrinter(std::string_view bytes) { return printer_.write(bytes); }
  // The printer output itself, for a printout written a buffer at a time (PrintBuffer).
  PrinterDevice& printerDevice() { return printer_; }

  static constexpr const char* kLockQuestion = "Another user has this record locked. Try again?";

 private:
  bool printWithRetry(std::string_view bytes, std::string_view cancelLine, bool listing);

  Scrunit& scr_;
  keyfiles::FileService& files_;
  PrinterDevice& printer_;
  std::int16_t conflicts_ = 0;
  bool retry_ = false;
  platform::DataDirSetup* setupTurn_ = nullptr;
  std::string setupDir_;
  int setupWaitMs_ = 0;
};

// A table that could not be opened or created, as every table's opening reports it: for
// damage the rebuild advice on message lines 1 and 2 (yellow), then the notice at the bottom
// with the reason line under it, until a key is pressed.
void showTableOpenFailure(Scrunit& scr, const tables::TableOpenFailure& failure);

// One table opened at start-up, in the stations' turn at the data files.
class TableOpening {
 public:
  explicit TableOpening(Prompts& prompts) : prompts_(prompts) { prompts_.shareSetupTurn(); }
  ~TableOpening() { prompts_.endSharedSetupTurn(); }
  TableOpening(const TableOpening&) = delete;
  TableOpening& operator=(const TableOpening&) = delete;
  bool takeAlone() { return prompts_.takeSetupTurnAlone(); }

 private:
  Prompts& prompts_;
};

}  // namespace ferrolin::prompts
