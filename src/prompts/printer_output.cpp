#include "prompts/printer_output.h"

#include "platform/printer.h"

namespace ferrolin::prompts {

PlatformPrinterDevice::PlatformPrinterDevice(platform::PrinterPort& lpt1,
                                             platform::PrinterPort& lpt2)
    : lpt1_(lpt1), lpt2_(lpt2) {}

std::uint8_t PlatformPrinterDevice::status(int printerNumber) {
  // The BIOS service knew printers 0 and 1 here; any other number has no printer behind it.
  if (printerNumber != 0 && printerNumber != 1) return platform::printerstatus::kNotReady;
  return port(printerNumber).status();
}

void PlatformPrinterDevice::bind(const std::string& name) {
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  int number = -1;
  if (upper == "LPT1") number = 0;
  if (upper == "LPT2") number = 1;
  if (number < 0) return;
  if (port(bound_).isOpen()) port(bound_).close();
  bound_ = number;
  name_ = upper;
}

int PlatformPrinterDevice::open() {
  return port(bound_).open();
}

int PlatformPrinterDevice::close() {
  return port(bound_).isOpen() ? port(bound_).close() : 0;
}

int PlatformPrinterDevice::write(std::string_view bytes) {
  return port(bound_).write(bytes);
}

void PlatformPrinterDevice::nameJob(const std::string& name) {
  port(bound_).nameJob(name);
}

}  // namespace ferrolin::prompts

namespace ferrolin::prompts {

std::string PlatformPrinterDevice::failureReason() const {
  return port(bound_).failureNotice();
}

}  // namespace ferrolin::prompts
