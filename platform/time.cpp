// Wall-clock time through the C library: localtime_r is the thread-safe form, since the
// error reporter and the frame thread may ask at the same time.

#include "platform/time.h"

#include <chrono>
#include <ctime>

namespace tr::platform {

LocalTime local_time() {
  const auto now = std::chrono::system_clock::now();
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Floor division keeps the millisecond field in 0..999 for times before the epoch too.
  std::int64_t seconds = since / 1000;
  std::int64_t ms = since % 1000;
  if (ms < 0) {
    ms += 1000;
    --seconds;
  }
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  LocalTime out;
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day_of_week = tm.tm_wday;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  out.milliseconds = static_cast<int>(ms);
  return out;
}

std::int64_t calendar_time() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

}  // namespace tr::platform
