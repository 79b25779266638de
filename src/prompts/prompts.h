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
#include "prompts/printer_output.h"
#include "prompts/scrunit.h"

namespace ferrolin::prompts {

// Error class of a lock conflict ("busy, worth retrying") in the record-file service.
// Told when a save of settings finds that another station saved its own change meanwhile:
// that change stays, this one is not written.
inline constexpr const char* kChangedAtAnotherStation =
    "Changed at another station meanwhile: NOT saved.  Check them and save again.";
inline constexpr int kLockConflictClass = 2;
// Silent retries before the operator is asked.
inline constexpr int kSilentLockRetries = 10;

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
  // ("RO_File.IX: no space left on device") when the service knows them.
  [[noreturn]] void reportIsamError(int location, int isamError);
  // Set by the repair-order side: unlocks its two fileblocks.
  std::function<void()> unlockRepairOrderFiles;

  // --- start-up's setting up of the data files --------------------------------------

  // Set by a program that shares its data directory with other stations; called before a
  // table that does not exist is offered for creation. This station becomes the only one
  // setting up the data files, or the program ends, telling why, when another station is
  // setting them up. True when the turn was taken just now: the table is then looked for
  // again first, since the other station may have made it meanwhile.
  std::function<bool()> setUpDataFilesAlone;
  bool takeSetupTurn() { return setUpDataFilesAlone && setUpDataFilesAlone(); }

  // --- printers ------------------------------------------------------------------------

  // Printer 0 (LPT1) or 1 (LPT2) is ready when 20 checks in a row see status 0x90; each
  // check reads the status up to 21 times.
  bool printerReady(int printerNumber);
  // The printer output: bound to "LPT1" or "LPT2"; open starts a job, close ends it.
  void bindPrinter(const std::string& name);
  const std::string& boundPrinter() const { return printer_.boundName(); }
  int openPrinter();
  int closePrinter();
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

  static constexpr const char* kLockQuestion = "Another user has this record locked. Try again?";

 private:
  bool printWithRetry(std::string_view bytes, std::string_view cancelLine, bool listing);

  Scrunit& scr_;
  keyfiles::FileService& files_;
  PrinterDevice& printer_;
  std::int16_t conflicts_ = 0;
  bool retry_ = false;
};

}  // namespace ferrolin::prompts
