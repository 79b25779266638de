// The shared page buffers: one least-recently-used list over all fileblocks, found through a
// chained hash on (fileblock, index, page). A modified page is written back when its buffer
// is reused, at flush and at close.
#include <algorithm>
#include <cstring>

#include "keyfiles/fileblock.h"

namespace ferrolin::keyfiles {

using namespace layout;

// Keeps index pages in a fixed set of buffers that never grows while the service runs. A fetch
// looks in the hash first; on a miss it takes the unpinned buffer nearest the old end of the list,
// writes its page out if dirty, and rehashes it under the new key. List and chains are linked by
// buffer number, with -1 as the end. The pool must be allocated before a lookup, because the
// bucket array is empty until then.
void FileService::Impl::allocatePool(std::size_t counted) {
  countedBuffers = counted;
  // The work buffers come on top of the counted ones; pageBufferCount reports only the counted
  // part.
  std::size_t total = counted + kWorkBuffers;
  slab.reset(new std::uint8_t[total * kBufferBytes]);  // untouched until used
  buffers.assign(total, PageBuffer{});
  // A power of two, so that a mask can pick the bucket, and at least twice the buffers to keep
  // chains short: 10 buffers give 32 buckets.
  std::size_t nb = 1;
  while (nb < total * 2) nb <<= 1;
  buckets.assign(nb, -1);
  bucketMask = static_cast<std::uint32_t>(nb - 1);
  // All buffers start unused on the list, the first at the most recent end.
  mru = lru = -1;
  for (std::size_t i = 0; i < total; ++i) {
    PageBuffer& b = buffers[i];
    b.data = slab.get() + i * kBufferBytes;
    b.prev = static_cast<std::int32_t>(i) - 1;
    b.next = i + 1 < total ? static_cast<std::int32_t>(i + 1) : -1;
  }
  mru = 0;
  lru = static_cast<std::int32_t>(total - 1);
}

// Writes nothing back: dirty pages must have gone out before this.
void FileService::Impl::releasePool() {
  buffers.clear();
  buffers.shrink_to_fit();
  buckets.clear();
  buckets.shrink_to_fit();
  slab.reset();
  mru = lru = -1;
  countedBuffers = 0;
}

std::uint32_t FileService::Impl::hashOf(const Fileblock* fb, int index, std::int32_t page) const {
  std::uint32_t h = fb->id * 0x9E3779B1u;
  h ^= static_cast<std::uint32_t>(index) * 0x85EBCA77u;
  h ^= static_cast<std::uint32_t>(page) * 0xC2B2AE3Du;
  // The mask keeps only low bits, so the high ones are folded in first.
  h ^= h >> 15;
  return h & bucketMask;
}

std::int32_t FileService::Impl::lookup(const Fileblock* fb, int index, std::int32_t page) const {
  for (std::int32_t b = buckets[hashOf(fb, index, page)]; b >= 0;) {
    const PageBuffer& pb = buffers[static_cast<std::size_t>(b)];
    if (pb.owner == fb && pb.index == index && pb.page == page) return b;
    b = pb.hashNext;
  }
  return -1;
}

// Leaves b on neither end of the list, so the caller must link it in again. The hash chain is not
// affected.
void FileService::Impl::unlink(std::int32_t b) {
  PageBuffer& pb = buffers[static_cast<std::size_t>(b)];
  if (pb.prev >= 0)
    buffers[static_cast<std::size_t>(pb.prev)].next = pb.next;
  else
    mru = pb.next;
  if (pb.next >= 0)
    buffers[static_cast<std::size_t>(pb.next)].prev = pb.prev;
  else
    lru = pb.prev;
  pb.prev = pb.next = -1;
}

void FileService::Impl::touch(std::int32_t b) {
  if (mru == b) return;
  unlink(b);
  PageBuffer& pb = buffers[static_cast<std::size_t>(b)];
  pb.next = mru;
  if (mru >= 0) buffers[static_cast<std::size_t>(mru)].prev = b;
  mru = b;
  if (lru < 0) lru = b;
}

void FileService::Impl::toReuseEnd(std::int32_t b) {
  if (lru == b) return;
  unlink(b);
  PageBuffer& pb = buffers[static_cast<std::size_t>(b)];
  pb.prev = lru;
  if (lru >= 0) buffers[static_cast<std::size_t>(lru)].next = b;
  lru = b;
  if (mru < 0) mru = b;
}

// Must run while owner, index and page still hold the old key, since they select the bucket. A
// buffer without an owner is in no chain.
void FileService::Impl::hashRemove(std::int32_t b) {
  PageBuffer& pb = buffers[static_cast<std::size_t>(b)];
  if (!pb.owner) return;
  std::int32_t* link = &buckets[hashOf(pb.owner, pb.index, pb.page)];
  while (*link >= 0 && *link != b) link = &buffers[static_cast<std::size_t>(*link)].hashNext;
  if (*link == b) *link = pb.hashNext;
  pb.hashNext = -1;
  pb.owner = nullptr;
}

IsamError FileService::Impl::writeBack(std::int32_t b) {
  PageBuffer& pb = buffers[static_cast<std::size_t>(b)];
  if (!pb.dirty || !pb.owner) return 0;
  Fileblock& fb = *pb.owner;
  const IndexState& ix = fb.indexes[static_cast<std::size_t>(pb.index - 1)];
  // Page n of every index lies in row n of the file, at that index's base: with rows of 1600 bytes
  // and a base of 1000, page 3 starts at 5800.
  IsamError e = writeAt(fb.indexFd, pb.data, static_cast<std::size_t>(ix.pageSize),
                        static_cast<long long>(pb.page) * fb.rowSize + ix.base);
  if (e) return e;
  ++self.stats_.pageWrites;
  // Cleared only after a full write, so a failed page stays dirty and can be tried again.
  pb.dirty = false;
  return 0;
}

// Each success adds one pin, which bars the buffer from reuse until it is taken off. Without load
// the page starts as zeros, even when a copy was already buffered.
IsamError FileService::Impl::fetch(Fileblock& fb, int index, std::int32_t page, bool load,
                                   std::int32_t& out) {
  std::int32_t b = lookup(&fb, index, page);
  if (b >= 0) {
    ++self.stats_.pageHits;
    touch(b);
    ++buffers[static_cast<std::size_t>(b)].pins;
    if (!load) {
      std::memset(buffers[static_cast<std::size_t>(b)].data, 0, kBufferBytes);
      buffers[static_cast<std::size_t>(b)].checked = false;
    }
    out = b;
    return 0;
  }
  // Reuse the least recently used buffer that no change in progress holds.
  std::int32_t v = lru;
  while (v >= 0 && buffers[static_cast<std::size_t>(v)].pins > 0)
    v = buffers[static_cast<std::size_t>(v)].prev;
  if (v < 0) return codes::kConsistency;  // cannot happen: work buffers cover every pin
  // The page may belong to another fileblock. On failure it is still hashed and dirty, so no
  // change is lost.
  if (IsamError e = writeBack(v)) return e;
  // Unhashed before the read overwrites its bytes, or a failed read would leave the old key
  // pointing at wrong data.
  hashRemove(v);
  PageBuffer& pb = buffers[static_cast<std::size_t>(v)];
  const IndexState& ix = fb.indexes[static_cast<std::size_t>(index - 1)];
  if (load) {
    IsamError e = readAt(fb.indexFd, pb.data, static_cast<std::size_t>(ix.pageSize),
                         static_cast<long long>(page) * fb.rowSize + ix.base);
    if (e) {
      pb.dirty = false;
      toReuseEnd(v);  // unowned, first to be taken again
      return e;
    }
    ++self.stats_.pageReads;
  } else {
    std::memset(pb.data, 0, kBufferBytes);
  }
  pb.owner = &fb;
  pb.index = static_cast<std::int16_t>(index);
  pb.page = page;
  pb.dirty = false;
  pb.checked = false;
  pb.pins = 1;
  std::uint32_t h = hashOf(&fb, index, page);
  pb.hashNext = buckets[h];
  buckets[h] = v;
  touch(v);
  out = v;
  return 0;
}

IsamError FileService::Impl::writeDirtyPages(Fileblock& fb) {
  // In file order, so a long run of changes goes out as one sweep over the file.
  std::vector<std::int32_t> dirty;
  for (std::size_t i = 0; i < buffers.size(); ++i)
    if (buffers[i].owner == &fb && buffers[i].dirty) dirty.push_back(static_cast<std::int32_t>(i));
  std::sort(dirty.begin(), dirty.end(), [&](std::int32_t a, std::int32_t b) {
    const PageBuffer& x = buffers[static_cast<std::size_t>(a)];
    const PageBuffer& y = buffers[static_cast<std::size_t>(b)];
    // Page before index matches the file offsets: page 2 of index 1, page 2 of index 2, then page
    // 3 of index 1.
    return x.page != y.page ? x.page < y.page : x.index < y.index;
  });
  for (std::int32_t b : dirty)
    if (IsamError e = writeBack(b)) return e;
  return 0;
}

// Discards changes unwritten and clears pins. Needed before the Fileblock is destroyed, because
// buffers point to it and hashRemove reads its id.
void FileService::Impl::dropPages(Fileblock& fb) {
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    if (buffers[i].owner != &fb) continue;
    auto b = static_cast<std::int32_t>(i);
    hashRemove(b);
    buffers[i].dirty = false;
    buffers[i].pins = 0;
    toReuseEnd(b);
  }
}

}  // namespace ferrolin::keyfiles
