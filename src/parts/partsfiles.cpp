#include "parts/partsfiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "keyfiles/fileio.h"
#include "platform/clock.h"
#include "platform/datadir_lock.h"
#include "platform/files.h"
#include "prompts/prompts.h"
#include "prompts/scrunit.h"
#include "tables/ledger_record.h"
#include "tables/tables.h"

namespace ferrolin::parts {

using keyfiles::FileblockHandle;
using keyfiles::FileIo;
using keyfiles::KeyDescription;
using keyfiles::RecordRef;
namespace codes = keyfiles::codes;

// ---- state and context ------------------------------------------------------------------

std::string PartsState::pathOf(std::string_view fileName) const {
  if (dataDir.empty()) return std::string(fileName);
  std::string p = dataDir;
  if (p.back() != '/') p += '/';
  p += fileName;
  return p;
}

ui::Console& PartsContext::console() {
  return scr.console();
}

void startPartsUnit(PartsState& st, platform::Clock& clock) {
  platform::CalendarDate d = clock.today();
  st.today = dayNumber(d.day, d.month, d.year);
  st.todayDate = Date1900{d.day, d.month, d.year};
  st.bill.clear();
}

// ---- small-file access ------------------------------------------------------------------

namespace {

FileIo& ioOf(PartsState& st) {
  return st.io ? *st.io : keyfiles::HostFileIo::instance();
}

// Reads at most maxBytes of a file. 0, or -errno (-ENOENT when it does not exist).
int readFileBytes(PartsState& st, const std::string& path, std::string& out, std::size_t maxBytes) {
  FileIo& io = ioOf(st);
  out.clear();
  int h = io.open(path, FileIo::Mode::ReadOnly);
  if (h < 0) return h;
  long long size = io.size(h);
  if (size < 0) {
    io.close(h);
    return static_cast<int>(size);
  }
  std::size_t want =
      static_cast<std::size_t>(size) < maxBytes ? static_cast<std::size_t>(size) : maxBytes;
  out.resize(want);
  std::size_t got = 0;
  while (got < want) {
    long long n = io.read(h, out.data() + got, want - got, static_cast<long long>(got));
    if (n < 0) {
      io.close(h);
      out.clear();
      return static_cast<int>(n);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  io.close(h);
  return 0;
}

// Rewrites a small file whole, in one step: a failed save leaves what was there before.
// The stage that failed is reported: 1 = create, 2 = write or close.
// The new file keeps the access of the one it replaces, without the bits in `withheld`; the
// host's reason of a failure goes to osError when given.
int replaceSmallFile(PartsState& st, const std::string& path, std::string_view bytes,
                   unsigned withheld = 0, int* osError = nullptr) {
  return keyfiles::replaceWholeFile(ioOf(st), path, bytes.data(), bytes.size(), osError, withheld);
}

}  // namespace

std::string smallFilePath(PartsState& st, std::string_view fileName) {
  std::string path = st.pathOf(fileName);
  std::string found = ioOf(st).find(path);
  return found.empty() ? path : found;
}

// ---- tables -----------------------------------------------------------------------------

PartRecord classMarkerRecord(int n) {
  PartRecord r{};
  r.PartNo = std::to_string(n) + "-";
  r.PartDescription = kMarkerDescription;
  return r;
}

namespace {

// The question before a table is created; none: the table is made without one.
struct TableTexts {
  const char* createQuestion;
};

constexpr TableTexts kPartsTexts{"Parts file does not exist. Create new one? -Y/N"};
constexpr TableTexts kReorderTexts{"Reorder file does not exist. Create new one? -Y/N"};
// The ledger is made without a question: a shop that has none yet simply starts one.
constexpr TableTexts kLedgerTexts{nullptr};

// Adds the sixteen class markers to a freshly created PARTS1 and closes it again.
void addClassMarkers(PartsContext& cx, const std::string& name) {
  keyfiles::FileService& fs = cx.files;
  FileblockHandle fb = nullptr;
  fs.openFileblock(fb, name, false, false, false, true);
  if (!fs.fileServiceOk()) {
    cx.scr.fatalAbort("Unable to Initialize correctly, call QVX!! 88-999 ");
  }
  if (!lockPartsFileblock(cx, fb)) {
    cx.scr.fatalAbort("Unable to Initialize correctly, call QVX!! 88-999 ");
  }
  for (int n = 1; n <= kClassCount; ++n) {
    PartRecord marker = classMarkerRecord(n);
    RecordRef r = 0;
    fs.addRecord(fb, r, &marker);
    if (fs.fileServiceOk()) fs.addKey(fb, kPartsKeyPartNo, r, partKey(marker.PartNo.view()));
    if (fs.fileServiceOk()) {
      fs.addKey(fb, kPartsKeyDescription, r, descriptionKey(marker.PartDescription.view()));
    }
    if (!fs.fileServiceOk()) cx.scr.fatalAbort("Error adding initial record data 990-00");
  }
  fs.unlockFileblock(fb);
  fs.closeFileblock(fb);
}

// The notice for a table that cannot be opened or created, with the line naming the file
// and the reason (tables::tableOpenFailure).
void reportOpenFailure(PartsContext& cx, const tables::TableRule& rule, keyfiles::IsamError err,
                       const keyfiles::FileFailure& failure) {
  const tables::TableOpenFailure f =
      tables::tableOpenFailure(rule, err, failure, cx.st.pathOf(rule.baseName));
  cx.st.openFailure = f.reason;
  cx.st.openFailureReport = f.report;
  prompts::showTableOpenFailure(cx.scr, f);
}

bool openTable(PartsContext& cx, FileblockHandle& handle, const TableTexts& t,
               const tables::TableRule& rule) {
  const bool parts = &rule == &tables::partsRule();
  keyfiles::FileService& fs = cx.files;
  const std::string name = cx.st.pathOf(rule.baseName);
  prompts::TableOpening turn(cx.prompts);
  for (;;) {
    fs.openFileblock(handle, name, false, false, false, true);
    keyfiles::IsamError err = fs.isamError();
    keyfiles::FileFailure failure = fs.lastFailure();
    if (err == codes::kOk) {
      err = tables::checkOpenedTable(fs, handle, name, rule, failure);
      if (err == codes::kOk) return true;
    }
    handle = nullptr;
    if (err != codes::kFileNotFound) {
      reportOpenFailure(cx, rule, err, failure);
      return false;
    }
    if (turn.takeAlone()) continue;
    if (t.createQuestion && !cx.prompts.askYesNo(t.createQuestion)) return false;
    fs.createFileblock(name, rule.recordLength, rule.keyCount, rule.keyDescription());
    if (!fs.fileServiceOk()) {
      // The operator agreed to a new table that cannot be made here: say why.
      reportOpenFailure(cx, rule, fs.isamError(), fs.lastFailure());
      return false;
    }
    if (parts) addClassMarkers(cx, name);
  }
}

}  // namespace

bool openPartsFiles(PartsContext& cx) {
  cx.st.openFailure.clear();
  cx.st.openFailureReport.clear();
  if (!openTable(cx, cx.st.parts1, kPartsTexts, tables::partsRule())) return false;
  if (!openTable(cx, cx.st.reorder1, kReorderTexts, tables::reorderRule())) {
    cx.files.closeFileblock(cx.st.parts1);
    cx.st.parts1 = nullptr;
    return false;
  }
  if (!openTable(cx, cx.st.ledger, kLedgerTexts, tables::ledgerRule())) {
    cx.files.closeFileblock(cx.st.reorder1);
    cx.files.closeFileblock(cx.st.parts1);
    cx.st.parts1 = cx.st.reorder1 = nullptr;
    return false;
  }
  cx.files.setSequentialAccess(cx.st.parts1, kPartsKeyPartNo, true);
  return true;
}

void closePartsFiles(PartsContext& cx) {
  keyfiles::FileService& fs = cx.files;
  if (cx.st.parts1) {
    fs.closeFileblock(cx.st.parts1);
    if (!fs.fileServiceOk())
      cx.scr.waitAnyKey("ERROR ERROR--> PARTS Data may be corrupt.", fs.lastFailure().line());
  }
  if (cx.st.reorder1) {
    fs.closeFileblock(cx.st.reorder1);
    if (!fs.fileServiceOk())
      cx.scr.waitAnyKey("ERROR ERROR--> REORDER Data may be corrupt.", fs.lastFailure().line());
  }
  if (cx.st.ledger) {
    fs.closeFileblock(cx.st.ledger);
    if (!fs.fileServiceOk())
      cx.scr.waitAnyKey("ERROR ERROR--> LEDGER Data may be corrupt.", fs.lastFailure().line());
  }
  fs.stopFileService();
}

bool preparePartsSide(PartsContext& cx) {
  loadInvoiceNumber(cx);
  loadPartsPassword(cx);
  if (!openPartsFiles(cx)) return false;
  loadPartsSettings(cx);
  return true;
}

// ---- locks ------------------------------------------------------------------------------

bool lockPartsFileblock(PartsContext& cx, FileblockHandle fileblock) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    cx.files.lockFileblock(fileblock);
    if (cx.files.fileServiceOk()) return true;
    // The pause is for the next attempt: a lock taken goes to work at once.
    cx.console().delay(1);
  }
  partsNotice(cx, "ERROR- the file has been locked by another user, ABORTING ");
  return false;
}

void partsNotice(PartsContext& cx, const std::string& text, const std::string& detail) {
  if (cx.st.heldNoticeDepth > 0) {
    cx.st.heldNotices.push_back({false, {}, 0, text, detail});
    return;
  }
  settlePosting(cx);
  cx.scr.waitAnyKey(text, detail);
}

void partsTimedText(PartsContext& cx, bool beep, const std::string& row25, int ms) {
  if (cx.st.heldNoticeDepth > 0) {
    cx.st.heldNotices.push_back({beep, row25, ms, {}, {}});
    return;
  }
  settlePosting(cx);
  if (beep) cx.scr.beep();
  if (!row25.empty()) {
    ui::TextScreen& s = cx.scr.screen();
    s.writeAt(1, 25, row25, s.textAttr());
  }
  cx.console().present();
  cx.console().delay(ms);
}

void HeldNotices::tell() {
  if (told_) return;
  told_ = true;
  if (--cx_.st.heldNoticeDepth > 0) return;  // an outer change tells them
  std::vector<PartsState::HeldNotice> held = std::move(cx_.st.heldNotices);
  cx_.st.heldNotices.clear();
  for (const PartsState::HeldNotice& n : held) {
    if (n.notice.empty())
      partsTimedText(cx_, n.beep, n.row25, n.pauseMs);
    else
      partsNotice(cx_, n.notice, n.detail);
  }
}

bool retryAfterLockConflict(PartsContext& cx, bool mayAsk) {
  if (cx.files.fileServiceOk() || cx.files.errorClass() != prompts::kLockConflictClass) {
    cx.st.lockConflicts = 0;
    return false;
  }
  if (++cx.st.lockConflicts <= 100) return true;
  cx.st.lockConflicts = 0;
  if (!mayAsk) return false;
  settlePosting(cx);
  return cx.prompts.askYesNo("Another station has this record locked. Try Again (Y/N)? ");
}

void releasePostingLocks(PartsContext& cx) {
  if (cx.st.postingHoldsLedger) cx.files.unlockFileblock(cx.st.ledger);
  cx.st.postingHoldsLedger = false;
  if (cx.st.postingHoldsReorder) cx.files.unlockFileblock(cx.st.reorder1);
  if (cx.st.postingHoldsParts) cx.files.unlockFileblock(cx.st.parts1);
  cx.st.postingHoldsReorder = cx.st.postingHoldsParts = false;
}

namespace {
// The write-back itself, also in the middle of a posting.
bool reportNotWritten(PartsContext& cx);

bool flushNow(PartsContext& cx) {
  cx.files.flushAllFileblocks();
  if (cx.files.fileServiceOk()) return true;
  return reportNotWritten(cx);
}

bool reportNotWritten(PartsContext& cx) {
  const keyfiles::IsamError code = cx.files.isamError();
  const std::string concerned = cx.files.lastFailure().line();
  // Not written means not written: nothing of it is kept to land with a later change.
  cx.files.rollbackTransaction();
  partsNotice(
      cx,
      "DISK or DOS error (" + std::to_string(code) + "), parts files not written. Check the disk!",
      concerned);
  return false;
}
}  // namespace

void settlePosting(PartsContext& cx) {
  if (cx.st.postingDepth == 0) return;
  if (cx.st.postingFlushDue) {
    cx.st.postingFlushDue = false;
    flushNow(cx);
  }
  releasePostingLocks(cx);
}

bool commitPartsChange(PartsContext& cx) {
  cx.files.commitTransaction();
  if (!cx.files.fileServiceOk()) return reportNotWritten(cx);
  return flushPartsFiles(cx);
}

bool flushPartsFiles(PartsContext& cx) {
  if (cx.st.postingDepth > 0) {
    cx.st.postingFlushDue = true;
    return true;
  }
  return flushNow(cx);
}

// ---- INVNUM.QVX -------------------------------------------------------------------------

bool parseInvoiceNumber(std::string_view text, std::int32_t& number) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::size_t digits = 0;
  long long v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    v = v * 10 + (text[i] - '0');
    if (v > static_cast<long long>(std::numeric_limits<std::int32_t>::max()) + 1) return false;
    ++i;
    ++digits;
  }
  if (digits == 0) return false;
  // The number ends at a blank, a line end or the end of the text.
  if (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n' &&
      text[i] != 0x1A) {
    return false;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<std::int32_t>::max() ||
      v < std::numeric_limits<std::int32_t>::min()) {
    return false;
  }
  number = static_cast<std::int32_t>(v);
  return true;
}

namespace {
// INVNUM.QVX goes through the file service, so that the number is written in the same
// journal as the tables and read as the last commit left it. False when there is none.
bool readInvoiceText(PartsContext& cx, std::string& text) {
  std::vector<std::uint8_t> bytes;
  if (!cx.files.readFile(smallFilePath(cx.st, kInvoiceFileName), bytes)) return false;
  text.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(
                                                  std::min<std::size_t>(bytes.size(), 4096)));
  return true;
}
}  // namespace

void loadInvoiceNumber(PartsContext& cx) {
  cx.st.invoiceNumber = 0;
  std::string text;
  const char* line1 = nullptr;
  if (!readInvoiceText(cx, text)) {
    line1 = "ERROR, the invoice number file is missing.  Select \"M\" from";
  } else {
    std::int32_t n = 0;
    if (parseInvoiceNumber(text, n)) {
      cx.st.invoiceNumber = n;
      return;
    }
    line1 = "ERROR, the invoice number file is corrupt.  Select \"M\" from";
  }
  cx.scr.showMessageLine(line1, 1, 12);
  cx.scr.showMessageLine("the Main Menu and enter a new starting invoice number.", 2, 12);
  cx.scr.waitAnyKey("...");
}

namespace {
constexpr const char* kInvoiceNotSaved =
    "DISK or DOS error, unable to update invoice number file INVNUM.QVX...";

// INVNUM.QVX rewritten with one number, committed (a transaction of its own, or part of
// the one in progress): 0, or the host's reason (an errno, EIO when none). A commit that
// failed leaves nothing staged behind it, so that the number is never read back as if
// it had been recorded.
int writeInvoiceFile(PartsContext& cx, std::int32_t number) {
  const std::string text = std::to_string(number) + "\r\n";
  const int err = cx.files.replaceFile(smallFilePath(cx.st, kInvoiceFileName), text.data(),
                                       text.size());
  if (err == 0) return 0;
  if (!cx.files.inTransaction()) cx.files.rollbackTransaction();
  return err;
}
}  // namespace

bool saveInvoiceNumber(PartsContext& cx) {
  if (writeInvoiceFile(cx, cx.st.invoiceNumber) == 0) {
    cx.st.invoiceNotSaved = 0;
    return true;
  }
  cx.st.invoiceNotSaved = cx.st.invoiceNumber;
  cx.scr.showErrorLine(kInvoiceNotSaved);
  return false;
}

namespace {
// The number INVNUM.QVX holds now; false when it cannot be read or holds none.
bool readInvoiceFile(PartsContext& cx, std::int32_t& number) {
  std::string text;
  return readInvoiceText(cx, text) && parseInvoiceNumber(text, number);
}
}  // namespace

std::int32_t storedInvoiceNumber(PartsContext& cx) {
  std::int32_t n = 0;
  if (readInvoiceFile(cx, n)) cx.st.invoiceNumber = n;
  return cx.st.invoiceNumber;
}

bool takeInvoiceNumber(PartsContext& cx) {
  // Read, advanced and written in one turn of the stations, so that no two receipts carry
  // the same number: the number in the file is the next one to print. A number is taken
  // only once the next one is in the file, so that neither a restart nor another counter
  // can hand it out again.
  platform::DataDirTurn turn;
  if (!turn.acquire(cx.st.dataDir)) {
    cx.scr.showErrorLine(kInvoiceNotSaved, std::string(platform::kDataDirLockName) +
                                               ": another station holds the files");
    return false;
  }
  std::int32_t number = cx.st.invoiceNumber;
  std::int32_t n = 0;
  // A starting number set here that could not be saved still counts.
  if (readInvoiceFile(cx, n)) number = std::max(n, cx.st.invoiceNotSaved);
  const std::int32_t next = number < std::numeric_limits<std::int32_t>::max() ? number + 1 : number;
  if (int err = writeInvoiceFile(cx, next)) {
    // Nothing is taken: the receipt waits, and the number in force stays as it was.
    cx.scr.showErrorLine(
        kInvoiceNotSaved,
        keyfiles::FileFailure{smallFilePath(cx.st, kInvoiceFileName), err, ""}.line());
    return false;
  }
  cx.st.invoiceNotSaved = 0;
  cx.st.invoiceNumber = number;
  return true;
}

void advanceInvoiceNumber(PartsContext& cx) {
  if (cx.st.invoiceNumber < std::numeric_limits<std::int32_t>::max()) ++cx.st.invoiceNumber;
}

// ---- CLASS1.QVX -------------------------------------------------------------------------

void loadPartsSettings(PartsContext& cx) {
  cx.st.settings = PartsSettings{};
  std::string bytes;
  int rc =
      readFileBytes(cx.st, smallFilePath(cx.st, kSettingsFileName), bytes, sizeof(PartsSettings));
  if (rc != 0) {
    cx.scr.showMessageLine("The computer could not locate the File CLASS1.QVX", 0, 12);
    cx.scr.showMessageLine(
        "This may be normal if this is the first time you are running the program.", 1, 12);
    cx.scr.showMessageLine(
        "Select \"M\" from the main menu to create a new file.  (PUSH \"END\" WHEN DONE)", 2, 12);
    cx.scr.waitAnyKey("ERROR.. Miscellaneous File not Found!....");
    return;
  }
  if (bytes.size() < sizeof(PartsSettings)) {
    cx.st.settings = PartsSettings{};
    cx.scr.waitAnyKey("ERROR... The Miscellaneous file is corrupt!");
    return;
  }
  std::memcpy(bytesOf(cx.st.settings), bytes.data(), sizeof(PartsSettings));
  cx.st.settingsRead = cx.st.settings;
  cx.st.settingsKnown = true;
}

namespace {
bool readSettingsQuietly(PartsContext& cx, PartsSettings& out) {
  std::string bytes;
  if (readFileBytes(cx.st, smallFilePath(cx.st, kSettingsFileName), bytes, sizeof(PartsSettings)) !=
          0 ||
      bytes.size() < sizeof(PartsSettings)) {
    return false;
  }
  std::memcpy(bytesOf(out), bytes.data(), sizeof(PartsSettings));
  return true;
}
bool sameSettings(const PartsSettings& a, const PartsSettings& b) {
  return std::memcmp(bytesOf(a), bytesOf(b), sizeof(PartsSettings)) == 0;
}
}  // namespace

void refreshPartsSettings(PartsContext& cx) {
  PartsSettings now{};
  if (!readSettingsQuietly(cx, now)) return;
  cx.st.settings = now;
  cx.st.settingsRead = now;
  cx.st.settingsKnown = true;
}

bool savePartsSettings(PartsContext& cx) {
  platform::DataDirTurn turn;
  turn.acquire(cx.st.dataDir);
  PartsSettings now{};
  if (cx.st.settingsKnown && readSettingsQuietly(cx, now) &&
      !sameSettings(now, cx.st.settingsRead) && !sameSettings(now, cx.st.settings)) {
    // Another station saved its own change since these settings were read here: it stays,
    // and the operator is told that this one was not saved.
    cx.st.settings = now;
    cx.st.settingsRead = now;
    cx.scr.showErrorLine(prompts::kChangedAtAnotherStation);
    return false;
  }
  std::string_view bytes(reinterpret_cast<const char*>(bytesOf(cx.st.settings)),
                         sizeof(PartsSettings));
  int rc = replaceSmallFile(cx.st, smallFilePath(cx.st, kSettingsFileName), bytes);
  if (rc == 0) {
    cx.st.settingsRead = cx.st.settings;
    cx.st.settingsKnown = true;
    return true;
  }
  cx.scr.showErrorLine(rc == 1 ? "1A. DISK or DOS error, unable to update parts class file..."
                               : "2A. DISK or DOS error, unable to update parts class file...");
  return false;
}

// ---- WWX99.@@1 --------------------------------------------------------------------------

void loadPartsPassword(PartsContext& cx) {
  std::string bytes;
  int rc = readFileBytes(cx.st, smallFilePath(cx.st, kPasswordFileName), bytes, 4096);
  if (rc != 0 && rc != -2 /* ENOENT */) {
    // The file is there but cannot be read: the functions stay guarded.
    cx.st.password = PartsPassword::fromFileBytes({});
  } else if (rc != 0) {
    cx.st.password = PartsPassword::none();
    return;
  } else {
    cx.st.password = PartsPassword::fromFileBytes(bytes);
  }
  std::fill(bytes.begin(), bytes.end(), '\0');
  // Whoever may write the file may remove the password: no other user may, whatever umask
  // made it (where this user may change its mode).
  if (!cx.st.io) platform::withholdAccess(smallFilePath(cx.st, kPasswordFileName), S_IWOTH);
  if (cx.st.password.form() == PartsPassword::Form::damaged) {
    cx.scr.waitAnyKey("Password file WWX99.@@1 damaged: delete it to clear the password.");
  }
}

namespace {
// WWX99.@@1 rewritten with the password's file form, never writable by other users.
int writePasswordFile(PartsContext& cx, const PartsPassword& password) {
  return replaceSmallFile(cx.st, smallFilePath(cx.st, kPasswordFileName), password.fileBytes(),
                        S_IWOTH);
}

// An older clear-text file, once its password has been typed right, is replaced by the
// digest of what was typed -- unless another station changed the file meanwhile. A failure
// leaves the clear file, tried again at the next right entry; the operator asked for none
// of this, so nothing is said.
void upgradeClearPassword(PartsContext& cx, std::string_view typed) {
  platform::DataDirTurn turn;
  turn.acquire(cx.st.dataDir);
  std::string bytes;
  const bool same =
      readFileBytes(cx.st, smallFilePath(cx.st, kPasswordFileName), bytes, 4096) == 0 &&
      PartsPassword::fromFileBytes(bytes).form() == PartsPassword::Form::clearText &&
      PartsPassword::fromFileBytes(bytes).matches(typed);
  std::fill(bytes.begin(), bytes.end(), '\0');
  if (!same) return;
  bool ok = true;
  PartsPassword digest = PartsPassword::fromNewPassword(typed, &ok);
  if (ok && writePasswordFile(cx, digest) == 0) cx.st.password = digest;
}
}  // namespace

bool checkPartsPassword(PartsContext& cx, std::string_view typed) {
  if (!cx.st.password.matches(typed)) return false;
  if (cx.st.password.form() == PartsPassword::Form::clearText) upgradeClearPassword(cx, typed);
  return true;
}

bool setPartsPassword(PartsContext& cx, std::string_view newPassword) {
  bool ok = true;
  PartsPassword next = PartsPassword::fromNewPassword(newPassword, &ok);
  const char* failure =
      "DISK or DOS error, unable to update password file. Password not changed...";
  if (!ok) {
    cx.scr.showErrorLine(failure);
    return false;
  }
  // On a failure the old file is back in place, so what is on disk is still the password
  // in force.
  if (writePasswordFile(cx, next) != 0) {
    cx.scr.showErrorLine(failure);
    return false;
  }
  cx.st.password = next;
  return true;
}

// ---- Deleted.Dat ------------------------------------------------------------------------

// The log is appended to, read and emptied in a turn of the stations, so that two stations
// deleting parts at once never write their records into the same place, and a list printed
// at one station never empties away a record logged at another meanwhile.

namespace {
// The log as the last commit left it (what the transaction in progress staged included), cut
// to whole records: a partial record at the end is what a failed append of old left.
// False when there is none.
bool deletedLogBytes(PartsContext& cx, const std::string& path, std::vector<std::uint8_t>& log) {
  if (!cx.files.readFile(path, log)) return false;
  log.resize(log.size() / sizeof(PartRecord) * sizeof(PartRecord));
  return true;
}
}  // namespace

bool appendDeletedPart(PartsContext& cx, const PartRecord& part) {
  platform::DataDirTurn turn;
  turn.acquire(cx.st.dataDir);
  if (logDeletedPart(cx, part)) return true;
  cx.scr.showErrorLine(kDeletedLogNotWritten);
  return false;
}

bool logDeletedPart(PartsContext& cx, const PartRecord& part) {
  // The log goes through the file service's journal: inside the deletion's transaction it
  // commits with the part's deletion, or not at all.
  const std::string path = smallFilePath(cx.st, kDeletedLogName);
  std::vector<std::uint8_t> log;
  deletedLogBytes(cx, path, log);
  const auto* p = bytesOf(part);
  log.insert(log.end(), p, p + sizeof(PartRecord));
  if (cx.files.replaceFile(path, log.data(), log.size()) == 0) return true;
  if (!cx.files.inTransaction()) cx.files.rollbackTransaction();
  return false;
}

bool readDeletedLog(PartsContext& cx, std::vector<PartRecord>& records, bool& existed) {
  records.clear();
  platform::DataDirTurn turn;
  turn.acquire(cx.st.dataDir);
  const std::string path = smallFilePath(cx.st, kDeletedLogPrintName);
  std::vector<std::uint8_t> log;
  existed = deletedLogBytes(cx, path, log);
  if (!existed) {
    // A log that is there but cannot be read is not started again over it.
    FileIo& io = ioOf(cx.st);
    if (!io.find(path).empty()) return false;
    const int h = io.open(path, FileIo::Mode::Create);
    if (h < 0) return false;
    return io.close(h) == 0;
  }
  for (std::size_t off = 0; off < log.size(); off += sizeof(PartRecord)) {
    PartRecord p{};
    std::memcpy(bytesOf(p), log.data() + off, sizeof(PartRecord));
    records.push_back(p);
  }
  return true;
}

bool emptyDeletedLog(PartsContext& cx, std::size_t printed) {
  platform::DataDirTurn turn;
  turn.acquire(cx.st.dataDir);
  const std::string path = smallFilePath(cx.st, kDeletedLogPrintName);
  std::vector<std::uint8_t> log;
  if (!deletedLogBytes(cx, path, log)) return false;
  // Records logged meanwhile at another station are all the log keeps.
  const std::size_t printedBytes = std::min(log.size(), printed * sizeof(PartRecord));
  log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(printedBytes));
  if (cx.files.replaceFile(path, log.data(), log.size()) == 0) return true;
  if (!cx.files.inTransaction()) cx.files.rollbackTransaction();
  return false;
}

}  // namespace ferrolin::parts
