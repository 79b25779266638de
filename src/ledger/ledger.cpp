/*
 * Records bills as a chain of entries per number and reads them back by number or by billing
 * period. In recordBill, entriesOf fetches the earlier entries through walkIndex, entryToAdd
 * compares their sum with the new bill, and appendEntry stores the bill or the differences. Sums
 * and comparisons go through forEachAmount, which decides what counts as an amount. For periods,
 * readBilledEntries scans the raw data file while entriesBilled follows the index by billing date.
 * recordBill reads and appends in separate steps, so the caller's lock has to cover the whole
 * call.
 */
#include "ledger/ledger.h"

#include <algorithm>
#include <cstring>

#include "platform/doserror.h"
#include "platform/files.h"
#include "tables/tables.h"

namespace ferrolin::ledger {

namespace {

// Every amount of an entry, for adding up and taking differences alike.
template <typename Fn>
void forEachAmount(LedgerEntry& e, Fn fn) {
  // An amount missing here would drop out of the sums, the comparison and the adjustments at once,
  // and a change in it alone would go unrecorded. Tax rates are not visited, since they must not
  // be added up; sameTexts compares them.
  for (BcdReal* v :
       {&e.Parts, &e.PartsCost, &e.Lube, &e.ShopSupplies, &e.Inspection, &e.WasteCharge, &e.Labor,
        &e.Sublet, &e.Towing, &e.StateTax, &e.FederalTax, &e.Total})
    fn(*v);
  for (auto& kind : e.Taxes)
    for (tables::LedgerTaxBase& b : kind) {
      fn(b.Base);
      fn(b.Tax);
    }
}

template <typename Fn>
void forEachAmountPair(LedgerEntry& a, const LedgerEntry& b, Fn fn) {
  // forEachAmount needs an entry it may change, so b is copied, and the pointers lead into that
  // copy. Both walks take the fields in the same order, which is what pairs parts with parts and
  // tax with tax.
  LedgerEntry copy = b;
  std::vector<BcdReal*> theirs;
  forEachAmount(copy, [&](BcdReal& v) { theirs.push_back(&v); });
  std::size_t i = 0;
  forEachAmount(a, [&](BcdReal& v) { fn(v, *theirs[i++]); });
}

bool sameTexts(const LedgerEntry& a, const LedgerEntry& b) {
  // The kind is not compared: the sum of a bill and its adjustments carries the adjustment kind,
  // so a reprint of the repair order would otherwise look changed.
  if (!(a.Customer == b.Customer && a.Vin == b.Vin && a.License == b.License &&
        a.Writer == b.Writer && a.Mechanic == b.Mechanic))
    return false;
  for (int k = 0; k < tables::kTaxKinds; ++k)
    for (int i = 0; i < tables::kTaxBases; ++i)
      if (a.Taxes[k][i].Rate != b.Taxes[k][i].Rate) return false;
  return true;
}

bool sameAmounts(const LedgerEntry& a, const LedgerEntry& b) {
  LedgerEntry x = a;
  bool same = true;
  forEachAmountPair(x, b, [&](BcdReal& v, const BcdReal& w) { same = same && v == w; });
  return same;
}

bool sortedByBilled(const LedgerEntry& a, const LedgerEntry& b) {
  if (a.BilledDate.get() != b.BilledDate.get()) return a.BilledDate.get() < b.BilledDate.get();
  return a.BilledTime.get() < b.BilledTime.get();
}

// The entries of index k from the first key at least `from`, for as long as their keys pass
// `within`. The end of the index ends the list; false when the table could not be read.
template <typename Within>
bool walkIndex(keyfiles::FileService& fs, keyfiles::FileblockHandle ledger, int k,
               keyfiles::KeyString key, Within within, std::vector<LedgerEntry>& out) {
  out.clear();
  keyfiles::RecordRef r = 0;
  fs.findKeyAtLeast(ledger, k, r, key);
  // The key is tested before its record is read, so the first key outside the range ends the walk
  // without a read.
  while (fs.fileServiceOk() && within(key.view())) {
    LedgerEntry e;
    fs.readRecord(ledger, r, &e);
    if (!fs.fileServiceOk()) return false;
    out.push_back(e);
    fs.nextKey(ledger, k, r, key);
  }
  // A walk that stopped at a key outside the range leaves the service ok; running off the end of
  // the index shows as error class 1. With another class the list may be incomplete, so the caller
  // gets false.
  return fs.fileServiceOk() || fs.errorClass() == 1;
}

}  // namespace

LedgerEntry newEntry(LedgerKind kind, std::string_view number) {
  LedgerEntry e;
  // Clears amounts, tax bases and padding bytes in one go, and has to come before the fields are
  // set.
  std::memset(static_cast<void*>(&e), 0, sizeof e);
  e.Kind = static_cast<std::uint8_t>(kind);
  e.Number = tables::trimControls(number);
  e.BilledDate = kNoDate;
  e.BilledTime = kNoTime;
  return e;
}

LedgerEntry summed(const std::vector<LedgerEntry>& entries) {
  if (entries.empty()) return newEntry(LedgerKind::repairOrder, "");
  LedgerEntry sum = entries.back();
  // The copy supplies the texts and rates of the last entry. Its amounts are cleared because the
  // loop below adds that entry again.
  forEachAmount(sum, [](BcdReal& v) { v = BcdReal(); });
  for (const LedgerEntry& e : entries)
    forEachAmountPair(sum, e, [](BcdReal& v, const BcdReal& w) { v += w; });
  return sum;
}

bool sameBill(const LedgerEntry& a, const LedgerEntry& b) {
  return sameTexts(a, b) && sameAmounts(a, b);
}

std::optional<LedgerEntry> entryToAdd(const std::vector<LedgerEntry>& earlier,
                                      const LedgerEntry& now) {
  if (earlier.empty()) return now;
  const LedgerEntry sum = summed(earlier);
  if (sameBill(sum, now)) return std::nullopt;
  LedgerEntry adj = now;
  adj.Kind = static_cast<std::uint8_t>(LedgerKind::adjustment);
  // Entries of 100.00 and -20.00 sum to 80.00, so a reprint at 95.00 gives an adjustment of 15.00.
  // When only a text or rate changed, the differences are zero, but the entry carries the new text
  // and the next unchanged reprint adds nothing.
  forEachAmountPair(adj, sum, [](BcdReal& v, const BcdReal& w) { v -= w; });
  return adj;
}

// ---- the table --------------------------------------------------------------------------

bool entriesOf(keyfiles::FileService& fs, keyfiles::FileblockHandle ledger, char group,
               std::string_view number, std::vector<LedgerEntry>& out) {
  const std::string prefix = tables::ledgerNumberPrefix(group, number);
  // The prefix is both the key to start from and the test that ends the walk at the next number.
  return walkIndex(
      fs, ledger, tables::kLedgerKeyNumber, keyfiles::KeyString(prefix),
      [&](std::string_view key) { return key.starts_with(prefix); }, out);
}

bool appendEntry(keyfiles::FileService& fs, keyfiles::FileblockHandle ledger,
                 const LedgerEntry& entry) {
  const tables::TableRule& rule = tables::ledgerRule();
  keyfiles::RecordRef r = 0;
  fs.addRecord(ledger, r, &entry);
  if (!fs.fileServiceOk()) return false;
  // The record goes in first because the keys need its reference r. Indexes count from 1, and the
  // loop stops at the first key that fails.
  for (int k = 1; k <= rule.keyCount && fs.fileServiceOk(); ++k)
    fs.addKey(ledger, k, r, rule.keyOf(bytesOf(entry), k));
  return fs.fileServiceOk();
}

Recorded recordBill(keyfiles::FileService& fs, keyfiles::FileblockHandle ledger, LedgerEntry bill,
                    DayNumber day, TimeOfDay time) {
  std::vector<LedgerEntry> earlier;
  if (!entriesOf(fs, ledger, tables::ledgerGroupOf(bill.kind()), bill.Number.view(), earlier))
    return Recorded::failed;
  // Has to come before entryToAdd, which would turn a receipt that differs into an adjustment.
  if (bill.kind() == LedgerKind::receipt && !earlier.empty()) return Recorded::unchanged;
  std::optional<LedgerEntry> add = entryToAdd(earlier, bill);
  if (!add) return Recorded::unchanged;
  add->RecordHeader = 0;
  // The earlier entries are in sequence order, so the last one has the highest: a number's first
  // entry gets 0, the next 1. Header, date and time are replaced too, whatever the bill passed in
  // held.
  add->Sequence =
      static_cast<std::int16_t>(earlier.empty() ? 0 : earlier.back().Sequence.get() + 1);
  add->BilledDate = day;
  add->BilledTime = time;
  return appendEntry(fs, ledger, *add) ? Recorded::added : Recorded::failed;
}

// ---- periods ----------------------------------------------------------------------------

Period monthOf(DayNumber day) {
  const CalendarDay d = dateOf(day);
  Period p;
  p.from = dayNumberOf(1, d.month, d.year);
  const int nextMonth = d.month == 12 ? 1 : d.month + 1;
  const int nextYear = d.month == 12 ? d.year + 1 : d.year;
  // The day before the next month's first, so no table of month lengths is needed: February 2024
  // ends one day before March 1, on the 29th.
  p.to = dayNumberOf(1, nextMonth, nextYear) - 1;
  return p;
}

DayNumber parseIsoDate(std::string_view t) {
  // The form is checked before anything is converted, so num meets digits only. 2024-3-5 already
  // fails on its length.
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return kNoDate;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (t[i] < '0' || t[i] > '9') return kNoDate;
  auto num = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (t[i] - '0');
    return v;
  };
  const int year = num(0, 4);
  // Two-digit years mean 19xx to dayNumberOf: a date here always has its century.
  if (year < 1600) return kNoDate;
  return dayNumberOf(num(8, 2), num(5, 2), year);
}

std::string isoDate(DayNumber day) {
  return dateToPicture("yyyy-mm-dd", day);
}

bool readBilledEntries(const std::string& baseName, const Period& period,
                       std::vector<LedgerEntry>& out, std::string& error) {
  out.clear();
  const std::string path = platform::resolveNameCase(baseName + ".DAT");
  std::string bytes;
  if (const platform::DosError e = platform::readWholeFile(path, bytes); !e.ok()) {
    error = "cannot read " + path + ": " + platform::osReasonText(e.osError);
    return false;
  }
  const tables::TableRule& rule = tables::ledgerRule();
  const std::size_t L = static_cast<std::size_t>(rule.recordLength);
  // Passes over the first record slot and ignores an incomplete one at the end: with L at 100 and
  // 350 bytes, it reads at 100 and 200.
  for (std::size_t at = L; at + L <= bytes.size(); at += L) {
    const auto* rec = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
    if (!rule.isLive(std::span<const std::uint8_t>(rec, L))) continue;
    LedgerEntry e;
    std::memcpy(static_cast<void*>(&e), rec, L);
    if (period.contains(e.BilledDate.get())) out.push_back(e);
  }
  // A stable sort leaves entries of the same date and time in the order of the file.
  std::stable_sort(out.begin(), out.end(), sortedByBilled);
  return true;
}

bool entriesBilled(keyfiles::FileService& fs, keyfiles::FileblockHandle ledger,
                   const Period& period, std::vector<LedgerEntry>& out) {
  // 86399 is 23:59:59 in seconds (23 * 3600 + 59 * 60 + 59) and the start key uses 0, midnight, so
  // both end days count in full.
  const std::string last = tables::ledgerBilledKey(period.to, 86399).str();
  return walkIndex(
      fs, ledger, tables::kLedgerKeyBilled, tables::ledgerBilledKey(period.from, 0),
      [&](std::string_view key) { return key <= last; }, out);
}

std::string entryKey(const LedgerEntry& e) {
  // The kind enters as its group, so a repair order and its adjustments differ in the sequence
  // alone.
  return tables::ledgerNumberKey(tables::ledgerGroupOf(e.kind()), e.Number.view(), e.Sequence.get())
      .str();
}

const char* kindName(LedgerKind kind) {
  switch (kind) {
    case LedgerKind::repairOrder:
      return "ro";
    case LedgerKind::adjustment:
      return "ro-adjust";
    case LedgerKind::receipt:
      return "receipt";
  }
  // Kind is a byte that may come from a stored record, so a value outside the enum can get here.
  return "unknown";
}

}  // namespace ferrolin::ledger
