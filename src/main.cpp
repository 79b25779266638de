// Entry point: hands over to the program shell.
#include "shell/program/program.h"

int main(int argc, char** argv) {
  return ferrolin::runProgram(argc, argv);
}
