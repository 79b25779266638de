// The program: command line, start-up, main loop, shutdown. Returns the exit code.
#pragma once

namespace ferrolin {
int runProgram(int argc, char** argv);
}
