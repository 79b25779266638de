// The ledger's entries (tables/ledger_record.h) as the program writes and reads them.
//
// A bill is recorded when it has printed: the first entry of its number, then, for a repair
// order printed again after a change, an adjustment holding the differences from what its
// entries so far add up to. Nothing is recorded for an unchanged reprint, and no entry is
// ever rewritten or deleted. The caller holds the ledger's lock while it reads the entries
// of a number and appends, so two stations never give one number the same sequence.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keyfiles/keyfiles.h"
#include "tables/ledger_record.h"
#include "values/datetime.h"

namespace ferrolin::ledger {

using tables::LedgerEntry;
using tables::LedgerKind;

// A zeroed entry of a kind and number.
LedgerEntry newEntry(LedgerKind kind, std::string_view number);

// The amounts of the entries added up (texts, rates and kind from the last one).
LedgerEntry summed(const std::vector<LedgerEntry>& entries);

// The bill as it printed now against the entries of its number so far: the adjustment to
// add (differences of every amount; texts and rates of now), or nothing when no field of
// the ledger differs. With no entries so far, the bill itself.
std::optional<LedgerEntry> entryToAdd(const std::vector<LedgerEntry>& earlier,
                                      const LedgerEntry& now);

// True when the two entries agree on every field the ledger keeps, date and time aside.
bool sameBill(const LedgerEntry& a, const LedgerEntry& b);

// ---- the table --------------------------------------------------------------------------

// The entries of one number in its group (the kinds sharing "R", or "C"), in sequence order.
// False when the table could not be read.
bool entriesOf(keyfiles::FileService& fs, keyfiles::FileblockHandle ledger, char group,
               std::string_view number, std::vector<LedgerEntry>& out);

// Adds the entry with both keys. False when the service failed (its status tells why).
bool appendEntry(keyfiles::FileService& fs, keyfiles::FileblockHandle ledger,
                 const LedgerEntry& entry);

enum class Recorded { added, unchanged, failed };

// Records a bill that has printed: the first entry or an adjustment (sequence, date and
// time set here), or nothing when the bill is already recorded as it is. A receipt is
// recorded once: a receipt number already in the ledger adds nothing.
Recorded recordBill(keyfiles::FileService& fs, keyfiles::FileblockHandle ledger, LedgerEntry bill,
                    DayNumber day, TimeOfDay time);

// ---- periods ----------------------------------------------------------------------------

struct Period {
  DayNumber from = kNoDate;
  DayNumber to = kNoDate;
  bool contains(DayNumber d) const { return d >= from && d <= to; }
};

// The month of a day: its first to its last day.
Period monthOf(DayNumber day);
// "YYYY-MM-DD" read as a day number; kNoDate when it is not a date.
DayNumber parseIsoDate(std::string_view text);
std::string isoDate(DayNumber day);

// Every live entry of the data file of the ledger at path (its base name) billed in the
// period, in the order billed (date, time, then record order). For the file tool, which reads
// the file as it stands: false with the reason when it cannot be read.
bool readBilledEntries(const std::string& baseName, const Period& period,
                       std::vector<LedgerEntry>& out, std::string& error);

// The same through the service on an open ledger.
bool entriesBilled(keyfiles::FileService& fs, keyfiles::FileblockHandle ledger,
                   const Period& period, std::vector<LedgerEntry>& out);

// Index 1's key of an entry (what a batch of the export lists).
std::string entryKey(const LedgerEntry& e);
// "ro", "ro-adjust" or "receipt".
const char* kindName(LedgerKind kind);

}  // namespace ferrolin::ledger
