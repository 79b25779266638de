// The indexes: one B-tree per index in the shared page buffers.
//
// A change is made in two steps. First every page it will touch is read and pinned in the
// page buffers, new pages are taken (free-page chain first, then new rows at the end of the
// file) and the in-use mark is written; any of these may fail, and then nothing has changed.
// Then the pages are changed in memory, which cannot fail. So a failed write never leaves a
// half-done split or merge behind.
//
// Every page is checked before its contents are used (item count, key lengths, child links
// within the index's pages), descents stop after the maximum height, and walks check that
// each step moves forward: a damaged index gives 10170, never a crash or an endless loop.
#include <cstring>

#include "keyfiles/fileblock.h"

namespace ferrolin::keyfiles {

using namespace layout;

namespace {

// Steps return this when they run off either end of the index. Callers compare for it before
// treating a nonzero result as a failure, and turn it into a code such as kNoLargerKey.
constexpr IsamError kEnd = -1;  // internal: no entry in that direction

// A view of one page in a buffer; it holds no pin, so it is valid only while a PinnedPage keeps
// the buffer. Items count from 1 and take isz bytes: record number in bytes 0-3, child link in
// 4-7, key length in 8, key from 9. Child 0 stands in the page header and child j in item j, so a
// page with n items has n + 1 children: item j sorts after child j - 1 and before child j.
struct Page {
  std::uint8_t* p;
  int isz;
  int count() const { return rd16(p); }
  void setCount(int n) { wr16(p, static_cast<std::uint16_t>(n)); }
  std::int32_t firstChild() const { return rd32(p + 2); }
  // A page without a first child is a leaf, and then all its item links are 0 too, which
  // wellFormed checks.
  bool leaf() const { return firstChild() == 0; }
  std::uint8_t* item(int j) const { return p + kPageHeaderSize + (j - 1) * isz; }
  std::int32_t child(int c) const { return c == 0 ? rd32(p + 2) : rd32(item(c) + 4); }
  void setChild(int c, std::int32_t v) {
    if (c == 0)
      wr32(p + 2, v);
    else
      wr32(item(c) + 4, v);
  }
  std::int32_t ref(int j) const { return rd32(item(j)); }
  int keyLen(int j) const { return item(j)[8]; }
  const std::uint8_t* key(int j) const { return item(j) + 9; }
  // Needs 1 <= pos <= count + 1 and a page with room for one more item. With 5 items and pos 3,
  // items 3 to 5 move up by one; with pos 6 nothing moves and the item is appended.
  void insertAt(int pos, const std::uint8_t* it) {
    int n = count();
    std::memmove(item(pos + 1), item(pos), static_cast<std::size_t>((n - pos + 1) * isz));
    std::memcpy(item(pos), it, static_cast<std::size_t>(isz));
    setCount(n + 1);
  }
  // The item goes together with the child link it carries, the one to its right; the child to its
  // left stays. Merges rely on this to drop the link to the page they empty.
  void removeAt(int pos) {
    int n = count();
    std::memmove(item(pos), item(pos + 1), static_cast<std::size_t>((n - pos) * isz));
    setCount(n - 1);
  }
  // Copies record and key of another item, keeping this item's child.
  void copyEntry(int j, const std::uint8_t* from) {
    // Bytes 4-7 are left out, because the child link belongs to the place in this page and not to
    // the entry that moves in.
    std::memcpy(item(j), from, 4);
    std::memcpy(item(j) + 8, from + 8, static_cast<std::size_t>(isz - 8));
  }
};

// What a search looks for. The key bytes are borrowed, so the KeyString behind them must outlive
// the search. With useRef the record number decides between equal keys, which gives duplicates a
// strict order.
struct Target {
  const std::uint8_t* key;
  std::size_t len;
  std::int32_t ref;
  bool useRef;
};

// The way from the root to a position. On the levels above the last, pos is the number of the
// child taken, 0 to count. On the last level it is an item number, or for a gap the number of the
// item after it, up to count + 1. The last level may be an inner page, since entries live there as
// well.
struct Path {
  int depth = 0;
  std::array<std::int32_t, kMaxHeight> page{};
  std::array<std::int16_t, kMaxHeight> pos{};
  // Set by a search whose final position names an item of the last page (the entry found,
  // or the one after the gap): that entry, so no page need be looked at again.
  bool haveEntry = false;
  std::int32_t ref = 0;
  KeyString key;
  void push(std::int32_t pg, int pos_) {
    page[static_cast<std::size_t>(depth)] = pg;
    pos[static_cast<std::size_t>(depth)] = static_cast<std::int16_t>(pos_);
    ++depth;
  }
};

// Gives the sign of target minus item, so a positive result means the target lies further right.
int cmpItem(const Target& t, const Page& pg, int j) {
  auto c = KeyString::compare(t.key, t.len, pg.key(j), static_cast<std::size_t>(pg.keyLen(j)));
  if (c < 0) return -1;
  if (c > 0) return 1;
  if (!t.useRef) return 0;
  std::int32_t r = pg.ref(j);
  return t.ref < r ? -1 : t.ref > r ? 1 : 0;
}

// Works on one index for the length of a call. The tree's header values and the current position
// live in the IndexState, so nothing is kept here between calls. Searches and steps work on a
// local Path, which setPosition stores once the operation has got far enough.
class Tree {
 public:
  Tree(FileService::Impl& impl, Fileblock& fb, IndexState& ix, int k)
      : impl_(impl), fb_(fb), ix_(ix), k_(k) {}

  // ---- reading ----

  IsamError visit(std::int32_t pageNo, PinnedPage& pin) {
    // Page numbers start at 1, so a zero child link is refused here as well.
    if (pageNo < 1 || pageNo > ix_.highestPage) return codes::kConsistency;
    std::int32_t b = -1;
    if (IsamError e = impl_.fetch(fb_, k_, pageNo, true, b)) return e;
    // The pin is taken over before the page is checked, so that a page found damaged is still
    // released through pin.
    pin = PinnedPage(&impl_, b);
    PageBuffer& pb = impl_.buffers[static_cast<std::size_t>(b)];
    // The full check runs once while the page is marked as checked in its buffer; later visits
    // skip the loop over its items. freePage clears the mark because it overwrites the page's
    // header.
    if (!pb.checked) {
      if (!wellFormed(Page{pb.data, ix_.itemSize})) return codes::kConsistency;
      pb.checked = true;
    }
    return 0;
  }

  bool wellFormed(const Page& pg) const {
    int n = pg.count();
    // A page without items counts as damaged. deleteKey therefore has to remove an emptied root
    // before it returns.
    if (n < 1 || n > kMaxItems) return false;
    bool leaf = pg.leaf();
    if (!leaf && !pageInRange(pg.firstChild())) return false;
    for (int j = 1; j <= n; ++j) {
      if (pg.keyLen(j) > ix_.keyLength) return false;
      std::int32_t c = pg.child(j);
      // Links must be all zero in a leaf and all within range in an inner page; a mixture would
      // send a descent to page 0 or make it stop too early.
      if (leaf ? c != 0 : !pageInRange(c)) return false;
    }
    return true;
  }
  bool pageInRange(std::int32_t pg) const { return pg >= 1 && pg <= ix_.highestPage; }

  Page page(const PinnedPage& pin) const { return Page{pin.data(), ix_.itemSize}; }

  // With pins, every page of the path stays pinned in it.
  IsamError search(const Target& t, Path& path, bool& found,
                   std::array<PinnedPage, kMaxHeight>* pins = nullptr) {
    path.depth = 0;
    path.haveEntry = false;
    found = false;
    std::int32_t pg = ix_.root;
    // An index without a root gives success with depth 0 and found false; afterGap, beforeGap and
    // addKey all handle that depth.
    if (pg == 0) return 0;
    for (;;) {
      if (path.depth == kMaxHeight) return codes::kConsistency;
      PinnedPage pin;
      if (IsamError e = visit(pg, pin)) return e;
      Page P = page(pin);
      // Finds the first item not smaller than the target, or count + 1. With 5 items and a target
      // between items 3 and 4, mid is 3, then 5, then 4, and lo ends at 4, so the search goes on
      // in child 3.
      int lo = 1, hi = P.count() + 1;
      bool equal = false;
      while (lo < hi) {
        int mid = (lo + hi) / 2;
        int c = cmpItem(t, P, mid);
        if (c > 0) {
          lo = mid + 1;
        } else {
          hi = mid;
          // Set whenever hi moves, so at the end it tells about the item at lo, where both bounds
          // have met.
          equal = c == 0;
        }
      }
      const bool leaf = P.leaf();
      // Entry and key are copied out now, as the pin may be gone when the caller wants them. In an
      // inner page without a match nothing is kept, because the next larger entry may still lie
      // further down.
      if ((equal || leaf) && lo <= P.count()) {
        path.haveEntry = true;
        path.ref = P.ref(lo);
        path.key.assign(P.key(lo), static_cast<std::size_t>(P.keyLen(lo)));
      }
      const std::int32_t next = leaf ? 0 : P.child(lo - 1);
      if (pins) (*pins)[static_cast<std::size_t>(path.depth)] = std::move(pin);
      if (equal && lo <= P.count()) {
        // A match in an inner page ends the path there, with an item number in pos instead of a
        // child number.
        path.push(pg, lo);
        found = true;
        return 0;
      }
      if (leaf) {
        path.push(pg, lo);  // the gap before item lo
        return 0;
      }
      path.push(pg, lo - 1);
      pg = next;
    }
  }

  // Extends the path from page pg down to a leaf and ends on its first or last entry. Levels
  // already in the path stay, so this serves both a start at the root and a step down from an
  // inner entry.
  IsamError descend(Path& p, std::int32_t pg, bool leftmost) {
    p.haveEntry = false;
    for (;;) {
      if (p.depth == kMaxHeight) return codes::kConsistency;
      PinnedPage pin;
      if (IsamError e = visit(pg, pin)) return e;
      Page P = page(pin);
      if (P.leaf()) {
        p.push(pg, leftmost ? 1 : P.count());
        return 0;
      }
      int c = leftmost ? 0 : P.count();
      p.push(pg, c);
      pg = P.child(c);
    }
  }

  // Moves to the next entry in order. From an inner item that is the first entry below its right
  // child; from a leaf item it is the following item, or else an item of the nearest page above
  // that still has one to the right.
  IsamError stepNext(Path& p) {
    p.haveEntry = false;
    if (p.depth == 0) return kEnd;
    int L = p.depth - 1;
    {
      PinnedPage pin;
      if (IsamError e = visit(p.page[static_cast<std::size_t>(L)], pin)) return e;
      Page P = page(pin);
      int j = p.pos[static_cast<std::size_t>(L)];
      int n = P.count();
      if (!P.leaf()) {
        if (j < 1 || j > n) return codes::kConsistency;
        std::int32_t ch = P.child(j);
        // The position needs no change on this level: item j and the child to its right have the
        // same number.
        return descend(p, ch, true);
      }
      // 0 is allowed because afterGap steps from just before the first item.
      if (j < 0 || j > n) return codes::kConsistency;
      if (j < n) {
        p.pos[static_cast<std::size_t>(L)] = static_cast<std::int16_t>(j + 1);
        return 0;
      }
    }
    p.depth = L;
    while (p.depth > 0) {
      int U = p.depth - 1;
      PinnedPage pin;
      if (IsamError e = visit(p.page[static_cast<std::size_t>(U)], pin)) return e;
      int c = p.pos[static_cast<std::size_t>(U)];
      // Child c lies just before item c + 1, so that item comes next. If c is already the last
      // child, the search for a successor goes one level higher.
      if (c < page(pin).count()) {
        p.pos[static_cast<std::size_t>(U)] = static_cast<std::int16_t>(c + 1);
        return 0;
      }
      p.depth = U;
    }
    return kEnd;
  }

  // The mirror of stepNext: from an inner item to the last entry below its left child, from a leaf
  // item to the item before it or up the path.
  IsamError stepPrev(Path& p) {
    p.haveEntry = false;
    if (p.depth == 0) return kEnd;
    int L = p.depth - 1;
    {
      PinnedPage pin;
      if (IsamError e = visit(p.page[static_cast<std::size_t>(L)], pin)) return e;
      Page P = page(pin);
      int j = p.pos[static_cast<std::size_t>(L)];
      int n = P.count();
      if (!P.leaf()) {
        if (j < 1 || j > n) return codes::kConsistency;
        // Here the number does change, from the item to the child on its left; a later climb reads
        // it as the child taken.
        p.pos[static_cast<std::size_t>(L)] = static_cast<std::int16_t>(j - 1);
        std::int32_t ch = P.child(j - 1);
        return descend(p, ch, false);
      }
      // count + 1 is allowed, as a gap may lie behind the last item of the leaf.
      if (j < 1 || j > n + 1) return codes::kConsistency;
      if (j > 1) {
        p.pos[static_cast<std::size_t>(L)] = static_cast<std::int16_t>(j - 1);
        return 0;
      }
    }
    p.depth = L;
    while (p.depth > 0) {
      int U = p.depth - 1;
      int c = p.pos[static_cast<std::size_t>(U)];
      if (c >= 1) return 0;  // item c of that page is the one before
      p.depth = U;
    }
    return kEnd;
  }

  // From the gap a failed search ends in, to the entry after it / before it.
  IsamError afterGap(Path& p) {
    if (p.depth == 0) return kEnd;
    if (p.haveEntry) return 0;  // the gap lies before an item of the leaf: that item
    // Steps from the item before the gap. With 3 items and the gap at 4, pos becomes 3 and
    // stepNext climbs; with a stored gap at 1, pos becomes 0 and stepNext lands on item 1.
    --p.pos[static_cast<std::size_t>(p.depth - 1)];
    return stepNext(p);
  }
  IsamError beforeGap(Path& p) {
    // The entry kept by the search is the one after the gap, so it must not be handed out for the
    // one before.
    p.haveEntry = false;
    return stepPrev(p);
  }
  // The entry at the position: from the search when it has it, else from the page.
  IsamError entryOf(Path& p, std::int32_t& r, KeyString& key) {
    if (p.haveEntry) {
      r = p.ref;
      key = p.key;
      return 0;
    }
    return entryAt(p, r, key);
  }

  // Needs a path of at least one level. The range check also turns down a position that is still a
  // gap behind the last item.
  IsamError entryAt(const Path& p, std::int32_t& r, KeyString& key) {
    PinnedPage pin;
    if (IsamError e = visit(p.page[static_cast<std::size_t>(p.depth - 1)], pin)) return e;
    Page P = page(pin);
    int j = p.pos[static_cast<std::size_t>(p.depth - 1)];
    if (j < 1 || j > P.count()) return codes::kConsistency;
    r = P.ref(j);
    key.assign(P.key(j), static_cast<std::size_t>(P.keyLen(j)));
    return 0;
  }

  // Entry order: key, then (with duplicates) record number.
  int cmpEntries(const KeyString& a, std::int32_t ra, const KeyString& b, std::int32_t rb) const {
    auto c = a <=> b;
    if (c < 0) return -1;
    if (c > 0) return 1;
    // In an index without duplicates the key alone decides, so two entries with equal keys compare
    // as equal and step reports them as damage.
    if (!ix_.duplicates) return 0;
    return ra < rb ? -1 : ra > rb ? 1 : 0;
  }

  // ---- position ----

  void setPosition(const Path& p, bool gap = false) {
    ix_.current = true;
    ix_.rewound = false;
    ix_.gap = gap;
    ix_.depth = p.depth;
    ix_.pathPage = p.page;
    ix_.pathPos = p.pos;
  }
  // Rewound means at neither entry nor gap: a step forward then starts at the first entry and a
  // step backward at the last. Running off either end leaves this state too.
  void setRewound() {
    ix_.current = true;
    ix_.rewound = true;
    ix_.gap = false;
    ix_.depth = 0;
  }
  Path position() const {
    Path p;
    p.depth = ix_.depth;
    p.page = ix_.pathPage;
    p.pos = ix_.pathPos;
    return p;
  }
  // Drops the position after a failure, so that no later step starts from a half-known place.
  // Without a position, step searches from the caller's key instead.
  IsamError lost(IsamError e) {
    ix_.current = false;
    return e;
  }

  Target target(const KeyString& key, std::int32_t r, bool useRef) const {
    return Target{key.data(), key.size(), r, useRef};
  }

  // ---- the operations ----

  IsamError findKey(RecordRef& r, const KeyString& key, bool returnKey, KeyString* keyOut,
                    IsamError notFound) {
    Path p;
    bool found = false;
    if (IsamError e = search(target(key, 0, ix_.duplicates), p, found)) return lost(e);
    if (!found && !returnKey && !ix_.duplicates && p.depth > 0) {
      // A unique index finds the key directly or not at all; the position stays in the gap
      // where the key would be.
      setPosition(p, true);
      return notFound;
    }
    if (!found) {
      IsamError e = afterGap(p);
      if (e == kEnd) {
        setRewound();
        return notFound;
      }
      if (e) return lost(e);
    }
    // The position is stored before the keys are compared, so an exact search that misses in an
    // index with duplicates stays on the next larger entry. The caller's r is left as it was.
    setPosition(p);
    std::int32_t gotRef = 0;
    KeyString gotKey;
    if (IsamError e = entryOf(p, gotRef, gotKey)) return lost(e);
    if (!returnKey && !(gotKey == key)) return notFound;
    r = gotRef;
    if (keyOut) *keyOut = gotKey;
    return 0;
  }

  // Moves one entry on and returns it. The start is the end of the index when rewound, the stored
  // gap, the stored entry, or, without a position, the place of the caller's key and record.
  IsamError step(RecordRef& r, KeyString& key, bool forward) {
    const IsamError atEnd = forward ? codes::kNoLargerKey : codes::kNoSmallerKey;
    Path p;
    if (ix_.current) {
      if (ix_.rewound) {
        if (ix_.root == 0) return atEnd;
        if (IsamError e = descend(p, ix_.root, forward)) return lost(e);
      } else if (ix_.gap) {
        p = position();
        if (p.depth < 1) return lost(codes::kConsistency);
        IsamError e = forward ? afterGap(p) : beforeGap(p);
        if (e == kEnd) {
          setRewound();
          return atEnd;
        }
        if (e) return lost(e);
      } else {
        p = position();
        if (p.depth < 1) return lost(codes::kConsistency);
        // The common step stays within one leaf and looks at that page only.
        {
          const std::size_t d = static_cast<std::size_t>(p.depth - 1);
          PinnedPage pin;
          if (IsamError e = visit(p.page[d], pin)) return lost(e);
          Page P = page(pin);
          const int j = p.pos[d], n = P.count();
          if (P.leaf() && j >= 1 && j <= n && (forward ? j < n : j > 1)) {
            const int nj = forward ? j + 1 : j - 1;
            KeyString a, b;
            a.assign(P.key(j), static_cast<std::size_t>(P.keyLen(j)));
            b.assign(P.key(nj), static_cast<std::size_t>(P.keyLen(nj)));
            int c = cmpEntries(b, P.ref(nj), a, P.ref(j));
            // The new entry must lie strictly beyond the old one in the direction of the step.
            // Items out of order would otherwise let a walk visit the same entries again.
            if (forward ? c <= 0 : c >= 0) return lost(codes::kConsistency);
            // Page and depth are unchanged within the leaf, so updating this one number is enough
            // to move the stored position.
            ix_.pathPos[d] = static_cast<std::int16_t>(nj);
            r = P.ref(nj);
            key = b;
            return 0;
          }
        }
        // The old entry is read before stepping, because stepNext and stepPrev overwrite the path
        // it is found by.
        std::int32_t oldRef = 0;
        KeyString oldKey;
        if (IsamError e = entryAt(p, oldRef, oldKey)) return lost(e);
        IsamError e = forward ? stepNext(p) : stepPrev(p);
        if (e == kEnd) {
          setRewound();
          return atEnd;
        }
        if (e) return lost(e);
        std::int32_t newRef = 0;
        KeyString newKey;
        if (IsamError e2 = entryAt(p, newRef, newKey)) return lost(e2);
        int c = cmpEntries(newKey, newRef, oldKey, oldRef);
        if (forward ? c <= 0 : c >= 0) return lost(codes::kConsistency);
      }
    } else {
      // Only a step without a position needs this permission; one from a stored position has been
      // handled above.
      if (!ix_.sequential) return forward ? codes::kNextNotAllowed : codes::kPreviousNotAllowed;
      bool found = false;
      if (IsamError e = search(target(key, r, ix_.duplicates), p, found)) return lost(e);
      IsamError e =
          found ? (forward ? stepNext(p) : stepPrev(p)) : (forward ? afterGap(p) : beforeGap(p));
      if (e == kEnd) {
        setRewound();
        return atEnd;
      }
      if (e) return lost(e);
    }
    std::int32_t gotRef = 0;
    KeyString gotKey;
    if (IsamError e = entryOf(p, gotRef, gotKey)) return lost(e);
    setPosition(p);
    r = gotRef;
    key = gotKey;
    return 0;
  }

  // Looks for key and record together. If they are missing, direction 0 reports that and leaves
  // the position alone, a positive value takes the next larger entry and a negative one the next
  // smaller. Without duplicates only the key is compared, and r receives the stored record number.
  IsamError findKeyAndRecord(RecordRef& r, KeyString& key, int direction) {
    Path p;
    bool found = false;
    if (IsamError e = search(target(key, r, ix_.duplicates), p, found)) return lost(e);
    if (!found) {
      if (direction == 0) return codes::kNoMatchingKeyAndRecord;
      IsamError e = direction > 0 ? afterGap(p) : beforeGap(p);
      if (e == kEnd) {
        setRewound();
        return direction > 0 ? codes::kNoLargerKey : codes::kNoSmallerKey;
      }
      if (e) return lost(e);
    }
    std::int32_t gotRef = 0;
    KeyString gotKey;
    if (IsamError e = entryOf(p, gotRef, gotKey)) return lost(e);
    setPosition(p);
    r = gotRef;
    key = gotKey;
    return 0;
  }

  IsamError keyExists(RecordRef r, const KeyString& key, bool& exists) {
    exists = false;
    Path p;
    bool found = false;
    // Record number 0 asks whether the key exists for some record. The search then cannot be
    // expected to match, so the entry after the gap is fetched and its key compared. This method
    // leaves the stored position untouched.
    bool exact = ix_.duplicates && r != 0;
    if (IsamError e = search(target(key, exact ? r : 0, ix_.duplicates), p, found)) return e;
    if (found || exact || !ix_.duplicates) {
      exists = found;
      return 0;
    }
    IsamError e = afterGap(p);
    if (e == kEnd) return 0;
    if (e) return e;
    std::int32_t gotRef = 0;
    KeyString gotKey;
    if (IsamError e2 = entryOf(p, gotRef, gotKey)) return e2;
    exists = gotKey == key;
    return 0;
  }

  // Follows the leftmost branch alone, which is enough because splits and merges keep all leaves
  // at the same depth.
  IsamError height(int& h) {
    h = 0;
    if (ix_.root == 0) return 0;
    Path p;
    if (IsamError e = descend(p, ix_.root, true)) return e;
    h = p.depth;
    return 0;
  }

  // ---- changing ----

  struct Allocation {
    std::int32_t freeHead, freeCount, highest;
    int count = 0;
    std::array<std::int32_t, kMaxHeight + 1> page{};
    std::array<PinnedPage, kMaxHeight + 1> pin;
  };

  // Takes n pages: last freed first, then new ones beyond the highest page.
  IsamError allocate(int n, Allocation& a, const Path& path) {
    a.freeHead = ix_.freeHead;
    a.freeCount = ix_.freeCount;
    a.highest = ix_.highestPage;
    if (a.highest < 0) return codes::kConsistency;
    for (int i = 0; i < n; ++i) {
      std::int32_t pg;
      std::int32_t b = -1;
      // The chain ends with -1. With freeHead 7, a link of -1 in page 7 and highest page 20, a
      // request for two pages yields 7 and then 21.
      if (a.freeHead != -1) {
        pg = a.freeHead;
        // A free page that is also on the search path, or was already taken in this call, shows a
        // damaged chain; using it would overwrite live data.
        if (pg < 1 || pg > ix_.highestPage) return codes::kConsistency;
        for (int d = 0; d < path.depth; ++d)
          if (path.page[static_cast<std::size_t>(d)] == pg) return codes::kConsistency;
        for (int j = 0; j < i; ++j)
          if (a.page[static_cast<std::size_t>(j)] == pg) return codes::kConsistency;
        if (IsamError e = impl_.fetch(fb_, k_, pg, true, b)) return e;
        a.pin[static_cast<std::size_t>(i)] = PinnedPage(&impl_, b);
        // The link to the next free page is in the page's first four bytes and must be read before
        // the page gets new contents.
        std::int32_t link = rd32(impl_.dataOf(b));
        if (link != -1 && (link < 1 || link > ix_.highestPage)) return codes::kConsistency;
        a.freeHead = link;
        --a.freeCount;
      } else {
        if (a.highest == INT32_MAX) return codes::kConsistency;
        pg = ++a.highest;
        // With false instead of true, as this page number is new and there is no old content to
        // use.
        if (IsamError e = impl_.fetch(fb_, k_, pg, false, b)) return e;
        a.pin[static_cast<std::size_t>(i)] = PinnedPage(&impl_, b);
      }
      a.page[static_cast<std::size_t>(i)] = pg;
      a.count = i + 1;
    }
    // Last, as nothing after it may fail: the rows for the new page numbers.
    return impl_.appendRows(fb_, a.highest);
  }

  void commitAllocation(const Allocation& a) {
    ix_.freeHead = a.freeHead;
    // The chain itself decides which pages are free; the counter is only carried along, so a
    // stored count that was too low is stopped at 0.
    ix_.freeCount = a.freeCount < 0 ? 0 : a.freeCount;
    ix_.highestPage = a.highest;
    for (int i = 0; i < a.count; ++i) {
      const PinnedPage& p = a.pin[static_cast<std::size_t>(i)];
      p.dirty();
      // addKey fills these pages completely before anything visits them, so they need no check.
      impl_.buffers[static_cast<std::size_t>(p.buffer())].checked = true;
    }
  }

  // Puts the page at the head of the free chain. The link overwrites the item count and part of
  // the first child, so everything needed from the page must have been copied out before.
  void freePage(const PinnedPage& pin, std::int32_t pageNo) {
    wr32(pin.data(), ix_.freeHead);
    ix_.freeHead = pageNo;
    ++ix_.freeCount;
    pin.dirty();
    impl_.buffers[static_cast<std::size_t>(pin.buffer())].checked = false;
  }

  IsamError pinPath(const Path& p, std::array<PinnedPage, kMaxHeight>& pins) {
    for (int d = 0; d < p.depth; ++d) {
      // The search has already pinned the upper levels; those added by descend are still open.
      if (pins[static_cast<std::size_t>(d)].valid()) continue;
      if (IsamError e =
              visit(p.page[static_cast<std::size_t>(d)], pins[static_cast<std::size_t>(d)]))
        return e;
    }
    return 0;
  }

  IsamError addKey(RecordRef r, const KeyString& key) {
    if (static_cast<int>(key.size()) > ix_.keyLength) return codes::kKeyTooLong;
    if (fb_.readOnly) return codes::kUndefinedError;
    // Inserting shifts items and may split pages, so a stored path would point to the wrong place.
    // The position is dropped even if the key then turns out to be a duplicate.
    ix_.current = false;
    Path p;
    bool found = false;
    std::array<PinnedPage, kMaxHeight> pins;
    if (IsamError e = search(target(key, r, ix_.duplicates), p, found, &pins)) return e;
    // With duplicates allowed this means the same key with the same record; otherwise the same key
    // is enough.
    if (found) return codes::kDuplicateKey;
    // Full pages split from the leaf upwards, unless a full page can pass its smallest item
    // on to its left neighbour; that keeps pages fuller, above all under ascending keys.
    std::array<PinnedPage, kMaxHeight> left;
    int splits = 0;
    int relieveLevel = -1;
    // A search that finds nothing ends in a leaf, so planning starts there. It goes up only while
    // pages are full, as a page with room takes the new item and ends the chain of splits.
    for (int L = p.depth - 1;
         L >= 0 && page(pins[static_cast<std::size_t>(L)]).count() >= kMaxItems; --L) {
      const std::size_t l = static_cast<std::size_t>(L);
      if (L > 0 && p.pos[l - 1] > 0) {
        std::int32_t sibNo = page(pins[l - 1]).child(p.pos[l - 1] - 1);
        bool onPath = false;
        for (int d = 0; d < p.depth; ++d)
          onPath = onPath || p.page[static_cast<std::size_t>(d)] == sibNo;
        if (!onPath) {
          if (IsamError e = visit(sibNo, left[l])) return e;
          Page S = page(left[l]);
          if (S.leaf() == page(pins[l]).leaf() && S.count() < kMaxItems) {
            // The parent only exchanges one entry when a page is relieved, so no level above is
            // affected.
            relieveLevel = L;
            break;
          }
          left[l].release();
        }
      }
      ++splits;
    }
    // The root is new when the index was empty or when each level splits. With two full levels and
    // no neighbour to help, 2 splits and 1 root make 3 pages.
    bool newRoot = p.depth == 0 || (relieveLevel < 0 && splits == p.depth);
    if (newRoot && p.depth == kMaxHeight) return codes::kConsistency;  // no ninth level
    int needed = splits + (newRoot ? 1 : 0);
    if (IsamError e = impl_.ensureInUse(fb_)) return e;
    Allocation a;
    if (IsamError e = allocate(needed, a, p)) return e;

    // From here on nothing can fail.
    commitAllocation(a);
    // The item on its way into a page: first the new entry with no child, later the middle item of
    // a split with the new right page as its child. Zeroing it keeps unused key bytes defined.
    std::uint8_t carry[kMaxKeyLength + 9] = {};
    wr32(carry, r);
    wr32(carry + 4, 0);
    carry[8] = static_cast<std::uint8_t>(key.size());
    std::memcpy(carry + 9, key.data(), key.size());
    const int isz = ix_.itemSize;
    int next = 0;  // next allocated page to use
    if (p.depth == 0) {
      Page R = page(a.pin[0]);
      R.setCount(1);
      wr32(R.p + 2, 0);
      std::memcpy(R.item(1), carry, static_cast<std::size_t>(isz));
      ix_.root = a.page[0];
    } else {
      int L = p.depth - 1;
      int pos = p.pos[static_cast<std::size_t>(L)];
      for (;;) {
        const PinnedPage& pin = pins[static_cast<std::size_t>(L)];
        Page P = page(pin);
        pin.dirty();
        int n = P.count();
        if (n < kMaxItems) {
          P.insertAt(pos, carry);
          break;
        }
        // 63 items in order.
        std::uint8_t* s = impl_.splitScratch.data();
        auto sz = [&](int items) { return static_cast<std::size_t>(items * isz); };
        // Gathers the full page and the new item in a scratch area. With 62 items and pos 10 that
        // is 9 before, the new one, and 53 after.
        std::memcpy(s, P.item(1), sz(pos - 1));
        std::memcpy(s + sz(pos - 1), carry, sz(1));
        std::memcpy(s + sz(pos), P.item(pos), sz(n - pos + 1));
        if (L == relieveLevel) {
          // The separator goes down to the left neighbour, the smallest item up in its place.
          const std::size_t l = static_cast<std::size_t>(L);
          Page S = page(left[l]), Q = page(pins[l - 1]);
          const int c = p.pos[l - 1];
          const int sn = S.count();
          std::memcpy(S.item(sn + 1), Q.item(c), sz(1));
          // The separator now stands in the left neighbour, where its right child must be what was
          // this page's first child.
          wr32(S.item(sn + 1) + 4, P.firstChild());
          S.setCount(sn + 1);
          // Only record and key go up, so the parent's item still leads to this page. The child of
          // the smallest item becomes the page's new first child. If the new entry is the
          // smallest, it is the one that goes up.
          Q.copyEntry(c, s);
          wr32(P.p + 2, rd32(s + 4));
          std::memcpy(P.item(1), s + sz(1), sz(kMaxItems));
          P.setCount(kMaxItems);
          left[l].dirty();
          pins[l - 1].dirty();
          break;
        }
        // Split: 31 stay, the middle one moves up, 31 go to the new right page.
        const PinnedPage& rpin = a.pin[static_cast<std::size_t>(next)];
        std::int32_t rightNo = a.page[static_cast<std::size_t>(next)];
        ++next;
        Page R = page(rpin);
        P.setCount(kMinItems);
        std::memcpy(P.item(1), s, sz(kMinItems));
        const std::uint8_t* middle = s + sz(kMinItems);
        // What lay to the right of the middle item comes before all items of the right page, so it
        // becomes that page's first child. The middle item then gets the right page as its own
        // child.
        wr32(R.p + 2, rd32(middle + 4));
        R.setCount(kMinItems);
        std::memcpy(R.item(1), middle + sz(1), sz(kMinItems));
        std::memcpy(carry, middle, sz(1));
        wr32(carry + 4, rightNo);
        // The root itself was split. Its old page stays as the left half and becomes child 0 of
        // the new root, whose page was reserved as the last one.
        if (L == 0) {
          const PinnedPage& npin = a.pin[static_cast<std::size_t>(next)];
          Page N = page(npin);
          N.setCount(1);
          wr32(N.p + 2, p.page[0]);
          std::memcpy(N.item(1), carry, sz(1));
          ix_.root = a.page[static_cast<std::size_t>(next)];
          break;
        }
        --L;
        // The left half keeps child number c, so the new separator belongs directly after it, at
        // item c + 1.
        pos = p.pos[static_cast<std::size_t>(L)] + 1;
      }
    }
    ++ix_.entryCount;
    ix_.headerDirty = true;
    return 0;
  }

  // How a page that falls below the minimum is repaired: by taking one entry through the parent
  // from a neighbour, or by joining with that neighbour.
  enum class Fix { None, BorrowLeft, BorrowRight, MergeLeft, MergeRight };

  IsamError deleteKey(RecordRef r, const KeyString& key) {
    if (fb_.readOnly) return codes::kUndefinedError;
    ix_.current = false;
    Path p;
    bool found = false;
    std::array<PinnedPage, kMaxHeight> pins;
    if (IsamError e = search(target(key, r, ix_.duplicates), p, found, &pins)) return e;
    if (!found) return codes::kKeyToDeleteNotFound;
    const int foundLevel = p.depth - 1;
    // Kept separately, as the path entry on this level is changed to a child number when the entry
    // is in an inner page.
    const int foundPos = p.pos[static_cast<std::size_t>(foundLevel)];
    {
      PinnedPage pin;
      if (IsamError e = visit(p.page[static_cast<std::size_t>(foundLevel)], pin)) return e;
      Page P = page(pin);
      if (!P.leaf()) {
        // Replace it by the entry just before it, which sits at the end of a leaf.
        p.pos[static_cast<std::size_t>(foundLevel)] = static_cast<std::int16_t>(foundPos - 1);
        std::int32_t ch = P.child(foundPos - 1);
        pin.release();
        if (IsamError e = descend(p, ch, false)) return e;
      }
    }
    const int leafLevel = p.depth - 1;
    if (IsamError e = pinPath(p, pins)) return e;  // the levels below the entry found
    for (int L = 0; L < leafLevel; ++L)
      if (page(pins[static_cast<std::size_t>(L)]).leaf()) return codes::kConsistency;
    if (!page(pins[static_cast<std::size_t>(leafLevel)]).leaf()) return codes::kConsistency;

    // Plan the repairs from the leaf upwards.
    std::array<Fix, kMaxHeight> fix{};
    std::array<PinnedPage, kMaxHeight> sib;
    std::array<std::int32_t, kMaxHeight> sibPage{};
    int L = leafLevel;
    // Counts as they will be after the removal, since nothing is changed while planning. The root
    // may go below the minimum, so the loop ends at level 0.
    int cnt = page(pins[static_cast<std::size_t>(L)]).count() - 1;
    while (L > 0 && cnt < kMinItems) {
      Page Q = page(pins[static_cast<std::size_t>(L - 1)]);
      int c = p.pos[static_cast<std::size_t>(L - 1)];
      bool left = c > 0;
      if (!left && c + 1 > Q.count()) return codes::kConsistency;
      // The left neighbour is preferred; the first child has none and uses the right one.
      std::int32_t sibNo = Q.child(left ? c - 1 : c + 1);
      for (int d = 0; d < p.depth; ++d)
        if (p.page[static_cast<std::size_t>(d)] == sibNo) return codes::kConsistency;
      if (IsamError e = visit(sibNo, sib[static_cast<std::size_t>(L)])) return e;
      sibPage[static_cast<std::size_t>(L)] = sibNo;
      Page S = page(sib[static_cast<std::size_t>(L)]);
      if (S.leaf() != page(pins[static_cast<std::size_t>(L)]).leaf()) return codes::kConsistency;
      // A neighbour above the minimum can spare an entry, and the parent keeps its count, so
      // planning ends. Otherwise the pages are joined: 30 items, 31 items and the separator make
      // 62, a full page. The parent loses the separator and is examined next.
      if (S.count() > kMinItems) {
        fix[static_cast<std::size_t>(L)] = left ? Fix::BorrowLeft : Fix::BorrowRight;
        break;
      }
      fix[static_cast<std::size_t>(L)] = left ? Fix::MergeLeft : Fix::MergeRight;
      --L;
      cnt = Q.count() - 1;
    }
    if (IsamError e = impl_.ensureInUse(fb_)) return e;

    // From here on nothing can fail.
    const int isz = ix_.itemSize;
    auto sz = [&](int items) { return static_cast<std::size_t>(items * isz); };
    {
      Page leaf = page(pins[static_cast<std::size_t>(leafLevel)]);
      int lp = p.pos[static_cast<std::size_t>(leafLevel)];
      if (foundLevel < leafLevel) {
        // Must come before the removal, which overwrites the leaf item. It must also come before
        // the repairs, as they may take this very inner item as their separator.
        page(pins[static_cast<std::size_t>(foundLevel)]).copyEntry(foundPos, leaf.item(lp));
        pins[static_cast<std::size_t>(foundLevel)].dirty();
      }
      leaf.removeAt(lp);
      pins[static_cast<std::size_t>(leafLevel)].dirty();
    }
    // Goes upwards because a merge removes an item from the parent, and the repair planned for the
    // parent counts on that.
    for (int l = leafLevel; l > 0 && fix[static_cast<std::size_t>(l)] != Fix::None; --l) {
      const PinnedPage& ppin = pins[static_cast<std::size_t>(l)];
      const PinnedPage& qpin = pins[static_cast<std::size_t>(l - 1)];
      const PinnedPage& spin = sib[static_cast<std::size_t>(l)];
      Page P = page(ppin), Q = page(qpin), S = page(spin);
      ppin.dirty();
      qpin.dirty();
      spin.dirty();
      int c = p.pos[static_cast<std::size_t>(l - 1)];
      switch (fix[static_cast<std::size_t>(l)]) {
        case Fix::BorrowLeft: {
          // The separator comes down to the front of this page and the neighbour's last entry
          // takes its place. The child moves along: the neighbour's last one becomes this page's
          // first, and the old first child hangs on the separator. In leaves these links are all
          // 0, so the same steps fit.
          std::uint8_t it[kMaxKeyLength + 9];
          std::memcpy(it, Q.item(c), sz(1));
          wr32(it + 4, P.firstChild());
          P.insertAt(1, it);
          int sn = S.count();
          wr32(P.p + 2, S.child(sn));
          Q.copyEntry(c, S.item(sn));
          S.setCount(sn - 1);
          break;
        }
        case Fix::BorrowRight: {
          std::uint8_t it[kMaxKeyLength + 9];
          std::memcpy(it, Q.item(c + 1), sz(1));
          wr32(it + 4, S.firstChild());
          P.insertAt(P.count() + 1, it);
          // The right neighbour's child 1 must become its first child before removeAt drops item 1
          // together with that link.
          wr32(S.p + 2, S.child(1));
          Q.copyEntry(c + 1, S.item(1));
          S.removeAt(1);
          break;
        }
        case Fix::MergeLeft: {
          int sn = S.count(), pn = P.count();
          // The separator is needed between the two halves: it is an entry itself, and it carries
          // this page's first child, which has no item of its own.
          std::memcpy(S.item(sn + 1), Q.item(c), sz(1));
          wr32(S.item(sn + 1) + 4, P.firstChild());
          std::memcpy(S.item(sn + 2), P.item(1), sz(pn));
          S.setCount(sn + 1 + pn);
          Q.removeAt(c);
          freePage(ppin, p.page[static_cast<std::size_t>(l)]);
          break;
        }
        case Fix::MergeRight: {
          int sn = S.count(), pn = P.count();
          std::memcpy(P.item(pn + 1), Q.item(c + 1), sz(1));
          wr32(P.item(pn + 1) + 4, S.firstChild());
          std::memcpy(P.item(pn + 2), S.item(1), sz(sn));
          P.setCount(pn + 1 + sn);
          // Item c + 1 holds the link to the right neighbour, so the parent loses the separator
          // and the emptied page at once; this page keeps its place as child c.
          Q.removeAt(c + 1);
          freePage(spin, sibPage[static_cast<std::size_t>(l)]);
          break;
        }
        case Fix::None:
          break;
      }
    }
    // A root left empty gives way to its only child, or the index becomes empty.
    Page root = page(pins[0]);
    // Happens when a leaf root loses its last entry or when the root's last two children were
    // merged. The first child is read before freePage, which overwrites it.
    if (root.count() == 0) {
      std::int32_t old = ix_.root;
      ix_.root = root.leaf() ? 0 : root.firstChild();
      freePage(pins[0], old);
    }
    --ix_.entryCount;
    ix_.headerDirty = true;
    return 0;
  }

 private:
  FileService::Impl& impl_;
  Fileblock& fb_;
  IndexState& ix_;
  int k_;
};

}  // namespace

// ---- Public index operations --------------------------------------------------------------

std::int32_t FileService::indexKeyCount(FileblockHandle h, int k) {
  Impl::Op op(*impl_);
  IndexState* ix = op.index(h, k);
  // Counts entries, so with duplicates a key counts once for each of its records.
  return ix ? ix->entryCount : 0;
}

void FileService::addKey(FileblockHandle h, int k, RecordRef r, const KeyString& key) {
  Impl::Op op(*impl_);
  op.changes = true;
  if (IndexState* ix = op.index(h, k)) op.done(Tree(*impl_, *op.fb, *ix, k).addKey(r, key));
}

void FileService::deleteKey(FileblockHandle h, int k, RecordRef r, const KeyString& key) {
  Impl::Op op(*impl_);
  op.changes = true;
  if (IndexState* ix = op.index(h, k)) op.done(Tree(*impl_, *op.fb, *ix, k).deleteKey(r, key));
}

void FileService::findKey(FileblockHandle h, int k, RecordRef& r, const KeyString& key) {
  Impl::Op op(*impl_);
  if (IndexState* ix = op.index(h, k))
    op.done(Tree(*impl_, *op.fb, *ix, k).findKey(r, key, false, nullptr, codes::kNoMatchingKey));
}

void FileService::findKeyAtLeast(FileblockHandle h, int k, RecordRef& r, KeyString& key) {
  Impl::Op op(*impl_);
  if (IndexState* ix = op.index(h, k)) {
    // key is both the request and the result; the copy keeps the searched key separate from the
    // output.
    KeyString want = key;
    op.done(Tree(*impl_, *op.fb, *ix, k).findKey(r, want, true, &key, codes::kNoKeyAtLeast));
  }
}

void FileService::nextKey(FileblockHandle h, int k, RecordRef& r, KeyString& key) {
  Impl::Op op(*impl_);
  if (IndexState* ix = op.index(h, k)) op.done(Tree(*impl_, *op.fb, *ix, k).step(r, key, true));
}

void FileService::previousKey(FileblockHandle h, int k, RecordRef& r, KeyString& key) {
  Impl::Op op(*impl_);
  if (IndexState* ix = op.index(h, k)) op.done(Tree(*impl_, *op.fb, *ix, k).step(r, key, false));
}

// Sets the same state as setRewound without reading a page. The following nextKey gives the first
// entry and previousKey the last.
void FileService::rewindIndex(FileblockHandle h, int k) {
  Impl::Op op(*impl_);
  if (IndexState* ix = op.index(h, k)) {
    ix->current = true;
    ix->rewound = true;
    ix->gap = false;
    ix->depth = 0;
  }
}

bool FileService::keyExists(FileblockHandle h, int k, RecordRef r, const KeyString& key) {
  Impl::Op op(*impl_);
  IndexState* ix = op.index(h, k);
  if (!ix) return false;
  bool exists = false;
  op.done(Tree(*impl_, *op.fb, *ix, k).keyExists(r, key, exists));
  // Stays false when the search fails, so false alone does not prove that the key is missing.
  return exists;
}

void FileService::setSequentialAccess(FileblockHandle h, int k, bool allowed) {
  Impl::Op op(*impl_);
  // Matters only to nextKey and previousKey calls made while the index has no current position.
  if (IndexState* ix = op.index(h, k)) ix->sequential = allowed;
}

bool FileService::sequentialAccess(FileblockHandle h, int k) {
  Impl::Op op(*impl_);
  IndexState* ix = op.index(h, k);
  return ix ? ix->sequential : false;
}

void FileService::findKeyAndRecord(FileblockHandle h, int k, RecordRef& r, KeyString& key,
                                   int direction) {
  Impl::Op op(*impl_);
  if (IndexState* ix = op.index(h, k))
    op.done(Tree(*impl_, *op.fb, *ix, k).findKeyAndRecord(r, key, direction));
}

int FileService::maxKeyLength(FileblockHandle h, int k) {
  Impl::Op op(*impl_);
  IndexState* ix = op.index(h, k);
  return ix ? ix->keyLength : 0;
}

bool FileService::allowsDuplicates(FileblockHandle h, int k) {
  Impl::Op op(*impl_);
  IndexState* ix = op.index(h, k);
  return ix ? ix->duplicates : false;
}

int FileService::treeHeight(FileblockHandle h, int k) {
  Impl::Op op(*impl_);
  IndexState* ix = op.index(h, k);
  if (!ix) return 0;
  int height = 0;
  op.done(Tree(*impl_, *op.fb, *ix, k).height(height));
  // 0 stands for an empty index, and also for a walk that failed.
  return height;
}

}  // namespace ferrolin::keyfiles
