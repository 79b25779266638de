/*
 * Turns the words of the command line into an Options record and supplies the usage text. The
 * words are walked once from left to right, and an option that takes a value uses up the following
 * word unless the value is attached with "=". The first error ends the walk and is left in the
 * error field, while the fields set before it keep their values, so a caller has to look at error
 * before using the rest.
 */
#include "program/options.h"


#include "printers/page.h"
#include "values/letter_case.h"

namespace ferrolin::program {

namespace {
// The match may lie anywhere in the word: "network" becomes "NETWORK" and counts as holding TWO.
bool containsTwo(std::string_view s) {
  return upperCased(s).find("TWO") != std::string::npos;
}
}  // namespace

Options parseOptions(const std::vector<std::string>& args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the value after the first "=", so --lpt1=a=b gives "a=b". Otherwise it takes the next
    // word, whatever that looks like, and moves the loop's index on so that the word is not
    // examined again as a parameter.
    auto value = [&](std::string& into) {
      auto eq = a.find('=');
      if (eq != std::string::npos) {
        into = a.substr(eq + 1);
      } else if (i + 1 < args.size()) {
        into = args[++i];
      } else {
        o.error = "Option " + a + " needs a value.";
      }
      // Catches --data= and an empty word after the option. An empty field can thus keep its
      // meaning of "not given".
      if (o.error.empty() && into.empty()) o.error = "Option " + a + " needs a value.";
    };
    // Accepts the bare name or the name directly followed by "=". A mere common beginning is not
    // enough: --database is not taken for --data.
    auto is = [&](const char* name) {
      std::string n(name);
      return a == n || a.rfind(n + "=", 0) == 0;
    };
    if (is("--data")) {
      value(o.dataDir);
    } else if (is("--lpt1")) {
      value(o.lpt1);
    } else if (is("--lpt2")) {
      value(o.lpt2);
    } else if (is("--paper")) {
      value(o.paper);
      // The parsed size is needed only for the check; o.paper keeps the text as typed. Testing
      // error first keeps the message about a missing value from being replaced by this one.
      printers::PaperSize size;
      if (o.error.empty() && !printers::parsePaperSize(o.paper, size))
        o.error = "Option --paper takes letter or a4, not \"" + o.paper + "\".";
    } else if (a == "--mono") {
      o.mono = true;
    } else if (a == "--ascii") {
      o.ascii = true;
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (a == "--single") {
      o.single = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--keys") {
      o.keys = true;
    } else if (a.rfind("-", 0) == 0 && !containsTwo(a)) {
      // A word that looks like an option but is none (a typo such as --dta, or -V) must not
      // start the program somewhere else than the operator meant. One that holds TWO
      // ("--two") still selects two-printer mode, as every parameter holding it always has.
      o.error = "Unknown option " + a + ".";
    } else if (containsTwo(a)) {
      // Every other parameter, whatever it looks like, only counts for "TWO"; the rest are
      // ignored.
      o.twoPrinters = true;
    }
    // Stopping here keeps a later word from overwriting the first message.
    if (!o.error.empty()) break;
  }
  return o;
}

// The options, defaults and exit codes are written out by hand, so a change in parseOptions has to
// be repeated here.
std::string usageText() {
  return "Usage: ferrolin [options] [TWO]\n"
         "Repair orders and parts inventory for the shop, on an 80 x 25 text screen.\n"
         "\n"
         "Options:\n"
         "  --data DIR    use DIR as the data directory (default: the current directory)\n"
         "  --mono        black-and-white screen (text mode 7)\n"
         "  --ascii       plain ASCII frames for terminals without line drawing\n"
         "  --quiet       no terminal bell for tones and beeps\n"
         "  --lpt1 TARGET printer LPT1: a file to append to, |command, or pdf:DIR for a\n"
         "                PDF file per printout in DIR (default LPT1.PRN); %j in a\n"
         "                command is the printout's name: \"|lp -t %j -d shop\"\n"
         "  --lpt2 TARGET printer LPT2, the same way (default LPT2.PRN)\n"
         "  --paper SIZE  paper of the PDF printers: letter (default) or a4\n"
         "  --single      this program alone on the data directory: no other program may\n"
         "                start on it (without it, the service desk and the parts counter\n"
         "                share it, each program a station of its own)\n"
         "  --help        this text\n"
         "  --version     the version\n"
         "  --keys        the key strings of this terminal (TERM) and the key each gives\n"
         "\n"
         "A parameter containing TWO (any letter case) selects two-printer mode: the\n"
         "mechanics order goes to LPT2, the customer repair order stays on LPT1.\n"
         "Printers can also be set with FERROLIN_LPT1 and FERROLIN_LPT2, the paper with\n"
         "FERROLIN_PAPER.\n"
         "A value may also follow its option after \"=\": --data=DIR, --lpt1=TARGET.\n"
         "Keys: Esc followed quickly by 1..9, 0 gives F1..F10 on terminals that do not\n"
         "pass function keys.\n"
         "\n"
         "Exit codes: 0 orderly shutdown, 1 help file cannot be loaded, 2 fatal error or\n"
         "a command line that cannot be used (an unknown option, a missing value).\n"
         "See ferrolin(1).\n";
}

}  // namespace ferrolin::program
