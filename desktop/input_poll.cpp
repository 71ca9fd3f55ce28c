// The input poll (main loop), the input-edge update (frame step), the cursor and its
// auto-hide, joysticks, the suspension check and the frame-pacing glue.

#include <algorithm>
#include <iterator>

#include "desktop/desktop.h"
#include "desktop/desktop_internal.h"
#include "script/runtime.h"

namespace tr::desktop {

void init_frame_timing(Engine& engine) {
  FramePacer& p = desktop_of(engine)->pacer;
  // Without pacing the engine runs on the test clock: the pacer's sleep then advances it
  // by the rest of each frame instead of waiting, so every frame lasts exactly its length
  // and nothing (timers, skipped frames) depends on how fast the machine is.
  if (pacing_switched_off(engine) && !platform::fake_clock_on()) {
    platform::set_fake_clock(true, platform::tick_ms64());
    desktop_of(engine)->owns_test_clock = true;
  }
  p.reset_counters();
  p.frame_start = p.frame_time = p.second_start = platform::tick_ms();
  p.accumulator = 0;
}

bool init_joysticks(Engine& engine) {
  InputState& in = desktop_of(engine)->input;
  in.joysticks = std::clamp(backend_of(engine)->joystick_count(), 0, kMaxJoysticks);
  // A record that was never read holds the rest position: cleared axes (0, 0) would read
  // as up and left held on every joystick that is counted but cannot be read.
  platform::JoystickState rest;
  std::fill(std::begin(rest.axes), std::end(rest.axes), 32767);
  in.joystick.fill(rest);
  in.connected.fill(0);
  in.joystick_on = in.joysticks > 0 ? 1 : 0;
  return in.joysticks > 0;
}

void poll_input(Engine& engine) {
  apply_pending_resize(engine);
  apply_track_sizes(engine);
  Desktop& d = *desktop_of(engine);
  InputState& in = d.input;
  in.active_screen = -1;
  for (int i = 0; i < kScreens; ++i) {
    if (d.screens[static_cast<std::size_t>(i)].active) {
      in.active_screen = i;
      break;
    }
  }
  if (in.active_screen < 0) {
    // Nothing of ours has the focus: every key counts as released.
    in.keys.raw.fill(0);
    in.keyboard.fill(0);
    in.pressed.fill(0);
    return;
  }
  // The state now, with every press since the last edge update still down: a key pressed
  // and released between two frame steps counts for the frame (edge and press count).
  for (std::size_t i = 0; i < in.keyboard.size(); ++i)
    in.keys.raw[i] = static_cast<std::uint8_t>(in.keyboard[i] | in.pressed[i]);

  int cx = 0, cy = 0;
  backend_of(engine)->cursor_position(cx, cy);
  for (Screen& s : d.screens) {
    if (s.window == platform::kNoWindow) {
      s.mouse_x = s.mouse_y = 0;
      s.outside_screen = s.outside_window = 1;
      continue;
    }
    int wx = 0, wy = 0;
    backend_of(engine)->position(s.window, wx, wy);
    MouseMapping m;
    m.logical_width = s.logical_width;
    m.logical_height = s.logical_height;
    m.displayed_width = d.display.displayed.width;
    m.displayed_height = d.display.displayed.height;
    m.margin_left = d.display.margin.width;
    m.margin_top = d.display.margin.height;
    const MousePosition p = map_mouse(cx - wx, cy - wy, s.index == 0, m);
    s.mouse_x = p.x;
    s.mouse_y = p.y;
    s.outside_screen = p.outside_screen;
    s.outside_window = p.outside_window;
  }
}

void show_cursor(Engine& engine) {
  InputState& in = desktop_of(engine)->input;
  if (in.cursor_shown) return;
  in.auto_hide_armed = 0;
  in.pending_cursor = 1;
  in.cursor_shown = 1;
}

void suspension_check(Engine& engine) {
  // The runtime's pause state: entered while screen 0 is inactive and the engine may not
  // run in the background, left when it is active again; the time it lasted is kept out
  // of the elapsed-time values whose excludes-pauses switch is on.
  if (!script::runtime_of(engine)) return;
  script::Runtime& rt = *script::runtime_of(engine);
  if (rt.keep_running_inactive) {
    rt.paused = 0;
    return;
  }
  const bool active = desktop_of(engine)->screens[0].active != 0;
  if (!active && !rt.paused) {
    rt.paused = 1;
    rt.pause_start = platform::tick_ms();
  } else if (active && rt.paused) {
    rt.paused = 0;
    const std::uint32_t paused = platform::tick_ms() - rt.pause_start;
    for (std::size_t i = 0; i < 4; ++i)
      if (rt.excludes_pauses[i]) start_stamps(engine)[i] += paused;
  }
}

void update_input_edges(Engine& engine) {
  Desktop& d = *desktop_of(engine);
  InputState& in = d.input;
  KeyTable& k = in.keys;
  // A slot that reads as held but was let go and pressed again since the last update is a
  // new press: its edge goes up first, so the edge rule restarts the counter and counts it.
  auto pressed_again = [&](int slot) {
    const auto s = static_cast<std::size_t>(slot);
    if (k.is_down(slot) && k.raw_down(slot) && (in.pressed[s] & 0x80) && (in.released[s] & 0x80)) k.edge[s] = kEdgeUp;
  };

  // Mouse.
  if (in.mouse_on) {
    if (in.active_screen >= 0) {
      const Screen& a = d.screens[static_cast<std::size_t>(in.active_screen)];
      if (a.outside_window) {
        // Outside the window a press does not start; one held from inside stays held.
        for (int slot : {1, 2, 4, 5, 6, 7})
          if (k.counter[static_cast<std::size_t>(slot)] <= 0) k.raw[static_cast<std::size_t>(slot)] = 0;
      } else {
        if (in.wheel_delta > 0) k.raw[kSlotWheelAway] = 0x80;
        if (in.wheel_delta < 0) k.raw[kSlotWheelToward] = 0x80;
        k.raw[kSlotMouseMoved] = in.mouse_moved;
      }
    }
    for (int slot = 1; slot <= 7; ++slot) {
      pressed_again(slot);
      k.update(slot);
    }
  }
  // The wheel and the movement have been read (also when mouse input is off).
  in.wheel_delta = 0;
  in.mouse_moved = 0;
  // Keyboard.
  if (in.keyboard_on) {
    for (std::uint8_t code : kKeyboardSlots) pressed_again(code);
    k.update_keyboard();
  }
  // The latched presses have been read (a press made while an input kind was switched off
  // is not delivered later); a key that is up now has been released as of this read.
  in.pressed.fill(0);
  for (std::size_t i = 0; i < in.released.size(); ++i) in.released[i] = (in.keyboard[i] & 0x80) ? 0 : 0x80;
  // Joysticks.
  if (in.joystick_on && in.joysticks > 0) {
    in.connected.fill(0);
    for (int j = 0; j < in.joysticks; ++j) {
      const platform::JoystickState st = backend_of(engine)->joystick(j);
      if (st.connected) {
        in.joystick[static_cast<std::size_t>(j)] = st;
        in.connected[static_cast<std::size_t>(j)] = 1;
      }
      const platform::JoystickState& rec = in.joystick[static_cast<std::size_t>(j)];
      joystick_raw(k, j, rec.axes[0], rec.axes[1], rec.buttons);
      for (int s = 0; s < kJoystickStride; ++s) k.update(kJoystickBase + kJoystickStride * j + s);
    }
  }
  // Cursor auto-hide on screen 0.
  if (in.auto_hide) {
    if (!in.auto_hide_armed && k.counter[kSlotAnyKey] > 0) {
      in.auto_hide_armed = 1;
      in.auto_hide_start = platform::tick_ms();
    }
    if (in.auto_hide_armed && in.auto_hide_start + in.auto_hide_delay < d.pacer.frame_time && in.cursor_shown) {
      in.pending_cursor = 2;
      in.cursor_shown = 0;
    }
    const Screen& s0 = d.screens[0];
    const bool wake = s0.outside_window || in.menu_popup_shown ||
                      (k.counter[kSlotMouseMoved] > 0 && s0.show_on_move) ||
                      ((k.counter[kSlotLeftButton] > 0 || k.counter[kSlotRightButton] > 0) && s0.show_on_button) ||
                      ((k.counter[kSlotWheelAway] > 0 || k.counter[kSlotWheelToward] > 0) && s0.show_on_wheel);
    if (wake) {
      in.auto_hide_armed = 0;
      show_cursor(engine);
    }
  }
  // The pending cursor action.
  if (in.pending_cursor) {
    backend_of(engine)->show_cursor(in.pending_cursor == 1);
    in.pending_cursor = 0;
  }
  // A minimised window is not active.
  for (Screen& s : d.screens)
    if (s.window != platform::kNoWindow && backend_of(engine)->is_minimized(s.window)) s.active = 0;
  // The pause state follows screen 0's activity.
  suspension_check(engine);
  // A left click on the drag layer drags its window, as a click on the caption does; the
  // platform moves the window while the button stays down.
  if (in.drag_screen >= 0 && in.drag_screen < kScreens) {
    const Screen& s = d.screens[static_cast<std::size_t>(in.drag_screen)];
    if (s.window != platform::kNoWindow) backend_of(engine)->begin_window_drag(s.window);
  }
  in.drag_screen = -1;
}

void menu_bar_auto_show(Engine& engine) {
  Desktop& d = *desktop_of(engine);
  InputState& in = d.input;
  if (!d.display.fullscreen || d.screens[0].menu_path.empty()) {
    in.menu_popup_shown = 0;
    return;
  }
  int cx = 0, cy = 0;
  backend_of(engine)->cursor_position(cx, cy);
  // The popup stays while the cursor is within its height of the top edge.
  constexpr int kEdge = 8, kPopupHeight = 24;
  const int top = d.display.monitor.top;
  in.menu_popup_shown = (cy - top < (in.menu_popup_shown ? kPopupHeight : kEdge)) ? 1 : 0;
}

bool frame_pacing(Engine& engine) {
  if (script::runtime_of(engine)) {
    // The frame-rate command keeps its settings in the runtime.
    desktop_of(engine)->pacer.fps = static_cast<std::int32_t>(std::clamp<std::int64_t>(script::runtime_of(engine)->frame_rate, 1, 1000000));
    desktop_of(engine)->pacer.allow_skip = script::runtime_of(engine)->pacing;
  }
  return desktop_of(engine)->pacer.pace([] { return platform::tick_ms(); }, [](std::uint32_t ms) { platform::sleep_ms(ms); });
}

void set_frame_rate(Engine& engine, int fps, int allow_skip) {
  FramePacer& p = desktop_of(engine)->pacer;
  if (fps >= 0) {
    p.fps = fps;
    p.prev_paced = p.paced;
    p.prev_presented = p.presented;
    p.paced = p.presented = 0;
    p.second_start = platform::tick_ms();
  }
  if (allow_skip >= 0) p.allow_skip = static_cast<std::uint8_t>(allow_skip != 0);
}

void set_input_switches(Engine& engine, int keyboard, int mouse, int joystick) {
  InputState& in = desktop_of(engine)->input;
  // Each switch keeps the low byte it was given; any non-zero value counts as on.
  if (keyboard >= 0) in.keyboard_on = static_cast<std::uint8_t>(keyboard);
  if (mouse >= 0) {
    const auto value = static_cast<std::uint8_t>(mouse);
    // The cursor goes with the mouse: hidden when the mouse is switched from 1 to 0,
    // shown again from 0 to 1 (carried out by the next input-edge update).
    if (in.mouse_on == 1 && value == 0) {
      in.pending_cursor = 2;
      in.cursor_shown = 0;
    } else if (in.mouse_on == 0 && value == 1) {
      show_cursor(engine);
    }
    in.mouse_on = value;
  }
  if (joystick >= 0) in.joystick_on = static_cast<std::uint8_t>(joystick);
}

bool run_in_background(const Engine& engine) {
  return script::runtime_of(engine) ? script::runtime_of(engine)->keep_running_inactive != 0 : desktop_of(engine)->run_in_background != 0;
}

std::int64_t timer_elapsed(Engine& engine, int n) {
  if (n < 1 || n > 4) return 0;
  const auto i = static_cast<std::size_t>(n - 1);
  const Timers& t = desktop_of(engine)->timers;
  const std::uint32_t now = t.running[i] ? platform::tick_ms() : t.stop_time[i];
  return static_cast<std::int64_t>(static_cast<std::uint32_t>(now - start_stamps(engine)[i] - t.paused_total[i]));
}

}  // namespace tr::desktop
