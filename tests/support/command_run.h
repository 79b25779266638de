// Running a command of the build (the file tool, the program) as a shell would, for tests
// that look at its exit code and what it printed.
#pragma once

#include <string>

namespace ferrolin::testing_support {

struct CommandRun {
  int exitCode = -1;  // -1 when it could not be run or did not end by itself
  std::string out;    // standard output and standard error as printed
};

CommandRun runCommand(const std::string& commandLine);

#ifdef FERROLIN_BUILD_DIR
// The file tool of this build with the arguments given.
inline CommandRun runFilesTool(const std::string& args) {
  return runCommand(std::string(FERROLIN_BUILD_DIR) + "/src/ferrolin-files " + args);
}
#endif

}  // namespace ferrolin::testing_support
