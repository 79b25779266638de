// Stand-ins for the devices a screen test does not want: a printer that is always ready and
// keeps nothing, and host files whose writes fail (as a drive that is not ready, or a full
// disk) while a count runs down, or that cannot be opened (no permission, a read-only disk).
#pragma once

#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "keyfiles/fileio.h"
#include "prompts/printer_output.h"

namespace ferrolin::testing_support {

class NoPrinter final : public prompts::PrinterDevice {
 public:
  std::uint8_t status(int) override { return prompts::kPrinterReadyStatus; }
  void bind(const std::string& name) override { name_ = name; }
  const std::string& boundName() const override { return name_; }
  int open() override { return 0; }
  int close() override { return 0; }
  int write(std::string_view) override { return 0; }

 private:
  std::string name_ = "LPT1";
};

// A printer that keeps what each port was sent; writes fail while failWrites counts down.
class RecordingPrinter final : public prompts::PrinterDevice {
 public:
  std::uint8_t statusByte = prompts::kPrinterReadyStatus;
  int failWrites = 0;
  std::string lpt1, lpt2;             // the bytes each port received
  int jobs = 0;                       // jobs opened
  std::vector<std::string> jobNames;  // the names given to jobs, in order

  std::uint8_t status(int) override { return statusByte; }
  void bind(const std::string& name) override { name_ = name; }
  const std::string& boundName() const override { return name_; }
  int open() override {
    ++jobs;
    return 0;
  }
  int close() override { return 0; }
  void nameJob(const std::string& name) override { jobNames.push_back(name); }
  int write(std::string_view bytes) override {
    if (failWrites > 0) {
      --failWrites;
      return 160;  // device write fault
    }
    (name_ == "LPT2" ? lpt2 : lpt1).append(bytes);
    return 0;
  }

 private:
  std::string name_ = "LPT1";
};

class FlakyIo final : public keyfiles::FileIo {
 public:
  // Writes fail with -writeErrno while failWrites runs down; with failWritesTo set, only
  // writes to files whose names end so count.
  int failWrites = 0;
  int writeErrno = EIO;
  std::string failWritesTo;
  // Opening a file whose name ends with failOpenName fails with -failOpenErrno (as a file
  // without permission or on a read-only disk).
  std::string failOpenName;
  int failOpenErrno = EACCES;

  int open(const std::string& p, Mode m) override {
    if (!failOpenName.empty() && endsWith(p, failOpenName)) return -failOpenErrno;
    const int h = host().open(p, m);
    if (h >= 0) names_[h] = p;
    return h;
  }
  int close(int h) override { return host().close(h); }
  long long read(int h, void* b, std::size_t n, long long o) override {
    return host().read(h, b, n, o);
  }
  long long write(int h, const void* b, std::size_t n, long long o) override {
    if (failWrites > 0 && (failWritesTo.empty() || endsWith(names_[h], failWritesTo))) {
      --failWrites;
      return -writeErrno;
    }
    return host().write(h, b, n, o);
  }
  long long size(int h) override { return host().size(h); }
  int truncate(int h, long long l) override { return host().truncate(h, l); }
  int commit(int h) override { return host().commit(h); }
  int remove(const std::string& p) override { return host().remove(p); }
  int rename(const std::string& f, const std::string& t) override { return host().rename(f, t); }
  std::string find(const std::string& p) override { return host().find(p); }
  int shareAccess(int h, const std::string& like, unsigned withheld) override {
    return host().shareAccess(h, like, withheld);
  }

 private:
  static bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  }
  static keyfiles::HostFileIo& host() { return keyfiles::HostFileIo::instance(); }
  std::map<int, std::string> names_;
};

}  // namespace ferrolin::testing_support
