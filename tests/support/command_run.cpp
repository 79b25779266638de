/*
 * Runs a shell command line to its end and collects its output and exit code.
 */
#include "support/command_run.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

namespace ferrolin::testing_support {

CommandRun runCommand(const std::string& commandLine) {
  CommandRun r;
  // Standard error is joined to standard output because popen reads only the latter.
  FILE* p = ::popen((commandLine + " 2>&1").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) r.out.append(buf.data(), n);
  const int st = ::pclose(p);
  // A command ended by a signal has no exit status, so it gives -1.
  r.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace ferrolin::testing_support
