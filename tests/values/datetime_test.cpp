/*
 * Pins down the conversions between calendar dates, day numbers, times of day and their printed
 * pictures. Day numbers are compared with a file of known answers, then by walking the whole range
 * from 1600 to 3999, and both passes convert valid numbers back to dates. The picture and clock
 * tests build their inputs with dayNumberOf and timeValue, so a change in those two can make these
 * later tests fail as well.
 */
#include "values/datetime.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/clock.h"
#include "vectors_support.h"

namespace ferrolin {
namespace {

TEST(DayNumber, MatchesCalendarOracle) {
  auto lines = testing::readLines("dates.txt");
  // readLines gives an empty list when the file cannot be opened, and the loop would then pass
  // without testing anything; the minimum count turns that into a failure.
  ASSERT_GT(lines.size(), 5000u);
  for (const auto& line : lines) {
    std::istringstream in(line);
    int d = 0, m = 0, y = 0, dn = 0, wd = 0;
    in >> d >> m >> y >> dn >> wd;
    ASSERT_EQ(dayNumberOf(d, m, y), dn) << line;
    // A negative number marks a date that does not exist, so there is nothing to convert back.
    if (dn < 0) continue;
    CalendarDay back = dateOf(dn);
    ASSERT_EQ(back.day, d) << line;
    ASSERT_EQ(back.month, m) << line;
    ASSERT_EQ(back.year, y < 100 ? 1900 + y : y) << line;
    ASSERT_EQ(dayOfWeek(dn), wd) << line;
  }
}

// expect rises only on valid dates, so the numbers must run without gap or repeat: 30 February is
// skipped, and 1 March must take the value right after the last day of February.
TEST(DayNumber, EveryDayRoundTrips) {
  DayNumber expect = 0;
  for (int y = 1600; y <= 3999; ++y)
    for (int m = 1; m <= 12; ++m)
      for (int d = 1; d <= 31; ++d) {
        DayNumber dn = dayNumberOf(d, m, y);
        if (dn < 0) continue;
        ASSERT_EQ(dn, expect) << d << "." << m << "." << y;
        CalendarDay c = dateOf(dn);
        ASSERT_TRUE(c.day == d && c.month == m && c.year == y) << dn;
        ++expect;
      }
  EXPECT_EQ(expect - 1, kLastDayNumber);
}

TEST(DayNumber, LandmarksAndInvalid) {
  EXPECT_EQ(dayNumberOf(1, 1, 1600), 0);
  // Counting starts at 0, so 29 February is 31 + 28 = 59.
  EXPECT_EQ(dayNumberOf(29, 2, 1600), 59);
  EXPECT_EQ(dayNumberOf(1, 3, 1600), 60);
  // 1900 divides by 100 but not by 400 and has no leap day; 2000 divides by 400 and has one.
  EXPECT_EQ(dayNumberOf(29, 2, 1900), kNoDate);
  EXPECT_NE(dayNumberOf(29, 2, 2000), kNoDate);
  EXPECT_EQ(dayNumberOf(5, 3, 5), dayNumberOf(5, 3, 1905));
  EXPECT_NE(dayNumberOf(5, 3, 5), dayNumberOf(5, 3, 2005));
  for (DayNumber bad : {kNoDate, -7, kLastDayNumber + 1}) {
    CalendarDay c = dateOf(bad);
    EXPECT_EQ(c.day + c.month + c.year, 0) << bad;
    EXPECT_FALSE(isValidDayNumber(bad));
  }
}

TEST(TimeOfDay, ValuesAndWrap) {
  EXPECT_EQ(timeValue(0, 0, 0), 0);
  EXPECT_EQ(timeValue(9, 7, 0), 9 * 3600 + 7 * 60);
  EXPECT_EQ(timeValue(23, 59, 59), 86399);
  EXPECT_EQ(timeValue(23, 59, 60), 0);  // seconds up to 60 wrap past midnight
  EXPECT_EQ(timeValue(24, 0, 5), 5);    // hours taken mod 24
  EXPECT_EQ(timeValue(12, 60, 0), 13 * 3600);
  EXPECT_EQ(timeValue(-1, 0, 0), 23 * 3600);
  // 45296 is 12 * 3600 + 34 * 60 + 56.
  ClockReading r = timeOf(45296);
  EXPECT_EQ(r.hours, 12);
  EXPECT_EQ(r.minutes, 34);
  EXPECT_EQ(r.seconds, 56);
}

// A run's length sets its width, keeping the rightmost digits: 1995 gives 5 for "y" and 995 for
// "yyy". Lower case fills with zeros, upper case with blanks. Without a valid date the runs turn
// blank and the other text stays. The last case shows the result ending at 20 characters.
TEST(DatePicture, Runs) {
  DayNumber d = dayNumberOf(5, 3, 1995);
  struct Case {
    const char* picture;
    DayNumber dn;
    const char* text;
  } cases[] = {
      {"MM/dd/yy", d, " 3/05/95"},
      {"mm/dd/yyyy", d, "03/05/1995"},
      {"MM/DD/YYYY", d, " 3/ 5/1995"},
      {"m/d/y", d, "3/5/5"},
      {"yyyyyy", d, "001995"},
      {"YYYYYY", d, "  1995"},
      {"yyy", d, "995"},
      {"dd.mm.yy", dayNumberOf(31, 12, 3999), "31.12.99"},
      {"mm/dd/yyyy", 0, "01/01/1600"},
      {"mm/dd/yyyy", 59, "02/29/1600"},
      {"on: mm/dd/yy", d, "on: 03/05/95"},
      {"MM/dd/yy", kNoDate, "  /  /  "},
      {"on: mm/dd/yy", kNoDate, "on:   /  /  "},
      // letters are picture letters wherever they stand
      {"Due mm/dd", d, "5ue 03/05"},
      {"mm/dd/yy", kLastDayNumber + 1, "  /  /  "},
      {"mm/dd/yyyy - 12345678", d, "03/05/1995 - 1234567"},
  };
  for (const auto& c : cases) EXPECT_EQ(dateToPicture(c.picture, c.dn), c.text) << c.picture;
}

// "te" or "t.e." switches to the twelve-hour clock, where hours 0 and 12 both show as 12; a lone
// "e" is plain text and leaves 13 as 13. Values outside the day, such as 86400, print like
// kNoTime.
TEST(TimePicture, RunsAndTwelveHourClock) {
  struct Case {
    const char* picture;
    TimeOfDay t;
    const char* text;
  } cases[] = {
      {"HH:mm", timeValue(9, 7, 0), " 9:07"},
      {"hh:mm:ss", timeValue(9, 7, 3), "09:07:03"},
      {"HH:MM:SS", timeValue(9, 7, 3), " 9: 7: 3"},
      {"hh:mm te", timeValue(13, 5, 0), "01:05 pm"},
      {"hh:mm te", timeValue(0, 30, 0), "12:30 am"},
      {"HH:mm TE", timeValue(12, 0, 0), "12:00 PM"},
      {"HH:mm t.e.", timeValue(11, 59, 0), "11:59 a.m."},
      {"HH:mm", timeValue(13, 5, 0), "13:05"},
      {"h", timeValue(23, 0, 0), "3"},
      {"hh:mm e", timeValue(13, 5, 0), "13:05 e"},
      {"HH:mm", kNoTime, "  :  "},
      {"hh:mm te", kNoTime, "  :     "},
      {"@ HH:mm", 86400, "@   :  "},
  };
  for (const auto& c : cases) EXPECT_EQ(timeToPicture(c.picture, c.t), c.text) << c.picture;
}

TEST(Clock, TodayAndNowFromTheClock) {
  // The clock takes year, month, day, while dayNumberOf takes day, month, year.
  platform::VirtualClock clock({1995, 3, 5, 0}, {9, 7, 30, 0});
  EXPECT_EQ(today(clock), dayNumberOf(5, 3, 1995));
  EXPECT_EQ(now(clock), timeValue(9, 7, 30));
  clock.set({2000, 2, 29, 2}, {23, 59, 59, 0});
  EXPECT_EQ(today(clock), dayNumberOf(29, 2, 2000));
  EXPECT_EQ(now(clock), 86399);
}

}  // namespace
}  // namespace ferrolin
