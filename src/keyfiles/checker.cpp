// The file check: reads the files as bytes, on its own, and says what breaks the layout.
#include "keyfiles/checker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "keyfiles/fileio.h"
#include "keyfiles/journal.h"
#include "platform/files.h"

namespace ferrolin::keyfiles {

namespace {

// A page holds 6 + 62 items x item size bytes, so the upper limit also keeps item reads inside the
// page buffer.
constexpr int kMaxItems = 62;
constexpr int kMinItems = 31;
// Bounds the recursion of visit, which goes one call deeper for each tree level.
constexpr int kMaxHeight = 8;

// The bytes are widened to unsigned before shifting, because a byte of 80 hex or more shifted by
// 24 would reach the sign bit of an int. FF FF FF FF comes out as -1, the value that ends both
// chains.
std::int32_t le32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
      static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}
// The result is 0 to 65535, so an item count with its high bit set reads as too large, not as
// negative.
int le16(const std::uint8_t* p) {
  return p[0] | p[1] << 8;
}

// Only the part after the last slash is changed: blanks are dropped and whatever follows the last
// dot gives way to ext. With ext "DAT", "dir/MY FILE.OLD" becomes "dir/MYFILE.DAT" and "dir/ABC"
// becomes "dir/ABC.DAT". Dots and blanks in the directory stay as they are.
std::string nameWith(std::string_view path, const char* ext) {
  auto slash = path.rfind('/');
  std::string dir = slash == std::string_view::npos ? "" : std::string(path.substr(0, slash + 1));
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::string n;
  for (char c : file)
    if (c != ' ') n += c;
  auto dot = n.rfind('.');
  if (dot == std::string::npos)
    n += '.';
  else
    n.resize(dot + 1);
  return dir + n + ext;
}

// A semicolon gives the two files separate base names: "ONE;TWO" yields ONE.DAT and TWO.IX, while
// "ONE" alone yields ONE.DAT and ONE.IX.
void namesOf(std::string_view base, std::string& data, std::string& index) {
  auto semi = base.find(';');
  std::string_view d = base, i = base;
  if (semi != std::string_view::npos) {
    d = base.substr(0, semi);
    i = base.substr(semi + 1);
  }
  data = nameWith(d, "DAT");
  index = nameWith(i, "IX");
}

// The exact name, or one that differs only in letter case.
std::string existing(const std::string& path) {
  const std::string found = platform::resolveNameCase(path);
  struct stat st {};
  // An empty result means that no such file could be found; run tests for it and then reports the
  // name it was looking for.
  return ::stat(found.c_str(), &st) == 0 ? found : std::string();
}

// A file as the journal's last commit leaves it: the committed images not yet in place are
// read over the file's own bytes.
class File {
 public:
  // The overlay is borrowed, not owned, and has to outlive this object. In run it belongs to the
  // journal scan, which is declared before both files.
  explicit File(const std::string& path, const Overlay* journal = nullptr)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), journal_(journal) {
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0) size_ = st.st_size;
    diskSize_ = size_;
    // The size that callers see includes growth that so far exists only in the journal. With 1000
    // bytes on disk and journal images ending at 1200, size_ is 1200 and diskSize_ stays 1000.
    if (journal_ && fd_ >= 0) size_ = std::max<std::int64_t>(size_, journal_->end());
  }
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The destructor closes the descriptor, so a copy would close it a second time.
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool ok() const { return fd_ >= 0; }
  std::int64_t size() const { return size_; }
  // Succeeds only for the full range: a request that reaches past size_ is refused before anything
  // is read. After a later failure the buffer may already be partly filled.
  bool read(void* buf, std::size_t n, std::int64_t off) const {
    if (off < 0 || off + static_cast<std::int64_t>(n) > size_) return false;
    auto* const start = static_cast<std::uint8_t*>(buf);
    // The loop below moves p, off and n, so the original range is kept for the journal patch at
    // the end.
    const std::int64_t from = off;
    const std::size_t total = n;
    auto* p = start;
    // pread may deliver fewer bytes than asked, hence the loop. It stops at the end of the disk
    // file; getting nothing before that point counts as a failure.
    while (n > 0 && off < diskSize_) {
      ssize_t got = ::pread(
          fd_, p, std::min<std::int64_t>(static_cast<std::int64_t>(n), diskSize_ - off), off);
      if (got <= 0) return false;
      p += got;
      off += got;
      n -= static_cast<std::size_t>(got);
    }
    if (n > 0) std::memset(p, 0, n);  // past the file's end: the journal's growth
    // Must come last, since the committed images replace both the bytes from disk and the zeros
    // filled in for the growth.
    if (journal_) journal_->patch(from, start, total);
    return true;
  }

 private:
  int fd_;
  const Overlay* journal_;
  std::int64_t size_ = 0, diskSize_ = 0;
};

// The slash stays on the result, so a file name can be appended directly; a path without a slash
// gives an empty string.
std::string dirOfPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
// The bare name is the key under which run looks a file up in the journal's tables and writes.
std::string nameOfPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The index file is a series of rows, each with one page of every index side by side. Page p of
// index i starts at p x rowSize + base[i - 1], and row 0 holds the headers. With page sizes 626
// and 1184, rowSize is 1810, base is 0 and 626, and page 3 of index 2 starts at 3 x 1810 + 626 =
// 6056.
struct Layout {
  std::int64_t rowSize = 0;
  std::vector<std::int64_t> base;
};

std::string ix(int i) {
  return "index " + std::to_string(i) + ": ";
}

// Checks one tree and walks its entries in order.
class TreeCheck {
 public:
  // Results go straight into info and rep, which the caller keeps. Run freeChain before walk: the
  // walk relies on the marks that it leaves. The deleted table and the out function may be null,
  // which drops the deleted-record notes or the listing.
  TreeCheck(const File& f, const Layout& lay, CheckedIndex& info, int i, std::int64_t fileRows,
            CheckReport& rep, std::int32_t highestRecord, const std::vector<bool>* deleted,
            const std::function<void(std::string_view, std::int32_t)>* out)
      : f_(f),
        lay_(lay),
        info_(info),
        i_(i),
        fileRows_(fileRows),
        rep_(rep),
        highestRecord_(highestRecord),
        deleted_(deleted),
        out_(out) {
    // An item is a record number (4 bytes), a child page (4), a key length (1) and the key field.
    itemSize_ = info.keyLength + 9;
    // The table covers only pages that the header claims and the file really has, so a wild page
    // count in the header cannot demand a huge table. The extra slot lets page numbers, which
    // start at 1, serve as subscripts.
    std::int64_t pages = std::min<std::int64_t>(std::max(0, info.highestPage), fileRows_);
    seen_.assign(static_cast<std::size_t>(pages + 1), 0);
  }

  // Lists the first 50 defects of this index, then a single closing line on the 51st, so that one
  // badly damaged tree does not flood the report.
  void defect(const std::string& s) {
    if (defects_ < 50)
      rep_.defects.push_back(ix(i_) + s);
    else if (defects_ == 50)
      rep_.defects.push_back(ix(i_) + "further defects not listed");
    ++defects_;
  }

  // Tells a page number that the header rules out from one that the header allows but the file is
  // too short for. Both are reported here, so callers just give up on the page.
  bool readPage(std::int32_t pg, std::vector<std::uint8_t>& buf) {
    buf.assign(static_cast<std::size_t>(info_.pageSize), 0);
    if (pg < 1 || pg > info_.highestPage) {
      defect("page number " + std::to_string(pg) + " lies outside pages 1 to " +
             std::to_string(info_.highestPage));
      return false;
    }
    if (pg > fileRows_ || !f_.read(buf.data(), buf.size(),
                                   pg * lay_.rowSize + lay_.base[static_cast<size_t>(i_ - 1)])) {
      defect("page " + std::to_string(pg) + " lies beyond the end of the index file");
      return false;
    }
    return true;
  }

  // Marks the free-page chain; false pages left unmarked.
  void freeChain() {
    // A free page holds the number of the next one in its first four bytes; -1 ends the chain,
    // also when there is no free page at all.
    std::int32_t pg = info_.freeHead;
    std::int64_t n = 0;
    while (pg != -1) {
      // The test against fileRows_ as well as highestPage keeps the subscript into seen_ within
      // the table.
      if (pg < 1 || pg > info_.highestPage || pg > fileRows_) {
        defect("the free-page chain names page " + std::to_string(pg) +
               ", outside the index's pages");
        return;
      }
      // A page can be marked only once, so this test also guarantees that the loop ends.
      if (seen_[static_cast<std::size_t>(pg)]) {
        defect("the free-page chain runs in a circle at page " + std::to_string(pg));
        return;
      }
      seen_[static_cast<std::size_t>(pg)] = 2;
      ++n;
      std::uint8_t link[4];
      if (!f_.read(link, 4, pg * lay_.rowSize + lay_.base[static_cast<size_t>(i_ - 1)])) {
        defect("free page " + std::to_string(pg) + " cannot be read");
        return;
      }
      pg = le32(link);
      if (pg == 0) {
        defect("a free-page link is 0");
        return;
      }
    }
    // Reached only when the chain ended properly at -1; a broken chain has returned above with its
    // own defect, without a second one about the count.
    if (n != info_.freeCount)
      defect("the header counts " + std::to_string(info_.freeCount) +
             " free pages, the chain holds " + std::to_string(n));
  }

  // Expects the free pages to be marked already. Once the tree is visited, a page with no mark
  // belongs to neither structure and counts as lost. When a branch could not be followed, the
  // unvisited pages below it count as lost too.
  void walk() {
    if (info_.root == 0) {
      if (info_.entryCount != 0)
        defect("the index is empty (root 0) but its header counts " +
               std::to_string(info_.entryCount) + " entries");
    } else {
      visit(info_.root, 1, nullptr, nullptr);
      info_.height = leafDepth_;
    }
    if (info_.entriesFound != info_.entryCount)
      defect("the header counts " + std::to_string(info_.entryCount) + " entries, the tree holds " +
             std::to_string(info_.entriesFound));
    std::int64_t lost = 0;
    for (std::size_t p = 1; p < seen_.size(); ++p)
      if (!seen_[p]) ++lost;
    if (lost > 0)
      defect(std::to_string(lost) + " page(s) are neither in the tree nor on the free-page chain");
  }

 private:
  struct Entry {
    // Key lengths are held to 30 by the page size test in run, so a key fits.
    std::uint8_t key[31];
    int len;
    std::int32_t ref;
  };

  // Compares bytes first, then length, so "AB" sorts before "ABC". In an index with duplicates,
  // equal keys are ordered by record number; without duplicates they compare as equal, which entry
  // reports as an order defect.
  int cmp(const Entry& a, const Entry& b) const {
    int c = std::memcmp(a.key, b.key, static_cast<std::size_t>(std::min(a.len, b.len)));
    if (c == 0) c = a.len - b.len;
    if (c != 0) return c < 0 ? -1 : 1;
    if (!info_.duplicates) return 0;
    return a.ref < b.ref ? -1 : a.ref > b.ref ? 1 : 0;
  }

  // Takes the entries in the order in which visit meets them, so comparing with the one before is
  // enough to prove the sort order of the whole tree.
  void entry(const Entry& e) {
    if (havePrev_ && cmp(prev_, e) >= 0 && !orderReported_) {
      defect("entries out of order: key \"" +
             std::string(reinterpret_cast<const char*>(e.key), static_cast<std::size_t>(e.len)) +
             "\" (record " + std::to_string(e.ref) + ") does not sort after the entry before it");
      // One misplaced entry can upset the comparisons after it, so only the first order defect of
      // an index is listed.
      orderReported_ = true;
    }
    prev_ = e;
    havePrev_ = true;
    ++info_.entriesFound;
    // A bad record number is a note, not a defect, because the tree itself is still well formed.
    // Both kinds of note share one limit of ten per index.
    if (e.ref < 1 || e.ref > highestRecord_) {
      if (notes_++ < 10)
        rep_.notes.push_back(
            ix(i_) + "key \"" +
            std::string(reinterpret_cast<const char*>(e.key), static_cast<std::size_t>(e.len)) +
            "\" names record " + std::to_string(e.ref) +
            ", which is not a record of the data file");
    } else if (deleted_ && static_cast<std::size_t>(e.ref) < deleted_->size() &&
               (*deleted_)[static_cast<std::size_t>(e.ref)]) {
      if (notes_++ < 10)
        rep_.notes.push_back(
            ix(i_) + "key \"" +
            std::string(reinterpret_cast<const char*>(e.key), static_cast<std::size_t>(e.len)) +
            "\" names deleted record " + std::to_string(e.ref));
    }
    // Entries that drew a note or an order defect are passed on as well. The key view points into
    // the caller's entry and holds only during the call.
    if (out_)
      (*out_)(
          std::string_view(reinterpret_cast<const char*>(e.key), static_cast<std::size_t>(e.len)),
          e.ref);
  }

  void visit(std::int32_t pg, int depth, const Entry* low, const Entry* high) {
    (void)low;
    (void)high;
    // Tested before the page is read, so a damaged tree cannot drive the recursion deeper.
    if (depth > kMaxHeight) {
      defect("the tree is deeper than " + std::to_string(kMaxHeight) + " levels");
      return;
    }
    // A number outside the table skips the mark tests and is reported by readPage.
    if (pg >= 1 && pg < static_cast<std::int32_t>(seen_.size())) {
      if (seen_[static_cast<std::size_t>(pg)] == 2) {
        defect("page " + std::to_string(pg) + " is both in the tree and on the free-page chain");
        return;
      }
      if (seen_[static_cast<std::size_t>(pg)] == 1) {
        defect("page " + std::to_string(pg) + " is reached twice in the tree");
        return;
      }
    }
    // Each level has its own buffer, because the items of this page are still needed after the
    // visits to its children.
    std::vector<std::uint8_t> buf;
    if (!readPage(pg, buf)) return;
    // Marked before the contents are checked, so a page with a bad item count is not reported
    // again as lost. After readPage has succeeded, the number is known to lie inside the table.
    seen_[static_cast<std::size_t>(pg)] = 1;
    ++info_.pagesInTree;
    const std::uint8_t* p = buf.data();
    int n = le16(p);
    std::string where = "page " + std::to_string(pg);
    // More than 62 items would run past the buffer: with keys of 10 the last item ends at 6 + 62 x
    // 19 = 1184, exactly the page size.
    if (n < 1 || n > kMaxItems) {
      defect(where + " holds " + std::to_string(n) + " items; a page holds 1 to 62");
      return;
    }
    // An underfilled page is reported but still walked, since its items can be read.
    if (depth > 1 && n < kMinItems)
      defect(where + " holds " + std::to_string(n) +
             " items; pages other than the root hold 31 to 62");
    // Bytes 2 to 5 name the child that sorts before item 1; 0 there makes the page a leaf.
    std::int32_t first = le32(p + 2);
    bool leaf = first == 0;
    if (leaf) {
      // The first leaf reached sets the depth that the others must match; walk later reports it as
      // the height.
      if (leafDepth_ == 0)
        leafDepth_ = depth;
      else if (leafDepth_ != depth && !depthReported_) {
        defect("leaves lie at different depths (" + std::to_string(leafDepth_) + " and " +
               std::to_string(depth) + ")");
        depthReported_ = true;
      }
    }
    // In-order walk: the first child, then each item followed by its own child. Changing this
    // sequence would make a sound tree look out of order.
    if (!leaf) visit(first, depth + 1, nullptr, nullptr);
    for (int j = 1; j <= n; ++j) {
      // Items start after the 6 bytes of count and first child. With keys of 10, item 3 starts at
      // 6 + 2 x 19 = 44.
      const std::uint8_t* it = p + 6 + (j - 1) * itemSize_;
      Entry e{};
      e.ref = le32(it);
      std::int32_t child = le32(it + 4);
      e.len = it[8];
      if (e.len > info_.keyLength) {
        defect(where + " item " + std::to_string(j) + " has a key of " + std::to_string(e.len) +
               " characters; the index allows " + std::to_string(info_.keyLength));
        // Cut to the allowed length so that the copy below stays inside both the item and the key
        // array, and the walk can go on.
        e.len = info_.keyLength;
      }
      std::memcpy(e.key, it + 9, static_cast<std::size_t>(e.len));
      entry(e);
      if (leaf && child != 0) {
        defect(where + " is a leaf but item " + std::to_string(j) + " names a child page");
      } else if (!leaf) {
        if (child == 0)
          defect(where + " item " + std::to_string(j) + " has no child page");
        else
          visit(child, depth + 1, nullptr, nullptr);
      }
    }
  }

  const File& f_;
  const Layout& lay_;
  CheckedIndex& info_;
  int i_;
  std::int64_t fileRows_;
  CheckReport& rep_;
  std::int32_t highestRecord_;
  const std::vector<bool>* deleted_;
  const std::function<void(std::string_view, std::int32_t)>* out_;
  int itemSize_ = 0;
  std::vector<std::uint8_t> seen_;  // 1 in the tree, 2 free
  int leafDepth_ = 0;
  bool depthReported_ = false, orderReported_ = false, havePrev_ = false;
  Entry prev_{};
  int defects_ = 0, notes_ = 0;
};

// Reads both files; with out set, lists that index instead of checking all.
CheckReport run(std::string_view baseName, int listIndex,
                const std::function<void(std::string_view, std::int32_t)>* out) {
  // The listIndex argument has three uses: 0 checks all trees, a positive number walks that index
  // only, and -1 matches no index, so the headers and the deleted-record chain are still checked
  // but no tree is walked.
  CheckReport rep;
  std::string dataName, indexName;
  namesOf(baseName, dataName, indexName);
  rep.dataPath = existing(dataName);
  if (rep.dataPath.empty()) {
    rep.dataPath = dataName;
    rep.defects.push_back("the data file " + dataName + " is missing");
    return rep;
  }
  // The directory's journal: what it has committed counts, read over the files.
  const JournalScan journal = readJournal(HostFileIo::instance(), dirOfPath(rep.dataPath));
  const std::string dataFileName = nameOfPath(rep.dataPath);
  rep.journalDamage = journal.damage;
  rep.journalCommits = journal.commits;
  rep.journalNamesTable = journal.damage.empty() && journal.tables.count(dataFileName) > 0;
  // Gives the journal images for one file, or null when there are none. A damaged journal is not
  // applied at all, so the files are then judged by their own bytes.
  auto imagesOf = [&](const std::string& path) -> const Overlay* {
    if (!journal.damage.empty()) return nullptr;
    auto it = journal.writes.find(nameOfPath(path));
    return it == journal.writes.end() ? nullptr : &it->second;
  };
  File data(rep.dataPath, imagesOf(rep.dataPath));
  if (!data.ok()) {
    rep.defects.push_back("the data file " + rep.dataPath + " cannot be opened");
    return rep;
  }
  rep.dataFileFound = true;
  rep.dataFileSize = data.size();
  std::uint8_t h[21];
  // The size test inside read is what catches a file shorter than the header.
  if (!data.read(h, sizeof h, 0)) {
    rep.defects.push_back("the data file is shorter than its 21-byte header");
    return rep;
  }
  rep.chainHead = le32(h);
  rep.deletedCount = le32(h + 4);
  rep.highestRecord = le32(h + 8);
  rep.recordLength = le32(h + 12);
  rep.keyCount = h[16];
  rep.inUseMark = h[20];
  const std::int64_t L = rep.recordLength;
  // A set mark means a note when an undamaged journal names this table, since its commits are
  // already read in. It is a defect when the journal is damaged or does not name the table.
  if (rep.inUseMark != 0 && rep.journalNamesTable)
    rep.notes.push_back("marked in use for the journal " + std::string(journal::kFileName) +
                        ", whose " + std::to_string(journal.commits) +
                        " commits not yet checkpointed are read over the files");
  else if (rep.inUseMark != 0 && !rep.journalDamage.empty())
    rep.defects.push_back("the in-use mark is set and the journal " +
                          std::string(journal::kFileName) + " that would complete it " +
                          rep.journalDamage + " (the files need a rebuild)");
  else if (rep.inUseMark != 0)
    rep.defects.push_back(
        "the in-use mark is set: changes were not written back (the files need a rebuild)");
  // Returning here also keeps a zero or negative length out of the division and the offsets below.
  if (L < 22) {
    rep.defects.push_back("the record length " + std::to_string(L) + " is below 22");
    return rep;
  }
  if (rep.keyCount > 100)
    rep.defects.push_back("the header names " + std::to_string(rep.keyCount) +
                          " indexes; at most 100 are possible");
  if (rep.highestRecord < 0)
    rep.defects.push_back("the highest record number " + std::to_string(rep.highestRecord) +
                          " is negative");
  // The header takes up the place of record 0, hence the + 1: 100 records of 50 bytes need 101 x
  // 50 = 5050 bytes. The widening comes before the addition and the product, which could overflow
  // 32 bits.
  std::int64_t expect = (static_cast<std::int64_t>(std::max(0, rep.highestRecord)) + 1) * L;
  if (data.size() != expect)
    rep.defects.push_back("the data file is " + std::to_string(data.size()) + " bytes; " +
                          std::to_string(std::max(0, rep.highestRecord)) + " records of " +
                          std::to_string(L) + " bytes and the header need " +
                          std::to_string(expect));
  // The deleted-record chain.
  std::int64_t recordsInFile = data.size() / L - 1;
  // Takes the smaller of the header's claim and what the file holds. A file shorter than one
  // record gives -1 here, which the table size below raises to 0.
  std::int64_t slots = std::min<std::int64_t>(std::max(0, rep.highestRecord), recordsInFile);
  std::vector<bool> deleted(static_cast<std::size_t>(std::max<std::int64_t>(slots, 0) + 1), false);
  {
    // Linked like the free pages: the first four bytes of a deleted record name the next one, and
    // -1 ends the chain.
    std::int32_t r = rep.chainHead;
    std::int64_t n = 0;
    while (r != -1) {
      if (r < 1 || r > rep.highestRecord || r > slots) {
        rep.defects.push_back("the deleted-record chain names record " + std::to_string(r) +
                              ", outside records 1 to " + std::to_string(rep.highestRecord));
        break;
      }
      // As a record is marked only once, the chain cannot be followed for longer than there are
      // slots.
      if (deleted[static_cast<std::size_t>(r)]) {
        rep.defects.push_back("the deleted-record chain runs in a circle at record " +
                              std::to_string(r));
        break;
      }
      deleted[static_cast<std::size_t>(r)] = true;
      ++n;
      std::uint8_t link[4];
      if (!data.read(link, 4, r * L)) break;
      r = le32(link);
      if (r == 0) {
        rep.defects.push_back("a deleted record's chain link is 0");
        break;
      }
    }
    // Unlike the free-page chain, this count is compared even after a break, so a broken chain
    // usually brings a second defect here.
    if (n != rep.deletedCount)
      rep.defects.push_back("the header counts " + std::to_string(rep.deletedCount) +
                            " deleted records, the chain holds " + std::to_string(n));
  }
  // Without keys there is no index file to look for; a count above 100 has already been reported,
  // and the headers it promises are not read.
  if (rep.keyCount == 0 || rep.keyCount > 100) return rep;

  rep.indexPath = existing(indexName);
  if (rep.indexPath.empty()) {
    rep.indexPath = indexName;
    rep.defects.push_back("the index file " + indexName + " is missing");
    return rep;
  }
  File index(rep.indexPath, imagesOf(rep.indexPath));
  if (!index.ok()) {
    rep.defects.push_back("the index file " + rep.indexPath + " cannot be opened");
    return rep;
  }
  rep.indexFileFound = true;
  rep.indexFileSize = index.size();
  Layout lay;
  std::int32_t R = 0;
  // The headers lie one after another in row 0, each as long as its index's page size. The rowSize
  // summed so far is therefore the offset of the next header, and a bad page size ends the run
  // because the following headers cannot be found.
  for (int i = 1; i <= rep.keyCount; ++i) {
    CheckedIndex ci;
    ci.number = i;
    std::uint8_t ih[26];
    if (!index.read(ih, sizeof ih, lay.rowSize)) {
      rep.defects.push_back(ix(i) + "the header lies beyond the end of the index file");
      return rep;
    }
    ci.freeHead = le32(ih);
    ci.freeCount = le32(ih + 4);
    ci.highestPage = le32(ih + 8);
    ci.pageSize = le32(ih + 12);
    ci.root = le32(ih + 16);
    ci.duplicates = ih[20] != 0;
    ci.entryCount = le32(ih + 22);
    std::int64_t P = ci.pageSize;
    // The key length is not stored but derived from the page size: 1184 gives (1184 - 6) / 62 =
    // 19, less 9 is 10.
    if (P < 6 || (P - 6) % 62 != 0 || (P - 6) / 62 - 9 < 1 || (P - 6) / 62 - 9 > 30) {
      rep.defects.push_back(ix(i) + "page size " + std::to_string(P) +
                            " is not 62 x (key length + 9) + 6 for a key length of 1 to 30");
      return rep;
    }
    ci.keyLength = static_cast<int>((P - 6) / 62 - 9);
    // The rest of the header region is zero.
    std::vector<std::uint8_t> rest(static_cast<std::size_t>(P - 26));
    if (index.read(rest.data(), rest.size(), lay.rowSize + 26) &&
        std::any_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b != 0; }))
      rep.defects.push_back(ix(i) + "the header region after the 26 header bytes is not zero");
    if (ci.highestPage < 0) rep.defects.push_back(ix(i) + "the highest page number is negative");
    if (ci.root != 0 && (ci.root < 1 || ci.root > ci.highestPage))
      rep.defects.push_back(ix(i) + "the root page " + std::to_string(ci.root) +
                            " lies outside the index's pages");
    // The indexes share their rows, so the one with the most pages decides how many rows the file
    // must have.
    R = std::max(R, ci.highestPage);
    lay.base.push_back(lay.rowSize);
    lay.rowSize += P;
    rep.indexes.push_back(ci);
  }
  std::int64_t expectIx = (static_cast<std::int64_t>(R) + 1) * lay.rowSize;
  if (index.size() != expectIx)
    rep.defects.push_back("the index file is " + std::to_string(index.size()) + " bytes; " +
                          std::to_string(static_cast<std::int64_t>(R) + 1) + " rows of " +
                          std::to_string(lay.rowSize) + " bytes make " + std::to_string(expectIx));
  // Whole rows in the file, less the header row: this is the highest page number that can be read.
  std::int64_t fileRows = index.size() / lay.rowSize - 1;
  for (CheckedIndex& ci : rep.indexes) {
    if (listIndex && ci.number != listIndex) continue;
    // This root was reported when the headers were read; walking from it would only repeat the
    // defect and count the pages as lost.
    if (ci.root != 0 && (ci.root < 1 || ci.root > ci.highestPage)) continue;
    // ci is a reference into rep.indexes, so the height, page and entry counts found by the walk
    // end up in the report.
    TreeCheck t(index, lay, ci, ci.number, fileRows, rep, rep.highestRecord, &deleted,
                listIndex ? out : nullptr);
    t.freeChain();
    t.walk();
  }
  return rep;
}

}  // namespace

CheckReport checkFileblockFiles(std::string_view baseName) {
  return run(baseName, 0, nullptr);
}

// Runs twice: first to learn which indexes exist, then to walk the chosen one and hand its entries
// to out in tree order. On false, error is set and out has not been called.
bool listIndexEntries(std::string_view baseName, int index,
                      const std::function<void(std::string_view key, std::int32_t ref)>& out,
                      std::string& error) {
  CheckReport probe = run(baseName, -1, nullptr);  // headers only
  if (!probe.dataFileFound) {
    error = probe.defects.empty() ? "the data file cannot be read" : probe.defects.front();
    return false;
  }
  // The probe lists an index only once its header has passed, so indexes after an unusable header
  // count as not there.
  if (index < 1 || index > static_cast<int>(probe.indexes.size())) {
    error = "the fileblock has " + std::to_string(probe.indexes.size()) +
            " index(es); there is no index " + std::to_string(index);
    return false;
  }
  CheckReport rep = run(baseName, index, &out);
  (void)rep;
  return true;
}

}  // namespace ferrolin::keyfiles
