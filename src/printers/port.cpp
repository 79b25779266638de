#include "printers/port.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/cp437.h"
#include "platform/doserror.h"
#include "platform/files.h"
#include "printers/pdf.h"
#include "values/letter_case.h"

extern char** environ;

namespace ferrolin::printers {

namespace {

bool isWritableDir(const std::string& dir) {
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(dir.c_str(), W_OK | X_OK) == 0;
}

std::string parentDir(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int waitChild(pid_t pid) {
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return st;
}

}  // namespace

// A PDF job: the printer's pages, and when and on what paper it started.
struct PrinterPort::PdfJob {
  explicit PdfJob(PaperSize p) : paper(p), printer(p) {}
  PaperSize paper;
  PrinterEmulator printer;
  platform::CalendarDate date;
  platform::ClockTime time;
};

namespace {

constexpr std::size_t kMaxJobNameLength = 64;
constexpr int kMaxPdfAttempts = 9999;

int pdfWriteResult(int err) {
  return err == ENOSPC || err == EDQUOT ? platform::kIoDiskWriteError
                                        : platform::kIoDeviceWriteFault;
}

// The longest reason kept: one screen line.
constexpr std::size_t kMaxReasonLength = 80;

// The first line of what a spooler wrote to its error output, for the screen: blank lines
// before it skipped, read as code page 437 (platform::utf8ToCp437), control characters as blanks,
// blanks at either end dropped.
std::string firstLineOf(int fd) {
  char buf[1024];
  const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  std::string_view all(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  const auto from = all.find_first_not_of(" \t\r\n");
  if (from == std::string_view::npos) return {};
  all.remove_prefix(from);
  std::string line = platform::utf8ToCp437(all.substr(0, all.find('\n')));
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  line.erase(line.find_last_not_of(' ') + 1);
  if (line.size() > kMaxReasonLength) line.resize(kMaxReasonLength);
  return line;
}

}  // namespace

// The job's name as a file name: letters, digits, "-", "_" and "." kept; every run of dashes
// and anything else (blanks of a padded number, slashes) one "-"; nothing at either end that
// would hide the file or leave a dash hanging.
std::string safeJobName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (out.size() >= kMaxJobNameLength) break;
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
    const char put = keep ? c : '-';
    if (put != '-' || (!out.empty() && out.back() != '-')) out.push_back(put);
  }
  while (!out.empty() && (out.front() == '.' || out.front() == '-')) out.erase(out.begin());
  while (!out.empty() && (out.back() == '.' || out.back() == '-')) out.pop_back();
  return out.empty() ? "printout" : out;
}

std::string pdfFileName(std::string_view jobName, const platform::CalendarDate& date,
                        const platform::ClockTime& time, int attempt) {
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d", date.year % 10000, date.month % 100,
                date.day % 100, time.hour % 100, time.minute % 100);
  std::string name = safeJobName(jobName) + stamp;
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return name + ".pdf";
}

std::vector<std::string> splitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::string cur;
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

std::vector<std::string> spoolerWords(std::string_view line, std::string_view jobName) {
  std::vector<std::string> words = splitCommandLine(line);
  const std::string name = safeJobName(jobName);
  // In the arguments only: the program run stays the one the target names. The safe name
  // never begins with "-", so it is never taken for an option either.
  for (std::size_t i = 1; i < words.size(); ++i) {
    std::string& w = words[i];
    for (std::size_t at = w.find("%j"); at != std::string::npos; at = w.find("%j", at))
      w.replace(at, 2, name), at += name.size();
  }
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

bool PrinterPort::paperSetting(PaperSize& paper) {
  paper = PaperSize::kLetter;
  const char* env = std::getenv("FERROLIN_PAPER");
  if (!env || !*env) return true;
  return parsePaperSize(env, paper);
}

bool PrinterPort::isPdf() const {
  return startsWithIgnoringCase(target_, "pdf:");
}

std::string PrinterPort::pdfDirectory() const {
  std::string dir = target_.substr(4);
  return dir.empty() ? "." : dir;
}

void PrinterPort::nameJob(std::string name) {
  jobName_ = std::move(name);
}

std::string PrinterPort::defaultTarget(int number) {
  const std::string n = std::to_string(number + 1);
  const char* env = std::getenv(("FERROLIN_LPT" + n).c_str());
  if (env && *env) return env;
  return "LPT" + n + ".PRN";
}

void PrinterPort::setTarget(std::string target) {
  close();
  target_ = std::move(target);
}

std::uint8_t PrinterPort::status() {
  if (statusHook_) return statusHook_();
  if (pdf_) return isWritableDir(pdfDirectory()) ? printerstatus::kReady : printerstatus::kNotReady;
  if (fd_ >= 0 || commandPending_) {
    if (broken_) return printerstatus::kNotReady;
    if (commandPending_) return targetStatus();
    if (child_ > 0) {
      // A spooler that has already gone cannot take the rest of the job.
      // Looked at without reaping it, so that close() still learns how it ended.
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == child_) {
        takeFailureReason();
        return printerstatus::kNotReady;
      }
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
  if (isPdf()) return isWritableDir(pdfDirectory()) ? kReady : kNotReady;
  if (target_.empty()) return kNotReady;
  struct stat st {};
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
  // A name given while no job was open is for this one; one still open takes its own name.
  std::string name = isOpen() ? std::string() : jobName_;
  close();
  jobName_ = std::move(name);
  broken_ = false;
  failureReason_.clear();
  if (isPdf()) return openPdf();
  return isCommand() ? openCommand() : openFile();
}

int PrinterPort::openPdf() {
  const std::string dir = pdfDirectory();
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    const int code = platform::lastDosError().code;
    return code == platform::kDosFileNotFound ? platform::kDosPathNotFound : code;
  }
  if (!S_ISDIR(st.st_mode)) return platform::kDosPathNotFound;
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return platform::kDosInvalidAccess;
  PaperSize paper = PaperSize::kLetter;
  if (paper_)
    paper = *paper_;
  else
    paperSetting(paper);
  pdf_ = std::make_unique<PdfJob>(paper);
  static platform::SystemClock hostClock;
  platform::Clock& clock = clock_ ? *clock_ : hostClock;
  pdf_->date = clock.today();
  pdf_->time = clock.now();
  return 0;
}

int PrinterPort::closePdf() {
  std::unique_ptr<PdfJob> job = std::move(pdf_);
  const std::string name = std::move(jobName_);
  jobName_.clear();
  if (!job->printer.printedAnything()) return 0;
  const std::string dir = pdfDirectory();
  // The file is created only where none is, so an earlier printout is never overwritten,
  // not even by another station printing into the same directory at the same minute.
  int fd = -1;
  std::string file;
  for (int attempt = 1; attempt <= kMaxPdfAttempts && fd < 0; ++attempt) {
    file = pdfFileName(name, job->date, job->time, attempt);
    fd = platform::openOrMake(dir + "/" + file, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno != EEXIST) return pdfWriteResult(errno);
  }
  if (fd < 0) return platform::kIoDeviceWriteFault;
  PdfDocumentInfo info{name.empty() ? "printout" : name, job->date, job->time};
  int err = writePrintedPdf(job->printer.pages(), job->paper, info, fd);
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err != 0) {
    // Half a document is no printout: it goes, and the job is reported as failed.
    ::unlink((dir + "/" + file).c_str());
    return pdfWriteResult(err);
  }
  lastPdfFile_ = file;
  return 0;
}

int PrinterPort::openFile() {
  if (target_.empty()) return platform::kDosFileNotFound;
  // Not blocking on open, so that a pipe without a reader fails instead of hanging.
  int fd = platform::openOrMake(target_,
                                O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return platform::lastDosError().code;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  return 0;
}

int PrinterPort::openCommand() {
  auto words = splitCommandLine(std::string_view(target_).substr(1));
  if (words.empty() || findExecutable(words[0]).empty()) return platform::kIoDeviceWriteFault;
  commandPending_ = true;
  return 0;
}

int PrinterPort::startCommand() {
  commandPending_ = false;
  auto words = spoolerWords(std::string_view(target_).substr(1), jobName_);
  if (words.empty()) return platform::kIoDeviceWriteFault;
  const std::string exe = findExecutable(words[0]);
  if (exe.empty()) return platform::kIoDeviceWriteFault;
  // What the spooler says goes to a file of its own, never to the screen; its first line
  // is the reason shown when the job fails.
  errorFd_ = ::memfd_create("ferrolin-spooler-errors", MFD_CLOEXEC);
  auto fail = [this] {
    if (errorFd_ >= 0) ::close(errorFd_);
    errorFd_ = -1;
    return platform::kIoDeviceWriteFault;
  };
  // A socket rather than a pipe: a send with MSG_NOSIGNAL to a spooler that has died fails
  // with an error instead of killing the program with SIGPIPE.
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return fail();
  ::shutdown(sv[0], SHUT_RD);
  ::shutdown(sv[1], SHUT_WR);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, sv[1], 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  if (errorFd_ >= 0)
    posix_spawn_file_actions_adddup2(&fa, errorFd_, 2);
  else
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, exe.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(sv[1]);
  if (rc != 0) {
    ::close(sv[0]);
    return fail();
  }
  fd_ = sv[0];
  child_ = pid;
  return 0;
}

void PrinterPort::takeFailureReason() {
  if (errorFd_ >= 0 && failureReason_.empty()) failureReason_ = firstLineOf(errorFd_);
}

int PrinterPort::write(std::string_view bytes) {
  std::size_t taken = 0;
  return write(bytes, taken);
}

int PrinterPort::write(std::string_view bytes, std::size_t& taken) {
  taken = 0;
  if (writeHook_) {
    if (int rc = writeHook_(bytes)) return rc;
  }
  if (!isOpen() && open() != 0) return platform::kIoDeviceWriteFault;
  if (commandPending_ && startCommand() != 0) {
    broken_ = true;
    return platform::kIoDeviceWriteFault;
  }
  if (pdf_) {
    pdf_->printer.feed(bytes);
    taken = bytes.size();
    return 0;
  }
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  while (n > 0) {
    ssize_t w = isCommand() ? ::send(fd_, p, n, MSG_NOSIGNAL) : ::write(fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      broken_ = true;
      // A spooler that stopped reading has mostly ended, and said why.
      if (isCommand()) takeFailureReason();
      return err == ENOSPC || err == EDQUOT ? platform::kIoDiskWriteError
                                            : platform::kIoDeviceWriteFault;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
    taken += static_cast<std::size_t>(w);
  }
  return 0;
}

int PrinterPort::close() {
  if (pdf_) return closePdf();
  if (commandPending_) {
    // Nothing was printed: no spooler was started for it.
    commandPending_ = false;
    jobName_.clear();
    return 0;
  }
  if (fd_ < 0) return 0;
  jobName_.clear();
  int rc = 0;
  if (isCommand()) ::shutdown(fd_, SHUT_WR);
  if (::close(fd_) != 0 && errno != EINTR) rc = platform::kIoDeviceWriteFault;
  fd_ = -1;
  if (child_ > 0) {
    int st = waitChild(child_);
    child_ = -1;
    if (st < 0 || !WIFEXITED(st) || WEXITSTATUS(st) != 0) rc = platform::kIoDeviceWriteFault;
  }
  if (rc != 0 || broken_) takeFailureReason();
  if (errorFd_ >= 0) ::close(errorFd_);
  errorFd_ = -1;
  return rc;
}

}  // namespace ferrolin::printers
