/*
 * Checks the calendar arithmetic of the virtual clock and the basic behaviour of the system clock.
 * A virtual clock moves only when told to, by sleepMs, advance or set, so exact dates and times
 * can be expected. It keeps a monotonic count beside the date and time, and set changes only the
 * latter.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace ferrolin::platform {
namespace {

TEST(VirtualClock, SleepingAdvancesTimeAndRollsOverMidnight) {
  VirtualClock clock({1999, 12, 31, 5}, {23, 59, 59, 50});
  clock.sleepMs(400);  // 23:59:59.90
  EXPECT_EQ(clock.today().day, 31);
  EXPECT_EQ(clock.now().hundredths, 90);
  // 90 + 20 hundredths make 110, so the carry runs through seconds, minutes, hours, day, month and
  // year at once.
  clock.sleepMs(200);  // 00:00:00.10 on New Year's Day 2000, a Saturday
  CalendarDate d = clock.today();
  ClockTime t = clock.now();
  EXPECT_EQ(d.year, 2000);
  EXPECT_EQ(d.month, 1);
  EXPECT_EQ(d.day, 1);
  EXPECT_EQ(d.dayOfWeek, 6);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.hundredths, 10);
  EXPECT_EQ(clock.monotonicMs(), 600);
}

TEST(VirtualClock, LeapDaysAndLongWaits) {
  // Day 0 is Sunday. From 5 March 1995, 365 days end on 4 March because 29 February 1996 lies
  // between. The 146097 days are exactly 20871 weeks, so the weekday stays 6.
  struct {
    CalendarDate start;
    std::int64_t days;
    int y, m, d, dow;
  } const cases[] = {
      {{2000, 2, 28, 1}, 1, 2000, 2, 29, 2},  // 2000 is a leap year
      {{1900, 2, 28, 3}, 1, 1900, 3, 1, 4},   // 1900 is not
      {{2024, 2, 28, 3}, 2, 2024, 3, 1, 5},     {{1995, 3, 5, 0}, 365, 1996, 3, 4, 1},
      {{1600, 1, 1, 6}, 146097, 2000, 1, 1, 6},  // one whole 400-year cycle
  };
  for (const auto& c : cases) {
    VirtualClock clock(c.start, {12, 0, 0, 0});
    // The days are 64-bit because 146097 days in milliseconds do not fit in 32 bits.
    clock.advance(c.days * 86400000);
    CalendarDate d = clock.today();
    EXPECT_EQ(d.year, c.y);
    EXPECT_EQ(d.month, c.m);
    EXPECT_EQ(d.day, c.d);
    EXPECT_EQ(d.dayOfWeek, c.dow) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(clock.now().hour, 12);
  }
}

TEST(VirtualClock, SetKeepsMonotonicTimeGoingAndNegativeStepsAreIgnored) {
  VirtualClock clock;
  clock.advance(1000);
  clock.set({2001, 7, 4, 3}, {8, 30, 0, 0});
  EXPECT_EQ(clock.monotonicMs(), 1000);
  clock.advance(-5000);
  EXPECT_EQ(clock.monotonicMs(), 1000);
  // 90 seconds from 8:30:00 give 8:31:30, which also shows that the negative step left the time of
  // day alone.
  clock.advance(90 * 1000);
  EXPECT_EQ(clock.now().minute, 31);
  EXPECT_EQ(clock.now().second, 30);
  EXPECT_EQ(clock.today().day, 4);
}

TEST(SystemClock, GivesAPlausibleDateAndSleeps) {
  SystemClock clock;
  CalendarDate d = clock.today();
  EXPECT_GE(d.year, 2020);
  EXPECT_GE(d.month, 1);
  EXPECT_LE(d.month, 12);
  ClockTime t = clock.now();
  EXPECT_LT(t.hour, 24);
  EXPECT_LT(t.hundredths, 100);
  std::int64_t a = clock.monotonicMs();
  clock.sleepMs(20);
  // Only a lower bound is checked, since a real sleep may last longer than asked.
  EXPECT_GE(clock.monotonicMs() - a, 20);
}

}  // namespace
}  // namespace ferrolin::platform
