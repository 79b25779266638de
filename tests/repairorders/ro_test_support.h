// Shared pieces of the repair-order and printing tests: a terminal that remembers every
// bottom-row text it was shown (the notices put row 25 back once they end), a printer that
// is never used, a scratch directory and the on-disk facts of a keyed table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/terminal.h"
#include "shell/printer_output.h"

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

class NoPrinter final : public shell::PrinterDevice {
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
