// The printer ports LPT1 and LPT2.
//
// A port writes to a target: a file, which is appended to; "|command", a spooler that gets
// the job on its standard input (for example "|lp -d shop -o raw"); or "pdf:DIR", which
// prints each job as a PDF file in the directory DIR, laid out as the printer would have
// printed it (printers/page.h, printers/pdf.h). The command line is split
// into words here (blanks separate words; '...' and "..." quote; a backslash takes the next
// character literally) and run directly, without a shell, so nothing in it is expanded but
// "%j" in an argument, which becomes the job's name made safe as for a file name
// ("|lp -t %j -d shop" titles each job "RO-1001-customer"). The spooler starts with the
// job's first byte, so a name given after open() still counts and a job that printed nothing
// starts no spooler. Its standard output goes to /dev/null so that it cannot scribble over
// the screen; its error output is kept, and when the job fails its first line is the reason
// (failureReason).
//
// Targets come from FERROLIN_LPT1 and FERROLIN_LPT2 (or from the command line through
// setTarget); by default the files LPT1.PRN and LPT2.PRN of the data directory (the current
// directory when the job starts).
//
// open() starts a job (a spooler command runs once per job), close() ends it. Bytes go out
// raw, zero bytes included; line ends are the caller's.
//
// A PDF job is named by the program (nameJob: the kind of printout and its RO or invoice
// number, "RO-1001-customer"), and its file is called by that name, the date and the time the
// job started: "RO-1001-customer-20261224-0930.pdf", or "printout-..." for a job without a
// name. An earlier file is never overwritten: the next free of "...-0930-2.pdf", "-3" ...
// is taken. A job that printed nothing leaves no file. The paper is US Letter, or A4 when
// FERROLIN_PAPER is "a4" (or setPaper says so).
//
// status() is the byte the BIOS printer service gave: 0x90 (not busy, selected) when the
// target can take output -- an open job, a file that can be opened for append (or created in
// its directory), a command that can be found and run, a PDF directory that can be written
// to -- and 0x18 (I/O error, selected, busy) when it cannot.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "printers/page.h"

namespace ferrolin::printers {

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
  // The paper FERROLIN_PAPER names ("letter" or "a4", any letter case); letter when it is
  // not set. False when it is set to anything else.
  static bool paperSetting(PaperSize& paper);

  int number() const { return number_; }
  std::string name() const { return "LPT" + std::to_string(number_ + 1); }
  const std::string& target() const { return target_; }
  bool isCommand() const { return !target_.empty() && target_[0] == '|'; }
  // "pdf:DIR" in any letter case; DIR empty is the current directory.
  bool isPdf() const;
  std::string pdfDirectory() const;
  // Binds the port to another target; a job still open is ended first.
  void setTarget(std::string target);

  std::uint8_t status();

  // Starts a job (ending one still open). 0, or a DOS error number (files) or the device
  // write fault (commands) when the target cannot take output.
  int open();
  // Writes bytes as they are. 0, or an I/O result number: 101 when the target's file system
  // is full, 160 for any other refusal. A port without an open job opens one first.
  int write(std::string_view bytes);
  // The same, telling how many of the bytes the target took before a failure (all of them
  // on success): a printout written a buffer at a time goes on from the first line not taken.
  int write(std::string_view bytes, std::size_t& taken);
  // Ends the job. 0, or 160 when the job could not be finished (a spooler that failed).
  int close();
  bool isOpen() const { return fd_ >= 0 || pdf_ != nullptr || commandPending_; }
  // Why the spooler of the job failed, or of the last job when it failed: the first line it
  // wrote to its error output ("lp: The printer or class does not exist."), in code page
  // 437 and cut to a screen line. Empty when it said nothing or nothing failed.
  const std::string& failureReason() const { return failureReason_; }
  // The reason as the screens show it, after the port's name ("LPT1: lp: ..."); empty
  // without one.
  std::string failureNotice() const {
    return failureReason_.empty() ? std::string() : name() + ": " + failureReason_;
  }

  // Names the job that is open, or the next one when none is: the kind of printout and its
  // number ("RO-1001-customer", "receipt-20417"). Only the PDF target uses it, for the name of
  // the file; letters, digits, "-", "_" and "." are kept, each run of anything else becomes
  // one "-". The name goes with the job: the job after it is unnamed again.
  void nameJob(std::string name);
  const std::string& jobName() const { return jobName_; }
  // The clock that dates the PDF jobs (the host clock unless set); it must outlive the port.
  void setClock(platform::Clock& clock) { clock_ = &clock; }
  // The paper of the PDF jobs from the next one on, instead of FERROLIN_PAPER.
  void setPaper(PaperSize paper) { paper_ = paper; }
  // The name of the last PDF file written, without the directory (for tests and tools).
  const std::string& lastPdfFile() const { return lastPdfFile_; }

  // Test seams. A status hook replaces the status the target would give; a write hook is
  // asked before every write and fails it with the number it returns (0 lets it through).
  void setStatusHook(std::function<std::uint8_t()> hook) { statusHook_ = std::move(hook); }
  void setWriteHook(std::function<int(std::string_view)> hook) { writeHook_ = std::move(hook); }

 private:
  struct PdfJob;

  std::uint8_t targetStatus() const;
  int openFile();
  int openCommand();
  int startCommand();
  void takeFailureReason();
  int openPdf();
  int closePdf();

  int number_;
  std::string target_;
  int fd_ = -1;
  bool broken_ = false;  // a write of this job has failed
  pid_t child_ = -1;
  bool commandPending_ = false;  // opened; the spooler starts with the first byte
  int errorFd_ = -1;             // the spooler's error output
  std::string failureReason_;
  std::unique_ptr<PdfJob> pdf_;
  std::string jobName_;
  platform::Clock* clock_ = nullptr;
  std::optional<PaperSize> paper_;
  std::string lastPdfFile_;
  std::function<std::uint8_t()> statusHook_;
  std::function<int(std::string_view)> writeHook_;
};

// The words of a spooler command line, split as described above.
std::vector<std::string> splitCommandLine(std::string_view line);
// The words of a job's spooler: each "%j" in its arguments replaced by the job's safe name.
std::vector<std::string> spoolerWords(std::string_view line, std::string_view jobName);
// A job's name as the PDF files and the spooler's %j get it: letters, digits, "-", "_" and
// "." kept, every other run one "-", "printout" when nothing is left.
std::string safeJobName(std::string_view name);
// The executable a command word names: a path with "/" as it stands, else searched on PATH.
// Empty when there is none that may be run.
std::string findExecutable(const std::string& word);
// The file name of a PDF job: the name made safe (or "printout"), the date and time, and
// from the second try on "-2", "-3" ...: "RO-1001-customer-20261224-0930.pdf".
std::string pdfFileName(std::string_view jobName, const platform::CalendarDate& date,
                        const platform::ClockTime& time, int attempt);

}  // namespace ferrolin::printers
