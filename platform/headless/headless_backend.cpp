/*
 * Keeps a whole Backend in memory: windows live in a map keyed by never-reused ids, and one mutex
 * guards all non-audio state. Window calls change the records and queue the events a window system
 * would send, and poll_event hands those events out in FIFO order. Timeline actions are parsed,
 * kept sorted by frame and released by set_frame or begin_frame through releaseAction, which
 * changes state and queues events. Dialogs take their answers from queues filled by the control
 * API, and each one writes a line to message_out_.
 */
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/headless/headless.h"

namespace tr::platform {
namespace {

// Every axis of a newly plugged-in joystick starts at this value.
constexpr std::int32_t kAxisCentre = 32767;

// A connected joystick at rest: all axes at kAxisCentre, pov -1, other fields as JoystickState
// defaults them.
JoystickState connectedJoystick() {
  JoystickState j;
  j.connected = true;
  std::fill(std::begin(j.axes), std::end(j.axes), kAxisCentre);
  j.pov = -1;
  return j;
}

// Quotes s and escapes newline, return, tab, backslash and quote, so a report stays on one line:
// a"b becomes "a\"b".
void appendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default: out += c;
    }
  }
  out += '"';
}

}  // namespace

// Reports go to standard output until set_message_output changes that.
HeadlessBackend::HeadlessBackend() : message_out_(stdout) {}
HeadlessBackend::~HeadlessBackend() = default;

HeadlessBackend::Window* HeadlessBackend::find(WindowId w) {
  auto it = windows_.find(w);
  return it == windows_.end() ? nullptr : &it->second;
}

const HeadlessBackend::Window* HeadlessBackend::find(WindowId w) const {
  auto it = windows_.find(w);
  return it == windows_.end() ? nullptr : &it->second;
}

// The lowest id, since std::map is ordered and ids only grow. Timeline actions that name no window
// go here.
WindowId HeadlessBackend::mainWindow() const {
  return windows_.empty() ? kNoWindow : windows_.begin()->first;
}

// Only queues the event; every caller already holds mutex_.
void HeadlessBackend::emit(EventType type, WindowId w, int x, int y) {
  Event e;
  e.type = type;
  e.window = w;
  e.x = x;
  e.y = y;
  queue_.push_back(std::move(e));
}

// A window's picture keeps its top-left content when the client area changes size; new
// parts are black, as a window shows before it is drawn.
void HeadlessBackend::resizeSurface(Window& win, int width, int height) {
  HeadlessFrame& f = win.frame;
  width = std::max(width, 0);
  height = std::max(height, 0);
  std::vector<std::uint8_t> next(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
  for (std::size_t i = 3; i < next.size(); i += 4) next[i] = 255;
  const int copy_w = std::min(width, f.width), copy_h = std::min(height, f.height);
  for (int y = 0; y < copy_h; ++y) {
    std::memcpy(&next[static_cast<std::size_t>(y) * width * 4], &f.bgra[static_cast<std::size_t>(y) * f.width * 4],
                static_cast<std::size_t>(copy_w) * 4);
  }
  f.bgra = std::move(next);
  f.width = width;
  f.height = height;
  win.state.width = width;
  win.state.height = height;
}

// Programmatic moves and resizes report themselves like the window system does.
void HeadlessBackend::setGeometry(WindowId id, Window& win, int x, int y, int width, int height) {
  if (x != win.state.x || y != win.state.y) {
    win.state.x = x;
    win.state.y = y;
    emit(EventType::Moved, id, x, y);
  }
  if (width != win.state.width || height != win.state.height) {
    resizeSurface(win, width, height);
    emit(EventType::Resized, id, width, height);
  }
}

// No-op for the focused window. Deactivate goes only to a window that still exists, and focusing
// kNoWindow queues no Activate.
void HeadlessBackend::focus(WindowId w) {
  if (focused_ == w) return;
  if (focused_ != kNoWindow && find(focused_)) emit(EventType::Deactivate, focused_);
  focused_ = w;
  if (w != kNoWindow) emit(EventType::Activate, w);
}

// Creation queues no Moved or Resized, because resizeSurface is called directly. Sizes are at
// least 1.
WindowId HeadlessBackend::create_window(const WindowDesc& desc) {
  std::lock_guard lock(mutex_);
  const WindowId id = next_id_++;
  Window& win = windows_[id];
  HeadlessWindow& s = win.state;
  s.caption_utf8 = desc.caption_utf8;
  s.resizable = desc.resizable;
  s.borderless = desc.borderless;
  const int w = std::max(desc.client_width, 1), h = std::max(desc.client_height, 1);
  // -1 lets the system place the window: centred in the work area.
  s.x = desc.x == -1 ? work_area_.left + (work_area_.width() - w) / 2 : desc.x;
  s.y = desc.y == -1 ? work_area_.top + (work_area_.height() - h) / 2 : desc.y;
  resizeSurface(win, w, h);
  if (desc.fullscreen) {
    // The windowed geometry is saved before going full screen, so set_fullscreen(false) can
    // restore it.
    win.saved_x = s.x, win.saved_y = s.y, win.saved_w = w, win.saved_h = h;
    s.fullscreen = true;
    s.x = display_.left;
    s.y = display_.top;
    resizeSurface(win, display_.width(), display_.height());
  }
  // Only a visible window takes focus at creation.
  if (desc.visible) {
    s.visible = true;
    focus(id);
  }
  return id;
}

// Focus is dropped without a Deactivate event when the focused window goes.
void HeadlessBackend::destroy_window(WindowId w) {
  std::lock_guard lock(mutex_);
  windows_.erase(w);
  if (focused_ == w) focused_ = kNoWindow;
}

void HeadlessBackend::set_caption(WindowId w, std::string_view utf8) {
  std::lock_guard lock(mutex_);
  if (Window* win = find(w)) win->state.caption_utf8 = std::string(utf8);
}

// Showing a window activates it, hiding the active window deactivates it (as ShowWindow
// does); without this a headless run would never have an active screen for keyboard input.
void HeadlessBackend::show_window(WindowId w, bool shown) {
  std::lock_guard lock(mutex_);
  Window* win = find(w);
  if (!win) return;
  if (shown) {
    win->state.visible = true;
    if (!win->state.minimized) focus(w);
  } else {
    win->state.visible = false;
    if (focused_ == w) focus(kNoWindow);
  }
}

void HeadlessBackend::set_client_size(WindowId w, int width, int height) {
  std::lock_guard lock(mutex_);
  // Both sizes are clamped to at least 1, and the position is kept.
  if (Window* win = find(w)) setGeometry(w, *win, win->state.x, win->state.y, std::max(width, 1), std::max(height, 1));
}

Size HeadlessBackend::client_size(WindowId w) const {
  std::lock_guard lock(mutex_);
  const Window* win = find(w);
  return win ? Size{win->state.width, win->state.height} : Size{};
}

void HeadlessBackend::set_position(WindowId w, int x, int y) {
  std::lock_guard lock(mutex_);
  if (Window* win = find(w)) setGeometry(w, *win, x, y, win->state.width, win->state.height);
}

void HeadlessBackend::position(WindowId w, int& x, int& y) const {
  std::lock_guard lock(mutex_);
  const Window* win = find(w);
  x = win ? win->state.x : 0;
  y = win ? win->state.y : 0;
}

// Does nothing when the mode is unchanged.
void HeadlessBackend::set_fullscreen(WindowId w, bool fullscreen) {
  std::lock_guard lock(mutex_);
  Window* win = find(w);
  if (!win || win->state.fullscreen == fullscreen) return;
  HeadlessWindow& s = win->state;
  if (fullscreen) {
    // While maximized, the saved geometry already holds the size before maximizing, so it is kept.
    if (!s.maximized) win->saved_x = s.x, win->saved_y = s.y, win->saved_w = s.width, win->saved_h = s.height;
    s.fullscreen = true;
    setGeometry(w, *win, display_.left, display_.top, display_.width(), display_.height());
  } else {
    s.fullscreen = false;
    // Leaving full screen returns a maximized window to the work area; any other window returns to
    // its saved geometry.
    if (s.maximized) setGeometry(w, *win, work_area_.left, work_area_.top, work_area_.width(), work_area_.height());
    else setGeometry(w, *win, win->saved_x, win->saved_y, win->saved_w, win->saved_h);
  }
}

void HeadlessBackend::set_resizable(WindowId w, bool resizable) {
  std::lock_guard lock(mutex_);
  if (Window* win = find(w)) win->state.resizable = resizable;
}

void HeadlessBackend::set_topmost(WindowId w, bool topmost) {
  std::lock_guard lock(mutex_);
  if (Window* win = find(w)) win->state.topmost = topmost;
}

void HeadlessBackend::flash_window(WindowId w, int count, int interval_ms) {
  std::lock_guard lock(mutex_);
  if (Window* win = find(w)) {
    win->state.flash_count = count;
    win->state.flash_interval = interval_ms;
  }
}

void HeadlessBackend::set_opacity(WindowId w, int alpha) {
  std::lock_guard lock(mutex_);
  // Alpha is clamped, so 300 is stored as 255.
  if (Window* win = find(w)) win->state.opacity = std::clamp(alpha, 0, 255);
}

bool HeadlessBackend::set_shape(WindowId w, const std::vector<Rect>& rects) {
  std::lock_guard lock(mutex_);
  Window* win = find(w);
  if (!win) return false;
  win->state.shape = rects;
  return true;
}

void HeadlessBackend::lower_window(WindowId w) {
  std::lock_guard lock(mutex_);
  if (Window* win = find(w)) {
    win->state.at_bottom = true;
    win->state.below = kNoWindow;
  }
}

void HeadlessBackend::place_below(WindowId w, WindowId above) {
  std::lock_guard lock(mutex_);
  Window* win = find(w);
  // Placing a window below itself or below an unknown window is ignored.
  if (!win || w == above || !find(above)) return;
  win->state.at_bottom = false;
  win->state.below = above;
}

void HeadlessBackend::set_maximize_box(WindowId w, bool shown) {
  std::lock_guard lock(mutex_);
  if (Window* win = find(w)) win->state.maximize_box = shown;
}

void HeadlessBackend::set_size_limits(WindowId w, Size minimum, Size maximum) {
  std::lock_guard lock(mutex_);
  if (Window* win = find(w)) {
    win->state.min_size = minimum;
    win->state.max_size = maximum;
  }
}

void HeadlessBackend::begin_window_drag(WindowId w) {
  std::lock_guard lock(mutex_);
  if (Window* win = find(w)) ++win->state.drags;
}

// The stacking marks are cleared for any known window, but only a visible, non-minimized window
// takes focus.
void HeadlessBackend::raise_window(WindowId w) {
  std::lock_guard lock(mutex_);
  Window* win = find(w);
  if (win) {
    win->state.at_bottom = false;
    win->state.below = kNoWindow;
  }
  if (win && win->state.visible && !win->state.minimized) focus(w);
}

void HeadlessBackend::minimize_window(WindowId w) {
  std::lock_guard lock(mutex_);
  Window* win = find(w);
  if (!win || win->state.minimized) return;
  win->state.minimized = true;
  // Focus is dropped first, so Deactivate is queued before Minimized.
  if (focused_ == w) focus(kNoWindow);
  emit(EventType::Minimized, w);
}

void HeadlessBackend::maximize_window(WindowId w) {
  std::lock_guard lock(mutex_);
  Window* win = find(w);
  if (!win || win->state.maximized) return;
  HeadlessWindow& s = win->state;
  // When full screen, the geometry was already saved on entering it, and the window keeps the
  // display size until full screen ends.
  if (!s.fullscreen) win->saved_x = s.x, win->saved_y = s.y, win->saved_w = s.width, win->saved_h = s.height;
  s.maximized = true;
  s.minimized = false;
  if (!s.fullscreen) setGeometry(w, *win, work_area_.left, work_area_.top, work_area_.width(), work_area_.height());
  emit(EventType::Maximized, w);
}

void HeadlessBackend::restore_window(WindowId w) {
  std::lock_guard lock(mutex_);
  Window* win = find(w);
  if (!win) return;
  HeadlessWindow& s = win->state;
  // A minimized window is restored first and keeps its maximized flag, so a second restore is
  // needed to un-maximize it. No Restored event is queued when there is nothing to undo.
  if (s.minimized) {
    s.minimized = false;
  } else if (s.maximized) {
    s.maximized = false;
    if (!s.fullscreen) setGeometry(w, *win, win->saved_x, win->saved_y, win->saved_w, win->saved_h);
  } else {
    return;
  }
  emit(EventType::Restored, w);
}

bool HeadlessBackend::is_minimized(WindowId w) const {
  std::lock_guard lock(mutex_);
  const Window* win = find(w);
  return win && win->state.minimized;
}

void HeadlessBackend::present(WindowId w, const std::uint8_t* bgra, int width, int height, int stride, Rect update,
                              int dst_x, int dst_y) {
  std::lock_guard lock(mutex_);
  Window* win = find(w);
  if (!win) return;
  HeadlessFrame& f = win->frame;
  // Each call is counted, even one without pixels.
  ++f.presents;
  if (!bgra) return;
  // The changed part of the picture, clipped to the picture and then to the client area.
  int left = std::max(update.left, 0), top = std::max(update.top, 0);
  int right = std::min(update.right, width), bottom = std::min(update.bottom, height);
  left = std::max(left, -dst_x);
  top = std::max(top, -dst_y);
  right = std::min(right, f.width - dst_x);
  bottom = std::min(bottom, f.height - dst_y);
  if (left >= right || top >= bottom) return;
  const std::size_t row_bytes = static_cast<std::size_t>(right - left) * 4;
  for (int y = top; y < bottom; ++y) {
    // stride is in bytes and may exceed width * 4.
    const std::uint8_t* src = bgra + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(left) * 4;
    std::uint8_t* dst = &f.bgra[(static_cast<std::size_t>(y + dst_y) * f.width + static_cast<std::size_t>(left + dst_x)) * 4];
    std::memcpy(dst, src, row_bytes);
  }
}

void HeadlessBackend::present_overlay(WindowId w, const std::uint8_t* bgra, int width, int height, int stride,
                                      Rect dst) {
  std::lock_guard lock(mutex_);
  Window* win = find(w);
  if (!win) return;
  // The old overlay is dropped first, so a null or empty picture removes the overlay.
  win->overlay.clear();
  win->ow = win->oh = 0;
  if (!bgra || width <= 0 || height <= 0) return;
  // The picture is stored packed at width * 4 bytes per row, whatever the caller's stride.
  win->overlay.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    std::memcpy(&win->overlay[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4],
                bgra + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(width) * 4);
  }
  win->ow = width;
  win->oh = height;
  win->overlay_dst = dst;
}

HeadlessFrame HeadlessBackend::shown(const Window& win) {
  HeadlessFrame f = win.frame;
  const Rect d = win.overlay_dst;
  const int dw = d.right - d.left, dh = d.bottom - d.top;
  if (win.ow <= 0 || win.oh <= 0 || dw <= 0 || dh <= 0) return f;
  // Nearest-pixel scaling of the overlay into its rectangle, clipped to the client area.
  for (int y = std::max(d.top, 0); y < std::min(d.bottom, f.height); ++y) {
    // The products are taken in 64 bits before dividing. For example, a 200-wide rectangle over a
    // 100-wide overlay maps x offset 5 to 5 * 100 / 200 = 2.
    const int sy = static_cast<int>(static_cast<std::int64_t>(y - d.top) * win.oh / dh);
    for (int x = std::max(d.left, 0); x < std::min(d.right, f.width); ++x) {
      const int sx = static_cast<int>(static_cast<std::int64_t>(x - d.left) * win.ow / dw);
      std::memcpy(&f.bgra[(static_cast<std::size_t>(y) * f.width + x) * 4],
                  &win.overlay[(static_cast<std::size_t>(sy) * win.ow + sx) * 4], 4);
    }
  }
  return f;
}

bool HeadlessBackend::poll_event(Event& out) {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return false;
  out = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

std::string HeadlessBackend::message_box_line(const MessageBox& box, int answer) {
  std::string line = "MESSAGEBOX caption=";
  appendQuoted(line, box.caption_utf8);
  line += " text=";
  appendQuoted(line, box.text_utf8);
  // The buttons are joined with '|' before quoting, so a button text that contains '|' cannot be
  // told apart from two buttons.
  std::string buttons;
  for (std::size_t i = 0; i < box.buttons.size(); ++i) {
    if (i) buttons += '|';
    buttons += box.buttons[i];
  }
  line += " buttons=";
  appendQuoted(line, buttons);
  line += " answer=" + std::to_string(answer);
  return line;
}

bool HeadlessBackend::queue_input_text(std::string utf8) {
  std::lock_guard lock(mutex_);
  input_texts_.push_back(std::move(utf8));
  return true;
}

// A queued text replaces the initial text, and the call never returns nullopt.
std::optional<std::string> HeadlessBackend::input_dialog(const InputDialog& dialog) {
  std::lock_guard lock(mutex_);
  std::string answer = dialog.initial_utf8;
  if (!input_texts_.empty()) {
    answer = std::move(input_texts_.front());
    input_texts_.pop_front();
  }
  if (dialog.max_length > 0) {
    // Keep max_length characters: count the bytes that start a UTF-8 sequence.
    int chars = 0;
    for (std::size_t i = 0; i < answer.size(); ++i) {
      // Counts each byte that is not a continuation byte. For example, with max_length 2, "aéb"
      // (61 C3 A9 62) reaches 3 at index 3 and is cut to "aé".
      if ((static_cast<unsigned char>(answer[i]) & 0xC0) != 0x80 && ++chars > dialog.max_length) {
        answer.resize(i);
        break;
      }
    }
  }
  if (message_out_) {
    std::string line = "INPUTBOX caption=";
    appendQuoted(line, dialog.caption_utf8);
    line += " text=";
    appendQuoted(line, dialog.text_utf8);
    line += " initial=";
    appendQuoted(line, dialog.initial_utf8);
    line += " answer=";
    appendQuoted(line, answer);
    std::fprintf(message_out_, "%s\n", line.c_str());
    std::fflush(message_out_);
  }
  return answer;
}

DialogAnswer HeadlessBackend::comment_dialog(const CommentDialog& dialog, std::string& text_utf8) {
  std::lock_guard lock(mutex_);
  int button = 0;
  if (!answers_.empty()) {
    // Every nonzero answer counts as cancel, and an empty queue means OK.
    button = answers_.front() == 0 ? 0 : 1;
    answers_.pop_front();
  }
  std::string text = dialog.initial_utf8;
  // Queued text is used only on OK, so a cancel leaves it for the next dialog. On cancel,
  // text_utf8 is left untouched.
  if (button == 0 && !input_texts_.empty()) {
    text = std::move(input_texts_.front());
    input_texts_.pop_front();
    if (dialog.max_length > 0) {
      // What a person could type: max_length characters, a line break counting two.
      int chars = 0;
      for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80) continue;
        // A line break counts two, so with max_length 3, "a\nb" is cut after the break.
        chars += c == '\n' ? 2 : 1;
        if (chars > dialog.max_length) {
          text.resize(i);
          break;
        }
      }
    }
  }
  if (message_out_) {
    std::string line = "COMMENTBOX caption=";
    appendQuoted(line, dialog.caption_utf8);
    line += " initial=";
    appendQuoted(line, dialog.initial_utf8);
    line += " answer=" + std::to_string(button);
    if (button == 0) {
      line += " text=";
      appendQuoted(line, text);
    }
    std::fprintf(message_out_, "%s\n", line.c_str());
    std::fflush(message_out_);
  }
  if (button != 0) return DialogAnswer::Cancel;
  text_utf8 = std::move(text);
  return DialogAnswer::Ok;
}

void HeadlessBackend::error_dialog(const ErrorDialog& dialog) {
  // Logged as the message box the engine once showed in its place, so that runs compare
  // line by line: a greyed Edit does not appear among the buttons.
  if (message_box(error_dialog_box(dialog)) == 0 && dialog.edit == ErrorDialog::Edit::Enabled && dialog.on_edit) {
    dialog.on_edit();
  }
}

int HeadlessBackend::message_box(const MessageBox& box) {
  std::lock_guard lock(mutex_);
  // A box without buttons counts one.
  const int count = std::max<int>(static_cast<int>(box.buttons.size()), 1);  // no buttons: one OK
  // An escape_button out of range falls back to the last button. For example, with 3 buttons and
  // escape 5, escape becomes 2, and a queued answer 7 then yields 2. The default answer 0 is never
  // remapped.
  const int escape = box.escape_button >= 0 && box.escape_button < count ? box.escape_button : count - 1;
  int answer = 0;
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
    if (answer < 0 || answer >= count) answer = escape;
  }
  MessageBoxRecord record{box, answer, message_box_line(box, answer)};
  if (message_out_) {
    std::fprintf(message_out_, "%s\n", record.line.c_str());
    std::fflush(message_out_);
  }
  log_.push_back(std::move(record));
  return answer;
}

Rect HeadlessBackend::display_bounds(int display) const {
  std::lock_guard lock(mutex_);
  // Only display 0 exists. Any other index gets an empty Rect, and the bit-depth and refresh
  // queries return 0 for it.
  return display == 0 ? display_ : Rect{};
}

Rect HeadlessBackend::display_work_area(int display) const {
  std::lock_guard lock(mutex_);
  return display == 0 ? work_area_ : Rect{};
}

int HeadlessBackend::window_display(WindowId w) const {
  std::lock_guard lock(mutex_);
  // Every known window is on display 0; an unknown one gives -1.
  return find(w) ? 0 : -1;
}

int HeadlessBackend::display_bits_per_pixel(int display) const {
  std::lock_guard lock(mutex_);
  return display == 0 ? bpp_ : 0;
}

int HeadlessBackend::display_refresh_rate(int display) const {
  std::lock_guard lock(mutex_);
  return display == 0 ? refresh_ : 0;
}

void HeadlessBackend::cursor_position(int& x, int& y) const {
  std::lock_guard lock(mutex_);
  x = cursor_x_;
  y = cursor_y_;
}

void HeadlessBackend::set_cursor_position(int x, int y) {
  std::lock_guard lock(mutex_);
  cursor_x_ = x;
  cursor_y_ = y;
}

void HeadlessBackend::show_cursor(bool shown) {
  std::lock_guard lock(mutex_);
  cursor_shown_ = shown;
}

void HeadlessBackend::set_system_cursor(SystemCursor shape) {
  std::lock_guard lock(mutex_);
  // The image is reset to a plain system shape.
  cursor_ = HeadlessCursor{};
  cursor_.shape = shape;
}

bool HeadlessBackend::set_cursor_image(const std::uint8_t* bgra, int width, int height, int stride, int hot_x,
                                       int hot_y) {
  // Checked before locking. Each source row must hold width * 4 bytes, and the copy is stored
  // packed.
  if (!bgra || width <= 0 || height <= 0 || stride < width * 4) return false;
  std::lock_guard lock(mutex_);
  cursor_.image = true;
  cursor_.width = width;
  cursor_.height = height;
  cursor_.hot_x = hot_x;
  cursor_.hot_y = hot_y;
  cursor_.bgra.resize(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    std::memcpy(cursor_.bgra.data() + static_cast<std::size_t>(y) * width * 4,
                bgra + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(width) * 4);
  return true;
}

int HeadlessBackend::joystick_count() const {
  std::lock_guard lock(mutex_);
  // 1 + the highest index any timeline action used, even a disconnect.
  return joystick_slots_;
}

JoystickState HeadlessBackend::joystick(int index) const {
  std::lock_guard lock(mutex_);
  // Out of range gives a default, disconnected state.
  if (index < 0 || index >= joystick_slots_) return {};
  return joysticks_[index];
}

std::optional<std::string> HeadlessBackend::clipboard_text() const {
  std::lock_guard lock(mutex_);
  return clipboard_;
}

void HeadlessBackend::set_clipboard_text(std::string_view utf8) {
  std::lock_guard lock(mutex_);
  clipboard_ = std::string(utf8);
}

void HeadlessBackend::enable_text_input(WindowId w, bool on) {
  std::lock_guard lock(mutex_);
  if (Window* win = find(w)) win->state.text_input = on;
}

// ---- Control API ----

void HeadlessBackend::queue_answer(int button) {
  std::lock_guard lock(mutex_);
  answers_.push_back(button);
}

// The whole list is parsed before locking, so a bad entry queues nothing. Parsing "1, 0  2" queues
// 1, 0, 2, "1x" fails, and an empty list succeeds with nothing queued.
bool HeadlessBackend::queue_answers(std::string_view list) {
  std::vector<int> parsed;
  std::size_t i = 0;
  while (i < list.size()) {
    const char c = list[i];
    if (c == ',' || c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < list.size() && list[end] != ',' && list[end] != ' ' && list[end] != '\t') ++end;
    int value = 0;
    const char* first = list.data() + i;
    // from_chars does not accept '+', so it is skipped here. A '-' sign is accepted, and a
    // negative answer later becomes the escape button.
    if (*first == '+') ++first;
    auto [p, ec] = std::from_chars(first, list.data() + end, value);
    if (ec != std::errc() || p != list.data() + end) return false;
    parsed.push_back(value);
    i = end;
  }
  std::lock_guard lock(mutex_);
  answers_.insert(answers_.end(), parsed.begin(), parsed.end());
  return true;
}

std::size_t HeadlessBackend::pending_answers() const {
  std::lock_guard lock(mutex_);
  return answers_.size();
}

std::vector<MessageBoxRecord> HeadlessBackend::message_log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void HeadlessBackend::set_message_output(std::FILE* out) {
  std::lock_guard lock(mutex_);
  message_out_ = out;
}

HeadlessFrame HeadlessBackend::frame(WindowId w) const {
  std::lock_guard lock(mutex_);
  const Window* win = find(w);
  return win ? shown(*win) : HeadlessFrame{};
}

std::uint32_t HeadlessBackend::pixel(WindowId w, int x, int y) const {
  std::lock_guard lock(mutex_);
  const Window* win = find(w);
  if (!win || x < 0 || y < 0 || x >= win->frame.width || y >= win->frame.height) return 0;
  const Rect d = win->overlay_dst;
  // The overlay is sampled with the same nearest-pixel mapping as shown(), so pixel agrees with
  // frame().
  if (win->ow > 0 && x >= d.left && x < d.right && y >= d.top && y < d.bottom) {
    const std::uint8_t* o = &win->overlay[(static_cast<std::size_t>(static_cast<std::int64_t>(y - d.top) * win->oh /
                                                                     (d.bottom - d.top)) * win->ow +
                                           static_cast<std::size_t>(static_cast<std::int64_t>(x - d.left) * win->ow /
                                                                    (d.right - d.left))) * 4];
    // The bytes are stored B, G, R, A, so B becomes the low byte of 0xAARRGGBB.
    return static_cast<std::uint32_t>(o[0]) | static_cast<std::uint32_t>(o[1]) << 8 |
           static_cast<std::uint32_t>(o[2]) << 16 | static_cast<std::uint32_t>(o[3]) << 24;
  }
  const std::uint8_t* p = &win->frame.bgra[(static_cast<std::size_t>(y) * win->frame.width + x) * 4];
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool HeadlessBackend::load_timeline(std::string_view text) {
  // Parsing runs without the lock. On failure the earlier timeline is kept and only the error is
  // stored.
  std::vector<headless::Action> parsed;
  std::string error;
  if (!headless::parse_timeline(text, parsed, error)) {
    std::lock_guard lock(mutex_);
    timeline_error_ = error;
    return false;
  }
  std::lock_guard lock(mutex_);
  timeline_error_.clear();
  timeline_.insert(timeline_.end(), std::make_move_iterator(parsed.begin()), std::make_move_iterator(parsed.end()));
  // Keep the not yet released part ordered by frame; lines of one frame keep file order.
  std::stable_sort(timeline_.begin() + static_cast<std::ptrdiff_t>(timeline_next_), timeline_.end(),
                   [](const headless::Action& a, const headless::Action& b) { return a.frame < b.frame; });
  // `start` lines happen now: they sort first and are released without a frame turn.
  while (timeline_next_ < timeline_.size() && timeline_[timeline_next_].frame == headless::kStartFrame)
    releaseAction(timeline_[timeline_next_++]);
  // Released actions are dropped, so timeline_next_ is 0 between calls.
  timeline_.erase(timeline_.begin(), timeline_.begin() + static_cast<std::ptrdiff_t>(timeline_next_));
  timeline_next_ = 0;
  return true;
}

bool HeadlessBackend::load_input_timeline(const std::string& path, std::string& error) {
  if (load_timeline_file(path)) return true;
  error = timeline_error();
  return false;
}

bool HeadlessBackend::load_timeline_file(const std::string& path) {
  // Read in binary so the parser sees the exact bytes.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::lock_guard lock(mutex_);
    timeline_error_ = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return load_timeline(text.str());
}

// Runs under mutex_. Joystick buttons, axes and pov change state only and queue no event, so they
// are seen through joystick().
void HeadlessBackend::releaseAction(headless::Action& a) {
  using headless::ActionKind;
  if (a.kind == ActionKind::PopupAnswer) {
    popup_answers_.push_back(a.value);
    return;
  }
  if (a.kind != ActionKind::Event) {
    JoystickState& j = joysticks_[a.joystick];
    // A disconnect of a joystick that was never connected queues nothing but still counts its
    // slot.
    joystick_slots_ = std::max(joystick_slots_, a.joystick + 1);
    Event e;
    e.joystick = a.joystick;
    if (a.kind == ActionKind::JoyDisconnect) {
      if (j.connected) {
        j = JoystickState{};
        e.type = EventType::JoyRemoved;
        queue_.push_back(std::move(e));
      }
      return;
    }
    // Any use of a joystick plugs it in first.
    if (!j.connected) {
      j = connectedJoystick();
      e.type = EventType::JoyAdded;
      queue_.push_back(std::move(e));
    }
    switch (a.kind) {
      case ActionKind::JoyButton:
        // Bit index of the button: index 3 sets or clears 0x8.
        if (a.value) j.buttons |= 1u << a.index;
        else j.buttons &= ~(1u << a.index);
        break;
      case ActionKind::JoyAxis: j.axes[a.index] = a.value; break;
      case ActionKind::JoyPov: j.pov = a.value; break;
      default: break;
    }
    return;
  }

  Event e = a.event;
  e.window = a.window != kNoWindow ? a.window : mainWindow();
  Window* win = find(e.window);
  switch (e.type) {
    case EventType::MouseMove:
      if (win) {
        // Timeline positions are relative to the client area, but the cursor is kept in desktop
        // coordinates. A window at (100,50) moved to (10,20) puts the cursor at (110,70).
        cursor_x_ = win->state.x + e.x;
        cursor_y_ = win->state.y + e.y;
      }
      break;
    case EventType::MouseDown:
    case EventType::MouseUp:
    case EventType::MouseDoubleClick:
      // Button events take their position from the cursor, not from the action, so they land where
      // the last move left it, relative to the window now.
      e.x = cursor_x_ - (win ? win->state.x : 0);
      e.y = cursor_y_ - (win ? win->state.y : 0);
      if (e.type == EventType::MouseDoubleClick) {
        // The second press of a double click: the press itself comes first, as from the
        // SDL backend, so the button is down for the input code as well.
        Event press = e;
        press.type = EventType::MouseDown;
        queue_.push_back(std::move(press));
      }
      break;
    // Focus is set directly here; no additional Activate or Deactivate event is queued besides
    // this one.
    case EventType::Activate: focused_ = e.window; break;
    case EventType::Deactivate:
      if (focused_ == e.window) focused_ = kNoWindow;
      break;
    case EventType::Resized:
      // Resizes the picture without the clamp to 1 that set_client_size applies.
      if (win) resizeSurface(*win, e.x, e.y);
      break;
    case EventType::Moved:
      if (win) win->state.x = e.x, win->state.y = e.y;
      break;
    case EventType::Minimized:
      if (win) win->state.minimized = true;
      break;
    case EventType::Maximized:
      if (win) win->state.maximized = true, win->state.minimized = false;
      break;
    case EventType::Restored:
      if (win) win->state.maximized = false, win->state.minimized = false;
      break;
    case EventType::MenuCommand:
    case EventType::SystemCommand:
      // A choice the window cannot take is dropped with no event.
      if (!menuChoiceAllowed(e)) return;
      break;
    default: break;
  }
  queue_.push_back(std::move(e));
}

void HeadlessBackend::set_frame(std::int64_t n) {
  std::lock_guard lock(mutex_);
  // Set even when n is lower than before; then nothing further is released.
  frame_ = n;
  // Files dropped on one frame on one window arrive as one drop, like a multi-file drag.
  std::size_t drop_at = queue_.size();  // index of the last drop released by this call
  std::int64_t drop_frame = -1;
  while (timeline_next_ < timeline_.size() && timeline_[timeline_next_].frame <= n) {
    headless::Action& a = timeline_[timeline_next_++];
    const bool is_drop = a.kind == headless::ActionKind::Event && a.event.type == EventType::DropFiles;
    // Merges only when the previous queued event is this call's last drop, from the same frame and
    // window. Two drops on one window at frame 5 arrive as one event with two files, and only the
    // first file of each merged action is taken.
    if (is_drop && drop_at < queue_.size() && drop_at + 1 == queue_.size() && drop_frame == a.frame &&
        queue_[drop_at].window == (a.window != kNoWindow ? a.window : mainWindow())) {
      queue_[drop_at].files.push_back(a.event.files.front());
      continue;
    }
    releaseAction(a);
    if (is_drop) {
      drop_at = queue_.size() - 1;
      drop_frame = a.frame;
    }
  }
  // Released actions are not needed again.
  timeline_.erase(timeline_.begin(), timeline_.begin() + static_cast<std::ptrdiff_t>(timeline_next_));
  timeline_next_ = 0;
}

void HeadlessBackend::begin_frame(std::uint64_t frame) {
  // Frames beyond INT64_MAX are clamped to it.
  set_frame(frame > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(frame));
}

std::int64_t HeadlessBackend::current_frame() const {
  std::lock_guard lock(mutex_);
  return frame_;
}

std::size_t HeadlessBackend::pending_timeline() const {
  std::lock_guard lock(mutex_);
  return timeline_.size() - timeline_next_;
}

void HeadlessBackend::push_event(Event e) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(e));
}

// Windows already created keep their geometry; only later placement, full-screen and maximize
// calls use the new rectangles.
void HeadlessBackend::set_display(Rect bounds, Rect work_area, int bits_per_pixel, int refresh_rate) {
  std::lock_guard lock(mutex_);
  display_ = bounds;
  work_area_ = work_area;
  bpp_ = bits_per_pixel;
  refresh_ = refresh_rate;
}

bool HeadlessBackend::window_state(WindowId w, HeadlessWindow& out) const {
  std::lock_guard lock(mutex_);
  const Window* win = find(w);
  if (!win) return false;
  out = win->state;
  return true;
}

WindowId HeadlessBackend::focused_window() const {
  std::lock_guard lock(mutex_);
  return focused_;
}

void HeadlessBackend::allow_screen_saver(bool allowed) {
  std::lock_guard lock(mutex_);
  screen_saver_allowed_ = allowed;
}

bool HeadlessBackend::screen_saver_allowed() const {
  std::lock_guard lock(mutex_);
  return screen_saver_allowed_;
}

bool HeadlessBackend::cursor_shown() const {
  std::lock_guard lock(mutex_);
  return cursor_shown_;
}

HeadlessCursor HeadlessBackend::cursor() const {
  std::lock_guard lock(mutex_);
  return cursor_;
}

}  // namespace tr::platform
