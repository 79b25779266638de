// Our own data work of the interactive steps, alone, as a station: the same record-file calls
// the screens make for each step (the keyed search, the walk of one screen of the list and the
// records read for it; the locks, reads, writes and keys of a store, a printed order's stock
// and a sale, each written back), without the screens, timed with the same probes. Beside SQLite's
// query for the same data work it tells how much of a step is the screen.
#pragma once

#include <string>
#include <vector>

#include "steps.h"

namespace shopbench {

struct DataRun {
  std::vector<std::vector<double>> samples = std::vector<std::vector<double>>(kStepCount);
  std::string failure;
};

// Times the steps over the data directory as made (a station, no screens); the steps that
// change data change it, before the screens run.
DataRun runDataWork(const std::string& dataDir, const Probes& probes, const Repeats& repeats);

std::string dataText(const DataRun& run);
DataRun parseDataText(const std::string& text);

}  // namespace shopbench
