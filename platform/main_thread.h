#pragma once
// The main thread alone talks to the backend (windows, events, presentation, dialogs).
// Code on another thread hands its backend calls to the main thread through a
// MainThreadQueue and waits for them; MainThreadBackend wraps a backend so that code
// below the frame step calls it the same way on any thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/platform.h"

namespace tr::platform {

/// Calls posted from any thread and run on the main thread. The thread that constructs
/// the queue is its main thread.
class MainThreadQueue {
 public:
  MainThreadQueue() : main_(std::this_thread::get_id()) {}
  MainThreadQueue(const MainThreadQueue&) = delete;
  MainThreadQueue& operator=(const MainThreadQueue&) = delete;

  bool on_main_thread() const { return std::this_thread::get_id() == main_; }

  /// Runs `f` on the main thread and returns its result. On the main thread it runs at
  /// once; elsewhere it waits until the main thread runs the queue. An exception thrown
  /// by `f` comes out here.
  template <class F>
  auto call(F&& f) -> std::invoke_result_t<F&> {
    using Result = std::invoke_result_t<F&>;
    if (on_main_thread()) return f();
    if constexpr (std::is_void_v<Result>) {
      post_and_wait([&f] { f(); });
    } else {
      std::optional<Result> result;
      post_and_wait([&f, &result] { result.emplace(f()); });
      return std::move(*result);
    }
  }

  /// Main thread: runs every call posted so far, in the order they were posted. Returns
  /// how many ran.
  int run_pending();

  /// Main thread: waits until a call is posted or `limit` has passed (the main loop's idle
  /// wait, so that a posted call does not wait for the end of a sleep).
  void wait_for_calls(std::chrono::milliseconds limit);

 private:
  struct Posted {
    std::function<void()> task;
    std::exception_ptr error;
    bool done = false;
  };
  void post_and_wait(std::function<void()> task);

  std::thread::id main_;
  std::mutex mutex_;
  std::condition_variable posted_;  // the main thread waits for work
  std::condition_variable done_;    // posting threads wait for their call
  std::deque<Posted*> queue_;
};

/// A backend whose every call runs on the main thread: called there it forwards at once,
/// called elsewhere it posts the call through the queue and waits for it. Every Backend
/// function that reaches the system must be forwarded here; one left out would run the
/// base class's default on the calling thread.
class MainThreadBackend final : public Backend {
 public:
  MainThreadBackend(std::unique_ptr<Backend> inner, MainThreadQueue& queue)
      : inner_(std::move(inner)), queue_(queue) {}

  Backend& inner() { return *inner_; }
  /// Gives the wrapped backend back (when no other thread uses the backend any more).
  std::unique_ptr<Backend> release() { return std::move(inner_); }

  // Fixed facts of the backend: no system call, no need to move threads.
  std::string_view name() const override { return inner_->name(); }
  bool is_headless() const override { return inner_->is_headless(); }

  WindowId create_window(const WindowDesc& desc) override;
  void destroy_window(WindowId w) override;
  void set_caption(WindowId w, std::string_view utf8) override;
  void show_window(WindowId w, bool shown) override;
  void set_client_size(WindowId w, int width, int height) override;
  Size client_size(WindowId w) const override;
  void set_position(WindowId w, int x, int y) override;
  void position(WindowId w, int& x, int& y) const override;
  void set_fullscreen(WindowId w, bool fullscreen) override;
  void raise_window(WindowId w) override;
  void minimize_window(WindowId w) override;
  void maximize_window(WindowId w) override;
  void restore_window(WindowId w) override;
  bool is_minimized(WindowId w) const override;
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
  void set_system_cursor(SystemCursor shape) override;
  bool set_cursor_image(const std::uint8_t* bgra, int width, int height, int stride, int hot_x, int hot_y) override;
  void present(WindowId w, const std::uint8_t* bgra, int width, int height, int stride, Rect update, int dst_x,
               int dst_y) override;
  void present_overlay(WindowId w, const std::uint8_t* bgra, int width, int height, int stride, Rect dst) override;
  bool poll_event(Event& out) override;
  int message_box(const MessageBox& box) override;
  std::optional<std::string> input_dialog(const InputDialog& dialog) override;
  DialogAnswer comment_dialog(const CommentDialog& dialog, std::string& text_utf8) override;
  void error_dialog(const ErrorDialog& dialog) override;
  bool load_input_timeline(const std::string& path, std::string& error) override;
  bool queue_answers(std::string_view list) override;
  bool queue_input_text(std::string utf8) override;
  int display_count() const override;
  Rect display_bounds(int display) const override;
  Rect display_work_area(int display) const override;
  int window_display(WindowId w) const override;
  int display_bits_per_pixel(int display) const override;
  int display_refresh_rate(int display) const override;
  void cursor_position(int& x, int& y) const override;
  void set_cursor_position(int x, int y) override;
  void show_cursor(bool shown) override;
  void allow_screen_saver(bool allowed) override;
  int joystick_count() const override;
  JoystickState joystick(int index) const override;
  std::optional<std::string> clipboard_text() const override;
  void set_clipboard_text(std::string_view utf8) override;
  void enable_text_input(WindowId w, bool on) override;
  void set_menu_bar(WindowId w, const MenuTree* bar) override;
  void set_menu_bar_overlay(WindowId w, bool overlay, bool shown) override;
  std::int64_t track_popup_menu(WindowId w, const MenuTree& menu, int x, int y) override;
  void begin_frame(std::uint64_t frame) override;
  bool write_screenshot(WindowId w, const std::string& path) override;
  bool open_audio(const AudioFormat& wanted, AudioFill fill, AudioFormat& obtained) override;
  void pause_audio(bool paused) override;
  void close_audio() override;

 private:
  template <class F>
  auto on_main(F&& f) const {
    return queue_.call(std::forward<F>(f));
  }

  std::unique_ptr<Backend> inner_;
  MainThreadQueue& queue_;
};

}  // namespace tr::platform
