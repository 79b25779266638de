/*
 * Finds, reads, creates, replaces and copies host files with plain POSIX calls. Replacing and
 * copying take the same path: a temporary file in the target's directory gets its mode and group
 * through giveAccess, the bytes are written and flushed, and a rename puts it in place. Failures
 * travel as errno values or as a DosError made from them, so errno is saved before a later call
 * can change it. Where the result of a close counts, the descriptor is first released from Fd,
 * which otherwise closes it on return.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

namespace ferrolin::platform {

bool sameFileName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // 'A' (65) plus 32 is 'a' (97). Done by hand, the folding ignores the locale, and bytes above
    // 127 must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

namespace {

// Splits at the last "/": ("dir", "name"); a bare name has directory "".
std::pair<std::string, std::string> splitPath(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  // For "/name" the slash is at 0 and one character is kept, giving "/"; an empty directory would
  // mean the current one.
  return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}

// Owns one descriptor. A negative number means none, so the result of a failed open can be wrapped
// before it is tested. Copies are barred because two owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_;
};

// One write may take fewer bytes than asked: if 4 of 10 go out, the loop continues at p + 4 with 6
// left. On false, errno is that of the failed write and part of the data may already be written.
bool writeAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

std::string matchNameCase(const std::string& dir, const std::string& name) {
  if (name.empty() || name == "." || name == "..") return name;
  const std::string d = dir.empty() ? "." : dir;
  struct stat st {};
  if (::lstat(joinPath(d, name).c_str(), &st) == 0) return name;  // spelled as it exists
  DIR* dp = ::opendir(d.c_str());
  if (!dp) return name;
  std::string best;
  while (dirent* e = ::readdir(dp)) {
    std::string_view n = e->d_name;
    // readdir promises no order, so the smallest match is kept: for "data.dat", "DATA.DAT" wins
    // over "Data.dat" whichever comes first.
    if (sameFileName(n, name) && (best.empty() || n < best)) best = n;
  }
  ::closedir(dp);
  return best.empty() ? name : best;
}

std::string resolveNameCase(const std::string& path) {
  auto [dir, name] = splitPath(path);
  std::string found = matchNameCase(dir, name);
  // An unchanged name returns the path untouched, so "./x" keeps its "./", which joinPath would
  // drop.
  if (found == name) return path;
  return dir.empty() ? found : joinPath(dir, found);
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::int64_t> fileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_size);
}

DosError readFileStart(const std::string& path, std::size_t atMost, std::string& out) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return lastDosError();
  std::string data;
  char buf[65536];
  while (data.size() < atMost) {
    // The last read is cut to what is still wanted: with atMost 70000, a full first read of 65536
    // leaves 4464.
    const std::size_t want = std::min(sizeof buf, atMost - data.size());
    ssize_t n = ::read(fd.get(), buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastDosError();
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  out = std::move(data);
  return {};
}

DosError readWholeFile(const std::string& path, std::string& out) {
  return readFileStart(path, std::numeric_limits<std::size_t>::max(), out);
}

FileAccess accessFor(const std::string& path) {
  FileAccess a;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    a.mode = st.st_mode & 0777;
    a.group = static_cast<int>(st.st_gid);
    // Only the superuser can give a file away, so for others the owner stays -1.
    if (::geteuid() == 0) a.owner = static_cast<int>(st.st_uid);
    return a;
  }
  const std::string dir = splitPath(path).first;
  if (::stat(dir.empty() ? "." : dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    a.mode = st.st_mode & 0666;
    a.group = static_cast<int>(st.st_gid);
    return a;
  }
  // The umask can be read only by setting it, so the second call puts it back. A mask of 022 gives
  // 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  a.mode = 0666 & ~mask;
  return a;
}

int giveAccess(int fd, const FileAccess& access, unsigned withheld) {
  if (access.owner >= 0 || access.group >= 0) {
    // -1 cast to these types is the value fchown takes as "leave unchanged".
    const auto uid = static_cast<uid_t>(access.owner);
    const auto gid = static_cast<gid_t>(access.group);
    // An owner this user may not give away still leaves the group to give.
    if (::fchown(fd, uid, gid) < 0 && access.owner >= 0 && access.group >= 0)
      (void)::fchown(fd, static_cast<uid_t>(-1), gid);
  }
  // The mode comes last, so the group bits open only after the group change was tried. Only a
  // failure here is reported. Mode 0666 with 0002 withheld gives 0664.
  return ::fchmod(fd, static_cast<mode_t>(access.mode & 0777 & ~withheld)) < 0 ? errno : 0;
}

int openOrMake(const std::string& path, int flags) {
  struct stat st {};
  const bool made = ::lstat(path.c_str(), &st) < 0 && errno == ENOENT;
  // Must run before the open: afterwards accessFor would find the new file itself and return its
  // 0600.
  const FileAccess access = made ? accessFor(path) : FileAccess{};
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0 && made) giveAccess(fd, access);
  return fd;
}

int makeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) < 0) return errno;
  const std::string parent = splitPath(path).first;
  struct stat st {};
  // From here on the folder exists, so failing to pass on group or bits still returns 0.
  Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() >= 0 && ::stat(parent.empty() ? "." : parent.c_str(), &st) == 0) {
    (void)::fchown(fd.get(), static_cast<uid_t>(-1), st.st_gid);
    (void)::fchmod(fd.get(), st.st_mode & 02777);  // the set-group bit passes on too
  }
  return 0;
}

int giveAccessTo(const std::string& path, const FileAccess& access) {
  // Read access is enough for fchown and fchmod, and O_NONBLOCK keeps a FIFO from holding up the
  // open.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  return giveAccess(fd.get(), access);
}

int withholdAccess(const std::string& path, unsigned withheld) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  struct stat st {};
  if (::fstat(fd.get(), &st) < 0) return errno;
  // When the bits are already off, fchmod is not called, so a user who does not own the file gets
  // 0 rather than an error.
  if (!S_ISREG(st.st_mode) || (st.st_mode & withheld) == 0) return 0;
  return ::fchmod(fd.get(), (st.st_mode & 07777) & ~static_cast<mode_t>(withheld)) < 0 ? errno : 0;
}

EntryKind entryKind(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) < 0) return EntryKind::missing;
  if (S_ISREG(st.st_mode)) return EntryKind::regular;
  if (S_ISDIR(st.st_mode)) return EntryKind::directory;
  if (S_ISLNK(st.st_mode)) return EntryKind::symlink;
  return EntryKind::other;
}

std::string entryKindText(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) < 0) return "missing";
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISDIR(st.st_mode)) return "a folder";
  return "a file";
}

DosError writeWholeFile(const std::string& path, std::string_view bytes) {
  auto [dir, name] = splitPath(path);
  // Kept in the target's directory because rename cannot cross file systems. mkstemp overwrites
  // the X's in place, so tmpl then holds the real name.
  std::string tmpl = joinPath(dir, "." + name + ".XXXXXX");
  const FileAccess access = accessFor(path);
  Fd fd(::mkstemp(tmpl.data()));
  if (fd.get() < 0) return lastDosError();
  // The flush comes before the rename; otherwise a crash could leave the new name on a file whose
  // data never reached the disk.
  bool ok = giveAccess(fd.get(), access) == 0 && writeAll(fd.get(), bytes.data(), bytes.size()) &&
            ::fdatasync(fd.get()) == 0;
  int err = errno;
  if (ok) {
    ok = ::close(fd.release()) == 0 && ::rename(tmpl.c_str(), path.c_str()) == 0;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmpl.c_str());
    return dosErrorFromErrno(err);
  }
  return {};
}

int copyFileCommitted(const std::string& from, const std::string& to, const FileAccess& access) {
  const std::string temp = to + ".copying";
  // Never through a link, and never waiting on a FIFO or a device: regular files only.
  Fd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (in.get() < 0) return errno;
  struct stat st {};
  if (::fstat(in.get(), &st) < 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  // A leftover of a copy that stopped, or anything put in its place, goes first: the copy is
  // written only into a file made new here.
  if (::unlink(temp.c_str()) < 0 && errno != ENOENT) return errno;
  // O_EXCL makes the open fail if an entry has appeared under this name since the unlink.
  Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) return errno;
  int err = giveAccess(out.get(), access);
  std::vector<char> buf(1 << 16);
  while (!err) {
    ssize_t n = ::read(in.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    if (!writeAll(out.get(), buf.data(), static_cast<std::size_t>(n))) {
      err = errno;
      break;
    }
  }
  if (!err && ::fsync(out.get()) < 0) err = errno;
  // The close runs even after an error, but the first error is the one kept.
  if (::close(out.release()) < 0 && !err) err = errno;
  if (!err && ::rename(temp.c_str(), to.c_str()) < 0) err = errno;
  if (err) ::unlink(temp.c_str());
  return err;
}

// Both replacing functions leave this step to their callers. Failures are dropped.
void syncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace ferrolin::platform
