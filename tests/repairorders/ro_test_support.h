// Shared pieces of the repair-order and printing tests: a terminal that remembers every
// bottom-row text it was shown (the notices put row 25 back once they end), a printer that
// is never used, host files whose writes can be made to fail, and a scratch directory.
#pragma once

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "keyfiles/fileio.h"
#include "platform/terminal.h"
#include "prompts/printer_output.h"

namespace ferrolin::testing_support {

class RecordingTerminal final : public platform::Terminal {
 public:
  explicit RecordingTerminal(platform::HeadlessTerminal& inner) : inner_(inner) {}
  void present(const platform::CellBuffer& cells, const platform::CursorState& cursor) override;
  bool waitForKey(int timeoutMs) override { return inner_.waitForKey(timeoutMs); }
  void sound(int hz) override { inner_.sound(hz); }
  void noSound() override { inner_.noSound(); }
  void bell() override { inner_.bell(); }
  int textMode() const override { return inner_.textMode(); }
  void setTextMode(int mode) override { inner_.setTextMode(mode); }

  // Every distinct text row 25 showed, trimmed of trailing blanks, in order.
  const std::vector<std::string>& bottomRows() const { return bottom_; }
  bool sawBottom(const std::string& prefix) const;
  // Every distinct text row 1 showed (the fatal abort writes there).
  bool sawTop(const std::string& prefix) const;

 protected:
  KeyCode takeKey() override { return inner_.readKey(); }

 private:
  platform::HeadlessTerminal& inner_;
  std::vector<std::string> bottom_;
  std::vector<std::string> top_;
};

class NoPrinter final : public prompts::PrinterDevice {
 public:
  std::uint8_t status(int) override { return 0x90; }
  void bind(const std::string& name) override { name_ = name; }
  const std::string& boundName() const override { return name_; }
  int open() override { return 0; }
  int close() override { return 0; }
  int write(std::string_view) override { return 0; }

 private:
  std::string name_ = "LPT1";
};

// Host files, with writes that fail (as a drive that is not ready) while a count runs down.
class FlakyIo final : public keyfiles::FileIo {
 public:
  int failWrites = 0;
  int open(const std::string& p, Mode m) override { return host().open(p, m); }
  int close(int h) override { return host().close(h); }
  long long read(int h, void* b, std::size_t n, long long o) override {
    return host().read(h, b, n, o);
  }
  long long write(int h, const void* b, std::size_t n, long long o) override {
    if (failWrites > 0) {
      --failWrites;
      return -EIO;
    }
    return host().write(h, b, n, o);
  }
  long long size(int h) override { return host().size(h); }
  int truncate(int h, long long l) override { return host().truncate(h, l); }
  int commit(int h) override { return host().commit(h); }
  int remove(const std::string& p) override { return host().remove(p); }
  int rename(const std::string& f, const std::string& t) override { return host().rename(f, t); }
  std::string find(const std::string& p) override { return host().find(p); }

 private:
  static keyfiles::HostFileIo& host() { return keyfiles::HostFileIo::instance(); }
};

// A fresh directory under the system's temporary directory, removed afterwards.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::vector<std::uint8_t> readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace ferrolin::testing_support
