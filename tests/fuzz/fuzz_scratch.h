// The scratch directory of one fuzzing process: made under the temp directory on first use,
// kept for the run, so that each input's files are written over the last one's, and removed
// when the run ends (a run that stops on a finding keeps it, with the input that made it).
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// Writes the bytes as the whole of the file at path (made or cut to them).
inline void writeInputFile(const std::string& path, const void* bytes, std::size_t n) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(n));
}

}  // namespace ferrolin::fuzzing
