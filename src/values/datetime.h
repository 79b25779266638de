// Dates as day numbers and times of day as second counts, with their pictures.
//
// DayNumber: days since 1 January 1600 (day 0); -1 means no date. Valid dates run from
// 1 January 1600 to 31 December 3999 in the Gregorian calendar.
// TimeOfDay: seconds since midnight, 0..86399; -1 means no time.
// Both are stored in the records as 32-bit little-endian integers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ferrolin {

namespace platform {
class Clock;
}

using DayNumber = std::int32_t;
using TimeOfDay = std::int32_t;

inline constexpr DayNumber kNoDate = -1;
inline constexpr TimeOfDay kNoTime = -1;
inline constexpr DayNumber kLastDayNumber = 876581;  // 31 December 3999

// Day number of a date, or -1 when the date is not valid. A year below 100 means
// 1900 + year (so 05 is 1905).
DayNumber dayNumberOf(int day, int month, int year);

struct CalendarDay {
  int day = 0, month = 0, year = 0;  // all 0 for no date or a day number out of range
};
// The exact inverse of dayNumberOf; a day number outside 0..kLastDayNumber gives all zero.
CalendarDay dateOf(DayNumber dn);
// Whether a day number stands for a calendar date.
bool isValidDayNumber(DayNumber dn);
// 0 = Sunday .. 6 = Saturday; -1 for no date.
int dayOfWeek(DayNumber dn);

// (hours mod 24) * 3600 + minutes * 60 + seconds, taken modulo 86400 (never negative).
// Valid input is hours 0..23, minutes 0..60, seconds 0..60.
TimeOfDay timeValue(int hours, int minutes, int seconds);

struct ClockReading {
  int hours = 0, minutes = 0, seconds = 0;  // all 0 for no time
};
ClockReading timeOf(TimeOfDay t);

// Date picture: runs of m (month), d (day), y (year) in either case are filled with the
// number right-aligned; a lower-case run is padded with zeros, an upper-case run with
// blanks; a shorter run keeps the rightmost digits. Other characters are copied. For no
// date every picture letter becomes a blank. The picture is cut to 20 characters.
// Example: "MM/dd/yy" for 5 March 1995 gives " 3/05/95".
std::string dateToPicture(std::string_view picture, DayNumber dn);

// Time picture: runs of h, m, s as above; "t" becomes "a" or "p" (before or after noon),
// "e" after a "t" becomes "m", and with a "t" the hours count 1..12. An upper-case T or E
// prints upper case. For no time every picture letter becomes a blank.
// Example: "HH:mm" for 9:07 gives " 9:07"; "hh:mm te" for 13:05 gives "01:05 pm".
std::string timeToPicture(std::string_view picture, TimeOfDay t);

// The host clock's date and time.
DayNumber today(platform::Clock& clock);
TimeOfDay now(platform::Clock& clock);

}  // namespace ferrolin
