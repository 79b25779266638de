// The vehicle identification number as the entry screen checks and reads it.
//
// The check (of a 17-character VIN only: shorter entries are partial VINs for a key search,
// or older vehicles): I, O and Q never occur in a VIN; a VIN made in North America (first
// character 1 to 5) carries a check digit in position 9: every character has a value (digits
// their own; letters counted in three runs, A = 1, J = 1 and S = 2, where I, O and Q keep
// their places without a value),
// weighted 8 7 6 5 4 3 2 10 0 9 8 7 6 5 4 3 2 by position, the sum modulo 11, 10 written X.
//
// The decode: the model year from position 10 (A..Y without I, O, Q, U, Z, then 1..9, a
// 30-year cycle from 1980; a letter in position 7 puts the vehicle in the cycle from 2010),
// and the maker and country from the World Manufacturer Identifier: positions 1 to 3, or 1
// to 3 and 12 to 14 where position 3 is 9 (makers of fewer than 1,000 vehicles a year). The
// WMI table is NHTSA's vPIC data, compiled in (wmi_table.inc).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ferrolin::ro {

inline constexpr std::size_t kVinLength = 17;

// The check digit a 17-character VIN should carry; nothing when it is not 17 characters or
// holds a character without a value (I, O, Q, blanks, punctuation).
std::optional<char> vinCheckDigit(std::string_view vin);

// What the check says of a VIN as typed (blanks around it ignored): the warning to show, or
// an empty text when there is nothing to say.
std::string vinWarning(std::string_view vin);

// The model year of a 17-character VIN, 0 when position 10 holds no year code. A year more
// than one ahead of thisYear is taken from the cycle before (makers outside North America
// need not follow the position-7 rule).
int vinModelYear(std::string_view vin, int thisYear);

// One row of the WMI table.
struct WmiInfo {
  std::string wmi;
  std::string make;          // may be empty
  std::string manufacturer;  // may be empty
  std::string country;       // may be empty
};
// The WMI table's row for the VIN's maker (its 6-character WMI first where position 3 is 9).
std::optional<WmiInfo> findWmi(std::string_view vin);
// The region of the world a VIN's first character stands for ("North America" ...); empty
// for a character that stands for none.
std::string vinRegion(char first);
// How many rows the compiled-in table holds.
std::size_t wmiTableSize();

struct VinDecode {
  int modelYear = 0;  // 0: not known
  std::optional<WmiInfo> maker;
  std::string region;
};
// The decode of a 17-character VIN; nothing for a shorter one.
std::optional<VinDecode> decodeVin(std::string_view vin, int thisYear);
// The decode as the message line shows it, at most 80 characters:
// "VIN: 1990 Ford - FORD MOTOR COMPANY, UNITED STATES (USA)".
std::string vinDecodeMessage(const VinDecode& d);

}  // namespace ferrolin::ro
