// The outbox's segment files: appending under the writers' turn, reading for the sender.
#include "keyfiles/outbox.h"

#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ferrolin::keyfiles {

namespace {

constexpr char kMagic[4] = {'F', 'O', 'B', 'X'};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kSegmentHeader = 16;
constexpr std::size_t kFrameHeader = 8;
constexpr std::uint32_t kPayloadHead = 28;  // sequence, time, source, count
// No single transaction comes near this; a larger length is damage, not a frame.
constexpr std::uint32_t kMaxPayload = 64u << 20;

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t get64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(get32(p)) | static_cast<std::uint64_t>(get32(p + 4)) << 32;
}
std::uint32_t crcOf(const std::uint8_t* p, std::size_t n) {
  return static_cast<std::uint32_t>(
      crc32(crc32(0L, Z_NULL, 0), p, static_cast<uInt>(n)));
}

bool readAll(int fd, void* buf, std::size_t n, off_t off) {
  auto* p = static_cast<std::uint8_t*>(buf);
  while (n > 0) {
    ssize_t got = ::pread(fd, p, n, off);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    off += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

int writeAll(int fd, const void* buf, std::size_t n, off_t off) {
  const auto* p = static_cast<const std::uint8_t*>(buf);
  while (n > 0) {
    ssize_t put = ::pwrite(fd, p, n, off);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return -errno;
    if (put == 0) return -ENOSPC;
    p += put;
    off += put;
    n -= static_cast<std::size_t>(put);
  }
  return 0;
}

// A segment's frames: where the whole frames end and the last sequence among them.
struct SegmentScan {
  off_t end = 0;  // 0 when the header itself is not whole
  std::uint64_t lastSequence = 0;
  std::uint64_t lastSource = 0;
  std::uint64_t epoch = 0;
};

// Walks the frames from the header on; each whole frame's payload is handed to each (when
// given) until it returns false.
SegmentScan scanSegment(int fd, const std::function<bool(const std::uint8_t*, std::size_t)>& each) {
  SegmentScan s;
  std::uint8_t h[kSegmentHeader];
  if (!readAll(fd, h, sizeof h, 0) || std::memcmp(h, kMagic, 4) != 0 || get32(h + 4) != kVersion)
    return s;
  s.epoch = get64(h + 8);
  off_t off = kSegmentHeader;
  std::vector<std::uint8_t> payload;
  for (;;) {
    std::uint8_t fh[kFrameHeader];
    if (!readAll(fd, fh, sizeof fh, off)) break;
    const std::uint32_t n = get32(fh);
    if (n < kPayloadHead || n > kMaxPayload) break;
    payload.resize(n);
    if (!readAll(fd, payload.data(), n, off + static_cast<off_t>(kFrameHeader))) break;
    if (crcOf(payload.data(), n) != get32(fh + 4)) break;
    s.lastSequence = get64(payload.data());
    s.lastSource = get64(payload.data() + 16);
    off += static_cast<off_t>(kFrameHeader + n);
    if (each && !each(payload.data(), n)) break;
  }
  s.end = off;
  return s;
}

bool decode(const std::uint8_t* p, std::size_t n, OutboxTransaction& t) {
  t.changes.clear();
  if (n < kPayloadHead) return false;
  t.sequence = get64(p);
  t.timeMicros = static_cast<std::int64_t>(get64(p + 8));
  t.source = get64(p + 16);
  const std::uint32_t count = get32(p + 24);
  std::size_t at = kPayloadHead;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (at + 1 > n) return false;
    const std::size_t nameLength = p[at++];
    if (at + nameLength + 8 > n) return false;
    RecordChange c;
    c.table.assign(reinterpret_cast<const char*>(p + at), nameLength);
    at += nameLength;
    c.record = static_cast<std::int32_t>(get32(p + at));
    const std::uint32_t length = get32(p + at + 4);
    at += 8;
    if (length > n - at) return false;
    c.image.assign(p + at, p + at + length);
    at += length;
    t.changes.push_back(std::move(c));
  }
  return at == n;
}

std::string segmentName(std::uint64_t first) {
  char name[40];
  std::snprintf(name, sizeof name, "%020llu.SEG", static_cast<unsigned long long>(first));
  return name;
}

bool isSegmentName(const char* name, std::uint64_t& first) {
  if (std::strlen(name) != 24 || std::strcmp(name + 20, ".SEG") != 0) return false;
  first = 0;
  for (int i = 0; i < 20; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    first = first * 10 + static_cast<std::uint64_t>(name[i] - '0');
  }
  return true;
}

// The writers' turn: an flock held for the length of one append.
class Turn {
 public:
  explicit Turn(const std::string& path) {
    fd_ = platform::openOrMake(path, O_RDWR | O_CREAT | O_CLOEXEC);
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) < 0 && errno == EINTR) {
      }
    }
  }
  ~Turn() {
    if (fd_ >= 0) ::close(fd_);
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

bool fileExists(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// Writes a small file whole, by a new file renamed over the old one.
int writeSmallFile(const std::string& p, const std::string& text) {
  const platform::DosError e = platform::writeWholeFile(p, text);
  return e.ok() ? 0 : -(e.osError ? e.osError : EIO);
}

}  // namespace

Outbox::Outbox(std::string dataDir) : dataDir_(std::move(dataDir)) {
  folder_ = (dataDir_.empty() ? std::string(".") : dataDir_) + "/" + kOutboxFolder;
  if (const char* mb = std::getenv("FERROLIN_OUTBOX_MB")) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(mb, &end, 10);
    if (end != mb && *end == '\0' && v > 0) limitBytes = v << 20;
  }
}

bool Outbox::exists() const { return fileExists(path("EPOCH")); }

bool Outbox::fullReloadWanted() const { return fileExists(path("FULL")); }

bool Outbox::recording() const { return exists() && !fullReloadWanted(); }

std::uint64_t Outbox::epoch() const {
  FILE* f = std::fopen(path("EPOCH").c_str(), "r");
  if (!f) return 0;
  unsigned long long e = 0;
  if (std::fscanf(f, "epoch %llu", &e) != 1) e = 0;
  std::fclose(f);
  return e;
}

int Outbox::create() {
  if (int rc = platform::makeFolder(folder_); rc != 0 && rc != EEXIST) return -rc;
  if (exists()) return 0;
  return newEpoch();
}

int Outbox::newEpoch() {
  if (int rc = platform::makeFolder(folder_); rc != 0 && rc != EEXIST) return -rc;
  Turn turn(path("APPEND.LCK"));
  if (!turn.held()) return -errno;
  // Microseconds since 1970, and always past the epoch before: a new epoch sorts after
  // every version written in the old one.
  const auto now = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count());
  const std::uint64_t e = std::max(now, epoch() + 1);
  if (int rc = writeSmallFile(path("FULL"), "reload\n")) return rc;
  return writeSmallFile(path("EPOCH"), "epoch " + std::to_string(e) + "\n");
}

int Outbox::setFullReload(bool wanted) {
  if (wanted) return writeSmallFile(path("FULL"), "reload\n");
  if (::unlink(path("FULL").c_str()) < 0 && errno != ENOENT) return -errno;
  return 0;
}

std::vector<OutboxSegment> Outbox::segments() const {
  std::vector<OutboxSegment> out;
  DIR* d = ::opendir(folder_.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    std::uint64_t first = 0;
    if (isSegmentName(e->d_name, first)) out.push_back({folder_ + "/" + e->d_name, first});
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), [](const OutboxSegment& a, const OutboxSegment& b) {
    return a.firstSequence < b.firstSequence;
  });
  return out;
}

long long Outbox::size() const {
  long long total = 0;
  for (const OutboxSegment& s : segments()) {
    struct stat st {};
    if (::stat(s.path.c_str(), &st) == 0) total += st.st_size;
  }
  return total;
}

Outbox::LastFrame Outbox::lastFrame() const {
  const auto segs = segments();
  for (auto it = segs.rbegin(); it != segs.rend(); ++it) {
    int fd = ::open(it->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    SegmentScan s = scanSegment(fd, nullptr);
    ::close(fd);
    if (s.lastSequence) return {s.lastSequence, s.lastSource};
    // An empty segment still tells where the sequence stood.
    if (it->firstSequence) return {it->firstSequence - 1, 0};
  }
  return {};
}

std::uint64_t Outbox::lastSequence() const { return lastFrame().sequence; }

std::uint64_t Outbox::lastSource() const { return lastFrame().source; }

int Outbox::sync() {
  const auto segs = segments();
  if (segs.empty()) return 0;
  int fd = ::open(segs.back().path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  const int rc = ::fdatasync(fd) < 0 ? -errno : 0;
  ::close(fd);
  return rc;
}

int Outbox::append(OutboxTransaction& t, bool durable) {
  if (!recording()) return 0;  // no copy is kept, or it waits for a whole load
  Turn turn(path("APPEND.LCK"));
  if (!turn.held()) return -errno;
  if (!recording()) return 0;  // the sender started a reload meanwhile, or none runs
  const std::uint64_t ep = epoch();
  auto segs = segments();
  std::string seg;
  off_t end = 0;
  std::uint64_t last = 0;
  if (!segs.empty()) {
    seg = segs.back().path;
    int fd = ::open(seg.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      SegmentScan s = scanSegment(fd, nullptr);
      ::close(fd);
      end = s.end;
      last = s.lastSequence ? s.lastSequence : segs.back().firstSequence - 1;
      // A segment of another epoch is never appended to.
      if (s.end == 0 || s.epoch != ep) {
        seg.clear();
      }
    } else {
      seg.clear();
    }
  }
  t.sequence = last + 1;
  t.timeMicros = std::chrono::duration_cast<std::chrono::microseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();

  std::vector<std::uint8_t> payload;
  put64(payload, t.sequence);
  put64(payload, static_cast<std::uint64_t>(t.timeMicros));
  put64(payload, t.source);
  put32(payload, static_cast<std::uint32_t>(t.changes.size()));
  for (const RecordChange& c : t.changes) {
    const std::size_t nameLength = std::min<std::size_t>(c.table.size(), 255);
    payload.push_back(static_cast<std::uint8_t>(nameLength));
    payload.insert(payload.end(), c.table.begin(),
                   c.table.begin() + static_cast<std::ptrdiff_t>(nameLength));
    put32(payload, static_cast<std::uint32_t>(c.record));
    put32(payload, static_cast<std::uint32_t>(c.image.size()));
    payload.insert(payload.end(), c.image.begin(), c.image.end());
  }
  std::vector<std::uint8_t> frame;
  put32(frame, static_cast<std::uint32_t>(payload.size()));
  put32(frame, crcOf(payload.data(), payload.size()));
  frame.insert(frame.end(), payload.begin(), payload.end());

  const long long total = size();
  if (static_cast<std::uint64_t>(total) + frame.size() > limitBytes) {
    // The copy is too far behind: it will be loaded again whole, and the disk is spared.
    setFullReload(true);
    return 0;
  }
  const bool fresh = seg.empty() || static_cast<std::uint64_t>(end) >= segmentBytes;
  if (fresh && !seg.empty() && !durable) {
    // Frames the caller answered for are made durable before the segment is left behind.
    int old = ::open(seg.c_str(), O_RDONLY | O_CLOEXEC);
    if (old >= 0) {
      ::fdatasync(old);
      ::close(old);
    }
  }
  if (fresh) {
    seg = folder_ + "/" + segmentName(t.sequence);
    end = 0;
  }
  int fd = platform::openOrMake(seg, O_RDWR | O_CREAT | O_CLOEXEC);
  if (fd < 0) {
    int rc = -errno;
    setFullReload(true);
    return rc;
  }
  int rc = 0;
  if (fresh) platform::syncDirectory(folder_);  // the new segment's name survives a power cut
  if (end == 0) {
    std::vector<std::uint8_t> h(kMagic, kMagic + 4);
    put32(h, kVersion);
    put64(h, ep);
    rc = writeAll(fd, h.data(), h.size(), 0);
    end = kSegmentHeader;
  }
  // What a writer that died left past the whole frames goes first.
  if (rc == 0 && ::ftruncate(fd, end) < 0) rc = -errno;
  if (rc == 0) rc = writeAll(fd, frame.data(), frame.size(), end);
  if (rc == 0 && durable && ::fdatasync(fd) < 0) rc = -errno;
  if (rc != 0) {
    if (::ftruncate(fd, end) < 0) {
      // The next writer cuts the torn frame away.
    }
    setFullReload(true);
  }
  ::close(fd);
  return rc;
}

int Outbox::read(const std::string& segmentPath, std::uint64_t from,
                 const std::function<bool(const OutboxTransaction&)>& each) {
  int fd = ::open(segmentPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  OutboxTransaction t;
  bool ok = true;
  scanSegment(fd, [&](const std::uint8_t* p, std::size_t n) {
    if (!decode(p, n, t)) {
      ok = false;
      return false;
    }
    if (t.sequence < from) return true;
    return each(t);
  });
  ::close(fd);
  return ok ? 0 : -EBADMSG;
}

int Outbox::deleteAcknowledged(std::uint64_t upTo) {
  Turn turn(path("APPEND.LCK"));
  auto segs = segments();
  int gone = 0;
  // A segment's transactions all lie before the next segment's first.
  for (std::size_t i = 0; i + 1 < segs.size(); ++i) {
    if (segs[i + 1].firstSequence - 1 > upTo) break;
    if (::unlink(segs[i].path.c_str()) == 0) ++gone;
  }
  return gone;
}

std::uint64_t Outbox::restart() {
  Turn turn(path("APPEND.LCK"));
  const std::uint64_t last = lastSequence();
  for (const OutboxSegment& s : segments()) ::unlink(s.path.c_str());
  // An empty segment keeps the count: the next transaction follows the last one sent.
  const std::string seg = folder_ + "/" + segmentName(last + 1);
  int fd = platform::openOrMake(seg, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC);
  if (fd >= 0) {
    std::vector<std::uint8_t> h(kMagic, kMagic + 4);
    put32(h, kVersion);
    put64(h, epoch());
    if (writeAll(fd, h.data(), h.size(), 0) == 0) ::fdatasync(fd);
    ::close(fd);
  }
  setFullReload(false);
  return last;
}

int renewOutboxEpoch(const std::string& dataDir) {
  Outbox box(dataDir);
  if (!box.exists()) return 0;
  return box.newEpoch();
}

}  // namespace ferrolin::keyfiles
