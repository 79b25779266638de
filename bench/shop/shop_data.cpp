/*
 * Fills a directory with the data files of an invented repair shop, going through the parts,
 * repair-order and key-file units, and gathers facts about what was stored. generateShop makes the
 * tables and settings first, then the parts, then the repair orders, whose lines are drawn from
 * the parts just added. Most choices come from one engine seeded by the plan, so adding, removing
 * or moving a draw changes the data that follows it. The facts are shuffled last; serialise writes
 * them as tagged lines and parse rebuilds them from that text.
 */
#include "shop_data.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "keyfiles/keyfiles.h"
#include "parts/inventory.h"
#include "parts/partsfiles.h"
#include "platform/clock.h"
#include "platform/terminal.h"
#include "printers/port.h"
#include "prompts/printer_output.h"
#include "prompts/prompts.h"
#include "prompts/scrunit.h"
#include "repairorders/ro_files.h"
#include "repairorders/totals.h"
#include "repairorders/vin.h"
#include "ui/console.h"

namespace shopbench {

using namespace ferrolin;

namespace {

// ---- names and words ---------------------------------------------------------------------

// The names every shop sees most often, most frequent first.
const char* const kCommonNames[] = {
    "SMITH",     "JOHNSON",  "WILLIAMS",  "BROWN",   "JONES",    "GARCIA",   "MILLER",   "DAVIS",
    "RODRIGUEZ", "MARTINEZ", "HERNANDEZ", "LOPEZ",   "GONZALEZ", "WILSON",   "ANDERSON", "THOMAS",
    "TAYLOR",    "MOORE",    "JACKSON",   "MARTIN",  "LEE",      "PEREZ",    "THOMPSON", "WHITE",
    "HARRIS",    "SANCHEZ",  "CLARK",     "RAMIREZ", "LEWIS",    "ROBINSON", "WALKER",   "YOUNG",
    "ALLEN",     "KING",     "WRIGHT",    "SCOTT",   "TORRES",   "NGUYEN",   "HILL",     "FLORES"};

// The rest of the few thousand: made of syllables, each name once.
std::vector<std::string> lastNames() {
  static const char* head[] = {"AB",   "BAR", "CAL", "DEN", "EB",  "FAL", "GOR", "HAL",
                               "IV",   "JAN", "KOR", "LAM", "MOR", "NEL", "OS",  "PAL",
                               "QUIN", "RAN", "SAL", "TOR", "UL",  "VAL", "WAR", "YAR",
                               "ZEL",  "BRO", "CRA", "DRE", "FRI", "GRE"};
  static const char* mid[] = {"", "A", "E", "I", "O", "U", "AN", "ER", "IN", "OL"};
  static const char* tail[] = {"SON", "MAN", "LEY",  "TON",   "BERG",
                               "SKI", "EZ",  "WOOD", "FIELD", "STEIN"};
  // The common names must stay in front: generateShop gives each name a weight that falls with its
  // position in this list.
  std::vector<std::string> names(std::begin(kCommonNames), std::end(kCommonNames));
  for (const char* h : head)
    for (const char* m : mid)
      for (const char* t : tail) names.push_back(std::string(h) + m + t);
  return names;  // 40 + 3000
}

const char* const kFirstNames[] = {"JAMES",   "MARY",  "ROBERT", "PATRICIA",  "JOHN",    "JENNIFER",
                                   "MICHAEL", "LINDA", "DAVID",  "ELIZABETH", "WILLIAM", "BARBARA",
                                   "RICHARD", "SUSAN", "JOSEPH", "JESSICA",   "THOMAS",  "SARAH",
                                   "CARLOS",  "MARIA", "KEVIN",  "ANGELA",    "BRIAN",   "NANCY"};
const char* const kCities[] = {"SPRINGFIELD", "RIVERSIDE", "FRANKLIN", "GREENVILLE", "BRISTOL",
                               "CLINTON",     "FAIRVIEW",  "SALEM",    "MADISON",    "GEORGETOWN"};
const char* const kStates[] = {"IL", "OH", "PA", "MI", "IN", "WI", "MO", "KY"};
const char* const kStreets[] = {"MAIN ST",  "OAK AVE", "ELM ST",  "MAPLE DR", "PARK RD",
                                "CEDAR LN", "LAKE ST", "HILL RD", "PINE ST",  "WASHINGTON AVE"};
const char* const kMakes[] = {"FORD F-150",     "CHEVY SILVERADO", "TOYOTA CAMRY",   "HONDA ACCORD",
                              "HONDA CIVIC",    "NISSAN ALTIMA",   "JEEP CHEROKEE",  "DODGE RAM",
                              "TOYOTA COROLLA", "FORD ESCAPE",     "SUBARU OUTBACK", "VW JETTA",
                              "CHEVY MALIBU",   "GMC SIERRA",      "HYUNDAI SONATA", "KIA SORENTO"};
const char* const kMechanics[] = {"JOE", "PETE", "SAM", "MIKE", "ROB", "TONY", "DAN", "LUIS"};
const char* const kWriters[] = {"ANN", "BOB", "KIM", "RAY"};
const char* const kLabor[] = {"REPLACE FRONT BRAKE PADS AND RESURFACE ROTORS",
                              "CHANGE OIL AND FILTER",
                              "ROTATE AND BALANCE FOUR TIRES",
                              "REPLACE WATER PUMP AND THERMOSTAT",
                              "DIAGNOSE CHECK ENGINE LIGHT",
                              "REPLACE SERPENTINE BELT",
                              "FLUSH COOLING SYSTEM",
                              "REPLACE ALTERNATOR",
                              "FOUR WHEEL ALIGNMENT",
                              "REPLACE SPARK PLUGS AND WIRES",
                              "STATE INSPECTION",
                              "REPLACE TIMING BELT AND TENSIONER",
                              "A/C EVACUATE AND RECHARGE",
                              "REPLACE FUEL PUMP",
                              "REPLACE STRUTS FRONT PAIR",
                              "TRANSMISSION SERVICE"};
const char* const kPartNouns[] = {
    "BRAKE PAD SET", "OIL FILTER",    "AIR FILTER",    "SPARK PLUG",      "WIPER BLADE",
    "BRAKE ROTOR",   "WATER PUMP",    "THERMOSTAT",    "SERPENTINE BELT", "TIMING BELT",
    "FUEL FILTER",   "CABIN FILTER",  "HEADLAMP BULB", "BATTERY",         "ALTERNATOR",
    "STARTER",       "STRUT ASSY",    "TIE ROD END",   "BALL JOINT",      "WHEEL BEARING",
    "CV AXLE",       "RADIATOR HOSE", "HEATER HOSE",   "O2 SENSOR",       "IGNITION COIL",
    "FUEL PUMP",     "MUFFLER",       "CAT CONVERTER", "GASKET SET",      "PCV VALVE",
    "IDLER PULLEY",  "BRAKE CALIPER"};
const char* const kPartQualifiers[] = {"FRONT", "REAR", "LEFT", "RIGHT", "UPPER",
                                       "LOWER", "HD",   "OE",   "ECON",  "PREM"};
// Letters and digits without I, O and Q, which a VIN does not use. That leaves 23 letters and 10
// digits, and the draws below rely on that length with a fixed % 33.
const char* const kVinAlphabet = "ABCDEFGHJKLMNPRSTUVWXYZ0123456789";

// Takes exactly one number from the engine, whatever the length of the list. Changing a list
// therefore alters what is picked from it but does not shift the draws that come after.
template <typename T, std::size_t N>
const T& pick(std::mt19937& rng, const T (&a)[N]) {
  return a[rng() % N];
}

// Takes the amount in hundredths, so cents(1295) is 12.95. Tax rates go through it too: cents(650)
// is 6.50.
BcdReal cents(long c) {
  return BcdReal::fromScaled(c, 2);
}

// The result stays text so that leading zeros survive, as a zip code or the last part of a phone
// number needs.
std::string digits(std::mt19937& rng, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
  return s;
}

// The description of part i: a part noun, a qualifier for most, a maker's code.
std::string descriptionOf(long i) {
  // Seeded from i alone, so part i has the same description under every plan seed, and the engine
  // of generateShop is not advanced. The cast keeps the low 32 bits of the product.
  std::mt19937 rng(static_cast<std::uint32_t>(i * 2654435761u + 17));
  // The nouns go round in turn: with 32 of them, parts 1 and 33 are both an OIL FILTER.
  std::string d = kPartNouns[static_cast<std::size_t>(i) % std::size(kPartNouns)];
  if (rng() % 4 != 0) d += std::string(" ") + pick(rng, kPartQualifiers);
  char code[16];
  std::snprintf(code, sizeof code, " %c%04u", 'A' + static_cast<int>(rng() % 26),
                static_cast<unsigned>(rng() % 10000));
  d += code;
  // With the present lists the longest result is 27 characters: 15 for SERPENTINE BELT, 6 for a
  // space and a five-letter qualifier, 6 for the code. The cut matters only if longer words are
  // added.
  return d.substr(0, 30);
}

// ---- the data layer, as the program builds it --------------------------------------------

struct DataLayer {
  // Members are built in the order they are declared and destroyed in reverse, and the later ones
  // are handed earlier ones: the terminal needs the clock, the console needs both, and the prompts
  // need the screen unit, the file service and the printer. Keep that order when adding a member.
  platform::VirtualClock clock;
  platform::HeadlessTerminal term{clock};
  ui::Console con{term, clock};
  prompts::Scrunit scr{con};
  // Both ports lead to the null device, so whatever is printed while the data is made is
  // discarded.
  printers::PrinterPort lpt1{0, "/dev/null"};
  printers::PrinterPort lpt2{1, "/dev/null"};
  prompts::PlatformPrinterDevice printer{lpt1, lpt2};
  // Scratch data made in one go: the flushes after each change write the pages back but do
  // not wait for the disk (the program's own runs commit every change).
  keyfiles::FileService files{keyfiles::FileServiceOptions{nullptr, 0, false}};
  prompts::Prompts prompts{scr, files, printer};
  ro::RoState ro;
  ro::RoFiles roFiles{ro, files, scr, prompts};
  parts::PartsState parts;

  parts::PartsContext partsContext() { return {scr, prompts, files, parts, {}}; }
  // A question answered a while after it is asked (questions drop keys typed ahead).
  void answer(char c) { term.pushKey(platform::keyForChar(static_cast<std::uint8_t>(c)), 5000); }
};

bool writeText(const std::string& path, const std::string& text) {
  // Opening replaces an existing file. Binary mode writes the bytes as given, so a \r\n in the
  // text is not translated on the way out.
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

// Part 0 is 1-100000 and part 17 is 2-100017. The prefix runs from 1 to 16, the same range as the
// classes named in generateShop; the second number alone already makes each part number different.
std::string partNumberOf(long i) {
  return std::to_string(i % 16 + 1) + "-" + std::to_string(100000 + i);
}

// Uses an engine of its own, so equal seeds give equal VINs and the caller's draws are not
// disturbed. The year character is put in before the check digit is worked out, because the digit
// depends on the other characters.
std::string vinWithCheckDigit(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string vin(17, '0');
  for (int i = 0; i < 17; ++i) vin[static_cast<std::size_t>(i)] = kVinAlphabet[rng() % 33];
  vin[9] = "ABCDEFGHJKLMNPRSTVWXY123456789"[rng() % 30];  // the model year: never U, Z or 0
  return withCheckDigit(vin);
}

std::string withCheckDigit(std::string vin) {
  // The check digit sits in the ninth place. When none can be worked out, the VIN is returned
  // unchanged.
  if (const auto digit = ro::vinCheckDigit(vin)) vin[8] = *digit;
  return vin;
}

// Returns false at the first step found to have failed, with the reason in why; facts may then be
// partly filled. The lists and the reorder count in facts are added to and not cleared, so the
// caller should pass a fresh object.
bool generateShop(const ShopPlan& plan, ShopFacts& facts, std::string& why) {
  // Real time, unlike the virtual clock in the data layer, so that facts.seconds tells what the
  // generation cost.
  const auto started = std::chrono::steady_clock::now();
  std::mt19937 rng(plan.seed);
  DataLayer d;
  d.files.startFileService(false, 100000, 10);
  if (!d.files.fileServiceOk()) {
    why = "the record-file service did not start";
    return false;
  }

  // The small files of the parts side, then the tables, created as the program offers.
  writeText(plan.dir + "/INVNUM.QVX", "1001\r\n");
  writeText(plan.dir + "/" + parts::kSettingsFileName, std::string(1302, '\0'));
  d.parts.dataDir = plan.dir;
  parts::startPartsUnit(d.parts, d.clock);
  parts::PartsContext cx = d.partsContext();
  // The answers are queued before the call because nothing else can press a key while
  // preparePartsSide runs. The same is done before the repair-order tables are opened.
  d.answer('Y');
  d.answer('Y');
  if (!parts::preparePartsSide(cx)) {
    why = "the parts tables could not be made: " + d.parts.openFailure;
    return false;
  }
  static const char* classNames[16] = {"ENGINE",      "BRAKES",     "SUSPENSION", "ELECTRICAL",
                                       "FILTERS",     "COOLING",    "EXHAUST",    "FUEL",
                                       "STEERING",    "DRIVETRAIN", "LIGHTING",   "BODY",
                                       "A/C HEATING", "IGNITION",   "FLUIDS",     "TIRES"};
  // Classes are numbered from 1 and the array from 0, hence the n - 1.
  for (int n = 1; n <= 16; ++n) d.parts.settings.className(n) = classNames[n - 1];
  d.parts.settings.CompanyName = "MAIN STREET AUTO REPAIR";
  d.parts.settings.CompanyAddress[0] = "1200 MAIN ST";
  d.parts.settings.CompanyCity = "SPRINGFIELD";
  d.parts.settings.CompanyState = "IL";
  d.parts.settings.CompanyZip = "62701";
  d.parts.settings.CompanyPhone = "(217) 555-0100";
  d.parts.settings.HeaderWidth = 40;
  d.parts.settings.StateTaxRate = cents(650);
  d.parts.settings.ItemsPerPage = 34;
  d.parts.settings.NoSaleDays = 90;
  if (!parts::savePartsSettings(cx)) {
    why = "CLASS1.QVX could not be written";
    return false;
  }

  d.ro.setDataDirectory(plan.dir);
  d.roFiles.installUnlockHook();
  // Stands in for the dialogue that asks for the first RO number: it puts the fixed starting
  // number into the record and saves it. It has to be in place before openRoNumberFile is called
  // below.
  d.roFiles.startingRoNumberDialogue = [&d] {
    d.ro.roNumberImage.LastRoNumber = std::to_string(kStartingRoNumber);
    d.roFiles.saveRoSettings();
  };
  d.answer('Y');
  d.answer('Y');
  if (!d.roFiles.openRoFile() || !d.roFiles.openRoNumberFile()) {
    why = "the repair-order tables could not be made: " + d.roFiles.openFailure();
    return false;
  }
  d.ro.firstRun = false;
  if (!d.roFiles.loadRoSettings()) {
    why = "the RO-number record was not written";
    return false;
  }
  // A shop's taxes and standard prices.
  ro::RoNumberRecord& rec = d.ro.roNumberImage;
  // rec is a reference to the record image held in d.ro, so these assignments change what
  // saveRoSettings writes. The orders below also take their fluid prices from it.
  rec.PartsStateTax = cents(650);
  rec.LaborStateTax = cents(300);
  rec.TowingStateTax = cents(650);
  rec.WasteStateTax = cents(650);
  rec.PartsFederalTax = cents(0);
  rec.OilPerQuart = cents(450);
  rec.AtfPerQuart = cents(525);
  rec.AntiFreezePerGallon = cents(1295);
  rec.DataDirectory = plan.dir.substr(0, 30);
  // The record is saved and read back in one test, so one that can be written but not loaded again
  // ends the run here too.
  if (!d.roFiles.saveRoSettings() || !d.roFiles.loadRoSettings()) {
    why = "the taxes could not be stored";
    return false;
  }

  // ---- the parts: as the part form adds them, then the reorder rule ----------------------
  struct PartFacts {
    // What an order line needs from a part, kept in memory so that filling the lines does not have
    // to read the parts file again.
    std::string number, description;
    BcdReal cost, retail;
  };
  std::vector<PartFacts> inventory;
  inventory.reserve(static_cast<std::size_t>(plan.parts));
  for (long i = 0; i < plan.parts; ++i) {
    parts::PartRecord p{};
    p.PartNo = partNumberOf(i);
    p.PartDescription = descriptionOf(i);
    char bin[12];
    std::snprintf(bin, sizeof bin, "%c%02u-%u", 'A' + static_cast<int>(rng() % 12),
                  static_cast<unsigned>(rng() % 40), static_cast<unsigned>(rng() % 9));
    p.Location = bin;
    // Costs run from 1.00 to 200.99. The prices are worked out in whole cents, multiplying before
    // dividing and dropping the remainder: a cost of 101 gives 121 wholesale and 161 retail.
    const long cost = 100 + static_cast<long>(rng() % 20000);
    p.CostPrice = cents(cost);
    p.WholesalePrice = cents(cost * 6 / 5);
    p.RetailPrice = cents(cost * 8 / 5);
    p.OnHand = static_cast<std::int16_t>(rng() % 61);
    // About one part in ten gets -1, the others 0 to 8. The second draw is made only when the
    // first does not choose -1, so the number of draws differs from part to part.
    p.ReorderQty = static_cast<std::int16_t>(rng() % 10 == 0 ? -1 : static_cast<int>(rng() % 9));
    p.AlertQty = static_cast<std::int16_t>(rng() % 11);
    p.DefaultDiscount = BcdReal();
    p.HistoryIndex = 1;
    p.setHistoryDay(1, d.parts.today);
    parts::recordSale(p, d.parts.today, 0);
    // The lock is held while the record and its two keys are added, so they go in under a single
    // lock.
    if (!parts::lockPartsFileblock(cx, d.parts.parts1)) {
      why = "PARTS1 could not be locked";
      return false;
    }
    keyfiles::RecordRef r = 0;
    // addRecord sets r to the place of the new record. Both keys and the later rewrite refer to
    // that place, so the record has to come first.
    d.files.addRecord(d.parts.parts1, r, &p);
    // Each key is added only if the step before succeeded. The first error is thus still there for
    // the single test below, which puts its text into why.
    if (d.files.fileServiceOk())
      d.files.addKey(d.parts.parts1, parts::kPartsKeyPartNo, r, parts::partKey(p.PartNo.view()));
    if (d.files.fileServiceOk())
      d.files.addKey(d.parts.parts1, parts::kPartsKeyDescription, r,
                     parts::descriptionKey(p.PartDescription.view()));
    if (!d.files.fileServiceOk()) {
      why = "part " + p.PartNo.str() +
            " was refused: " + keyfiles::FileService::errorText(d.files.isamError());
      return false;
    }
    d.files.unlockFileblock(d.parts.parts1);
    // The rule may change p after it was stored, so the record is written again at the same place.
    // Only parts that end up marked as on the reorder list are counted.
    if (parts::reorderRuleDue(p)) {
      parts::applyReorderRule(cx, p);
      d.files.rewriteRecord(d.parts.parts1, r, &p);
      if (p.OnReorderList) ++facts.reorderListed;
    }
    if (!parts::flushPartsFiles(cx)) {
      why = "the parts files could not be written back";
      return false;
    }
    inventory.push_back({p.PartNo.str(), p.PartDescription.str(), p.CostPrice, p.RetailPrice});
    // Only parts off the reorder list with at least 11 on hand are offered as part numbers; a part
    // with exactly 10 is left out. The inventory and the descriptions take every part.
    if (!p.OnReorderList && p.OnHand > 10) {
      facts.partNumbers.push_back(p.PartNo.str());
    }
    facts.descriptions.push_back(p.PartDescription.str());
  }

  // ---- the repair orders: numbers allotted and stored as the create workflow does ---------
  const std::vector<std::string> names = lastNames();
  // The weight of a name is 1 / (position + 10): 1/10 for SMITH, 1/11 for JOHNSON, 1/3049 for the
  // last of the 3040. SMITH thus gets about 1.7 percent of the orders, while names far down the
  // list turn up rarely or not at all.
  std::vector<double> weights;
  for (std::size_t i = 0; i < names.size(); ++i)
    weights.push_back(1.0 / (static_cast<double>(i) + 10.0));
  std::discrete_distribution<std::size_t> nameDraw(weights.begin(), weights.end());
  std::map<std::string, long> perName;
  // Mostly short orders with a few long ones: on average 4 parts lines and a little under 2 labor
  // lines, before the limits of the form are applied. Either count can be 0.
  std::geometric_distribution<int> partsLines(0.2), laborLines(0.35);
  const DayNumber firstDay = dayNumberOf(2, 1, 2023);
  // Draws the sample of RO numbers. The first 4000 orders are all kept; after that, order i takes
  // over a random place with a chance of 4000 / (i + 1), which is one half for the 8000th. Early
  // and late orders so end up about equally likely to be in it.
  std::mt19937_64 sample(plan.seed + 99);
  for (long i = 0; i < plan.orders; ++i) {
    ro::RepairOrder o = ro::newRepairOrder();
    const std::string& last = names[nameDraw(rng)];
    ++perName[last];
    o.LastName = last;
    o.FirstName = pick(rng, kFirstNames);
    o.MiddleInitial = std::string(1, static_cast<char>('A' + rng() % 26));
    o.Address = std::to_string(100 + rng() % 9800) + " " + pick(rng, kStreets);
    o.City = pick(rng, kCities);
    o.State = pick(rng, kStates);
    o.Zip = digits(rng, 5);
    o.HomePhone =
        "(" + std::to_string(200 + rng() % 800) + ") " + digits(rng, 3) + "-" + digits(rng, 4);
    o.BusinessPhone =
        "(" + std::to_string(200 + rng() % 800) + ") " + digits(rng, 3) + "-" + digits(rng, 4);
    if (rng() % 3 == 0) o.BusinessExt = digits(rng, 3);
    // The plan's seed fills the high half and the order's index the low half, so each order of a
    // run has its own seed. The VINs do not depend on how many draws were made before.
    o.Vin = vinWithCheckDigit((static_cast<std::uint64_t>(plan.seed) << 32) ^
                              static_cast<std::uint64_t>(i));
    std::string plate;
    for (int c = 0; c < 7; ++c) plate += kVinAlphabet[rng() % 33];
    o.License = plate;
    o.Mileage = std::to_string(5000 + rng() % 240000);
    o.Mechanic = pick(rng, kMechanics);
    o.WrittenBy = pick(rng, kWriters);
    o.ModelYear = digits(rng, 2);
    const std::string make = pick(rng, kMakes);
    o.MakeModel = make;
    // Spreads the orders evenly over 1095 days, in the order of their numbers: of 1000 orders,
    // number 500 falls on day 547. The product is taken before the division, since i / orders
    // alone would be 0.
    const DayNumber day = firstDay + static_cast<DayNumber>(i * 1095 / std::max(plan.orders, 1L));
    // Half the orders have no first-use date; the others get one up to 2999 days before the order.
    o.FirstUseDate = rng() % 2 ? day - static_cast<DayNumber>(rng() % 3000) : kNoDate;
    o.DueDate = day + static_cast<DayNumber>(rng() % 3);
    // In seconds since midnight, on a quarter hour between 8:00 and 17:45.
    o.TimePromised = static_cast<TimeOfDay>((8 + rng() % 10) * 3600 + (rng() % 4) * 900);
    if (rng() % 4 == 0) o.Notes = "CUSTOMER WAITING";
    const int nParts = std::min(partsLines(rng), ro::kPartsLines);
    // Without the test for an empty inventory, a plan with no parts would take a remainder by zero
    // in the next line. Such a plan gives orders without parts lines.
    for (int l = 0; l < nParts && !inventory.empty(); ++l) {
      const PartFacts& p = inventory[rng() % inventory.size()];
      ro::PartsLine& line = o.Parts[l];
      line.Qty = BcdReal::fromInt(static_cast<std::int32_t>(1 + rng() % 4));
      line.PartNumber = p.number;
      // An order line takes only 20 characters of the description, where the part itself may have
      // 30.
      line.Description = p.description.substr(0, 20);
      line.UnitCost = p.cost;
      line.UnitRetail = p.retail;
    }
    if (rng() % 3 == 0) {
      o.OilQuarts = BcdReal::fromInt(static_cast<std::int32_t>(4 + rng() % 3));
      // The price is copied into the order along with the quantity. An order without oil gets
      // neither, and the same holds for the two fluids below.
      o.OilPerQuart = rec.OilPerQuart;
    }
    if (rng() % 10 == 0) {
      o.AtfQuarts = BcdReal::fromInt(static_cast<std::int32_t>(2 + rng() % 6));
      o.AtfPerQuart = rec.AtfPerQuart;
    }
    if (rng() % 12 == 0) {
      o.AntiFreezeGallons = BcdReal::fromInt(static_cast<std::int32_t>(1 + rng() % 2));
      o.AntiFreezePerGallon = rec.AntiFreezePerGallon;
    }
    o.ShopSupplies = cents(rng() % 2 ? 350 : 0);
    o.WasteCharge = cents(rng() % 4 == 0 ? 275 : 0);
    o.InspectionFee = cents(rng() % 8 == 0 ? 1600 : 0);
    const int nLabor = std::min(laborLines(rng), ro::kLaborLines);
    for (int l = 0; l < nLabor; ++l) {
      o.Labor[l].Procedure = pick(rng, kLabor);
      // From 25.00 to 320.00 in steps of 5.00.
      o.Labor[l].Charge = cents(2500 + static_cast<long>(rng() % 60) * 500);
    }
    if (rng() % 40 == 0) o.Towing = cents(7500);
    if (rng() % 50 == 0) o.Sublet = cents(12000);
    // Every quantity and charge must be set before this point. The sums come first and the taxes
    // and total last, since the total is made up from them.
    ro::computePartsSums(o);
    ro::computeLube(o);
    ro::computeLaborSubtotal(o);
    ro::computeTaxesAndTotal(o, d.ro.taxFractions);

    // The number is allotted only when the order is otherwise complete, right before it is stored.
    const std::optional<std::string> number = d.roFiles.allotRoNumber(true);
    if (!number) {
      why = "no RO number could be allotted";
      return false;
    }
    o.RoNumber = *number;
    const ro::RoFiles::StoreResult stored = d.roFiles.storeNewRo(o);
    if (stored.outcome != ro::RoFiles::StoreOutcome::stored) {
      why = "repair order " + *number + " was not stored";
      return false;
    }
    if (i == 0) facts.firstRoNumber = *number;
    facts.lastRoNumber = *number;
    // A sample of the RO numbers over the whole file (its own draw, so the data stays the
    // same whatever is sampled).
    if (facts.roNumbers.size() < 4000)
      facts.roNumbers.push_back(*number);
    else if (const std::size_t j = sample() % static_cast<std::size_t>(i + 1); j < 4000)
      facts.roNumbers[j] = *number;
    // The first order always gives a make, so the list is not empty once an order is stored. After
    // that about one order in 500 adds one, up to 100, and the same make may appear more than
    // once.
    if (facts.makeModels.empty() || (facts.makeModels.size() < 100 && sample() % 500 == 0))
      facts.makeModels.push_back(make);
  }
  d.files.flushAllFileblocks();
  d.roFiles.closeRoFile();
  d.roFiles.closeRoNumberFile();
  parts::closePartsFiles(cx);

  long best = 0;
  for (const auto& [name, count] : perName) {
    // The names come in alphabetical order and only a higher count replaces the best, so the first
    // of several equal names is kept.
    if (count > best) {
      best = count;
      facts.commonName = name;
    }
    // perName holds only names that were drawn, so a rare name has one to three orders. In a very
    // small shop the common name can be among them.
    if (count <= 3) facts.rareNames.push_back(name);
  }
  facts.commonCount = best;
  // The shuffles use the main engine, which is harmless to the data because all of it is stored by
  // now. They also make the first entries of each list a random choice, which serialise relies on
  // when it cuts a list short.
  std::shuffle(facts.roNumbers.begin(), facts.roNumbers.end(), rng);
  std::shuffle(facts.rareNames.begin(), facts.rareNames.end(), rng);
  std::shuffle(facts.partNumbers.begin(), facts.partNumbers.end(), rng);
  std::shuffle(facts.descriptions.begin(), facts.descriptions.end(), rng);
  facts.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return true;
}

// ---- the facts, passed from the generating process to the others ---------------------------

std::string ShopFacts::serialise() const {
  // One fact a line, as tag, tab and value. A value must not contain a line break, or parse would
  // read its rest as another line.
  std::ostringstream out;
  out << "first\t" << firstRoNumber << "\nlast\t" << lastRoNumber << "\ncommon\t" << commonName
      << "\ncommonCount\t" << commonCount << "\nreorder\t" << reorderListed << "\nseconds\t"
      << seconds << "\n";
  auto list = [&](const char* tag, const std::vector<std::string>& v, std::size_t cap) {
    for (std::size_t i = 0; i < v.size() && i < cap; ++i) out << tag << '\t' << v[i] << '\n';
  };
  // The limits for RO numbers and makes match what generateShop collects, so those lists pass
  // whole. The other three may lose their tail, and a parsed copy can therefore hold fewer entries
  // than the original.
  list("rare", rareNames, 1000);
  list("ro", roNumbers, 4000);
  list("part", partNumbers, 2000);
  list("desc", descriptions, 2000);
  list("make", makeModels, 100);
  return out.str();
}

// The lines may come in any order, but the entries of a list keep theirs. A line without a tab or
// with an unknown tag is passed over, and a fact that is not mentioned keeps its initial value.
ShopFacts ShopFacts::parse(const std::string& text) {
  ShopFacts f;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string tag = line.substr(0, tab), value = line.substr(tab + 1);
    if (tag == "first") f.firstRoNumber = value;
    if (tag == "last") f.lastRoNumber = value;
    if (tag == "common") f.commonName = value;
    // std::stol throws when the value does not start with a number, so a damaged count ends the
    // parse with an exception instead of becoming 0.
    if (tag == "commonCount") f.commonCount = std::stol(value);
    if (tag == "reorder") f.reorderListed = std::stol(value);
    if (tag == "seconds") f.seconds = std::stod(value);
    if (tag == "rare") f.rareNames.push_back(value);
    if (tag == "ro") f.roNumbers.push_back(value);
    if (tag == "part") f.partNumbers.push_back(value);
    if (tag == "desc") f.descriptions.push_back(value);
    if (tag == "make") f.makeModels.push_back(value);
  }
  return f;
}

}  // namespace shopbench
