#include "shell/program/program.h"

#include <cstdio>

namespace ferrolin {
// Until the shell lands the program only shows the start-up line of the screen utilities.
int runProgram(int, char**) {
  std::puts("SCRUNIT VER-3.2.92");
  return 0;
}
}  // namespace ferrolin
