// The fixture of the program tests: the whole program on a headless terminal in virtual time
// with a scratch data directory and a small help file, driven by a dialogue script. Each
// step waits until its text is on the screen and then types its keys, so a test states what
// the operator sees and answers, in order; a step whose text never shows fails the test.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/terminal.h"
#include "program/program.h"
#include "support/file_bytes.h"
#include "support/scratch_dir.h"
#include "support/test_terminal.h"

namespace ferrolin::program::testing {

using testing_support::TestTerminal;
using testing_support::padded;
using testing_support::ScratchDir;
using testing_support::typed;

struct ProgramFixture : ::testing::Test {
  ScratchDir dir;
  std::filesystem::path helpDir;  // where the help file lies (not the data directory)
  platform::VirtualClock clock;
  platform::HeadlessTerminal term{clock};
  TestTerminal dialogue{term};
  std::unique_ptr<Program> program;

  ProgramFixture();
  // The small files of a shop that has run before (invoice number, parts settings), so
  // that start-up asks only what a test is about.
  void writeSmallFiles();
  ProgramSettings settings() const;
  Program& make();
  // run() of the program; the exit code (of ProgramExit too). A script that ran out fails
  // the test, naming the step that never came.
  int runProgram(std::string* why = nullptr);
  // The program started (services and start-up) in a directory that has all its files, with
  // the given starting RO number.
  Program& startedWithData(const std::string& startingNumber = "1000");

  std::string row(int r) const { return term.rowText(r); }
  // The screens presented since the last make().
  int firstScreenOfRun = 0;
  std::uintmax_t fileSize(const std::string& name) const;
  std::vector<std::uint8_t> fileBytes(const std::string& name) const;
};

}  // namespace ferrolin::program::testing
