// The files of the parts section: the two tables PARTS1 and REORDER1 (opened, or created
// with their class markers, at start-up and closed at shutdown), the two lock rules every
// parts operation uses, and the small files CLASS1.QVX (settings), INVNUM.QVX (invoice
// number), WWX99.@@1 (password) and Deleted.Dat (the log of deleted parts).
//
// Every completed change of a parts table ends with a flush (flushPartsFiles), so whenever
// the program waits for the operator the files on disk agree with each other and carry no
// in-use mark. The lines of one posting (StockPosting) are one change, flushed at its end
// or before the operator is waited for in the middle of it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parts/records.h"
#include "parts/state.h"
#include "ui/console.h"

namespace ferrolin::parts {

inline constexpr const char* kPartsTableName = "PARTS1";
inline constexpr const char* kReorderTableName = "REORDER1";
inline constexpr const char* kSettingsFileName = "CLASS1.QVX";
inline constexpr const char* kInvoiceFileName = "INVNUM.QVX";
// The log is named "Deleted.Dat" when printed and "Deleted.dat" when appended to; the
// name is looked up without regard to case.
inline constexpr const char* kDeletedLogName = "Deleted.dat";
inline constexpr const char* kDeletedLogPrintName = "Deleted.Dat";
inline constexpr const char* kMarkerDescription = "DO NOT DELETE ME. SYSTEM DATA.";

inline constexpr int kPartsKeyPartNo = 1;       // index 1 of PARTS1 and REORDER1
inline constexpr int kPartsKeyDescription = 2;  // index 2 of PARTS1

// ---- start-up and shutdown --------------------------------------------------------------

// The parts side as start-up prepares it, in this order: the invoice number, the
// password, the two tables, the settings block. False when the tables could not be
// opened; the caller then ends the program with "Inventory Files could not be opened.
// Program abort.".
bool preparePartsSide(PartsContext& cx);

// Opens PARTS1 and REORDER1, offering to create a missing one (a new PARTS1 gets the
// sixteen class marker records). False, after its message, when either cannot be opened;
// a table whose records are not of our length counts as a data error (10020).
bool openPartsFiles(PartsContext& cx);
// Closes both tables (with a message for each that fails), then stops the file service.
void closePartsFiles(PartsContext& cx);

// The class marker record of class n (1..16): PartNo "n-", the marker description.
PartRecord classMarkerRecord(int n);

// ---- locks ------------------------------------------------------------------------------

// Locks a parts table: up to 1000 attempts 1 ms apart; after that "ERROR- the file has
// been locked by another user, ABORTING " and false.
bool lockPartsFileblock(PartsContext& cx, keyfiles::FileblockHandle fileblock);
// Called right after a findKey, nextKey or readRecord on a parts table: true when that
// call met another station's lock and is to be repeated (100 silent retries, then the
// operator is asked when mayAsk).
bool retryAfterLockConflict(PartsContext& cx, bool mayAsk);
// Repeats a record-file call for as long as the lock-conflict rule asks for it, pausing
// pauseMs before each repetition: a pause is for a call that met a lock, never one that
// succeeded.
template <typename Call>
void withLockRetry(PartsContext& cx, bool mayAsk, Call call, int pauseMs = 0) {
  for (;;) {
    call();
    if (!retryAfterLockConflict(cx, mayAsk)) return;
    if (pauseMs > 0) cx.console().delay(pauseMs);
  }
}

// A pass over a parts table in file order, a block of 256 records at a time (one read for
// each block, not one for each record: 60 KB of PARTS1): the record slots 1 up to
// recordSlotCount - 1, every read under the lock rule with pauseMs between its repetitions.
// Each record of a block is handed to `each`, which gives false to end the pass; `block` is
// told before each block is read (the lists look at the keyboard there) and gives false to
// end the pass too. False when a read failed; the service's status then tells why.
template <typename Record, typename Each, typename Block>
bool eachRecordInBlocks(PartsContext& cx, keyfiles::FileblockHandle fb, int pauseMs, Each each,
                        Block block) {
  constexpr std::int32_t kRecordsPerBlock = 256;
  std::vector<Record> records(kRecordsPerBlock);
  const std::int32_t slots = cx.files.recordSlotCount(fb);
  for (keyfiles::RecordRef r = 1; r < slots;) {
    if (!block()) return true;
    const std::int32_t want = std::min<std::int32_t>(kRecordsPerBlock, slots - r);
    std::int32_t got = 0;
    withLockRetry(
        cx, true, [&] { got = cx.files.readRecords(fb, r, want, records.data()); }, pauseMs);
    if (!cx.files.fileServiceOk()) return false;
    for (std::int32_t i = 0; i < got; ++i)
      if (!each(r + i, records[static_cast<std::size_t>(i)])) return true;
    r += got;
  }
  return true;
}

// While a change holds its table locks, what the rules under it tell the operator (a beep
// and a timed text, a notice) waits, and is told once the change has given its locks back:
// make one before the locks are taken, call tell() after they are given back (the
// destructor tells what is still held).
class HeldNotices {
 public:
  explicit HeldNotices(PartsContext& cx) : cx_(cx) { ++cx_.st.heldNoticeDepth; }
  ~HeldNotices() { tell(); }
  HeldNotices(const HeldNotices&) = delete;
  HeldNotices& operator=(const HeldNotices&) = delete;
  void tell();

 private:
  PartsContext& cx_;
  bool told_ = false;
};
// A notice of the parts rules (" PUSH ANY KEY." appended, tones until a key), or a beep
// with a text on row 25 held for ms: told now, or held while a change holds its locks.
// Before either is told the lines of a posting so far are flushed and its locks given back.
void partsNotice(PartsContext& cx, const std::string& text, const std::string& detail = {});
void partsTimedText(PartsContext& cx, bool beep, const std::string& row25, int ms);

// Writes back every table with changes not yet on disk. On a failure the operator is told
// and false is given. While a posting of several lines is in progress (StockPosting) the
// flush waits for the posting's end.
bool flushPartsFiles(PartsContext& cx);
// Commits the transaction the change began (FileService::beginTransaction), then flushes as
// flushPartsFiles does. A commit that failed left nothing of the change: the operator is
// told as a failed flush tells, and false is given.
bool commitPartsChange(PartsContext& cx);
// Before the operator is waited for in the middle of a posting: the lines posted so far are
// flushed now and the posting's locks given back, so that the files are at rest and free for
// the other stations under every notice and question; the lines after it lock line by line.
void settlePosting(PartsContext& cx);
// Gives back the locks a posting holds on PARTS1 and REORDER1.
void releasePostingLocks(PartsContext& cx);

// ---- small files ------------------------------------------------------------------------

// INVNUM.QVX: the invoice number (0 with a message when missing or unreadable).
void loadInvoiceNumber(PartsContext& cx);
// Rewrites INVNUM.QVX with the invoice number in force. False, after a message, when it
// could not be written.
bool saveInvoiceNumber(PartsContext& cx);
// Before a receipt is printed: its number is taken from INVNUM.QVX, as the file holds it
// now, and the next one written back at once, all in one turn of the stations, so that a
// receipt number is never handed out twice -- after a restart, nor at two counters.
// cx.st.invoiceNumber is the number taken. False, after a notice with the host's reason,
// when the file could not be written: then no number is taken and nothing may print.
bool takeInvoiceNumber(PartsContext& cx);
// The invoice number as INVNUM.QVX holds it now (another counter may have moved it on); the
// one in force when the file cannot be read. Also kept as the one in force.
std::int32_t storedInvoiceNumber(PartsContext& cx);
// CLASS1.QVX read again, quietly: another station may have changed the settings. Kept as
// they were when the file cannot be read.
void refreshPartsSettings(PartsContext& cx);

// After a printed receipt: the invoice number in force moves on to the next one (the file
// already holds it).
void advanceInvoiceNumber(PartsContext& cx);
// Reads the invoice number from a file's text: optional leading blanks, an optional sign
// and digits, then the end of the line or of the text. False when it holds no number.
bool parseInvoiceNumber(std::string_view text, std::int32_t& number);

// CLASS1.QVX: the settings block (zero with a message when missing or short).
void loadPartsSettings(PartsContext& cx);
// Rewrites CLASS1.QVX with the block in force, with its two error messages.
bool savePartsSettings(PartsContext& cx);

// WWX99.@@1: the password (none when the file is missing).
void loadPartsPassword(PartsContext& cx);
// True when the typed entry is the password in force (always true with none). An older
// clear-text file whose password was typed is replaced by its digest there and then.
bool checkPartsPassword(PartsContext& cx, std::string_view typed);
// Writes the new password (upper-cased, digested; empty removes it) and puts it in force.
// On a write error the operator is told, the old password stays in force and false is
// given.
bool setPartsPassword(PartsContext& cx, std::string_view newPassword);

// Deleted.Dat: appends one record (the file is created when missing). On a write error the
// operator is told, the file is left as it was and false is given.
bool appendDeletedPart(PartsContext& cx, const PartRecord& part);
// The same without a word, for a deletion that holds the stations' turn (DataDirTurn) and
// commits the log with itself: false when the log could not be staged or written.
bool logDeletedPart(PartsContext& cx, const PartRecord& part);
inline constexpr const char* kDeletedLogNotWritten =
    "DISK or DOS error, unable to update deleted parts file Deleted.dat...";

// The path of a small file: an existing file of that name in any letter case, otherwise
// the name as given.
std::string smallFilePath(PartsState& st, std::string_view fileName);

// The records of the deleted-parts log, in the order they were logged; a missing log is
// created empty (existed then says false). False when the log cannot be read or created.
bool readDeletedLog(PartsContext& cx, std::vector<PartRecord>& records, bool& existed);
// Takes the first `printed` records out of the deleted-parts log (after they were printed
// whole); records another station logged since they were read stay for the next list.
// False when that failed.
bool emptyDeletedLog(PartsContext& cx, std::size_t printed);

}  // namespace ferrolin::parts
