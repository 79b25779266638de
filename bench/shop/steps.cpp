/*
 * Measures the shop program by playing a scripted operator against it: a script entry pairs a text
 * to wait for with the keys to press then, and entries that carry a step yield samples. runScreens
 * takes the data directory's lock, times start-ups in programs of their own, then queues one long
 * script for the other steps and plays it in a single program. The script is a chain, so the keys
 * of an entry must lead to the screen the next one waits for. Probes and Repeats supply what is
 * typed and how often; sampleLine and sampleLines turn figures into text lines and back.
 */
#include "steps.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include "platform/clock.h"
#include "platform/datadir_lock.h"
#include "platform/exit.h"
#include "platform/keys.h"
#include "program/program.h"
#include "screen_driver.h"

namespace shopbench {

// No separator is added between the numbers, so the format must bring its own: prefix "W", step 3,
// no first, number 1.5 and format " %.1f" give "W3 1.5" and a newline. A number that prints longer
// than 31 characters is cut.
std::string sampleLine(const std::string& prefix, int step, const std::string& first,
                       const std::vector<double>& numbers, const char* format) {
  std::string out = prefix + std::to_string(step);
  if (!first.empty()) out += " " + first;
  char b[32];
  for (double v : numbers) {
    std::snprintf(b, sizeof b, format, v);
    out += b;
  }
  return out + "\n";
}

// Reads back what sampleLine writes with an empty or "W" prefix: "W3 1.5 2" becomes waits, step 3,
// numbers 1.5 and 2. A number passed to sampleLine as first has no mark of its own and comes back
// as numbers[0].
std::vector<SampleLine> sampleLines(const std::string& text, std::size_t from) {
  std::vector<SampleLine> lines;
  std::size_t pos = from;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // A last line without a newline still counts; pos then lands one past the end of the text,
    // which ends the loop.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    const char* p = line.c_str();
    char* next = nullptr;
    SampleLine l;
    l.waits = *p == 'W';
    if (l.waits) ++p;
    const long step = std::strtol(p, &next, 10);
    // next == p means no digits stood there. The range check lets callers index arrays of
    // kStepCount entries with the step.
    if (next == p || step < 0 || step >= kStepCount) continue;
    l.step = static_cast<int>(step);
    p = next;
    for (;;) {
      // strtod skips leading blanks and leaves next at p when no number follows, so the first word
      // that is not a number ends the line's figures without an error.
      const double v = std::strtod(p, &next);
      if (next == p) break;
      l.numbers.push_back(v);
      p = next;
    }
    lines.push_back(std::move(l));
  }
  return lines;
}

using namespace ferrolin;

namespace {

// clang-format off
const StepInfo kSteps[kStepCount] = {
    {"startup",             "start-up to the main menu",            StepKind::startUp},
    {"find_ro_number",      "find by RO number",                    StepKind::interactive},
    {"name_common",         "last-name prefix, common name, list",  StepKind::interactive},
    {"name_rare",           "last-name prefix, rare name, list",    StepKind::interactive},
    {"list_page_down",      "Page Down in the list",                StepKind::interactive},
    {"open_from_list",      "open a repair order from the list",    StepKind::interactive},
    {"store_changed",       "store a changed repair order",         StepKind::interactive},
    {"create_form",         "create: the new repair order's screen", StepKind::interactive},
    {"store_new",           "create: store the new repair order",   StepKind::interactive},
    {"print_customer_ro",   "print the customer repair order",      StepKind::interactive},
    {"find_part",           "find a part by number",                StepKind::interactive},
    {"browse_parts",        "browse parts by description",          StepKind::interactive},
    {"counter_sale",        "counter sale of 3 parts with receipt", StepKind::interactive},
    {"reorder_list",        "the reorder list",                     StepKind::fullScan},
    {"inventory_printout",  "inventory printout of every part",     StepKind::fullScan},
    {"sequential_search",   "sequential search over every order",   StepKind::fullScan},
};
// clang-format on

// What the screens show when they are ready for the operator.
constexpr const char* kMainMenu = "Dupicate an Existing Customer to a New Repair Order";
// The script finds its place by these texts, so a change of wording on a screen must be repeated
// here or the script stops at that point.
constexpr const char* kSearchForm = "Push \"END\" to start your search";
constexpr const char* kList = "<END>Select Item  <Esc>Quit";
constexpr const char* kEntryScreen =
    "Push:<F4>=Print Mechanics Order;<F6>=Print Repair Order;<END>=Store;<ESC>=Abort";
constexpr const char* kCreateScreen = "CREATE New Repair Order Screen";
constexpr const char* kNoMatch = "No Match found for this key...*";
constexpr const char* kPartsMenu = "Quit and Return to Main_Menu";
constexpr const char* kPartNumberField = "Enter the full part number, including the prefix";
constexpr const char* kPartFound = "Enter the quantity for this sale.";
constexpr const char* kDescriptionField = "Enter the Description of the Part.";
constexpr const char* kPartsBrowse = "BROWSE For Parts Screen";
// The trailing blank is needed: the counter sale appends the part's place, giving "Transaction #
// 1" to "Transaction # 3".
constexpr const char* kTransaction = "Transaction # ";
constexpr const char* kSaleOptions = "\"P\"=Process Parts";
constexpr const char* kReceiptWaiting = "Receipt/Invoice waiting to print.";
constexpr const char* kReceiptHeader = "Header Information";
constexpr const char* kReceiptPrinted = "Did the receipt print OK";
constexpr const char* kToPrinter = "Send output to PRINTER (Y/N)?";
constexpr const char* kPrintSelection = "Print Selection Screen";
constexpr int kClasses = 16;

// Search-form fields from the RO number: last name 1 Tab, make/model 6.
std::vector<KeyCode> tabs(int n) {
  return std::vector<KeyCode>(static_cast<std::size_t>(n), keys::Tab);
}

// Both printers go to the same kind of target, so a null-printer run leaves no printer files in
// the data directory.
program::ProgramSettings settingsFor(const std::string& dataDir, const std::string& helpDir,
                                     const RunMode& mode, int station) {
  program::ProgramSettings s;
  s.dataDirectory = dataDir;
  s.lpt1 = mode.nullPrinter ? "/dev/null" : dataDir + "/LPT1.PRN";
  s.lpt2 = mode.nullPrinter ? "/dev/null" : dataDir + "/LPT2.PRN";
  s.helpSearch.currentDir = helpDir;
  s.station = station;
  return s;
}

// The program as main() sets it up.
void setUpAsMain(program::Program& p) {
  p.installRepairOrderFunctions();
  p.installCounterFunctions();
}

// Runs the program until its script is played; the failure, if any.
std::string play(program::Program& p, ScriptTerminal& term, platform::HeadlessTerminal& headless) {
  // An empty result means success, which takes two things: run() returns normally and no script
  // entry is left over. An exit by exception counts as a failure even if the script was finished.
  try {
    p.run();
  } catch (const ProgramExit& e) {
    return std::string("the program ended: ") + e.what();
  } catch (const KeyScriptEnded&) {
    return "the program waited for a key; the next step waited for \"" + term.nextText() +
           "\"; the screen:\n" + headless.screenText();
  }
  if (term.actionsLeft() > 0)
    return "the program ended before \"" + term.nextText() + "\"; the screen:\n" +
           headless.screenText();
  return "";
}

}  // namespace

// The table is indexed by the enum value, so kSteps must keep the order of Step, and step must lie
// from 0 to kStepCount - 1.
const StepInfo& stepInfo(int step) {
  return kSteps[step];
}

// A non-empty only needs an entry for every step, since it is indexed by the step itself. A count
// of 0 makes the step's loop in runScreens queue nothing.
int Repeats::of(int step) const {
  if (!only.empty() && !only[static_cast<std::size_t>(step)]) return 0;
  switch (stepInfo(step).kind) {
    case StepKind::startUp:
      return startUps;
    case StepKind::fullScan:
      return scans;
    case StepKind::interactive:
      break;
  }
  return interactive;
}

// The same facts and seed give the same probes, because the generator's sequence is fixed by the
// C++ standard and its raw values are used.
Probes Probes::from(const ShopFacts& facts, std::uint32_t seed) {
  Probes p;
  p.roNumbers = facts.roNumbers;
  p.commonPrefix = facts.commonName.substr(0, 3);
  p.rareNames = facts.rareNames;
  // Probes::at takes the index modulo the list's size, so the list must not be empty; the common
  // name stands in.
  if (p.rareNames.empty()) p.rareNames.push_back(facts.commonName);
  p.partNumbers = facts.partNumbers;
  for (const std::string& d : facts.descriptions) p.descriptionPrefixes.push_back(d.substr(0, 6));
  std::mt19937 rng(seed ^ 0x5eedu);
  static const char alphabet[] = "ABCDEFGHJKLMNPRSTUVWXYZ0123456789";
  for (int i = 0; i < 1000; ++i) {
    std::string plate;
    // 33 is the alphabet's length without its ending zero byte: 23 letters (I, O and Q are left
    // out) and 10 digits.
    for (int c = 0; c < 7; ++c) plate += alphabet[rng() % 33];
    p.newLicences.push_back(plate);
  }
  return p;
}

std::string RunMode::name() const {
  return std::string(station ? "station" : "single-user") + (nullPrinter ? ", null printer" : "");
}

ScreenRun runScreens(const std::string& dataDir, const std::string& helpDir, const Probes& pr,
                     const Repeats& rep, const RunMode& mode) {
  ScreenRun run;
  run.samples.assign(kStepCount, {});
  run.waits.assign(kStepCount, {});
  run.available.assign(kStepCount, true);
  // A station takes its number on the directory as the program does at its start; a program
  // alone takes the directory alone.
  platform::DataDirLock dirLock;
  // The lock object lives until runScreens returns, so it covers the start-up programs and the
  // long session alike, and both run under the station number it holds.
  if (!dirLock.acquire(dataDir, mode.station ? platform::DataDirHolder::Station
                                             : platform::DataDirHolder::Program)) {
    run.failure = dirLock.why();
    return run;
  }
  auto settingsFor = [&](const std::string& d, const std::string& h) {
    return shopbench::settingsFor(d, h, mode, dirLock.station());
  };

  // ---- start-up, each in a program of its own ------------------------------------------
  for (int i = 0; i < rep.of(kStartUp); ++i) {
    platform::VirtualClock clock;
    platform::HeadlessTerminal headless(clock);
    ScriptTerminal term(headless, clock, kStepCount);
    term.add({kMainMenu, {'Q'}});
    // Timing starts before the Program is constructed, so its construction and the installing of
    // functions belong to the sample.
    term.startTiming(kStartUp);
    program::Program p(term, clock, settingsFor(dataDir, helpDir));
    setUpAsMain(p);
    run.failure = play(p, term, headless);
    if (!run.failure.empty()) return run;
    for (double ms : term.samples()[kStartUp]) run.samples[kStartUp].push_back(ms);
    for (double ms : term.waits()[kStartUp]) run.waits[kStartUp].push_back(ms);
  }

  // ---- everything else in one program, as a day at the desk ------------------------------
  platform::VirtualClock clock;
  platform::HeadlessTerminal headless(clock);
  ScriptTerminal term(headless, clock, kStepCount);
  const KeyCode edit = 'E', create = 'C', partsSales = 'O';

  for (int i = 0; i < rep.of(kFindRoNumber); ++i) {
    term.add({kMainMenu, {edit}});
    // The step is put on the entry whose keys set off the work; the menu choice before and the Esc
    // after carry none and stay out of the figures.
    term.add({kSearchForm, typed(Probes::at(pr.roNumbers, i)) + keys::End, kFindRoNumber});
    term.add({kEntryScreen, {keys::Esc}});
  }
  for (int i = 0; i < rep.of(kCommonName); ++i) {
    term.add({kMainMenu, {edit}});
    term.add({kSearchForm, tabs(1) + typed(pr.commonPrefix) + keys::End, kCommonName});
    // Page Down samples follow the common-name count: 200 searches with 3 pages each give 600.
    for (int k = 0; k < pr.pageDowns; ++k) term.add({kList, {keys::PgDn}, kPageDown});
    term.add({kList, {keys::Esc}});
  }
  for (int i = 0; i < rep.of(kRareName); ++i) {
    term.add({kMainMenu, {edit}});
    term.add({kSearchForm, tabs(1) + typed(Probes::at(pr.rareNames, i)) + keys::End, kRareName});
    term.add({kList, {keys::Esc}});
  }
  // A store needs an opened order, so the two steps share a loop that runs for the larger count.
  // With only kStoreChanged selected, that is max(0, 200) = 200 rounds, and the openings are
  // sampled as well.
  for (int i = 0; i < std::max(rep.of(kOpenFromList), rep.of(kStoreChanged)); ++i) {
    term.add({kMainMenu, {edit}});
    term.add({kSearchForm, tabs(1) + typed(pr.commonPrefix) + keys::End});
    // A row a few down the first screen of the list; the licence changed (a key of its own).
    std::vector<KeyCode> down(static_cast<std::size_t>(i % 7), keys::Down);
    // Zero to six Downs in turn, so the orders opened vary; round 9 goes down 2 rows.
    term.add({kList, down + keys::End, kOpenFromList});
    // With 200 rounds, run 0 types plates 0 to 199 and run 1 plates 200 to 399, so a later run on
    // the same data does not merely store the plates of the one before. The 1000 plates wrap round
    // at run 5.
    term.add({kEntryScreen,
              tabs(3) + typed(Probes::at(pr.newLicences, i + 200 * mode.run)) + keys::End,
              kStoreChanged});
  }
  for (int i = 0; i < std::max(rep.of(kCreateForm), rep.of(kStoreNew)); ++i) {
    term.add({kMainMenu, {create}, kCreateForm});
    const std::string n = std::to_string(i);
    // The number is padded to nine digits: i = 42 gives 1HGCM826000000042, 17 characters, before
    // withCheckDigit is applied. The min keeps the unsigned subtraction from wrapping if n ever
    // had more than nine digits.
    term.add({kCreateScreen,
              typed(withCheckDigit("1HGCM826" +
                                   std::string(9 - std::min<std::size_t>(9, n.size()), '0') + n)) +
                  keys::Tab + typed("42000") + keys::Tab + typed("JOE") + keys::Tab +
                  typed(Probes::at(pr.newLicences, i + 500)) + keys::Tab + typed("21") + keys::Tab +
                  typed("HONDA ACCORD") + tabs(3) + typed("NEWCUSTOMER") + keys::Tab +
                  typed("PAT") + keys::End,
              kStoreNew});
  }
  // The customer repair order on F6 of the edit screen: printed, and each printed parts
  // line's quantity taken out of the inventory.
  for (int i = 0; i < rep.of(kPrintCustomerRo); ++i) {
    term.add({kMainMenu, {edit}});
    // The offset of 1000 keeps these orders apart from those of the first loop as long as the list
    // is long enough not to wrap.
    term.add({kSearchForm, typed(Probes::at(pr.roNumbers, i + 1000)) + keys::End});
    // No Esc follows, unlike in the search loop: the next entry waits for the main menu straight
    // after the printing.
    term.add({kEntryScreen, {keys::F6}, kPrintCustomerRo});
  }
  // These two entries stand outside any loop because the part loops below start at the part number
  // field, even when one of them runs zero times.
  term.add({kMainMenu, {partsSales}});
  term.add({kPartsMenu, {'S'}});
  for (int i = 0; i < rep.of(kFindPart); ++i) {
    term.add({kPartNumberField, typed(Probes::at(pr.partNumbers, i)) + keys::Enter, kFindPart});
    term.add({kPartFound, {keys::Esc}});
  }
  for (int i = 0; i < rep.of(kBrowseParts); ++i) {
    // An empty part number leads on to the description field.
    term.add({kPartNumberField, {keys::Enter}});
    term.add({kDescriptionField, typed(Probes::at(pr.descriptionPrefixes, i)) + keys::Enter,
              kBrowseParts});
    term.add({kPartsBrowse, {keys::Esc}});
    // Out of the form, so that the next description is typed into an empty field.
    term.add({kPartNumberField, {keys::Esc}});
    term.add({kPartsMenu, {'S'}});
  }
  // Back to the parts menu, where the sale, reorder and inventory blocks each begin and end.
  term.add({kPartNumberField, {keys::Esc}});
  // A counter sale: three parts looked up, priced at retail and taken out of stock, then the
  // receipt's header and the receipt. Every wait of the clerk's is added up.
  for (int i = 0; i < rep.of(kCounterSale); ++i) {
    term.add({kPartsMenu, {'S'}});
    for (int k = 0; k < 3; ++k) {
      // Three consecutive parts per sale: 300 to 302 for the first, 303 to 305 for the second.
      const std::string number = Probes::at(pr.partNumbers, 3 * i + k + 300);
      // The last value is false only for the sale's first part, which opens a new sample; the
      // entries with true add to it, so twelve timed entries make one figure per sale.
      term.add(
          {kTransaction + std::to_string(k + 1), typed(number) + keys::Tab, kCounterSale, k > 0});
      term.add({kPartFound,
                typed("1") + keys::Tab + keys::ctrl('y') + typed("r") + keys::Tab + keys::End,
                kCounterSale, true});
      // M goes on to the next part's transaction; P, after the third, leads to the receipt.
      term.add({kSaleOptions, {k == 2 ? KeyCode{'P'} : KeyCode{'M'}}, kCounterSale, true});
    }
    term.add({kReceiptWaiting, {keys::F5}, kCounterSale, true});
    term.add({kReceiptHeader, {keys::End}, kCounterSale, true});
    term.add({kReceiptPrinted, {'Y'}, kCounterSale, true});
  }
  for (int i = 0; i < rep.of(kReorderList); ++i) {
    term.add({kPartsMenu, {'R'}});
    term.add({kToPrinter, {'Y'}, kReorderList});
  }
  // The inventory of every part: the sixteen classes one after the other.
  for (int i = 0; i < rep.of(kInventoryPrintout); ++i)
    for (int c = 1; c <= kClasses; ++c) {
      term.add({kPartsMenu, {'I'}});
      // Counted from the top of the selection: class 1 needs no Down, class 16 needs 15.
      std::vector<KeyCode> down(static_cast<std::size_t>(c - 1), keys::Down);
      // Only class 1 opens a sample, so the sixteen printouts are added up into one figure.
      term.add({kPrintSelection, down + keys::Enter, kInventoryPrintout, c > 1});
    }
  term.add({kPartsMenu, {'Q'}});
  for (int i = 0; i < rep.of(kSequentialSearch); ++i) {
    term.add({kMainMenu, {edit}});
    // A make that no order carries keeps the search from stopping early at a match.
    term.add({kSearchForm, tabs(6) + typed(pr.noSuchMake) + keys::End, kSequentialSearch});
    term.add({kNoMatch, {' '}});
  }
  // The session has to end with this Q, so that run() returns and play finds no entry left.
  term.add({kMainMenu, {'Q'}});

  program::Program p(term, clock, settingsFor(dataDir, helpDir));
  setUpAsMain(p);
  run.failure = play(p, term, headless);
  // After a failure the samples gathered so far are still handed over. Start-up is left out
  // because its figures came from the separate programs above and would be overwritten here.
  for (std::size_t s = 0; s < kStepCount; ++s)
    if (s != kStartUp) {
      run.samples[s] = term.samples()[s];
      run.waits[s] = term.waits()[s];
    }
  return run;
}

}  // namespace shopbench
