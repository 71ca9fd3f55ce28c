/*
 * Moves backend calls onto the main thread. A call from another thread is wrapped in a Posted
 * record that lives on the caller's stack: post_and_wait queues a pointer to it and blocks on
 * done_. The main thread, woken from wait_for_calls, runs the batch in run_pending and marks each
 * record done under the mutex. Each MainThreadBackend method wraps its forwarding call in a lambda
 * and hands it to MainThreadQueue::call, which runs it at once on the main thread and goes through
 * this queue from any other thread. Until the main thread calls run_pending, every posting thread
 * stays blocked.
 */
#include "platform/main_thread.h"

namespace tr::platform {

// Only reached off the main thread, through call. The record lives in this frame, so the function
// cannot return before run_pending sets done. The stored exception is rethrown here, so a failure
// surfaces on the thread that made the call.
void MainThreadQueue::post_and_wait(std::function<void()> task) {
  Posted posted{std::move(task), nullptr, false};
  std::unique_lock lock(mutex_);
  // The queue holds a pointer, not a copy; the record stays owned by this frame.
  queue_.push_back(&posted);
  posted_.notify_one();
  // The predicate covers spurious wakeups and a notify that came before this thread began waiting;
  // done is read under the same mutex run_pending sets it under.
  done_.wait(lock, [&posted] { return posted.done; });
  if (posted.error) std::rethrow_exception(posted.error);
}

// Swapping the whole queue out under the lock leaves calls posted while this batch runs for the
// next run_pending. With three callers waiting, it runs their three calls in posting order and
// returns 3.
int MainThreadQueue::run_pending() {
  std::deque<Posted*> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
  }
  for (Posted* p : batch) {
    // The call runs without the queue's lock, so that other threads can post while a
    // dialog is open.
    try {
      // The task runs on the main thread, so any MainThreadQueue::call it makes runs directly
      // instead of queueing behind itself.
      p->task();
    } catch (...) {
      // Catching everything keeps one failing call from stopping the rest of the batch and leaving
      // their posters blocked.
      p->error = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    p->done = true;  // from here on the poster may return and `p` is gone
  }
  // Posters are woken together only after the whole batch has run, so an early call's poster still
  // waits for the later calls unless it wakes spuriously.
  if (!batch.empty()) done_.notify_all();
  return static_cast<int>(batch.size());
}

// Returns at once when calls are already queued. It runs nothing itself; run_pending has to
// follow.
void MainThreadQueue::wait_for_calls(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  posted_.wait_for(lock, limit, [this] { return !queue_.empty(); });
}

WindowId MainThreadBackend::create_window(const WindowDesc& desc) {
  // Every wrapper below follows this pattern. Capturing by reference holds because a calling
  // thread blocks until the lambda has run, and a result travels back through
  // MainThreadQueue::call.
  return on_main([&] { return inner_->create_window(desc); });
}
void MainThreadBackend::destroy_window(WindowId w) {
  on_main([&] { inner_->destroy_window(w); });
}
void MainThreadBackend::set_caption(WindowId w, std::string_view utf8) {
  on_main([&] { inner_->set_caption(w, utf8); });
}
void MainThreadBackend::show_window(WindowId w, bool shown) {
  on_main([&] { inner_->show_window(w, shown); });
}
void MainThreadBackend::set_client_size(WindowId w, int width, int height) {
  on_main([&] { inner_->set_client_size(w, width, height); });
}
Size MainThreadBackend::client_size(WindowId w) const {
  return on_main([&] { return inner_->client_size(w); });
}
void MainThreadBackend::set_position(WindowId w, int x, int y) {
  on_main([&] { inner_->set_position(w, x, y); });
}
void MainThreadBackend::position(WindowId w, int& x, int& y) const {
  // The out-parameters x and y are written by the main thread straight into the caller's variables
  // while the caller waits.
  on_main([&] { inner_->position(w, x, y); });
}
void MainThreadBackend::set_fullscreen(WindowId w, bool fullscreen) {
  on_main([&] { inner_->set_fullscreen(w, fullscreen); });
}
void MainThreadBackend::raise_window(WindowId w) {
  on_main([&] { inner_->raise_window(w); });
}
void MainThreadBackend::minimize_window(WindowId w) {
  on_main([&] { inner_->minimize_window(w); });
}
void MainThreadBackend::maximize_window(WindowId w) {
  on_main([&] { inner_->maximize_window(w); });
}
void MainThreadBackend::restore_window(WindowId w) {
  on_main([&] { inner_->restore_window(w); });
}
bool MainThreadBackend::is_minimized(WindowId w) const {
  return on_main([&] { return inner_->is_minimized(w); });
}
void MainThreadBackend::set_resizable(WindowId w, bool resizable) {
  on_main([&] { inner_->set_resizable(w, resizable); });
}
void MainThreadBackend::set_topmost(WindowId w, bool topmost) {
  on_main([&] { inner_->set_topmost(w, topmost); });
}
void MainThreadBackend::flash_window(WindowId w, int count, int interval_ms) {
  on_main([&] { inner_->flash_window(w, count, interval_ms); });
}
void MainThreadBackend::set_opacity(WindowId w, int alpha) {
  on_main([&] { inner_->set_opacity(w, alpha); });
}
bool MainThreadBackend::set_shape(WindowId w, const std::vector<Rect>& rects) {
  return on_main([&] { return inner_->set_shape(w, rects); });
}
void MainThreadBackend::lower_window(WindowId w) {
  on_main([&] { inner_->lower_window(w); });
}
void MainThreadBackend::place_below(WindowId w, WindowId above) {
  on_main([&] { inner_->place_below(w, above); });
}
void MainThreadBackend::set_maximize_box(WindowId w, bool shown) {
  on_main([&] { inner_->set_maximize_box(w, shown); });
}
void MainThreadBackend::set_size_limits(WindowId w, Size minimum, Size maximum) {
  on_main([&] { inner_->set_size_limits(w, minimum, maximum); });
}
void MainThreadBackend::begin_window_drag(WindowId w) {
  on_main([&] { inner_->begin_window_drag(w); });
}
void MainThreadBackend::set_system_cursor(SystemCursor shape) {
  on_main([&] { inner_->set_system_cursor(shape); });
}
bool MainThreadBackend::set_cursor_image(const std::uint8_t* bgra, int width, int height, int stride, int hot_x,
                                         int hot_y) {
  // The caller waits, so the picture stays valid while the main thread copies it.
  return on_main([&] { return inner_->set_cursor_image(bgra, width, height, stride, hot_x, hot_y); });
}
void MainThreadBackend::present(WindowId w, const std::uint8_t* bgra, int width, int height, int stride, Rect update,
                                int dst_x, int dst_y) {
  // The caller waits, so the picture stays valid while the main thread copies it.
  on_main([&] { inner_->present(w, bgra, width, height, stride, update, dst_x, dst_y); });
}
void MainThreadBackend::present_overlay(WindowId w, const std::uint8_t* bgra, int width, int height, int stride,
                                        Rect dst) {
  on_main([&] { inner_->present_overlay(w, bgra, width, height, stride, dst); });
}
bool MainThreadBackend::poll_event(Event& out) {
  return on_main([&] { return inner_->poll_event(out); });
}
int MainThreadBackend::message_box(const MessageBox& box) {
  // A modal dialog runs inside run_pending on the main thread. Other threads can post while it is
  // open, but this batch does not run their calls.
  return on_main([&] { return inner_->message_box(box); });
}
std::optional<std::string> MainThreadBackend::input_dialog(const InputDialog& dialog) {
  return on_main([&] { return inner_->input_dialog(dialog); });
}
DialogAnswer MainThreadBackend::comment_dialog(const CommentDialog& dialog, std::string& text_utf8) {
  return on_main([&] { return inner_->comment_dialog(dialog, text_utf8); });
}
void MainThreadBackend::error_dialog(const ErrorDialog& dialog) {
  on_main([&] { inner_->error_dialog(dialog); });
}
bool MainThreadBackend::load_input_timeline(const std::string& path, std::string& error) {
  return on_main([&] { return inner_->load_input_timeline(path, error); });
}
bool MainThreadBackend::queue_answers(std::string_view list) {
  return on_main([&] { return inner_->queue_answers(list); });
}
bool MainThreadBackend::queue_input_text(std::string utf8) {
  // utf8 is moved out of this function's own parameter inside a lambda that runs once.
  return on_main([&] { return inner_->queue_input_text(std::move(utf8)); });
}
int MainThreadBackend::display_count() const {
  return on_main([&] { return inner_->display_count(); });
}
Rect MainThreadBackend::display_bounds(int display) const {
  return on_main([&] { return inner_->display_bounds(display); });
}
Rect MainThreadBackend::display_work_area(int display) const {
  return on_main([&] { return inner_->display_work_area(display); });
}
int MainThreadBackend::window_display(WindowId w) const {
  return on_main([&] { return inner_->window_display(w); });
}
int MainThreadBackend::display_bits_per_pixel(int display) const {
  return on_main([&] { return inner_->display_bits_per_pixel(display); });
}
int MainThreadBackend::display_refresh_rate(int display) const {
  return on_main([&] { return inner_->display_refresh_rate(display); });
}
void MainThreadBackend::cursor_position(int& x, int& y) const {
  on_main([&] { inner_->cursor_position(x, y); });
}
void MainThreadBackend::set_cursor_position(int x, int y) {
  on_main([&] { inner_->set_cursor_position(x, y); });
}
void MainThreadBackend::show_cursor(bool shown) {
  on_main([&] { inner_->show_cursor(shown); });
}
void MainThreadBackend::allow_screen_saver(bool allowed) {
  on_main([&] { inner_->allow_screen_saver(allowed); });
}
int MainThreadBackend::joystick_count() const {
  return on_main([&] { return inner_->joystick_count(); });
}
JoystickState MainThreadBackend::joystick(int index) const {
  return on_main([&] { return inner_->joystick(index); });
}
std::optional<std::string> MainThreadBackend::clipboard_text() const {
  return on_main([&] { return inner_->clipboard_text(); });
}
void MainThreadBackend::set_clipboard_text(std::string_view utf8) {
  on_main([&] { inner_->set_clipboard_text(utf8); });
}
void MainThreadBackend::enable_text_input(WindowId w, bool on) {
  on_main([&] { inner_->enable_text_input(w, on); });
}
void MainThreadBackend::set_menu_bar(WindowId w, const MenuTree* bar) {
  on_main([&] { inner_->set_menu_bar(w, bar); });
}
void MainThreadBackend::set_menu_bar_overlay(WindowId w, bool overlay, bool shown) {
  on_main([&] { inner_->set_menu_bar_overlay(w, overlay, shown); });
}
std::int64_t MainThreadBackend::track_popup_menu(WindowId w, const MenuTree& menu, int x, int y) {
  // The calling thread stays blocked for as long as the inner backend tracks the popup.
  return on_main([&] { return inner_->track_popup_menu(w, menu, x, y); });
}
void MainThreadBackend::begin_frame(std::uint64_t frame) {
  on_main([&] { inner_->begin_frame(frame); });
}
bool MainThreadBackend::write_screenshot(WindowId w, const std::string& path) {
  return on_main([&] { return inner_->write_screenshot(w, path); });
}
bool MainThreadBackend::open_audio(const AudioFormat& wanted, AudioFill fill, AudioFormat& obtained) {
  // fill is handed on as an rvalue from this function's own parameter; the lambda runs exactly
  // once, so it is moved only once.
  return on_main([&] { return inner_->open_audio(wanted, std::move(fill), obtained); });
}
void MainThreadBackend::pause_audio(bool paused) {
  on_main([&] { inner_->pause_audio(paused); });
}
void MainThreadBackend::close_audio() {
  on_main([&] { inner_->close_audio(); });
}

}  // namespace tr::platform
