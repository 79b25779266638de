// The crash test's driver: runs the seeded workload on the tables in a directory until it is
// killed. Before each change it writes "B table change number version" to the log, and
// after the change's flush "E"; the log is written unbuffered, so what it says reached the
// kernel before the files changed.
//   crash_driver DIR SEED
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "workload.h"

using namespace ferrolin;
using namespace ferrolin::crashtest;

namespace {

void say(int fd, const std::string& s) {
  if (::write(fd, s.data(), s.size()) != static_cast<ssize_t>(s.size())) std::_Exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string dir = argv[1];
  std::uint64_t seed = std::strtoull(argv[2], nullptr, 10) | 1;
  const int log = ::open((dir + "/workload.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (log < 0) return 2;
  // SIGKILL keeps what reached the kernel; committing would only slow the workload down.
  keyfiles::FileService files{keyfiles::FileServiceOptions{nullptr, 0, false}};
  files.startFileService(false, 100000, 10);
  keyfiles::FileblockHandle fb[2] = {nullptr, nullptr};
  for (Table t : {Table::Ro, Table::Parts}) {
    const tables::TableRule& rule = ruleOf(t);
    files.createFileblock(baseOf(dir, t), rule.recordLength, rule.keyCount, rule.keyDescription());
    files.openFileblock(fb[static_cast<int>(t)], baseOf(dir, t), false, false, false, true);
    if (!files.fileServiceOk()) return 2;
  }
  say(log, "ready\n");
  Contents state[2];
  for (;;) {
    const Step s = nextStep(seed, state);
    say(log, "B " + std::to_string(static_cast<int>(s.table)) + " " + static_cast<char>(s.change) +
                 " " + std::to_string(s.number) + " " + std::to_string(s.version) + "\n");
    if (!perform(files, fb, s, state)) return 1;
    applyStep(state, s);
    say(log, "E\n");
  }
}
