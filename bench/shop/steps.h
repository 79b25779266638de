// The steps measured, the probes they use (the same for the screens and for SQLite), and
// the run of the real screens.
#pragma once

#include <string>
#include <vector>

#include "shop_data.h"

namespace shopbench {

enum Step {
  kStartUp,
  kFindRoNumber,
  kCommonName,
  kRareName,
  kPageDown,
  kOpenFromList,
  kStoreChanged,
  kCreateForm,
  kStoreNew,
  kPrintCustomerRo,
  kFindPart,
  kBrowseParts,
  kCounterSale,
  kReorderList,
  kInventoryPrintout,
  kSequentialSearch,
  kStepCount
};

enum class StepKind { interactive, startUp, fullScan };

struct StepInfo {
  const char* id;     // the JSON name
  const char* title;  // the table's
  StepKind kind;
};
const StepInfo& stepInfo(int step);

// One line of the figures a measuring process hands back: "STEP n n ..." (samples) or
// "WSTEP n n ..." (the program's own waits).
struct SampleLine {
  bool waits = false;
  int step = 0;
  std::vector<double> numbers;
};
// One sample line: the step (after the prefix, "W" for waits), a number first if given, then
// the numbers in the printf format given.
std::string sampleLine(const std::string& prefix, int step, const std::string& first,
                       const std::vector<double>& numbers, const char* format);
// The sample lines of a text from offset `from` on; lines that name no step are passed over.
std::vector<SampleLine> sampleLines(const std::string& text, std::size_t from = 0);

// How often each step runs.
struct Repeats {
  int interactive = 200;
  int startUps = 20;
  int scans = 5;
  std::vector<bool> only;  // empty: every step; else the steps run (the others 0 times)
  int of(int step) const;
};

// The probes of one run: the i-th repetition of a step uses the i-th entry (cyclically).
struct Probes {
  std::vector<std::string> roNumbers;
  std::string commonPrefix;            // the first letters of the most common last name
  std::vector<std::string> rareNames;  // whole names with one to three orders
  std::vector<std::string> partNumbers;
  std::vector<std::string> descriptionPrefixes;
  std::string noSuchMake = "ZZ NO SUCH MAKE";  // the sequential search's criterion
  std::vector<std::string> newLicences;        // for the change of an order's licence
  int pageDowns = 3;                           // Page Downs after each common-name search

  static Probes from(const ShopFacts& facts, std::uint32_t seed);
  template <typename T>
  static const T& at(const std::vector<T>& v, int i) {
    return v[static_cast<std::size_t>(i) % v.size()];
  }
};

// The screens' figures: milliseconds per sample of each step; why the run failed, if it did.
struct ScreenRun {
  std::vector<std::vector<double>> samples;
  std::vector<std::vector<double>> waits;  // the program's own waits per sample, virtual ms
  std::vector<bool> available;             // false: the program has no such screen yet
  std::string failure;
};

// How the program runs: as a station among others on the directory (the program's
// default) or alone on it (--single), printing to a file (LPT1.PRN in the data directory,
// the default) or to a null device.
struct RunMode {
  bool station = true;
  bool nullPrinter = false;
  int run = 0;               // the run's place among several on the same data: its own new licences
  std::string name() const;  // "station", "single-user", with ", null printer"
};

// Drives the program over the data directory. The help file is looked for in helpDir.
ScreenRun runScreens(const std::string& dataDir, const std::string& helpDir, const Probes& probes,
                     const Repeats& repeats, const RunMode& mode);

}  // namespace shopbench
