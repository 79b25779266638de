// The journal (journal.h): pending extents, frames, commit, replay and checkpoint.
#include "keyfiles/journal.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <thread>

#include "keyfiles/fileblock.h"

namespace ferrolin::keyfiles {

using namespace layout;

// ---- Overlay ------------------------------------------------------------------------------

void Overlay::write(long long off, const std::uint8_t* p, std::size_t n) {
  if (n == 0) return;
  const long long start = off, stop = off + static_cast<long long>(n);
  // Every extent that overlaps or touches [start, stop) is folded into one. The first of them,
  // when it begins at or before start, is grown in place: a run of appends (records added one
  // after another) costs what it writes, not the extent's whole length each time.
  auto it = extents_.upper_bound(start);
  if (it != extents_.begin()) {
    auto prev = std::prev(it);
    if (prev->first + static_cast<long long>(prev->second.size()) >= start) it = prev;
  }
  long long mergedStart = start;
  std::vector<std::uint8_t> merged;
  if (it != extents_.end() && it->first <= start) {
    mergedStart = it->first;
    merged = std::move(it->second);
    it = extents_.erase(it);
  }
  auto grow = [&](long long upTo) {
    if (upTo - mergedStart > static_cast<long long>(merged.size()))
      merged.resize(static_cast<std::size_t>(upTo - mergedStart), 0);
  };
  grow(stop);
  while (it != extents_.end() && it->first <= stop) {
    const long long eStop = it->first + static_cast<long long>(it->second.size());
    grow(eStop);
    std::memcpy(merged.data() + (it->first - mergedStart), it->second.data(), it->second.size());
    it = extents_.erase(it);
  }
  std::memcpy(merged.data() + (start - mergedStart), p, n);
  extents_.emplace(mergedStart, std::move(merged));
}

void Overlay::patch(long long off, std::uint8_t* buf, std::size_t n) const {
  if (extents_.empty() || n == 0) return;
  const long long stop = off + static_cast<long long>(n);
  auto it = extents_.upper_bound(off);
  if (it != extents_.begin()) --it;
  for (; it != extents_.end() && it->first < stop; ++it) {
    const long long eStart = it->first;
    const long long eStop = eStart + static_cast<long long>(it->second.size());
    const long long from = std::max(off, eStart), to = std::min(stop, eStop);
    if (from < to)
      std::memcpy(buf + (from - off), it->second.data() + (from - eStart),
                  static_cast<std::size_t>(to - from));
  }
}

void Overlay::merge(const Overlay& newer) {
  for (const auto& [o, b] : newer.extents_) write(o, b.data(), b.size());
}

long long Overlay::end() const {
  if (extents_.empty()) return 0;
  const auto& last = *extents_.rbegin();
  return last.first + static_cast<long long>(last.second.size());
}

std::size_t Overlay::bytes() const {
  std::size_t n = 0;
  for (const auto& e : extents_) n += e.second.size();
  return n;
}

// ---- Frames -------------------------------------------------------------------------------

namespace {

void put64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint64_t get64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}
std::uint32_t get32u(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(rd32(p));
}

std::uint32_t frameCrc(std::uint32_t salt, const std::uint8_t* head, const std::uint8_t* payload,
                       std::size_t n) {
  std::uint8_t s[4];
  wr32(s, static_cast<std::int32_t>(salt));
  uLong c = crc32(0L, Z_NULL, 0);
  c = crc32(c, s, 4);
  c = crc32(c, head, 16);
  if (n) c = crc32(c, payload, static_cast<uInt>(n));
  return static_cast<std::uint32_t>(c);
}

// Over the parts a cycle never changes: magic, version, salt, and its first sequence number.
std::uint32_t headerCrc(const std::uint8_t* h) {
  uLong c = crc32(0L, Z_NULL, 0);
  c = crc32(c, h, 12);
  return static_cast<std::uint32_t>(crc32(c, h + 44, 8));
}

const char kMagic[8] = {'F', 'R', 'L', 'N', 'J', 'R', 'N', 'L'};

// Frames of one transaction, built in memory and appended with one write.
struct FrameWriter {
  std::vector<std::uint8_t> out;
  std::uint32_t salt;
  std::uint64_t seq;
  std::int32_t frames = 0;
  void frame(std::uint32_t type, const std::vector<std::uint8_t>& payload) {
    std::uint8_t h[kFrameHeaderSizeLocal];
    wr32(h, static_cast<std::int32_t>(type));
    wr32(h + 4, static_cast<std::int32_t>(payload.size()));
    put64(h + 8, seq);
    wr32(h + 16, static_cast<std::int32_t>(frameCrc(salt, h, payload.data(), payload.size())));
    out.insert(out.end(), h, h + kFrameHeaderSizeLocal);
    out.insert(out.end(), payload.begin(), payload.end());
    ++frames;
  }
  static constexpr int kFrameHeaderSizeLocal = journal::kFrameHeaderSize;
};

void putName(std::vector<std::uint8_t>& p, const std::string& name) {
  std::uint8_t w[2];
  wr16(w, static_cast<std::uint16_t>(name.size()));
  p.insert(p.end(), w, w + 2);
  p.insert(p.end(), name.begin(), name.end());
}

bool takeName(const std::uint8_t*& p, const std::uint8_t* end, std::string& name) {
  if (end - p < 2) return false;
  const std::size_t n = rd16(p);
  p += 2;
  if (static_cast<std::size_t>(end - p) < n) return false;
  name.assign(reinterpret_cast<const char*>(p), n);
  p += n;
  // A name within the directory: no separators, no way up.
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

std::string dirOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameIn(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// ---- Header ----------------------------------------------------------------------------

IsamError FileService::Impl::writeJournalHeader(Journal& j, bool all) {
  std::uint8_t h[journal::kHeaderSize] = {};
  std::memcpy(h, kMagic, 8);
  wr32(h + 8, static_cast<std::int32_t>(journal::kVersion));
  wr32(h + 12, static_cast<std::int32_t>(j.salt));
  put64(h + 16, static_cast<std::uint64_t>(j.end));
  put64(h + 24, static_cast<std::uint64_t>(j.appliedEnd));
  put64(h + 32, j.nextSeq);
  put64(h + 44, j.nextSeq);  // at a reset: the cycle's first transaction
  wr32(h + 40, static_cast<std::int32_t>(headerCrc(h)));
  // The live part alone after a commit; the whole header at a reset.
  if (all) return rawWrite(j.fd, j.path, h, sizeof h, 0);
  return rawWrite(j.fd, j.path, h + 16, 24, 16);
}

IsamError FileService::Impl::rawWrite(int fd, const std::string& path, const void* buf,
                                      std::size_t n, long long off) {
  const int rc = writeAllAt(*io, fd, buf, n, off);
  return rc < 0 ? hostFailure(rc, path, false) : 0;
}

IsamError FileService::Impl::rawCommit(int fd, const std::string& path) {
  if (!options.commitToDisk) return 0;
  int rc = io->commit(fd);
  return rc < 0 ? hostFailure(rc, path, false) : 0;
}

// ---- Scan ---------------------------------------------------------------------------------

JournalScan FileService::Impl::scanJournal(int fd, long long from, bool images) {
  return keyfiles::scanJournal(*io, fd, from, images);
}

JournalScan scanJournal(FileIo& io, int fd, long long from, bool images) {
  auto readAt = [&](int h, void* buf, std::size_t n, long long off) -> int {
    auto* p = static_cast<std::uint8_t*>(buf);
    while (n > 0) {
      const long long got = io.read(h, p, n, off);
      if (got <= 0) return 1;
      p += got;
      off += got;
      n -= static_cast<std::size_t>(got);
    }
    return 0;
  };
  JournalScan s;
  s.fileSize = io.size(fd);
  if (s.fileSize < journal::kHeaderSize) {
    s.damage = s.fileSize < 0 ? "cannot be read" : "shorter than its header";
    return s;
  }
  std::uint8_t h[journal::kHeaderSize];
  if (readAt(fd, h, sizeof h, 0) || std::memcmp(h, kMagic, 8) != 0 ||
      get32u(h + 8) != journal::kVersion || get32u(h + 40) != headerCrc(h)) {
    s.damage = "its header is not a journal's of this version";
    return s;
  }
  s.headerOk = true;
  s.salt = get32u(h + 12);
  s.nextSeq = std::max<std::uint64_t>(1, get64(h + 32));
  long long off = std::max<long long>(from, journal::kHeaderSize);
  // From the start, the cycle's first transaction is known; from within, the first frame's.
  const std::uint64_t firstSeq = off == journal::kHeaderSize ? get64(h + 44) : 0;
  s.validEnd = off;
  // Frames of the transaction being read, applied to the scan's images at its commit.
  std::map<std::string, Overlay> txWrites;
  std::map<std::string, std::vector<std::uint8_t>> txFiles;
  std::map<std::string, JournalTable> txTables;
  std::int32_t txFrames = 0;
  std::uint64_t txSeq = 0;
  bool bad = false;
  std::vector<std::uint8_t> payload;
  while (off + journal::kFrameHeaderSize <= s.fileSize) {
    std::uint8_t fh[journal::kFrameHeaderSize];
    if (readAt(fd, fh, sizeof fh, off)) break;
    const std::uint32_t type = get32u(fh);
    const long long n = get32u(fh + 4);
    const std::uint64_t seq = get64(fh + 8);
    if (n > s.fileSize - off - journal::kFrameHeaderSize || type < 1 || type > 4) {
      bad = true;
      break;  // a length past the end cannot be followed
    }
    payload.resize(static_cast<std::size_t>(n));
    if (n && readAt(fd, payload.data(), payload.size(), off + journal::kFrameHeaderSize)) break;
    const long long next = off + journal::kFrameHeaderSize + n;
    const bool crcOk = get32u(fh + 16) == frameCrc(s.salt, fh, payload.data(), payload.size());
    // Transactions follow each other by sequence number, their frames carry their own.
    const std::uint64_t expected =
        txFrames > 0 ? txSeq : (s.commits > 0 ? s.nextSeq : (firstSeq ? firstSeq : seq));
    if (!crcOk || seq != expected) {
      // A bad frame: what follows is a torn tail -- the rest of the transaction it belongs
      // to -- unless a valid commit of a later transaction follows, which would mean a hole
      // in the middle of committed work.
      bad = true;
      long long probe = next;
      while (probe + journal::kFrameHeaderSize <= s.fileSize) {
        std::uint8_t ph[journal::kFrameHeaderSize];
        if (readAt(fd, ph, sizeof ph, probe)) break;
        const long long pn = get32u(ph + 4);
        if (pn > s.fileSize - probe - journal::kFrameHeaderSize) break;
        std::vector<std::uint8_t> pp(static_cast<std::size_t>(pn));
        if (pn && readAt(fd, pp.data(), pp.size(), probe + journal::kFrameHeaderSize)) break;
        if (get32u(ph + 16) == frameCrc(s.salt, ph, pp.data(), pp.size()) &&
            get32u(ph) == journal::kCommit && get64(ph + 8) > expected) {
          s.damage =
              "a damaged frame at byte " + std::to_string(off) + " stands before a later commit";
          return s;
        }
        probe += journal::kFrameHeaderSize + pn;
      }
      break;
    }
    if (txFrames == 0) txSeq = seq;
    const std::uint8_t* p = payload.data();
    const std::uint8_t* pend = p + payload.size();
    std::string name;
    bool ok = true;
    switch (type) {
      case journal::kWrite: {
        ok = takeName(p, pend, name) && pend - p >= 8;
        if (!ok) break;
        const long long at = static_cast<long long>(get64(p));
        p += 8;
        ok = at >= 0;
        if (ok && images) txWrites[name].write(at, p, static_cast<std::size_t>(pend - p));
        if (ok && !images) txWrites[name];
        break;
      }
      case journal::kWholeFile:
        ok = takeName(p, pend, name);
        if (ok)
          txFiles[name] = images ? std::vector<std::uint8_t>(p, pend) : std::vector<std::uint8_t>();
        break;
      case journal::kTable: {
        ok = takeName(p, pend, name) && pend - p == 16;
        if (!ok) break;
        JournalTable t{name, static_cast<long long>(get64(p)), rd32(p + 8), rd32(p + 12)};
        txTables[name] = t;
        break;
      }
      case journal::kCommit:
        ok = pend - p == 4 && rd32(p) == txFrames;
        if (!ok) break;
        for (auto& [f, o] : txWrites) s.writes[f].merge(o);
        for (auto& [f, b] : txFiles) s.wholeFiles[f] = std::move(b);
        for (auto& [f, t] : txTables) s.tables[f] = t;
        txWrites.clear();
        txFiles.clear();
        txTables.clear();
        txFrames = -1;  // counted up to 0 below
        s.validEnd = next;
        s.nextSeq = seq + 1;
        ++s.commits;
        break;
    }
    if (!ok) {  // a frame that checks but does not parse was never written by us
      s.damage = "a frame at byte " + std::to_string(off) + " does not parse";
      return s;
    }
    ++txFrames;
    off = next;
  }
  (void)bad;
  return s;
}

JournalScan readJournal(FileIo& io, const std::string& dir) {
  JournalScan s;
  const std::string path = io.find(dir + journal::kFileName);
  if (path.empty()) {
    s.headerOk = true;  // none: nothing to replay
    return s;
  }
  const int fd = io.open(path, FileIo::Mode::ReadOnly);
  if (fd < 0) {
    s.damage = "cannot be opened";
    return s;
  }
  s = scanJournal(io, fd, journal::kHeaderSize, true);
  io.close(fd);
  return s;
}

// ---- Opening a directory's journal ------------------------------------------------------

Journal* FileService::Impl::journalFor(const std::string& dataPath, bool readOnly, IsamError& e) {
  e = 0;
  const std::string dir = dirOf(dataPath);
  auto it = journals.find(dir);
  if (it != journals.end()) {
    Journal& j = *it->second;
    // A journal opened for reading serves writers only once opened for writing.
    if (!(j.readOnly && !readOnly)) return &j;
    if (j.users > 0) {
      e = codes::kUndefinedError;
      return nullptr;
    }
    closeJournal(j);
    journals.erase(it);
  }
  auto j = std::make_unique<Journal>();
  j->dir = dir;
  j->path = dir + journal::kFileName;
  j->readOnly = readOnly;
  std::string found = io->find(j->path);
  if (found.empty() && readOnly) {
    j->fd = -1;  // nothing to read: every table as it stands
  } else {
    if (!found.empty()) j->path = found;
    j->fd = io->open(j->path, found.empty()
                                  ? FileIo::Mode::Create
                                  : (readOnly ? FileIo::Mode::ReadOnly : FileIo::Mode::ReadWrite));
    if (j->fd < 0) {
      e = hostFailure(j->fd, j->path, true);
      return nullptr;
    }
    track(j->fd, j->path);
    if (!j->readOnly) {
      const std::string like = io->find(dataPath);
      if (!like.empty()) io->matchMode(j->fd, like);
    }
    if (found.empty()) {
      if ((e = resetJournal(*j))) {
        io->close(j->fd);
        io->remove(j->path);
        return nullptr;
      }
    } else if ((e = recoverJournal(*j))) {
      io->close(j->fd);
      return nullptr;
    }
  }
  Journal* p = j.get();
  journals.emplace(dir, std::move(j));
  return p;
}

void FileService::Impl::closeJournal(Journal& j) {
  if (j.fd >= 0) io->close(j.fd);
  j.fd = -1;
}

IsamError FileService::Impl::lockJournal(Journal& j) {
  if (!stations() || j.fd < 0) return 0;
  for (int tries = 0; tries < 25000; ++tries) {
    int rc = io->lock(j.fd, j.readOnly ? FileIo::Lock::Shared : FileIo::Lock::Exclusive);
    if (rc == 0) return 0;
    if (rc != -EAGAIN) return hostFailure(rc, j.path, false);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return codes::kLockFailed;
}

void FileService::Impl::unlockJournal(Journal& j) {
  if (stations() && j.fd >= 0) io->lock(j.fd, FileIo::Lock::Unlock);
}

IsamError FileService::Impl::recoverJournal(Journal& j) {
  if (IsamError e = lockJournal(j)) return e;
  struct Unlock {
    Impl& impl;
    Journal& j;
    ~Unlock() { impl.unlockJournal(j); }
  } unlock{*this, j};
  JournalScan s = scanJournal(j.fd, journal::kHeaderSize, true);
  if (s.damage.empty()) s.damage = foreignTable(j, s);
  if (!s.damage.empty()) {
    j.damage = s.damage;
    if (j.readOnly) return 0;  // nothing replayed; marked tables are refused
    // Kept for whoever looks into it; a new journal starts beside it.
    io->close(j.fd);
    j.fd = -1;
    const std::string aside = j.path + journal::kDamagedSuffix;
    io->remove(aside);
    if (int rc = io->rename(j.path, aside); rc < 0) return hostFailure(rc, j.path, false);
    j.fd = io->open(j.path, FileIo::Mode::Create);
    if (j.fd < 0) return hostFailure(j.fd, j.path, true);
    track(j.fd, j.path);
    return resetJournal(j);
  }
  j.salt = s.salt;
  j.nextSeq = s.nextSeq;
  j.end = j.appliedEnd = s.validEnd;
  if (j.readOnly) {
    replayed = std::move(s);  // the read-only opens read through it
    return 0;
  }
  if (s.commits > 0) {
    if (IsamError e = applyScan(j, s)) return e;
    feedReplay(j, s);
    for (const auto& [name, t] : s.tables) j.marked.insert(name);
    for (const auto& [name, o] : s.writes) j.written.insert(name);
    for (const auto& [name, b] : s.wholeFiles) j.written.insert(name);
    ++self.stats_.journalReplays;
    return checkpointJournal(j, false);
  }
  // A torn tail alone, or nothing: cut back.
  if (s.fileSize != s.validEnd || s.validEnd != journal::kHeaderSize) return resetJournal(j);
  j.cycleStart = std::chrono::steady_clock::now();
  return 0;
}

std::string FileService::Impl::foreignTable(Journal& j, const JournalScan& s) {
  for (const auto& [name, t] : s.tables) {
    const std::string path = j.dir + name;
    std::string found = io->find(path);
    if (found.empty()) return "names " + name + ", which is not there";
    int fd = io->open(found, FileIo::Mode::ReadOnly);
    if (fd < 0) return "names " + name + ", which cannot be opened";
    std::uint8_t h[kDataHeaderSize];
    FileStamp st;
    const bool read = readAt(fd, h, sizeof h, 0) == 0 && io->stamp(fd, st) == 0;
    io->close(fd);
    if (!read) return "names " + name + ", which cannot be read";
    // An inode of 0 is a file layer that does not know them (a test's disk).
    if (rd32(h + 12) != t.recordLength || rd32(h + 16) != t.keyField ||
        (t.inode != 0 && st.inode != 0 && st.inode != t.inode))
      return "belongs to another " + name + " than the one here";
  }
  return {};
}

// Writes the scan's committed images in place: the marks first (they stand until the
// checkpoint), then every file's extents. Idempotent.
IsamError FileService::Impl::applyScan(Journal& j, const JournalScan& s) {
  std::uint8_t one = 1;
  for (const auto& [name, t] : s.tables) {
    if (IsamError e = withFile(j.dir + name, [&](int fd, const std::string& path) {
          if (IsamError e2 = rawWrite(fd, path, &one, 1, kInUseOffset)) return e2;
          return rawCommit(fd, path);
        }))
      return e;
  }
  for (const auto& file : s.writes) {
    const Overlay& o = file.second;
    if (IsamError e = withFile(j.dir + file.first, [&](int fd, const std::string& path) {
          for (const auto& [off, b] : o.extents())
            if (IsamError e2 = rawWrite(fd, path, b.data(), b.size(), off)) return e2;
          return IsamError{0};
        }))
      return e;
  }
  for (const auto& [name, b] : s.wholeFiles)
    if (IsamError e = putWholeFile(j.dir + name, b)) return e;
  return 0;
}

template <typename F>
IsamError FileService::Impl::withFile(const std::string& path, F&& f) {
  std::string found = io->find(path);
  if (found.empty()) {
    noteFailure(path, ENOENT);
    return codes::kFileNotFound;
  }
  int fd = io->open(found, FileIo::Mode::ReadWrite);
  if (fd < 0) return hostFailure(fd, found, true);
  IsamError e = f(fd, found);
  io->close(fd);
  return e;
}

IsamError FileService::Impl::putWholeFile(const std::string& path,
                                          const std::vector<std::uint8_t>& b) {
  std::string found = io->find(path);
  const std::string target = found.empty() ? path : found;
  int fd = io->open(target, found.empty() ? FileIo::Mode::Create : FileIo::Mode::ReadWrite);
  if (fd < 0) return hostFailure(fd, target, true);
  IsamError e = b.empty() ? 0 : rawWrite(fd, target, b.data(), b.size(), 0);
  if (!e) {
    if (int rc = io->truncate(fd, static_cast<long long>(b.size())); rc < 0)
      e = hostFailure(rc, target, false);
  }
  io->close(fd);
  return e;
}

IsamError FileService::Impl::resetJournal(Journal& j) {
  std::random_device rd;
  std::uint32_t salt = rd();
  if (salt == j.salt) ++salt;
  j.salt = salt;
  j.end = j.appliedEnd = journal::kHeaderSize;
  if (IsamError e = writeJournalHeader(j, true)) return e;
  if (int rc = io->truncate(j.fd, journal::kHeaderSize); rc < 0)
    return hostFailure(rc, j.path, false);
  if (IsamError e = rawCommit(j.fd, j.path)) return e;
  j.marked.clear();
  j.written.clear();
  j.cycleStart = std::chrono::steady_clock::now();
  ++self.stats_.checkpoints;
  return 0;
}

// ---- Checkpoint ---------------------------------------------------------------------------

IsamError FileService::Impl::checkpointJournal(Journal& j, bool lock) {
  if (j.fd < 0 || j.readOnly || j.keepForReplay) return 0;
  if (lock)
    if (IsamError e = lockJournal(j)) return e;
  struct Unlock {
    Impl* impl;
    Journal& j;
    ~Unlock() {
      if (impl) impl->unlockJournal(j);
    }
  } unlock{lock ? this : nullptr, j};
  // Nothing committed may wait outside the files.
  for (const auto& f : open)
    if (f->journal == &j && (!f->unappliedData.empty() || !f->unappliedIndex.empty()))
      if (IsamError e = applyUnapplied(*f)) return e;
  if (!j.unappliedFiles.empty()) {
    for (const auto& [path, b] : j.unappliedFiles)
      if (IsamError e = putWholeFile(path, b)) return e;
    j.unappliedFiles.clear();
  }
  // What other stations wrote in this cycle is named in the journal.
  std::set<std::string> written = j.written, marked = j.marked;
  if (stations()) {
    JournalScan s = scanJournal(j.fd, journal::kHeaderSize, false);
    for (const auto& [name, o] : s.writes) written.insert(name);
    for (const auto& [name, b] : s.wholeFiles) written.insert(name);
    for (const auto& [name, t] : s.tables) marked.insert(name);
  }
  for (const std::string& name : written) {
    if (IsamError e = withFile(
            j.dir + name, [&](int fd, const std::string& path) { return rawCommit(fd, path); }))
      if (e != codes::kFileNotFound) return e;
  }
  std::uint8_t zero = 0;
  for (const std::string& name : marked) {
    if (IsamError e = withFile(j.dir + name, [&](int fd, const std::string& path) {
          if (IsamError e2 = rawWrite(fd, path, &zero, 1, kInUseOffset)) return e2;
          return rawCommit(fd, path);
        }))
      if (e != codes::kFileNotFound) return e;
  }
  for (const auto& f : open)
    if (f->journal == &j) f->markedInCycle = false;
  // The outbox's frames of this cycle were written without a sync: the journal stood for
  // them. They are made durable before the journal that could give them again goes.
  if (outbox && outbox->recording() && outbox->sync() < 0) {
    self.failure_ = FileFailure{};
    outbox->setFullReload(true);
  }
  return resetJournal(j);
}

IsamError FileService::Impl::applyUnapplied(Fileblock& fb) {
  for (bool index : {false, true}) {
    Overlay& o = index ? fb.unappliedIndex : fb.unappliedData;
    const int fd = index ? fb.indexFd : fb.dataFd;
    const std::string& path = index ? fb.names.index : fb.names.data;
    for (const auto& [off, b] : o.extents())
      if (IsamError e = rawWrite(fd, path, b.data(), b.size(), off)) return e;
    o.clear();
  }
  return 0;
}

// ---- Commit -------------------------------------------------------------------------------

IsamError FileService::Impl::commitJournals() {
  for (auto& [dir, jp] : journals) {
    Journal& j = *jp;
    bool any = !j.pendingFiles.empty();
    for (const auto& f : open)
      if (f->journal == &j && f->inUse && !f->readOnly) any = true;
    if (!any) continue;
    if (IsamError e = commitJournal(j)) return e;
  }
  return 0;
}

IsamError FileService::Impl::commitJournal(Journal& j) {
  std::vector<Fileblock*> part;
  for (const auto& f : open)
    if (f->journal == &j && f->inUse && !f->readOnly) part.push_back(f.get());
  // Pages and headers join the extents.
  for (Fileblock* fb : part) {
    if (IsamError e = stageFileblock(*fb)) {
      return failCommit(j, e);
    }
  }
  if (IsamError e = lockJournal(j)) {
    return failCommit(j, e);
  }
  struct Unlock {
    Impl& impl;
    Journal& j;
    ~Unlock() { impl.unlockJournal(j); }
  } unlock{*this, j};
  // Another service or station may have appended or reset it since.
  if (IsamError e = catchUp(j)) {
    return failCommit(j, e);
  }
  // Room for the files' growth, before anything is committed.
  for (Fileblock* fb : part) {
    for (bool index : {false, true}) {
      const Overlay& o = index ? fb->pendingIndex : fb->pendingData;
      const int fd = index ? fb->indexFd : fb->dataFd;
      if (o.empty() || fd < 0) continue;
      const long long size = io->size(fd);
      if (size >= 0 && o.end() > size) {
        if (int rc = io->reserve(fd, size, o.end() - size); rc < 0) {
          return failCommit(j, hostFailure(rc, index ? fb->names.index : fb->names.data, false));
        }
      }
    }
  }
  FrameWriter w{{}, j.salt, j.nextSeq};
  std::vector<Fileblock*> marking;
  for (Fileblock* fb : part) {
    const std::string name = nameIn(fb->names.data);
    if (!fb->markedInCycle && !j.marked.count(name)) {
      // Another station may have marked it in this cycle already (the byte on disk, not
      // the header image this transaction carries).
      std::uint8_t m = 0;
      if (stations() && io->read(fb->dataFd, &m, 1, kInUseOffset) == 1 && m == 1) {
        j.marked.insert(name);
        fb->markedInCycle = true;
      } else {
        FileStamp st;
        io->stamp(fb->dataFd, st);
        std::vector<std::uint8_t> p;
        putName(p, name);
        std::uint8_t b[16];
        put64(b, static_cast<std::uint64_t>(st.inode));
        wr32(b + 8, fb->recordLength);
        wr32(b + 12, fb->keyField);
        p.insert(p.end(), b, b + 16);
        w.frame(journal::kTable, p);
        marking.push_back(fb);
      }
    } else {
      fb->markedInCycle = true;
    }
    for (bool index : {false, true}) {
      const Overlay& o = index ? fb->pendingIndex : fb->pendingData;
      const std::string fname = nameIn(index ? fb->names.index : fb->names.data);
      for (const auto& [off, b] : o.extents()) {
        std::vector<std::uint8_t> p;
        p.reserve(b.size() + fname.size() + 10);
        putName(p, fname);
        std::uint8_t ob[8];
        put64(ob, static_cast<std::uint64_t>(off));
        p.insert(p.end(), ob, ob + 8);
        p.insert(p.end(), b.begin(), b.end());
        w.frame(journal::kWrite, p);
      }
    }
  }
  for (const auto& [path, b] : j.pendingFiles) {
    std::vector<std::uint8_t> p;
    putName(p, nameIn(path));
    p.insert(p.end(), b.begin(), b.end());
    w.frame(journal::kWholeFile, p);
  }
  {
    std::vector<std::uint8_t> p(4);
    wr32(p.data(), w.frames);
    w.frame(journal::kCommit, p);
  }
  // The commit: one write, one sync.
  IsamError e = rawWrite(j.fd, j.path, w.out.data(), w.out.size(), j.end);
  if (!e) e = rawCommit(j.fd, j.path);
  if (e) {
    // Cut back to the last commit, so no later append follows a torn transaction.
    io->truncate(j.fd, j.end);
    rawCommit(j.fd, j.path);
    return failCommit(j, e);
  }
  ++self.stats_.journalCommits;
  j.commitFailed = false;
  j.end += static_cast<long long>(w.out.size());
  const std::uint64_t committedSeq = j.nextSeq;
  // The records this commit changed, for the change feed (read once they stand).
  std::vector<std::pair<Fileblock*, std::vector<RecordRef>>> changed;
  if (!feedDir.empty())
    for (Fileblock* fb : part) changed.emplace_back(fb, recordsIn(fb->pendingData, fb->recordLength));
  ++j.nextSeq;
  writeJournalHeader(j, false);  // for the live stations; recovery scans the frames
  // The marks, once a cycle, before the first write in place.
  bool inPlace = true;
  for (Fileblock* fb : marking) {
    std::uint8_t one = 1;
    if (rawWrite(fb->dataFd, fb->names.data, &one, 1, kInUseOffset) ||
        rawCommit(fb->dataFd, fb->names.data)) {
      inPlace = false;
      continue;
    }
    j.marked.insert(nameIn(fb->names.data));
    fb->markedInCycle = true;
  }
  self.failure_ = FileFailure{};  // the transaction stands: no failure from here on
  self.isamError_ = 0;
  for (Fileblock* fb : part) {
    fb->unappliedData.merge(fb->pendingData);
    fb->unappliedIndex.merge(fb->pendingIndex);
    fb->pendingData.clear();
    fb->pendingIndex.clear();
    j.written.insert(nameIn(fb->names.data));
    if (fb->indexFd >= 0) j.written.insert(nameIn(fb->names.index));
    fb->inUse = false;
    fb->keepMark = false;
    if (inPlace && fb->markedInCycle && applyUnapplied(*fb) == 0) {
      fb->dataCommitted = fb->indexCommitted = false;
    }
    fb->unpublished = stations();
  }
  // Still under the journal's lock, so the outbox takes the commits in their order.
  feedCommit(changed, committedSeq);
  for (auto& [path, b] : j.pendingFiles) {
    j.written.insert(nameIn(path));
    if (!inPlace || putWholeFile(path, b)) j.unappliedFiles[path] = std::move(b);
  }
  j.pendingFiles.clear();
  self.failure_ = FileFailure{};
  bool allApplied = j.unappliedFiles.empty();
  for (Fileblock* fb : part)
    if (!fb->unappliedData.empty() || !fb->unappliedIndex.empty()) allApplied = false;
  if (allApplied) {
    j.appliedEnd = j.end;
    writeJournalHeader(j, false);
  }
  // A checkpoint keeps the journal small; one that fails is tried again later.
  if (allApplied && (j.end >= journal::kCheckpointBytes ||
                     std::chrono::steady_clock::now() - j.cycleStart >= journal::kCheckpointAge)) {
    checkpointJournal(j, false);
    self.failure_ = FileFailure{};
  }
  return 0;
}

// A commit that failed: a busy or not-ready disk (error class 2) keeps the transaction, so
// that the caller's retry of the flush commits it whole; any other failure returns the
// service's memory to the last commit. Either way nothing of it is in the files.
IsamError FileService::Impl::failCommit(Journal& j, IsamError e) {
  if (errorClassOf(e) == 2) {
    j.commitFailed = true;
    return e;
  }
  rollbackJournal(j);
  return e;
}

// Before this station appends: commits of other stations that their writers did not live to
// put in place are put there first, and a torn tail is cut off.
IsamError FileService::Impl::catchUp(Journal& j) {
  std::uint8_t h[journal::kHeaderSize];
  if (IsamError e = readAt(j.fd, h, sizeof h, 0)) return e;
  const std::uint32_t salt = get32u(h + 12);
  if (salt != j.salt) {  // another station reset it: a new cycle
    j.marked.clear();
    j.written.clear();
    for (const auto& f : open)
      if (f->journal == &j) f->markedInCycle = false;
    j.salt = salt;
    j.cycleStart = std::chrono::steady_clock::now();
  }
  j.end = static_cast<long long>(get64(h + 16));
  j.appliedEnd = static_cast<long long>(get64(h + 24));
  j.nextSeq = get64(h + 32);
  const long long size = io->size(j.fd);
  if (j.appliedEnd >= j.end && size == j.end) return 0;
  // From the applied end: commits past it are put in place (again: idempotent).
  JournalScan s = scanJournal(j.fd, j.appliedEnd, true);
  if (!s.damage.empty()) {
    noteFailure(j.path, 0, s.damage.c_str());
    return codes::kRepairFailed;
  }
  if (s.commits > 0) {
    if (IsamError e = applyScan(j, s)) return e;
    feedReplay(j, s);
    for (const auto& [name, t] : s.tables) j.marked.insert(name);
    for (const auto& [name, o] : s.writes) j.written.insert(name);
    for (const auto& f : open)
      if (f->journal == &j) dropPagesAndHeaders(*f);
  }
  j.end = j.appliedEnd = s.validEnd;
  j.nextSeq = std::max(j.nextSeq, s.nextSeq);
  if (io->size(j.fd) > j.end) io->truncate(j.fd, j.end);
  return writeJournalHeader(j, false);
}

// Under a table lock, a station that finds commits not in place finishes them.
IsamError FileService::Impl::finishOthers(Fileblock& fb) {
  Journal* j = fb.journal;
  if (!j || j->fd < 0 || j->readOnly) return 0;
  std::uint8_t h[40];
  if (IsamError e = readAt(j->fd, h, sizeof h, 0)) return e;
  const long long end = static_cast<long long>(get64(h + 16));
  const long long applied = static_cast<long long>(get64(h + 24));
  const long long size = io->size(j->fd);
  if (applied >= end && size == end) return 0;
  if (IsamError e = lockJournal(*j)) return e;
  IsamError e = catchUp(*j);
  unlockJournal(*j);
  return e;
}

void FileService::Impl::dropPagesAndHeaders(Fileblock& fb) {
  dropPages(fb);
  fb.stamped = false;  // the next look under a lock reads the headers again
}

// ---- Rollback -----------------------------------------------------------------------------

void FileService::Impl::rollbackJournal(Journal& j) {
  const FileFailure keep = self.failure_;
  j.commitFailed = false;
  for (const auto& f : open) {
    if (f->journal != &j || f->readOnly) continue;
    if (!f->inUse && f->pendingData.empty() && f->pendingIndex.empty()) continue;
    rollbackFileblock(*f);
  }
  j.pendingFiles.clear();
  self.failure_ = keep;
}

void FileService::Impl::rollbackFileblock(Fileblock& fb) {
  fb.fed.clear();  // nothing of it was made
  fb.pendingData.clear();
  fb.pendingIndex.clear();
  dropPages(fb);
  fb.inUse = false;
  fb.keepMark = false;
  // The headers as last committed: from the files, through what is not yet in place.
  readHeadersOf(fb);
  for (IndexState& ix : fb.indexes) ix.current = false;
}

// ---- Whole small files --------------------------------------------------------------------

IsamError FileService::Impl::stageWholeFile(const std::string& path,
                                            const std::vector<std::uint8_t>& bytes) {
  IsamError e = 0;
  Journal* j = journalFor(path, false, e);
  if (!j) return e;
  j->pendingFiles[path] = bytes;
  return 0;
}

}  // namespace ferrolin::keyfiles
