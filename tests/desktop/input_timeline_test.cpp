// Input through the headless timeline: the scripted events of each frame reach the key
// slots through the window procedure, the input poll and the input-edge update, the way
// a game run with --input sees them. Joysticks, the wheel, the mouse switch, deactivation
// and the key system variables.

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

#include "desktop/desktop.h"
#include "desktop/desktop_internal.h"
#include "graphics/graphics.h"
#include "host/engine.h"
#include "platform/headless/headless.h"
#include "script/runtime.h"
#include "tests/desktop/desktop_fixture.h"

namespace tr {
namespace {

class InputTimeline : public test::HeadlessDesktop {
 protected:
  void SetUp() override { build("/tmp/tr-input-timeline-test/engine", 800, 600, 1); }

  void load(std::string_view text) { ASSERT_TRUE(hb->load_timeline(text)) << hb->timeline_error(); }
  // Main-loop turn of frame n: the timeline's actions of that frame, the event drain, the
  // input poll, then the input part of the frame step.
  void frame(std::int64_t n) {
    hb->set_frame(n);
    drain();
    desktop::poll_input(*engine);
    desktop::update_input_edges(*engine);
  }
  // The counters of `slot` over frames 0 .. count - 1.
  std::vector<std::int64_t> run(int count, int slot) {
    std::vector<std::int64_t> out;
    for (int n = 0; n < count; ++n) {
      frame(n);
      out.push_back(keys().counter[static_cast<std::size_t>(slot)]);
    }
    return out;
  }
  std::int64_t sysvar(int number, std::int64_t element = 0) {
    return engine->script->sysvars.int_getters[static_cast<std::size_t>(number)](*engine, number, element);
  }
  void assign(int number, std::int64_t element, std::int64_t value) {
    script::SysValue v;
    v.i = value;
    engine->script->sysvars.setters[static_cast<std::size_t>(number)](*engine, number, element, v, 0);
  }
};

using Counters = std::vector<std::int64_t>;

TEST_F(InputTimeline, KeyHeldThreeFramesThenReleased) {
  load("2 key down A\n5 key up A\n");
  EXPECT_EQ(run(8, 'A'), (Counters{-1, -2, 1, 2, 3, -1, -2, -3}));
  EXPECT_EQ(keys().presses['A'], 1);
  // Slot 0 follows the keyboard; a key never pressed counts down from the first frame.
  EXPECT_EQ(keys().counter[0], -3);
  EXPECT_EQ(keys().counter['B'], -8);
  EXPECT_EQ(desktop::window_value(*engine, 145), 'A');
}

TEST_F(InputTimeline, MouseButtonsWheelAndMovement) {
  load("0 mouse move 100 100\n"
       "1 mouse down left\n"
       "3 mouse up left\n"
       "4 wheel +1\n"
       "6 wheel -1\n"
       "6 mouse down right\n"
       "7 mouse up right\n");
  std::vector<Counters> seen(5);
  for (int n = 0; n < 8; ++n) {
    frame(n);
    int k = 0;
    for (int slot : {1, 2, 5, 6, 7}) seen[static_cast<std::size_t>(k++)].push_back(keys().counter[static_cast<std::size_t>(slot)]);
  }
  EXPECT_EQ(seen[0], (Counters{-1, 1, 2, -1, -2, -3, -4, -5}));  // left button
  EXPECT_EQ(seen[1], (Counters{-1, -2, -3, -4, -5, -6, 1, -1}));  // right button
  EXPECT_EQ(seen[2], (Counters{-1, -2, -3, -4, 1, -1, -2, -3}));  // one notch away: one frame
  EXPECT_EQ(seen[3], (Counters{-1, -2, -3, -4, -5, -6, 1, -1}));  // one notch toward
  EXPECT_EQ(seen[4], (Counters{1, -1, -2, -3, -4, -5, -6, -7}));  // moved on frame 0 only
  EXPECT_EQ(desktop::window_value(*engine, 146), 2);              // the last button pressed
  EXPECT_EQ(engine->desktop->input.wheel_delta, 0);
}

TEST_F(InputTimeline, EveryScreenHasItsOwnMousePosition) {
  ASSERT_EQ(desktop::screen_body(*engine, desktop::Args().with(0, 2).with(1, "Sub")), 0);
  const platform::WindowId sub = engine->desktop->screens[2].window;
  ASSERT_EQ(sub, 2);
  drain();
  int mx = 0, my = 0;
  hb->position(engine->desktop->main_window, mx, my);
  load("0 win 2 mouse move 30 40\n");
  frame(0);
  const desktop::Screen* s = engine->desktop->screens.data();
  // Screen 2 takes its client coordinates as they are.
  EXPECT_EQ(sysvar(136), 30);
  EXPECT_EQ(sysvar(141), 40);
  EXPECT_EQ(s[2].outside_screen, 0);
  EXPECT_EQ(s[2].outside_window, 0);
  // Screen 0 sees the same point relative to its own client area (one to one here).
  int sx = 0, sy = 0;
  hb->position(sub, sx, sy);
  EXPECT_EQ(sysvar(133), sx + 30 - mx);
  EXPECT_EQ(sysvar(138), sy + 40 - my);
  EXPECT_EQ(s[0].outside_screen, 1);
  EXPECT_EQ(s[0].outside_window, 1);
  // Screens without a window read 0 and are outside.
  for (int i : {1, 3}) {
    EXPECT_EQ(s[i].mouse_x, 0);
    EXPECT_EQ(s[i].mouse_y, 0);
    EXPECT_EQ(s[i].outside_screen, 1);
    EXPECT_EQ(s[i].outside_window, 1);
  }
  EXPECT_EQ(sysvar(135), 0);
  EXPECT_EQ(sysvar(142), 0);
}

TEST_F(InputTimeline, DoubleClickPressesTheButtonAgain) {
  load("0 mouse move 40 40\n"
       "1 mouse down left\n"
       "2 mouse up left\n"
       "3 mouse double left\n"
       "4 mouse up left\n");
  EXPECT_EQ(run(6, 1), (Counters{-1, 1, -1, 1, -1, -2}));
  EXPECT_EQ(keys().presses[1], 2);
}

TEST_F(InputTimeline, PressOutsideTheWindowIsIgnoredHeldPressSurvivesLeaving) {
  load("0 mouse move -60 100\n"
       "1 mouse down left\n"
       "3 mouse up left\n"
       "4 mouse move 50 50\n"
       "5 mouse down left\n"
       "6 mouse move -60 100\n"
       "8 mouse up left\n");
  EXPECT_EQ(run(10, 1), (Counters{-1, -2, -3, -4, -5, 1, 2, 3, -1, -2}));
  EXPECT_EQ(engine->desktop->screens[0].outside_window, 1);
}

TEST_F(InputTimeline, DeactivationReleasesEveryKey) {
  load("0 key down A\n"
       "0 mouse move 50 50\n"
       "0 mouse down left\n"
       "2 deactivate\n"
       "4 activate\n");
  std::vector<Counters> seen(2);
  for (int n = 0; n < 6; ++n) {
    frame(n);
    seen[0].push_back(keys().counter['A']);
    seen[1].push_back(keys().counter[1]);
    if (n == 2) {
      EXPECT_EQ(engine->desktop->input.active_screen, -1);
    }
  }
  // The keyboard state was reset: after activation the keys stay up until pressed again.
  EXPECT_EQ(seen[0], (Counters{1, 2, -1, -2, -3, -4}));
  EXPECT_EQ(seen[1], (Counters{1, 2, -1, -2, -3, -4}));
  EXPECT_EQ(engine->desktop->input.active_screen, 0);
}

TEST_F(InputTimeline, MouseSwitchedOffFreezesItsSlotsAndDropsTheWheel) {
  load("0 mouse move 50 50\n"
       "1 mouse down left\n"
       "3 wheel +1\n");
  // Show-on-button would bring the cursor back at once while the left button is held.
  engine->desktop->screens[0].show_on_button = 0;
  frame(0);
  frame(1);
  ASSERT_TRUE(hb->cursor_shown());
  desktop::set_input_switches(*engine, -1, 0, -1);
  frame(2);
  EXPECT_FALSE(hb->cursor_shown());  // the cursor goes with the mouse
  frame(3);
  EXPECT_EQ(keys().counter[1], 1);  // frozen while off
  EXPECT_EQ(keys().counter[5], -2);
  EXPECT_EQ(engine->desktop->input.wheel_delta, 0);  // cleared even while off
  desktop::set_input_switches(*engine, -1, 1, -1);
  frame(4);
  EXPECT_TRUE(hb->cursor_shown());
  EXPECT_EQ(keys().counter[1], 2);
  EXPECT_EQ(keys().counter[5], -3);  // the notch of frame 3 is gone
  // A switch keeps the low byte it was given; only 1 -> 0 and 0 -> 1 move the cursor.
  desktop::set_input_switches(*engine, 7, 2, -1);
  frame(5);
  EXPECT_EQ(engine->desktop->input.keyboard_on, 7);
  EXPECT_EQ(engine->desktop->input.mouse_on, 2);
  EXPECT_TRUE(hb->cursor_shown());
  EXPECT_EQ(keys().counter[1], 3);  // 2 is on
  desktop::set_input_switches(*engine, -1, 0, -1);
  frame(6);
  EXPECT_TRUE(hb->cursor_shown());
}

TEST_F(InputTimeline, JoystickSlotsFollowTheRecord) {
  // Joystick 0 plugged in before start-up; joystick 1 plugged in and pulled out again, so
  // it is counted but can never be read.
  load("0 joy 0 axis Y 0\n"
       "0 joy 0 button 5 down\n"
       "0 joy 1 connect\n"
       "0 joy 1 disconnect\n"
       "2 joy 0 axis Y 32767\n"
       "2 joy 0 axis X 65535\n"
       "3 joy 0 disconnect\n");
  hb->set_frame(0);
  drain();
  ASSERT_TRUE(desktop::init_joysticks(*engine));
  ASSERT_EQ(engine->desktop->input.joysticks, 2);
  using desktop::joystick_button_slot;
  using desktop::joystick_direction_slot;
  std::vector<Counters> seen(4);
  for (int n = 0; n < 5; ++n) {
    frame(n);
    seen[0].push_back(keys().counter[static_cast<std::size_t>(joystick_direction_slot(0, 0))]);  // up
    seen[1].push_back(keys().counter[static_cast<std::size_t>(joystick_direction_slot(0, 3))]);  // right
    seen[2].push_back(keys().counter[static_cast<std::size_t>(joystick_button_slot(0, 5))]);
    seen[3].push_back(engine->desktop->input.connected[0]);
  }
  EXPECT_EQ(seen[0], (Counters{1, 2, -1, -2, -3}));
  EXPECT_EQ(seen[1], (Counters{-1, -2, 1, 2, 3}));
  // Pulled out at frame 3: the record keeps what was last read.
  EXPECT_EQ(seen[2], (Counters{1, 2, 3, 4, 5}));
  EXPECT_EQ(seen[3], (Counters{1, 1, 1, 0, 0}));
  // A joystick that was never read rests: no direction reads as held.
  for (int dir = 0; dir < 4; ++dir) EXPECT_EQ(keys().counter[static_cast<std::size_t>(joystick_direction_slot(1, dir))], -5) << dir;
  EXPECT_EQ(engine->desktop->input.connected[1], 0);
  // The system variables read the same slots: 276..279 directions, 280 buttons (element
  // joystick x 32 + button), 410..414 press counts, 543..547 slot numbers.
  EXPECT_EQ(sysvar(279, 0), 3);
  EXPECT_EQ(sysvar(280, 5), 5);
  EXPECT_EQ(sysvar(414, 5), 1);
  EXPECT_EQ(sysvar(410, 0), 1);
  EXPECT_EQ(sysvar(547, 32 + 7), 384 + 36 + 4 + 7);
  EXPECT_EQ(sysvar(543, 1), 384 + 36);
}

TEST_F(InputTimeline, StartLinesPlugJoysticksInBeforeStartUp) {
  // What a run with --input does: the timeline is loaded before start-up counts the
  // joysticks, and frame 0 is released only by the first main-loop turn.
  load("start joy 2 button 0 down\n"
       "1 joy 2 button 0 up\n"
       "1 joy 4 connect\n");
  ASSERT_TRUE(desktop::init_joysticks(*engine));
  EXPECT_EQ(engine->desktop->input.joysticks, 3);  // joystick 4 comes later: not counted
  EXPECT_EQ(run(3, desktop::joystick_button_slot(2, 0)), (Counters{1, -1, -2}));
  // Only joystick actions can happen at start.
  EXPECT_FALSE(hb->load_timeline("start key down A\n"));
  EXPECT_EQ(hb->timeline_error(), "line 1: only joystick actions can happen at start");
  EXPECT_FALSE(hb->load_timeline("begin joy 0 connect\n"));
}

TEST_F(InputTimeline, KeySystemVariables) {
  // Named key 0 is Enter, named key 128 is A.
  engine->script->program.named_keys[0] = 13;
  engine->script->program.named_keys[128] = 'A';
  load("1 key down RETURN\n");
  frame(0);
  frame(1);
  frame(2);
  EXPECT_EQ(sysvar(147), 2);        // counter of named key 0
  EXPECT_EQ(sysvar(144, 13), 2);    // counter of slot 13
  EXPECT_EQ(sysvar(144, 0), 0);     // element 0 has no slot
  EXPECT_EQ(sysvar(281), 1);        // press count of named key 0
  EXPECT_EQ(sysvar(415), 13);       // slot of named key 0
  // A script write keeps the sign of the key's state: -5 on a held key stores 0.
  assign(147, 0, -5);
  EXPECT_EQ(keys().counter[13], 0);
  assign(147, 0, 7);
  EXPECT_EQ(keys().counter[13], 7);
  assign(144, 'B', 4);
  EXPECT_EQ(keys().counter['B'], 0);
  assign(144, 'B', -9);
  EXPECT_EQ(keys().counter['B'], -9);
  // 409 reads as 0 but writes the press count of named key 128.
  assign(409, 0, 12);
  EXPECT_EQ(keys().presses['A'], 12);
  EXPECT_EQ(engine->script->sysvars.int_getters[409], nullptr);  // the runtime's 0
}

}  // namespace
}  // namespace tr
