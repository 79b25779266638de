// Entry point: hands over to the program shell.
#include "program/program.h"

int main(int argc, char** argv) {
  return ferrolin::runProgram(argc, argv);
}
