// Frame pacing on a fake clock: frame lengths, sleeps, the skip decision and the counters.

#include <gtest/gtest.h>

#include <vector>

#include "desktop/pacing.h"

namespace tr::desktop {
namespace {

struct FakeClock {
  std::uint32_t now = 0;
  std::vector<std::uint32_t> sleeps;
  FramePacer::Clock clock() {
    return [this] { return now; };
  }
  FramePacer::Sleep sleep() {
    return [this](std::uint32_t ms) {
      sleeps.push_back(ms);
      now += ms;
    };
  }
};

TEST(Pacing, SixtyFramesTakeOneSecond) {
  FakeClock c;
  FramePacer p;
  std::vector<std::uint32_t> lengths;
  for (int i = 0; i < 60; ++i) {
    EXPECT_FALSE(p.pace(c.clock(), c.sleep()));
    lengths.push_back(p.last_length);
  }
  // 16 and 17 ms frames: 65536000 / 60 = 1092266 per frame in 1/65536 ms, the remainder
  // carried from frame to frame. The period itself is truncated, so 60 frames come to
  // floor(60 * 1092266 / 65536) = 999 ms and the 1000th millisecond falls in frame 61.
  std::uint32_t sum = 0;
  for (auto l : lengths) {
    EXPECT_TRUE(l == 16 || l == 17);
    sum += l;
  }
  EXPECT_EQ(sum, 999u);
  EXPECT_EQ(c.now, 999u);  // no work: every frame sleeps its whole length
  EXPECT_EQ(p.frame_start, 999u);
  EXPECT_EQ(lengths[0], 16u);
  EXPECT_EQ(lengths[1], 17u);
  EXPECT_EQ(lengths[2], 16u);
  p.pace(c.clock(), c.sleep());
  EXPECT_EQ(c.now, 1016u);
}

TEST(Pacing, SleepsTheRestOfAnEarlyFrame) {
  FakeClock c;
  FramePacer p;
  p.fps = 50;  // 20 ms
  c.now = 5;
  EXPECT_FALSE(p.pace(c.clock(), c.sleep()));
  ASSERT_EQ(c.sleeps.size(), 1u);
  EXPECT_EQ(c.sleeps[0], 15u);
  EXPECT_EQ(p.frame_start, 20u);
  EXPECT_EQ(p.frame_time, 20u);
}

TEST(Pacing, SkipDecision) {
  // fps 50 (L = 20): elapsed -> skip, frame start afterwards.
  const struct {
    std::uint32_t elapsed;
    bool allow;
    bool skip;
    std::uint32_t start_after;
  } table[] = {
      {19, true, false, 20},     // early: sleeps 1
      {20, true, false, 20},     // on time: late 0
      {79, true, false, 79 + 59},
      {80, true, true, 80 + 60},  // 3 frame lengths late
      {200, true, true, 200 + 180},
      {269, true, true, 269 + 249},
      {270, true, false, 270},    // 250 ms late or more: not late at all
      {5000, true, false, 5000},
      {80, false, false, 140},    // skipping not allowed
  };
  for (auto t : table) {
    FakeClock c;
    FramePacer p;
    p.fps = 50;
    p.allow_skip = t.allow ? 1 : 0;
    c.now = t.elapsed;
    EXPECT_EQ(p.pace(c.clock(), c.sleep()), t.skip) << t.elapsed;
    EXPECT_EQ(p.frame_start, t.start_after) << t.elapsed;
    // The current frame time moves with the frame start: after the sleep of an early
    // frame, to now + late after a late one.
    EXPECT_EQ(p.frame_time, t.start_after) << t.elapsed;
  }
}

TEST(Pacing, TheFrameAfterALateOneIsMeasuredFromNowPlusLate) {
  FakeClock c;
  FramePacer p;
  p.fps = 50;  // 20 ms
  c.now = 30;  // 10 ms late: frame start := 40
  EXPECT_FALSE(p.pace(c.clock(), c.sleep()));
  EXPECT_EQ(p.frame_start, 40u);
  c.now = 45;  // 5 ms after that start: sleeps 15
  EXPECT_FALSE(p.pace(c.clock(), c.sleep()));
  ASSERT_EQ(c.sleeps.size(), 1u);
  EXPECT_EQ(c.sleeps[0], 15u);
  EXPECT_EQ(p.frame_start, 60u);
}

TEST(Pacing, CountsFramesPerSecond) {
  FakeClock c;
  FramePacer p;
  p.fps = 10;  // 100 ms
  for (int i = 0; i < 25; ++i) {
    p.pace(c.clock(), c.sleep());
    if (i % 2 == 0) p.count_presented();
  }
  // Frames were paced at 0, 100, ... 2400 ms: the second that started at 2000 has 5.
  EXPECT_EQ(p.prev_paced, 10);
  EXPECT_EQ(p.prev_presented, 5);
  EXPECT_EQ(p.paced, 5);
}

TEST(Pacing, TimerWrapIsUnsigned) {
  FakeClock c;
  FramePacer p;
  p.frame_start = 0xFFFFFFF0u;
  c.now = 0x00000002u;  // 18 ms later across the wrap
  EXPECT_FALSE(p.pace(c.clock(), c.sleep()));
  EXPECT_EQ(p.frame_start, 0x00000002u + 2u);  // 2 ms late
}

}  // namespace
}  // namespace tr::desktop
