// The data of a busy shop, made through the program's own data layer: the parts inventory
// (every class, with reorder levels, the low ones on the reorder list) and years of repair
// orders (common and rare last names, VINs with their check digit, licences, both phones,
// parts and labor lines with their totals), deterministic from a seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shopbench {

struct ShopPlan {
  std::string dir;  // the data directory (made empty by the caller)
  long orders = 100000;
  long parts = 20000;
  std::uint32_t seed = 1;
};

// What the screens and the database peer need to know of the data made: a sample of keys
// that are on file, taken while generating.
struct ShopFacts {
  std::string firstRoNumber, lastRoNumber;
  std::string commonName;                 // the most frequent last name
  long commonCount = 0;                   // repair orders under it
  std::vector<std::string> rareNames;     // last names with one to three repair orders
  std::vector<std::string> roNumbers;     // RO numbers on file, in random order
  std::vector<std::string> partNumbers;   // part numbers on file (stocked, not on reorder)
  std::vector<std::string> descriptions;  // part descriptions on file
  std::vector<std::string> makeModels;    // a make and model of some order, for the scan
  long reorderListed = 0;                 // parts on the reorder list
  double seconds = 0;                     // the time the generation took

  std::string serialise() const;
  static ShopFacts parse(const std::string& text);
};

// The part number of part i (0-based): class (i mod 16) + 1 as its prefix.
std::string partNumberOf(long i);

// The starting RO number the generator sets: the first order is this plus one.
inline constexpr long kStartingRoNumber = 100000;

// Makes the shop in plan.dir. False with a reason when the data layer refused something.
bool generateShop(const ShopPlan& plan, ShopFacts& facts, std::string& why);

// A VIN of 17 characters from the alphabet VINs use, with its check digit in place 9.
std::string vinWithCheckDigit(std::uint64_t seed);
// The VIN (17 characters, each with a value) with its check digit put in position 9, as the
// entry screen checks it; any other text as it is.
std::string withCheckDigit(std::string vin);

}  // namespace shopbench
