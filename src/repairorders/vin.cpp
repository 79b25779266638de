/*
 * Checks a VIN and reads model year, maker and region from it without touching any file at run
 * time, as the maker table is compiled in. vinWarning reports forbidden letters or a wrong check
 * digit, while decodeVin gathers the results of vinModelYear, findWmi and vinRegion for
 * vinDecodeMessage to put into words. Letters are matched as capitals only, and the functions
 * taking typed text strip just the blanks around it.
 */
#include "repairorders/vin.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

namespace ferrolin::ro {

namespace {

// The WMI table: one tab-separated row per WMI, sorted by it.
const char* const kWmiRows[] = {
#include "repairorders/wmi_table.inc"
};

// Weight 0 at index 8 keeps the check digit itself out of the sum.
constexpr std::array<int, kVinLength> kWeights = {8, 7, 6, 5, 4, 3, 2, 10, 0,
                                                  9, 8, 7, 6, 5, 4, 3, 2};

// A character's value in the check-digit sum; -1 for one that has none.
int valueOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // A..Z in order: A-H 1-8, I none, J-N 1-5, O none, P 7, Q none, R 9, S-Z 2-9 (0: none).
  static constexpr std::string_view kLetters = "12345678012345070923456789";
  if (c >= 'A' && c <= 'Z') {
    const int v = kLetters[c - 'A'] - '0';
    return v == 0 ? -1 : v;
  }
  return -1;
}

// Returns a view into the caller's text, so that text has to outlive the result.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool isLetter(char c) {
  return c >= 'A' && c <= 'Z';
}

// Position 10's year in the cycle from 1980; 0 for a character that is no year code.
int cycleYear(char c) {
  // I, O, Q, U, Z and 0 are no year codes. A stands for 1980, Y for 2000 and 9 for 2009.
  static constexpr std::string_view kCodes = "ABCDEFGHJKLMNPRSTVWXY123456789";
  const auto at = kCodes.find(c);
  return at == std::string_view::npos ? 0 : 1980 + static_cast<int>(at);
}

// Column n of a tab-separated row, counted from 0; a row with too few columns gives an empty text.
std::string_view field(std::string_view row, int n) {
  for (int i = 0; i < n; ++i) {
    const auto tab = row.find('\t');
    if (tab == std::string_view::npos) return {};
    row.remove_prefix(tab + 1);
  }
  return row.substr(0, row.find('\t'));
}

// The binary search relies on the rows being sorted by column 0 in plain character order; a
// misplaced row could go unfound. It stops at the first key not below wmi, hence the equality
// test.
std::optional<WmiInfo> lookUp(std::string_view wmi) {
  const auto* end = std::end(kWmiRows);
  const auto* it =
      std::lower_bound(std::begin(kWmiRows), end, wmi,
                       [](const char* row, std::string_view key) { return field(row, 0) < key; });
  if (it == end || field(*it, 0) != wmi) return std::nullopt;
  return WmiInfo{std::string(wmi), std::string(field(*it, 1)), std::string(field(*it, 2)),
                 std::string(field(*it, 3))};
}

}  // namespace

// Expects the text already trimmed. Seventeen ones add up to 89, and 89 % 11 = 1, so the digit is
// '1'; a remainder of 10 is written 'X'.
std::optional<char> vinCheckDigit(std::string_view vin) {
  if (vin.size() != kVinLength) return std::nullopt;
  int sum = 0;
  for (std::size_t i = 0; i < kVinLength; ++i) {
    const int v = valueOf(vin[i]);
    if (v < 0) return std::nullopt;
    sum += v * kWeights[i];
  }
  const int digit = sum % 11;
  return digit == 10 ? 'X' : static_cast<char>('0' + digit);
}

std::string vinWarning(std::string_view typed) {
  const std::string_view vin = trimmed(typed);
  if (vin.size() != kVinLength) return {};
  // Tested ahead of the check digit, since these letters have no value and vinCheckDigit would
  // give nothing to compare. It applies to every region, the digit test only to VINs starting with
  // 1 to 5.
  if (vin.find_first_of("IOQ") != std::string_view::npos)
    return "A VIN never holds I, O or Q: please check the VIN.";
  if (vin[0] < '1' || vin[0] > '5') return {};
  const auto digit = vinCheckDigit(vin);
  if (!digit || *digit == vin[8]) return {};
  return std::string("VIN check digit is ") + vin[8] + ", it should be " + *digit +
         ": please check the VIN.";
}

int vinModelYear(std::string_view typed, int thisYear) {
  const std::string_view vin = trimmed(typed);
  if (vin.size() != kVinLength) return 0;
  int year = cycleYear(vin[9]);
  if (year == 0) return 0;
  // The codes repeat after 30 years, and a letter in position 7 selects the later cycle: R is
  // 1994, or 2024 with the letter. If that is beyond next year, as when thisYear is 2020, it falls
  // back to 1994.
  if (isLetter(vin[6])) year += 30;
  if (year > thisYear + 1 && year - 30 >= 1980) year -= 30;
  return year;
}

std::optional<WmiInfo> findWmi(std::string_view typed) {
  const std::string_view vin = trimmed(typed);
  if (vin.size() < 3) return std::nullopt;
  // A 9 in third place means the maker is told apart by positions 12 to 14 as well: "1A9" with
  // "123" there is looked up as "1A9123". If that is not on file, the three characters alone are
  // tried.
  if (vin[2] == '9' && vin.size() >= 14) {
    const std::string six = std::string(vin.substr(0, 3)) + std::string(vin.substr(11, 3));
    if (auto w = lookUp(six)) return w;
  }
  return lookUp(vin.substr(0, 3));
}

std::string vinRegion(char c) {
  if (c >= 'A' && c <= 'C') return "Africa";
  if (c >= 'H' && c <= 'R') return "Asia";
  if (c >= 'S' && c <= 'Z') return "Europe";
  if (c >= '1' && c <= '5') return "North America";
  if (c == '6' || c == '7') return "Oceania";
  if (c == '8' || c == '9') return "South America";
  return {};
}

std::size_t wmiTableSize() {
  return std::size(kWmiRows);
}

// Only a wrong length gives no result. An unknown year, maker or region is left as 0, nullopt or
// empty, and vinDecodeMessage copes with each.
std::optional<VinDecode> decodeVin(std::string_view typed, int thisYear) {
  const std::string_view vin = trimmed(typed);
  if (vin.size() != kVinLength) return std::nullopt;
  VinDecode d;
  d.modelYear = vinModelYear(vin, thisYear);
  d.maker = findWmi(vin);
  d.region = vinRegion(vin[0]);
  return d;
}

std::string vinDecodeMessage(const VinDecode& d) {
  std::string m = "VIN:";
  if (d.modelYear != 0) m += " " + std::to_string(d.modelYear);
  std::string place = d.region;
  if (d.maker) {
    const WmiInfo& w = *d.maker;
    if (!w.make.empty()) m += " " + w.make;
    if (!w.manufacturer.empty()) m += (w.make.empty() ? " " : " - ") + w.manufacturer;
    // The maker's country is more precise than the region and replaces it; the region remains when
    // the maker is unknown or its country is empty.
    if (!w.country.empty()) place = w.country;
  } else {
    m += " maker not on file";
  }
  if (!place.empty()) m += ", " + place;
  if (m.size() > 80) m.resize(80);
  return m;
}

}  // namespace ferrolin::ro
