#pragma once
// The SDL2 backend: real windows, presentation through a streaming texture, the event pump,
// message boxes, displays, cursor, joysticks and clipboard. All calls come from the thread
// that created it (the main thread), as SDL's video functions require.

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/cursors.h"
#include "platform/sdl/fullscreen_placement.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct _SDL_Joystick;
union SDL_Event;

namespace tr::platform::sdl {

class MenuView;

class SdlBackend final : public Backend {
 public:
  /// Initialises SDL video (and joysticks when possible). Null with `error` set when the
  /// display cannot be opened.
  static std::unique_ptr<SdlBackend> create(std::string& error);
  ~SdlBackend() override;

  std::string_view name() const override { return "sdl"; }
  bool is_headless() const override { return false; }

  WindowId create_window(const WindowDesc& desc) override;
  void destroy_window(WindowId w) override;
  void set_caption(WindowId w, std::string_view utf8) override;
  void show_window(WindowId w, bool shown) override;
  void set_client_size(WindowId w, int width, int height) override;
  Size client_size(WindowId w) const override;
  void set_position(WindowId w, int x, int y) override;
  void position(WindowId w, int& x, int& y) const override;
  void set_fullscreen(WindowId w, bool fullscreen) override;
  void set_resizable(WindowId w, bool resizable) override;
  void set_topmost(WindowId w, bool topmost) override;
  void flash_window(WindowId w, int count, int interval_ms) override;
  void set_opacity(WindowId w, int alpha) override;
  bool set_shape(WindowId w, const std::vector<Rect>& rects) override;
  void lower_window(WindowId w) override;
  void place_below(WindowId w, WindowId above) override;
  void set_maximize_box(WindowId w, bool shown) override;
  void set_size_limits(WindowId w, Size minimum, Size maximum) override;
  void begin_window_drag(WindowId w) override;
  void raise_window(WindowId w) override;
  void minimize_window(WindowId w) override;
  void maximize_window(WindowId w) override;
  void restore_window(WindowId w) override;
  bool is_minimized(WindowId w) const override;

  void present(WindowId w, const std::uint8_t* bgra, int width, int height, int stride, Rect update,
               int dst_x = 0, int dst_y = 0) override;
  void present_overlay(WindowId w, const std::uint8_t* bgra, int width, int height, int stride, Rect dst) override;
  bool poll_event(Event& out) override;
  int message_box(const MessageBox& box) override;
  std::optional<std::string> input_dialog(const InputDialog& dialog) override;
  DialogAnswer comment_dialog(const CommentDialog& dialog, std::string& text_utf8) override;
  void error_dialog(const ErrorDialog& dialog) override;

  int display_count() const override;
  Rect display_bounds(int display) const override;
  Rect display_work_area(int display) const override;
  int window_display(WindowId w) const override;
  int display_bits_per_pixel(int display) const override;
  int display_refresh_rate(int display) const override;
  std::string display_name(int display) const override;
  std::vector<DisplayMode> display_modes(int display) const override;
  std::vector<AudioDeviceInfo> audio_devices(bool capture) const override;

  void cursor_position(int& x, int& y) const override;
  void set_cursor_position(int x, int y) override;
  void show_cursor(bool shown) override;
  void set_system_cursor(SystemCursor shape) override;
  bool set_cursor_image(const std::uint8_t* bgra, int width, int height, int stride, int hot_x, int hot_y) override;
  void allow_screen_saver(bool allowed) override;

  int joystick_count() const override;
  JoystickState joystick(int index) const override;

  std::optional<std::string> clipboard_text() const override;
  void set_clipboard_text(std::string_view utf8) override;

  void enable_text_input(WindowId w, bool on) override;

  bool open_audio(const AudioFormat& wanted, AudioFill fill, AudioFormat& obtained) override;
  void pause_audio(bool paused) override;
  void close_audio() override;
  AudioFailure last_audio_failure() const override { return audio_failure_; }

  // Menus drawn by the engine (sdl_menus.cpp, menu_view.h).
  void set_menu_bar(WindowId w, const MenuTree* bar) override;
  void set_menu_bar_overlay(WindowId w, bool overlay, bool shown) override;
  std::int64_t track_popup_menu(WindowId w, const MenuTree& menu, int x, int y) override;

  // What SDL reports back, for the display tests.
  /// The window's opacity as SDL holds it (1.0 opaque); -1 for an unknown window.
  float window_opacity(WindowId w) const;
  /// Whether the cursor shown is the last picture given to set_cursor_image.
  bool cursor_image_shown() const;

 private:
  SdlBackend() = default;

  struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int texture_w = 0, texture_h = 0;
    bool sdl_fullscreen = false;      // full screen asked of SDL (and the window manager)
    FullscreenPlacement placement;    // full screen placed by the backend itself
    SDL_Texture* overlay = nullptr;   // the movie picture, drawn scaled at overlay_dst
    int overlay_w = 0, overlay_h = 0;
    Rect overlay_dst;
  };
  static constexpr int kMaxJoysticks = 16;

  Window* find(WindowId w);
  const Window* find(WindowId w) const;
  SDL_Window* sdlWindow(WindowId w) const;
  WindowId fromSdlId(unsigned sdl_id) const;
  void translate(const SDL_Event& ev);
  void push(EventType type, WindowId w, int x = 0, int y = 0);
  void openJoystick(int device_index, bool announce);
  bool ensureTexture(Window& win, int width, int height);
  // Menus: the strip a window's menu bar takes above the picture (0 without one), the
  // events that open the bar (true when taken), and the drawing over a presented picture.
  int menuStrip(WindowId w) const;
  bool menuInput(const SDL_Event& ev);
  void drawMenus(WindowId w, int width, int height);
  void followDrag();
  static void audioCallback(void* self, unsigned char* stream, int len);

  bool joystick_subsystem_ = false;
  std::map<WindowId, Window> windows_;
  WindowId next_id_ = 1;
  std::deque<Event> pending_;
  bool in_drop_ = false;
  WindowId drop_window_ = kNoWindow;
  std::vector<std::string> drop_files_;
  _SDL_Joystick* joysticks_[kMaxJoysticks] = {};
  int joystick_slots_ = 0;  // 1 + highest slot ever used
  unsigned audio_device_ = 0;  // SDL_AudioDeviceID, 0 when closed
  AudioFill audio_fill_;
  int audio_channels_ = 2;
  AudioFailure audio_failure_ = AudioFailure::kNoDevice;
  std::map<WindowId, std::unique_ptr<MenuView>> menus_;
  bool alt_alone_ = false;     // Alt is down and no other key came since
  bool menu_reentry_ = false;  // translating a key that opens the menu bar
  std::unique_ptr<Cursors> cursors_;
  // A window moved with the mouse while the left button stays down (desktop coordinates).
  struct Drag {
    WindowId window = kNoWindow;
    int mouse_x = 0, mouse_y = 0;    // where the drag began
    int window_x = 0, window_y = 0;  // the window's position then
  } drag_;
};

}  // namespace tr::platform::sdl
