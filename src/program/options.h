// The command line: the program's own options are taken out first; every other parameter
// is looked at only for "TWO" (two-printer mode), so a data directory named like
// "twombly" given with --data cannot switch printers.
#pragma once

#include <string>
#include <vector>

namespace ferrolin::program {

struct Options {
  std::string dataDir;  // empty: the current directory
  bool mono = false;
  bool ascii = false;
  bool quiet = false;
  bool help = false;
  bool version = false;
  bool keys = false;       // list the terminal's key strings and the keys they give, then end
  std::string lpt1, lpt2;  // printer targets; empty: environment or default
  std::string paper;       // "letter" or "a4" for PDF printers; empty: environment or letter
  bool twoPrinters = false;
  bool single = false;  // the program alone on its data directory (no other stations)
  std::string error;    // set when the command line cannot be used
};

Options parseOptions(const std::vector<std::string>& args);
std::string usageText();

}  // namespace ferrolin::program
