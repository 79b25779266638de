/*
 * Routes printer calls to whichever of two ports is bound, and gathers printout lines into large
 * writes. Lines collect in one string with their end offsets beside it; a full buffer, an explicit
 * flush or destruction sends them through the printer device. When a write fails, the offsets show
 * which line to ask the callback about.
 */
#include "prompts/printer_output.h"

#include "printers/port.h"
#include "values/letter_case.h"

namespace ferrolin::prompts {

PlatformPrinterDevice::PlatformPrinterDevice(printers::PrinterPort& lpt1,
                                             printers::PrinterPort& lpt2)
    : lpt1_(lpt1), lpt2_(lpt2) {}

std::uint8_t PlatformPrinterDevice::status(int printerNumber) {
  // The BIOS service knew printers 0 and 1 here; any other number has no printer behind it.
  if (printerNumber != 0 && printerNumber != 1) return printers::printerstatus::kNotReady;
  return port(printerNumber).status();
}

// Binding again to the name already bound also closes its open port, ending that job.
void PlatformPrinterDevice::bind(const std::string& name) {
  const std::string upper = upperCased(name);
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

int PlatformPrinterDevice::write(std::string_view bytes, std::size_t& taken) {
  return port(bound_).write(bytes, taken);
}

void PlatformPrinterDevice::nameJob(const std::string& name) {
  port(bound_).nameJob(name);
}

// ---- a printout a buffer at a time ---------------------------------------------------------

PrintBuffer::PrintBuffer(PrinterDevice& printer, LineRefused refused)
    : printer_(printer), refused_(std::move(refused)) {}

// May still call the refusal callback, so the printer and whatever the callback uses must outlive
// this buffer.
PrintBuffer::~PrintBuffer() {
  flush();
}

void PrintBuffer::line(std::string_view text) {
  add(text, 2);
}

void PrintBuffer::text(std::string_view bytes) {
  add(bytes, 0);
}

void PrintBuffer::add(std::string_view bytes, std::size_t endLength) {
  // With 65530 bytes held, a 4-byte line plus CR LF just fits, while a 5-byte one flushes first. A
  // line larger than the capacity goes whole into an empty buffer.
  if (!bytes_.empty() && bytes_.size() + bytes.size() + endLength > kCapacity) flush();
  bytes_.append(bytes);
  if (endLength) bytes_.append("\r\n");
  ends_.push_back(bytes_.size());
}

// Example: ends 4, 8, 12 and a failure after 6 bytes. Line one is done and line two is asked
// about; a retry resends from offset 4, giving up continues from 8.
bool PrintBuffer::flush() {
  bool whole = true;
  std::size_t first = 0;  // the first line not yet written
  while (first < ends_.size()) {
    const std::size_t from = first == 0 ? 0 : ends_[first - 1];
    std::size_t taken = 0;
    const int result =
        printer_.write(std::string_view(bytes_).substr(from, bytes_.size() - from), taken);
    if (result == 0) break;
    // The lines taken whole stay printed; the question is about the one after them.
    while (first < ends_.size() && ends_[first] <= from + taken) ++first;
    // A failure with every byte taken leaves no line to ask about, and ends_[first] would be out
    // of range.
    if (first == ends_.size()) break;
    const std::size_t start = first == 0 ? 0 : ends_[first - 1];
    std::string_view refusedLine = std::string_view(bytes_).substr(start, ends_[first] - start);
    if (refusedLine.size() >= 2 && refusedLine.substr(refusedLine.size() - 2) == "\r\n")
      refusedLine.remove_suffix(2);
    // Without a callback the line is given up.
    if (refused_ && refused_(refusedLine, result)) continue;
    whole = false;
    ++first;
  }
  bytes_.clear();
  ends_.clear();
  if (!whole) allTaken_ = false;
  return whole;
}

}  // namespace ferrolin::prompts

namespace ferrolin::prompts {

std::string PlatformPrinterDevice::failureReason() const {
  return port(bound_).failureNotice();
}

}  // namespace ferrolin::prompts
