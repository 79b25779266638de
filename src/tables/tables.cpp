/*
 * Turns raw record bytes into index keys and holds, for five tables, a constant rule that ties
 * record length, key lengths and duplicate flags to the functions deriving the keys. Callers reach
 * a rule by its accessor or by a path through tableRuleFor, then use it to describe indexes,
 * derive keys or tell live records from deleted ones. After a table opens, checkOpenedTable
 * compares the file with its rule. A failure then passes through tableOpenFailure, or damageAdvice
 * for later calls, which word it and add the rebuild command only for damage.
 */
#include "tables/tables.h"

#include <algorithm>
#include <cstdio>

#include "platform/files.h"
#include "tables/ledger_record.h"
#include "values/datetime.h"
#include "values/letter_case.h"

namespace ferrolin::tables {

// The cast to unsigned keeps bytes above 127 from turning negative, and so counting as controls,
// where char is signed. Text made only of controls ends with b equal to e and gives an empty
// string.
std::string trimControls(std::string_view text) {
  auto isControl = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && isControl(text[b])) ++b;
  while (e > b && isControl(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

// Trims before it cuts, so leading blanks use up none of the length: "  abc" with length 2 gives
// "AB".
std::string cutKey(std::string_view field, std::size_t length) {
  std::string s = upperCased(trimControls(field));
  if (s.size() > length) s.resize(length);
  return s;
}

// The resize can only lengthen here, since cutKey returns at most length characters; an empty
// field becomes a key of blanks.
std::string paddedKey(std::string_view field, std::size_t length) {
  std::string s = cutKey(field, length);
  s.resize(length, ' ');
  return s;
}

namespace {

// A stored string: length byte at off, then up to n characters (a damaged length byte is
// read as n).
std::string_view stringAt(const std::uint8_t* record, std::size_t off, std::size_t n) {
  std::size_t len = std::min<std::size_t>(record[off], n);
  return std::string_view(reinterpret_cast<const char*>(record + off + 1), len);
}

// The offsets and lengths are template parameters so that each use is a plain function that fits
// the keyOf pointer. Off is the position of the length byte, N the most characters the field
// holds.
template <std::size_t Off, std::size_t N, std::size_t KeyLen>
keyfiles::KeyString roPadded(const std::uint8_t* r) {
  return keyfiles::KeyString(paddedKey(stringAt(r, Off, N), KeyLen));
}

// This field is read without a length byte: eight bytes go into the key untouched, with no
// trimming or change of case.
keyfiles::KeyString roHomePhone(const std::uint8_t* r) {
  keyfiles::KeyString key;
  key.assign(r + 203, 8);
  return key;
}

keyfiles::KeyString roNumberKey(const std::uint8_t* r) {
  return keyfiles::KeyString(stringAt(r, 0, 2));
}

// Unlike the repair-order keys, this one is neither trimmed nor upper-cased, so leading blanks and
// letter case make different keys.
keyfiles::KeyString partNoKey(const std::uint8_t* r) {
  return keyfiles::KeyString(padTo(stringAt(r, 5, 20), 20));
}

keyfiles::KeyString partDescriptionKey(const std::uint8_t* r) {
  return keyfiles::KeyString(padTo(stringAt(r, 37, 30), 30));
}

// Not padded: the key is as long as the stored string, up to 20.
keyfiles::KeyString reorderPartNoKey(const std::uint8_t* r) {
  return keyfiles::KeyString(stringAt(r, 4, 20));
}

// The position in the list gives the index number, starting at 1. The length in each entry must
// equal the last template argument beside it, because the first is compared with the file and the
// second shapes the key.
const TableRule kRoFile{
    .baseName = "RO_File",
    .recordLength = 3597,
    .keyCount = 5,
    .recordHeader = true,
    .indexes = {{{6, false, "RO Number", roPadded<4, 6, 6>},
                 {20, true, "Last Name", roPadded<91, 20, 20>},
                 {17, true, "VIN Number", roPadded<11, 17, 17>},
                 {9, true, "License", roPadded<44, 9, 9>},
                 {8, true, "Home Phone", roHomePhone}}},
    .defectiveNotice = "RO Index file defective. Should be rebuilt! Aborting.",
    .dataErrorLead = "Data error ",
};

const TableRule kRoNumberFile{
    .baseName = "RO_Nfile",
    .recordLength = 270,
    .keyCount = 1,
    .recordHeader = false,
    .indexes = {{{2, false, "Key", roNumberKey}}},
    .defectiveNotice = "RO # Index file defective. Delete it. Aborting.",
    .dataErrorLead = "Data error RO # file ",
};

const TableRule kParts{
    .baseName = "PARTS1",
    .recordLength = 236,
    .keyCount = 2,
    .recordHeader = true,
    .indexes = {{{20, false, "Part Number", partNoKey},
                 {30, true, "Description", partDescriptionKey}}},
    .defectiveNotice = "Inventory parts files defective. Should be rebuilt! Aborting.",
    .dataErrorLead = "Data error (PARTS)",
};

const TableRule kReorder{
    .baseName = "REORDER1",
    .recordLength = 60,
    .keyCount = 1,
    .recordHeader = true,
    .indexes = {{{20, false, "Part Number", reorderPartNoKey}}},
    .defectiveNotice = "Reorder files defective. Should be rebuilt! Aborting.",
    .dataErrorLead = "Data error (REORDER)",
};

// The sequence is stored low byte first: bytes 2C 01 give 300. Bytes FF FF give -1, which
// ledgerNumberKey raises to 0.
keyfiles::KeyString ledgerNumberKeyOf(const std::uint8_t* r) {
  const auto kind = static_cast<LedgerKind>(r[4]);
  std::int16_t seq = static_cast<std::int16_t>(r[17] | (r[18] << 8));
  return ledgerNumberKey(ledgerGroupOf(kind), stringAt(r, 5, 11), seq);
}

keyfiles::KeyString ledgerBilledKeyOf(const std::uint8_t* r) {
  // Built byte by byte, as offsets 19 and 23 are not aligned for a 32-bit read. The bytes are
  // widened to unsigned first, so shifting a high byte by 24 cannot overflow a signed int.
  auto le32 = [r](std::size_t off) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(r[off]) |
                                     static_cast<std::uint32_t>(r[off + 1]) << 8 |
                                     static_cast<std::uint32_t>(r[off + 2]) << 16 |
                                     static_cast<std::uint32_t>(r[off + 3]) << 24);
  };
  return ledgerBilledKey(le32(19), le32(23));
}

// Key length 16 is the group letter, 11 characters of number and 4 digits of sequence; 14 is a
// four-digit year and five pairs of digits.
const TableRule kLedger{
    .baseName = kLedgerTableName,
    .recordLength = 512,
    .keyCount = 2,
    .recordHeader = true,
    .indexes = {{{16, false, "Number", ledgerNumberKeyOf},
                 {14, true, "Billed", ledgerBilledKeyOf}}},
    .defectiveNotice = "Ledger files defective. Should be rebuilt! Aborting.",
    .dataErrorLead = "Data error (LEDGER)",
};

const TableRule* const kAll[] = {&kRoFile, &kRoNumberFile, &kParts, &kReorder, &kLedger};

}  // namespace

keyfiles::KeyDescription TableRule::keyDescription() const {
  keyfiles::KeyDescription keys;
  for (int k = 1; k <= keyCount; ++k) keys.set(k, index(k).keyLength, index(k).duplicates);
  return keys;
}

bool TableRule::isLive(std::span<const std::uint8_t> record) const {
  // Must come before the header test, which an all-zero slot would pass as live. An empty span
  // also ends here, as all_of is true for it.
  if (std::all_of(record.begin(), record.end(), [](std::uint8_t b) { return b == 0; }))
    return false;
  if (!recordHeader) return true;
  return record.size() >= 4 && record[0] == 0 && record[1] == 0 && record[2] == 0 && record[3] == 0;
}

bool keysFitRule(keyfiles::FileService& files, keyfiles::FileblockHandle handle,
                 const TableRule& rule) {
  // The count is compared first, so the loop asks only about indexes the file has.
  if (files.indexCount(handle) != rule.keyCount) return false;
  for (int k = 1; k <= rule.keyCount; ++k) {
    if (files.maxKeyLength(handle, k) != rule.index(k).keyLength) return false;
    if (files.allowsDuplicates(handle, k) != rule.index(k).duplicates) return false;
  }
  return files.fileServiceOk();
}

keyfiles::IsamError checkOpenedTable(keyfiles::FileService& files,
                                     keyfiles::FileblockHandle& handle, const std::string& name,
                                     const TableRule& rule, keyfiles::FileFailure& failure) {
  namespace codes = keyfiles::codes;
  // Read before the close below, because the message still needs it when the handle is gone.
  const std::int32_t length = files.recordLength(handle);
  const bool fits = length == rule.recordLength;
  if (fits && keysFitRule(files, handle, rule)) return codes::kOk;
  files.closeFileblock(handle);
  handle = nullptr;
  if (!fits) {
    failure = keyfiles::FileFailure{name + ".DAT", 0,
                                    "records of " + std::to_string(length) + " bytes, not " +
                                        std::to_string(rule.recordLength)};
    return codes::kBadRecordLength;
  }
  failure =
      keyfiles::FileFailure{name + ".IX", 0, "key lengths or duplicate flags not the table's"};
  return codes::kFileDefect;
}

// The defective notice needs both kFileDefect and damage. For the repair-order table, damage with
// error 10020 gives "Data error 10020. Rebuild it. Aborting."; error 10010 without damage gives
// "Data error 10010. Aborting."
TableOpenFailure tableOpenFailure(const TableRule& rule, keyfiles::IsamError e,
                                  const keyfiles::FileFailure& failure, std::string_view name) {
  const bool damage = failure.isDamage();
  TableOpenFailure f;
  if (e == keyfiles::codes::kFileDefect && damage)
    f.notice = rule.defectiveNotice;
  else
    f.notice = std::string(rule.dataErrorLead) + std::to_string(e) +
               (damage ? ". Rebuild it. Aborting." : ". Aborting.");
  f.reason = failure.line();
  f.report = f.reason;
  // Damage is mended by the file tool: the command to run goes above the notice.
  if (damage) {
    f.report += "\n" + damagedTableAdvice(name);
    f.advice = rebuildAdvice(name);
  }
  return f;
}

std::string rebuildAdvice(std::string_view baseName) {
  return "ferrolin-files rebuild " + std::string(baseName);
}

std::string damagedTableAdvice(std::string_view baseName) {
  const TableRule* t = tableRuleFor(baseName);
  if (!t) return {};
  // The sentence uses the rule's own spelling of the table, while the command keeps the path as
  // given, so it finds the right directory.
  return std::string(t->baseName) + " is damaged. " + kRebuildAdviceLead + "\n" +
         rebuildAdvice(baseName);
}

std::string damageAdvice(keyfiles::IsamError error, const keyfiles::FileFailure& failure) {
  namespace codes = keyfiles::codes;
  switch (error) {
    case codes::kFileDefect:
    case codes::kBadRecordLength:
    case codes::kBadKeyCount:
    case codes::kBadKeyLength:
    case codes::kTooManyKeys:
    case codes::kReadError:
    case codes::kBadPageSize:
    case codes::kNotClosed:
    case codes::kConsistency:
    case codes::kRepairFailed:
      break;
    default:
      return {};
  }
  // The error number alone is not enough: a read error can also come from the host, and isDamage
  // tells the two apart.
  if (failure.path.empty() || !failure.isDamage()) return {};
  // The base name is the file's path without its extension (.DAT, .IX, .DIA).
  std::string base = failure.path;
  const auto slash = base.rfind('/');
  const auto dot = base.rfind('.');
  // A dot counts only after the last slash: "shop.d/PARTS1.DAT" becomes "shop.d/PARTS1", and
  // "shop.d/PARTS1" stays whole.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.resize(dot);
  return damagedTableAdvice(base);
}

const TableRule& roFileRule() {
  return kRoFile;
}
const TableRule& roNumberFileRule() {
  return kRoNumberFile;
}
const TableRule& partsRule() {
  return kParts;
}
const TableRule& reorderRule() {
  return kReorder;
}
const TableRule& ledgerRule() {
  return kLedger;
}
std::span<const TableRule* const> allTableRules() {
  return kAll;
}

// Kinds other than receipt all share group R.
char ledgerGroupOf(LedgerKind kind) {
  return kind == LedgerKind::receipt ? 'C' : 'R';
}

// Right-aligns the number, so shorter numbers sort before longer ones: group R and "1234" give R,
// seven blanks and 1234. The cut to 11 must come first, or the unsigned subtraction would wrap
// round to a huge count.
std::string ledgerNumberPrefix(char group, std::string_view number) {
  std::string n = trimControls(number);
  if (n.size() > 11) n.resize(11);
  return std::string(1, group) + std::string(11 - n.size(), ' ') + n;
}

// The clamp keeps the sequence to four digits, so the count of leading zeros cannot wrap: 7
// becomes 0007 and 12000 becomes 9999.
keyfiles::KeyString ledgerNumberKey(char group, std::string_view number, int sequence) {
  std::string seq = std::to_string(std::clamp(sequence, 0, 9999));
  return keyfiles::KeyString(ledgerNumberPrefix(group, number) + std::string(4 - seq.size(), '0') +
                             seq);
}

// Largest unit first, so that comparing the digits as text orders by time: 5 March 2024, 09:07:02
// gives 20240305090702. A negative time is taken as 0.
keyfiles::KeyString ledgerBilledKey(std::int32_t day, std::int32_t time) {
  const CalendarDay d = dateOf(day);
  const ClockReading t = timeOf(time < 0 ? 0 : time);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", d.year, d.month, d.day, t.hours,
                t.minutes, t.seconds);
  return keyfiles::KeyString(std::string_view(text, 14));
}

const TableRule* tableRuleFor(std::string_view baseName) {
  // Whatever follows a semicolon is dropped before the slash is sought, so a slash in that part
  // cannot be taken for the path's: "data/Parts1.DAT;x/y" still finds PARTS1.
  std::string_view name = baseName.substr(0, baseName.find(';'));
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string bare;
  for (char c : name)
    if (c != ' ') bare += c;
  if (auto dot = bare.rfind('.'); dot != std::string::npos) bare.resize(dot);
  for (const TableRule* t : kAll)
    if (equalsIgnoringCase(bare, t->baseName)) return t;
  return nullptr;
}

}  // namespace ferrolin::tables
