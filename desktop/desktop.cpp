// Screens and the main window: the records, window creation through the platform layer,
// the displayed size under the scale modes, full-screen switching, the monitor the window
// is on, and the presentation of each screen. The one file of desktop/ that sees the
// engine object: it also holds the accessors the other desktop files use
// (desktop_internal.h).

#include "desktop/desktop.h"

#include <algorithm>

#include "core/sjis.h"
#include "desktop/desktop_internal.h"
#include "devsupport/errors.h"
#include "graphics/graphics.h"
#include "graphics/layer.h"
#include "graphics/present.h"
#include "host/engine.h"
#include "script/runtime.h"

namespace tr::desktop {

// Each accessor returns a reference or raw pointer into the engine. The pointers come from the
// engine's own unique_ptr members, so the engine keeps ownership and they are null until start-up
// sets those members.
Desktop* desktop_of(Engine& engine) { return engine.desktop.get(); }
const Desktop* desktop_of(const Engine& engine) { return engine.desktop.get(); }
devsupport::ErrorReporter& errors_of(Engine& engine) { return engine.errors; }
platform::Backend* backend_of(Engine& engine) { return engine.backend.get(); }
savedata::Settings& settings_of(Engine& engine) { return engine.settings; }
const savedata::Settings& settings_of(const Engine& engine) { return engine.settings; }
std::atomic<std::uint8_t>& quit_flag(Engine& engine) { return engine.host.quit; }
// Both flags are set: the quit flag stops the loop, and close_requested separately marks that the
// main window should close.
void request_close(Engine& engine) {
  engine.host.quit = 1;
  engine.host.close_requested = 1;
}
void request_desktop_redraw(Engine& engine) { engine.host.desktop_redraw = 1; }
bool pacing_switched_off(const Engine& engine) { return engine.options.no_pacing; }
std::array<std::uint32_t, 4>& start_stamps(Engine& engine) { return engine.host.start_stamps; }

std::string utf8(std::string_view cp932_text) { return sjis::to_utf8_lossy(cp932_text); }

// Searches the four records in order. kNoWindow is rejected first, so a null id never matches a
// screen whose window was never created.
Screen* Desktop::screen_of(platform::WindowId w) {
  if (w == platform::kNoWindow) return nullptr;
  for (Screen& s : screens)
    if (s.window == w) return &s;
  return nullptr;
}

// Frame pacing starts at 60 frames per second with skipping allowed, and set_frame_rate can change
// both later. The message window is made and initialised together with the desktop, so it exists
// before any screen does.
std::unique_ptr<Desktop> create_desktop(Engine&) {
  auto d = std::make_unique<Desktop>();
  d->pacer.fps = 60;
  d->pacer.allow_skip = 1;
  d->message = std::make_unique<MessageWindow>();
  init_message_window(*d->message);
  return d;
}

// Resets all four records to defaults and numbers them 0..3 without creating any window. The scale
// mode and title double-click choice are copied from the settings, so these must be read before
// this runs.
int create_screens(Engine& engine) {
  Desktop& d = *engine.desktop;
  // The player's settings file has been read by now (the desktop object is made before).
  d.display.scale_mode = engine.settings.scale_mode;
  d.display.title_double_click_reported = engine.settings.title_double_click_to_script;
  for (int i = 0; i < kScreens; ++i) {
    Screen& s = d.screens[static_cast<std::size_t>(i)];
    s = Screen{};
    s.index = i;
  }
  graphics::gpu::install_gpu_hooks(engine);
  if (engine.graphics) {
    engine.graphics->facts = graphics::gpu::gather_system_facts(engine);
    // A screen forgets the layer set it shows when a script deletes that set.
    Engine* e = &engine;
    engine.graphics->main_window = [e] { return e->desktop ? e->desktop->main_window : platform::kNoWindow; };
    engine.graphics->screen0_logical_size = [e](std::int32_t& w, std::int32_t& h) {
      if (!e->desktop) return;
      w = e->desktop->screens[0].logical_width;
      h = e->desktop->screens[0].logical_height;
    };
    engine.graphics->screen_root_deleted = [e](int index) {
      // An index outside 0..kScreens-1 is ignored.
      if (index >= 0 && index < kScreens) e->desktop->screens[static_cast<std::size_t>(index)].layer_set = nullptr;
    };
    // A screen's drag layer is a plain pointer into the tree: a deleted node is forgotten.
    engine.graphics->node_deleted.push_back([e](graphics::LayerNode* node) {
      if (!e->desktop) return;
      for (Screen& s : e->desktop->screens) {
        if (s.drag_layer == node) s.drag_layer = nullptr;
      }
    });
    // LAYERINFO's screen-point queries read the mouse in a screen's client area, and that
    // area's logical size.
    engine.graphics->mouse_position = [e](int index, std::int64_t& x, std::int64_t& y) {
      // Out-of-range indices are clamped, not rejected: index 7 reads screen 3 and -1 reads screen
      // 0. The same holds for screen_size below.
      const Screen& s = e->desktop->screens[static_cast<std::size_t>(std::clamp(index, 0, kScreens - 1))];
      x = s.mouse_x;
      y = s.mouse_y;
    };
    engine.graphics->screen_size = [e](int index, std::int64_t& w, std::int64_t& h) {
      const Screen& s = e->desktop->screens[static_cast<std::size_t>(std::clamp(index, 0, kScreens - 1))];
      w = s.logical_width;
      h = s.logical_height;
    };
  }
  // The runtime exists by now and no script body is loaded yet.
  install_desktop_hooks(engine);
  install_message_hooks(engine);
  return 0;
}

// Needs the logical size set first. For example, 640x480 gives the update rectangle {0, 0, 640,
// 480}. Only screen 0 may maximize. Screens 1..3 become visible here, while screen 0's visibility
// is left to its caller.
void init_screen_record(Screen& s) {
  s.update = {0, 0, s.logical_width, s.logical_height};
  if (s.caption.empty()) s.caption.assign(1, ' ');
  s.alpha = 256;
  s.close_behaviour = kCloseAsk;
  s.minimize_allowed = 1;
  s.maximize_allowed = s.index == 0 ? 1 : 0;
  if (s.index > 0) s.visible = 1;
  s.show_on_move = s.show_on_button = s.show_on_wheel = 1;
}

// A null layer_set leaves the link's root as it was. Visibility also needs exists == 1, so a
// closed screen (exists -1) is hidden even when its visible flag is still set.
void sync_graphics_link(Engine& engine, int index) {
  if (!engine.graphics) return;
  Screen& s = engine.desktop->screens[static_cast<std::size_t>(index)];
  graphics::ScreenLink& link = engine.graphics->screens[static_cast<std::size_t>(index)];
  if (s.layer_set) link.root = s.layer_set;
  link.visible = s.exists == 1 && s.visible != 0;
}

// Lookup order: the set the screen chose, then the graphics link's root, then, for screen 0 only,
// the W0 set. Without graphics and without a chosen set the result is null.
graphics::LayerNode* screen_layer_set(Engine& engine, int index) {
  Screen& s = engine.desktop->screens[static_cast<std::size_t>(index)];
  if (s.layer_set) return s.layer_set;
  if (!engine.graphics) return nullptr;
  graphics::LayerNode* root = engine.graphics->screens[static_cast<std::size_t>(index)].root;
  if (!root && index == 0) root = engine.graphics->w0();
  return root;
}

// Without a main window, display 0 is used. A negative display number from the backend is clamped
// to 0 for both the bounds and the device number.
void look_up_monitor(Engine& engine) {
  Desktop& d = *engine.desktop;
  const int display = d.main_window != platform::kNoWindow ? engine.backend->window_display(d.main_window) : 0;
  d.display.monitor = engine.backend->display_bounds(std::max(0, display));
  d.display.monitor_device = std::max(0, display);
}

Extent monitor_size(const Desktop& d) { return {d.display.monitor.width(), d.display.monitor.height()}; }

// The width check comes before the non-positive check. An over-wide request therefore frees the
// buffer and zeroes the size, while a zero or negative size returns false and keeps the old
// buffer.
bool reallocate_frame_buffer(Engine& engine, Extent size) {
  graphics::Graphics& g = *engine.graphics;
  if (size.width == g.frame_width && size.height == g.frame_height && g.frame_buffer) return true;
  if (size.width > graphics::kMaxImageWidth) {
    engine.errors.message_box(nullptr, cp932("ＣＧサイズが大きすぎます。X=%d, Y=%d"), std::int64_t{size.width},
                              std::int64_t{size.height});
    engine.errors.report(100010, true);
    g.frame_buffer.reset();
    g.frame_width = g.frame_height = 0;
    return false;
  }
  if (size.width <= 0 || size.height <= 0) return false;
  // Four bytes per pixel over height + 1 rows, plus 4 bytes. For 640x480 that is 640*4*481+4 =
  // 1,231,364 bytes.
  const std::size_t bytes =
      static_cast<std::size_t>(size.width) * 4 * (static_cast<std::size_t>(size.height) + 1) + 4;
  // nothrow makes an allocation failure reach the message and report path below instead of
  // throwing.
  g.frame_buffer.reset(new (std::nothrow) std::uint8_t[bytes]);
  if (!g.frame_buffer) {
    engine.errors.message_box(nullptr, cp932("メモリ確保エラーです。[%s](%d, %d)"), std::string_view(),
                              std::int64_t{size.width}, std::int64_t{size.height});
    engine.errors.report_fmt(104030, true, std::string_view(), std::int64_t{size.width}, std::int64_t{size.height});
    // The buffer is null and the size zero after a failure, so the early return at the top cannot
    // fire and the next call tries again.
    g.frame_width = g.frame_height = 0;
    return false;
  }
  g.frame_width = size.width;
  g.frame_height = size.height;
  return true;
}

// A maximized window that is not full screen always gets kScaleFit placement, whatever scale_mode
// says. The previous displayed size is passed to displayed_size and compared afterwards, so the
// frame buffer is reallocated only when the result changed.
void compute_displayed_size(Engine& engine) {
  Desktop& d = *engine.desktop;
  const Screen& s0 = d.screens[0];
  const Extent logical{s0.logical_width, s0.logical_height};
  const bool max_window = d.display.maximized && !d.display.fullscreen;
  const Extent before = d.display.displayed;
  d.display.displayed =
      displayed_size(d.display.scale_mode, max_window, logical, d.display.target, before, monitor_size(d));
  d.display.fit = max_window ? static_cast<std::uint8_t>(kScaleFit) : d.display.scale_mode;
  d.display.margin = margins(d.display.target, d.display.displayed);
  if (!(d.display.displayed == before)) reallocate_frame_buffer(engine, d.display.displayed);
}

// The size and caption are set before init_screen_record, which builds the update rectangle from
// them. Without a script the window is shown at once, not resizable and framed. When
// show_first_frame is nonzero, the window is created hidden.
int create_main_window(Engine& engine, int width, int height) {
  Desktop& d = *engine.desktop;
  Screen& s = d.screens[0];
  s.logical_width = width;
  s.logical_height = height;
  s.caption = engine.script ? engine.script->config.caption : std::string();
  init_screen_record(s);
  s.visible = 1;
  const bool show_now = !engine.script || engine.script->config.show_first_frame == 0;
  d.display.resizable = engine.script ? engine.script->config.resizable : 0;
  d.display.frame_shown = engine.script ? (engine.script->config.frame_style == 0 ? 1 : 0) : 1;
  s.resizable = d.display.resizable;
  // Target and displayed both start at the requested size, with no margin.
  d.display.target = d.display.displayed = {width, height};
  d.display.margin = {0, 0};

  platform::WindowDesc desc;
  desc.caption_utf8 = utf8(s.caption);
  desc.client_width = width;
  desc.client_height = height;
  desc.visible = show_now;
  desc.resizable = d.display.resizable != 0;
  desc.borderless = d.display.frame_shown == 0;
  // Centred in the work area of the first display.
  const platform::Rect wa = engine.backend->display_work_area(0);
  // Centres in the work area. For example, left 0, width 1920 and a width of 640 give x =
  // (1920-640)/2 = 640. A window larger than the work area gets a position left of or above it.
  desc.x = wa.left + (wa.width() - width) / 2;
  desc.y = wa.top + (wa.height() - height) / 2;
  s.window = engine.backend->create_window(desc);
  // On failure the record keeps exists 0 and main_window is left unchanged.
  if (s.window == platform::kNoWindow) return -1;
  if (d.display.layered) engine.backend->set_opacity(s.window, 160);  // a layered window starts translucent
  s.class_registered = 1;
  s.exists = 1;
  s.active = show_now ? 1 : 0;
  d.main_window = s.window;
  d.window_shown = show_now;
  // Looked up after main_window is set, so window_display asks about the new window.
  look_up_monitor(engine);
  sync_graphics_link(engine, 0);
  return 0;
}

// Only a show_first_frame of exactly 1 shows the window here. Once it is shown, or when there is
// no window, the call does nothing.
void show_main_window_if_wanted(Engine& engine) {
  Desktop& d = *engine.desktop;
  if (d.window_shown || d.main_window == platform::kNoWindow) return;
  if (engine.script && engine.script->config.show_first_frame == 1) {
    engine.backend->show_window(d.main_window, true);
    d.window_shown = true;
    d.screens[0].active = 1;
  }
}

int apply_initial_display_mode(Engine& engine) {
  // Returns 1 only when set_fullscreen actually changed the mode.
  const int changed = engine.settings.start_fullscreen ? set_fullscreen(engine, true) : 0;
  // The GPU step of start-up follows the display mode (its failure sets the quit flag).
  graphics::gpu::start_gpu(engine);
  return changed;
}

void request_gpu_reset(Engine& engine) {
  // A reset is flagged only when a GPU setting is on and the graphics object exists.
  if ((engine.settings.gpu_drawing || engine.settings.second_gpu_switch) && engine.graphics)
    engine.graphics->gpu_reset_requested = 1;
}

// Returns 0 without a main window or when the requested state is already in force. Entering saves
// target and displayed, and leaving restores them exactly instead of recomputing them.
int set_fullscreen(Engine& engine, bool on) {
  Desktop& d = *engine.desktop;
  Screen& s0 = d.screens[0];
  if (s0.window == platform::kNoWindow) return 0;
  if ((d.display.fullscreen != 0) == on) return 0;
  if (on) {
    look_up_monitor(engine);
    d.display.saved_target = d.display.target;
    d.display.saved_displayed = d.display.displayed;
    const Extent logical{s0.logical_width, s0.logical_height};
    Extent chosen = monitor_size(d);
    // choose_fullscreen_mode gets a one-entry list holding the monitor's current size and colour
    // depth.
    if (d.display.same_aspect) {
      // The platform offers the monitor's own mode; it is the only one to choose from.
      const DisplayMode mode{chosen.width, chosen.height, engine.backend->display_bits_per_pixel(d.display.monitor_device)};
      chosen = choose_fullscreen_mode(&mode, 1, monitor_size(d), logical, d.display.bits_per_pixel);
    }
    d.display.target = chosen;
    d.display.fullscreen = 1;
    compute_displayed_size(engine);
    apply_track_sizes(engine);  // no drag limits in full screen: they would keep the window small
    engine.backend->set_fullscreen(s0.window, true);
    // The cursor is moved to the centre of the monitor after the switch.
    engine.backend->set_cursor_position(d.display.monitor.left + d.display.monitor.width() / 2,
                                        d.display.monitor.top + d.display.monitor.height() / 2);
  } else {
    // Leaving restores the saved sizes, requests a GPU reset and reallocates the frame buffer for
    // the restored size. The fullscreen and maximized flags are cleared only after all platform
    // calls.
    d.display.target = d.display.saved_target;
    d.display.displayed = d.display.saved_displayed;
    d.display.margin = margins(d.display.target, d.display.displayed);
    engine.backend->set_fullscreen(s0.window, false);
    engine.backend->set_resizable(s0.window, d.display.resizable != 0);
    if (d.display.maximized) engine.backend->restore_window(s0.window);
    request_gpu_reset(engine);
    reallocate_frame_buffer(engine, d.display.displayed);
    look_up_monitor(engine);
    engine.backend->set_cursor_position(d.display.monitor.left + d.display.monitor.width() / 2,
                                        d.display.monitor.top + d.display.monitor.height() / 2);
    d.display.fullscreen = 0;
    d.display.maximized = 0;
  }
  return 1;
}

// ---- Presentation ----

int present_screen(Engine& engine, int index) {
  // Returns 0 for a missing or closed screen. A screen that is hidden, has no root, or whose root
  // layer is invisible is painted black once. The blacked flag suppresses repeats, and an
  // unchanged layer that was not blacked is not presented again.
  Desktop& d = *engine.desktop;
  Screen& s = d.screens[static_cast<std::size_t>(index)];
  if (s.window == platform::kNoWindow || s.exists != 1) return 0;
  graphics::LayerNode* root = screen_layer_set(engine, index);
  const bool hidden = s.visible == 0 || !root || !root->layer || root->layer->visible == 0;
  const platform::Size client = engine.backend->client_size(s.window);
  if (hidden) {
    if (!s.blacked) graphics::present_black(*engine.backend, s.window, client.width, client.height);
    s.blacked = 1;
    return 0;
  }
  graphics::Layer& l = *root->layer;
  if (!l.changed && !s.blacked) return 0;
  graphics::InclusiveRect update{l.update.left, l.update.top, l.update.right, l.update.bottom};
  // After black, the whole layer is presented. The rectangle is inclusive, so 640x480 gives {0, 0,
  // 639, 479}.
  if (s.blacked) update = {0, 0, l.width - 1, l.height - 1};
  s.blacked = 0;
  graphics::PresentTarget t;
  t.window = s.window;
  t.client_width = client.width;
  t.client_height = client.height;
  t.bilinear = engine.settings.presentation_switch != 0;
  // Without graphics there is one band and the runner stays empty.
  t.bands = engine.graphics ? engine.graphics->band_count() : 1;
  graphics::BandRunner runner;
  if (engine.graphics) {
    graphics::Graphics* g = engine.graphics.get();
    runner = [g](int n, const std::function<void(int)>& job) { g->run_jobs(n, job); };
  }
  if (index == 0) {
    // Screen 0 is scaled to the displayed size and offset by the margin.
    t.out_width = d.display.displayed.width;
    t.out_height = d.display.displayed.height;
    t.dst_x = d.display.margin.width;
    t.dst_y = d.display.margin.height;
  } else {
    // Further screens show their whole canvas 1:1 at the root set's position.
    t.out_width = l.width;
    t.out_height = l.height;
    t.dst_x = static_cast<std::int32_t>(l.x);
    t.dst_y = static_cast<std::int32_t>(l.y);
    update = {0, 0, l.width - 1, l.height - 1};
  }
  // Any nonzero result from present_canvas becomes -1.
  return graphics::present_canvas(*engine.backend, l.pixels, update, t, s.output, runner) == 0 ? 0 : -1;
}

// Forces a full present by marking the whole canvas changed for one present_screen call, then puts
// back the layer's own update rectangle and changed flag.
void redraw_screen(Engine& engine, int index) {
  graphics::LayerNode* root = screen_layer_set(engine, index);
  if (!root || !root->layer) return;
  graphics::Layer& l = *root->layer;
  const graphics::Rect saved_update = l.update;
  const std::uint8_t saved_changed = l.changed;
  l.update = l.canvas();
  l.changed = 1;
  present_screen(engine, index);
  // What composition left for the frame's own presentation stays as it was.
  l.update = saved_update;
  l.changed = saved_changed;
}

// Counts a presented frame in the pacer.
void count_presented_frame(Engine& engine) { engine.desktop->pacer.count_presented(); }

// Returns at once without a desktop. Full screen is left while the window still exists. Windows
// are destroyed from screen 3 down to 0, and the pointers into the layer tree are cleared. The
// test clock is switched off only when this desktop turned it on.
void shutdown_desktop(Engine& engine) {
  if (!engine.desktop) return;
  Desktop& d = *engine.desktop;
  if (d.display.fullscreen) set_fullscreen(engine, false);
  if (engine.backend) engine.backend->show_cursor(true);
  graphics::gpu::release_direct3d(engine);
  destroy_menu_sets(engine);
  for (int i = kScreens - 1; i >= 0; --i) {
    Screen& s = d.screens[static_cast<std::size_t>(i)];
    if (s.window != platform::kNoWindow && engine.backend) engine.backend->destroy_window(s.window);
    s.window = platform::kNoWindow;
    s.layer_set = nullptr;
    s.drag_layer = nullptr;
  }
  if (engine.graphics) engine.graphics->capture_layer = nullptr;
  d.main_window = platform::kNoWindow;
  if (d.owns_test_clock) platform::set_fake_clock(false);
  d.owns_test_clock = false;
}

}  // namespace tr::desktop
