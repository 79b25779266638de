/*
 * Compares a table's records with its indexes, and builds both files anew from the data file when
 * asked. checkTable takes the file-level report and lets checkTableKeys add to it; rebuildTable
 * saves copies, decides record by record what is live, writes new files under temporary names,
 * renames them into place and runs checkTable on the result. Both rest on the TableRule, which
 * says which records are live and what keys they give, and on one layout: record r starts at byte
 * r times the record length, with the header in slot 0.
 */
#include "tables/table_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <set>

#include "keyfiles/fileio.h"
#include "platform/files.h"

namespace ferrolin::tables {

namespace {

using keyfiles::CheckReport;
using keyfiles::KeyString;

// Reads a data file record by record.
class DataFile {
 public:
  // errno is saved at once, as a later call may change it. The size is the one at opening; if
  // fstat fails it stays 0, and callers then find no records.
  explicit DataFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) {
      err_ = errno;
      return;
    }
    struct stat st {};
    if (::fstat(fd_, &st) == 0) size_ = st.st_size;
  }
  ~DataFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  int error() const { return err_; }
  std::int64_t size() const { return size_; }
  // Fills the whole buffer or returns false, going on after short reads and EINTR. After a false,
  // error() is 0 when the file ended early and an errno when the read failed.
  bool read(std::vector<std::uint8_t>& buf, std::int64_t off) {
    std::size_t got = 0;
    while (got < buf.size()) {
      ssize_t n = ::pread(fd_, buf.data() + got, buf.size() - got, off + static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        err_ = n < 0 ? errno : 0;
        return false;
      }
      got += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  int err_ = 0;
  std::int64_t size_ = 0;
};

// Collects defect lines of one kind, listing the first few.
class Defects {
 public:
  Defects(CheckReport& rep, std::string kind) : rep_(rep), kind_(std::move(kind)) {}
  // The closing line is written when the object goes out of scope, so the blocks around its users
  // decide where it lands in the report. With 25 defects, 20 are listed and this line counts 5
  // more.
  ~Defects() {
    if (count_ > kListed)
      rep_.defects.push_back(kind_ + ": " + std::to_string(count_ - kListed) +
                             " more of these not listed");
  }
  Defects(const Defects&) = delete;
  Defects& operator=(const Defects&) = delete;
  void add(const std::string& s) {
    if (count_++ < kListed) rep_.defects.push_back(s);
  }

 private:
  static constexpr int kListed = 20;
  CheckReport& rep_;
  std::string kind_;
  int count_ = 0;
};

std::string stamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%Y%m%d-%H%M%S", &tm);
  return b;
}

std::string baseNameOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string osError(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

}  // namespace

// The part from the first ';' on is ignored. "data/RO;x" gives "data", "/RO" gives "/" and a bare
// "RO" gives ".".
std::string directoryOf(std::string_view baseName) {
  std::string_view name = baseName.substr(0, baseName.find(';'));
  auto slash = name.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(name.substr(0, slash));
}

// Expects the report that checkFileblockFiles made for the same table and appends to its defects.
// A wrong record length or index count ends the check early, because the rule's offsets and key
// numbers would not fit the files.
KeyCheckFigures checkTableKeys(std::string_view baseName, const TableRule& rule, CheckReport& rep) {
  KeyCheckFigures fig;
  if (!rep.dataFileFound) return fig;
  const std::string table = rule.baseName;
  if (rep.recordLength != rule.recordLength) {
    rep.defects.push_back("the record length is " + std::to_string(rep.recordLength) + "; " +
                          table + " records are " + std::to_string(rule.recordLength) + " bytes");
    return fig;
  }
  if (rep.keyCount != rule.keyCount) {
    rep.defects.push_back("the header names " + std::to_string(rep.keyCount) + " indexes; " +
                          table + " has " + std::to_string(rule.keyCount));
    return fig;
  }
  bool indexesUsable = rep.indexFileFound && static_cast<int>(rep.indexes.size()) == rule.keyCount;
  if (indexesUsable) {
    for (const keyfiles::CheckedIndex& ci : rep.indexes) {
      const IndexRule& ir = rule.index(ci.number);
      if (ci.keyLength != ir.keyLength)
        rep.defects.push_back("index " + std::to_string(ci.number) + ": key length " +
                              std::to_string(ci.keyLength) + "; " + table + "'s is " +
                              std::to_string(ir.keyLength));
      if (ci.duplicates != ir.duplicates)
        rep.defects.push_back("index " + std::to_string(ci.number) + ": marked as " +
                              (ci.duplicates ? "allowing duplicate keys" : "unique") + "; " +
                              table + "'s " + ir.name + " index is " +
                              (ir.duplicates ? "one with duplicates" : "unique"));
    }
  }

  // The live records and their keys.
  DataFile data(rep.dataPath);
  if (!data.ok()) return fig;
  const std::int64_t L = rule.recordLength;
  // The division drops an incomplete last record and the subtraction drops the header: 2600 bytes
  // at 512 a record make 5 slots, so 4 records. The next line then takes the lesser of this and
  // the header's count.
  const std::int64_t inFile = data.size() / L - 1;
  const std::int64_t slots = std::min<std::int64_t>(std::max(0, rep.highestRecord), inFile);
  std::set<std::int32_t> onChain;
  {
    std::int32_t r = rep.chainHead;
    std::vector<std::uint8_t> link(4);
    // Follows the deleted records from the chain head through the link in the first four bytes of
    // each. A number outside 1..slots, such as -1, ends the walk, and so does one already seen;
    // without that test a chain that loops would never end.
    while (r >= 1 && r <= slots && !onChain.count(r)) {
      onChain.insert(r);
      if (!data.read(link, r * L)) break;
      // Low byte first: 05 01 00 00 is 261 and FF FF FF FF is -1. The top byte is shifted as
      // unsigned to keep it off an int's sign bit.
      r = static_cast<std::int32_t>(link[0] | link[1] << 8 | link[2] << 16 |
                                    static_cast<std::uint32_t>(link[3]) << 24);
    }
  }
  std::map<std::int32_t, std::array<KeyString, kMaxTableKeys>> live;
  {
    Defects odd(rep, "records");
    std::vector<std::uint8_t> rec(static_cast<std::size_t>(L));
    for (std::int32_t r = 1; r <= slots; ++r) {
      // The chain outranks the record's own mark: a record on it is not counted as live, and an
      // index entry naming it is reported as deleted.
      if (onChain.count(r)) continue;
      if (!data.read(rec, r * L)) break;
      if (!rule.isLive(rec)) {
        odd.add("record " + std::to_string(r) + " is " +
                (std::all_of(rec.begin(), rec.end(), [](std::uint8_t b) { return b == 0; })
                     ? "empty (all zero bytes)"
                     : "marked deleted") +
                " but not on the deleted-record chain");
        continue;
      }
      auto& keys = live[r];
      for (int k = 1; k <= rule.keyCount; ++k)
        keys[static_cast<std::size_t>(k - 1)] = rule.keyOf(rec.data(), k);
    }
  }
  fig.liveRecords = static_cast<std::int64_t>(live.size());
  if (!indexesUsable) return fig;

  for (int k = 1; k <= rule.keyCount; ++k) {
    const IndexRule& ir = rule.index(k);
    const std::string where = "index " + std::to_string(k) + " (" + ir.name + "): ";
    std::map<std::int32_t, int> listed;
    std::map<std::string, std::int32_t> uniqueSeen;
    Defects wrong(rep, where + "entries");
    std::string error;
    keyfiles::listIndexEntries(
        baseName, k,
        [&](std::string_view key, std::int32_t ref) {
          ++fig.entriesChecked;
          auto it = live.find(ref);
          if (it == live.end()) {
            wrong.add(where + "key " + shownKey(key) + " names record " + std::to_string(ref) +
                      (onChain.count(ref) ? ", which is deleted" : ", which is not a live record"));
          } else {
            // Counted before the key is compared, so a record filed under a wrong key gives a
            // defect here and is not also reported below as absent from the index.
            ++listed[ref];
            const KeyString& want = it->second[static_cast<std::size_t>(k - 1)];
            if (want.view() != key)
              wrong.add(where + "record " + std::to_string(ref) + " is listed under " +
                        shownKey(key) + "; its record gives " + shownKey(want.view()));
          }
          if (!ir.duplicates) {
            // emplace leaves the first record in place, so a third listing is also reported
            // against the first. Entries that name no live record take part in this test too.
            auto [pos, fresh] = uniqueSeen.emplace(std::string(key), ref);
            if (!fresh)
              wrong.add(where + "the unique key " + shownKey(key) + " is listed twice (records " +
                        std::to_string(pos->second) + " and " + std::to_string(ref) + ")");
          }
        },
        error);
    Defects missing(rep, where + "records");
    // The opposite direction: the walk above finds entries without a live record, this one finds
    // live records without an entry or with several.
    for (const auto& [ref, keys] : live) {
      auto it = listed.find(ref);
      int n = it == listed.end() ? 0 : it->second;
      if (n == 0)
        missing.add(where + "record " + std::to_string(ref) + " (key " +
                    shownKey(keys[static_cast<std::size_t>(k - 1)].view()) +
                    ") is not in the index");
      else if (n > 1)
        missing.add(where + "record " + std::to_string(ref) + " is listed " + std::to_string(n) +
                    " times");
    }
  }
  return fig;
}

CheckReport checkTable(std::string_view baseName, KeyCheckFigures* figures) {
  CheckReport rep = keyfiles::checkFileblockFiles(baseName);
  // A table without a rule gets the file-level check alone, and figures is then left as it was.
  if (const TableRule* rule = tableRuleFor(baseName)) {
    KeyCheckFigures f = checkTableKeys(baseName, *rule, rep);
    if (figures) *figures = f;
  }
  return rep;
}

// Until the renames of step 5 the table's own files are only read, so an earlier failure leaves
// them as they were. done is set after both renames; a failure returns with error filled instead.
RebuildResult rebuildTable(std::string_view baseName, const TableRule& rule) {
  RebuildResult res;
  CheckReport before = keyfiles::checkFileblockFiles(baseName);
  const std::string dir = directoryOf(baseName);
  if (!before.dataFileFound) {
    struct stat st {};
    res.error = ::stat(before.dataPath.c_str(), &st) < 0
                    ? osError("cannot read the data file " + before.dataPath, errno)
                    : "cannot read the data file " + before.dataPath;
    return res;
  }
  DataFile data(before.dataPath);
  if (!data.ok()) {
    res.error = osError("cannot read the data file " + before.dataPath, data.error());
    return res;
  }
  // The rule's record length is used and not the header's, since the header may be what is
  // damaged; a difference becomes a note.
  const std::int64_t L = rule.recordLength;
  if (before.recordLength != rule.recordLength)
    res.notes.push_back("the header gave the record length " + std::to_string(before.recordLength) +
                        "; " + rule.baseName + " records are " + std::to_string(L) + " bytes");
  const std::int64_t records = std::max<std::int64_t>(0, data.size() / L - 1);
  if (records > INT32_MAX - 1) {
    res.error = "the data file is too long for a table";
    return res;
  }
  if (data.size() % L != 0 && data.size() > L)
    res.notes.push_back("record " + std::to_string(records + 1) +
                        " is incomplete: " + std::to_string(data.size() % L) + " of " +
                        std::to_string(L) + " bytes; kept in before-rebuild/ only");
  if (records != before.highestRecord)
    res.notes.push_back("the header counted " + std::to_string(before.highestRecord) +
                        " records; the data file holds " + std::to_string(records));

  // Every path the rebuild writes is its own: the table's files, the folder of the copies
  // and the new files beside them. One that is a link (or a FIFO, a device) would have the
  // rebuild -- often run by the superuser -- write wherever it points: nothing is done.
  res.savedIn = platform::joinPath(dir, "before-rebuild");
  auto besideData = [&](const char* ext) {
    std::string d = before.dataPath;
    auto dot = d.rfind('.');
    return platform::resolveNameCase((dot == std::string::npos ? d : d.substr(0, dot + 1)) + ext);
  };
  const std::string dialogPath = besideData("DIA");
  if (before.indexPath.empty()) before.indexPath = besideData("IX");
  const std::string tempBase = platform::joinPath(dir, std::string(rule.baseName) + "-rebuild");
  const std::string tempData = tempBase + ".DAT", tempIndex = tempBase + ".IX";
  using platform::EntryKind;
  for (const std::string& f : {before.dataPath, before.indexPath, dialogPath, tempData, tempIndex,
                               tempData + ".new", res.savedIn}) {
    const EntryKind k = platform::entryKind(f);
    const bool mine = f == res.savedIn ? k == EntryKind::directory : k == EntryKind::regular;
    if (k != EntryKind::missing && !mine) {
      res.error = f + " is " + platform::entryKindText(f) + ", not a " +
                  (f == res.savedIn ? "folder" : "file") +
                  " of the table's own; nothing was changed (remove it and run the rebuild "
                  "again)";
      return res;
    }
  }

  // 1. Copies of the old files.
  if (int e = platform::makeFolder(res.savedIn); e && e != EEXIST) {
    res.error = osError("cannot make the folder " + res.savedIn, e);
    return res;
  }
  // EEXIST tells that something has the name, not that it is a folder, so the kind is asked again
  // after makeFolder.
  if (platform::entryKind(res.savedIn) != EntryKind::directory) {
    res.error = res.savedIn + " is " + platform::entryKindText(res.savedIn) +
                ", not a folder of the table's own; nothing was changed";
    return res;
  }
  // Taken once, so the copies of one rebuild share a suffix and can be recognised as a set.
  const std::string suffix = "." + stamp();
  for (const std::string& f : {before.dataPath, before.indexPath, dialogPath}) {
    if (!platform::fileExists(f)) continue;
    const std::string copy = platform::joinPath(res.savedIn, baseNameOf(f) + suffix);
    if (int e = platform::copyFileCommitted(f, copy, platform::accessFor(f))) {
      res.error = osError("cannot keep a copy of " + f + " in " + copy, e);
      return res;
    }
  }
  platform::syncDirectory(res.savedIn);

  // 2. The records: live ones, deleted ones, and unique keys held twice.
  std::vector<std::uint8_t> all(static_cast<std::size_t>((records + 1) * L), 0);
  {
    std::vector<std::uint8_t> rec(static_cast<std::size_t>(L));
    // Each record keeps its slot in the image, so record numbers do not change; slot 0 stays zero
    // for the header. A record that cannot be read ends the rebuild instead of being dropped.
    for (std::int64_t r = 1; r <= records; ++r) {
      if (!data.read(rec, r * L)) {
        res.error = osError("cannot read record " + std::to_string(r) + " of " + before.dataPath,
                            data.error() ? data.error() : EIO);
        return res;
      }
      std::copy(rec.begin(), rec.end(), all.begin() + r * L);
    }
  }
  std::vector<bool> isLive(static_cast<std::size_t>(records + 1), false);
  std::vector<std::set<std::string>> uniqueKeys(static_cast<std::size_t>(rule.keyCount + 1));
  for (std::int64_t r = 1; r <= records; ++r) {
    std::span<const std::uint8_t> rec(all.data() + r * L, static_cast<std::size_t>(L));
    if (!rule.isLive(rec)) continue;
    int clash = 0;
    // The unique keys are all tested before any is stored. Otherwise a record refused for its
    // second key would leave its first one taken, and a later record with that key would be
    // refused too. Records come in ascending order, so of records 3 and 8 with the same unique
    // key, 3 stays live.
    for (int k = 1; k <= rule.keyCount && !clash; ++k)
      if (!rule.index(k).duplicates &&
          uniqueKeys[static_cast<std::size_t>(k)].count(rule.keyOf(rec.data(), k).str()))
        clash = k;
    if (clash) {
      res.notes.push_back("record " + std::to_string(r) + " has the " + rule.index(clash).name +
                          " " + shownKey(rule.keyOf(rec.data(), clash).view()) +
                          " of an earlier record; it is marked deleted and kept in "
                          "before-rebuild/ only");
      continue;
    }
    for (int k = 1; k <= rule.keyCount; ++k)
      if (!rule.index(k).duplicates)
        uniqueKeys[static_cast<std::size_t>(k)].insert(rule.keyOf(rec.data(), k).str());
    isLive[static_cast<std::size_t>(r)] = true;
  }

  // 3. The deleted-record chain, lowest record first, and the header.
  std::int32_t head = -1, deleted = 0;
  // Going down leaves the lowest deleted record as the head: with 2 and 5 deleted, 5 gets the link
  // -1, 2 gets the link 5, and head ends as 2.
  for (std::int64_t r = records; r >= 1; --r) {
    if (isLive[static_cast<std::size_t>(r)]) continue;
    std::uint8_t* p = all.data() + r * L;
    // The link overwrites the first four bytes and the rest of the record stays. It is -1 or a
    // record number from 1 up, so it is never 0, the value that marks a LEDGER1 record as in use.
    const auto link = static_cast<std::uint32_t>(head);
    p[0] = static_cast<std::uint8_t>(link);
    p[1] = static_cast<std::uint8_t>(link >> 8);
    p[2] = static_cast<std::uint8_t>(link >> 16);
    p[3] = static_cast<std::uint8_t>(link >> 24);
    head = static_cast<std::int32_t>(r);
    ++deleted;
  }
  // Writes the low byte first, whatever the machine's own order, like the chain links.
  auto put32 = [&](std::size_t off, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
      all[off + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(u >> (8 * i));
  };
  std::fill(all.begin(), all.begin() + L, 0);
  put32(0, head);
  put32(4, deleted);
  put32(8, static_cast<std::int32_t>(records));
  put32(12, static_cast<std::int32_t>(L));
  put32(16, rule.keyCount);
  res.deletedRecords = deleted;
  res.liveRecords = records - deleted;

  // 4. New files beside the old ones: a fresh fileblock whose data file is the rebuilt one,
  // and every live record's keys added through the service.
  auto undo = [&](const std::string& why) {
    ::unlink(tempData.c_str());
    ::unlink(tempIndex.c_str());
    res.error = why;
    return res;
  };
  {
    keyfiles::FileService files;
    files.startFileService(false, 100000, 10);
    // This makes a new pair of files; the data file is then replaced by the image before the open,
    // so the fileblock is opened on the rebuilt header and records, and the addKey calls only have
    // the index to fill.
    files.createFileblock(tempBase, rule.recordLength, rule.keyCount, rule.keyDescription());
    if (!files.fileServiceOk())
      return undo("cannot create " + tempData + ": " +
                  keyfiles::FileService::errorText(files.isamError()));
    int writeError = 0;
    if (keyfiles::replaceWholeFile(keyfiles::HostFileIo::instance(), tempData, all.data(),
                                   all.size(), &writeError) != 0)
      return undo(osError("cannot write " + tempData, writeError ? writeError : EIO));
    keyfiles::FileblockHandle fb = nullptr;
    files.openFileblock(fb, tempBase, false, false, false, false);
    if (!files.fileServiceOk())
      return undo("cannot open the rebuilt files: " +
                  keyfiles::FileService::errorText(files.isamError()));
    for (std::int64_t r = 1; r <= records && files.fileServiceOk(); ++r) {
      if (!isLive[static_cast<std::size_t>(r)]) continue;
      for (int k = 1; k <= rule.keyCount && files.fileServiceOk(); ++k)
        files.addKey(fb, k, static_cast<std::int32_t>(r), rule.keyOf(all.data() + r * L, k));
    }
    // Read before closeFileblock, so that the outcome of the close cannot take the place of a
    // failed addKey.
    const keyfiles::IsamError addFailed = files.isamError();
    files.closeFileblock(fb);
    if (addFailed || !files.fileServiceOk())
      return undo("cannot build the new index: " +
                  keyfiles::FileService::errorText(addFailed ? addFailed : files.isamError()));
    files.stopFileService();
  }

  // The new files take the place of the old ones with their mode, group and owner, so
  // that a rebuild run by the superuser leaves the shop's users their access.
  for (const auto& [made, old] :
       {std::pair{tempIndex, before.indexPath}, {tempData, before.dataPath}})
    if (int e = platform::giveAccessTo(made, platform::accessFor(old)))
      return undo(osError("cannot give " + made + " the access of " + old, e));

  // 5. In place: the index first, so a stop between the two renames leaves the old data
  // file, whose in-use mark or header still asks for a rebuild.
  if (::rename(tempIndex.c_str(), before.indexPath.c_str()) < 0)
    return undo(osError("cannot put the new index file in place as " + before.indexPath, errno));
  // The temporary files were made in the table's own folder because rename replaces a file in one
  // step only within one file system.
  if (::rename(tempData.c_str(), before.dataPath.c_str()) < 0)
    return undo(osError("cannot put the new data file in place as " + before.dataPath, errno));
  // A journal left beside the old files would be replayed over the new ones.
  if (platform::fileExists(dialogPath)) ::unlink(dialogPath.c_str());
  platform::syncDirectory(dir);
  // done tells that the new files are in place; whether they pass the check is for after to say.
  res.done = true;
  res.after = checkTable(baseName);
  return res;
}

std::string shownKey(std::string_view key) {
  std::string s = "\"";
  // unsigned char keeps bytes from 0x80 up positive for %02X: the bytes 41 22 E9 come out as
  // "A\x22\xE9". Quotes and backslashes are escaped too, so the shown text can be read in one way
  // only.
  for (unsigned char c : key) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      s += static_cast<char>(c);
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      s += b;
    }
  }
  return s + "\"";
}

}  // namespace ferrolin::tables
