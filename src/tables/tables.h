// The program's tables as the record-file service stores them: base names, record
// lengths, key descriptions and how each index key is derived from a record's bytes. The
// service never derives keys itself; the repair-order and parts code that writes the tables
// and the file tool that checks and rebuilds them take the keys from here, so both always
// agree.
//
//   Table     Record  Index  Key from (offset of the stored string)        Length  Dups
//   RO_File   3597    1      RoNumber (4): trimmed, upper-cased, padded     6       no
//                     2      LastName (91): trimmed, upper-cased, padded    20      yes
//                     3      Vin (11): likewise                             17      yes
//                     4      License (44): likewise                         9       yes
//                     5      bytes 203..210 as they are                     8       yes
//   RO_Nfile  270     1      the key text (0): "01"                         2       no
//   PARTS1    236     1      PartNo (5), padded or cut to 20                20      no
//                     2      PartDescription (37), padded or cut to 30      30      yes
//   REORDER1  60      1      ReorderPartNo (4) as stored                    20      no
//   LEDGER1   512     1      group letter, Number (5), Sequence (17)        16      no
//                     2      BilledDate (19), BilledTime (23) as digits     14      yes
//                     (the ledger's layout: ledger_record.h)
//
// "Trimmed" removes leading and trailing characters up to code 32.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "keyfiles/keyfiles.h"
#include "values/text.h"

namespace ferrolin::tables {

inline constexpr int kMaxTableKeys = 5;

struct IndexRule {
  int keyLength = 0;
  bool duplicates = false;
  const char* name = "";  // as the screens call the index
  keyfiles::KeyString (*keyOf)(const std::uint8_t* record) = nullptr;
};

struct TableRule {
  const char* baseName = "";
  std::int32_t recordLength = 0;
  int keyCount = 0;
  // False for RO_Nfile: its one record begins with its key text, not with a zero record
  // header, and is never deleted.
  bool recordHeader = true;
  std::array<IndexRule, kMaxTableKeys> indexes{};
  // What the program says when the table cannot be opened (tableOpenFailure): the notice for
  // a damaged index, and the lead of the notice that gives the error number.
  const char* defectiveNotice = "";
  const char* dataErrorLead = "";

  const IndexRule& index(int k) const { return indexes.at(static_cast<std::size_t>(k - 1)); }
  keyfiles::KeyDescription keyDescription() const;
  keyfiles::KeyString keyOf(const std::uint8_t* record, int k) const {
    return index(k).keyOf(record);
  }
  // A record in use: its first four bytes are 0 (always, for a table without record
  // header). An all-zero slot never held a record of ours (a crash left it unwritten).
  bool isLive(std::span<const std::uint8_t> record) const;
};

const TableRule& roFileRule();
const TableRule& roNumberFileRule();
const TableRule& partsRule();
const TableRule& reorderRule();
const TableRule& ledgerRule();
std::span<const TableRule* const> allTableRules();

// The table whose base name is the last component of baseName (letter case ignored, any
// extension ignored); nullptr for another fileblock.
const TableRule* tableRuleFor(std::string_view baseName);

// True when the open fileblock has the table's indexes: their number, key lengths and
// duplicate flags. A flipped flag in an index header would otherwise let a unique index
// take duplicates (or the reverse) without a word; the program refuses such a file as
// defective (10010), to be rebuilt.
bool keysFitRule(keyfiles::FileService& files, keyfiles::FileblockHandle handle,
                 const TableRule& rule);

// ---- opening a table: the one check after it has opened, and what a failure says --------

// The check of a table just opened, the same for every table: its records have the table's
// length (every read and write hands the service a buffer of that size, so a table of
// another length would be read past its end) and its indexes fit the rule (keysFitRule).
// kOk when they do; otherwise the fileblock is closed (handle null) and failure says why,
// as the notice's reason line gives it: 10020 (kBadRecordLength), "records of N bytes, not
// M" on name.DAT, or 10010 (kFileDefect), "key lengths or duplicate flags not the table's"
// on name.IX.
keyfiles::IsamError checkOpenedTable(keyfiles::FileService& files,
                                     keyfiles::FileblockHandle& handle, const std::string& name,
                                     const TableRule& rule, keyfiles::FileFailure& failure);

// What the program says of a table (its path: name) that could not be opened or created,
// with error e and the service's failure. A file the host refuses (no permission, a
// read-only or full disk) is not damaged: no rebuild is advised then.
struct TableOpenFailure {
  // Waited on at the bottom: the table's defective notice for a damaged index, else its
  // data-error lead, the error, and ". Rebuild it. Aborting." (damage) or ". Aborting.".
  std::string notice;
  std::string reason;  // the line naming the file and the reason
  std::string report;  // the reason, and for damage the lines of damagedTableAdvice
  std::string advice;  // for damage, the rebuild command shown under kRebuildAdviceLead
};
TableOpenFailure tableOpenFailure(const TableRule& rule, keyfiles::IsamError e,
                                  const keyfiles::FileFailure& failure, std::string_view name);

// The two lines the program shows above its "Should be rebuilt!" messages: what to do, and
// the command that rebuilds the fileblock with this base name (on a line of its own, so a
// long directory still fits).
inline constexpr const char* kRebuildAdviceLead = "To repair it, end the program and run:";
std::string rebuildAdvice(std::string_view baseName);

// What a fatal report adds for a damaged table, so that it stays on the terminal after the
// program has ended: a line naming the table ("PARTS1 is damaged. To repair it, ...") and
// the command line that rebuilds it. Empty for a base name that is none of the four tables.
std::string damagedTableAdvice(std::string_view baseName);
// The same for the failure of a record-file call met in use, when it means damage in the
// files' contents: a read, layout or consistency error (10070, 10170, ...) that the host did
// not cause. Empty otherwise (a full disk, no permission, a device error: a rebuild would
// not help), and when the failure names no table's file.
std::string damageAdvice(keyfiles::IsamError error, const keyfiles::FileFailure& failure);

// ---- the key texts, for the code that builds records ------------------------------------

// Leading and trailing characters up to code 32 removed.
std::string trimControls(std::string_view text);
// Trimmed, upper-cased and cut to length (the repair-order search keys); padded as well
// for the index keys.
std::string cutKey(std::string_view field, std::size_t length);
std::string paddedKey(std::string_view field, std::size_t length);

}  // namespace ferrolin::tables
