/*
 * Converts between calendar dates and 16-bit day numbers, normalises part numbers and reads their
 * class prefix, and keeps each part's ring of daily sales. The two date routines undo each other
 * by counting years from March, so that a leap day falls at the end of a year. A sale first moves
 * the ring forward from the newest day it holds; the history sum then reads whatever the slots
 * contain.
 */
#include "parts/records.h"

#include "tables/tables.h"
#include "values/letter_case.h"

namespace ferrolin::parts {

Day1900 dayNumber(int day, int month, int year) {
  if (year == 1900 && month < 3) {
    return static_cast<Day1900>(month == 1 ? day - 1 : day + 30);
  }
  std::int32_t m = month, y = year;
  if (m > 2) {
    m -= 3;
  } else {
    m += 9;
    y -= 1;
  }
  y -= 1900;
  // 1461 days make four years, and (153 * m + 2) / 5 is the number of days before month m counted
  // from March. For 1 March 1901, y = 1 and m = 0 give 365 + 0 + 1 + 58 = 424.
  std::int32_t n = (y * 1461) / 4 + (153 * m + 2) / 5 + day + 58;
  return static_cast<Day1900>(n);
}

Date1900 dateOfDayNumber(Day1900 n) {
  Date1900 d;
  // January and February 1900 are split off because c below would be negative for them, and
  // integer division rounds towards zero.
  if (n <= 58) {
    d.year = 1900;
    if (n <= 30) {
      d.month = 1;
      d.day = n + 1;
    } else {
      d.month = 2;
      d.day = n - 30;
    }
    return d;
  }
  std::int32_t c = 4 * static_cast<std::int32_t>(n) - 233;
  std::int32_t year = c / 1461;
  std::int32_t t = ((c % 1461) / 4) * 5 + 2;
  std::int32_t month = t / 153;
  d.day = (t % 153) / 5 + 1;
  year += 1900;
  if (month >= 10) {
    month -= 9;
    year += 1;
  } else {
    month += 3;
  }
  d.month = month;
  d.year = year;
  return d;
}

void tidyPartNumber(std::string& number) {
  std::string out;
  out.reserve(number.size());
  for (char c : number) {
    if (c == ' ') continue;
    out.push_back(upperCase(c));
  }
  std::size_t b = 0, e = out.size();
  while (b < e && static_cast<unsigned char>(out[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(out[e - 1]) <= 32) --e;
  number = out.substr(b, e - b);
}

int classPrefixOf(std::string_view number) {
  std::size_t dash = number.find('-');
  // A number without a dash gives npos and also ends here. "12-AB" yields 12, while "17-AB" yields
  // 0.
  if (dash != 1 && dash != 2) return 0;
  int n = 0;
  for (std::size_t i = 0; i < dash; ++i) {
    char c = number[i];
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= kClassCount ? n : 0;
}

void recordSale(PartRecord& part, Day1900 day, std::int16_t quantity) {
  if (part.HistoryIndex < 1 || part.HistoryIndex > kHistorySlots) {
    // 0 means the history was never started; anything else outside 1..30 cannot be a
    // slot and is treated the same way rather than indexing out of the ring.
    part.HistoryIndex = 1;
  }
  int i = part.HistoryIndex;
  if (part.historyDay(i) == day) {
    part.setHistorySold(i, static_cast<std::int16_t>(part.historySold(i) + quantity));
    return;
  }
  if (part.historyDay(i) > day) {
    // The clock was set back: the day lies before the newest slot. The sale still
    // happened, so it is counted in the newest slot rather than wiping what it held.
    part.setHistorySold(i, static_cast<std::int16_t>(part.historySold(i) + quantity));
    return;
  }
  // Every day skipped since the last sale gets a slot with 0 sold, which keeps the days
  // consecutive and overwrites the oldest. With slot 29 at day 100, a sale on day 103 passes
  // through slots 30 and 1 and is stored in slot 2.
  while (part.historyDay(i) < day) {
    Day1900 next = static_cast<Day1900>(part.historyDay(i) + 1);
    i = i == kHistorySlots ? 1 : i + 1;
    part.setHistoryDay(i, next);
    part.setHistorySold(i, 0);
    part.HistoryIndex = static_cast<std::int16_t>(i);
  }
  part.setHistorySold(i, quantity);
}

int soldInHistory(const PartRecord& part) {
  int sum = 0;
  for (int i = 1; i <= kHistorySlots; ++i) sum += part.historySold(i);
  return sum;
}

int offeredClassCount(const PartsSettings& settings) {
  int n = 1;
  while (n < kClassCount && !settings.className(n + 1).empty()) ++n;
  return n;
}

int itemsPerPageOf(const PartsSettings& s) {
  return s.ItemsPerPage == 0 ? kDefaultItemsPerPage : s.ItemsPerPage;
}

int noSaleDaysOf(const PartsSettings& s) {
  return s.NoSaleDays == 0 ? kDefaultNoSaleDays : s.NoSaleDays;
}

}  // namespace ferrolin::parts
