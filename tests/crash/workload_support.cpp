/*
 * Makes test records, picks repeatable pseudo-random changes, carries them out on open files and
 * reads the files back for comparison. A caller loops over nextStep, perform and applyStep in that
 * order: perform looks up the record's old version in the contents, so they may be updated only
 * afterwards. No record bytes are remembered; makeRecord produces them again, both to find the
 * keys to take out and to recognise what readContents meets.
 */
#include <algorithm>

#include "workload.h"

namespace ferrolin::crashtest {

using keyfiles::FileblockHandle;
using keyfiles::FileService;
using keyfiles::KeyString;
using keyfiles::RecordRef;

namespace {

// A length byte, then the characters, with no bounds check: the text must be under 256 characters
// and fit the record. "100007" at offset 4 puts 6 in byte 4 and the digits in bytes 5 to 10, so
// the next field can start at 11.
void putString(std::vector<std::uint8_t>& rec, std::size_t off, const std::string& s) {
  rec[off] = static_cast<std::uint8_t>(s.size());
  std::copy(s.begin(), s.end(), rec.begin() + static_cast<long>(off) + 1);
}

// A xorshift step whose whole state is the seed, so one start value repeats one workload. Zero
// would stay zero for ever.
std::uint64_t draw(std::uint64_t& seed) {
  seed ^= seed << 13;
  seed ^= seed >> 7;
  seed ^= seed << 17;
  return seed;
}

// The number of a record from its first key.
int numberOf(Table t, const std::vector<std::uint8_t>& rec) {
  const std::size_t off = t == Table::Ro ? 4 : 5;
  std::string s(reinterpret_cast<const char*>(rec.data() + off + 1), rec[off]);
  // "3-100007" becomes "100007", which gives number 7.
  if (t == Table::Parts) s = s.substr(2);  // "3-"
  return std::atoi(s.c_str()) - 100000;
}

}  // namespace

const tables::TableRule& ruleOf(Table t) {
  return t == Table::Ro ? tables::roFileRule() : tables::partsRule();
}

std::string baseOf(const std::string& dir, Table t) {
  return dir + "/" + ruleOf(t).baseName;
}

std::vector<std::uint8_t> makeRecord(Table t, int n, int v) {
  const tables::TableRule& rule = ruleOf(t);
  std::vector<std::uint8_t> rec(static_cast<std::size_t>(rule.recordLength), 0);
  const std::string number = std::to_string(100000 + n);
  if (t == Table::Ro) {
    putString(rec, 4, number);
    putString(rec, 11, "1FTVIN" + std::to_string(n * 31 % 997));
    putString(rec, 44, "LIC" + std::to_string(v % 5));
    // Consecutive versions always differ here: number 7 goes from "name7" to "name8".
    putString(rec, 91, "name" + std::to_string((n + v) % 13));  // a rewrite moves its key
    putString(rec, 196, "(555) 123-" + std::to_string(1000 + n % 9000));
  } else {
    putString(rec, 5, "3-" + number);
    putString(rec, 37, "PART " + std::to_string((n * 7 + v) % 11));
  }
  // The version throughout the rest of the record, so a half-written record shows.
  for (std::size_t i = rule.recordLength - 64; i < rec.size(); ++i)
    rec[i] = static_cast<std::uint8_t>(v * 37 + n + i);
  return rec;
}

Step nextStep(std::uint64_t& seed, const Contents (&state)[2]) {
  Step s;
  s.table = draw(seed) % 3 == 0 ? Table::Parts : Table::Ro;
  const Contents& c = state[static_cast<int>(s.table)];
  const std::uint64_t roll = draw(seed) % 10;
  // Under 20 records the step is always an add; otherwise rolls 0-4 add, 5-7 rewrite and 8-9
  // delete.
  if (c.size() < 20 || roll < 5) {
    s.change = Change::Add;
    // One past the highest number held, so a deleted highest number comes back at version 0: {1,
    // 2, 5} gives 6, but 3 once 5 is gone.
    s.number = c.empty() ? 1 : c.rbegin()->first + 1;
    s.version = 0;
    return s;
  }
  auto it = c.begin();
  std::advance(it, static_cast<long>(draw(seed) % c.size()));
  s.number = it->first;
  s.change = roll < 8 ? Change::Rewrite : Change::Delete;
  s.version = s.change == Change::Rewrite ? it->second + 1 : it->second;
  return s;
}

void applyStep(Contents (&state)[2], const Step& s) {
  Contents& c = state[static_cast<int>(s.table)];
  if (s.change == Change::Delete)
    c.erase(s.number);
  else
    c[s.number] = s.version;
}

bool perform(FileService& files, FileblockHandle (&fb)[2], const Step& s,
             const Contents (&state)[2]) {
  const tables::TableRule& rule = ruleOf(s.table);
  FileblockHandle h = fb[static_cast<int>(s.table)];
  const std::vector<std::uint8_t> rec = makeRecord(s.table, s.number, s.version);
  // The first key depends on the number alone, so the new version's key also finds the old record.
  const KeyString key1 = rule.keyOf(rec.data(), 1);
  RecordRef r = 0;
  if (s.change == Change::Add) {
    if (files.keyExists(h, 1, 0, key1)) return false;
    // The record goes in first because its reference is what every key must point to.
    files.addRecord(h, r, rec.data());
    for (int k = 1; k <= rule.keyCount && files.fileServiceOk(); ++k)
      files.addKey(h, k, r, rule.keyOf(rec.data(), k));
  } else {
    files.findKey(h, 1, r, key1);
    if (!files.fileServiceOk()) return false;
    const int was = state[static_cast<int>(s.table)].at(s.number);
    const std::vector<std::uint8_t> old = makeRecord(s.table, s.number, was);
    if (s.change == Change::Rewrite) {
      files.rewriteRecord(h, r, rec.data());
      for (int k = 1; k <= rule.keyCount && files.fileServiceOk(); ++k) {
        if (rule.keyOf(old.data(), k) == rule.keyOf(rec.data(), k)) continue;
        files.deleteKey(h, k, r, rule.keyOf(old.data(), k));
        if (files.fileServiceOk()) files.addKey(h, k, r, rule.keyOf(rec.data(), k));
      }
    } else {
      // Keys go before the record, so no index entry is left pointing at a deleted one.
      for (int k = 1; k <= rule.keyCount && files.fileServiceOk(); ++k)
        files.deleteKey(h, k, r, rule.keyOf(old.data(), k));
      if (files.fileServiceOk()) files.deleteRecord(h, r);
    }
  }
  // A failure at any point skips the flush and is what the return value reports.
  if (files.fileServiceOk()) files.flushAllFileblocks();
  return files.fileServiceOk();
}

bool readContents(FileService& files, FileblockHandle fb, Table t, Contents& out,
                  std::int64_t& recordsChecked, std::string& why) {
  const tables::TableRule& rule = ruleOf(t);
  out.clear();
  RecordRef r = 0;
  KeyString key;
  files.rewindIndex(fb, 1);
  std::vector<std::uint8_t> rec(static_cast<std::size_t>(rule.recordLength));
  for (;;) {
    files.nextKey(fb, 1, r, key);
    // Running out of keys is the normal end of the walk, so it is tested before the failure check.
    if (files.isamError() == keyfiles::codes::kNoLargerKey) break;
    if (!files.fileServiceOk()) {
      why = "walking index 1: " + FileService::errorText(files.isamError());
      return false;
    }
    files.readRecord(fb, r, rec.data());
    if (!files.fileServiceOk()) {
      why = "reading record " + std::to_string(r);
      return false;
    }
    ++recordsChecked;
    const int n = numberOf(t, rec);
    int version = -1;
    for (int v = 0; v < 4096 && version < 0; ++v)
      if (makeRecord(t, n, v) == rec) version = v;
    // A record matching none of versions 0 to 4095 byte for byte is still entered, as -1.
    out[n] = version;
  }
  return true;
}

}  // namespace ferrolin::crashtest
