// Day numbers, times of day and their pictures.
#include "values/datetime.h"

#include "platform/clock.h"
#include "values/letter_case.h"

namespace ferrolin {
namespace {

bool isLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int m, int y) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Fills the run out[pos..pos+len) with the number: right-aligned, zeros or blanks in front,
// rightmost digits kept when the run is shorter.
void fillRun(std::string& out, std::size_t pos, std::size_t len, int value, bool zeroPad) {
  char digits[12];
  int nd = 0;
  unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
  do {
    digits[nd++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  for (std::size_t j = 0; j < len; ++j) {
    std::size_t fromRight = len - 1 - j;
    out[pos + j] = static_cast<int>(fromRight) < nd ? digits[fromRight] : zeroPad ? '0' : ' ';
  }
}

// The run of one picture letter that starts at pos: the value in it (zeros in front for a
// lower-case letter, blanks for a capital), or only blanks when there is no valid value.
// Gives the position after the run.
std::size_t putRun(std::string& out, std::size_t pos, bool valid, int value) {
  const char c = out[pos];
  std::size_t end = pos;
  while (end < out.size() && out[end] == c) ++end;
  if (valid)
    fillRun(out, pos, end - pos, value, !isUpperCaseLetter(c));
  else
    out.replace(pos, end - pos, end - pos, ' ');
  return end;
}

}  // namespace

DayNumber dayNumberOf(int d, int m, int y) {
  if (y >= 0 && y < 100) y += 1900;
  if (m < 1 || m > 12 || y < 1600 || y > 3999) return kNoDate;
  if (d < 1 || d > daysInMonth(m, y)) return kNoDate;
  if (y == 1600 && m < 3) return m == 1 ? d - 1 : d + 30;
  int a = m < 3 ? 1 : 0;
  int yp = y - a - 1600;
  return (yp / 100) * 146097 / 4 + (yp % 100) * 1461 / 4 + (a * 1836 + m * 153 - 457) / 5 + d + 59;
}

bool isValidDayNumber(DayNumber dn) {
  return dn >= 0 && dn <= kLastDayNumber;
}

CalendarDay dateOf(DayNumber dn) {
  CalendarDay r;
  if (!isValidDayNumber(dn)) return r;
  if (dn < 31) return {dn + 1, 1, 1600};
  if (dn < 60) return {dn - 30, 2, 1600};
  // Years begin on 1 March here, so the leap day is the last day of a year.
  int n = dn - 60;
  int c = (4 * n + 3) / 146097;
  n -= c * 146097 / 4;
  int yy = (4 * n + 3) / 1461;
  n -= yy * 1461 / 4;
  int mp = (5 * n + 2) / 153;  // 0 = March .. 11 = February
  r.day = n - (153 * mp + 2) / 5 + 1;
  r.month = mp < 10 ? mp + 3 : mp - 9;
  r.year = 1600 + 100 * c + yy + (mp < 10 ? 0 : 1);
  return r;
}

int dayOfWeek(DayNumber dn) {
  if (!isValidDayNumber(dn)) return -1;
  return (dn + 6) % 7;  // 1 January 1600 was a Saturday
}

TimeOfDay timeValue(int hours, int minutes, int seconds) {
  long long h = hours % 24;
  long long t = (h * 3600 + static_cast<long long>(minutes) * 60 + seconds) % 86400;
  if (t < 0) t += 86400;
  return static_cast<TimeOfDay>(t);
}

ClockReading timeOf(TimeOfDay t) {
  if (t < 0 || t >= 86400) return {};
  return {t / 3600, t / 60 % 60, t % 60};
}

std::string dateToPicture(std::string_view picture, DayNumber dn) {
  std::string out(picture.substr(0, 20));
  bool valid = isValidDayNumber(dn);
  CalendarDay cd = dateOf(dn);
  for (std::size_t i = 0; i < out.size();) {
    char c = out[i];
    char lc = lowerCase(c);
    if (lc != 'm' && lc != 'd' && lc != 'y') {
      ++i;
      continue;
    }
    i = putRun(out, i, valid, lc == 'm' ? cd.month : lc == 'd' ? cd.day : cd.year);
  }
  return out;
}

std::string timeToPicture(std::string_view picture, TimeOfDay t) {
  std::string out(picture.substr(0, 20));
  bool valid = t >= 0 && t < 86400;
  bool twelve = out.find_first_of("tT") != std::string::npos;
  ClockReading r = timeOf(t);
  int hours = r.hours;
  if (twelve) hours = hours % 12 == 0 ? 12 : hours % 12;
  bool seenT = false;
  for (std::size_t i = 0; i < out.size();) {
    char c = out[i];
    char lc = lowerCase(c);
    if (lc == 't' || (lc == 'e' && seenT)) {
      if (lc == 't') seenT = true;
      char ch = !valid ? ' ' : lc == 'e' ? 'm' : r.hours < 12 ? 'a' : 'p';
      out[i++] = isUpperCaseLetter(c) && valid ? upperCase(ch) : ch;
      continue;
    }
    if (lc != 'h' && lc != 'm' && lc != 's') {
      ++i;
      continue;
    }
    i = putRun(out, i, valid, lc == 'h' ? hours : lc == 'm' ? r.minutes : r.seconds);
  }
  return out;
}

DayNumber today(platform::Clock& clock) {
  platform::CalendarDate d = clock.today();
  return dayNumberOf(d.day, d.month, d.year);
}

TimeOfDay now(platform::Clock& clock) {
  platform::ClockTime t = clock.now();
  return timeValue(t.hour, t.minute, t.second);
}

}  // namespace ferrolin
