// The two tables of the repair-order side and the record-level operations on them.
//
// RO_File holds one RepairOrder per record with the five indexes of ro_keys.h; RO_Nfile holds
// the single RO-number record (last allotted RO number, standard prices, tax percentages).
//
// Every record-file call runs inside the lock-conflict retry of the prompts: it is repeated
// for as long as the retry asks for it. A failure the program cannot go on from ends it
// through the IsamError report, naming the call site by its location number:
//
//   11     storeNewRo: adding the record
//   12     saveRoSettings: adding the RO-number record of a new file
//   304    storeNewRo / replaceRoKey: adding a key
//   305    saveRoSettings: the key "01"; rewriteRo: rewriting the record
//   307    loadRoSettings: reading the RO-number record
//   308    saveRoSettings / allotRoNumber: rewriting the RO-number record
//   309    allotRoNumber: reading the RO-number record
//   28601..28605  deleting the key of index 1..5
//   29600  deleteRoRecord
//
// Every completed change (a repair order stored, rewritten or deleted, the RO-number record
// written) ends with flushAllFileblocks, so whenever the program waits for the operator the
// files on disk agree with each other and carry no in-use mark. Only a completed change is
// flushed: in the middle of one (a record added but not yet its keys, a record rewritten but
// its keys not yet moved) the in-use mark stays set, so a crash there leaves files that ask
// for a rebuild rather than files that open with a record its indexes do not know.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "keyfiles/keyfiles.h"
#include "prompts/prompts.h"
#include "prompts/scrunit.h"
#include "repairorders/repair_order.h"
#include "repairorders/ro_keys.h"
#include "repairorders/ro_state.h"

namespace ferrolin::ro {

// Location numbers of the IsamError report.
namespace location {
inline constexpr int kAddRecord = 11;
inline constexpr int kAddSettingsRecord = 12;
inline constexpr int kAddKey = 304;
inline constexpr int kSettingsKeyOrRewrite = 305;
inline constexpr int kLoadSettings = 307;
inline constexpr int kRewriteSettings = 308;
inline constexpr int kAllotRead = 309;
inline constexpr int kDeleteKeyBase = 28600;  // + index number
inline constexpr int kDeleteRecord = 29600;
}  // namespace location

// The number that follows a stored last RO number: its value (leading and trailing blanks
// ignored; a text that is not a number counts by its leading digits, 0 when it has none)
// plus one, as decimal text without leading zeros, cut to 6 characters. counter receives
// the new value.
std::string nextRoNumberText(std::string_view stored, std::int32_t& counter);

// A beginning RO number the operator may set: 1 to 6 digits (leading zeros allowed) and a
// value above 0, nothing else -- no blanks, no letters, no sign or point.
bool isStartingRoNumber(std::string_view typed);
// A last RO number that counting can go on from: 1 to 6 digits once leading and trailing
// blanks are left aside ("000000" in a new file, "1001" after allotting).
bool isStoredRoNumber(std::string_view stored);
// What saving the settings says when the RO number in force is not a number.
inline constexpr const char* kRoNumberNotSet =
    "Settings not stored: the RO # in force is not a number.";
// What the starting-number dialogue says when it refuses a number.
inline constexpr const char* kBadStartingNumber =
    "The RO # must be 1 to 6 digits and more than 0 (for example 1000).";

class RoFiles {
 public:
  RoFiles(RoState& state, keyfiles::FileService& files, prompts::Scrunit& scr,
          prompts::Prompts& prompts);

  // The starting-RO-number dialogue run when RO_Nfile was created in this run (the first-run
  // flag is set while it runs). Program::startUp (program/program.cpp) sets it to the
  // system-information screen; without one nothing is asked and the new file stays without
  // its record.
  std::function<void()> startingRoNumberDialogue;

  // --- opening and closing -------------------------------------------------------------

  // Opens RO_File, offering to create it when it does not exist. False when it is not open;
  // the operator has been told why. A table whose records are not 3597 bytes long is not
  // kept open ("Data error 10020. Rebuild it. Aborting.").
  bool openRoFile();
  // Opens RO_Nfile likewise; a file created now is set up through the starting-RO-number
  // dialogue.
  bool openRoNumberFile();
  // Why the last openRoFile / openRoNumberFile failed: a line naming the file and the
  // reason ("RO_File.IX: permission denied"); empty when the operator refused to create it.
  const std::string& openFailure() const { return openFailure_; }
  // The same, followed for a damaged table by the lines naming it and its rebuild command:
  // what the fatal abort of the start-up keeps on the terminal.
  const std::string& openFailureReport() const { return openFailureReport_; }
  // Stepping from a supplied key on all five indexes of RO_File.
  void enableSequentialAccess();
  // Both fileblocks unlocked (the main menu does it before it shows itself; the IsamError
  // report does it before it ends the program).
  void unlockRoFiles();
  // Makes the prompts' IsamError report unlock the two fileblocks (the hook refers to this
  // object, which must then live as long as the prompts).
  void installUnlockHook();
  // True when closed (the handle is then nil).
  bool closeRoFile();
  bool closeRoNumberFile();

  // --- the RO-number record ------------------------------------------------------------

  // The next RO number: the stored number plus one. With write set it is taken (the record
  // is rewritten); without, it is only shown. Nothing when the record could not be locked or
  // does not exist ("No RO # Record found " was shown): the caller keeps the number it had.
  std::optional<std::string> allotRoNumber(bool write);
  // Reads the RO-number record into the settings image and recomputes the tax fractions.
  // False when there is no record ("No RO # Record found " was shown; nothing loaded).
  bool loadRoSettings();
  // Reads the RO-number record again, quietly, when it can: another station may have
  // changed the prices and taxes.
  void refreshRoSettings();
  // Writes the settings: while the file has no record yet the record is added with its key
  // "01" (on a first run without prices and taxes); otherwise record 1 is rewritten with the
  // current RO number, prices, taxes and the data directory. False when the fileblock could
  // not be locked, or when the RO number in force is not a number (told on the error line,
  // nothing written): a record without its counter would let numbers be handed out again.
  bool saveRoSettings();

  // True when RO_Nfile was created by openRoNumberFile in this run.
  bool roNumberFileCreated() const { return roNumberFileCreated_; }
  // The highest RO number in index 1 of RO_File that is a number; 0 when there is none.
  std::int32_t highestStoredRoNumber();
  // An RO_Nfile found without a usable RO-number record (lost after damage, or one whose
  // RO number is not a number): the starting-RO-number dialogue runs with the highest RO
  // number on file as the proposal ("000000" when there is none), so counting goes on
  // after the last repair order instead of starting again. The operator was told "No RO #
  // Record found " before. Esc leaves the proposal in force, so a later save of the
  // settings stores a counter that hands out no number twice.
  void recoverRoNumberRecord();

  // --- repair orders -------------------------------------------------------------------

  enum class StoreOutcome {
    stored,     // record and its five keys are in the file
    duplicate,  // its RO number is already in index 1; nothing stored
    notLocked,  // the fileblock could not be locked; nothing stored
  };
  struct StoreResult {
    StoreOutcome outcome = StoreOutcome::notLocked;
    keyfiles::RecordRef ref = 0;
  };
  // Stores a new repair order (its RO number just allotted and taken) with its five keys;
  // on success the current record reference and key text refer to it. Locks and unlocks
  // RO_File itself.
  StoreResult storeNewRo(RepairOrder& ro);
  // Commits the operator action begun with the file service's beginTransaction (an order
  // with its RO number, a changed order with its keys): on failure the operator is told the
  // error, where and the host's reason, and false says that nothing of it was stored.
  bool commitAction();

  // The operations below run inside the caller's lock of RO_File. Each gives false when the
  // operator declined to retry a lock conflict (nothing more was done; the caller reports
  // it); any other failure ends the program through the IsamError report.

  // Overwrites the record at ref (its RecordHeader kept 0).
  bool rewriteRo(const RepairOrder& ro, keyfiles::RecordRef ref);
  // The repair order as printed, stored at ref: rewritten as rewriteRo does when it differs
  // from the record on file, which is otherwise left as it is (printing changed nothing).
  bool storePrintedRo(const RepairOrder& ro, keyfiles::RecordRef ref);
  // Replaces the key of one index: the old key is deleted (a missing one is no error), the
  // new one added.
  bool replaceRoKey(const keyfiles::KeyString& oldKey, const keyfiles::KeyString& newKey,
                    keyfiles::RecordRef ref, int index);
  // Deletes the five keys, index 1 to 5, each while the previous one succeeded; a missing key
  // is no error.
  bool deleteRoKeys(const RoKeys& keys, keyfiles::RecordRef ref);
  // Deletes the record itself.
  bool deleteRoRecord(keyfiles::RecordRef ref);
  // Positions index 1 on the key; the current record reference becomes its record, or 0
  // when the key is absent.
  void positionOnRoNumber(const keyfiles::KeyString& roNumberKey);

  // A changed repair order stored as a whole: rewritten, each index key that differs between
  // the record as read and as edited replaced, index 1 positioned on the new RO number.
  bool storeChangedRo(const RepairOrder& asRead, const RepairOrder& edited,
                      keyfiles::RecordRef ref);
  // A repair order deleted as a whole: its five keys, then the record.
  bool deleteRo(const RoKeys& keys, keyfiles::RecordRef ref);

  RoState& state() { return st_; }

  static constexpr const char* kNoRoRecord = "No RO # Record found ";

 private:
  void adoptSettings(const RoNumberRecord& rec);
  template <typename Call>
  void retrying(Call&& call);
  [[noreturn]] void fatal(int location);
  // Reads RO_Nfile record 1: true when read; false when it does not exist (told, after the
  // fileblock's lock is given back when the caller holds it: locked); fatal otherwise.
  bool readSettingsRecord(RoNumberRecord& rec, int failureLocation, bool locked = false);
  // Ends a completed change: writes everything back; a failure is fatal at the location.
  // With mayDecline, false when the operator gave up a retry on a busy disk: nothing of the
  // change stays. Any other failure (or a declined retry without mayDecline) is fatal.
  bool flushAll(int failureLocation, bool mayDecline = false);
  bool declinedLock() const;
  bool openLoop(keyfiles::FileblockHandle& handle, const std::string& name, bool roNumberFile,
                bool& created);
  // The notice for a fileblock that cannot be opened or created, with the line naming the
  // file and the reason.
  void reportOpenFailure(keyfiles::IsamError e, const keyfiles::FileFailure& failure,
                         bool roNumberFile);

  bool roNumberFileCreated_ = false;
  std::string openFailure_;
  std::string openFailureReport_;
  std::string openFailureBase_;  // the fileblock the failure concerns, for the rebuild advice
  RoState& st_;
  // Set while the steps of one change run: their own flushes wait for the change's end.
  bool inChange_ = false;
  keyfiles::FileService& files_;
  prompts::Scrunit& scr_;
  prompts::Prompts& prompts_;
};

}  // namespace ferrolin::ro
