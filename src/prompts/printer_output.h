// What the prompts need of the printers: the BIOS status byte of a printer for the ready
// test, and the one printer output that every printout writes to, bound to "LPT1" or
// "LPT2". The program hands the prompts the platform's printer ports through
// PlatformPrinterDevice; tests give a fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrolin::printers {
class PrinterPort;
}  // namespace ferrolin::printers

namespace ferrolin::prompts {

// Status bits of the BIOS printer service: 0x90 is "selected and not busy" with no error,
// paper-out, time-out or acknowledge bit.
inline constexpr std::uint8_t kPrinterReadyStatus = 0x90;

class PrinterDevice {
 public:
  virtual ~PrinterDevice() = default;
  // The status byte of printer 0 (LPT1) or 1 (LPT2).
  virtual std::uint8_t status(int printerNumber) = 0;
  // Binds the printer output to "LPT1" or "LPT2" (closing it first if it is open).
  virtual void bind(const std::string& name) = 0;
  virtual const std::string& boundName() const = 0;
  // Opening starts a job, closing ends it. Results are I/O results: 0 is success.
  virtual int open() = 0;
  virtual int close() = 0;
  // Writes the bytes raw to the printer output; gives the I/O result.
  virtual int write(std::string_view bytes) = 0;
  // The same, telling how many of the bytes were taken before a failure (all on success).
  // A printer that cannot tell takes none of a write that failed.
  virtual int write(std::string_view bytes, std::size_t& taken) {
    const int result = write(bytes);
    taken = result == 0 ? bytes.size() : 0;
    return result;
  }
  // Names the printout that is open, or the next one opened when none is ("RO-1001-customer",
  // "receipt-20417"): a printer that keeps each printout as a file names the file by it.
  // Printers that do not keep files have no use for it.
  virtual void nameJob(const std::string& name) { (void)name; }
  // Why the printout failed as the printer's spooler said it ("LPT1: lp: The printer or class
  // does not exist."), shown with the printer error message; empty when there is nothing
  // more to say.
  virtual std::string failureReason() const { return {}; }
};

// The printer output on the platform's two ports. The ports belong to the program; the
// output starts bound to "LPT1".
class PlatformPrinterDevice final : public PrinterDevice {
 public:
  PlatformPrinterDevice(printers::PrinterPort& lpt1, printers::PrinterPort& lpt2);

  std::uint8_t status(int printerNumber) override;
  // "LPT1" or "LPT2" in any letter case; any other name leaves the binding as it is.
  void bind(const std::string& name) override;
  const std::string& boundName() const override { return name_; }
  int open() override;
  int close() override;
  int write(std::string_view bytes) override;
  int write(std::string_view bytes, std::size_t& taken) override;
  // Names the job on the bound port.
  void nameJob(const std::string& name) override;
  // The bound port's spooler's reason, after the port's name.
  std::string failureReason() const override;

 private:
  printers::PrinterPort& port(int number) { return number == 1 ? lpt2_ : lpt1_; }
  const printers::PrinterPort& port(int number) const { return number == 1 ? lpt2_ : lpt1_; }

  printers::PrinterPort& lpt1_;
  printers::PrinterPort& lpt2_;
  int bound_ = 0;
  std::string name_ = "LPT1";
};

// A printout's lines gathered and handed to the printer output a buffer at a time, so that
// a list of thousands of lines costs a few writes instead of one for each line. What the
// operator is asked about a failed write is still asked line by line: about the first line
// the printer did not take whole. The answer decides whether that line is written again
// (with everything after it) or given up, and the rest of the buffer is written again.
class PrintBuffer {
 public:
  // Told about a line the printer did not take (its text, the I/O result): true writes it
  // again, false gives it up.
  using LineRefused = std::function<bool(std::string_view line, int ioResult)>;
  // Up to kCapacity bytes are kept before they go out (a page of a list is about 5 KiB).
  static constexpr std::size_t kCapacity = 64 * 1024;

  PrintBuffer(PrinterDevice& printer, LineRefused refused);
  // Whatever is left goes out.
  ~PrintBuffer();
  PrintBuffer(const PrintBuffer&) = delete;
  PrintBuffer& operator=(const PrintBuffer&) = delete;

  // The text and CR LF, as one line.
  void line(std::string_view text);
  // Bytes without a line end, as one line of their own.
  void text(std::string_view bytes);
  // Everything gathered goes to the printer now. False when a line was given up since the
  // last flush.
  bool flush();
  // Whether every line so far reached the printer (a line given up did not).
  bool allTaken() const { return allTaken_; }

 private:
  void add(std::string_view bytes, std::size_t endLength);

  PrinterDevice& printer_;
  LineRefused refused_;
  std::string bytes_;
  std::vector<std::size_t> ends_;  // where each line ends in bytes_
  bool allTaken_ = true;
};

}  // namespace ferrolin::prompts
