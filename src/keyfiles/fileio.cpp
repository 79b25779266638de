#include "keyfiles/fileio.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/files.h"

namespace ferrolin::keyfiles {

int HostFileIo::open(const std::string& path, Mode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::ReadOnly:
      flags |= O_RDONLY;
      break;
    case Mode::ReadWrite:
      flags |= O_RDWR;
      break;
    case Mode::Create:
      // Never made through a link left in the file's place.
      flags |= O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW;
      break;
  }
  // A file made here gets the directory's group and read and write bits, not the umask's.
  int fd;
  if (mode == Mode::Create) {
    fd = platform::openOrMake(path, flags);
  } else {
    do {
      fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
  }
  return fd < 0 ? -errno : fd;
}

int HostFileIo::close(int handle) {
  return ::close(handle) < 0 ? -errno : 0;
}

long long HostFileIo::read(int handle, void* buf, std::size_t n, long long off) {
  ssize_t got;
  do {
    got = ::pread(handle, buf, n, static_cast<off_t>(off));
  } while (got < 0 && errno == EINTR);
  return got < 0 ? -errno : got;
}

long long HostFileIo::write(int handle, const void* buf, std::size_t n, long long off) {
  ssize_t put;
  do {
    put = ::pwrite(handle, buf, n, static_cast<off_t>(off));
  } while (put < 0 && errno == EINTR);
  return put < 0 ? -errno : put;
}

long long HostFileIo::size(int handle) {
  struct stat st {};
  if (::fstat(handle, &st) < 0) return -errno;
  return st.st_size;
}

int HostFileIo::truncate(int handle, long long length) {
  return ::ftruncate(handle, static_cast<off_t>(length)) < 0 ? -errno : 0;
}

int HostFileIo::commit(int handle) {
  return ::fdatasync(handle) < 0 ? -errno : 0;
}

int HostFileIo::remove(const std::string& path) {
  return ::unlink(path.c_str()) < 0 ? -errno : 0;
}

int HostFileIo::rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) < 0 ? -errno : 0;
}

std::string HostFileIo::find(const std::string& path) {
  if (path.empty() || path.back() == '/') return {};
  std::string found = platform::resolveNameCase(path);
  struct stat st {};
  return ::stat(found.c_str(), &st) == 0 ? found : std::string();
}

namespace {
// The byte the stations lock, and the turnstile beside it: far beyond any record, so they
// never meet one.
constexpr off_t kLockByte = static_cast<off_t>(1) << 40;

off_t offsetOf(FileIo::LockByte which) {
  return which == FileIo::LockByte::Files ? kLockByte : kLockByte + 1;
}
}  // namespace

// Locks of the open file itself, so that two services of one program also exclude each
// other (platform/range_lock.h).
int HostFileIo::lock(int handle, Lock kind, LockByte which) {
  return platform::setRangeLock(handle, offsetOf(which), 1, kind);
}

int HostFileIo::lockHeld(int handle, LockByte which, Lock want, Lock& held) {
  return platform::rangeLockHeld(handle, offsetOf(which), 1, want, held);
}

int HostFileIo::stamp(int handle, FileStamp& out) {
  struct stat st {};
  if (::fstat(handle, &st) < 0) return -errno;
  out.size = st.st_size;
  out.inode = static_cast<long long>(st.st_ino);
  out.mtimeSec = st.st_mtim.tv_sec;
  out.mtimeNsec = st.st_mtim.tv_nsec;
  out.ctimeSec = st.st_ctim.tv_sec;
  out.ctimeNsec = st.st_ctim.tv_nsec;
  return 0;
}

int HostFileIo::touch(int handle, const FileStamp& before) {
  // The file's owner moves its time on by a nanosecond past the one it had.
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(before.mtimeSec);
  times[1].tv_nsec = static_cast<long>(before.mtimeNsec) + 1;
  if (times[1].tv_nsec >= 1000000000L) {
    times[1].tv_nsec -= 1000000000L;
    ++times[1].tv_sec;
  }
  FileStamp now;
  if (::futimens(handle, times) == 0) {
    if (int rc = stamp(handle, now); rc < 0) return rc;
    if (!(now == before)) return 0;
  }
  // Not the file's owner (or a filesystem that keeps coarser times): the current time is all
  // this station may set -- both times at once, as a writer of the file may -- and it moves
  // with the clock's tick, so it is set again until the stamp moves. A tick is a few
  // milliseconds; a filesystem that keeps times to the second takes that long, and one that
  // keeps no time at all is given up on.
  // Short steps for as long as a tick lasts, longer ones after.
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (::futimens(handle, nullptr) < 0) return -errno;
    if (int rc = stamp(handle, now); rc < 0) return rc;
    if (!(now == before)) return 0;
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited >= std::chrono::milliseconds(2500)) return -EAGAIN;
    std::this_thread::sleep_for(waited < std::chrono::milliseconds(20)
                                    ? std::chrono::microseconds(200)
                                    : std::chrono::microseconds(20000));
  }
}

int HostFileIo::reserve(int handle, long long off, long long len) {
  if (len <= 0) return 0;
  int rc;
  do {
    rc = ::fallocate(handle, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(off), static_cast<off_t>(len));
  } while (rc < 0 && errno == EINTR);
  if (rc == 0) return 0;
  // A filesystem that cannot reserve (ramfs, some network ones): the write finds out.
  return errno == EOPNOTSUPP || errno == ENOSYS ? 0 : -errno;
}

int HostFileIo::matchMode(int handle, const std::string& likePath) {
  struct stat like {
  }, own{};
  if (::stat(likePath.c_str(), &like) < 0 || ::fstat(handle, &own) < 0) return -errno;
  const mode_t want = like.st_mode & 0666;
  if ((own.st_mode & 0666) == want || own.st_uid != ::geteuid()) return 0;
  return ::fchmod(handle, (own.st_mode & ~static_cast<mode_t>(0666)) | want) < 0 ? -errno : 0;
}

int HostFileIo::shareAccess(int handle, const std::string& like, unsigned withheld) {
  const int err = platform::giveAccess(handle, platform::accessFor(like), withheld);
  return err ? -err : 0;
}

HostFileIo& HostFileIo::instance() {
  static HostFileIo io;
  return io;
}

int writeAllAt(FileIo& io, int handle, const void* data, std::size_t n, long long off) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t put = 0;
  while (put < n) {
    long long w = io.write(handle, p + put, n - put, off + static_cast<long long>(put));
    if (w < 0) return static_cast<int>(w);
    if (w == 0) return -EIO;
    put += static_cast<std::size_t>(w);
  }
  return 0;
}

int replaceWholeFile(FileIo& io, const std::string& path, const void* data, std::size_t n,
                     int* osError, unsigned withheld) {
  int firstError = 0;
  auto failed = [&](int rc) {
    if (rc < 0 && firstError == 0) firstError = -rc;
    return rc < 0;
  };
  const std::string temp = path + ".new";
  int h = io.open(temp, FileIo::Mode::Create);
  if (failed(h)) {
    if (osError) *osError = firstError;
    return 1;
  }
  bool ok = !failed(io.shareAccess(h, path, withheld)) && !failed(writeAllAt(io, h, data, n, 0)) &&
            !failed(io.commit(h));
  ok = !failed(io.close(h)) && ok;
  ok = ok && !failed(io.rename(temp, path));
  if (!ok) io.remove(temp);
  if (osError) *osError = firstError;
  return ok ? 0 : 2;
}

}  // namespace ferrolin::keyfiles
