// The window commands SCREEN, SCREENHIDE, SCREENINFO and ENGINESET, the mouse command
// MOUSE, the input and screen system variables, and the runtime hooks the desktop fills.

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/sjis.h"
#include "desktop/desktop.h"
#include "desktop/desktop_internal.h"
#include "devsupport/errors.h"
#include "graphics/graphics.h"
#include "graphics/layer.h"
#include "script/command_table.h"
#include "script/commands.h"
#include "script/runtime.h"

namespace tr::desktop {
namespace {

// The evaluated arguments of one command, so that the command bodies can be driven
// without a script (tests) as well as by the handlers.
Args gather(Engine& e, int count) {
  Args a;
  // Arguments at or past count or kMaxArgs stay unset. Each given argument stores both its integer
  // and its text form, so a body can read whichever it needs.
  for (int id = 0; id < count && id < kMaxArgs; ++id) {
    if (!script::arg_given(e, id)) continue;
    a.set[static_cast<std::size_t>(id)] = true;
    a.ints[static_cast<std::size_t>(id)] = script::arg_int(e, id);
    a.texts[static_cast<std::size_t>(id)] = std::string(script::arg_text(e, id));
  }
  return a;
}

// id must be a valid index into the command table; no range check is made.
std::string_view command_name(int id) { return script::kCommandTable[static_cast<std::size_t>(id)].name; }
std::string_view argument_name(int id, int arg) {
  const auto& args = script::kCommandTable[static_cast<std::size_t>(id)].args;
  // An argument index past the command's own list yields an empty name.
  return static_cast<std::size_t>(arg) < args.size() ? args[static_cast<std::size_t>(arg)].name : std::string_view();
}

// Finds a layer (kind 0), a set (1) or either (2) by a script name. A name that finds
// nothing is reported with 100230 unless the lookup reported already.
graphics::LayerNode* find_named_layer(Engine& e, std::string_view name, int kind) {
  // Without graphics nothing can be found and nothing is reported.
  if (!graphics::graphics_of(e)) return nullptr;
  std::string path;
  if (graphics::resolve_layer_path(*graphics::graphics_of(e), name, path) == graphics::LayerKind::Error) return nullptr;
  // The report count taken before the lookup shows whether find_layer reported already, so the
  // same failure is not reported twice.
  const int before = errors_of(e).report_count();
  graphics::LayerNode* n = graphics::find_layer(*graphics::graphics_of(e), path, kind);
  if (!n && errors_of(e).report_count() == before) errors_of(e).report_script_fmt(100230, true, std::string_view(path));
  return n;
}

Screen& screen_arg(Engine& e, const Args& a, int id) {
  // The index is clamped into 0..kScreens-1, so an out-of-range argument picks the first or last
  // screen instead of failing.
  const std::int64_t i = std::clamp<std::int64_t>(a.i(id), 0, kScreens - 1);
  return desktop_of(e)->screens[static_cast<std::size_t>(i)];
}

bool windowed_not_maximized(const Engine& e, const Screen& s) {
  // Only the main screen (index 0) follows the display's fullscreen and maximized state; every
  // other screen counts as windowed.
  return s.index != 0 || (!desktop_of(e)->display.fullscreen && !desktop_of(e)->display.maximized);
}

void show_layer_set(Engine& e, Screen& s, graphics::LayerNode* node) {
  graphics::LayerNode* old = screen_layer_set(e, s.index);
  // The previous root loses its screen-root mark before the new node takes its place.
  if (old && old->layer) old->layer->is_screen_root = 0;
  s.layer_set = node;
  if (graphics::graphics_of(e)) graphics::graphics_of(e)->screens[static_cast<std::size_t>(s.index)].root = node;
  if (node && node->layer) {
    node->layer->is_screen_root = 1;
    // The new root is marked for a whole-area redraw, and its ancestors are marked too, so the
    // next frame repaints it.
    node->layer->whole_area = 1;
    graphics::mark_self_and_ancestors(node);
  }
  sync_graphics_link(e, s.index);
}

int create_screen_window(Engine& e, Screen& s) {
  platform::WindowDesc desc;
  desc.caption_utf8 = utf8(s.caption);
  desc.x = 0;
  desc.y = 0;
  desc.client_width = s.logical_width;
  desc.client_height = s.logical_height;
  // The main window is created hidden; any other screen is shown at once.
  desc.visible = s.index > 0;
  desc.resizable = false;
  s.window = backend_of(e)->create_window(desc);
  if (s.window == platform::kNoWindow) return -1;
  s.class_registered = 1;
  init_screen_record(s);
  s.x = s.y = 0;
  s.exists = 1;
  sync_graphics_link(e, s.index);
  return 0;
}

}  // namespace

int screen_body(Engine& e, const Args& a) {
  Desktop& d = *desktop_of(e);
  Screen& s = screen_arg(e, a, 0);
  // A screen counts as present only when its flag is 1 and it has a window. Otherwise the
  // new-screen block below creates it.
  const bool exists = s.exists == 1 && s.window != platform::kNoWindow;
  const Extent mon = monitor_size(d);

  // Client width, then client height, each keeping the logical aspect.
  for (const int id : {9, 10}) {
    // Resizing applies only to an existing windowed screen with a positive logical size. That
    // check also keeps the divisions below from dividing by zero.
    if (!a.given(id) || !exists || !windowed_not_maximized(e, s) || s.logical_width <= 0 || s.logical_height <= 0)
      continue;
    std::int64_t w, h;
    if (id == 9) {
      w = std::min<std::int64_t>(a.i(9), mon.width);
      // The width is first capped to the monitor. Example: logical 640x480 and a requested width
      // of 800 give a height of 800*480/640 = 600.
      h = w * s.logical_height / s.logical_width;
    } else {
      h = std::min<std::int64_t>(a.i(10), mon.height);
      w = h * s.logical_width / s.logical_height;
    }
    if (w > 0 && h > 0) {
      backend_of(e)->set_client_size(s.window, static_cast<int>(w), static_cast<int>(h));
      if (s.index == 0) {
        // For the main screen the frame buffer follows the new client size exactly, with no
        // margin.
        d.display.target = d.display.displayed = {static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
        d.display.margin = {0, 0};
        reallocate_frame_buffer(e, d.display.displayed);
      }
    }
  }
  // Logical size of an existing window.
  if (exists && windowed_not_maximized(e, s) && (a.given(7) || a.given(8))) {
    const std::int32_t w = a.given(7) ? static_cast<std::int32_t>(a.i(7)) : s.logical_width;
    const std::int32_t h = a.given(8) ? static_cast<std::int32_t>(a.i(8)) : s.logical_height;
    // Nothing happens when the size is unchanged or when either side is not positive.
    if ((w != s.logical_width || h != s.logical_height) && w > 0 && h > 0) {
      s.logical_width = w;
      s.logical_height = h;
      // The client becomes the new logical size, within the drag limits of the new aspect.
      if (s.index == 0) apply_track_sizes(e);
      backend_of(e)->set_client_size(s.window, w, h);
      if (s.index == 0) {
        d.display.target = d.display.displayed = {w, h};
        d.display.margin = {0, 0};
        reallocate_frame_buffer(e, d.display.displayed);
      }
      // The whole new area is marked for update.
      s.update = {0, 0, w, h};
    }
  }
  // A new screen.
  if (!exists) {
    // A new screen whose logical size is not given defaults to 128x128.
    s.logical_width = a.given(7) ? static_cast<std::int32_t>(a.i(7)) : 128;
    s.logical_height = a.given(8) ? static_cast<std::int32_t>(a.i(8)) : 128;
    // A new screen needs a caption. Without one the command reports 101320 and creates nothing,
    // although the logical size has already been written.
    if (!a.given(1)) {
      errors_of(e).report_script_fmt(101320, true, command_name(script::kCmdScreen));
      return -1;
    }
    s.caption = std::string(a.t(1));
    if (create_screen_window(e, s) != 0) return -1;
  }
  // Caption.
  if (a.given(1)) {
    s.caption = std::string(a.t(1));
    // An empty caption is replaced by a single space before it is sent to the platform as UTF-8.
    if (s.caption.empty()) s.caption.assign(1, ' ');
    backend_of(e)->set_caption(s.window, utf8(s.caption));
  }
  // Opacity. Every window can be translucent here (where a compositor runs), so the value
  // is applied whether or not the layered setting made the window layered.
  if (a.given(2)) {
    // Opacity is clamped to 0..255 before it is stored and applied.
    s.alpha = static_cast<std::int32_t>(std::clamp<std::int64_t>(a.i(2), 0, 255));
    backend_of(e)->set_opacity(s.window, s.alpha);
  }
  // Visible.
  if (a.given(3)) {
    // Any value of 1 or more means shown. The platform is called only when the visibility changes,
    // and only then is the blacked flag cleared.
    const std::uint8_t v = a.i(3) >= 1 ? 1 : 0;
    if (v != s.visible) {
      s.visible = v;
      backend_of(e)->show_window(s.window, v != 0);
      s.blacked = 0;
      sync_graphics_link(e, s.index);
    }
  }
  // Position.
  if (a.given(4) || a.given(5)) {
    if (a.given(4)) s.x = static_cast<std::int32_t>(a.i(4));
    if (a.given(5)) s.y = static_cast<std::int32_t>(a.i(5));
    backend_of(e)->set_position(s.window, s.x, s.y);
  }
  // Z order.
  if (a.given(6)) {
    const std::int64_t z = a.i(6);
    // Order 3 places a window below the main window, so asking it of the main window itself is
    // rejected with 101310.
    if (z == 3 && s.index == 0) {
      errors_of(e).report_script_fmt(101310, true, command_name(script::kCmdScreen), argument_name(script::kCmdScreen, 6), z);
      return -1;
    }
    // Any order but topmost ends topmost first.
    backend_of(e)->set_topmost(s.window, z == 1);
    // 0 and 1 raise the window, 2 lowers it, and 3 places it below screen 0 when that window
    // exists. Any other value only clears topmost.
    if (z == 0 || z == 1) backend_of(e)->raise_window(s.window);
    else if (z == 2) backend_of(e)->lower_window(s.window);
    else if (z == 3 && d.screens[0].window != platform::kNoWindow) backend_of(e)->place_below(s.window, d.screens[0].window);
  }
  // 9.
  if (a.given(16)) s.maximize_allowed = a.i(16) != 0 ? 1 : 0;
  if (a.given(17)) s.minimize_allowed = a.i(17) != 0 ? 1 : 0;
  // Close behaviour.
  if (a.given(18)) {
    const std::int64_t c = a.i(18);
    // Only the main screen rejects values outside 0..2. Other screens accept any value, which is
    // stored clamped to 0..3.
    if (s.index == 0 && (c < 0 || c > 2)) {
      errors_of(e).report_script_fmt(101310, true, command_name(script::kCmdScreen), argument_name(script::kCmdScreen, 18), c);
      return -1;
    }
    s.close_behaviour = static_cast<std::uint8_t>(std::clamp<std::int64_t>(c, 0, 3));
  }
  // Taskbar flashing.
  if (a.given(19) || a.given(20)) {
    // Both values are clamped into the int range before the call, and the second is never
    // negative.
    backend_of(e)->flash_window(s.window, static_cast<int>(std::clamp<std::int64_t>(a.i(19), INT32_MIN, INT32_MAX)),
                            static_cast<int>(std::clamp<std::int64_t>(a.i(20), 0, INT32_MAX)));
  }
  // The layer set shown.
  if (a.given(21)) {
    // Kind 1 asks for a layer set; a failed lookup has already been reported.
    graphics::LayerNode* n = find_named_layer(e, a.t(21), 1);
    if (!n) return -1;
    // A set with no size or pixels cannot be shown. The message box appears, the screen is left
    // with no set, and the quit flag is raised.
    if (!n->layer || n->layer->width <= 0 || n->layer->height <= 0 || n->layer->pixels.empty()) {
      errors_of(e).show_message_box("", cp932("サイズが 0x0 のレイヤセットを表示対象に指定することは出来ません。"));
      show_layer_set(e, s, nullptr);
      quit_flag(e) = 1;
      return -1;
    }
    show_layer_set(e, s, n);
  }
  // Menu bar: set 0 built from a menu group (an empty text removes it).
  if (a.given(22) && attach_menu_bar(e, s.index, a.t(22)) != 0) return -1;
  // Window shape: the main window keeps the non-black pixels of the layer, placed where
  // its picture is shown. A shape that cannot be made ends the command with 1.
  if (a.given(23)) {
    graphics::LayerNode* n = find_named_layer(e, a.t(23), 0);
    if (!n) return -1;
    // The shape always goes to the main window, whichever screen the command names.
    const Screen& s0 = d.screens[0];
    if (!n->layer || n->layer->pixels.empty() || s0.window == platform::kNoWindow) return 1;
    const graphics::Layer& l = *n->layer;
    std::vector<ShapeRun> runs;
    if (!window_shape_runs(l.pixels.row(0), l.pixels.width, l.pixels.height, l.pixels.stride(), runs)) return 1;
    // The runs are scaled from the logical size to the displayed size and shifted by the margin,
    // so the outline follows a stretched or letterboxed picture.
    const std::vector<ShapeRect> placed =
        scale_shape(runs, {s0.logical_width, s0.logical_height}, d.display.displayed, d.display.margin);
    std::vector<platform::Rect> rects;
    rects.reserve(placed.size());
    for (const ShapeRect& r : placed) rects.push_back({r.left, r.top, r.right, r.bottom});
    // A picture without a lit pixel would hide the window altogether: one empty rectangle
    // says so to the platform (an empty list gives the whole window back).
    if (rects.empty()) rects.push_back({0, 0, 0, 0});
    if (!backend_of(e)->set_shape(s0.window, rects)) return 1;
  }
  // Drag layer.
  if (a.given(24)) {
    graphics::LayerNode* n = find_named_layer(e, a.t(24), 0);
    if (!n) return -1;
    // The drag layer is only stored here; kind 0 requires a plain layer, not a set.
    s.drag_layer = n;
  }
  // Maximize box.
  if (a.given(12) && !(s.index == 0 && d.display.fullscreen)) {
    s.maximize_box = a.i(12) == 1 ? 1 : 0;
    backend_of(e)->set_maximize_box(s.window, s.maximize_box != 0);
  }
  // Foreground.
  if (a.given(11) && a.i(11) == 1) backend_of(e)->raise_window(s.window);
  // Full screen.
  if (a.given(13) && s.index == 0) {
    // Only a result of 1 from set_fullscreen makes the root set repaint in full.
    if (set_fullscreen(e, a.i(13) != 0) == 1) {
      if (graphics::LayerNode* root = screen_layer_set(e, 0)) {
        root->layer->whole_area = 1;
        graphics::mark_self_and_ancestors(root);
      }
    }
  }
  // Minimize and restore.
  if (a.given(14)) {
    const std::int64_t m = a.i(14);
    if (m > 0) {
      // minimizing is set only when the window was not minimized already. Mode 2 leaves the
      // minimized window shown; other positive modes also hide it.
      if (!backend_of(e)->is_minimized(s.window)) s.minimizing = 1;
      backend_of(e)->minimize_window(s.window);
      if (m != 2) backend_of(e)->show_window(s.window, false);
    } else if (m == 0) {
      // Negative modes do nothing. Restoring shows the window only if its visible flag is set. For
      // the main screen it also clears the maximized and pending-restore state, then asks for a
      // GPU reset and a redraw.
      backend_of(e)->restore_window(s.window);
      backend_of(e)->show_window(s.window, s.visible != 0);
      if (s.index == 0) {
        d.display.maximized = 0;
        d.display.restore_pending = 0;
      }
      request_gpu_reset(e);
      redraw_screen(e, s.index);
    }
  }
  // Maximize toggle.
  if (a.given(15)) {
    // The toggle restores a maximized main window. Every other case, including any secondary
    // screen, goes through request_maximize.
    if (s.index == 0 && d.display.maximized) {
      backend_of(e)->restore_window(s.window);
      request_desktop_redraw(e);
    } else {
      request_maximize(e, s);
    }
  }
  // Sizing frame. In full screen only the setting changes; the switch back to a
  // window gives the frame.
  if (a.given(25)) {
    const std::uint8_t v = a.i(25) != 0 ? 1 : 0;
    // The same value changes nothing, so the GPU reset below happens only on a real change.
    if (v != s.resizable) {
      s.resizable = v;
      if (s.index == 0) d.display.resizable = v;
      if (!(s.index == 0 && d.display.fullscreen)) {
        backend_of(e)->set_resizable(s.window, v != 0);
        request_gpu_reset(e);
      }
    }
  }
  return 0;
}

int screenhide_body(Engine& e, const Args& a) {
  const std::int64_t i = a.i(0);
  // An argument of 0, the main screen, is rejected with 101330.
  if (i == 0) {
    errors_of(e).report_script_fmt(101330, true, command_name(script::kCmdScreenHide),
                               argument_name(script::kCmdScreenHide, 0), i);
    return -1;
  }
  Screen& s = screen_arg(e, a, 0);
  // A screen without a window is left alone, and the command still returns 0.
  if (s.window != platform::kNoWindow) {
    backend_of(e)->show_window(s.window, false);
    s.visible = 0;
    sync_graphics_link(e, s.index);
  }
  return 0;
}

InfoValue screeninfo_body(Engine& e, const Args& a) {
  Desktop& d = *desktop_of(e);
  Screen& s = screen_arg(e, a, 0);
  InfoValue v;
  // A missing screen yields kZero, which the handler stores as 0 or as an empty text.
  if (s.exists != 1 || s.window == platform::kNoWindow) {
    v.kind = InfoValue::kZero;
    return v;
  }
  auto num = [&](std::int64_t x) {
    v.kind = InfoValue::kNumber;
    v.number = x;
    return v;
  };
  // Selectors are checked in this fixed order, and only the first one given answers. 15 and 16
  // come before 14, so they win over it when both are given.
  static constexpr int kOrder[] = {2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 14, 17};
  for (int sel : kOrder) {
    if (!a.given(sel)) continue;
    switch (sel) {
      // Selector 2 always answers 1 once the screen exists.
      case 2: return num(1);
      case 3: return num(s.alpha);
      case 4: return num(s.visible);
      case 5: return num(s.active);
      case 6:
        v.kind = InfoValue::kText;
        v.text = s.caption;
        return v;
      case 7:
      case 8: {
        int x = 0, y = 0;
        // The position is read from the platform and also written back into the screen record.
        backend_of(e)->position(s.window, x, y);
        s.x = x;
        s.y = y;
        return num(sel == 7 ? x : y);
      }
      case 10: return num(s.logical_width);
      case 11: return num(s.logical_height);
      // Selectors 12 and 13 give the real client size; 10 and 11 give the logical size.
      case 12: return num(backend_of(e)->client_size(s.window).width);
      case 13: return num(backend_of(e)->client_size(s.window).height);
      case 15: return num(d.display.fullscreen);
      case 16: return num(d.display.maximized);
      case 14: return num(d.display.monitor_device);
      case 17: return num(backend_of(e)->is_minimized(s.window) ? 1 : 0);
      default: break;
    }
  }
  return v;
}

int engineset_body(Engine& e, const Args& a) {
  Desktop& d = *desktop_of(e);
  if (a.given(0)) {
    d.keep_screensaver_off = a.i(0) != 0 ? 1 : 0;
    // The screen saver is allowed exactly when the keep-off flag is 0.
    backend_of(e)->allow_screen_saver(d.keep_screensaver_off == 0);
  }
  // Background running can change only while the main screen is active; otherwise the argument is
  // ignored.
  if (a.given(1) && d.screens[0].active) {
    d.run_in_background = a.i(1) != 0 ? 1 : 0;
    if (script::runtime_of(e)) script::runtime_of(e)->keep_running_inactive = d.run_in_background;
  }
  // Both sizes must be given and positive, or the main screen's logical size stays as it is.
  if (a.given(2) && a.given(3) && a.i(2) > 0 && a.i(3) > 0) {
    Screen& s0 = d.screens[0];
    s0.logical_width = static_cast<std::int32_t>(a.i(2));
    s0.logical_height = static_cast<std::int32_t>(a.i(3));
    s0.update = {0, 0, s0.logical_width, s0.logical_height};
    // In full screen or when maximized, the window keeps its size and only the displayed size is
    // recomputed. Otherwise the client is resized one to one to the new logical size.
    if (d.display.fullscreen || d.display.maximized) {
      compute_displayed_size(e);
      redraw_screen(e, 0);
    } else {
      d.display.target = d.display.displayed = {s0.logical_width, s0.logical_height};
      d.display.margin = {0, 0};
      reallocate_frame_buffer(e, d.display.displayed);
      if (s0.window != platform::kNoWindow) {
        apply_track_sizes(e);
        backend_of(e)->set_client_size(s0.window, s0.logical_width, s0.logical_height);
      }
    }
  }
  // Arguments 4..7 switch the four timers.
  for (int n = 0; n < 4; ++n) {
    if (!a.given(4 + n)) continue;
    const std::uint8_t on = a.i(4 + n) != 0 ? 1 : 0;
    const auto i = static_cast<std::size_t>(n);
    // Stopping records the stop time. Restarting adds the stopped span to paused_total: stopped at
    // 5000 ms and restarted at 7000 ms adds 2000. A switch to the current state changes neither
    // value.
    if (d.timers.running[i] && !on) {
      d.timers.stop_time[i] = platform::tick_ms();
    } else if (!d.timers.running[i] && on) {
      d.timers.paused_total[i] += platform::tick_ms() - d.timers.stop_time[i];
      d.timers.stop_time[i] = 0;
    }
    d.timers.running[i] = on;
    // The same switch decides whether the runtime's pauses are kept out of the timer: a
    // stopped timer shows its frozen value, which a pause must not shift.
    if (script::runtime_of(e)) script::runtime_of(e)->excludes_pauses[i] = on;
  }
  return 0;
}

int mouse_body(Engine& e, const Args& a) {
  Desktop& d = *desktop_of(e);
  InputState& in = d.input;
  Screen& s0 = d.screens[0];
  if (a.given(0)) {
    const std::int64_t mode = a.i(0);
    if (mode == 0) {
      // Hidden at once, not at the next input-edge update.
      if (in.cursor_shown) {
        backend_of(e)->show_cursor(false);
        in.pending_cursor = 0;
        in.cursor_shown = 0;
      }
      // Auto-hide is disarmed as well, so nothing shows the cursor again by itself.
      in.auto_hide_armed = 0;
      in.auto_hide = 0;
    } else if (mode == 1) {
      // Mode 1 shows the cursor only when it is hidden and no auto-hide is armed, then turns
      // auto-hide on.
      if (!in.cursor_shown && !in.auto_hide_armed) show_cursor(e);
      in.auto_hide = 1;
    } else if (mode == 2) {
      show_cursor(e);
      in.auto_hide_armed = 0;
      in.auto_hide = 0;
    }
    // Only modes 0..2 are stored; any other mode changes nothing.
    if (mode >= 0 && mode <= 2) in.cursor_mode = static_cast<std::uint8_t>(mode);
  }
  if (a.given(1)) in.auto_hide_delay = static_cast<std::uint32_t>(a.i(1));
  if (a.given(2)) s0.show_on_move = a.i(2) != 0 ? 1 : 0;
  if (a.given(3)) s0.show_on_button = a.i(3) != 0 ? 1 : 0;
  if (a.given(4)) s0.show_on_wheel = a.i(4) != 0 ? 1 : 0;
  // Moving the cursor needs the main window. The logical coordinates are scaled and then added to
  // that window's position.
  if ((a.given(5) || a.given(6)) && s0.window != platform::kNoWindow) {
    int wx = 0, wy = 0, cx = 0, cy = 0;
    backend_of(e)->position(s0.window, wx, wy);
    backend_of(e)->cursor_position(cx, cy);
    // The logical point is placed where it is shown: scaled into the displayed picture.
    auto to_client = [](std::int64_t v, std::int32_t margin, std::int32_t displayed, std::int32_t logical) {
      // Example: logical width 640, displayed 1280 and margin 40 turn x 100 into 40 + 100*1280/640
      // = 240. A zero logical size skips the scaling.
      return margin + (logical > 0 ? v * displayed / logical : v);
    };
    // Only a given axis moves; the other keeps the cursor's current coordinate.
    if (a.given(5)) {
      s0.mouse_x = static_cast<std::int32_t>(a.i(5));
      cx = wx + static_cast<int>(to_client(s0.mouse_x, d.display.margin.width, d.display.displayed.width, s0.logical_width));
    }
    if (a.given(6)) {
      s0.mouse_y = static_cast<std::int32_t>(a.i(6));
      cy = wy + static_cast<int>(to_client(s0.mouse_y, d.display.margin.height, d.display.displayed.height, s0.logical_height));
    }
    backend_of(e)->set_cursor_position(cx, cy);
  }
  if (a.given(7)) {
    // The shape number is mapped through system_cursor_shape, and the stored result is handed to
    // the platform.
    in.system_cursor = system_cursor_shape(a.i(7));
    backend_of(e)->set_system_cursor(static_cast<platform::Backend::SystemCursor>(in.system_cursor));
  }
  if (a.given(10)) {
    graphics::LayerNode* n = nullptr;
    if (graphics::graphics_of(e)) {
      std::string path;
      // Unlike find_named_layer, this lookup adds no 100230 report when nothing is found.
      if (graphics::resolve_layer_path(*graphics::graphics_of(e), a.t(10), path) != graphics::LayerKind::Error)
        n = graphics::find_layer(*graphics::graphics_of(e), path, 2);
    }
    // A layer that is not there leaves the cursor as it is.
    if (n && n->layer) {
      const graphics::PixelBuffer& px = n->layer->pixels;
      const std::int32_t w = px.empty() ? 0 : px.width, h = px.empty() ? 0 : px.height;
      // Arguments 8 and 9 set the hot spot, planned against the layer's size.
      const LayerCursorPlan plan = plan_layer_cursor(w, h, a.i(8), a.i(9));
      // The picture buffer is kept between calls and made again when the size changes.
      if (plan.picture_possible && (in.custom_cursor.width != w || in.custom_cursor.height != h))
        in.custom_cursor.allocate(w, h);
      // A plan that cannot hold a picture, or a buffer that failed to allocate, shows a message,
      // and the command still returns 0.
      if (!plan.picture_possible || in.custom_cursor.empty()) {
        errors_of(e).show_message_box("", cp932("CURSOR CreateDIBSection エラー"));
        return 0;
      }
      // Rows are copied one by one, with the cursor buffer's stride as the length of each row.
      for (std::int32_t y = 0; y < h; ++y) std::memcpy(in.custom_cursor.row(y), px.row(y), in.custom_cursor.stride());
      in.hot_x = plan.hot_x;
      in.hot_y = plan.hot_y;
      if (!backend_of(e)->set_cursor_image(in.custom_cursor.row(0), w, h,
                                           static_cast<int>(in.custom_cursor.stride()), in.hot_x, in.hot_y))
        errors_of(e).show_message_box("", cp932("CURSOR CreateIconIndirect エラー"));
    }
  }
  return 0;
}

namespace {

int screen_command(Engine& e) {
  // Each handler evaluates the script's arguments first; a failure ends it with -1 before any
  // argument is read.
  if (script::evaluate_arguments(e, script::kCmdScreen) < 0) return -1;
  // 26 covers arguments 0..25, the highest of which screen_body reads.
  return screen_body(e, gather(e, 26));
}

int screenhide_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdScreenHide) < 0) return -1;
  return screenhide_body(e, gather(e, 1));
}

int screeninfo_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdScreenInfo) < 0) return -1;
  const InfoValue v = screeninfo_body(e, gather(e, 18));
  // Variable type 3 is taken as a text variable; the result kind then chooses store_text or
  // store_int.
  const bool text = script::arg_var_type(e, 1) == 3;
  switch (v.kind) {
    // A missing screen clears the variable, whichever kind it is.
    case InfoValue::kZero: return (text ? script::store_text(e, 1, "") : script::store_int(e, 1, 0)) < 0 ? -1 : 0;
    case InfoValue::kNumber: return script::store_int(e, 1, v.number) < 0 ? -1 : 0;
    case InfoValue::kText: return text ? (script::store_text(e, 1, v.text) < 0 ? -1 : 0) : 0;  // text variables only
    default: return 0;
  }
}

int engineset_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdEngineSet) < 0) return -1;
  return engineset_body(e, gather(e, 8));
}

int mouse_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdMouse) < 0) return -1;
  return mouse_body(e, gather(e, 11));
}

// ---- System variables ----

KeyTable& keys(Engine& e) { return desktop_of(e)->input.keys; }

// Maps a 0..255 index through the program's named-key table. An index out of range, or no runtime,
// gives -1.
int named_slot(Engine& e, int k) {
  if (k < 0 || k > 255 || !script::runtime_of(e)) return -1;
  return script::runtime_of(e)->program.named_keys[static_cast<std::size_t>(k)];
}
// Each joystick element takes kJoystickStride slots from kJoystickBase, and its first four are the
// directions.
std::int64_t joy_dir_slot(std::int64_t el, int d) { return kJoystickBase + kJoystickStride * el + d; }
// Buttons start 4 slots into an element, and each element holds 32. Button 35 lands in element 1
// at offset 3 past its directions.
std::int64_t joy_button_slot(std::int64_t el) { return kJoystickBase + 4 + kJoystickStride * (el / 32) + el % 32; }

// The key slot a number and element name, or -1.
std::int64_t slot_of(Engine& e, int n, std::int64_t el) {
  std::int64_t slot = -1;
  // Number 144 uses the element itself as the slot, with 0 meaning none.
  if (n == 144) slot = el == 0 ? -1 : el;
  else if (n >= 147 && n <= 275) slot = named_slot(e, n - 147);
  else if (n >= 276 && n <= 279) slot = el >= 0 ? joy_dir_slot(el, n - 276) : -1;
  else if (n == 280 || n == 414 || n == 547) slot = el >= 0 ? joy_button_slot(el) : -1;
  else if (n >= 281 && n <= 409) slot = named_slot(e, n - 281);
  else if (n >= 410 && n <= 413) slot = el >= 0 ? joy_dir_slot(el, n - 410) : -1;
  else if (n >= 415 && n <= 542) slot = named_slot(e, n - 415);
  else if (n >= 543 && n <= 546) slot = el >= 0 ? joy_dir_slot(el, n - 543) : -1;
  // Any slot the key table does not hold becomes -1.
  return KeyTable::valid(slot) ? slot : -1;
}

std::int64_t input_get(Engine& e, int n, std::int64_t el) {
  const Desktop& d = *desktop_of(e);
  // 133/134 and 138/139 read screen 0; 135..137 and 140..142 read screens 1..3 (for example 137 -
  // 134 = 3).
  if (n == 133 || n == 134) return d.screens[0].mouse_x;
  if (n >= 135 && n <= 137) return d.screens[static_cast<std::size_t>(n - 134)].mouse_x;
  if (n == 138 || n == 139) return d.screens[0].mouse_y;
  if (n >= 140 && n <= 142) return d.screens[static_cast<std::size_t>(n - 139)].mouse_y;
  const std::int64_t slot = slot_of(e, n, el);
  if (slot < 0) return 0;
  const auto s = static_cast<std::size_t>(slot);
  // One slot_of serves three views: counters, press counts, and for 415..547 the slot number
  // itself.
  if (n == 144 || (n >= 147 && n <= 280)) return keys(e).counter[s];
  if ((n >= 281 && n <= 408) || (n >= 410 && n <= 414)) return keys(e).presses[s];
  if (n >= 415 && n <= 547) return slot;
  return 0;
}

int input_set(Engine& e, int n, std::int64_t el, const script::SysValue& v, int) {
  // A float value (kind 2) is truncated toward zero.
  const std::int64_t value = v.kind == 2 ? static_cast<std::int64_t>(v.f) : v.i;
  const std::int64_t slot = slot_of(e, n, el);
  if (slot < 0) return 0;
  // The ranges that read counters write through set_counter; all the others write presses
  // directly.
  if (n == 144 || (n >= 147 && n <= 280)) keys(e).set_counter(static_cast<int>(slot), value);
  else keys(e).presses[static_cast<std::size_t>(slot)] = value;
  return 0;
}

std::int64_t timer_get(Engine& e, int n, std::int64_t el) {
  // 111 always reads timer 1. Number 1 reads the tick count for element 0, timers 1..4 for
  // elements 1..4, and 0 otherwise.
  if (n == 111) return timer_elapsed(e, 1);
  if (el == 0) return platform::tick_ms();
  return el >= 1 && el <= 4 ? timer_elapsed(e, static_cast<int>(el)) : 0;
}

std::int64_t facts_get(Engine& e, int n, std::int64_t) {
  // Without graphics, default-built facts answer.
  static const graphics::gpu::SystemFacts kNoFacts;
  const graphics::gpu::SystemFacts& f = graphics::graphics_of(e) ? graphics::graphics_of(e)->facts : kNoFacts;
  switch (n) {
    case 2: return f.version_code;
    case 114: return f.bits_per_pixel;
    case 115: return f.desktop_width;
    case 116: return f.desktop_height;
    default: return 0;
  }
}

void dropped_get(Engine& e, int, std::int64_t el, std::string& out) {
  const auto& files = desktop_of(e)->dropped_files;
  // When a runtime exists, the count in sys_store 15 bounds the index together with the list size.
  // An index outside both reports 107010 and yields an empty text.
  const std::int64_t count = script::runtime_of(e) ? script::runtime_of(e)->sys_store[15] : static_cast<std::int64_t>(files.size());
  if (el < 0 || el >= count || el >= static_cast<std::int64_t>(files.size())) {
    errors_of(e).report_script_fmt(107010, true, el, count);
    out.clear();
    return;
  }
  out = files[static_cast<std::size_t>(el)];
}

}  // namespace

void set_window_value(Engine& engine, int number, std::int64_t value) {
  WindowEvents& w = desktop_of(engine)->events;
  switch (number) {
    case 117: w.maximize_requested = value; break;
    case 118: w.minimize_requested = value; break;
    case 119: w.close_requested = value; break;
    case 120: w.title_double_clicked = value; break;
    case 132: w.menu_command = value; break;
    case 145: w.last_key = value; break;
    case 146: w.last_button = value; break;
    default: break;
  }
  // Numbers 0..999 are also mirrored into the runtime's sys_store, which window_value reads. A
  // number outside the switch is stored only there.
  if (script::runtime_of(engine) && number >= 0 && number < 1000) script::runtime_of(engine)->sys_store[static_cast<std::size_t>(number)] = value;
}

std::int64_t window_value(const Engine& engine, int number) {
  // Without a runtime, or for a number outside 0..999, the value reads 0.
  if (script::runtime_of(engine) && number >= 0 && number < 1000) return script::runtime_of(engine)->sys_store[static_cast<std::size_t>(number)];
  return 0;
}

std::span<const script::CommandBinding> command_bindings() {
  // Static storage keeps the returned span valid after the call.
  static constexpr script::CommandBinding kBindings[] = {
      {script::kCmdScreen, &screen_command},
      {script::kCmdScreenHide, &screenhide_command},
      {script::kCmdScreenInfo, &screeninfo_command},
      {script::kCmdEngineSet, &engineset_command},
      {script::kCmdMouse, &mouse_command},
  };
  return kBindings;
}

void install_desktop_hooks(Engine& e) {
  if (!script::runtime_of(e)) return;
  // Mouse coordinates 133..142 and key numbers 144..547 read through input_get, except 409 and the
  // 145 and 146 that set_window_value keeps.
  for (int n = 133; n <= 142; ++n) script::set_sysvar_int_getter(e, n, &input_get);
  for (int n = 144; n <= 547; ++n) {
    if (n == 145 || n == 146 || n == 409) continue;
    script::set_sysvar_int_getter(e, n, &input_get);
  }
  script::set_sysvar_setter(e, 144, &input_set);
  // Setters cover 144 and 147..414 only, so 415..547, which return slot numbers, cannot be
  // written.
  for (int n = 147; n <= 414; ++n) script::set_sysvar_setter(e, n, &input_set);
  script::set_sysvar_int_getter(e, 1, &timer_get);
  script::set_sysvar_int_getter(e, 111, &timer_get);
  for (int n : {2, 114, 115, 116}) script::set_sysvar_int_getter(e, n, &facts_get);
  script::set_sysvar_text_getter(e, 14, &dropped_get);

  script::RuntimeHooks& h = script::runtime_of(e)->hooks;
  h.set_input_switch = [](Engine& en, int which, std::uint8_t value) {
    // which 0, 1 and 2 set the first, third and second switch respectively; the other two get -1.
    set_input_switches(en, which == 0 ? value : -1, which == 2 ? value : -1, which == 1 ? value : -1);
  };
  h.screen0_active = [](Engine& en) { return desktop_of(en)->screens[0].active != 0; };
  h.main_window = [](Engine& en) { return desktop_of(en) ? desktop_of(en)->main_window : platform::kNoWindow; };
  // Before a modal box the cursor is shown, and a pending show reaches the platform at once.
  // in_modal_box stays 1 until after_modal_box runs.
  h.before_modal_box = [](Engine& en) {
    show_cursor(en);
    if (desktop_of(en)->input.pending_cursor == 1) backend_of(en)->show_cursor(true);
    desktop_of(en)->input.pending_cursor = 0;
    desktop_of(en)->in_modal_box = 1;
  };
  h.after_modal_box = [](Engine& en) { desktop_of(en)->in_modal_box = 0; };
  // MSGBOX's input dialog over the main window; texts are CP932 on the script's side.
  h.input_dialog = [](Engine& en, const std::string& caption, const std::string& text, const std::string& initial,
                      int max_length) -> std::optional<std::string> {
    platform::InputDialog dialog;
    dialog.caption_utf8 = utf8(caption);
    dialog.text_utf8 = utf8(text);
    dialog.initial_utf8 = utf8(initial);
    dialog.max_length = max_length;
    dialog.owner = desktop_of(en)->main_window;
    std::optional<std::string> answer = backend_of(en)->input_dialog(dialog);
    // The platform's UTF-8 answer is turned back into CP932; an empty optional is passed on as it
    // is.
    if (answer) *answer = cp932(*answer);
    return answer;
  };
  h.restart_frame_measurement = [](Engine& en) {
    // The runtime's frame rate is clamped to 0..1000000, then applied again with its pacing.
    set_frame_rate(en, static_cast<int>(std::clamp<std::int64_t>(script::runtime_of(en)->frame_rate, 0, 1000000)), script::runtime_of(en)->pacing);
  };
  h.screen_size = [](Engine& en, int& w, int& h2) {
    w = desktop_of(en)->screens[0].logical_width;
    h2 = desktop_of(en)->screens[0].logical_height;
  };
}

}  // namespace tr::desktop
