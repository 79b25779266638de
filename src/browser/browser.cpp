// The record browser: window filling, scrolling and the command loop.
//
// The window is a run of consecutive index entries in range. Every change of its contents
// re-reads the rows' records, rebuilds their texts and repaints all rows; a move of the
// highlight within the window repaints only the two rows concerned. The browser never
// relies on the index's current position between two of its own steps: each run of
// fetches starts with a search for the entry it continues from, so entries added or
// deleted by a hook, or a record deleted meanwhile, cannot make it lose its place.
#include "browser/browser.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ferrolin::browser {

// ---- key table ---------------------------------------------------------------------------

namespace {

// The bytes of one key as the table stores it.
int keyBytes(KeyCode k, std::uint8_t* out) {
  // A key with a character is stored as that byte alone and its scan code is dropped, so
  // makeKey(0x0D, '+') matches whatever key yields '+'. Other keys become 0 and the scan code; out
  // therefore needs room for two bytes.
  if (keyChar(k) != 0) {
    out[0] = keyChar(k);
    return 1;
  }
  out[0] = 0;
  out[1] = keyScan(k);
  return 2;
}

// k2 counts only when count is 2; one-key rows carry 0 there.
struct DefaultBinding {
  int command;
  int count;
  KeyCode k1, k2;
};

constexpr KeyCode scanKey(std::uint8_t scan) {
  return makeKey(scan, 0);
}

// Several rows may name one command. Ctrl+R can be bound alone and also after Ctrl+Q, because
// sequences are compared from their first key on.
const DefaultBinding kDefaults[] = {
    {browse::kExit, 1, keys::Enter, 0},
    {browse::kQuit, 1, keys::Esc, 0},
    {browse::kQuit, 1, browse::kCtrlBreak, 0},
    {browse::kFirstPage, 1, keys::Home, 0},
    {browse::kFirstPage, 1, keys::CtrlPgUp, 0},
    {browse::kFirstPage, 2, keys::ctrl('Q'), keys::ctrl('R')},
    {browse::kLastPage, 1, keys::End, 0},
    {browse::kLastPage, 1, keys::CtrlPgDn, 0},
    {browse::kLastPage, 2, keys::ctrl('Q'), keys::ctrl('C')},
    {browse::kLeft, 1, keys::Left, 0},
    {browse::kLeft, 1, keys::ctrl('S'), 0},
    {browse::kRight, 1, keys::Right, 0},
    {browse::kRight, 1, keys::ctrl('D'), 0},
    {browse::kUp, 1, keys::Up, 0},
    {browse::kUp, 1, keys::ctrl('E'), 0},
    {browse::kUp, 1, keys::ctrl('W'), 0},
    {browse::kDown, 1, keys::Down, 0},
    {browse::kDown, 1, keys::ctrl('X'), 0},
    {browse::kDown, 1, keys::ctrl('Z'), 0},
    {browse::kPageUp, 1, keys::PgUp, 0},
    {browse::kPageUp, 1, keys::ctrl('R'), 0},
    {browse::kPageDown, 1, keys::PgDn, 0},
    {browse::kPageDown, 1, keys::ctrl('C'), 0},
    {browse::kRefill, 1, makeKey(0x0D, '+'), 0},
    {browse::kHelp, 1, keys::F1, 0},
    // the screen kit's mouse buttons
    {browse::kMouse, 1, scanKey(0xEF), 0},
    {browse::kQuit, 1, scanKey(0xEE), 0},
    {browse::kHelp, 1, scanKey(0xED), 0},
};

}  // namespace

BrowseKeyTable::BrowseKeyTable() {
  reset();
}

void BrowseKeyTable::reset() {
  // The zeros have to come first: bind appends where usedBytes meets a zero length byte, so old
  // entries would otherwise stay in the table.
  bytes_.fill(0);
  for (const auto& d : kDefaults) bind(d.command, d.count, d.k1, d.k2);
}

// Walks the entries to find the offset of the ending 0, which is where bind appends. An entry is a
// length byte followed by that many bytes, the keys and then the command: '+' alone is stored as
// 2, '+', command.
int BrowseKeyTable::usedBytes() const {
  int p = 0;
  while (p < browse::kTableBytes && bytes_[p] != 0) {
    int len = bytes_[p];
    if (p + len + 1 > browse::kTableBytes) break;  // a damaged entry ends the table
    p += len + 1;
  }
  return p;
}

// Returns the command of the entry equal to seq, or 0 if there is none, so a sequence bound to
// command 0 acts as unbound. With a result of 0, prefix tells whether a longer entry begins with
// seq and more keys are worth waiting for.
int BrowseKeyTable::lookup(const std::uint8_t* seq, int len, bool& prefix) const {
  prefix = false;
  int end = usedBytes();
  for (int p = 0; p < end; p += bytes_[p] + 1) {
    // The length byte counts the command too, so the keys take one byte less.
    int keyLen = bytes_[p] - 1;
    const std::uint8_t* key = &bytes_[p + 1];
    // On a match the command is the entry's last byte, found by adding the length byte to the
    // entry's offset.
    if (keyLen == len && std::memcmp(key, seq, static_cast<std::size_t>(len)) == 0)
      return bytes_[p + bytes_[p]];
    if (keyLen > len && std::memcmp(key, seq, static_cast<std::size_t>(len)) == 0) prefix = true;
  }
  return 0;
}

int BrowseKeyTable::commandOf(KeyCode key1, KeyCode key2, int keyCount) const {
  // Two keys of at most two bytes each fit in four.
  std::uint8_t seq[4];
  int len = keyBytes(key1, seq);
  if (keyCount == 2) len += keyBytes(key2, seq + len);
  bool prefix = false;
  return lookup(seq, len, prefix);
}

// Gives an existing sequence a new command in place, or appends a new entry. It returns false and
// leaves the table unchanged if the key count or command is out of range or the table is full.
bool BrowseKeyTable::bind(int command, int keyCount, KeyCode key1, KeyCode key2) {
  if (keyCount != 1 && keyCount != 2) return false;
  // The table holds a command in a single byte.
  if (command < 0 || command > 255) return false;
  std::uint8_t seq[4];
  int len = keyBytes(key1, seq);
  if (keyCount == 2) len += keyBytes(key2, seq + len);
  int end = usedBytes();
  for (int p = 0; p < end; p += bytes_[p] + 1) {
    if (bytes_[p] - 1 == len &&
        std::memcmp(&bytes_[p + 1], seq, static_cast<std::size_t>(len)) == 0) {
      // Only the command byte changes, so the entry keeps its length and the ones after it stay
      // where they are.
      bytes_[p + bytes_[p]] = static_cast<std::uint8_t>(command);
      return true;
    }
  }
  // Two keys without characters, for example, take four bytes: the length byte is 5 and the whole
  // entry needs 6.
  int need = len + 2;                                      // length byte, keys, command
  if (end + need + 1 > browse::kTableBytes) return false;  // keep room for the ending 0
  bytes_[end] = static_cast<std::uint8_t>(len + 1);
  std::memcpy(&bytes_[end + 1], seq, static_cast<std::size_t>(len));
  bytes_[end + 1 + len] = static_cast<std::uint8_t>(command);
  bytes_[end + need] = 0;
  return true;
}

// ---- navigation --------------------------------------------------------------------------

BrowseNavigation BrowseNavigation::defaults() {
  // These four functions are how a browse moves through the index. They return no status: retried
  // reads the outcome from the file service, so a replacement must leave its result there.
  BrowseNavigation n;
  n.atLeast = [](FileService& f, FileblockHandle h, int k, RecordRef& r, KeyString& key) {
    f.findKeyAtLeast(h, k, r, key);
  };
  n.next = [](FileService& f, FileblockHandle h, int k, RecordRef& r, KeyString& key) {
    f.nextKey(h, k, r, key);
  };
  n.previous = [](FileService& f, FileblockHandle h, int k, RecordRef& r, KeyString& key) {
    f.previousKey(h, k, r, key);
  };
  n.search = [](FileService& f, FileblockHandle h, int k, RecordRef& r, KeyString& key, int dir) {
    f.findKeyAndRecord(h, k, r, key, dir);
  };
  return n;
}

RecordBrowser::RecordBrowser(FileService& files, ui::Console& console)
    : files_(files), con_(console), nav_(BrowseNavigation::defaults()) {}

bool RecordBrowser::bindBrowseKey(int command, int keyCount, KeyCode key1, KeyCode key2) {
  return table_.bind(command, keyCount, key1, key2);
}

// Cuts the key to the length of each bound before comparing, so a bound acts as a prefix. With low
// and high both "B", the key "BAKER" is compared as "B" and lies in range. Empty bounds let every
// key through.
bool RecordBrowser::keyInRange(const KeyString& k, const KeyString& low, const KeyString& high) {
  std::size_t nl = std::min(k.size(), low.size());
  if (KeyString::compare(k.data(), nl, low.data(), low.size()) < 0) return false;
  std::size_t nh = std::min(k.size(), high.size());
  return KeyString::compare(k.data(), nh, high.data(), high.size()) <= 0;
}

// ---- one browse --------------------------------------------------------------------------

namespace {

struct Entry {
  KeyString key;
  RecordRef ref = 0;
};

// none means that no entry could be had, fatal that the browse must end with the error kept in
// fatal_.
enum class Step { ok, none, fatal };

// Paired with a key, this sorts at or after every entry of that key, so a backward search from it
// also finds the last duplicate.
constexpr RecordRef kHighestRef = 0x7FFFFFFF;

// Holds the state of one browse. rows_ is the window as index entries and slots_ the same rows as
// built for display, so slots_[i] belongs to rows_[i]. Methods that change rows_ leave slots_
// stale until refresh runs; cur_ has to stay within the filled rows.
class BrowseSession {
 public:
  BrowseSession(FileService& files, ui::Console& con, const BrowseKeyTable& table,
                const BrowseNavigation& nav, const std::function<void()>& help,
                const ui::IdleHook& idle)
      : files_(files), con_(con), table_(table), nav_(nav), help_(help), idle_(idle) {}

  FileService& files_;
  ui::Console& con_;
  const BrowseKeyTable& table_;
  const BrowseNavigation& nav_;
  const std::function<void()>& help_;
  const ui::IdleHook& idle_;

  FileblockHandle h_ = nullptr;
  int k_ = 0;
  // low_ and high_ are the caller's bounds; highest_ is the high key padded to full length, the
  // point to search back from for the end of the range.
  KeyString low_, high_, highest_;
  bool dups_ = false;
  int firstRow_ = 5, n_ = 19;
  // Points at the caller's variable, so the last offset is still there when the browse ends.
  int* colOffset_ = nullptr;
  // The caller's record area. Records are read into buf_, which has the file's record length, and
  // copied here as far as both reach.
  std::span<std::uint8_t> record_;
  int recordLength_ = 0;
  std::vector<std::uint8_t> buf_;
  const RowBuilder* builder_ = nullptr;
  const RowPainter* painter_ = nullptr;

  std::vector<Entry> rows_;  // the filled rows, top first
  std::array<RowSlot, browse::kMaxRows> slots_{};
  int cur_ = 1;  // highlighted row, 1-based
  IsamError fatal_ = 0;

  bool inRange(const KeyString& key) const { return RecordBrowser::keyInRange(key, low_, high_); }

  // Without duplicates the key alone identifies an entry, so a differing reference is ignored.
  bool sameEntry(const Entry& a, const Entry& b) const {
    return a.key == b.key && (a.ref == b.ref || !dups_);
  }

  // Runs one service operation, repeating it while the failure is worth retrying.
  template <typename Op>
  Step retried(Op op) {
    // The first try is followed by up to kClassTwoRetries more, but only class 2 errors are
    // repeated.
    for (int attempt = 0; attempt <= browse::kClassTwoRetries; ++attempt) {
      op();
      if (files_.errorClass() != 2) break;
    }
    if (files_.fileServiceOk()) return Step::ok;
    int cls = files_.errorClass();
    if (cls == 1 || cls == 2) return Step::none;  // not found, or still busy: no entry there
    fatal_ = files_.isamError();
    return Step::fatal;
  }

  Step search(const Entry& at, int dir, Entry& out) {
    // Works on a copy, so out keeps its old value when nothing is found.
    Entry e = at;
    Step s = retried([&] { nav_.search(files_, h_, k_, e.ref, e.key, dir); });
    if (s == Step::ok) out = e;
    return s;
  }
  // The entry in range nearest to at: looked for in direction dir first, then in the other.
  Step nearestInRange(const Entry& at, int dir, Entry& out) {
    // The second direction matters at the ends of the range: if the last entry has been deleted, a
    // forward search finds nothing in range and the backward one gives its predecessor. When the
    // result is none, out may hold an entry outside the range.
    for (const int d : {dir, -dir}) {
      const Step s = search(at, d, out);
      if (s == Step::fatal) return s;
      if (s == Step::ok && inRange(out.key)) return Step::ok;
    }
    return Step::none;
  }
  // Moves one entry from the index's current position, so it must directly follow a search or
  // another step. e changes only on success.
  Step step(bool forward, Entry& e) {
    Entry x = e;
    Step s = retried([&] { (forward ? nav_.next : nav_.previous)(files_, h_, k_, x.ref, x.key); });
    if (s == Step::ok) e = x;
    return s;
  }

  // Up to count entries in range after (forward) or before the entry from; nearest first.
  Step collect(const Entry& from, bool forward, int count, std::vector<Entry>& out) {
    out.clear();
    if (count <= 0) return Step::ok;
    Entry e;
    // The search sets the index position for the steps that follow.
    Step s = search(from, forward ? 1 : -1, e);
    if (s == Step::fatal) return s;
    // If from still exists, the search returns it and it has to be skipped. If it was deleted, the
    // search has already landed on its neighbour, which must be kept.
    if (s == Step::ok && sameEntry(e, from)) s = step(forward, e);
    while (s == Step::ok && inRange(e.key)) {
      out.push_back(e);
      if (static_cast<int>(out.size()) >= count) break;
      s = step(forward, e);
    }
    // Running out of entries is no failure: out then holds fewer than count, perhaps none.
    return s == Step::fatal ? s : Step::ok;
  }

  // Entries inserted above the window (the bottom falls off past n rows).
  Step insertAbove(int count, int& inserted) {
    std::vector<Entry> before;
    inserted = 0;
    if (rows_.empty()) return Step::ok;
    if (collect(rows_.front(), false, count, before) == Step::fatal) return Step::fatal;
    // collect returns the nearest entry first, but the window runs from the top down.
    std::reverse(before.begin(), before.end());
    rows_.insert(rows_.begin(), before.begin(), before.end());
    // With 19 rows and 9 new ones on top, 28 are cut back to 19 and the 9 lowest are dropped.
    if (static_cast<int>(rows_.size()) > n_) rows_.resize(static_cast<std::size_t>(n_));
    // The callers ask for no more than n_ entries, so all those counted here are still in the
    // window.
    inserted = static_cast<int>(before.size());
    return Step::ok;
  }

  // Entries appended below the window (the top falls off past n rows).
  Step appendBelow(int count, int& appended, int& dropped) {
    std::vector<Entry> after;
    appended = dropped = 0;
    if (rows_.empty()) return Step::ok;
    if (collect(rows_.back(), true, count, after) == Step::fatal) return Step::fatal;
    rows_.insert(rows_.end(), after.begin(), after.end());
    if (static_cast<int>(rows_.size()) > n_) {
      // A full window of 19 with 9 more below drops 9 at the top. The caller needs this number to
      // find the highlight's new row.
      dropped = static_cast<int>(rows_.size()) - n_;
      rows_.erase(rows_.begin(), rows_.begin() + dropped);
    }
    appended = static_cast<int>(after.size());
    return Step::ok;
  }

  int filled() const { return static_cast<int>(rows_.size()); }

  // Reads one record into the browser's buffer and passes the common part on.
  Step readRecord(RecordRef r) {
    Step s = retried([&] { files_.readRecord(h_, r, buf_.data()); });
    if (s == Step::ok) {
      // The two areas may differ in length. A longer record is cut, and bytes of record_ beyond a
      // shorter one keep their contents.
      std::size_t n = std::min(record_.size(), buf_.size());
      if (n) std::memcpy(record_.data(), buf_.data(), n);
    }
    return s;
  }

  // After every change of the window's contents: read, build and paint every row.
  Step refresh() {
    // All slots are cleared first, so that rows below the last entry are painted empty.
    for (int i = 0; i < browse::kMaxRows; ++i) slots_[static_cast<std::size_t>(i)] = RowSlot{};
    for (int i = 0; i < filled(); ++i) {
      RowSlot& slot = slots_[static_cast<std::size_t>(i)];
      const Entry& e = rows_[static_cast<std::size_t>(i)];
      slot.Key = e.key;
      slot.Ref = e.ref;
      Step s = readRecord(e.ref);
      if (s == Step::fatal) return s;
      // Marks a row whose record could not be read; browseIndex refuses exit and user commands on
      // it. rows_ keeps the real reference, so a later refresh tries again.
      if (s == Step::none) slot.Ref = -1;
      if (*builder_) (*builder_)(slot, k_, record_, recordLength_);
    }
    // Has to precede the painting, because paint compares each row with cur_ to show the
    // highlight.
    cur_ = std::clamp(cur_, 1, std::max(1, filled()));
    for (int row = 1; row <= n_; ++row) paint(row);
    return Step::ok;
  }

  void paint(int row) {
    if (*painter_)
      (*painter_)(slots_[static_cast<std::size_t>(row - 1)], k_, row, firstRow_, row == cur_,
                  *colOffset_);
    // The painter is handed the offset itself and may change it; this brings the value back into 0
    // to kColumnWrap - 1.
    if (*colOffset_ < 0) *colOffset_ = 0;
    if (*colOffset_ >= browse::kColumnWrap) *colOffset_ %= browse::kColumnWrap;
  }

  void moveHighlight(int row) {
    // cur_ changes before the old row is painted, otherwise that row would be painted as
    // highlighted again.
    int old = cur_;
    cur_ = std::clamp(row, 1, std::max(1, filled()));
    if (old != cur_) paint(old);
    paint(cur_);
  }

  // Fills the window for a start entry (key, ref) as a browse begins; row 0 lets the
  // browser choose where the start entry goes.
  Step place(const Entry& start, int row) {
    Entry s;
    Step st;
    if (row == 0) {
      // Row 0 prefers the entry at or before the start, then fills downwards. rows_ is left alone
      // if nothing lies in range.
      st = nearestInRange(start, -1, s);
      if (st != Step::ok) return st;
      std::vector<Entry> after;
      if (collect(s, true, n_ - 1, after) == Step::fatal) return Step::fatal;
      rows_.assign(1, s);
      rows_.insert(rows_.end(), after.begin(), after.end());
      int inserted = 0;
      // Near the end of the range the entries below do not fill the window, so the gap is filled
      // from above. With 6 of 19 rows filled, up to 13 are inserted and the start entry moves from
      // row 1 to row 14.
      if (filled() < n_ && insertAbove(n_ - filled(), inserted) == Step::fatal) return Step::fatal;
      cur_ = inserted + 1;
      return Step::ok;
    }
    // For a given row the search goes forward first, so a deleted entry is replaced by the one
    // that followed it.
    st = nearestInRange(start, 1, s);
    if (st != Step::ok) return st;
    std::vector<Entry> before, after;
    // Asks for just enough entries to put the start on its row. If row 10 is wanted but only 4
    // entries precede it, the start ends up on row 5.
    if (collect(s, false, row - 1, before) == Step::fatal) return Step::fatal;
    rows_.assign(before.rbegin(), before.rend());
    rows_.push_back(s);
    cur_ = filled();
    // Fills the rest downwards only; at the end of the range the lower rows can stay empty, as the
    // start entry keeps its row.
    if (collect(s, true, n_ - filled(), after) == Step::fatal) return Step::fatal;
    rows_.insert(rows_.end(), after.begin(), after.end());
    return Step::ok;
  }

  Step firstPage() {
    // Reference 0 with the low key starts the search ahead of the first entry of the range.
    Entry e{low_, 0};
    Step st = retried([&] { nav_.atLeast(files_, h_, k_, e.ref, e.key); });
    if (st == Step::fatal) return st;
    if (st != Step::ok || !inRange(e.key)) return Step::none;
    std::vector<Entry> after;
    if (collect(e, true, n_ - 1, after) == Step::fatal) return Step::fatal;
    rows_.assign(1, e);
    rows_.insert(rows_.end(), after.begin(), after.end());
    cur_ = 1;
    return Step::ok;
  }

  Step lastPage() {
    // Taken before rows_ is replaced: the highlight goes to the row that was the last filled one,
    // so from a full window it lands on the last entry.
    int before = filled();
    Entry e;
    // Every key in range sorts at or below the high key padded with 255 to 30 characters.
    Step st = search(Entry{highest_, kHighestRef}, -1, e);
    if (st == Step::fatal) return st;
    if (st != Step::ok || !inRange(e.key)) return Step::none;
    std::vector<Entry> earlier;
    if (collect(e, false, n_ - 1, earlier) == Step::fatal) return Step::fatal;
    rows_.assign(earlier.rbegin(), earlier.rend());
    rows_.push_back(e);
    cur_ = std::clamp(before, 1, filled());
    return Step::ok;
  }

  // Reads keys until they make a sequence of the key table; returns its command.
  int readCommand() {
    std::uint8_t seq[4];
    int len = 0;
    for (;;) {
      KeyCode kc = con_.readKey(idle_);
      std::uint8_t kb[2];
      int kl = keyBytes(kc, kb);
      // Four bytes hold two keys of two bytes; a key that would not fit starts a new sequence.
      if (len + kl > 4) len = 0;
      std::memcpy(seq + len, kb, static_cast<std::size_t>(kl));
      len += kl;
      bool prefix = false;
      int c = table_.lookup(seq, len, prefix);
      // An exact match wins at once, so a key bound alone hides longer sequences that begin with
      // it.
      if (c != 0) return c;
      if (prefix) continue;
      // After Ctrl+Q and Down, for example, no entry matches both. Ctrl+Q is dropped and Down is
      // looked up alone, so it still moves the highlight.
      if (len > kl) {
        // the started sequence went nowhere: the last key may begin a new one
        std::memcpy(seq, kb, static_cast<std::size_t>(kl));
        len = kl;
        c = table_.lookup(seq, len, prefix);
        if (c != 0) return c;
        if (prefix) continue;
      }
      len = 0;
    }
  }
};

}  // namespace

int RecordBrowser::browseIndex(FileblockHandle handle, bool variableLength, int keyNumber,
                               const KeyString& lowKey, const KeyString& highKey, int firstRow,
                               int rows, std::span<std::uint8_t> record, int& recordLength,
                               RecordRef& ref, KeyString& key, int& command,
                               const UserCommandHook& userHook, const RowBuilder& builder,
                               const RowPainter& painter) {
  // This shorter form starts on row 1 at column offset 0 and does not hand back where the browse
  // left them.
  int row = 1, offset = 0;
  return browseIndex(handle, variableLength, keyNumber, lowKey, highKey, firstRow, rows, row,
                     offset, record, recordLength, ref, key, command, userHook, builder, painter);
}

int RecordBrowser::browseIndex(FileblockHandle handle, bool /*variableLength*/, int keyNumber,
                               const KeyString& lowKey, const KeyString& highKey, int firstRow,
                               int rows, int& currentRow, int& columnOffset,
                               std::span<std::uint8_t> record, int& recordLength, RecordRef& ref,
                               KeyString& key, int& command, const UserCommandHook& userHook,
                               const RowBuilder& builder, const RowPainter& painter) {
  browseError_ = 0;
  BrowseSession s(files_, con_, table_, nav_, help_, idle_);
  s.h_ = handle;
  s.k_ = keyNumber;
  s.low_ = lowKey;
  s.high_ = highKey;
  std::string highest = highKey.str();
  // A high key "B" becomes "B" followed by bytes of 255, which sorts after "BAKER" and every other
  // key starting with "B".
  highest.resize(KeyString::kMaxLength, '\xFF');
  s.highest_ = KeyString(highest);
  s.firstRow_ = firstRow;
  s.record_ = record;
  s.builder_ = &builder;
  s.painter_ = &painter;
  if (columnOffset < 0 || columnOffset >= browse::kColumnWrap) columnOffset = 0;
  s.colOffset_ = &columnOffset;

  ui::TextScreen& scr = con_.screen();
  std::uint8_t savedAttr = scr.textAttr();
  platform::CursorShape savedShape = scr.cursorShape();
  scr.setCursorShape(platform::CursorShape::Hidden);

  // Every return from here on passes through this, so that the cursor shape and text attribute are
  // restored.
  auto finish = [&](int result, bool restoreSequential, bool previousSequential) {
    // The error is taken before the sequential setting is restored, since that call can replace
    // the status. fatal_ is 0 if a direct call to the file service failed.
    if (result == browse::kFileError) browseError_ = s.fatal_ ? s.fatal_ : files_.isamError();
    // Restoring an unchanged setting would only clear the status the caller is to read.
    if (restoreSequential && !previousSequential)
      files_.setSequentialAccess(handle, keyNumber, previousSequential);
    scr.setTextAttr(savedAttr);
    scr.setCursorShape(savedShape);
    return result;
  };

  // 1. the index, its settings and the record length
  bool previousSequential = files_.sequentialAccess(handle, keyNumber);
  // Sequential access has not been switched on yet, so there is nothing to undo; the same holds if
  // switching it on fails.
  if (!files_.fileServiceOk()) return finish(browse::kFileError, false, true);
  files_.setSequentialAccess(handle, keyNumber, true);
  if (!files_.fileServiceOk()) return finish(browse::kFileError, false, true);
  s.dups_ = files_.allowsDuplicates(handle, keyNumber);
  // The length is asked for only if the call before succeeded, so its error is not overwritten
  // before the check below.
  std::int32_t len = files_.fileServiceOk() ? files_.recordLength(handle) : 0;
  if (!files_.fileServiceOk() || len <= 0)
    return finish(browse::kFileError, true, previousSequential);
  recordLength = len;
  s.recordLength_ = len;
  s.buf_.assign(static_cast<std::size_t>(len), 0);

  // 2. window size and current row
  s.n_ = std::clamp(rows, browse::kMinRows, browse::kMaxRows);
  int r = currentRow;
  // A row outside the window becomes 0, which leaves the choice to place.
  if (r < 0 || r > s.n_) r = 0;

  // 3. a start key outside the range starts at the range's nearer end
  Entry start{key, ref};
  if (!s.inRange(start.key)) {
    // The same cut as in keyInRange. With a low key "C", "BAKER" is compared as "B" and lies
    // below, so the browse starts at the low end; any other key out of range starts at the high
    // end.
    std::size_t nl = std::min(start.key.size(), lowKey.size());
    bool below = KeyString::compare(start.key.data(), nl, lowKey.data(), lowKey.size()) < 0;
    start = below ? Entry{lowKey, 0} : Entry{s.highest_, kHighestRef};
    r = 0;
  }

  // 4./5. fill the window; 6. read, build and paint
  Step st = s.place(start, r);
  if (st == Step::none) return finish(browse::kNothingInRange, true, previousSequential);
  // The order matters: refresh runs only once place has filled the window.
  if (st == Step::fatal || s.refresh() == Step::fatal)
    return finish(browse::kFileError, true, previousSequential);

  // Refers into rows_, so the reference must not be kept across a change of the window. place
  // leaves at least one row, and later changes never empty it.
  auto highlighted = [&]() -> const Entry& {
    return s.rows_[static_cast<std::size_t>(s.cur_ - 1)];
  };
  auto storeHighlighted = [&] {
    ref = highlighted().ref;
    key = highlighted().key;
  };
  // Refills around the highlighted entry; false when the browse has to end.
  int endResult = -1;
  auto refillAround = [&] {
    // A copy is needed, because place replaces rows_ while it still uses the start entry.
    Entry e = highlighted();
    // Keeps the highlight on its row where it can. If the entry has gone, a neighbour takes its
    // place; none is left when the whole range has been emptied.
    Step p = s.place(e, s.cur_);
    if (p == Step::none) {
      endResult = browse::kNothingInRange;
      return false;
    }
    if (p == Step::fatal || s.refresh() == Step::fatal) {
      endResult = browse::kFileError;
      return false;
    }
    return true;
  };

  // A command passed in by the caller runs before the first key is read; kNone goes straight to
  // the keyboard.
  int pending = command;
  for (;;) {
    currentRow = s.cur_;
    int c = pending != browse::kNone ? pending : s.readCommand();
    pending = browse::kNone;
    bool changed = false;  // window contents changed: refresh
    Step cs = Step::ok;

    if (browse::isExitCommand(c)) {
      // A row whose record could not be read cannot be chosen; the key is ignored.
      if (s.slots_[static_cast<std::size_t>(s.cur_ - 1)].Ref == -1) continue;
      command = c;
      storeHighlighted();
      // refresh leaves the record of the last row in the caller's area, so the chosen one must be
      // read again. This also shows whether it was deleted since it was painted.
      Step rd = s.readRecord(highlighted().ref);
      if (rd == Step::fatal) return finish(browse::kFileError, true, previousSequential);
      // A nonzero byte among the first four marks a deleted record: 0 0 0 0 is live, 1 0 0 0 is
      // deleted.
      bool deleted =
          rd == Step::ok &&
          std::any_of(s.buf_.begin(), s.buf_.begin() + std::min<std::size_t>(4, s.buf_.size()),
                      [](std::uint8_t b) { return b != 0; });
      if (rd == Step::ok && !deleted) {
        currentRow = s.cur_;
        return finish(browse::kEnded, true, previousSequential);
      }
      // A record deleted or unreadable by now does not end the browse; the window is rebuilt and
      // the user can choose again.
      if (!refillAround()) return finish(endResult, true, previousSequential);
      s.paint(s.cur_);
      continue;
    }

    switch (c) {
      case browse::kQuit:
        command = c;
        // Hands back the highlighted entry's key and reference only; the record area is not
        // reloaded on quitting.
        storeHighlighted();
        currentRow = s.cur_;
        return finish(browse::kEnded, true, previousSequential);
      case browse::kFirstPage:
      case browse::kLastPage:
        cs = c == browse::kFirstPage ? s.firstPage() : s.lastPage();
        if (cs == Step::none) {
          command = c;
          return finish(browse::kNothingInRange, true, previousSequential);
        }
        changed = true;
        break;
      case browse::kLeft:
      case browse::kRight:
        // Left stops at 0, while right goes from kColumnWrap - 1 back to 0. The slots stay valid,
        // so painting is enough.
        columnOffset = c == browse::kLeft ? std::max(0, columnOffset - 1)
                                          : (columnOffset + 1) % browse::kColumnWrap;
        for (int row = 1; row <= s.n_; ++row) s.paint(row);
        break;
      case browse::kUp:
        if (s.cur_ > 1) {
          s.moveHighlight(s.cur_ - 1);
        } else {
          int inserted = 0;
          cs = s.insertAbove(s.n_ / 2, inserted);
          if (inserted > 0) {
            // The highlight moves to the entry just above the old top. With 9 rows inserted the
            // old top is row 10 and the highlight goes to row 9.
            s.cur_ = inserted;
            changed = true;
          }
        }
        break;
      case browse::kDown:
        if (s.cur_ < s.filled()) {
          s.moveHighlight(s.cur_ + 1);
        } else {
          int appended = 0, dropped = 0, oldBottom = s.filled();
          cs = s.appendBelow(s.n_ / 2, appended, dropped);
          if (appended > 0) {
            // Finds the first appended entry. With 19 rows, 9 appended and 9 dropped, that is 19 -
            // 9 + 1 = 11.
            s.cur_ = oldBottom - dropped + 1;
            changed = true;
          }
        }
        break;
      case browse::kPageUp: {
        int inserted = 0;
        // The highlight keeps its row number while the entries move under it; with nothing above,
        // it goes to the first row.
        cs = s.insertAbove(s.n_, inserted);
        if (inserted > 0)
          changed = true;
        else
          s.moveHighlight(1);
        break;
      }
      case browse::kPageDown: {
        int appended = 0, dropped = 0;
        // If only 5 entries follow a full window, it moves by 5 and stays full. With none left,
        // the highlight goes to the last filled row.
        cs = s.appendBelow(s.n_, appended, dropped);
        if (appended > 0)
          changed = true;
        else
          s.moveHighlight(s.filled());
        break;
      }
      case browse::kRefill:
        // refillAround has already refreshed the rows, so changed stays false.
        if (!refillAround()) return finish(endResult, true, previousSequential);
        break;
      case browse::kHelp:
        if (help_) help_();
        break;
      default:
        if (c >= browse::kFirstUser && c <= browse::kLastUser && userHook) {
          if (s.slots_[static_cast<std::size_t>(s.cur_ - 1)].Ref == -1) break;
          // Loads the highlighted record for the hook, as the caller's area may hold another
          // row's.
          Step rd = s.readRecord(highlighted().ref);
          if (rd == Step::fatal) return finish(browse::kFileError, true, previousSequential);
          // The hook may change both: -1 keeps the browse going, and a result from kEnded to
          // kFileError ends it with the hook's command, key and reference.
          int cmd = c, result = -1;
          // The hook gets a copy, so its changes to key and reference do not reach rows_.
          Entry e = highlighted();
          userHook(handle, record, e.ref, e.key, keyNumber, cmd, result, recordLength);
          if (result >= browse::kEnded && result <= browse::kFileError) {
            command = cmd;
            ref = e.ref;
            key = e.key;
            currentRow = s.cur_;
            return finish(result, true, previousSequential);
          }
          // The hook may have added or deleted entries, so the window is rebuilt around the
          // highlighted one, whatever the hook put in e.
          if (!refillAround()) return finish(endResult, true, previousSequential);
        }
        break;  // unbound or unused commands do nothing
    }
    // Checked before refresh, so a failed move is reported without reading more records.
    if (cs == Step::fatal) return finish(browse::kFileError, true, previousSequential);
    if (changed && s.refresh() == Step::fatal)
      return finish(browse::kFileError, true, previousSequential);
    // Repaints the highlighted row after each command that stays in the loop, also when nothing
    // moved, as after help.
    s.paint(s.cur_);
  }
}

}  // namespace ferrolin::browser
