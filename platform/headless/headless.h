#pragma once
// The headless backend: a complete Backend kept in memory, for tests, CI and batch
// rendering. Windows are records, presented pictures are kept per window, message boxes
// are written to standard output and answered from a scripted list, and input comes from
// a timeline released frame by frame (format in docs/headless.md).

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless/timeline.h"
#include "platform/platform.h"

namespace tr::platform {

/// One message box as it was shown and answered.
struct MessageBoxRecord {
  MessageBox box;
  int answer = 0;
  std::string line;  // the line written to standard output, without the newline
};

/// What a window shows: its client area, BGRA, top row first, stride = width * 4.
struct HeadlessFrame {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bgra;
  std::uint64_t presents = 0;  // number of present() calls the window received
};

/// Window state as the backend keeps it (for tests and tools).
struct HeadlessWindow {
  std::string caption_utf8;
  int x = 0, y = 0;  // client area's top-left corner on the desktop
  int width = 0, height = 0;
  bool visible = false, resizable = true, borderless = false;
  bool fullscreen = false, minimized = false, maximized = false;
  bool topmost = false;
  int flash_count = 0, flash_interval = 0;  // the last taskbar flash asked for
  bool text_input = true;
  int opacity = 255;
  std::vector<Rect> shape;  // empty: the whole window
  bool maximize_box = true;
  Size min_size, max_size;  // limits of a frame drag (0: none)
  bool at_bottom = false;   // lowered below every window (until raised)
  WindowId below = kNoWindow;  // placed directly below that window (until raised)
  int drags = 0;            // drags by the mouse begun
};

/// The cursor as the backend keeps it: a system shape, or a picture when `image` is set.
struct HeadlessCursor {
  Backend::SystemCursor shape = Backend::SystemCursor::Arrow;
  bool image = false;
  int width = 0, height = 0, hot_x = 0, hot_y = 0;
  std::vector<std::uint8_t> bgra;  // stride width * 4
};

class HeadlessBackend final : public Backend {
 public:
  HeadlessBackend();
  ~HeadlessBackend() override;

  std::string_view name() const override { return "headless"; }
  bool is_headless() const override { return true; }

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
  /// Answered at once: the button is the next message-box answer (0 OK, 1 cancel; OK when
  /// none is queued, cancel for any other number), the text after OK the next queued input
  /// text (cut to the dialog's length limit), else the initial text. Each dialog writes one
  /// line to the message output: COMMENTBOX caption="..." initial="..." answer=N text="...".
  DialogAnswer comment_dialog(const CommentDialog& dialog, std::string& text_utf8) override;
  /// Reported and answered as the message box it stands for: a MESSAGEBOX line with the
  /// buttons "編集(&E)|終了(&X)" when Edit is enabled, else "終了(&X)", and the next answer.
  /// Edit chosen calls on_edit once and ends the dialog (no editor can open here).
  void error_dialog(const ErrorDialog& dialog) override;

  int display_count() const override { return 1; }
  Rect display_bounds(int display) const override;
  Rect display_work_area(int display) const override;
  int window_display(WindowId w) const override;
  int display_bits_per_pixel(int display) const override;
  int display_refresh_rate(int display) const override;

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

  // Menus (headless/menus.cpp): the menu bar is kept per window; items are chosen by the
  // timeline ("menu N", "sysmenu N"); a popup takes the next queued answer ("popup N"),
  // and without one it is dismissed (0). Each popup writes one line to the message output:
  // POPUPMENU x=X y=Y items="A|B|-" answer=N.
  void set_menu_bar(WindowId w, const MenuTree* bar) override;
  void set_menu_bar_overlay(WindowId w, bool overlay, bool shown) override;
  std::int64_t track_popup_menu(WindowId w, const MenuTree& menu, int x, int y) override;
  struct PopupRecord {
    MenuTree menu;
    int x = 0, y = 0;
    std::int64_t answer = 0;
    std::string line;
  };
  /// Every popup shown so far, in order.
  std::vector<PopupRecord> popup_log() const;
  /// The window's menu bar; false when it has none.
  bool menu_bar(WindowId w, MenuTree& out) const;
  /// Whether the bar is in full-screen overlay mode, and shown.
  bool menu_bar_overlay(WindowId w, bool& shown) const;
  /// Queues an answer for the next popup (the command of the item to choose, 0 none).
  void queue_popup_answer(std::int64_t command);

  /// The host's turn number: releases the timeline up to that frame (set_frame).
  void begin_frame(std::uint64_t frame) override;
  /// The window's picture as PNG (write_png).
  bool write_screenshot(WindowId w, const std::string& path) override { return write_png(w, path); }

  /// A null audio device whose time is the platform clock: while it runs, the frames due
  /// by tick_ms are played by play_due_audio, and tests play more with render_audio.
  /// False when set_audio_device(false) took the device away.
  bool open_audio(const AudioFormat& wanted, AudioFill fill, AudioFormat& obtained) override;
  void pause_audio(bool paused) override;
  void close_audio() override;
  /// Whether open_audio finds a device (default true): false stands for a machine
  /// without a sound card.
  void set_audio_device(bool present) override;
  /// Writes everything the device plays from now on to `path` as a 16-bit PCM WAV at the
  /// device rate; the header's sizes are fixed up at every close_audio and when the
  /// backend goes. False when the file cannot be made.
  bool set_audio_out(const std::string& path) override;
  /// While on, open_audio fails as for a device that another program holds (tests).
  void set_audio_busy(bool busy);
  AudioFailure last_audio_failure() const override;

  // ---- Control API ----

  /// Message-box answers, used in order; when the list is empty a box is answered with
  /// its first button. An answer outside the box's buttons chooses its escape button.
  void queue_answer(int button);
  /// A comma- or blank-separated list of button indices ("1,0,2"). False on a bad list
  /// (nothing is queued then).
  bool queue_answers(std::string_view list) override;
  /// Texts typed into input dialogs (UTF-8), used in order; when none is left a dialog
  /// answers with its initial text, as pressing OK at once does. The text is cut to the
  /// dialog's maximum length in characters. Each dialog writes one line to the message
  /// output: INPUTBOX caption="..." text="..." initial="..." answer="...".
  bool queue_input_text(std::string utf8) override;
  std::size_t pending_answers() const;
  /// Every message box shown so far, in order.
  std::vector<MessageBoxRecord> message_log() const;
  /// Where the one-line report of each box goes (standard output by default; nullptr:
  /// nowhere). The stream is not owned.
  void set_message_output(std::FILE* out);
  /// The report line for a box and its answer: MESSAGEBOX caption="..." text="..."
  /// buttons="A|B" answer=N, with \n, \r, \t, \\ and \" escaped inside the quotes.
  static std::string message_box_line(const MessageBox& box, int answer);

  /// The client area as last presented (black until the first present).
  HeadlessFrame frame(WindowId w) const;
  /// One pixel of that picture as 0xAARRGGBB; 0 outside the window.
  std::uint32_t pixel(WindowId w, int x, int y) const;
  /// Writes the window's picture as an 8-bit RGB PNG (alpha is not part of what a window
  /// shows). False when the window is unknown or the file cannot be written.
  bool write_png(WindowId w, const std::string& path) const;

  /// Adds timeline lines (text, or a file of them). On a bad line nothing is added and
  /// the error ("line N: ...") is kept in timeline_error().
  bool load_timeline(std::string_view text);
  bool load_timeline_file(const std::string& path);
  /// load_timeline_file, with timeline_error() as the error.
  bool load_input_timeline(const std::string& path, std::string& error) override;
  const std::string& timeline_error() const { return timeline_error_; }
  /// Releases every timeline action of frames <= n, in frame order (lines of one frame in
  /// file order): their state changes apply now and their events join the queue.
  void set_frame(std::int64_t n);
  std::int64_t current_frame() const;
  /// Timeline actions not yet released.
  std::size_t pending_timeline() const;
  /// Appends an event to the queue (tests).
  void push_event(Event e);

  /// Plays `frames` frames of the open audio device: the fill function's samples, or
  /// silence while the device is paused; empty when no device is open. Tests call it to
  /// stand in for the audio clock.
  std::vector<std::int16_t> render_audio(int frames);
  /// Plays, and discards, the frames due by the platform clock: since the device was last
  /// started, tick_ms64 x rate / 1000 frames in all, less those render_audio already
  /// played. Callable from any thread; the mixer calls it before a buffer answers, so
  /// play positions follow the clock (and the test clock).
  void play_due_audio();
  bool audio_open() const;
  bool audio_paused() const;

  /// Replaces the one display (tests).
  void set_display(Rect bounds, Rect work_area, int bits_per_pixel, int refresh_rate = 60);
  /// Window record; false when there is no such window.
  bool window_state(WindowId w, HeadlessWindow& out) const;
  /// The window that has the input focus (kNoWindow when none).
  WindowId focused_window() const;
  bool cursor_shown() const;
  HeadlessCursor cursor() const;
  bool screen_saver_allowed() const;

 private:
  struct Window {
    HeadlessWindow state;
    int saved_x = 0, saved_y = 0, saved_w = 0, saved_h = 0;  // before full-screen or maximize
    HeadlessFrame frame;
    // The overlay picture (BGRA, stride ow * 4) shown scaled at `overlay_dst` over the frame.
    std::vector<std::uint8_t> overlay;
    int ow = 0, oh = 0;
    Rect overlay_dst;
    MenuTree menu_bar;
    bool has_menu_bar = false, menu_overlay = false, menu_overlay_shown = false;
  };
  /// Whether a timeline menu choice reaches the window (it names a choosable item there).
  bool menuChoiceAllowed(const Event& e);
  /// The frame with the overlay drawn over it (what the window shows).
  static HeadlessFrame shown(const Window& win);

  Window* find(WindowId w);
  const Window* find(WindowId w) const;
  WindowId mainWindow() const;
  void resizeSurface(Window& win, int width, int height);
  void emit(EventType type, WindowId w, int x = 0, int y = 0);
  void setGeometry(WindowId id, Window& win, int x, int y, int width, int height);
  void focus(WindowId w);
  void releaseAction(headless::Action& a);

  mutable std::mutex mutex_;
  std::map<WindowId, Window> windows_;
  WindowId next_id_ = 1;
  WindowId focused_ = kNoWindow;
  std::deque<Event> queue_;
  std::vector<headless::Action> timeline_;  // sorted by frame, stable
  std::size_t timeline_next_ = 0;
  std::int64_t frame_ = -1;
  std::string timeline_error_;
  std::deque<int> answers_;
  std::deque<std::int64_t> popup_answers_;
  std::vector<PopupRecord> popup_log_;
  std::deque<std::string> input_texts_;
  std::vector<MessageBoxRecord> log_;
  std::FILE* message_out_;
  Rect display_{0, 0, 1920, 1080};
  Rect work_area_{0, 0, 1920, 1080};
  int bpp_ = 32;
  int refresh_ = 60;
  int cursor_x_ = 0, cursor_y_ = 0;
  bool cursor_shown_ = true;
  HeadlessCursor cursor_;
  bool screen_saver_allowed_ = false;
  JoystickState joysticks_[16];
  int joystick_slots_ = 0;  // 1 + highest joystick index ever seen
  std::optional<std::string> clipboard_;

  // Audio has its own lock, held while the fill function runs, so that close_audio waits
  // for a fill in progress and the fill may call back into the backend.
  mutable std::mutex audio_mutex_;
  // The --audio-out file: a WAV whose header is rewritten with the sizes so far.
  struct WavOut {
    std::FILE* file = nullptr;
    std::uint64_t data_bytes = 0;
    int rate = 48000;
    int channels = 2;
    ~WavOut();
    void write_header();
    void append(const std::int16_t* samples, std::size_t count);
  };
  void playFrames(int frames, std::vector<std::int16_t>* keep);  // under audio_mutex_

  AudioFill audio_fill_;
  AudioFormat audio_format_;
  bool audio_open_ = false;
  bool audio_paused_ = true;
  bool audio_device_present_ = true;
  bool audio_busy_ = false;
  std::uint64_t audio_clock_start_ = 0;  // tick_ms64 when the device was last started
  std::uint64_t audio_frames_played_ = 0;  // frames played since then
  WavOut audio_out_;
};

}  // namespace tr::platform
