#include "prompts/prompts.h"

#include <string>

#include "tables/tables.h"
#include "ui/window.h"
#include "values/letter_case.h"

namespace ferrolin::prompts {

namespace {
constexpr int kBottomRow = 25;

// The question and a blank on row 25 until "Y" or "N" (either case) is typed, or Esc where
// it answers too; the row is cleared after. Gives 'Y', 'N' or 27.
char askOnBottomLine(Scrunit& scr, std::string_view question, bool escAnswers) {
  std::string shown(question);
  shown += ' ';
  scr.showBottomLine(shown);
  scr.flushKeyboard();
  char answer = 0;
  while (answer != 'Y' && answer != 'N' && !(escAnswers && answer == 27))
    answer = static_cast<char>(upperCase(keyChar(scr.readKey())));
  scr.showBottomLine("");
  return answer;
}
}  // namespace

Prompts::Prompts(Scrunit& scrunit, keyfiles::FileService& files, PrinterDevice& printer)
    : scr_(scrunit), files_(files), printer_(printer) {}

// --- questions -------------------------------------------------------------------------

bool Prompts::askYesNo(std::string_view question) {
  return askOnBottomLine(scr_, question, false) == 'Y';
}

char Prompts::askYesNoEsc(std::string_view question) {
  return askOnBottomLine(scr_, question, true);
}

bool Prompts::askBracketed(std::string_view question, int row, int col, std::uint8_t attr,
                           char defaultAnswer) {
  auto& s = scr_.screen();
  const char dflt = upperCase(defaultAnswer);
  std::string shown(question);
  if (dflt == 'Y' || dflt == 'N') {
    shown += " [";
    shown += dflt;
    shown += "] ";
  }
  // The question covers the rest of its row while it is asked; the row is put back after.
  const ui::WindowRect rest{col, row, platform::kScreenCols, row};
  const std::vector<platform::Cell> covered = ui::saveRect(s, rest);
  const int curCol = s.cursorCol(), curRow = s.cursorRow();
  const int cursorAt = std::min(col + static_cast<int>(shown.size()), platform::kScreenCols);
  // Blanked to the row's end, so that no text left on the row reads as part of the question.
  if (static_cast<int>(shown.size()) < platform::kScreenCols - col + 1)
    shown.resize(static_cast<std::size_t>(platform::kScreenCols - col + 1), ' ');
  s.writeAt(col, row, shown, attr);
  s.setCursorAbs(cursorAt, row);
  char answer = 0;
  while (answer != 'Y' && answer != 'N') {
    const KeyCode k = scr_.readKey();
    answer = static_cast<char>(upperCase(keyChar(k)));
    if (keyChar(k) == '\r' && (dflt == 'Y' || dflt == 'N')) answer = dflt;
  }
  ui::restoreRect(s, rest, covered);
  s.setCursorAbs(curCol, curRow);
  return answer == 'Y';
}

// --- lock conflicts --------------------------------------------------------------------

bool Prompts::lockConflictRetry(bool mayAsk) {
  return lockConflictRetry(files_.isamError(), files_.errorClass(), mayAsk);
}

bool Prompts::lockConflictRetry(int isamError, int errorClass, bool mayAsk) {
  if (isamError == 0 || errorClass != kLockConflictClass) {
    conflicts_ = 0;
    retry_ = false;
    return retry_;
  }
  ++conflicts_;
  if (conflicts_ <= kSilentLockRetries) {
    retry_ = true;
    return retry_;
  }
  // The 11th conflict in a row: a "Y" allows ten more silent retries.
  conflicts_ = 0;
  retry_ = mayAsk && askBracketed(kLockQuestion, kBottomRow, 1, 12, 'Y');
  return retry_;
}

bool Prompts::lockWithRetry(keyfiles::FileblockHandle fileblock) {
  for (;;) {
    files_.lockFileblock(fileblock);
    if (!lockConflictRetry(true)) break;
    // The pause is for the next attempt: a lock taken goes to work at once.
    scr_.console().delay(1);
  }
  return files_.fileServiceOk();
}

// --- fatal record-file error -----------------------------------------------------------

std::string fatalDetail(keyfiles::IsamError error, const keyfiles::FileFailure& failure) {
  std::string detail = failure.line();
  const std::string advice = tables::damageAdvice(error, failure);
  if (!advice.empty()) detail += (detail.empty() ? "" : "\n") + advice;
  return detail;
}

void Prompts::reportIsamError(int location, int isamError) {
  // The file and reason of the failure, taken before unlocking calls the service again.
  const keyfiles::FileFailure failure = files_.lastFailure();
  if (unlockRepairOrderFiles) unlockRepairOrderFiles();
  std::string message = "IsamError: " + std::to_string(isamError) +
                        " at Code/Location: " + std::to_string(location) + " " +
                        keyfiles::FileService::errorText(isamError);
  scr_.fatalAbort(message, fatalDetail(isamError, failure));
}

// --- printers --------------------------------------------------------------------------

bool Prompts::printerReady(int printerNumber) {
  constexpr int kChecks = 20, kReadsPerCheck = 21;
  for (int check = 0; check < kChecks; ++check) {
    std::uint8_t status = 0;
    for (int read = 0; read < kReadsPerCheck; ++read) {
      status = printer_.status(printerNumber);
      if (status == kPrinterReadyStatus) break;
    }
    if (status != kPrinterReadyStatus) return false;
  }
  return true;
}

void Prompts::bindPrinter(const std::string& name) {
  printer_.bind(name);
}

int Prompts::openPrinter() {
  return printer_.open();
}

int Prompts::closePrinter() {
  return printer_.close();
}

bool Prompts::printLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  return printWithRetry(line, "PUSH <ESC> TO CANCEL PRINT REQUEST ", false);
}

bool Prompts::printText(std::string_view text) {
  return printWithRetry(text, "PUSH <ESC> TO CANCEL LISTING ", true);
}

bool Prompts::printWithRetry(std::string_view bytes, std::string_view cancelLine, bool listing) {
  for (;;) {
    const int result = printer_.write(bytes);
    // Keys pressed while the printer worked answer nothing.
    scr_.flushKeyboard();
    if (result == 0) return true;
    scr_.showMessageLine(cancelLine, 1, 12);
    const std::string notice =
        listing ? "PRINTER ERROR " + std::to_string(result) + ", check printer and "
                : std::string("PRINTER ERROR, check printer and ");
    const KeyCode answer = scr_.waitAnyKey(notice, printer_.failureReason());
    if (keyChar(answer) == 27) return false;
  }
}

// --- start-up's turn at the data files -----------------------------------------------

void Prompts::useSetupTurn(platform::DataDirSetup* turn, const std::string& dataDir, int waitMs) {
  setupTurn_ = turn;
  setupDir_ = dataDir;
  setupWaitMs_ = waitMs;
}

void Prompts::shareSetupTurn() {
  if (setupTurn_ && !setupTurn_->share(setupDir_, setupWaitMs_))
    scr_.fatalAbort(platform::setupElsewhereText(setupDir_));
}

bool Prompts::takeSetupTurnAlone() {
  if (!setupTurn_ || setupTurn_->isAlone()) return false;
  if (!setupTurn_->alone(setupDir_, setupWaitMs_))
    scr_.fatalAbort(platform::setupElsewhereText(setupDir_));
  return true;
}

void Prompts::endSharedSetupTurn() {
  if (setupTurn_ && !setupTurn_->isAlone()) setupTurn_->release();
}

void showTableOpenFailure(Scrunit& scr, const tables::TableOpenFailure& failure) {
  constexpr std::uint8_t kAdviceColour = 0x0E;
  if (!failure.advice.empty()) {
    scr.showMessageLine(tables::kRebuildAdviceLead, 0, kAdviceColour);
    scr.showMessageLine(failure.advice, 1, kAdviceColour);
  }
  scr.waitAnyKey(failure.notice, failure.reason);
}

}  // namespace ferrolin::prompts
