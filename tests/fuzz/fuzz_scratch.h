// The scratch directory of one fuzzing process: made under the temp directory on first use,
// kept for the run, so that each input's files are written over the last one's, and removed
// when the run ends (a run that stops on a finding keeps it, with the input that made it).
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace ferrolin::fuzzing {

class ScratchDirOfRun {
 public:
  explicit ScratchDirOfRun(const char* prefix)
      : path_(
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string()) {
    if (!::mkdtemp(path_.data())) std::abort();
  }
  ~ScratchDirOfRun() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDirOfRun(const ScratchDirOfRun&) = delete;
  ScratchDirOfRun& operator=(const ScratchDirOfRun&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline const std::string& scratchDir(const char* prefix) {
  static const ScratchDirOfRun dir(prefix);
  return dir.path();
}

}  // namespace ferrolin::fuzzing
