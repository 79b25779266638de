// What the prompts need of the printers: the BIOS status byte of a printer for the ready
// test, and the one printer output that every printout writes to, bound to "LPT1" or
// "LPT2". The program hands the prompts the platform's printer ports through
// PlatformPrinterDevice; tests give a fake.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ferrolin::platform {
class PrinterPort;
}  // namespace ferrolin::platform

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
  PlatformPrinterDevice(platform::PrinterPort& lpt1, platform::PrinterPort& lpt2);

  std::uint8_t status(int printerNumber) override;
  // "LPT1" or "LPT2" in any letter case; any other name leaves the binding as it is.
  void bind(const std::string& name) override;
  const std::string& boundName() const override { return name_; }
  int open() override;
  int close() override;
  int write(std::string_view bytes) override;
  // Names the job on the bound port.
  void nameJob(const std::string& name) override;
  // The bound port's spooler's reason, after the port's name.
  std::string failureReason() const override;

 private:
  platform::PrinterPort& port(int number) { return number == 1 ? lpt2_ : lpt1_; }
  const platform::PrinterPort& port(int number) const { return number == 1 ? lpt2_ : lpt1_; }

  platform::PrinterPort& lpt1_;
  platform::PrinterPort& lpt2_;
  int bound_ = 0;
  std::string name_ = "LPT1";
};

}  // namespace ferrolin::prompts
