/*
 * A platform backend whose calls all succeed without effect and report one fixed 1920 x 1080
 * display at the origin. Setters are no-ops and queries return constants, so code under test runs
 * without a window system. Subclasses override single virtuals to record or script what they need.
 */
#pragma once
// A backend that does nothing: one 1920 x 1080 display, no windows that matter, no input.
// Tests derive from it and override the few calls they want to watch.

#include "platform/platform.h"

namespace tr::test {

class NullBackend : public platform::Backend {
 public:
  std::string_view name() const override { return "null"; }
  bool is_headless() const override { return true; }
  // Every call returns the same id 1, so several created windows cannot be told apart.
  platform::WindowId create_window(const platform::WindowDesc&) override { return 1; }
  void destroy_window(platform::WindowId) override {}
  void set_caption(platform::WindowId, std::string_view) override {}
  void show_window(platform::WindowId, bool) override {}
  void set_client_size(platform::WindowId, int, int) override {}
  // A value-initialised size, whatever size was set before.
  platform::Size client_size(platform::WindowId) const override { return {}; }
  void set_position(platform::WindowId, int, int) override {}
  // The out-parameters are left untouched, so callers see whatever values they passed in.
  // cursor_position behaves the same way.
  void position(platform::WindowId, int&, int&) const override {}
  void set_fullscreen(platform::WindowId, bool) override {}
  void raise_window(platform::WindowId) override {}
  void minimize_window(platform::WindowId) override {}
  void maximize_window(platform::WindowId) override {}
  void restore_window(platform::WindowId) override {}
  bool is_minimized(platform::WindowId) const override { return false; }
  void set_resizable(platform::WindowId, bool) override {}
  void set_topmost(platform::WindowId, bool) override {}
  void present(platform::WindowId, const std::uint8_t*, int, int, int, platform::Rect, int, int) override {}
  // Always false, so any event loop draining the queue ends at once.
  bool poll_event(platform::Event&) override { return false; }
  // Returns 0 for every box, and nothing is shown or recorded.
  int message_box(const platform::MessageBox&) override { return 0; }
  int display_count() const override { return 1; }
  // Bounds and work area are the same rectangle, so no part of the display is reserved.
  platform::Rect display_bounds(int) const override { return {0, 0, 1920, 1080}; }
  platform::Rect display_work_area(int) const override { return {0, 0, 1920, 1080}; }
  // Always display 0, the only index below display_count().
  int window_display(platform::WindowId) const override { return 0; }
  int display_bits_per_pixel(int) const override { return 32; }
  void cursor_position(int&, int&) const override {}
  void set_cursor_position(int, int) override {}
  void show_cursor(bool) override {}
  void allow_screen_saver(bool) override {}
  int joystick_count() const override { return 0; }
  platform::JoystickState joystick(int) const override { return {}; }
  // No clipboard text, and set_clipboard_text does not store any.
  std::optional<std::string> clipboard_text() const override { return std::nullopt; }
  void set_clipboard_text(std::string_view) override {}
  void enable_text_input(platform::WindowId, bool) override {}
};

}  // namespace tr::test
