// The window procedure shared by all screens: the platform's events play the part of the
// window messages (activation, close, keys, mouse, wheel, size and position, system
// commands, dropped files) and feed the same state.

#include <algorithm>

#include "core/sjis.h"
#include "desktop/desktop.h"
#include "desktop/desktop_internal.h"
#include "devsupport/errors.h"
#include "graphics/graphics.h"
#include "graphics/layer.h"
#include "platform/files.h"
#include "platform/vk.h"

namespace tr::desktop {
namespace {

using platform::Event;
using platform::EventType;

// The keyboard state keeps both the sided and the generic code of a modifier, as the
// system's keyboard state does.
void key_state(InputState& in, int code, bool down) {
  if (code <= 0 || code > 255) return;
  in.keyboard[static_cast<std::size_t>(code)] = down ? 0x80 : 0;
  (down ? in.pressed : in.released)[static_cast<std::size_t>(code)] = 0x80;
  const int generic = platform::vk::generic(code);
  if (generic != code) {
    bool any = false;
    for (int sided : {platform::vk::kLShift, platform::vk::kRShift, platform::vk::kLControl, platform::vk::kRControl,
                      platform::vk::kLMenu, platform::vk::kRMenu})
      if (platform::vk::generic(sided) == generic && (in.keyboard[static_cast<std::size_t>(sided)] & 0x80)) any = true;
    in.keyboard[static_cast<std::size_t>(generic)] = any ? 0x80 : 0;
    if (down) in.pressed[static_cast<std::size_t>(generic)] = 0x80;
    else if (!any) in.released[static_cast<std::size_t>(generic)] = 0x80;
  }
}

// Mouse buttons in the keyboard state: left 1, right 2, middle 4, extra 5 and 6.
constexpr int kButtonCodes[5] = {1, 2, 4, 5, 6};

void drag_check(Engine& engine, Screen& s, const Event& e) {
  if (!s.drag_layer || !s.drag_layer->layer || !graphics::graphics_of(engine)) return;
  const graphics::Layer& l = *s.drag_layer->layer;
  if (l.pixels.empty()) return;
  std::int64_t ax = 0, ay = 0;
  graphics::absolute_position(s.drag_layer, ax, ay);
  std::int64_t x = e.x, y = e.y;
  if (s.index == 0) {
    const Desktop& d = *desktop_of(engine);
    x -= d.display.margin.width;
    y -= d.display.margin.height;
    if (d.display.displayed.width) x = x * s.logical_width / d.display.displayed.width;
    if (d.display.displayed.height) y = y * s.logical_height / d.display.displayed.height;
  }
  if (x < 0 || y < 0 || x >= s.logical_width || y >= s.logical_height) return;
  const std::int64_t px = x - ax, py = y - ay;
  if (px < 0 || py < 0 || px >= l.width || py >= l.height) return;
  const std::uint8_t* p = l.pixels.row(static_cast<std::int32_t>(py)) + px * 4;
  if (p[0] | p[1] | p[2]) {
    desktop_of(engine)->input.drag_screen = s.index;
    desktop_of(engine)->input.drag_x = e.x;
    desktop_of(engine)->input.drag_y = e.y;
  }
}

void window_destroyed(Engine& engine, Screen& s) {
  if (s.window != platform::kNoWindow) backend_of(engine)->destroy_window(s.window);
  s.window = platform::kNoWindow;
  s.exists = -1;
  s.active = 0;
  sync_graphics_link(engine, s.index);
  if (s.index == 0) desktop_of(engine)->main_window = platform::kNoWindow;
  // Every screen but one that closes alone ends the message loop.
  if (s.close_behaviour != kCloseWindowOnly) request_close(engine);
}

void resize_handling(Engine& engine, Screen& s, const Event& e) {
  Desktop& d = *desktop_of(engine);
  if (s.index == 0 && !d.display.fullscreen && !d.display.maximized && !d.display.frame_change_pending) {
    // A platform reports the new size before it says that the window was maximized;
    // the aspect rule waits until the events of this turn are all in.
    d.display.pending_resize = 1;
    return;
  }
  d.display.frame_change_pending = 0;
  if (s.index > 0) {
    if (e.x != s.logical_width || e.y != s.logical_height)
      backend_of(engine)->set_client_size(s.window, s.logical_width, s.logical_height);
  } else if (d.display.maximized && !d.display.fullscreen) {
    // Maximize bookkeeping: the client becomes the target and the picture is fitted in it.
    if (e.x != d.display.target.width || e.y != d.display.target.height) {
      d.display.target = {e.x, e.y};
      compute_displayed_size(engine);
    }
  }
}

void maximize(Engine& engine, Screen& s) {
  Desktop& d = *desktop_of(engine);
  set_window_value(engine, 117, s.index + 1);
  if (!s.maximize_allowed) {
    backend_of(engine)->restore_window(s.window);
    return;
  }
  if (s.index == 0 && !d.display.fullscreen && !d.display.maximized) {
    d.display.pending_resize = 0;
    d.display.maximized = 1;
    d.display.saved_max_target = d.display.target;
    d.display.saved_max_displayed = d.display.displayed;
    request_gpu_reset(engine);
    const platform::Size c = backend_of(engine)->client_size(s.window);
    d.display.target = {c.width, c.height};
    compute_displayed_size(engine);
  }
}

void restore(Engine& engine, Screen& s) {
  Desktop& d = *desktop_of(engine);
  if (s.index != 0 || d.display.fullscreen || !d.display.maximized) return;
  // Restore bookkeeping: back to the sizes from before maximizing, and without the
  // sizing frame that maximizing lent a window that has none.
  if (!d.display.resizable) backend_of(engine)->set_resizable(s.window, false);
  d.display.maximized = 0;
  d.display.restore_pending = 0;
  d.display.target = d.display.saved_max_target;
  d.display.displayed = d.display.saved_max_displayed;
  d.display.margin = margins(d.display.target, d.display.displayed);
  reallocate_frame_buffer(engine, d.display.displayed);
  request_gpu_reset(engine);
  redraw_screen(engine, 0);
}

}  // namespace

void apply_pending_resize(Engine& engine) {
  Desktop& d = *desktop_of(engine);
  if (!d.display.pending_resize) return;
  d.display.pending_resize = 0;
  Screen& s = d.screens[0];
  if (s.window == platform::kNoWindow || d.display.fullscreen || d.display.maximized) return;
  // The rule reads the size the window has now, not the one an event reported: a size
  // event can arrive late (a switch back from full screen reports the display's size
  // after the window has its windowed size again), and taking it for a user's resize
  // would change the windowed size and resize the window again.
  const platform::Size now = backend_of(engine)->client_size(s.window);
  const Extent raw = {now.width, now.height};
  const Extent c = aspect_client(raw, {s.logical_width, s.logical_height}, monitor_size(d));
  if ((c.width > 0 || c.height > 0) && (c.width != raw.width || c.height != raw.height)) {
    backend_of(engine)->set_client_size(s.window, c.width, c.height);
    d.display.pending_resize = 0;  // the size the window now reports is already the right one
  }
  if (c.width > 0) d.display.target.width = d.display.displayed.width = c.width;
  if (c.height > 0) d.display.target.height = d.display.displayed.height = c.height;
  d.display.margin = margins(d.display.target, d.display.displayed);
  reallocate_frame_buffer(engine, d.display.displayed);
}

void apply_track_sizes(Engine& engine) {
  Desktop& d = *desktop_of(engine);
  const Screen& s = d.screens[0];
  if (s.window == platform::kNoWindow) return;
  TrackSizes t;  // no limits
  if (!d.display.fullscreen && !d.display.maximized) t = track_sizes({s.logical_width, s.logical_height}, monitor_size(d));
  if (t.minimum == d.display.track_min && t.maximum == d.display.track_max) return;
  d.display.track_min = t.minimum;
  d.display.track_max = t.maximum;
  backend_of(engine)->set_size_limits(s.window, {t.minimum.width, t.minimum.height}, {t.maximum.width, t.maximum.height});
}

void request_maximize(Engine& engine, Screen& s) {
  Desktop& d = *desktop_of(engine);
  if (!s.maximize_allowed) {
    // Swallowed, but the script hears of the request (the maximize event reports it when
    // the window does maximize).
    set_window_value(engine, 117, s.index + 1);
    return;
  }
  if (s.index == 0 && !d.display.fullscreen && !d.display.maximized && !d.display.resizable)
    backend_of(engine)->set_resizable(s.window, true);
  if (s.index == 0 && (d.display.track_max.width > 0 || d.display.track_max.height > 0)) {
    // The window system keeps a maximized window within the drag limits: lift them (the
    // next input poll gives them back once the window is restored).
    d.display.track_min = d.display.track_max = {};
    backend_of(engine)->set_size_limits(s.window, {}, {});
  }
  backend_of(engine)->maximize_window(s.window);
}

void close_screen(Engine& engine, Screen& s) {
  switch (s.close_behaviour) {
    case kCloseAskScript:
      set_window_value(engine, 119, 1);
      return;
    case kCloseAsk: {
      show_cursor(engine);
      if (desktop_of(engine)->input.pending_cursor == 1) {
        backend_of(engine)->show_cursor(true);
        desktop_of(engine)->input.pending_cursor = 0;
      }
      desktop_of(engine)->in_modal_box = 1;
      platform::MessageBox box;
      box.caption_utf8 = utf8(s.caption);
      box.text_utf8 = "終了します。よろしいですか？";
      box.buttons = {"はい", "いいえ"};
      box.default_button = 0;
      box.escape_button = 1;
      box.icon = platform::MessageBoxIcon::Information;
      box.owner = s.window;
      const int answer = backend_of(engine)->message_box(box);
      desktop_of(engine)->in_modal_box = 0;
      if (answer != 0) return;
      break;
    }
    default: break;
  }
  if (s.close_behaviour != kCloseWindowOnly) quit_flag(engine) = 1;
  window_destroyed(engine, s);
}

void handle_event(Engine& engine, const Event& e) {
  Desktop& d = *desktop_of(engine);
  InputState& in = d.input;
  Screen* sp = d.screen_of(e.window);
  switch (e.type) {
    case EventType::Quit:
      request_close(engine);
      return;
    case EventType::KeyDown:
      key_state(in, e.key, true);
      if (sp) set_window_value(engine, 145, platform::vk::generic(e.key));
      return;
    case EventType::KeyUp: key_state(in, e.key, false); return;
    case EventType::MouseDown:
      if (e.button >= 0 && e.button < 5) {
        in.keyboard[static_cast<std::size_t>(kButtonCodes[e.button])] = 0x80;
        in.pressed[static_cast<std::size_t>(kButtonCodes[e.button])] = 0x80;
      }
      if (sp && e.button >= 0 && e.button <= 2) set_window_value(engine, 146, kButtonCodes[e.button]);
      if (sp && e.button == 0) drag_check(engine, *sp, e);
      return;
    case EventType::MouseUp:
      if (e.button >= 0 && e.button < 5) {
        in.keyboard[static_cast<std::size_t>(kButtonCodes[e.button])] = 0;
        in.released[static_cast<std::size_t>(kButtonCodes[e.button])] = 0x80;
      }
      return;
    case EventType::MouseMove: in.mouse_moved = 0x80; return;
    case EventType::MenuCommand:
    case EventType::SystemCommand: handle_menu_event(engine, e); return;
    case EventType::Wheel:
      // One notch is 120 in the high word of the wheel message.
      in.wheel_delta = static_cast<std::int16_t>(std::clamp(e.wheel * 120, -32768, 32767));
      return;
    case EventType::DropFiles: {
      d.dropped_files.clear();
      for (const std::string& f : e.files) {
        if (d.dropped_files.size() >= 65536) break;
        std::string name = cp932(f);
        sjis::replace_char(name, '/', '\\');
        if (platform::is_directory(f) && (name.empty() || name.back() != '\\'))
          name += '\\';
        d.dropped_files.push_back(std::move(name));
      }
      set_window_value(engine, 15, static_cast<std::int64_t>(d.dropped_files.size()));
      return;
    }
    default: break;
  }
  if (!sp) return;
  Screen& s = *sp;
  switch (e.type) {
    case EventType::Close: close_screen(engine, s); break;
    case EventType::Activate:
      s.active = 1;
      if (s.index == 0) suspension_check(engine);
      redraw_screen(engine, s.index);
      break;
    case EventType::Deactivate:
      s.active = 0;
      if (s.index == 0) suspension_check(engine);
      redraw_screen(engine, s.index);
      break;
    case EventType::Expose: redraw_screen(engine, s.index); break;
    case EventType::Resized: resize_handling(engine, s, e); break;
    case EventType::Moved:
      if (s.index == 0) {
        const int before = d.display.monitor_device;
        look_up_monitor(engine);
        if (d.display.monitor_device != before && !d.display.fullscreen && !d.display.maximized)
          request_gpu_reset(engine);
      }
      break;
    case EventType::Minimized:
      if (s.minimizing) {
        // The script's own minimize is no system command: nothing to report or refuse.
        s.minimizing = 0;
        s.minimized = 1;
        s.active = 0;
        break;
      }
      set_window_value(engine, 118, s.index + 1);
      if (!s.minimize_allowed) {
        backend_of(engine)->restore_window(s.window);
      } else {
        s.minimized = 1;
        s.active = 0;
      }
      break;
    case EventType::Maximized: maximize(engine, s); break;
    case EventType::Restored:
      // Coming back from the task bar is no restore from maximized: a window that was
      // maximized before it was minimized is maximized again.
      if (s.minimized) s.minimized = 0;
      else restore(engine, s);
      break;
    case EventType::TitleDoubleClick:
      if (d.display.title_double_click_reported) {
        if (!d.display.maximized) set_window_value(engine, 120, s.index + 1);
      } else {
        // The system's maximize command.
        request_desktop_redraw(engine);
        request_maximize(engine, s);
      }
      break;
    default: break;
  }
}

}  // namespace tr::desktop
