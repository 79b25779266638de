// "Miscellaneous System Info": memory, the operating-system version, free disk space, the
// record counts of RO_File and the current RO number. Right after RO_Nfile was created (the
// first-run flag is set) the same screen asks for the beginning RO number instead and writes
// the first RO-number record: the only place where RO numbering is started.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "keyfiles/keyfiles.h"
#include "platform/hostinfo.h"
#include "prompts/prompts.h"
#include "prompts/scrunit.h"
#include "repairorders/ro_files.h"

namespace ferrolin::ro {

// The host figures the screen shows; an empty one is shown as "Not Available".
struct SystemFigures {
  std::optional<std::int64_t> memoryAvailable;  // bytes
  std::optional<std::int64_t> largestBlock;     // bytes
  std::optional<platform::HostVersion> version;
  std::optional<std::int64_t> localFree;  // bytes free where the current directory lies
  std::optional<std::int64_t> dataFree;   // bytes free where the data directory lies
};

// The figures of this host for the given data directory.
SystemFigures readSystemFigures(const std::string& dataDirectory);

// A free-space figure as the screen writes it: kilobytes (integer division), or
// "Not Available".
std::string kilobytesText(const std::optional<std::int64_t>& bytes);

class SystemInfoScreen {
 public:
  SystemInfoScreen(RoFiles& roFiles, keyfiles::FileService& files, prompts::Scrunit& scr,
                   prompts::Prompts& prompts);

  // Where the figures come from (tests give their own); readSystemFigures by default.
  void setFigures(std::function<SystemFigures()> source) { figures_ = std::move(source); }

  // The screen; on a first run the starting-RO-number dialogue.
  void showSystemInfo();

  static constexpr const char* kTitle = "Miscellaneous System Data and RO Number Setting";
  // Row 25 while the screen waits after the starting number was accepted.
  static constexpr const char* kPushAnyKey = "Push any key to continue.";

 private:
  void systemLines();
  void fileLines();
  // Counts one figure of RO_File with the lock-conflict retry; 0 when it cannot be taken.
  std::int32_t countWithRetry(const std::function<std::int32_t()>& count);
  // False when the operator left with Esc.
  bool startingNumberDialogue();

  RoFiles& roFiles_;
  keyfiles::FileService& files_;
  prompts::Scrunit& scr_;
  prompts::Prompts& prompts_;
  std::function<SystemFigures()> figures_;
};

}  // namespace ferrolin::ro
