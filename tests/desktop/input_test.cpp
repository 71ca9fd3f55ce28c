// Key slots, the edge rule, press counts, script-written counters, joystick slots and the
// mouse mapping of each scale mode.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "desktop/input.h"

namespace tr::desktop {
namespace {

TEST(Keys, SlotLayout) {
  EXPECT_EQ(kKeyboardSlots.size(), 117u);
  EXPECT_EQ(joystick_direction_slot(0, 0), 384);
  EXPECT_EQ(joystick_direction_slot(15, 3), 384 + 36 * 15 + 3);
  EXPECT_EQ(joystick_button_slot(0, 0), 388);
  EXPECT_EQ(joystick_button_slot(15, 31), 384 + 36 * 15 + 4 + 31);
  EXPECT_LT(joystick_button_slot(15, 31), kKeySlots);
  // Codes outside the list are never visited.
  for (int code : {1, 2, 3, 10, 12, 20, 41, 58, 64, 91, 136, 146, 166, 193, 218, 223, 227})
    EXPECT_EQ(std::count(kKeyboardSlots.begin(), kKeyboardSlots.end(), code), 0) << code;
}

TEST(Keys, PressHoldReleaseTimeline) {
  KeyTable k;
  // frame: raw state of key 'A' (65) -> counter, presses
  const struct {
    bool down;
    std::int64_t counter, presses;
  } timeline[] = {
      {false, -1, 0}, {false, -2, 0}, {true, 1, 1}, {true, 2, 1}, {true, 3, 1}, {false, -1, 1},
      {false, -2, 1}, {true, 1, 2},   {false, -1, 2}, {true, 1, 3}, {true, 2, 3},
  };
  int frame = 0;
  for (auto f : timeline) {
    k.raw[65] = f.down ? 0x80 : 0;
    k.update_keyboard();
    EXPECT_EQ(k.counter[65], f.counter) << "frame " << frame;
    EXPECT_EQ(k.presses[65], f.presses) << "frame " << frame;
    // Slot 0 follows any keyboard key.
    EXPECT_EQ(k.counter[0], f.counter) << "frame " << frame;
    ++frame;
  }
  // A key never pressed counts down from -1.
  EXPECT_EQ(k.counter[66], -static_cast<std::int64_t>(std::size(timeline)));
  // Only bit 7 means down.
  k.raw[67] = 0x7F;
  k.update(67);
  EXPECT_LT(k.counter[67], 0);
}

TEST(Keys, AnyKeyHeldWhileOneOfSeveralIsDown) {
  KeyTable k;
  k.raw[13] = 0x80;
  k.update_keyboard();
  k.raw[32] = 0x80;
  k.raw[13] = 0;
  k.update_keyboard();
  EXPECT_EQ(k.counter[0], 2);
  EXPECT_EQ(k.presses[0], 1);
  k.raw[32] = 0;
  k.update_keyboard();
  EXPECT_EQ(k.counter[0], -1);
}

TEST(Keys, ScriptWrittenCountersKeepTheSign) {
  KeyTable k;
  k.raw[65] = 0x80;
  k.update(65);  // down
  const struct {
    int slot;
    std::int64_t value, stored;
  } table[] = {{65, 10, 10}, {65, -5, 0}, {65, 0, 0}, {66, -7, -7}, {66, 3, 0}, {66, 0, 0}};
  for (auto t : table) {
    k.set_counter(t.slot, t.value);
    EXPECT_EQ(k.counter[static_cast<std::size_t>(t.slot)], t.stored) << t.slot << " " << t.value;
  }
  const auto before = k.counter;
  k.set_counter(1024, 5);  // no such slot: nothing happens
  k.set_counter(-1, 5);
  EXPECT_EQ(k.counter, before);
}

TEST(Keys, JoystickDirectionsHaveNoDeadZone) {
  KeyTable k;
  const struct {
    std::int32_t x, y;
    bool up, down, left, right;
  } table[] = {
      {32767, 32767, false, false, false, false}, {32766, 32767, false, false, true, false},
      {32768, 32767, false, false, false, true},  {32767, 0, true, false, false, false},
      {0, 65535, false, true, true, false},
  };
  for (auto t : table) {
    joystick_raw(k, 3, t.x, t.y, 0x80000001u);
    EXPECT_EQ(k.raw_down(joystick_direction_slot(3, 0)), t.up);
    EXPECT_EQ(k.raw_down(joystick_direction_slot(3, 1)), t.down);
    EXPECT_EQ(k.raw_down(joystick_direction_slot(3, 2)), t.left);
    EXPECT_EQ(k.raw_down(joystick_direction_slot(3, 3)), t.right);
    EXPECT_TRUE(k.raw_down(joystick_button_slot(3, 0)));
    EXPECT_FALSE(k.raw_down(joystick_button_slot(3, 1)));
    EXPECT_TRUE(k.raw_down(joystick_button_slot(3, 31)));
  }
}

TEST(Mouse, MappingUnderEachScaleMode) {
  // Logical 800x600 in a 1024x1024 client: fit shows 1024x768 with 128-pixel margins above
  // and below; cover shows 1365x1024 cut by 170 pixels on each side; stretch 1024x1024;
  // one to one 800x600 with margins 112 and 212.
  const MouseMapping fit{800, 600, 1024, 768, 0, 128};
  const MouseMapping cover{800, 600, 1365, 1024, -170, 0};
  const MouseMapping stretch{800, 600, 1024, 1024, 0, 0};
  const MouseMapping one{800, 600, 800, 600, 112, 212};
  const struct {
    const MouseMapping* m;
    int cx, cy;
    int x, y;
    int outside_screen, outside_window;
  } table[] = {
      {&fit, 0, 128, 0, 0, 0, 0},
      {&fit, 1023, 895, 799, 599, 0, 0},
      {&fit, 512, 512, 400, 300, 0, 0},
      {&fit, 512, 100, 400, -21, 1, 0},     // in the top margin: outside the picture, inside the window
      {&fit, 512, 1023, 400, 699, 1, 0},    // bottom margin
      {&fit, 512, -3, 400, -102, 1, 1},     // above the client: margin 128 is 100 logical rows
      {&fit, 1030, 512, 804, 300, 1, 1},    // right of the client: no side margin
      {&cover, 0, 0, 99, 0, 0, 0},          // (0 + 170) * 800 / 1365
      {&cover, 1023, 1023, 699, 599, 0, 0}, // (1193 * 800) / 1365
      {&stretch, 1023, 1023, 799, 599, 0, 0},
      {&stretch, 512, 512, 400, 300, 0, 0},
      {&one, 112, 212, 0, 0, 0, 0},
      {&one, 111, 212, -1, 0, 1, 0},
      {&one, 0, 0, -112, -212, 1, 0},
      {&one, 911, 811, 799, 599, 0, 0},
      {&one, 1024, 1024, 912, 812, 1, 1},
  };
  for (auto t : table) {
    const MousePosition p = map_mouse(t.cx, t.cy, true, *t.m);
    SCOPED_TRACE(testing::Message() << t.cx << "," << t.cy);
    EXPECT_EQ(p.x, t.x);
    EXPECT_EQ(p.y, t.y);
    EXPECT_EQ(p.outside_screen, t.outside_screen);
    EXPECT_EQ(p.outside_window, t.outside_window);
  }
}

TEST(Mouse, FurtherScreensUseClientCoordinates) {
  // Screen 1 of 320x240 while screen 0 has margins 0 x 128 over a displayed 1024x768 of 800x600.
  const MouseMapping m{320, 240, 1024, 768, 0, 128};
  MousePosition p = map_mouse(50, 60, false, m);
  EXPECT_EQ(p.x, 50);
  EXPECT_EQ(p.y, 60);
  EXPECT_EQ(p.outside_screen, 0);
  // Outside by 30 rows: the window border counts 128 * 240 / 768 = 40 logical rows.
  p = map_mouse(50, -30, false, m);
  EXPECT_EQ(p.outside_screen, 1);
  EXPECT_EQ(p.outside_window, 0);
  p = map_mouse(50, -41, false, m);
  EXPECT_EQ(p.outside_window, 1);
}

}  // namespace
}  // namespace tr::desktop
