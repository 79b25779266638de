/*
 * Sends print jobs to a target that is either a file or device path, or a command line whose
 * standard input receives the bytes. A job starts with open(), or with the first write() when
 * nothing is open, and ends with close(), which also collects the command's exit status. Both
 * kinds of target share one descriptor, fd_; child_ is positive only while a spawned command has
 * not been waited for. Between jobs, status() judges from the target alone whether a job could
 * start.
 */
#include "platform/printer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/doserror.h"

extern char** environ;

namespace ferrolin::platform {

namespace {

bool isWritableDir(const std::string& dir) {
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(dir.c_str(), W_OK | X_OK) == 0;
}

// "/a/b" gives "/a", "/b" gives "/", and a bare "LPT1.PRN" gives ".", so the result can always be
// passed to stat().
std::string parentDir(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Returns the raw wait status, to be read with WIFEXITED and its kin, or -1 when waiting fails. A
// signal that interrupts the wait only restarts it.
int waitChild(pid_t pid) {
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return st;
}

}  // namespace

// Splits much as a shell does, without expansions. Quoted and bare parts that touch join up: a"b
// c"d is the single word ab cd. An unclosed quote runs to the end of the line.
std::vector<std::string> splitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::string cur;
  // Kept apart from cur so that a quoted empty argument ('' or "") still yields a word.
  bool inWord = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (inWord) words.push_back(cur);
      cur.clear();
      inWord = false;
    } else if (c == '\'') {
      inWord = true;
      for (++i; i < line.size() && line[i] != '\''; ++i) cur.push_back(line[i]);
    } else if (c == '"') {
      inWord = true;
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
          ++i;
        cur.push_back(line[i]);
      }
    } else if (c == '\\' && i + 1 < line.size()) {
      inWord = true;
      cur.push_back(line[++i]);
    } else {
      inWord = true;
      cur.push_back(c);
    }
  }
  if (inWord) words.push_back(cur);
  return words;
}

std::string findExecutable(const std::string& word) {
  auto runnable = [](const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  };
  if (word.empty()) return {};
  if (word.find('/') != std::string::npos) return runnable(word) ? word : std::string{};
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    auto colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    // An empty PATH entry, as in "/bin::/usr/bin", means the current directory.
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + word;
    if (runnable(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {};
}

PrinterPort::PrinterPort(int number) : PrinterPort(number, defaultTarget(number)) {}

PrinterPort::PrinterPort(int number, std::string target)
    : number_(number), target_(std::move(target)) {}

PrinterPort::~PrinterPort() {
  close();
}

// Port numbers count from 0: port 0 reads FERROLIN_LPT1 and falls back to LPT1.PRN. A variable set
// to nothing counts as unset.
std::string PrinterPort::defaultTarget(int number) {
  const std::string n = std::to_string(number + 1);
  const char* env = std::getenv(("FERROLIN_LPT" + n).c_str());
  if (env && *env) return env;
  return "LPT" + n + ".PRN";
}

void PrinterPort::setTarget(std::string target) {
  // The running job must end before target_ changes, since close() and write() ask isCommand() how
  // to treat the open descriptor.
  close();
  target_ = std::move(target);
}

std::uint8_t PrinterPort::status() {
  if (statusHook_) return statusHook_();
  if (fd_ >= 0) {
    if (broken_) return printerstatus::kNotReady;
    if (child_ > 0) {
      // A spooler that has already gone cannot take the rest of the job.
      // Looked at without reaping it, so that close() still learns how it ended.
      siginfo_t info{};
      // With WNOHANG the call also succeeds while the child is still running; si_pid then stays 0,
      // so only a match means it has ended.
      if (::waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == child_)
        return printerstatus::kNotReady;
    }
    return printerstatus::kReady;
  }
  return targetStatus();
}

std::uint8_t PrinterPort::targetStatus() const {
  using namespace printerstatus;
  if (isCommand()) {
    auto words = splitCommandLine(std::string_view(target_).substr(1));
    return !words.empty() && !findExecutable(words[0]).empty() ? kReady : kNotReady;
  }
  if (target_.empty()) return kNotReady;
  struct stat st {};
  // A file that does not exist yet is ready if its directory would let open() create it; nothing
  // is created here.
  if (::stat(target_.c_str(), &st) != 0)
    return errno == ENOENT && isWritableDir(parentDir(target_)) ? kReady : kNotReady;
  if (S_ISDIR(st.st_mode)) return kNotReady;
  if (S_ISREG(st.st_mode)) return ::access(target_.c_str(), W_OK) == 0 ? kReady : kNotReady;
  // A device or a pipe: ready when it opens without waiting (a pipe needs a reader).
  int fd = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return kNotReady;
  ::close(fd);
  return kReady;
}

int PrinterPort::open() {
  close();
  broken_ = false;
  return isCommand() ? openCommand() : openFile();
}

int PrinterPort::openFile() {
  if (target_.empty()) return kDosFileNotFound;
  // Not blocking on open, so that a pipe without a reader fails instead of hanging.
  int fd = ::open(target_.c_str(),
                  O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return lastDosError().code;
  int flags = ::fcntl(fd, F_GETFL);
  // Later writes should wait for a slow device rather than fail with EAGAIN, so the flag is taken
  // off once the open has succeeded.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  return 0;
}

int PrinterPort::openCommand() {
  auto words = splitCommandLine(std::string_view(target_).substr(1));
  if (words.empty()) return kIoDeviceWriteFault;
  const std::string exe = findExecutable(words[0]);
  if (exe.empty()) return kIoDeviceWriteFault;
  // A socket rather than a pipe: a send with MSG_NOSIGNAL to a spooler that has died fails
  // with an error instead of killing the program with SIGPIPE.
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return kIoDeviceWriteFault;
  ::shutdown(sv[0], SHUT_RD);
  ::shutdown(sv[1], SHUT_WR);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, sv[1], 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // Ignored signals and the signal mask survive an exec, so both are reset to give the spooler a
  // normal start.
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  // The pointers refer into words, which must stay alive and unchanged until the spawn returns.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, exe.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(sv[1]);
  if (rc != 0) {
    ::close(sv[0]);
    return kIoDeviceWriteFault;
  }
  fd_ = sv[0];
  child_ = pid;
  return 0;
}

int PrinterPort::write(std::string_view bytes) {
  if (writeHook_) {
    // A nonzero hook result ends the write with that code; zero lets the bytes go on to the
    // target.
    if (int rc = writeHook_(bytes)) return rc;
  }
  if (fd_ < 0 && open() != 0) return kIoDeviceWriteFault;
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  while (n > 0) {
    ssize_t w = isCommand() ? ::send(fd_, p, n, MSG_NOSIGNAL) : ::write(fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      broken_ = true;
      return errno == ENOSPC || errno == EDQUOT ? kIoDiskWriteError : kIoDeviceWriteFault;
    }
    // A write may take only part: if 4 of 10 bytes are accepted, the loop goes on with the
    // remaining 6.
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

// Safe to repeat: with nothing open it returns 0. For a command it blocks until the spooler exits,
// and anything but exit status 0 is reported as a write fault.
int PrinterPort::close() {
  if (fd_ < 0) return 0;
  int rc = 0;
  // The spooler sees the end of its input only once this side is shut, so this must come before
  // the wait, or both would wait for each other.
  if (isCommand()) ::shutdown(fd_, SHUT_WR);
  if (::close(fd_) != 0 && errno != EINTR) rc = kIoDeviceWriteFault;
  fd_ = -1;
  if (child_ > 0) {
    int st = waitChild(child_);
    child_ = -1;
    if (st < 0 || !WIFEXITED(st) || WEXITSTATUS(st) != 0) rc = kIoDeviceWriteFault;
  }
  return rc;
}

}  // namespace ferrolin::platform
