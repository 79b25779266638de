#include "parts_csv.h"

#include <csv.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "keyfiles/keyfiles.h"
#include "parts/part_store.h"
#include "parts/partform.h"
#include "parts/partsfiles.h"
#include "parts/records.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/datadir_lock.h"
#include "platform/files.h"
#include "tables/tables.h"
#include "values/letter_case.h"

namespace ferrolin::files {

namespace {

using keyfiles::FileblockHandle;
using keyfiles::FileService;
using keyfiles::IsamError;
using keyfiles::RecordRef;
using parts::PartRecord;
namespace partfield = parts::partfield;
using Clock = std::chrono::steady_clock;

// ---- the columns --------------------------------------------------------------------------

enum Column {
  kPartNumber,
  kDescription,
  kLocation,
  kOnHand,
  kReorderLevel,
  kStockAlert,
  kDiscount,
  kCost,
  kWholesale,
  kRetail,
  kColumnCount
};

struct ColumnRule {
  const char* name;
  partfield::Id field;   // the part form's field that takes the value
  bool price;            // may be given with update
  const char* expected;  // said after a refusal of the value
};

// clang-format off
const ColumnRule kColumns[kColumnCount] = {
  {"part_number",   partfield::kPartNumber,     false, ""},
  {"description",   partfield::kDescription,    false, ""},
  {"location",      partfield::kLocation,       false, ""},
  {"on_hand",       partfield::kOnHand,         false, "a whole number from -32768 to 32767"},
  {"reorder_level", partfield::kReorderQty,     false, "a whole number from -32768 to 32767; -1 = never reorder"},
  {"stock_alert",   partfield::kAlertQty,       false, "a whole number from -32768 to 32767; -1 = no alert"},
  {"discount",      partfield::kDiscount,       false, "a percent from 0 to 100, one decimal"},
  {"cost",          partfield::kCostPrice,      true,  "an amount such as 12.50, at most 999999.99"},
  {"wholesale",     partfield::kWholesalePrice, true,  "an amount such as 12.50, at most 999999.99"},
  {"retail",        partfield::kRetailPrice,    true,  "an amount such as 12.50, at most 999999.99"},
};
// clang-format on

// A turn at the tables' locks ends well within 50 ms: its work stops after kTurnWork, less
// twice what the last turn's write-back at the unlock took (a slow disk leaves less time for
// the work), but never under kTurnWorkLeast.
constexpr auto kTurnWork = std::chrono::milliseconds(20);
constexpr auto kTurnLimit = std::chrono::milliseconds(40);
constexpr auto kTurnWorkLeast = std::chrono::milliseconds(2);
// How long REORDER1 is tried while PARTS1 is held before both are given back and tried
// again a little later.
constexpr int kSecondLockTries = 10;
// The pause between two turns, in which a station waiting for the lock (it tries every
// millisecond) gets it.
constexpr auto kTurnGap = std::chrono::milliseconds(3);
// How long a lock another station holds is waited for before giving up; the program's own
// changes hold one for milliseconds.
constexpr int kLockWaitMs = 10000;
// Reads that meet another station's change are tried again this often, a little apart.
constexpr int kReadRetries = 200;

const ColumnRule* columnNamed(const std::string& name) {
  for (const ColumnRule& c : kColumns)
    if (name == c.name) return &c;
  return nullptr;
}

std::string lowerTrimmed(std::string s) {
  return lowerCased(tables::trimControls(s));
}

std::string columnList(bool pricesOnly) {
  std::string s;
  for (const ColumnRule& c : kColumns) {
    if (pricesOnly && !c.price) continue;
    if (!s.empty()) s += ", ";
    s += c.name;
  }
  return s;
}

// ---- reading the CSV ----------------------------------------------------------------------

struct CsvLine {
  long line = 0;  // where the line starts in the file, from 1
  std::vector<std::string> fields;
  std::string error;  // the line could not be read as CSV
};

struct CsvReader {
  std::vector<CsvLine> lines;
  CsvLine current;
  long lineNo = 0;  // the physical line being fed
  long start = 0;   // where the line being read began; 0 = between lines

  static void field(void* s, std::size_t n, void* self) {
    auto* r = static_cast<CsvReader*>(self);
    r->current.fields.emplace_back(static_cast<const char*>(s), n);
  }
  static void end(int, void* self) {
    auto* r = static_cast<CsvReader*>(self);
    r->current.line = r->start ? r->start : r->lineNo;
    r->lines.push_back(std::move(r->current));
    r->current = CsvLine{};
    r->start = 0;
  }
};

constexpr unsigned char kCsvOptions = CSV_STRICT | CSV_STRICT_FINI;

// The lines of a CSV text (RFC 4180: quoted fields may hold commas, doubled quotes and line
// ends; blanks around unquoted fields are dropped; empty lines are skipped). A line whose
// quotes do not pair up is kept with its error, and reading goes on at the next line.
std::vector<CsvLine> readCsv(std::string text) {
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  // Lines ended by CR alone (an old spreadsheet's export) are lines all the same.
  if (text.find('\n') == std::string::npos) std::replace(text.begin(), text.end(), '\r', '\n');
  CsvReader r;
  csv_parser p{};
  csv_init(&p, kCsvOptions);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    const std::size_t next = nl == std::string::npos ? text.size() : nl + 1;
    const std::string_view physical(text.data() + pos, next - pos);
    ++r.lineNo;
    if (r.start == 0 && physical.find_first_not_of("\r\n") != std::string_view::npos)
      r.start = r.lineNo;
    if (csv_parse(&p, physical.data(), physical.size(), CsvReader::field, CsvReader::end, &r) !=
        physical.size()) {
      CsvLine bad;
      bad.line = r.start ? r.start : r.lineNo;
      bad.error =
          "the quotes of the line do not pair up (a quote inside a field must be doubled, "
          "and the field put in quotes)";
      r.lines.push_back(std::move(bad));
      r.current = CsvLine{};
      r.start = 0;
      csv_free(&p);
      csv_init(&p, kCsvOptions);
    }
    pos = next;
  }
  if (csv_fini(&p, CsvReader::field, CsvReader::end, &r) != 0) {
    CsvLine bad;
    bad.line = r.start ? r.start : r.lineNo;
    bad.error = "a quoted field is not closed before the end of the file";
    r.lines.push_back(std::move(bad));
  }
  csv_free(&p);
  return r.lines;
}

// A field as CSV: in quotes (doubled inside) when it holds a comma, a quote, a line end or
// blanks at either end, which an unquoted field would lose.
std::string csvField(const std::string& s) {
  const bool quote = s.find_first_of(",\"\r\n") != std::string::npos ||
                     (!s.empty() && (s.front() == ' ' || s.back() == ' ' || s.front() == '\t' ||
                                     s.back() == '\t'));
  if (!quote) return s;
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

// ---- the report ---------------------------------------------------------------------------

struct ReportLine {
  long line;
  int order;  // within a line: refusals and skips before warnings
  std::string text;
};

class Report {
 public:
  void refuse(long line, const std::string& column, const std::string& why) {
    add(line, 0, "refused: " + (column.empty() ? "" : column + ": ") + why);
  }
  void skip(long line, const std::string& why) { add(line, 0, "skipped: " + why); }
  void notOnFile(long line, const std::string& number) {
    add(line, 0, "not on file: " + number + " (not added)");
  }
  // A warning of the line being checked, reported once the line is taken.
  void warn(long line, const std::string& column, const std::string& what) {
    pending_.push_back({line, 1, "warning: " + column + ": " + what});
  }
  // The line being checked is taken (its warnings stand) or refused (they mean nothing).
  long settle(bool taken) {
    const long n = taken ? static_cast<long>(pending_.size()) : 0;
    if (taken) lines_.insert(lines_.end(), pending_.begin(), pending_.end());
    pending_.clear();
    return n;
  }
  void print(std::FILE* to) {
    std::stable_sort(lines_.begin(), lines_.end(), [](const ReportLine& a, const ReportLine& b) {
      return a.line != b.line ? a.line < b.line : a.order < b.order;
    });
    for (const ReportLine& l : lines_) std::fprintf(to, "line %ld: %s\n", l.line, l.text.c_str());
    lines_.clear();
  }

 private:
  void add(long line, int order, std::string text) {
    lines_.push_back({line, order, std::move(text)});
  }
  std::vector<ReportLine> lines_;
  std::vector<ReportLine> pending_;
};

// ---- the data directory as a station -----------------------------------------------------

// What stops a command, as the tool's other commands say it.
void say(std::FILE* to, const std::string& text) {
  std::fprintf(to, "ferrolin-files: %s\n", text.c_str());
}

std::string failureOf(FileService& fs) {
  std::string s = FileService::errorText(fs.isamError());
  if (s.empty()) s = "error " + std::to_string(fs.isamError());
  const std::string line = fs.lastFailure().line();
  if (!line.empty()) s += " (" + line + ")";
  return s;
}

class PartsStation {
 public:
  PartsStation() = default;
  ~PartsStation() {
    if (files_) {
      if (parts1) files_->closeFileblock(parts1);
      if (reorder1) files_->closeFileblock(reorder1);
    }
  }

  // Joins the directory as a station and opens both parts tables (read-only: as the last
  // commit left them, with nothing replayed or checkpointed, so the files stay byte for byte
  // as they were). False after saying why.
  bool join(const std::string& dir, std::FILE* report, bool readOnly = false);
  FileService& files() { return *files_; }
  parts::Day1900 today() const { return today_; }

  FileblockHandle parts1 = nullptr;
  FileblockHandle reorder1 = nullptr;

 private:
  bool openTable(const std::string& dir, const tables::TableRule& rule, FileblockHandle& h,
                 std::FILE* report);
  platform::DataDirLock lock_;
  bool readOnly_ = false;
  std::optional<FileService> files_;
  parts::Day1900 today_ = 0;
};

bool PartsStation::join(const std::string& dir, std::FILE* report, bool readOnly) {
  readOnly_ = readOnly;
  struct stat st {};
  if (::stat(dir.c_str(), &st) < 0 || !S_ISDIR(st.st_mode)) {
    say(report,
        "cannot use the data directory " + dir + ": " + std::strerror(errno ? errno : ENOTDIR));
    return false;
  }
  for (const char* table : {parts::kPartsTableName, parts::kReorderTableName}) {
    const std::string data = platform::joinPath(dir, std::string(table) + ".DAT");
    if (!platform::fileExists(platform::resolveNameCase(data))) {
      say(report, dir + " has no " + table +
                      " table: start the program on it once first (its first start makes the parts "
                      "and reorder files)");
      return false;
    }
  }
  if (!lock_.acquire(dir, platform::DataDirHolder::Station)) {
    say(report, lock_.why());
    return false;
  }
  platform::SystemClock clock;
  const platform::CalendarDate d = clock.today();
  today_ = parts::dayNumber(d.day, d.month, d.year);
  keyfiles::FileServiceOptions o;
  o.station = static_cast<std::uint16_t>(lock_.station());
  files_.emplace(o);
  files_->startFileService(false, 100000, 10);
  if (!files_->fileServiceOk()) {
    say(report, "the record-file service did not start: " + failureOf(*files_));
    return false;
  }
  // A chain's copy of the tables, where the shop keeps one, learns the parts imported as it
  // learns the program's own changes.
  files_->setChangeFeed(dir);
  // A station setting the data files up keeps the others out until it has finished.
  platform::DataDirSetup setup;
  if (!setup.share(dir, 3000)) {
    say(report, platform::setupElsewhereText(dir));
    return false;
  }
  return openTable(dir, tables::partsRule(), parts1, report) &&
         openTable(dir, tables::reorderRule(), reorder1, report);
}

bool PartsStation::openTable(const std::string& dir, const tables::TableRule& rule,
                             FileblockHandle& h, std::FILE* report) {
  FileService& fs = *files_;
  const std::string base = platform::joinPath(dir, rule.baseName);
  fs.openFileblock(h, base, readOnly_, false, false, true);
  if (!fs.fileServiceOk()) {
    std::string why = failureOf(fs);
    if (fs.isamError() == keyfiles::codes::kFileDefect && fs.lastFailure().isDamage())
      why += "; to repair it, end the programs and run: ferrolin-files rebuild " + base;
    say(report, std::string(rule.baseName) + " cannot be opened: " + why);
    h = nullptr;
    return false;
  }
  keyfiles::FileFailure failure;
  if (tables::checkOpenedTable(fs, h, base, rule, failure) != keyfiles::codes::kOk) {
    say(report,
        std::string(rule.baseName) +
            " does not have the layout of the program's table; to repair it, end the programs "
            "and run: ferrolin-files rebuild " +
            base);
    return false;
  }
  return true;
}

// Locks a table as the program's changes do, waiting a while for another station's change.
bool lockTable(FileService& fs, FileblockHandle h) {
  for (int waited = 0; waited < kLockWaitMs; ++waited) {
    fs.lockFileblock(h);
    if (fs.fileServiceOk()) return true;
    if (fs.errorClass() != 2) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A read tried again while it meets another station's change.
template <typename Call>
void readRetrying(FileService& fs, Call call) {
  for (int i = 0;; ++i) {
    call();
    if (fs.fileServiceOk() || fs.errorClass() != 2 || i >= kReadRetries) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// ---- checking a line ----------------------------------------------------------------------

// An amount with at least `decimals` decimals and as many more as it holds.
std::string exactText(const BcdReal& v, int decimals) {
  int d = decimals;
  while (d < 18 && v.rounded(d) != v) ++d;
  return tables::trimControls(v.toText(0, d));
}

// What a line of the file will do, once checked.
struct Checked {
  long line = 0;
  std::string number;                // the part number as stored (normalised)
  PartRecord part{};                 // the new part (import)
  std::optional<BcdReal> prices[3];  // cost, wholesale, retail given (update)
};

// A field's text in code page 437: line ends and tabs are blanks, other control codes are
// left out, letters code page 437 lacks are transliterated. False (after the refusal) when
// it is not UTF-8.
bool cp437Field(const std::string& utf8, long line, const ColumnRule& c, Report& report,
                std::string& out) {
  std::string s;
  s.reserve(utf8.size());
  int controls = 0;
  for (char ch : utf8) {
    if (ch == '\t' || ch == '\r' || ch == '\n')
      s.push_back(' ');
    else if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
      ++controls;
    else
      s.push_back(ch);
  }
  const platform::Cp437Text t = platform::utf8ToCp437Counted(s);
  if (t.notUtf8 > 0) {
    report.refuse(line, c.name, "not UTF-8 text (save the file as CSV in UTF-8)");
    return false;
  }
  if (t.dropped + controls > 0) {
    report.warn(
        line, c.name,
        std::to_string(t.dropped + controls) + " character(s) with no code-page-437 form left out");
  }
  out = t.text;
  return true;
}

class LineChecker {
 public:
  LineChecker(const std::vector<const ColumnRule*>& columns, bool update, Report& report)
      : columns_(columns), update_(update), report_(report) {}

  // False when the line is refused (reported).
  bool check(const CsvLine& in, Checked& out);

 private:
  const std::vector<const ColumnRule*>& columns_;
  bool update_;
  Report& report_;
};

bool LineChecker::check(const CsvLine& in, Checked& out) {
  out = Checked{};
  out.line = in.line;
  if (!in.error.empty()) {
    report_.refuse(in.line, "", in.error);
    return false;
  }
  if (in.fields.size() != columns_.size()) {
    report_.refuse(in.line, "",
                   std::to_string(in.fields.size()) + " field(s) where the header names " +
                       std::to_string(columns_.size()));
    return false;
  }
  parts::PartWorkArea w;
  w.clear();
  // A new part as the part form starts one: no reorder level, no stock alert.
  w.part.ReorderQty = -1;
  w.part.AlertQty = -1;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const ColumnRule& c = *columns_[i];
    std::string text;
    if (!cp437Field(in.fields[i], in.line, c, report_, text)) return false;
    if (c.field == partfield::kPartNumber) {
      out.number = text;
      const std::string why = parts::newPartNumberRefusal(out.number);
      if (!why.empty()) {
        report_.refuse(in.line, c.name, "\"" + platform::cp437ToUtf8(text) + "\": " + why);
        return false;
      }
      continue;
    }
    // An empty cell leaves the value the form starts with (with update: the price on file).
    if (tables::trimControls(text).empty()) continue;
    const parts::PartFieldReading r = parts::readPartField(c.field, text, w);
    if (!r.error.empty()) {
      report_.refuse(in.line, c.name,
                     "\"" + platform::cp437ToUtf8(text) + "\": " + r.error +
                         (*c.expected ? std::string(" (") + c.expected + ")" : ""));
      return false;
    }
    if (r.cut) {
      report_.warn(in.line, c.name,
                   "cut to " + std::to_string(parts::partFieldLength(c.field)) + " characters");
    }
    if (r.rounded) {
      report_.warn(in.line, c.name, "\"" + text + "\" rounded to " + exactText(r.number, 1));
    }
    if (c.price) {
      const int k = c.field == partfield::kCostPrice        ? 0
                    : c.field == partfield::kWholesalePrice ? 1
                                                            : 2;
      out.prices[k] = k == 0   ? w.part.CostPrice
                      : k == 1 ? w.part.WholesalePrice
                               : w.part.RetailPrice;
    }
  }
  if (!update_) {
    out.part = w.part;
    out.part.PartNo = parts::partKey(out.number);
  }
  return true;
}

// The header's columns; false (after saying why) when the file cannot be imported.
bool readHeader(const CsvLine& header, bool update, std::vector<const ColumnRule*>& columns,
                std::FILE* report) {
  if (!header.error.empty()) {
    say(report, "the header line: " + header.error);
    return false;
  }
  bool known[kColumnCount] = {};
  for (std::size_t i = 0; i < header.fields.size(); ++i) {
    const std::string name = lowerTrimmed(header.fields[i]);
    const ColumnRule* c = columnNamed(name);
    if (!c) {
      say(report, (name.empty() ? "column " + std::to_string(i + 1) + " of the header has no name"
                                : "unknown column \"" + header.fields[i] + "\"") +
                      "; the columns are: " + columnList(false));
      return false;
    }
    const int k = static_cast<int>(c - kColumns);
    if (known[k]) {
      say(report, "the column " + name + " is named twice in the header");
      return false;
    }
    if (update && c->field != partfield::kPartNumber && !c->price) {
      say(report, "with --update only the price columns (" + columnList(true) +
                      ") may be given beside part_number, not " + name);
      return false;
    }
    known[k] = true;
    columns.push_back(c);
  }
  if (!known[kPartNumber] || (update ? columns.size() < 2 : !known[kDescription])) {
    say(report, std::string("the header must name the columns part_number and ") +
                    (update ? "a price column (" + columnList(true) + ")" : "description"));
    return false;
  }
  return true;
}

// A parts list of 20,000 lines is a few megabytes; a file far larger is no parts list.
constexpr std::size_t kLargestList = 64u << 20;

bool readWholeFile(const std::string& path, std::string& text, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) < 0 || S_ISDIR(st.st_mode)) {
    why = "cannot read " + path + ": " + std::strerror(fd < 0 ? errno : EISDIR);
    if (fd >= 0) ::close(fd);
    return false;
  }
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = "cannot read " + path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > kLargestList) {
      why = path + " is larger than " + std::to_string(kLargestList >> 20) +
            " MiB: that is no parts list";
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  return true;
}

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// ---- storing ------------------------------------------------------------------------------

class Importer {
 public:
  Importer(PartsStation& station, const PartsImportOptions& o, Report& report,
           PartsImportSummary& sum)
      : st_(station), fs_(station.files()), o_(o), report_(report), sum_(sum) {}

  // Stores (or, in a dry run, looks up) every checked line. False after a record-file
  // failure, with its line and reason in `why`.
  bool run(std::vector<Checked>& lines, std::string& why);

 private:
  bool lockTables(Clock::time_point& since, std::string& why);
  // One line under the locks; false after a record-file failure.
  bool store(Checked& c, std::string& why);
  bool addPart(Checked& c, std::string& why);
  bool updatePrices(Checked& c, RecordRef r, std::string& why);
  bool listForReorder(PartRecord& p, long line, std::string& why);

  PartsStation& st_;
  FileService& fs_;
  const PartsImportOptions& o_;
  Report& report_;
  PartsImportSummary& sum_;
  std::map<std::string, long> seen_;  // part numbers of this file, with their first line
};

// PARTS1, and for new parts REORDER1 after it (in the program's order); a REORDER1 that
// does not come at once gives PARTS1 back for a while, so that PARTS1 is never held while
// waiting. False after a failure or kLockWaitMs of waiting, with the reason.
bool Importer::lockTables(Clock::time_point& since, std::string& why) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kLockWaitMs);
  while (Clock::now() < until) {
    if (!lockTable(fs_, st_.parts1)) {
      why = "PARTS1 could not be locked: " + failureOf(fs_);
      return false;
    }
    since = Clock::now();
    if (o_.update) return true;
    for (int tries = 0; tries < kSecondLockTries; ++tries) {
      fs_.lockFileblock(st_.reorder1);
      if (fs_.fileServiceOk()) return true;
      if (fs_.errorClass() != 2) {
        why = "REORDER1 could not be locked: " + failureOf(fs_);
        fs_.unlockFileblock(st_.parts1);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    fs_.unlockFileblock(st_.parts1);
    std::this_thread::sleep_for(kTurnGap);
  }
  why = "REORDER1 stayed locked by another station";
  return false;
}

bool Importer::run(std::vector<Checked>& lines, std::string& why) {
  std::size_t i = 0;
  auto work = kTurnWork;
  while (i < lines.size()) {
    const bool locking = !o_.dryRun;
    Clock::time_point turn = Clock::now();
    if (locking && !lockTables(turn, why)) {
      why = "line " + std::to_string(lines[i].line) + ": " + why;
      return false;
    }
    bool ok = true;
    do {
      ok = store(lines[i], why);
      ++i;
    } while (ok && i < lines.size() && (!locking || Clock::now() - turn < work));
    if (locking) {
      const Clock::time_point release = Clock::now();
      // PARTS1 was locked first and is given back last, as the part form does.
      if (!o_.update) fs_.unlockFileblock(st_.reorder1);
      const IsamError reorderUnlock = fs_.isamError();
      fs_.unlockFileblock(st_.parts1);
      if (ok && (reorderUnlock != 0 || !fs_.fileServiceOk())) {
        why = "writing the tables back: " + failureOf(fs_);
        ok = false;
      }
      fs_.flushAllFileblocks();
      if (ok && !fs_.fileServiceOk()) {
        why = "writing the tables back: " + failureOf(fs_);
        ok = false;
      }
      sum_.longestLockMs = std::max(sum_.longestLockMs, msSince(turn));
      ++sum_.batches;
      const auto writeBack =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - release);
      work = std::clamp(kTurnLimit - 2 * writeBack, kTurnWorkLeast, kTurnWork);
    }
    if (!ok) return false;
    if (locking && i < lines.size()) std::this_thread::sleep_for(kTurnGap);
  }
  return true;
}

bool Importer::store(Checked& c, std::string& why) {
  const std::string key = parts::partKey(c.number);
  if (!o_.update) {
    auto [at, fresh] = seen_.emplace(key, c.line);
    if (!fresh) {
      report_.skip(c.line, c.number + " is in the file twice (first at line " +
                               std::to_string(at->second) + ")");
      ++sum_.skipped;
      return true;
    }
  }
  RecordRef r = 0;
  readRetrying(fs_, [&] { fs_.findKey(st_.parts1, parts::kPartsKeyPartNo, r, key); });
  if (fs_.fileServiceOk()) {
    if (o_.update) return updatePrices(c, r, why);
    report_.skip(c.line, c.number + " is already on file");
    ++sum_.skipped;
    return true;
  }
  if (fs_.errorClass() != 1) {
    why = "line " + std::to_string(c.line) + ": looking " + c.number + " up: " + failureOf(fs_);
    return false;
  }
  if (o_.update) {
    report_.notOnFile(c.line, c.number);
    ++sum_.notOnFile;
    return true;
  }
  return addPart(c, why);
}

bool Importer::updatePrices(Checked& c, RecordRef r, std::string& why) {
  PartRecord p{};
  readRetrying(fs_, [&] { fs_.readRecord(st_.parts1, r, &p); });
  if (!fs_.fileServiceOk()) {
    why = "line " + std::to_string(c.line) + ": reading " + c.number + ": " + failureOf(fs_);
    return false;
  }
  PartRecord was = p;
  if (c.prices[0]) p.CostPrice = *c.prices[0];
  if (c.prices[1]) p.WholesalePrice = *c.prices[1];
  if (c.prices[2]) p.RetailPrice = *c.prices[2];
  if (p.CostPrice == was.CostPrice && p.WholesalePrice == was.WholesalePrice &&
      p.RetailPrice == was.RetailPrice) {
    ++sum_.unchanged;
    return true;
  }
  if (!o_.dryRun) {
    fs_.rewriteRecord(st_.parts1, r, &p);
    if (!fs_.fileServiceOk()) {
      why = "line " + std::to_string(c.line) + ": writing " + c.number + ": " + failureOf(fs_);
      return false;
    }
  }
  ++sum_.updated;
  return true;
}

bool Importer::listForReorder(PartRecord& p, long line, std::string& why) {
  const std::string key = parts::partKey(p.PartNo.view());
  RecordRef r = 0;
  readRetrying(fs_, [&] { fs_.findKey(st_.reorder1, parts::kPartsKeyPartNo, r, key); });
  if (fs_.fileServiceOk()) {
    // Listed already (a listing its part lost): the part takes the listing over, as the
    // reorder rule repairs such a flag.
    report_.warn(line, "reorder_level", "the reorder list had this part already; kept");
    sum_.warnings += report_.settle(true);
    p.OnReorderList = 1;
    return true;
  }
  if (fs_.errorClass() != 1) {
    why = "line " + std::to_string(line) + ": looking up the reorder list: " + failureOf(fs_);
    return false;
  }
  if (o_.dryRun) return true;
  if (parts::fileReorderRecord(fs_, st_.reorder1, parts::reorderRecordFor(p, st_.today())) != 0) {
    why = "line " + std::to_string(line) + ": adding to the reorder list: " + failureOf(fs_);
    return false;
  }
  p.OnReorderList = 1;
  return true;
}

bool Importer::addPart(Checked& c, std::string& why) {
  PartRecord& p = c.part;
  parts::startNewPart(p, st_.today());
  if (parts::reorderListingDue(p) && !listForReorder(p, c.line, why)) return false;
  if (!o_.dryRun) {
    RecordRef r = 0;
    if (parts::fileNewPart(fs_, st_.parts1, p, r) != 0) {
      why = "line " + std::to_string(c.line) + ": adding " + c.number + ": " + failureOf(fs_);
      // Its listing goes again with it: the reorder list names no part that is not on file.
      if (p.OnReorderList) {
        RecordRef rr = 0;
        const std::string key = parts::partKey(p.PartNo.view());
        fs_.findKey(st_.reorder1, parts::kPartsKeyPartNo, rr, key);
        if (fs_.fileServiceOk()) {
          fs_.deleteKey(st_.reorder1, parts::kPartsKeyPartNo, rr, key);
          fs_.deleteRecord(st_.reorder1, rr);
        }
      }
      return false;
    }
  }
  ++sum_.added;
  return true;
}

// ---- export -------------------------------------------------------------------------------

std::string rtrimmed(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return std::string(s);
}

std::string exportLine(const PartRecord& p) {
  const std::string fields[kColumnCount] = {
      platform::cp437ToUtf8(rtrimmed(p.PartNo.view())),
      platform::cp437ToUtf8(rtrimmed(p.PartDescription.view())),
      platform::cp437ToUtf8(rtrimmed(p.Location.view())),
      std::to_string(p.OnHand.get()),
      std::to_string(p.ReorderQty.get()),
      std::to_string(p.AlertQty.get()),
      exactText(p.DefaultDiscount, 1),
      exactText(p.CostPrice, 2),
      exactText(p.WholesalePrice, 2),
      exactText(p.RetailPrice, 2),
  };
  std::string line;
  for (int i = 0; i < kColumnCount; ++i) line += (i ? "," : "") + csvField(fields[i]);
  return line + "\n";
}

// Reads the CSV text and checks each line after the header. False (after saying why) when
// the file cannot be imported at all.
bool checkLines(std::string text, const std::string& name, const PartsImportOptions& options,
                Report& rep, PartsImportSummary& sum, std::vector<Checked>& taken,
                std::FILE* report) {
  std::vector<CsvLine> lines = readCsv(std::move(text));
  if (lines.empty()) {
    say(report, name + " is empty: it needs a header line naming its columns");
    return false;
  }
  std::vector<const ColumnRule*> columns;
  if (!readHeader(lines.front(), options.update, columns, report)) return false;
  LineChecker checker(columns, options.update, rep);
  taken.reserve(lines.size());
  for (std::size_t i = 1; i < lines.size(); ++i) {
    ++sum.read;
    Checked c;
    const bool ok = checker.check(lines[i], c);
    sum.warnings += rep.settle(ok);
    if (ok)
      taken.push_back(std::move(c));
    else
      ++sum.refused;
  }
  return true;
}

}  // namespace

const std::vector<std::string>& partsColumnNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const ColumnRule& c : kColumns) v.push_back(c.name);
    return v;
  }();
  return names;
}

PartsImportSummary checkPartsList(std::string text, const PartsImportOptions& options,
                                  std::FILE* report) {
  PartsImportSummary sum;
  Report rep;
  std::vector<Checked> taken;
  if (!checkLines(std::move(text), "the list", options, rep, sum, taken, report)) return sum;
  rep.print(report);
  sum.exitCode = sum.refused > 0 ? 1 : 0;
  return sum;
}

PartsImportSummary importParts(const std::string& dataDir, const std::string& csvPath,
                               const PartsImportOptions& options, std::FILE* report) {
  const char* cmd = "parts-import";
  PartsImportSummary sum;
  std::string text, why;
  if (!readWholeFile(csvPath, text, why)) {
    say(report, why);
    return sum;
  }
  Report rep;
  std::vector<Checked> taken;
  if (!checkLines(std::move(text), csvPath, options, rep, sum, taken, report)) return sum;

  PartsStation station;
  // A dry run checks and reports only: it leaves the files as they are, journal included.
  if (!station.join(dataDir, report, options.dryRun)) return sum;
  Importer importer(station, options, rep, sum);
  const bool done = importer.run(taken, why);
  rep.print(report);
  std::fprintf(report, "%s%s: %ld line(s) read, %ld added, %ld updated, %ld skipped, %ld refused",
               cmd, options.dryRun ? " (dry run: nothing was changed)" : "", sum.read, sum.added,
               sum.updated, sum.skipped, sum.refused);
  if (options.update)
    std::fprintf(report, ", %ld already at these prices, %ld not on file", sum.unchanged,
                 sum.notOnFile);
  if (sum.warnings) std::fprintf(report, ", %ld warning(s)", sum.warnings);
  std::fprintf(report, "\n");
  if (!done) {
    say(report,
        "stopped at " + why +
            ". The lines before it are stored; run the import again once the cause is mended "
            "(the parts stored are then skipped)");
    sum.exitCode = 2;
    return sum;
  }
  sum.exitCode = sum.refused > 0 || sum.skipped > 0 ? 1 : 0;
  return sum;
}

int exportParts(const std::string& dataDir, std::FILE* out, std::FILE* report) {
  const char* cmd = "parts-export";
  PartsStation station;
  if (!station.join(dataDir, report)) return 2;
  FileService& fs = station.files();
  std::string header;
  for (const std::string& n : partsColumnNames()) header += (header.empty() ? "" : ",") + n;
  std::fputs((header + "\n").c_str(), out);
  fs.rewindIndex(station.parts1, parts::kPartsKeyPartNo);
  long count = 0;
  for (;;) {
    RecordRef r = 0;
    keyfiles::KeyString key;
    readRetrying(fs, [&] { fs.nextKey(station.parts1, parts::kPartsKeyPartNo, r, key); });
    if (!fs.fileServiceOk()) {
      if (fs.errorClass() == 1 || fs.isamError() == keyfiles::codes::kNoLargerKey) break;
      say(report, "reading the index of PARTS1: " + failureOf(fs));
      return 2;
    }
    PartRecord p{};
    readRetrying(fs, [&] { fs.readRecord(station.parts1, r, &p); });
    if (!fs.fileServiceOk()) {
      say(report, "reading record " + std::to_string(r) + " of PARTS1: " + failureOf(fs));
      return 2;
    }
    // The class markers are the program's own, made with the table.
    if (!parts::namesPart(rtrimmed(p.PartNo.view()))) continue;
    std::fputs(exportLine(p).c_str(), out);
    ++count;
  }
  if (std::fflush(out) != 0 || std::ferror(out)) {
    say(report, std::string("the parts could not be written: ") + std::strerror(errno));
    return 2;
  }
  std::fprintf(report, "%s: %ld part(s) written\n", cmd, count);
  return 0;
}

}  // namespace ferrolin::files
