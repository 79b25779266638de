/*
 * Gives dates, times, monotonic milliseconds and sleeps from either the host or a virtual
 * timeline. Virtual time is a monotonic counter plus a base day and time of day; set() records the
 * counter as it stands, so moving the date never moves monotonic time. Reading the date turns the
 * base plus elapsed time back into a calendar date through the day-count helpers.
 */
#include "platform/clock.h"

#include <ctime>

#include <chrono>
#include <thread>

namespace ferrolin::platform {

namespace {
// Days since 1 January 1600 (proleptic Gregorian), and back.
std::int64_t daysFromCivil(int y, int m, int d) {
  // Years run from March here, so January and February belong to the year before and a leap day
  // falls at the year's end. 5 March 1995 gives era 4, yoe 395, doy 4 and the result 9194.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;  // days since 1970-01-01
}
constexpr std::int64_t kEpoch1600 = -135140;  // 1 January 1600 counted from 1970-01-01

CalendarDate civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out leap days before dividing. On the era's last day, doe 146096, the
  // final term keeps yoe at 399 instead of 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int y = static_cast<int>(yoe) + static_cast<int>(era * 400);
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  CalendarDate c;
  c.year = y + (m <= 2);
  c.month = static_cast<int>(m);
  c.day = static_cast<int>(d);
  // The remainder is negative for dates before 1970, hence the wrap below.
  std::int64_t dow = (z - 719468 + 4) % 7;  // 1970-01-01 was a Thursday
  c.dayOfWeek = static_cast<int>(dow < 0 ? dow + 7 : dow);
  return c;
}
}  // namespace

CalendarDate SystemClock::today() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday};
}

ClockTime SystemClock::now() {
  auto tp = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(tp);
  std::tm tm{};
  localtime_r(&t, &tm);
  // Taken from the same instant as the seconds, so the two agree.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count() % 1000;
  return {tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms / 10)};
}

std::int64_t SystemClock::monotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SystemClock::sleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

VirtualClock::VirtualClock(CalendarDate d, ClockTime t) { set(d, t); }

void VirtualClock::set(CalendarDate d, ClockTime t) {
  // The weekday passed in is ignored; today() derives it from the day count.
  baseDays_ = daysFromCivil(d.year, d.month, d.day) - kEpoch1600;
  baseMs_ = ((t.hour * 60LL + t.minute) * 60 + t.second) * 1000 + t.hundredths * 10;
  setAtMs_ = ms_;
}

CalendarDate VirtualClock::today() {
  // Not reduced to one day, so midnight carries into the date: set at 9:07 (32820000 ms), 53580000
  // ms more gives the next day.
  std::int64_t total = baseMs_ + (ms_ - setAtMs_);
  return civilFromDays(baseDays_ + kEpoch1600 + total / 86400000);
}

ClockTime VirtualClock::now() {
  std::int64_t total = (baseMs_ + (ms_ - setAtMs_)) % 86400000;
  ClockTime t;
  t.hour = static_cast<int>(total / 3600000);
  t.minute = static_cast<int>(total / 60000 % 60);
  t.second = static_cast<int>(total / 1000 % 60);
  t.hundredths = static_cast<int>(total / 10 % 100);
  return t;
}

}  // namespace ferrolin::platform
