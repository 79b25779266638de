// The printer ports LPT1 and LPT2.
//
// A port writes to a target: a file, which is appended to, or "|command", a spooler that gets
// the job on its standard input (for example "|lp -d shop -o raw"). The command line is split
// into words here (blanks separate words; '...' and "..." quote; a backslash takes the next
// character literally) and run directly, without a shell, so nothing in it is expanded. The
// spooler's own output goes to /dev/null so that it cannot scribble over the screen.
//
// Targets come from FERROLIN_LPT1 and FERROLIN_LPT2 (or from the command line through
// setTarget); by default the files LPT1.PRN and LPT2.PRN of the data directory (the current
// directory when the job starts).
//
// open() starts a job (a spooler command runs once per job), close() ends it. Bytes go out
// raw, zero bytes included; line ends are the caller's.
//
// status() is the byte the BIOS printer service gave: 0x90 (not busy, selected) when the
// target can take output -- an open job, a file that can be opened for append (or created in
// its directory), a command that can be found and run -- and 0x18 (I/O error, selected,
// busy) when it cannot.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrolin::platform {

namespace printerstatus {
inline constexpr std::uint8_t kTimeOut = 0x01;
inline constexpr std::uint8_t kIoError = 0x08;
inline constexpr std::uint8_t kSelected = 0x10;
inline constexpr std::uint8_t kPaperOut = 0x20;
inline constexpr std::uint8_t kAcknowledge = 0x40;
inline constexpr std::uint8_t kNotBusy = 0x80;
inline constexpr std::uint8_t kReady = kNotBusy | kSelected;     // 0x90
inline constexpr std::uint8_t kNotReady = kIoError | kSelected;  // 0x18
}  // namespace printerstatus

class PrinterPort {
 public:
  // number 0 is LPT1, 1 is LPT2. Without a target, the one defaultTarget gives.
  explicit PrinterPort(int number);
  PrinterPort(int number, std::string target);
  ~PrinterPort();
  PrinterPort(const PrinterPort&) = delete;
  PrinterPort& operator=(const PrinterPort&) = delete;

  // FERROLIN_LPT<n+1> when set and not empty, else "LPT<n+1>.PRN".
  static std::string defaultTarget(int number);

  int number() const { return number_; }
  std::string name() const { return "LPT" + std::to_string(number_ + 1); }
  const std::string& target() const { return target_; }
  bool isCommand() const { return !target_.empty() && target_[0] == '|'; }
  // Binds the port to another target; a job still open is ended first.
  void setTarget(std::string target);

  std::uint8_t status();

  // Starts a job (ending one still open). 0, or a DOS error number (files) or the device
  // write fault (commands) when the target cannot take output.
  int open();
  // Writes bytes as they are. 0, or an I/O result number: 101 when the target's file system
  // is full, 160 for any other refusal. A port without an open job opens one first.
  int write(std::string_view bytes);
  // Ends the job. 0, or 160 when the job could not be finished (a spooler that failed).
  int close();
  bool isOpen() const { return fd_ >= 0; }

  // Test seams. A status hook replaces the status the target would give; a write hook is
  // asked before every write and fails it with the number it returns (0 lets it through).
  void setStatusHook(std::function<std::uint8_t()> hook) { statusHook_ = std::move(hook); }
  void setWriteHook(std::function<int(std::string_view)> hook) { writeHook_ = std::move(hook); }

 private:
  std::uint8_t targetStatus() const;
  int openFile();
  int openCommand();

  int number_;
  std::string target_;
  int fd_ = -1;
  bool broken_ = false;  // a write of this job has failed
  pid_t child_ = -1;
  std::function<std::uint8_t()> statusHook_;
  std::function<int(std::string_view)> writeHook_;
};

// The words of a spooler command line, split as described above.
std::vector<std::string> splitCommandLine(std::string_view line);
// The executable a command word names: a path with "/" as it stands, else searched on PATH.
// Empty when there is none that may be run.
std::string findExecutable(const std::string& word);

}  // namespace ferrolin::platform
