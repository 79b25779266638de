/*
 * Finds file names regardless of letter case, and reads, replaces and copies whole files through
 * POSIX calls. resolveNameCase splits a path and lets matchNameCase search the directory; the
 * readers and writers open the path exactly as given, so a caller that wants the lookup resolves
 * the name first. Both writers fill a temporary file, flush it, close it and then rename it, and
 * that order must stay. They and the readers report a failed call through errno, taken before any
 * cleanup can change it.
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

// Folds A-Z by adding 32 ('D' 68 becomes 'd' 100) without consulting the locale; bytes from 0x80
// up must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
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
  // The root keeps its slash: "/a" gives ("/", "a"), while "x/a" gives ("x", "a").
  return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}

// Owns one descriptor and closes it on every way out of a function; a negative value means there
// is none. Copying is barred because two owners would close the same number twice.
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

// write may take fewer bytes than asked, so this goes on from where it stopped and retries after a
// signal. On false, errno still holds the reason for the caller.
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
  // lstat rather than stat, so a symbolic link whose target is missing still counts as an existing
  // name.
  if (::lstat(joinPath(d, name).c_str(), &st) == 0) return name;  // spelled as it exists
  DIR* dp = ::opendir(d.c_str());
  if (!dp) return name;
  std::string best;
  while (dirent* e = ::readdir(dp)) {
    std::string_view n = e->d_name;
    // readdir promises no order, so the smallest match is kept to make the answer repeatable: of
    // "README" and "Readme", the first wins because 'E' sorts before 'e'.
    if (equalsIgnoringCase(n, name) && (best.empty() || n < best)) best = n;
  }
  ::closedir(dp);
  return best.empty() ? name : best;
}

std::string resolveNameCase(const std::string& path) {
  auto [dir, name] = splitPath(path);
  std::string found = matchNameCase(dir, name);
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
    // Never asks for more than is left: with atMost 100000 the full reads are 65536 and then 34464
    // bytes.
    const std::size_t want = std::min(sizeof buf, atMost - data.size());
    ssize_t n = ::read(fd.get(), buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastDosError();
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  // out is assigned only here, after the last read, which is what leaves it untouched on failure.
  out = std::move(data);
  return {};
}

DosError readWholeFile(const std::string& path, std::string& out) {
  return readFileStart(path, std::numeric_limits<std::size_t>::max(), out);
}

DosError writeWholeFile(const std::string& path, std::string_view bytes) {
  auto [dir, name] = splitPath(path);
  // The temporary file sits in the target's own directory because rename cannot cross file
  // systems. mkstemp overwrites the X's in place, so tmpl then holds the real name for rename and
  // unlink.
  std::string tmpl = joinPath(dir, "." + name + ".XXXXXX");
  Fd fd(::mkstemp(tmpl.data()));
  if (fd.get() < 0) return lastDosError();
  struct stat st {};
  mode_t mode = 0666;
  if (::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // The umask can only be read by setting it, so it is put back at once. A new file thus gets
    // the usual bits, 0666 with mask 022 giving 0644, instead of the owner-only mode of mkstemp.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  bool ok = ::fchmod(fd.get(), mode) == 0 && writeAll(fd.get(), bytes.data(), bytes.size()) &&
            ::fdatasync(fd.get()) == 0;
  int err = errno;
  if (ok) {
    // release comes first so that the destructor does not close the descriptor again; a failed
    // close prevents the rename.
    ok = ::close(fd.release()) == 0 && ::rename(tmpl.c_str(), path.c_str()) == 0;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmpl.c_str());
    return dosErrorFromErrno(err);
  }
  return {};
}

int copyFileCommitted(const std::string& from, const std::string& to, unsigned mode) {
  // The name is fixed, so a leftover from an interrupted copy is truncated and reused.
  const std::string temp = to + ".copying";
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return errno;
  Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode & 0777));
  if (out.get() < 0) return errno;
  std::vector<char> buf(1 << 16);
  int err = 0;
  for (;;) {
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
  // Closes even after an error, but err keeps the first failure, which is the real cause.
  if (::close(out.release()) < 0 && !err) err = errno;
  if (!err && ::rename(temp.c_str(), to.c_str()) < 0) err = errno;
  if (err) ::unlink(temp.c_str());
  return err;
}

// Reports nothing, even on failure. Neither writer above calls it, so a caller that needs the
// rename itself committed must do so afterwards.
void syncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace ferrolin::platform
