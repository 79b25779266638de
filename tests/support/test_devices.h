// Stand-ins for the devices of the tests: the printer, and host files whose writes fail (as a
// drive that is not ready, or a full disk) while a count runs down, or that cannot be opened
// (no permission, a read-only disk).
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "keyfiles/fileio.h"
#include "printers/port.h"
#include "prompts/printer_output.h"

namespace ferrolin::testing_support {

// The printer of the tests: each port ready or not as the test sets it; every status read,
// job, printout name, write and byte kept; writes that fail, or take only part of their
// bytes, as the test plans them.
class TestPrinter final : public prompts::PrinterDevice {
 public:
  // ---- readiness: the status byte of each port (0 LPT1, 1 LPT2) --------------------------
  bool ready[2] = {true, true};  // ready, or "not ready" as a port without a target shows
  // When set, gives the status instead: of the port, at the read-th read (counted from 0).
  std::function<std::uint8_t(int port, int read)> statusOf;
  int statusReads = 0;
  std::vector<int> statusPorts;  // the port of each read

  // ---- writes --------------------------------------------------------------------------
  struct PlannedWrite {
    std::size_t takes;  // bytes taken (all when more than the write holds)
    int result;         // the I/O result, 0 success
  };
  static constexpr int kWriteFault = 160;
  static constexpr std::size_t kWhole = static_cast<std::size_t>(-1);
  // One per write, then every write is taken whole.
  std::deque<PlannedWrite> plan;
  // The next writes give these results in turn, each taking all its bytes on 0 and none
  // otherwise.
  void planResults(std::initializer_list<int> results) {
    for (int r : results) plan.push_back({r == 0 ? kWhole : 0, r});
  }
  // The next n writes fail with the result, taking nothing.
  void failWrites(int n, int result = kWriteFault) {
    for (int i = 0; i < n; ++i) plan.push_back({0, result});
  }

  // ---- what it was given ---------------------------------------------------------------
  std::string lpt1, lpt2;             // the bytes each port took
  std::string printed;                // the bytes taken, whichever port
  std::vector<std::string> writes;    // every write as it was offered, taken or not
  std::vector<std::string> jobs;      // the port bound when each job was opened
  std::vector<std::string> jobNames;  // the printouts named, in order
  int closes = 0;
  int closeResult = 0;  // what ending a job gives (a spooler that exited badly: not 0)
  std::string reason;   // what its spooler says of a failure

  std::uint8_t status(int port) override {
    statusPorts.push_back(port);
    const int read = statusReads++;
    if (statusOf) return statusOf(port, read);
    return ready[port == 1 ? 1 : 0] ? prompts::kPrinterReadyStatus
                                    : printers::printerstatus::kNotReady;
  }
  void bind(const std::string& name) override { name_ = name; }
  const std::string& boundName() const override { return name_; }
  int open() override {
    jobs.push_back(name_);
    return 0;
  }
  int close() override {
    ++closes;
    return closeResult;
  }
  void nameJob(const std::string& name) override { jobNames.push_back(name); }
  std::string failureReason() const override { return reason; }
  int write(std::string_view bytes) override {
    std::size_t taken = 0;
    return write(bytes, taken);
  }
  int write(std::string_view bytes, std::size_t& taken) override {
    writes.emplace_back(bytes);
    PlannedWrite w{bytes.size(), 0};
    if (!plan.empty()) {
      w = plan.front();
      plan.pop_front();
    }
    taken = std::min(w.takes, bytes.size());
    const std::string_view took = bytes.substr(0, taken);
    printed.append(took);
    (name_ == "LPT2" ? lpt2 : lpt1).append(took);
    return w.result;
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
