// The two-station probe: station A stores a changed repair order while station B, at the
// edit screen's search, asks for the same order. Both are the real program, each in a
// process of its own on the data directory, in real time (tones and pauses are waited). A
// watcher sees A's lock of RO_File taken and given back; the figure is the time from A's
// unlock to B's entry screen being ready, and how long A held the lock.
#pragma once

#include <string>
#include <vector>

#include "steps.h"

namespace shopbench {

struct ProbeRun {
  std::vector<double> heldMs;     // A's lock of RO_File, from taken to given back
  std::vector<double> goOnMs;     // from A's unlock to B's entry screen ready
  std::vector<double> bWaitedMs;  // B's search, from its key to its entry screen
  int questions = 0;              // lock questions B was asked (answered Enter, "Y")
  int missed = 0;                 // stores the other station did not meet locked (not counted)
  std::string failure;
};

ProbeRun runStationProbe(const std::string& dataDir, const std::string& helpDir,
                         const Probes& probes, int reps);

}  // namespace shopbench
