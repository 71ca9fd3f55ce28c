#pragma once
// Input, screens and windows, display modes, frame pacing. The host calls the hooks at the
// end of this file; the window commands are listed by command_bindings, the input system
// variables and the runtime hooks are installed by install_desktop_hooks.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "desktop/display.h"
#include "desktop/input.h"
#include "desktop/menu.h"
#include "desktop/message_window.h"
#include "desktop/pacing.h"
#include "graphics/gpu.h"
#include "graphics/pixel_buffer.h"
#include "platform/platform.h"
#include "script/commands.h"

namespace tr {
class Engine;
}
namespace tr::graphics {
struct LayerNode;
}

namespace tr::desktop {

inline constexpr int kScreens = 4;

/// Close behaviours of a screen.
enum CloseBehaviour : std::uint8_t { kCloseAskScript = 0, kCloseAsk = 1, kCloseEnd = 2, kCloseWindowOnly = 3 };

/// One screen: screen 0 is the main window, 1..3 windows that scripts create.
struct Screen {
  std::int32_t index = 0;
  std::int32_t x = 0, y = 0;  // window position set by a script (screens 1..3)
  std::int32_t logical_width = 0, logical_height = 0;
  std::int32_t alpha = 256;   // opacity of a layered window
  std::uint8_t visible = 0;
  std::uint8_t class_registered = 0;
  std::uint8_t close_behaviour = kCloseAsk;
  std::uint8_t maximize_allowed = 0, minimize_allowed = 0;
  std::string caption;        // CP932; empty is stored as " "
  graphics::LayerNode* layer_set = nullptr;  // the layer set this screen shows
  std::string menu_path;
  std::array<std::int32_t, 4> update{};      // rectangle to present (left, top, right, bottom)
  platform::WindowId window = platform::kNoWindow;
  std::uint8_t active = 0;
  std::uint8_t minimized = 0;   // minimized through the platform (a restore brings it back)
  std::uint8_t minimizing = 0;  // the script minimized it: no minimize request to report
  // Mouse in logical coordinates (input poll).
  std::int32_t mouse_x = 0, mouse_y = 0;
  std::uint8_t outside_screen = 1, outside_window = 1;
  // Cursor options (used for screen 0).
  std::uint8_t show_on_move = 0, show_on_button = 0, show_on_wheel = 0;
  // 1 once the window exists, -1 after it was closed.
  std::int8_t exists = 0;
  std::uint8_t maximize_box = 1;
  std::uint8_t resizable = 0;
  std::uint8_t blacked = 0;   // a screen with nothing to show was painted black
  graphics::LayerNode* drag_layer = nullptr;
  graphics::PixelBuffer output;  // the scaled picture (screen 0)
};

/// Process-wide display state of the main window.
struct DisplayState {
  std::uint8_t fullscreen = 0, maximized = 0, restore_pending = 0;
  platform::Rect monitor;       // the monitor the main window is on
  std::int32_t monitor_device = 0;
  Extent target, displayed, margin;
  Extent saved_target, saved_displayed;            // before full-screen
  Extent saved_max_target, saved_max_displayed;    // before maximizing
  std::uint8_t scale_mode = kScaleFit;
  std::uint8_t fit = kScaleFit;                    // how the picture was placed
  // Window settings.
  std::uint8_t frame_shown = 1, resizable = 0, layered = 0, same_aspect = 0;
  std::int32_t bits_per_pixel = 32;
  std::uint8_t title_double_click_reported = 0;
  std::uint8_t frame_change_pending = 0;
  std::uint8_t pending_resize = 0;  // a resize waits for the aspect rule (next input poll)
  Extent track_min, track_max;      // the frame-drag limits given to the window (0: none)
};

/// Values the window code writes for the scripts (system variables 117..120, 132, 145, 146).
struct WindowEvents {
  std::int64_t maximize_requested = 0;
  std::int64_t minimize_requested = 0;
  std::int64_t close_requested = 0;
  std::int64_t title_double_clicked = 0;
  std::int64_t menu_command = 0;
  std::int64_t last_key = 0;
  std::int64_t last_button = 0;
};

/// Cursor modes of the mouse command.
enum CursorMode : std::uint8_t { kCursorHidden = 0, kCursorAutoHide = 1, kCursorShown = 2 };

struct InputState {
  KeyTable keys;
  int active_screen = -1;
  std::array<std::uint8_t, 256> keyboard{};  // the keyboard state the events build (bit 7 = down)
  // Keys and buttons that went down since the input-edge update last read them (bit 7):
  // a tap pressed and released between two frame steps still reads as down for one frame.
  std::array<std::uint8_t, 256> pressed{};
  // Keys and buttons that were up at some moment since that read (bit 7): with a latched
  // press, a key that reads as held was in fact pressed again.
  std::array<std::uint8_t, 256> released{};
  std::int16_t wheel_delta = 0;
  std::uint8_t mouse_moved = 0;
  std::uint8_t keyboard_on = 1, mouse_on = 1, joystick_on = 0;
  int joysticks = 0;
  std::array<std::uint8_t, kMaxJoysticks> connected{};
  std::array<platform::JoystickState, kMaxJoysticks> joystick{};
  // Cursor.
  std::uint8_t cursor_shown = 1;
  std::uint8_t pending_cursor = 0;  // 0 none, 1 show, 2 hide
  std::uint8_t cursor_mode = kCursorAutoHide;
  std::uint8_t auto_hide = 1;
  std::uint32_t auto_hide_delay = 2500;
  std::uint8_t auto_hide_armed = 0;
  std::uint32_t auto_hide_start = 0;
  std::int32_t system_cursor = 0;   // shape of the mouse command (0 arrow)
  graphics::PixelBuffer custom_cursor;
  std::int32_t hot_x = 0, hot_y = 0;
  // Window drag requested by a left click on the drag layer.
  int drag_screen = -1;
  std::int32_t drag_x = 0, drag_y = 0;
  std::uint8_t menu_popup_shown = 0;  // the full-screen menu-bar popup is shown
};

/// The run switches of the four elapsed-time timers (engine settings command).
struct Timers {
  std::array<std::uint8_t, 4> running{1, 1, 1, 1};
  std::array<std::uint32_t, 4> stop_time{};
  std::array<std::uint32_t, 4> paused_total{};
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  platform::WindowId main_window = platform::kNoWindow;

  std::array<Screen, kScreens> screens;
  DisplayState display;
  WindowEvents events;
  InputState input;
  FramePacer pacer;
  bool owns_test_clock = false;  // --no-pacing turned the platform's test clock on
  Timers timers;
  std::uint8_t keep_screensaver_off = 1;
  std::uint8_t run_in_background = 1;
  std::uint8_t in_modal_box = 0;
  std::vector<std::string> dropped_files;  // CP932, folders end in "\"
  bool window_shown = false;               // the main window was shown
  std::unique_ptr<MessageWindow> message;  // the message window, made with the desktop
  MenuState menus;                         // the "M0" tree and the built menu sets
  std::shared_ptr<struct ServicesState> services;  // tray icon and Flash (desktop/services.h)

  Screen* screen_of(platform::WindowId w);
};

std::unique_ptr<Desktop> create_desktop(Engine& engine);

// ---- Start-up ----

/// Creates the four empty screen records.
int create_screens(Engine& engine);
/// Creates the main window (screen 0) with the working size and the configured caption.
/// 0 ok, -1 failed.
int create_main_window(Engine& engine, int width, int height);
/// Clears the frame-timing counters; the pacer starts now.
void init_frame_timing(Engine& engine);
/// Joysticks: the device count, at most 16; true when at least one is present.
bool init_joysticks(Engine& engine);
/// Applies the initial full-screen choice; 1 when the display mode changed.
int apply_initial_display_mode(Engine& engine);
/// The window commands' handlers: SCREEN, SCREENHIDE, SCREENINFO, ENGINESET and MOUSE
/// (start-up installs them with every other subsystem's, host/command_wiring.cpp).
std::span<const script::CommandBinding> command_bindings();
/// TRAY, CLIPSET, CLIPGET, REGREAD, FLASH, FLASHSTOP, FLASHINFO and the NOP commands.
std::span<const script::CommandBinding> services_command_bindings();
/// Registers the input and screen system variables and the runtime hooks of the pause
/// gate, input switches, modal boxes, frame rate and screen size. Call after the runtime
/// exists, before scripts load (create_screens does).
void install_desktop_hooks(Engine& engine);

// ---- Main loop ----

/// Hands one platform event to the window procedure.
void handle_event(Engine& engine, const platform::Event& event);
/// Polls keyboard state, cursor position (per screen, logical) and nothing else.
void poll_input(Engine& engine);

// ---- Frame step ----

/// Key edges and press counts, wheel, joysticks, cursor auto-hide, the suspension check.
void update_input_edges(Engine& engine);
/// Pacing; returns the skip-drawing flag for the next frame.
bool frame_pacing(Engine& engine);
/// Shows the main window on the first drawn frame when it asks to be shown.
void show_main_window_if_wanted(Engine& engine);
/// Menu bar auto-show: in full screen, with a menu bar attached, the menu-bar popup is
/// shown while the cursor touches the top edge of the monitor (the auto-hide of the
/// cursor reads this state).
void menu_bar_auto_show(Engine& engine);
/// Presents screen `index`; 0 ok, -1 failure.
int present_screen(Engine& engine, int index);
/// Counts a presented frame.
void count_presented_frame(Engine& engine);
/// Answers the notification area: the tray icon's clicks become tray notifications.
void poll_tray(Engine& engine);

// ---- Shutdown ----

/// Leaves full screen, shows the cursor, destroys every window.
void shutdown_desktop(Engine& engine);

// ---- Operations for other subsystems ----

/// The frame-rate command: target frames per second (restarts the per-second counters)
/// and frame skipping. A value < 0 leaves that setting.
void set_frame_rate(Engine& engine, int fps, int allow_skip);
/// The input-switch command: keyboard, mouse, joystick on/off (-1 leaves a switch).
void set_input_switches(Engine& engine, int keyboard, int mouse, int joystick);
/// Shows the cursor when it is hidden (the message box and input-switch commands use it).
void show_cursor(Engine& engine);
/// Whether the engine keeps running while its window is inactive (engine settings).
bool run_in_background(const Engine& engine);
/// Milliseconds of elapsed-time timer n (1..4), excluding the time it was switched off.
std::int64_t timer_elapsed(Engine& engine, int n);
/// Sets full-screen (screen 0): 1 when the mode changed, 0 when it was in force.
int set_fullscreen(Engine& engine, bool on);
/// Recomputes the displayed size for the current target and reallocates the frame
/// buffer when it changed.
void compute_displayed_size(Engine& engine);
/// Marks a screen's layer set dirty over its whole size and presents it.
void redraw_screen(Engine& engine, int index);
/// The root set screen 0 shows (the "W0" set when no script chose another).
graphics::LayerNode* screen_layer_set(Engine& engine, int index);
/// A request of the window code for a Direct3D reset.
void request_gpu_reset(Engine& engine);
/// Writes a window value for the scripts (system variables 15, 117..120, 132, 145, 146).
void set_window_value(Engine& engine, int number, std::int64_t value);
/// Reads it back (0 without a script runtime).
std::int64_t window_value(const Engine& engine, int number);

}  // namespace tr::desktop
