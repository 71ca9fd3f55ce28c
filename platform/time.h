#pragma once
// Wall-clock time: the local date and time, and seconds since the epoch. The millisecond
// tick for pacing lives in platform.h (tick_ms); these are for what a person reads.

#include <cstdint>

namespace tr::platform {

/// The local date and time, as the system's clock and time zone give it.
struct LocalTime {
  int year = 0;          // four digits
  int month = 0;         // 1..12
  int day_of_week = 0;   // 0 = Sunday .. 6 = Saturday
  int day = 0;           // 1..31
  int hour = 0;          // 0..23
  int minute = 0;        // 0..59
  int second = 0;        // 0..60 (a leap second reads 60)
  int milliseconds = 0;  // 0..999
};

/// The local date and time now. All fields are 0 when the system cannot convert the time.
LocalTime local_time();

/// Seconds since 1970-01-01 00:00:00 UTC.
std::int64_t calendar_time();

}  // namespace tr::platform
