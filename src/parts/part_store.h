// The changes to the parts tables that need no screen, each made under the caller's lock of
// its table: a new part filed with its two keys, a part put on the reorder list. The part
// form, the reorder rule and the parts import of ferrolin-files all store through them, so a
// part comes into the files one way only.
#pragma once

#include "keyfiles/keyfiles.h"
#include "parts/records.h"

namespace ferrolin::parts {

// A new part as it is stored: record header 0, its sales history started `today` with
// nothing sold.
void startNewPart(PartRecord& part, Day1900 today);

// Adds the part to PARTS1 with key 1 (its number padded to 20) and key 2 (its description
// padded to 30). A part whose keys cannot both be filed is taken out again, so nothing
// half-stored stays behind. 0 and its record number, or the status of the call that failed
// (the service's lastFailure() may have been overwritten by the taking out).
keyfiles::IsamError fileNewPart(keyfiles::FileService& fs, keyfiles::FileblockHandle parts1,
                                const PartRecord& part, keyfiles::RecordRef& r);

// True when the reorder rule lists the part now: it is not listed, its reorder level is 0
// or more, and its stock is at or below that level.
bool reorderListingDue(const PartRecord& part);

// The reorder record of a part listed on `today`.
ReorderRecord reorderRecordFor(const PartRecord& part, Day1900 today);

// Adds a reorder record to REORDER1 with its key (the part number); a record whose key
// cannot be filed is taken back. 0, or the status of the call that failed.
keyfiles::IsamError fileReorderRecord(keyfiles::FileService& fs, keyfiles::FileblockHandle reorder1,
                                      const ReorderRecord& rec);

}  // namespace ferrolin::parts
