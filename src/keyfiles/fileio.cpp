#include "keyfiles/fileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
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

std::string HostFileIo::find(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return path;
  std::string::size_type slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return {};
  DIR* d = ::opendir(dir.c_str());
  if (!d) return {};
  std::string found;
  while (struct dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = (slash == std::string::npos ? std::string() : dir) + e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

HostFileIo& HostFileIo::instance() {
  static HostFileIo io;
  return io;
}

}  // namespace ferrolin::keyfiles
