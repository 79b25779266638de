// The one clock interface: every date, time, delay, tone duration and retry pause goes
// through it, so tests run them in virtual time.
#pragma once

#include <cstdint>

namespace ferrolin::platform {

struct CalendarDate {
  int year = 1600, month = 1, day = 1;
  int dayOfWeek = 0;  // 0 = Sunday
};

struct ClockTime {
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual CalendarDate today() = 0;  // local date
  virtual ClockTime now() = 0;       // local time
  virtual std::int64_t monotonicMs() = 0;
  virtual void sleepMs(int ms) = 0;
};

// The host clock.
class SystemClock final : public Clock {
 public:
  CalendarDate today() override;
  ClockTime now() override;
  std::int64_t monotonicMs() override;
  void sleepMs(int ms) override;
};

// Virtual time for tests: sleeping advances it at once.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(CalendarDate d = {1995, 3, 5, 0}, ClockTime t = {9, 7, 0, 0});
  CalendarDate today() override;
  ClockTime now() override;
  std::int64_t monotonicMs() override { return ms_; }
  void sleepMs(int ms) override { advance(ms); }
  void advance(std::int64_t ms) { ms_ += ms > 0 ? ms : 0; }
  void set(CalendarDate d, ClockTime t);

 private:
  std::int64_t baseDays_ = 0;   // days since 1 January 1600 of the date set
  std::int64_t baseMs_ = 0;     // milliseconds since midnight at the moment set
  std::int64_t setAtMs_ = 0;    // monotonic time when set
  std::int64_t ms_ = 0;         // monotonic milliseconds
};

}  // namespace ferrolin::platform
