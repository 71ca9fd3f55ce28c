// The desktop driven through a headless engine: scripted input reaching the key slots,
// the mouse in each scale mode, the wheel, the close behaviours, pausing on deactivation,
// presentation of a composed screen, window events for the scripts, and the GPU scene.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "desktop/desktop.h"
#include "desktop/desktop_internal.h"
#include "graphics/gpu.h"
#include "graphics/graphics.h"
#include "graphics/kernels.h"
#include "graphics/layer.h"
#include "graphics/present.h"
#include "host/engine.h"
#include "platform/headless/headless.h"
#include "platform/vk.h"
#include "script/runtime.h"
#include "tests/desktop/desktop_fixture.h"

namespace tr {
namespace {

using platform::Event;
using platform::EventType;

class DesktopEngine : public test::HeadlessDesktop {
 protected:
  void SetUp() override { build(800, 600, 1); }
  void build(int w, int h, int scale_mode, bool start_fullscreen = false) {
    HeadlessDesktop::build("/tmp/tr-desktop-test/engine", w, h, scale_mode, start_fullscreen);
  }

  platform::WindowId main() { return d().main_window; }

  // One main-loop turn and the input part of a frame step.
  void frame() {
    drain();
    desktop::poll_input(*engine);
    desktop::update_input_edges(*engine);
  }
  void push(EventType t, int key = 0, int button = 0, int wheel = 0) {
    Event e;
    e.type = t;
    e.window = main();
    e.key = key;
    e.button = button;
    e.wheel = wheel;
    hb->push_event(e);
  }
  void cursor_at_client(int x, int y) {
    int wx = 0, wy = 0;
    hb->position(main(), wx, wy);
    hb->set_cursor_position(wx + x, wy + y);
  }
};

TEST_F(DesktopEngine, KeyCountersOverPressHoldRelease) {
  ASSERT_EQ(d().screens[0].active, 1);
  // frame: event before the frame -> counter of VK_RETURN, press count
  const struct {
    int event;  // 0 none, 1 down, 2 up
    std::int64_t counter, presses;
  } timeline[] = {{0, -1, 0}, {1, 1, 1}, {0, 2, 1}, {0, 3, 1}, {2, -1, 1}, {0, -2, 1}, {1, 1, 2}, {2, -1, 2}};
  int n = 0;
  for (auto t : timeline) {
    if (t.event == 1) push(EventType::KeyDown, platform::vk::kReturn);
    if (t.event == 2) push(EventType::KeyUp, platform::vk::kReturn);
    frame();
    EXPECT_EQ(keys().counter[13], t.counter) << "frame " << n;
    EXPECT_EQ(keys().presses[13], t.presses) << "frame " << n;
    ++n;
  }
  EXPECT_EQ(desktop::window_value(*engine, 145), 13);
  // Sided modifiers set the generic code as well.
  push(EventType::KeyDown, platform::vk::kLShift);
  frame();
  EXPECT_EQ(keys().counter[platform::vk::kLShift], 1);
  EXPECT_EQ(keys().counter[platform::vk::kShift], 1);
  EXPECT_EQ(desktop::window_value(*engine, 145), platform::vk::kShift);
  push(EventType::KeyUp, platform::vk::kLShift);
  frame();
  EXPECT_EQ(keys().counter[platform::vk::kShift], -1);
}

TEST_F(DesktopEngine, KeysReleaseWhenNoScreenIsActive) {
  push(EventType::KeyDown, 'A');
  frame();
  EXPECT_EQ(keys().counter['A'], 1);
  push(EventType::Deactivate);
  frame();
  EXPECT_EQ(d().input.active_screen, -1);
  EXPECT_EQ(keys().counter['A'], -1);
}

TEST_F(DesktopEngine, WheelNotchSetsItsSlotForOneFrame) {
  cursor_at_client(10, 10);
  push(EventType::Wheel, 0, 0, 1);
  frame();
  EXPECT_EQ(keys().counter[5], 1);
  EXPECT_LT(keys().counter[6], 0);
  frame();
  EXPECT_EQ(keys().counter[5], -1);
  push(EventType::Wheel, 0, 0, -2);
  frame();
  EXPECT_EQ(keys().counter[6], 1);
  EXPECT_EQ(keys().presses[5], 1);
  EXPECT_EQ(keys().presses[6], 1);
}

TEST_F(DesktopEngine, ClickStartingOutsideTheWindowDoesNotCount) {
  cursor_at_client(-50, 10);
  push(EventType::MouseDown, 0, 0);
  frame();
  EXPECT_LT(keys().counter[1], 0);
  push(EventType::MouseUp, 0, 0);
  cursor_at_client(10, 10);
  push(EventType::MouseDown, 0, 0);
  frame();
  EXPECT_EQ(keys().counter[1], 1);
  EXPECT_EQ(desktop::window_value(*engine, 146), 1);
  // Held while leaving the window: stays held.
  cursor_at_client(-50, 10);
  frame();
  EXPECT_EQ(keys().counter[1], 2);
}

TEST_F(DesktopEngine, MouseInLogicalCoordinatesPerScaleMode) {
  // Maximized into a 1920 x 1080 work area: a windowed, maximized window always fits.
  hb->maximize_window(main());
  drain();
  ASSERT_EQ(d().display.maximized, 1);
  EXPECT_EQ(d().display.displayed, (desktop::Extent{1440, 1080}));
  EXPECT_EQ(d().display.margin, (desktop::Extent{240, 0}));
  cursor_at_client(240 + 720, 540);
  frame();
  EXPECT_EQ(d().screens[0].mouse_x, 400);
  EXPECT_EQ(d().screens[0].mouse_y, 300);
  cursor_at_client(100, 540);  // in the left margin
  frame();
  EXPECT_EQ(d().screens[0].mouse_x, (100 - 240) * 800 / 1440);
  EXPECT_EQ(d().screens[0].outside_screen, 1);
  EXPECT_EQ(d().screens[0].outside_window, 0);
  EXPECT_EQ(engine->script->sysvars.int_getters[133](*engine, 133, 0), (100 - 240) * 800 / 1440);
}

TEST_F(DesktopEngine, FullScreenScaleModes) {
  const struct {
    int mode;
    desktop::Extent displayed, margin;
    int cx, cy, x, y;
  } table[] = {
      {1, {1440, 1080}, {240, 0}, 240, 0, 0, 0},
      {2, {1920, 1440}, {0, -180}, 960, 540, 400, 300},
      {3, {1920, 1080}, {0, 0}, 1919, 1079, 799, 599},
      {0, {800, 600}, {560, 240}, 560, 240, 0, 0},
  };
  for (auto t : table) {
    engine->shutdown();
    build(800, 600, t.mode, true);
    SCOPED_TRACE(t.mode);
    ASSERT_EQ(d().display.fullscreen, 1);
    EXPECT_EQ(d().display.displayed, t.displayed);
    EXPECT_EQ(d().display.margin, t.margin);
    cursor_at_client(t.cx, t.cy);
    frame();
    EXPECT_EQ(d().screens[0].mouse_x, t.x);
    EXPECT_EQ(d().screens[0].mouse_y, t.y);
  }
}

// A resize of the main window keeps the logical aspect and settles at once; a size event
// that arrives after a switch back from full screen (reporting the display's size for a
// window that has its windowed size again) changes nothing.
TEST_F(DesktopEngine, ResizeKeepsTheAspectAndLateSizeEventsChangeNothing) {
  auto settle = [&] {
    for (int turn = 0; turn < 3; ++turn) frame();
  };
  // A user's resize: the height follows the width.
  hb->set_client_size(main(), 1000, 900);
  settle();
  EXPECT_EQ(hb->client_size(main()).width, 1000);
  EXPECT_EQ(hb->client_size(main()).height, 750);
  EXPECT_EQ(d().display.target, (desktop::Extent{1000, 750}));
  EXPECT_EQ(d().display.displayed, (desktop::Extent{1000, 750}));
  Event e;
  EXPECT_FALSE(hb->poll_event(e));  // no resize answers another

  int x0 = 0, y0 = 0;
  hb->position(main(), x0, y0);
  ASSERT_EQ(desktop::set_fullscreen(*engine, true), 1);
  settle();
  EXPECT_EQ(d().display.target, (desktop::Extent{1920, 1080}));
  EXPECT_EQ(d().display.displayed, (desktop::Extent{1440, 1080}));
  ASSERT_EQ(desktop::set_fullscreen(*engine, false), 1);
  // The window system's report of the full-screen size comes after the switch back.
  Event late;
  late.type = EventType::Resized;
  late.window = main();
  late.x = 1920;
  late.y = 1080;
  hb->push_event(late);
  settle();
  EXPECT_EQ(hb->client_size(main()).width, 1000);
  EXPECT_EQ(hb->client_size(main()).height, 750);
  int x1 = 0, y1 = 0;
  hb->position(main(), x1, y1);
  EXPECT_EQ(x1, x0);
  EXPECT_EQ(y1, y0);
  EXPECT_EQ(d().display.target, (desktop::Extent{1000, 750}));
  EXPECT_EQ(d().display.displayed, (desktop::Extent{1000, 750}));
  EXPECT_EQ(d().display.margin, (desktop::Extent{0, 0}));
}

TEST_F(DesktopEngine, CloseBehaviours) {
  const struct {
    int behaviour;
    int answer;  // -1: no question
    bool quits, closes, requested;
  } table[] = {
      {0, -1, false, false, true},
      {1, 1, false, false, false},  // "No"
      {1, 0, true, true, false},    // "Yes"
      {2, -1, true, true, false},
  };
  for (auto t : table) {
    engine->shutdown();
    build(800, 600, 1);
    SCOPED_TRACE(t.behaviour);
    d().screens[0].close_behaviour = static_cast<std::uint8_t>(t.behaviour);
    if (t.answer >= 0) hb->queue_answer(t.answer);
    push(EventType::Close);
    drain();
    EXPECT_EQ(engine->host.quit != 0, t.quits);
    EXPECT_EQ(d().screens[0].exists == -1, t.closes);
    EXPECT_EQ(desktop::window_value(*engine, 119) != 0, t.requested);
    const auto log = hb->message_log();
    ASSERT_EQ(log.size(), t.answer >= 0 ? 1u : 0u);
    if (!log.empty()) {
      EXPECT_EQ(log[0].box.text_utf8, "終了します。よろしいですか？");
      EXPECT_EQ(log[0].box.caption_utf8, "Test");
    }
  }
}

TEST_F(DesktopEngine, PauseOnDeactivation) {
  engine->script->keep_running_inactive = 0;
  engine->host.start_stamps.fill(platform::tick_ms());
  push(EventType::Deactivate);
  drain();
  EXPECT_EQ(engine->script->paused, 1);
  EXPECT_EQ(engine->script->handler_array(), 0);
  platform::advance_fake_clock(5000);
  push(EventType::Activate);
  drain();
  EXPECT_EQ(engine->script->paused, 0);
  // The paused time is not part of the elapsed time.
  EXPECT_EQ(desktop::timer_elapsed(*engine, 1), 0);
  // Running in the background: no pause.
  engine->script->keep_running_inactive = 1;
  push(EventType::Deactivate);
  drain();
  EXPECT_EQ(engine->script->paused, 0);
}

TEST_F(DesktopEngine, TitleAndSystemCommandsReachTheScript) {
  d().display.title_double_click_reported = 1;
  push(EventType::TitleDoubleClick);
  drain();
  EXPECT_EQ(desktop::window_value(*engine, 120), 1);
  d().screens[0].minimize_allowed = 0;
  hb->minimize_window(main());
  drain();
  EXPECT_EQ(desktop::window_value(*engine, 118), 1);
  EXPECT_FALSE(hb->is_minimized(main()));
}

TEST_F(DesktopEngine, TimersStopAndGoOn) {
  using desktop::Args;
  engine->host.start_stamps.fill(platform::tick_ms());
  platform::advance_fake_clock(1000);
  // ENGINESET timer1=0 stops timer 1 at 1000 ms; 5000 ms later timer1=1 starts it again.
  ASSERT_EQ(desktop::engineset_body(*engine, Args().with(4, 0)), 0);
  platform::advance_fake_clock(5000);
  EXPECT_EQ(desktop::timer_elapsed(*engine, 1), 1000);  // stopped: the frozen value
  EXPECT_EQ(desktop::timer_elapsed(*engine, 2), 6000);
  ASSERT_EQ(desktop::engineset_body(*engine, Args().with(4, 1)), 0);
  platform::advance_fake_clock(700);
  EXPECT_EQ(desktop::timer_elapsed(*engine, 1), 1700);  // goes on from where it stopped
  EXPECT_EQ(desktop::timer_elapsed(*engine, 2), 6700);
  // Asking a running timer to run again changes nothing.
  ASSERT_EQ(desktop::engineset_body(*engine, Args().with(4, 1)), 0);
  EXPECT_EQ(desktop::timer_elapsed(*engine, 1), 1700);
}

TEST_F(DesktopEngine, ScreenCreatesA128SquareAtTheOrigin) {
  using desktop::Args;
  EXPECT_EQ(desktop::screeninfo_body(*engine, Args().with(0, 2).with(2, 1)).kind, desktop::InfoValue::kZero);
  // Without a caption a new screen is refused.
  EXPECT_EQ(desktop::screen_body(*engine, Args().with(0, 2)), -1);
  EXPECT_EQ(engine->errors.last_number(), 101320);
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 2).with(1, "Sub")), 0);
  const desktop::Screen& s = d().screens[2];
  // The taskbar entry flashes as often and as fast as asked.
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 2).with(19, 3).with(20, 500)), 0);
  ASSERT_NE(s.window, platform::kNoWindow);
  platform::HeadlessWindow w;
  ASSERT_TRUE(hb->window_state(s.window, w));
  EXPECT_EQ(w.width, 128);
  EXPECT_EQ(w.height, 128);
  EXPECT_EQ(w.x, 0);
  EXPECT_EQ(w.y, 0);
  EXPECT_TRUE(w.visible);
  EXPECT_EQ(w.caption_utf8, "Sub");
  EXPECT_EQ(w.flash_count, 3);
  EXPECT_EQ(w.flash_interval, 500);
  const desktop::InfoValue exists = desktop::screeninfo_body(*engine, Args().with(0, 2).with(2, 1));
  EXPECT_EQ(exists.kind, desktop::InfoValue::kNumber);
  EXPECT_EQ(exists.number, 1);
  EXPECT_EQ(desktop::screeninfo_body(*engine, Args().with(0, 2).with(10, 1)).number, 128);
  EXPECT_EQ(desktop::screeninfo_body(*engine, Args().with(0, 2).with(6, 1)).text, "Sub");
  // Hiding screen 0 is refused; hiding screen 2 works.
  EXPECT_EQ(desktop::screenhide_body(*engine, Args().with(0, 0)), -1);
  EXPECT_EQ(engine->errors.last_number(), 101330);
  EXPECT_EQ(desktop::screenhide_body(*engine, Args().with(0, 2)), 0);
  ASSERT_TRUE(hb->window_state(s.window, w));
  EXPECT_FALSE(w.visible);
}

TEST_F(DesktopEngine, ScreenClientWidthKeepsTheAspectWithinTheMonitor) {
  using desktop::Args;
  d().display.monitor = {0, 0, 1280, 1024};
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(9, 1600)), 0);
  const platform::Size c = hb->client_size(main());
  EXPECT_EQ(c.width, 1280);
  EXPECT_EQ(c.height, 960);
  EXPECT_EQ(d().display.displayed, (desktop::Extent{1280, 960}));
  // Z order 3 and close behaviour 3 are not for screen 0.
  EXPECT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(6, 3)), -1);
  EXPECT_EQ(engine->errors.last_number(), 101310);
  EXPECT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(18, 3)), -1);
  EXPECT_EQ(d().screens[0].close_behaviour, 1);
  EXPECT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(18, 0)), 0);
  EXPECT_EQ(d().screens[0].close_behaviour, 0);
}

// Client width and client height in one command: the width first, then the height, each
// with the other side from the logical aspect.
TEST_F(DesktopEngine, ScreenClientWidthThenHeight) {
  using desktop::Args;
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(9, 1000).with(10, 300)), 0);
  EXPECT_EQ(hb->client_size(main()).width, 400);
  EXPECT_EQ(hb->client_size(main()).height, 300);
  EXPECT_EQ(d().display.displayed, (desktop::Extent{400, 300}));
}

// Maximize and minimize as the scripts see them: the system's commands are reported
// (117, 118, 120), a refused maximize still reports, the script's own minimize reports
// nothing and is not undone, and coming back from minimized keeps a maximized window
// maximized.
TEST_F(DesktopEngine, MaximizeAndMinimizeReporting) {
  using desktop::Args;
  auto clear = [&] {
    for (int n : {117, 118, 120}) desktop::set_window_value(*engine, n, 0);
  };
  // Title double-click, not reported to the script, on a screen that may not maximize.
  d().screens[0].maximize_allowed = 0;
  push(EventType::TitleDoubleClick);
  drain();
  EXPECT_EQ(desktop::window_value(*engine, 117), 1);
  EXPECT_EQ(d().display.maximized, 0);
  EXPECT_EQ(engine->host.desktop_redraw, 1);
  // Allowed: the window maximizes.
  clear();
  d().screens[0].maximize_allowed = 1;
  push(EventType::TitleDoubleClick);
  drain();
  EXPECT_EQ(desktop::window_value(*engine, 117), 1);
  ASSERT_EQ(d().display.maximized, 1);
  const desktop::Extent maximized_target = d().display.target;
  EXPECT_EQ(maximized_target, (desktop::Extent{hb->client_size(main()).width, hb->client_size(main()).height}));
  // Reported double-clicks are not reported while maximized.
  clear();
  d().display.title_double_click_reported = 1;
  push(EventType::TitleDoubleClick);
  drain();
  EXPECT_EQ(desktop::window_value(*engine, 120), 0);
  // Minimized by the user and brought back: still maximized, same sizes.
  hb->minimize_window(main());
  drain();
  EXPECT_EQ(desktop::window_value(*engine, 118), 1);
  hb->restore_window(main());
  drain();
  EXPECT_EQ(d().display.maximized, 1);
  EXPECT_EQ(d().display.target, maximized_target);
  // Restored from maximized: the sizes from before maximizing.
  hb->restore_window(main());
  drain();
  EXPECT_EQ(d().display.maximized, 0);
  EXPECT_EQ(d().display.target, (desktop::Extent{800, 600}));
  // The script minimizes a screen that the user may not minimize: it stays minimized and
  // no minimize request is reported.
  clear();
  d().screens[0].minimize_allowed = 0;
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(14, 2)), 0);
  drain();
  EXPECT_TRUE(hb->is_minimized(main()));
  EXPECT_EQ(desktop::window_value(*engine, 118), 0);
  // Restored by the script (id 14 = 0).
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(14, 0)), 0);
  drain();
  EXPECT_FALSE(hb->is_minimized(main()));
  EXPECT_EQ(d().screens[0].minimized, 0);
}

// The sizing frame follows SCREEN resizable=; in full screen only the setting changes and
// the switch back to a window applies it.
TEST_F(DesktopEngine, SizingFrameFollowsTheSetting) {
  using desktop::Args;
  platform::HeadlessWindow w;
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(25, 0)), 0);
  ASSERT_TRUE(hb->window_state(main(), w));
  EXPECT_FALSE(w.resizable);
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(25, 1)), 0);
  ASSERT_TRUE(hb->window_state(main(), w));
  EXPECT_TRUE(w.resizable);
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(13, 1)), 0);
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(25, 0)), 0);
  ASSERT_TRUE(hb->window_state(main(), w));
  EXPECT_TRUE(w.resizable);
  EXPECT_EQ(d().display.resizable, 0);
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(13, 0)), 0);
  ASSERT_TRUE(hb->window_state(main(), w));
  EXPECT_FALSE(w.resizable);
}

// The screen-saver block of ENGINESET reaches the platform: 0 lets the screen saver start,
// 1 (the default) keeps it off.
TEST_F(DesktopEngine, EngineSetScreenSaverBlock) {
  using desktop::Args;
  EXPECT_FALSE(hb->screen_saver_allowed());
  ASSERT_EQ(desktop::engineset_body(*engine, Args().with(0, 0)), 0);
  EXPECT_TRUE(hb->screen_saver_allowed());
  ASSERT_EQ(desktop::engineset_body(*engine, Args().with(0, 1)), 0);
  EXPECT_FALSE(hb->screen_saver_allowed());
}

// Z order: 1 makes a screen topmost, any other order ends that; 3 is refused on screen 0.
TEST_F(DesktopEngine, ScreenZOrderTopmost) {
  using desktop::Args;
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 1).with(1, "Sub")), 0);
  const platform::WindowId sub = d().screens[1].window;
  platform::HeadlessWindow w;
  const struct {
    int order;
    bool topmost;
  } table[] = {{1, true}, {0, false}, {1, true}, {2, false}, {1, true}, {3, false}};
  for (auto t : table) {
    SCOPED_TRACE(t.order);
    ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 1).with(6, t.order)), 0);
    ASSERT_TRUE(hb->window_state(sub, w));
    EXPECT_EQ(w.topmost, t.topmost);
  }
  EXPECT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(6, 3)), -1);
  EXPECT_EQ(engine->errors.last_number(), 101310);
}

// A timer stopped by ENGINESET keeps its frozen value through a pause of the runtime; a
// running one has the pause kept out.
TEST_F(DesktopEngine, StoppedTimerIsNotShiftedByAPause) {
  using desktop::Args;
  engine->script->keep_running_inactive = 0;
  engine->host.start_stamps.fill(platform::tick_ms());
  platform::advance_fake_clock(1000);
  ASSERT_EQ(desktop::engineset_body(*engine, Args().with(5, 0)), 0);
  push(EventType::Deactivate);
  drain();
  ASSERT_EQ(engine->script->paused, 1);
  platform::advance_fake_clock(5000);
  push(EventType::Activate);
  drain();
  ASSERT_EQ(engine->script->paused, 0);
  EXPECT_EQ(desktop::timer_elapsed(*engine, 1), 1000);
  EXPECT_EQ(desktop::timer_elapsed(*engine, 2), 1000);
  ASSERT_EQ(desktop::engineset_body(*engine, Args().with(5, 1)), 0);
  platform::advance_fake_clock(1000);
  EXPECT_EQ(desktop::timer_elapsed(*engine, 1), 2000);
  EXPECT_EQ(desktop::timer_elapsed(*engine, 2), 2000);
}

// SCREEN maximize= on a main window without a sizing frame: the frame is lent while the
// window is maximized and taken back on restore; a screen that may not maximize only
// reports the request.
TEST_F(DesktopEngine, MaximizeLendsTheSizingFrame) {
  using desktop::Args;
  platform::HeadlessWindow w;
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(25, 0)), 0);
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(15, 1)), 0);
  drain();
  ASSERT_EQ(d().display.maximized, 1);
  ASSERT_TRUE(hb->window_state(main(), w));
  EXPECT_TRUE(w.resizable);
  EXPECT_EQ(desktop::window_value(*engine, 117), 1);
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(15, 1)), 0);  // toggles back
  drain();
  EXPECT_EQ(d().display.maximized, 0);
  ASSERT_TRUE(hb->window_state(main(), w));
  EXPECT_FALSE(w.resizable);
  EXPECT_FALSE(w.maximized);
  // Not allowed: reported, nothing else.
  desktop::set_window_value(*engine, 117, 0);
  d().screens[0].maximize_allowed = 0;
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(15, 1)), 0);
  drain();
  EXPECT_EQ(desktop::window_value(*engine, 117), 1);
  EXPECT_EQ(d().display.maximized, 0);
  ASSERT_TRUE(hb->window_state(main(), w));
  EXPECT_FALSE(w.maximized);
  EXPECT_FALSE(w.resizable);
}

TEST_F(DesktopEngine, EngineSetSizeAndTimers) {
  using desktop::Args;
  ASSERT_EQ(desktop::engineset_body(*engine, Args().with(2, 640)), 0);
  EXPECT_EQ(d().screens[0].logical_width, 800);  // both sizes are needed
  ASSERT_EQ(desktop::engineset_body(*engine, Args().with(2, 640).with(3, 480)), 0);
  EXPECT_EQ(d().screens[0].logical_width, 640);
  EXPECT_EQ(d().screens[0].logical_height, 480);
  EXPECT_EQ(d().display.displayed, (desktop::Extent{640, 480}));
  engine->host.start_stamps.fill(platform::tick_ms());
  ASSERT_EQ(desktop::engineset_body(*engine, Args().with(5, 0)), 0);
  platform::advance_fake_clock(5000);
  ASSERT_EQ(desktop::engineset_body(*engine, Args().with(5, 1)), 0);
  platform::advance_fake_clock(1000);
  EXPECT_EQ(desktop::timer_elapsed(*engine, 1) - desktop::timer_elapsed(*engine, 2), 5000);
  // Running in the background changes only while screen 0 is active.
  push(EventType::Deactivate);
  drain();
  ASSERT_EQ(desktop::engineset_body(*engine, Args().with(1, 0)), 0);
  EXPECT_EQ(engine->script->keep_running_inactive, 1);
}

TEST_F(DesktopEngine, CursorAutoHideAfterAKey) {
  using desktop::Args;
  cursor_at_client(10, 10);
  frame();
  push(EventType::KeyDown, 'K');
  frame();
  ASSERT_EQ(d().input.auto_hide_armed, 1);
  auto step = [&](std::uint32_t ms) {
    platform::advance_fake_clock(ms);
    d().pacer.frame_time = platform::tick_ms();
    frame();
  };
  step(2400);
  EXPECT_TRUE(hb->cursor_shown());
  step(200);
  EXPECT_FALSE(hb->cursor_shown());
  // Moving the mouse (show on move is set) brings it back.
  push(EventType::MouseMove);
  step(10);
  EXPECT_TRUE(hb->cursor_shown());
  // Mode 0 hides at once and switches auto-hide off; mode 2 shows.
  ASSERT_EQ(desktop::mouse_body(*engine, Args().with(0, 0)), 0);
  EXPECT_FALSE(hb->cursor_shown());  // before any further frame
  step(10);
  EXPECT_FALSE(hb->cursor_shown());
  EXPECT_EQ(d().input.auto_hide, 0);
  ASSERT_EQ(desktop::mouse_body(*engine, Args().with(0, 2)), 0);
  step(10);
  EXPECT_TRUE(hb->cursor_shown());
}

// A layer with pixels under W0.
graphics::LayerNode* add_layer(Engine& e, const char* name, int x, int y, int w, int h, std::uint32_t seed) {
  graphics::LayerNode* n = graphics::create_layer_node(*e.graphics, std::string("W0/") + name, seed, false);
  EXPECT_NE(n, nullptr);
  graphics::Layer& l = *n->layer;
  l.x = x;
  l.y = y;
  l.x100 = x * 100;
  l.y100 = y * 100;
  EXPECT_TRUE(graphics::allocate_pixels(*e.graphics, l, w, h, name));
  std::uint32_t s = seed * 2654435761u;
  for (int yy = 0; yy < h; ++yy)
    for (int xx = 0; xx < w * 4; ++xx) {
      s = s * 1664525u + 1013904223u;
      l.pixels.row(yy)[xx] = static_cast<std::uint8_t>(s >> 24);
    }
  l.has_alpha = 1;
  graphics::mark_changed(n);
  return n;
}

TEST_F(DesktopEngine, PresentedFrameIsTheComposedCanvas) {
  add_layer(*engine, "a", 10, 20, 300, 200, 1);
  ASSERT_EQ(graphics::compose_screen(*engine, 0), 0);
  ASSERT_EQ(desktop::present_screen(*engine, 0), 0);
  graphics::LayerNode* w0 = engine->graphics->w0();
  const platform::HeadlessFrame f = hb->frame(main());
  ASSERT_EQ(f.width, 800);
  for (int y = 0; y < 600; ++y)
    ASSERT_EQ(0, std::memcmp(f.bgra.data() + y * 800 * 4, w0->layer->pixels.row(y), 800 * 4)) << y;
  // Scaled: the window is maximized and the 800 x 600 picture fitted into 1920 x 1080, to
  // 1440 x 1080 between black margins of 240 columns. The canvas is painted in two halves
  // (left 0x204060, right 0xC0A080) after composition: far from the seam any scaling shows
  // exactly those colours, each on its own side.
  graphics::reset_frame_state(*engine);
  hb->maximize_window(main());
  drain();
  w0->layer->whole_area = 1;
  graphics::mark_self_and_ancestors(w0);
  ASSERT_EQ(graphics::compose_screen(*engine, 0), 0);
  constexpr std::uint32_t kLeft = 0xFF204060u, kRight = 0xFFC0A080u;
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) {
      const std::uint32_t c = x < 400 ? kLeft : kRight;
      std::uint8_t* p = w0->layer->pixels.row(y) + x * 4;
      p[0] = c & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = (c >> 16) & 0xFF, p[3] = 0xFF;
    }
  ASSERT_EQ(desktop::present_screen(*engine, 0), 0);
  const platform::HeadlessFrame g = hb->frame(main());
  ASSERT_EQ(g.width, 1920);
  ASSERT_EQ(g.height, 1080);
  // The seam: source column 400 lands on 240 + 400 * 1.8 = 960; a few columns either side
  // may mix the two colours.
  for (int y = 0; y < 1080; y += 7)
    for (int x = 0; x < 1920; ++x) {
      if (x >= 950 && x < 970) continue;
      const std::uint32_t want = x < 240 || x >= 1680 ? 0xFF000000u : x < 960 ? kLeft : kRight;
      ASSERT_EQ(hb->pixel(main(), x, y) | 0xFF000000u, want) << x << "," << y;
    }
}

TEST_F(DesktopEngine, GpuSpritesLookLikeCpuComposition) {
  graphics::kernels::build_blend_tables();
  engine->settings.second_gpu_switch = 1;
  engine->graphics->second_gpu_switch = true;
  graphics::gpu::device(*engine).startup_result = 2;  // start-up ran it with the GPU off
  ASSERT_EQ(graphics::gpu::start_gpu(*engine), 0);
  ASSERT_TRUE(graphics::gpu::device(*engine).ready);
  // The same unrotated, unzoomed layer drawn by the GPU scene and by the CPU kernel.
  graphics::LayerNode* sprite = add_layer(*engine, "s", 37, 21, 300, 170, 3);
  ASSERT_EQ(graphics::gpu::make_gpu_sprite(*engine, *sprite->layer, 0, 512, 256), 0);
  graphics::LayerNode* cap = graphics::create_layer_set(*engine->graphics, "W0/cap", 800, 600, -1);
  ASSERT_NE(cap, nullptr);
  graphics::gpu::set_capture_layer(*engine, cap);
  graphics::gpu::draw_gpu_scene(*engine);
  graphics::PixelBuffer cpu;
  ASSERT_TRUE(cpu.allocate(800, 600));
  const auto kernel = graphics::kernels::blend_kernel(graphics::kernels::scalar_routines(), graphics::kernels::kJobAlpha, 0, 256);
  ASSERT_NE(kernel, nullptr);
  graphics::kernels::BlendArgs args;
  for (int y = 0; y < 170; ++y)
    kernel(cpu.row(21 + y) + 37 * 4, sprite->layer->pixels.row(y), nullptr, args, 300 * 4);
  for (int y = 0; y < 600; ++y)
    ASSERT_EQ(0, std::memcmp(cap->layer->pixels.row(y), cpu.row(y), 800 * 4)) << y;
  // A capture layer of another size is refused with the message.
  graphics::LayerNode* small = graphics::create_layer_set(*engine->graphics, "W0/small", 100, 100, -2);
  EXPECT_EQ(graphics::gpu::capture_gpu_frame(*engine, *small->layer), -1);
  EXPECT_NE(hb->message_log().back().box.text_utf8.find("(100, 100) --- (800, 600)"), std::string::npos);
}

// GPU start-up on a device that fails in one way: the result (0 started, 1 fell back to
// CPU drawing, -1 fatal) and the message shown.
struct GpuStartUpCase {
  const char* name;
  void (*set)(graphics::gpu::DeviceProfile&);
  int result;
  const char* message;
};

const GpuStartUpCase kGpuStartUps[] = {
    {"Starts", [](graphics::gpu::DeviceProfile&) {}, 0, nullptr},
    {"NoObject", [](graphics::gpu::DeviceProfile& p) { p.object_fails = true; }, 1, "[DX]オブジェクトを生成できませんでした。"},
    {"OldPixelShader", [](graphics::gpu::DeviceProfile& p) { p.pixel_shader_major = 1; }, 1,
     "ビデオカードにピクセルシェーダ 2.0以降"},
    {"NoRenderTexture", [](graphics::gpu::DeviceProfile& p) { p.render_target_fails = true; }, -1,
     "Render テクスチャを生成できませんでした。"},
    {"NoEffect", [](graphics::gpu::DeviceProfile& p) { p.effect_fails = true; }, 1, "[エラー] Shader Init Error."},
    {"NoBackBuffer", [](graphics::gpu::DeviceProfile& p) { p.back_buffer_fails = true; }, 1,
     "バックバッファサーフェス取得に失敗しました。"},
    {"NoOffscreenSurface", [](graphics::gpu::DeviceProfile& p) { p.offscreen_fails = true; }, 1,
     "オフスクリーンサーフェスを生成できませんでした。"},
    {"NoCaptureTexture", [](graphics::gpu::DeviceProfile& p) { p.capture_target_fails = true; }, -1,
     "GetSS テクスチャを生成できませんでした。"},
    {"NoTechnique", [](graphics::gpu::DeviceProfile& p) { p.technique_missing = true; }, 1,
     "指定されたテクニック名が見つかりませんでした。"},
    {"TechniqueNotSet", [](graphics::gpu::DeviceProfile& p) { p.technique_set_fails = true; }, 1,
     "指定されたテクニックが設定できませんでした。"},
    {"NoDevice", [](graphics::gpu::DeviceProfile& p) { p.device_fails = true; }, 1,
     "[Direct3D初期化エラー]Direct3Dの初期化に失敗しました。"},
    // Shown, yet the device starts.
    {"NoWhiteTexture", [](graphics::gpu::DeviceProfile& p) { p.white_texture_fails = true; }, 0, "WHITETEXBUF ERROR."},
    {"NoBlackTexture", [](graphics::gpu::DeviceProfile& p) { p.black_texture_fails = true; }, 0, "BLACKTEXBUF ERROR."},
    {"NoVertexDeclaration", [](graphics::gpu::DeviceProfile& p) { p.vertex_declaration_fails = true; }, 0,
     "CreateVertexDeclaration エラー."},
};

class GpuStartUp : public DesktopEngine, public ::testing::WithParamInterface<GpuStartUpCase> {};

TEST_P(GpuStartUp, ResultAndMessage) {
  const GpuStartUpCase& t = GetParam();
  engine->settings.gpu_drawing = 1;
  t.set(graphics::gpu::device(*engine).profile);
  graphics::gpu::device(*engine).startup_result = 2;  // start-up ran it with the GPU off
  const int r = graphics::gpu::start_gpu(*engine);
  EXPECT_EQ(graphics::gpu::start_gpu(*engine), r);  // once only
  EXPECT_EQ(r, t.result == -1 ? -1 : 0);
  const auto log = hb->message_log();
  if (t.message && t.result == 0) {
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].box.text_utf8, t.message);
    EXPECT_EQ(log[0].box.caption_utf8, "");
    EXPECT_EQ(engine->settings.gpu_drawing, 1);
    EXPECT_TRUE(graphics::gpu::device(*engine).ready);
  } else if (t.message) {
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log[0].box.text_utf8.find(t.message), std::string::npos) << t.message;
    EXPECT_EQ(engine->settings.gpu_drawing, 0);
    EXPECT_EQ(engine->settings.presentation_switch, 1);
    if (t.result == 1) {
      EXPECT_EQ(log.back().box.text_utf8, "GPU描画が出来ませんでした。CPU描画に移行します。");
    }
    EXPECT_EQ(engine->host.quit != 0, t.result == -1);
  } else {
    EXPECT_TRUE(log.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Device, GpuStartUp, ::testing::ValuesIn(kGpuStartUps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopEngine, LostDeviceStartsAgainOrFallsBackToCpuDrawing) {
  engine->settings.second_gpu_switch = 1;
  engine->graphics->second_gpu_switch = true;
  graphics::gpu::Device& dev = graphics::gpu::device(*engine);
  dev.startup_result = 2;
  ASSERT_EQ(graphics::gpu::start_gpu(*engine), 0);
  graphics::LayerNode* sprite = add_layer(*engine, "s", 0, 0, 600, 300, 4);
  ASSERT_EQ(graphics::gpu::make_gpu_sprite(*engine, *sprite->layer, 3, 512, 256), 0);
  graphics::LayerNode* cap = graphics::create_layer_set(*engine->graphics, "W0/cap", 800, 600, -1);
  ASSERT_NE(cap, nullptr);
  graphics::gpu::set_capture_layer(*engine, cap);
  // The device asks to be reset: started again, the sprite's tiles cut again with the
  // group and limits it was made with.
  dev.lost = true;
  engine->graphics->gpu_redraw = false;
  graphics::gpu::draw_gpu_scene(*engine);
  EXPECT_EQ(dev.starts, 2);
  EXPECT_TRUE(dev.ready);
  const graphics::gpu::TileSet* t = graphics::gpu::sprite_tiles(*sprite->layer);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->group, 3);
  EXPECT_EQ(t->widths, (std::vector<std::int32_t>{512, 128}));
  EXPECT_EQ(t->heights, (std::vector<std::int32_t>{256, 64}));
  EXPECT_TRUE(engine->graphics->gpu_redraw);
  // A reset that cannot start the device again falls back to CPU drawing (method 2).
  dev.lost = true;
  dev.profile.object_fails = true;
  graphics::gpu::draw_gpu_scene(*engine);
  EXPECT_FALSE(dev.ready);
  EXPECT_EQ(engine->settings.gpu_drawing, 0);
  EXPECT_EQ(engine->settings.second_gpu_switch, 0);
  EXPECT_EQ(engine->settings.direct3d_level, 1);
  EXPECT_EQ(engine->settings.presentation_switch, 1);
  EXPECT_EQ(hb->message_log().back().box.text_utf8, "GPU描画が出来ませんでした。CPU描画に移行します。");
  EXPECT_EQ(engine->host.quit, 0);
}

TEST_F(DesktopEngine, SystemFactsKeepRefreshRatesOf60AndAbove) {
  struct Case {
    int reported, kept;
  } const cases[] = {{0, -1}, {1, -1}, {59, -1}, {60, 60}, {144, 144}};
  for (const Case& c : cases) {
    hb->set_display({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 32, c.reported);
    EXPECT_EQ(graphics::gpu::gather_system_facts(*engine).refresh_rate, c.kept) << c.reported;
  }
}

TEST_F(DesktopEngine, GpuStartTakesTheMonitorSizeIntoTheSystemFacts) {
  EXPECT_EQ(engine->graphics->facts.desktop_width, 1920);
  hb->set_display({0, 0, 1280, 1024}, {0, 0, 1280, 1000}, 32);
  engine->settings.gpu_drawing = 1;
  graphics::gpu::device(*engine).startup_result = 2;
  ASSERT_EQ(graphics::gpu::start_gpu(*engine), 0);
  ASSERT_TRUE(graphics::gpu::device(*engine).ready);
  EXPECT_EQ(engine->graphics->facts.desktop_width, 1280);
  EXPECT_EQ(engine->graphics->facts.desktop_height, 1024);
  EXPECT_EQ(engine->script->sysvars.int_getters[115](*engine, 115, 0), 1280);
  EXPECT_EQ(engine->script->sysvars.int_getters[116](*engine, 116, 0), 1024);
}

}  // namespace
}  // namespace tr
