// The parts routines on a headless terminal in virtual time, as a fuzz target drives them:
// the screen utilities, the prompts with the tests' printer, a started record-file service
// and a parts state whose files live in the given directory.
#pragma once

#include <string>

#include "keyfiles/keyfiles.h"
#include "parts/state.h"
#include "platform/clock.h"
#include "platform/terminal.h"
#include "prompts/prompts.h"
#include "prompts/scrunit.h"
#include "support/test_devices.h"
#include "ui/console.h"

namespace ferrolin::fuzzing {

struct PartsRig {
  explicit PartsRig(const std::string& dataDir) {
    st.dataDir = dataDir;
    files.startFileService(false, 100000, 10);  // as the program has it for the parts unit
  }

  platform::VirtualClock clock{{1995, 3, 5, 0}, {9, 7, 0, 0}};
  platform::HeadlessTerminal term{clock};
  ui::Console con{term, clock};
  prompts::Scrunit scr{con};
  testing_support::TestPrinter printer;
  keyfiles::FileService files{keyfiles::FileServiceOptions{nullptr, 1u << 20, false}};
  prompts::Prompts prompts{scr, files, printer};
  parts::PartsState st;
  parts::PartsContext cx{scr, prompts, files, st};
};

}  // namespace ferrolin::fuzzing
