// The scratch directory of one fuzzing process: made under the temp directory on first use
// and kept for the run, so that each input's files are written over the last one's.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace ferrolin::fuzzing {

inline const std::string& scratchDir(const char* prefix) {
  static const std::string dir = [prefix] {
    std::string t =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(t.data())) std::abort();
    return t;
  }();
  return dir;
}

}  // namespace ferrolin::fuzzing
