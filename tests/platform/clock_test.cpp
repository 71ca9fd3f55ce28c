#include <gtest/gtest.h>

#include "platform/platform.h"

namespace tr::platform {
namespace {

class FakeClock : public ::testing::Test {
 protected:
  void TearDown() override { set_fake_clock(false); }
};

TEST_F(FakeClock, DrivesTicksAndWrapsAt32Bits) {
  set_fake_clock(true, 0xFFFFFFF0u);
  EXPECT_TRUE(fake_clock_on());
  EXPECT_EQ(tick_ms(), 0xFFFFFFF0u);
  EXPECT_EQ(tick_ms(), 0xFFFFFFF0u);  // frozen between advances
  advance_fake_clock(0x20);
  EXPECT_EQ(tick_ms64(), 0x100000010u);
  EXPECT_EQ(tick_ms(), 0x10u);  // wrapped like the multimedia timer
  // Elapsed time across the wrap, computed as the engine does (unsigned 32-bit).
  EXPECT_EQ(static_cast<std::uint32_t>(tick_ms() - 0xFFFFFFF0u), 0x20u);
}

TEST_F(FakeClock, SleepAdvancesInsteadOfWaiting) {
  set_fake_clock(true);
  EXPECT_EQ(tick_ms64(), 0u);
  sleep_ms(1500);  // returns at once
  sleep_ms(0);
  EXPECT_EQ(tick_ms64(), 1500u);
  set_fake_clock(true, 7);  // turning it on again restarts the counter
  EXPECT_EQ(tick_ms(), 7u);
}

TEST(RealClock, IsMonotonicAndAgreesIn32Bits) {
  ASSERT_FALSE(fake_clock_on());
  const std::uint64_t a = tick_ms64();
  const std::uint32_t low = tick_ms();
  const std::uint64_t b = tick_ms64();
  EXPECT_LE(a, b);
  // tick_ms is the low half of the 64-bit clock read between a and b.
  EXPECT_LE(static_cast<std::uint32_t>(low - static_cast<std::uint32_t>(a)), static_cast<std::uint32_t>(b - a));
}

}  // namespace
}  // namespace tr::platform
