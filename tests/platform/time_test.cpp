#include <gtest/gtest.h>

#include <ctime>

#include "platform/time.h"
#include "test_env.h"

namespace tr::platform {
namespace {

// local_time must name a moment between two calendar_time readings taken around it, in
// the time zone in force. The bracket makes the check independent of how long it takes.
TEST(LocalTime, AgreesWithCalendarTimeInTheZoneInForce) {
  struct Zone {
    const char* tz;
    int offset_seconds;  // local minus UTC
  };
  for (const Zone& zone : {Zone{"UTC0", 0}, Zone{"JST-9", 9 * 3600}, Zone{"EST5", -5 * 3600}}) {
    SCOPED_TRACE(zone.tz);
    testing::EnvOverride tz("TZ", zone.tz);
    ::tzset();
    const std::int64_t before = calendar_time();
    const LocalTime now = local_time();
    const std::int64_t after = calendar_time();
    ::tzset();

    std::tm tm{};
    tm.tm_year = now.year - 1900;
    tm.tm_mon = now.month - 1;
    tm.tm_mday = now.day;
    tm.tm_hour = now.hour;
    tm.tm_min = now.minute;
    tm.tm_sec = now.second;
    const std::int64_t utc = static_cast<std::int64_t>(::timegm(&tm)) - zone.offset_seconds;
    EXPECT_GE(utc, before);
    EXPECT_LE(utc, after);
    EXPECT_EQ(now.day_of_week, tm.tm_wday);  // timegm fills in the weekday of that date
    EXPECT_GE(now.milliseconds, 0);
    EXPECT_LT(now.milliseconds, 1000);
  }
  ::tzset();
}

}  // namespace
}  // namespace tr::platform
