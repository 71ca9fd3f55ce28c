#pragma once
// The only door from the engine to the operating system. Subsystems never include SDL or
// POSIX headers; they call this interface. Two backends implement it: platform/sdl (real
// windows, audio, input) and platform/headless (no display; tests, CI, batch rendering).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tr::platform {

using WindowId = int;  // 0 is never a valid window
constexpr WindowId kNoWindow = 0;

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

struct Size {
  int width = 0, height = 0;
};

struct WindowDesc {
  std::string caption_utf8;
  int x = -1, y = -1;       // -1: let the system place the window
  int client_width = 640;   // client area in window pixels
  int client_height = 480;
  bool visible = false;
  bool resizable = true;
  bool borderless = false;
  bool fullscreen = false;
};

enum class EventType : std::uint8_t {
  Quit,              // the application as a whole is asked to end
  Close,             // the close button or system close on one window
  Activate,          // window gained input focus
  Deactivate,        // window lost input focus
  KeyDown,           // key = Windows virtual-key code (platform/vk.h; table in docs/platform.md);
                     // Shift, Ctrl and Alt come sided (VK_LSHIFT..VK_RMENU), see vk::generic()
  KeyUp,
  MouseMove,         // x, y in client pixels
  MouseDown,         // button 0 left, 1 right, 2 middle, 3 X1, 4 X2
  MouseUp,
  MouseDoubleClick,
  Wheel,             // wheel: +1 per notch away from the user, -1 towards
  TextInput,         // text: UTF-8
  DropFiles,         // files: UTF-8 paths
  Resized,           // x, y = new client width and height
  Moved,             // x, y = new window position
  Minimized,
  Maximized,
  Restored,
  TitleDoubleClick,
  JoyAdded,          // joystick = device index
  JoyRemoved,
  Expose,            // the window must be drawn again
  RaiseRequest,      // another copy asked this one to come forward
  MenuCommand,       // x = command of the item chosen from the window's menu bar
  SystemCommand,     // x = command of the item chosen from the window's system menu
                     // (30001: "ウィンドウサイズ初期化")
};

struct Event {
  EventType type = EventType::Quit;
  WindowId window = kNoWindow;
  int key = 0;         // Windows virtual-key code for KeyDown/KeyUp
  bool repeat = false; // key auto-repeat
  int x = 0, y = 0;
  int button = 0;
  int wheel = 0;
  int joystick = 0;
  std::string text;
  std::vector<std::string> files;
};

enum class MessageBoxIcon : std::uint8_t { None, Information, Warning, Error, Question };

struct MessageBox {
  std::string caption_utf8;  // empty: the system's default caption
  std::string text_utf8;
  std::vector<std::string> buttons;  // in order; the result is the chosen index
  int default_button = 0;
  int escape_button = -1;  // -1: the last button
  MessageBoxIcon icon = MessageBoxIcon::None;
  WindowId owner = kNoWindow;
};

/// A modal one-line text input dialog over a window.
struct InputDialog {
  std::string caption_utf8;
  std::string text_utf8;     // the prompt above the field
  std::string initial_utf8;  // what the field holds when it opens
  int max_length = 0;        // characters the field takes; 0: no limit
  WindowId owner = kNoWindow;
};

/// A modal dialog with a multi-line edit field filling its upper part and two buttons, a
/// default "OK" and a cancel button, below it (the comment dialog). Enter inserts a new line
/// in the field; Escape is the cancel button. The window's close button does nothing.
struct CommentDialog {
  std::string caption_utf8;
  std::string ok_label_utf8 = "OK";
  std::string cancel_label_utf8;
  std::string initial_utf8;  // what the field holds when it opens; "\n" or "\r\n" breaks lines
  /// Characters a person can bring the field to by typing or pasting (a line break counts
  /// as two, CR LF); 0: no limit. A longer initial text is shown whole.
  int max_length = 0;
  WindowId owner = kNoWindow;
};

/// How a dialog with OK and cancel buttons ended.
enum class DialogAnswer : std::uint8_t { Ok, Cancel, Unavailable };

/// The engine's error dialog: a read-only text box with the report, an Edit button that
/// opens the script editor at the failing line, and Exit.
struct ErrorDialog {
  std::string caption_utf8;
  std::string text_utf8;  // "\n" separates lines
  /// Edit is shown only in debug mode, and can be pressed only when the failing script's
  /// source is known.
  enum class Edit : std::uint8_t { Absent, Disabled, Enabled };
  Edit edit = Edit::Absent;
  WindowId owner = kNoWindow;
  std::function<void()> on_edit;  // called for each press of an enabled Edit
};

/// The message box that stands for an error dialog where none is drawn: buttons
/// "編集(&E)" and "終了(&X)" when Edit is enabled, else "終了(&X)" alone; the error icon;
/// the first button the default, the last the escape.
MessageBox error_dialog_box(const ErrorDialog& dialog);

/// A menu the engine hands to the backend: menus[0] is the top level (the items of a menu
/// bar), menus[root] the menu a popup shows; an entry's `submenu` indexes `menus`.
struct MenuEntry {
  std::string text_utf8;  // "&" marks the access key ("&&" a plain "&"); "\t" starts a
                          // right-aligned shortcut text
  std::int64_t command = 0;
  bool separator = false;
  bool grayed = false;    // shown gray and cannot be chosen
  bool checked = false;
  int submenu = -1;       // index in MenuTree::menus, -1 none
};
struct MenuTree {
  std::vector<std::vector<MenuEntry>> menus;
  int root = 0;
};

struct JoystickState {
  bool connected = false;
  std::int32_t axes[6] = {};      // X, Y, Z, R, U, V scaled to 0..65535, centre 32767
  std::uint32_t buttons = 0;      // bit n = button n pressed (32 buttons)
  std::int32_t pov = -1;          // hundredths of a degree, -1 centred
};

/// Audio output format: interleaved signed 16-bit samples in the machine's byte order.
struct AudioFormat {
  int rate = 44100;          // frames per second
  int channels = 2;          // 1 mono, 2 stereo (left first)
  int buffer_frames = 1024;  // frames per fill call
};

/// Fills `frames` frames (frames * channels samples) of the output. Runs on the backend's
/// audio thread (headless: on the thread that calls render_audio).
using AudioFill = std::function<void(std::int16_t* samples, int frames)>;

/// A backend: windows, presentation, events, dialogs, cursor, joysticks, clipboard, audio.
class Backend {
 public:
  virtual ~Backend() = default;

  virtual std::string_view name() const = 0;
  virtual bool is_headless() const = 0;

  // Windows.
  virtual WindowId create_window(const WindowDesc& desc) = 0;
  virtual void destroy_window(WindowId w) = 0;
  virtual void set_caption(WindowId w, std::string_view utf8) = 0;
  virtual void show_window(WindowId w, bool shown) = 0;
  virtual void set_client_size(WindowId w, int width, int height) = 0;
  virtual Size client_size(WindowId w) const = 0;
  // Positions are the desktop coordinates of the client area's top-left corner.
  virtual void set_position(WindowId w, int x, int y) = 0;
  virtual void position(WindowId w, int& x, int& y) const = 0;
  virtual void set_fullscreen(WindowId w, bool fullscreen) = 0;
  virtual void raise_window(WindowId w) = 0;
  virtual void minimize_window(WindowId w) = 0;
  virtual void maximize_window(WindowId w) = 0;
  virtual void restore_window(WindowId w) = 0;
  virtual bool is_minimized(WindowId w) const = 0;
  /// Gives the window a sizing frame or takes it away; the client size stays.
  virtual void set_resizable(WindowId /*w*/, bool /*resizable*/) {}
  /// Keeps the window above all windows that are not topmost, or ends that.
  virtual void set_topmost(WindowId /*w*/, bool /*topmost*/) {}
  /// Flashes the window's taskbar entry `count` times at `interval_ms` (0: the desktop's
  /// own pace); a count of 0 or less stops a flash. Desktops may only draw attention once.
  virtual void flash_window(WindowId /*w*/, int /*count*/, int /*interval_ms*/) {}
  /// Opacity of the whole window, 0 (invisible) to 255 (opaque). Window systems without
  /// a compositor show the window opaque.
  virtual void set_opacity(WindowId /*w*/, int /*alpha*/) {}
  /// Cuts the window to the union of `rects` (client coordinates); an empty list gives it
  /// its whole rectangle back. False when the window system cannot shape windows.
  virtual bool set_shape(WindowId /*w*/, const std::vector<Rect>& /*rects*/) { return false; }
  /// Sends the window below every other window.
  virtual void lower_window(WindowId /*w*/) {}
  /// Places the window directly below `above` (another of our windows).
  virtual void place_below(WindowId /*w*/, WindowId /*above*/) {}
  /// Shows or takes away the maximize button of the window's frame.
  virtual void set_maximize_box(WindowId /*w*/, bool /*shown*/) {}
  /// The client sizes a person can give a resizable window by dragging its frame; a zero
  /// size lifts that limit.
  virtual void set_size_limits(WindowId /*w*/, Size /*minimum*/, Size /*maximum*/) {}
  /// Moves the window with the mouse while the left button stays down, as a drag by the
  /// caption does; it ends when the button comes up.
  virtual void begin_window_drag(WindowId /*w*/) {}

  /// Shows a BGRA picture (bytes B, G, R, A per pixel, top row first) in the window's
  /// client area at (dst_x, dst_y). `update` is the part of the picture that changed;
  /// the backend may copy only that part.
  virtual void present(WindowId w, const std::uint8_t* bgra, int width, int height, int stride,
                       Rect update, int dst_x = 0, int dst_y = 0) = 0;

  /// Shows a BGRA picture over the window's client area, scaled into `dst` (client
  /// coordinates), on top of what present() shows, until the next call. The movie player
  /// draws through it. A null picture removes the overlay.
  virtual void present_overlay(WindowId /*w*/, const std::uint8_t* /*bgra*/, int /*width*/, int /*height*/,
                               int /*stride*/, Rect /*dst*/) {}

  /// Next pending event, or false when the queue is empty.
  virtual bool poll_event(Event& out) = 0;

  /// Shows a modal message box and returns the index of the chosen button.
  virtual int message_box(const MessageBox& box) = 0;
  /// The text in the field when OK was pressed; nothing when the dialog cannot be shown.
  virtual std::optional<std::string> input_dialog(const InputDialog& /*dialog*/) { return std::nullopt; }
  /// Shows the comment dialog modally. After OK, `text_utf8` holds the field's text with
  /// "\n" line breaks; after cancel it is left alone. Unavailable when it cannot be shown.
  virtual DialogAnswer comment_dialog(const CommentDialog& /*dialog*/, std::string& /*text_utf8*/) {
    return DialogAnswer::Unavailable;
  }
  /// Shows the error dialog modally and returns when Exit is chosen (or the dialog is
  /// closed). Edit calls `on_edit` and leaves the dialog open. The default shows it as a
  /// message box with the same buttons.
  virtual void error_dialog(const ErrorDialog& dialog);

  // Displays.
  virtual int display_count() const = 0;
  virtual Rect display_bounds(int display) const = 0;       // whole monitor
  virtual Rect display_work_area(int display) const = 0;    // without task bars
  virtual int window_display(WindowId w) const = 0;
  virtual int display_bits_per_pixel(int display) const = 0;
  /// Vertical refresh rate of a display in hertz; 0 when unknown.
  virtual int display_refresh_rate(int /*display*/) const { return 0; }
  /// The display's name as the system gives it (empty when unknown).
  virtual std::string display_name(int /*display*/) const { return {}; }
  /// The display modes a display offers (none when unknown).
  struct DisplayMode {
    int width = 0, height = 0, bits = 0, refresh = 0;
  };
  virtual std::vector<DisplayMode> display_modes(int /*display*/) const { return {}; }
  /// Audio devices for output, or for input with `capture`: name and preferred format.
  struct AudioDeviceInfo {
    std::string name;
    int rate = 0, channels = 0, bits = 0;
  };
  virtual std::vector<AudioDeviceInfo> audio_devices(bool /*capture*/) const { return {}; }

  // Cursor (desktop coordinates) and visibility.
  virtual void cursor_position(int& x, int& y) const = 0;
  virtual void set_cursor_position(int x, int y) = 0;
  virtual void show_cursor(bool shown) = 0;
  /// The shapes of the system's own cursors.
  enum class SystemCursor : std::uint8_t {
    Arrow, IBeam, Wait, Cross, UpArrow, SizeNWSE, SizeNESW, SizeWE, SizeNS, SizeAll, No, Hand, AppStarting, Help
  };
  /// Makes a system cursor the cursor of every window of the program.
  virtual void set_system_cursor(SystemCursor /*shape*/) {}
  /// Makes a picture (BGRA, top row first; its alpha is the shape) the cursor of every
  /// window, with the hot spot inside it. False when the cursor cannot be made.
  virtual bool set_cursor_image(const std::uint8_t* /*bgra*/, int /*width*/, int /*height*/, int /*stride*/,
                                int /*hot_x*/, int /*hot_y*/) {
    return false;
  }

  /// Whether the screen saver may start while the program runs (it may not at first).
  virtual void allow_screen_saver(bool /*allowed*/) {}

  // Joysticks: at most 16 devices, 32 buttons each.
  virtual int joystick_count() const = 0;
  virtual JoystickState joystick(int index) const = 0;

  // Clipboard (UTF-8).
  virtual std::optional<std::string> clipboard_text() const = 0;
  virtual void set_clipboard_text(std::string_view utf8) = 0;

  // Text input (IME composition) on or off for a window.
  virtual void enable_text_input(WindowId w, bool on) = 0;

  // Menus. The backend draws them itself: a menu bar in a strip above the client area
  // (the client size stays the picture's), or over the top of the picture in full screen.
  /// Gives the window a menu bar, or takes it away (null). Items chosen from it arrive as
  /// MenuCommand events.
  virtual void set_menu_bar(WindowId /*w*/, const MenuTree* /*bar*/) {}
  /// Full screen: the menu bar is drawn over the top of the picture while `shown`, and
  /// takes no strip.
  virtual void set_menu_bar_overlay(WindowId /*w*/, bool /*overlay*/, bool /*shown*/) {}
  /// Shows menus[root] of `menu` as a popup at (x, y) in desktop coordinates and returns the
  /// command of the item chosen, 0 when none was chosen (the modal menu was dismissed).
  virtual std::int64_t track_popup_menu(WindowId /*w*/, const MenuTree& /*menu*/, int /*x*/, int /*y*/) { return 0; }

  /// Called by the host at the start of every main-loop turn with the frame-step count;
  /// the headless backend releases the scripted input events due by then.
  virtual void begin_frame(std::uint64_t /*frame*/) {}

  /// Writes the last picture presented to a window as a PNG file (headless: --screenshot).
  /// Returns false when the backend cannot or there is no picture.
  virtual bool write_screenshot(WindowId /*w*/, const std::string& /*path*/) { return false; }

  // Scripted input for runs without a person. Backends that take input from a person
  // do not support it; the headless backend does.
  /// Loads an input timeline file; false with `error` saying why when it cannot.
  virtual bool load_input_timeline(const std::string& /*path*/, std::string& error) {
    error = "not supported by the " + std::string(name()) + " backend";
    return false;
  }
  /// Queues message-box answers given as a list of button indices ("1,0,2"); false on a
  /// bad list (nothing is queued then) or when not supported.
  virtual bool queue_answers(std::string_view /*list*/) { return false; }
  /// Queues a text (UTF-8) for the next input dialog to answer; false when not supported.
  virtual bool queue_input_text(std::string /*utf8*/) { return false; }

  /// Audio output, one device per backend. open_audio opens it paused and reports the
  /// format obtained (it may differ from the wish); false when there is no audio device.
  /// `fill` may be called from open_audio's return until close_audio returns.
  virtual bool open_audio(const AudioFormat& /*wanted*/, AudioFill /*fill*/, AudioFormat& /*obtained*/) {
    return false;
  }
  /// Starts (false) or stops (true) the calls to `fill`.
  virtual void pause_audio(bool /*paused*/) {}
  virtual void close_audio() {}
  /// Why the last open_audio failed: no device at all, or a device that would not open
  /// (another program holds it).
  enum class AudioFailure { kNoDevice, kBusy };
  virtual AudioFailure last_audio_failure() const { return AudioFailure::kNoDevice; }
  /// Headless: whether an audio device exists (false tests the machine without one).
  virtual void set_audio_device(bool /*present*/) {}
  /// Headless: writes what the audio device plays to a WAV file; false when unsupported or
  /// the file cannot be made.
  virtual bool set_audio_out(const std::string& /*path*/) { return false; }
};

/// Creates the backend. With `want_headless`, or when no display can be opened, the
/// headless backend is returned and `reason` says why (empty when asked for).
std::unique_ptr<Backend> create_backend(bool want_headless, std::string& reason);

// ---- Operating-system services that need no backend ----

/// Milliseconds from an arbitrary start, 32-bit and wrapping like the multimedia timer.
std::uint32_t tick_ms();
/// The same clock in 64 bits.
std::uint64_t tick_ms64();
void sleep_ms(std::uint32_t ms);

/// Test clock. While it is on, tick_ms and tick_ms64 read a counter that moves only through
/// advance_fake_clock and sleep_ms (which advances it instead of sleeping), so frame pacing
/// and timers can be driven deterministically. Turning it on sets the counter to `start_ms`.
void set_fake_clock(bool on, std::uint64_t start_ms = 0);
void advance_fake_clock(std::uint32_t ms);
bool fake_clock_on();

/// The guard that keeps a second copy of one game out. `name` is any text (a path);
/// the lock is a file in $XDG_RUNTIME_DIR (or /tmp) named after its hash.
class InstanceLock {
 public:
  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();
  /// True when this process now holds the lock; false when another process holds it.
  bool acquire(std::string_view name);
  /// After a failed acquire: true when another holder has the lock, false when the lock
  /// file could not be made at all (an unwritable runtime folder), which is no sign of a
  /// running copy.
  bool held_elsewhere() const { return held_elsewhere_; }
  void release();
  bool held() const { return fd_ >= 0; }
  /// Asks the copy holding `name` to bring its window forward. Returns true if one answered.
  static bool ask_running_copy_to_raise(std::string_view name);
  /// True (once per request) when another copy asked this one to come forward.
  bool raise_requested();

 private:
  int fd_ = -1;
  int listen_fd_ = -1;
  std::string lock_path_;
  std::string socket_path_;
  bool held_elsewhere_ = false;
};

/// Starts a program with arguments. Returns the process id, or -1 on failure.
int spawn_process(const std::string& program, const std::vector<std::string>& args);
/// Waits for a started process; returns its exit status, or -1.
int wait_process(int pid);
/// Opens a file or address with the desktop's default program (xdg-open).
bool open_with_default_program(const std::string& path_utf8);
/// The exit status of a started process that has ended (collected then), or -2 while it
/// still runs; -1 when there is no such child.
int poll_process(int pid);
/// Starts a program and lets it run on its own (no shell; its exit is collected in the
/// background). False when it cannot be started.
bool start_detached(const std::string& program, const std::vector<std::string>& args);
/// Runs a program to its end and returns what it wrote to standard output (at most 64 KiB),
/// or nothing when it cannot be started or fails.
std::optional<std::string> run_for_output(const std::string& program, const std::vector<std::string>& args);
/// Whether `program` names an executable file, directly or through PATH.
bool program_exists(const std::string& program);

/// Full path of the running program.
std::string executable_path();

/// Physical memory of the machine in bytes: total and available to programs (the kernel's
/// estimate, page cache that can be dropped included); 0 when unknown.
struct MemoryStatus {
  std::uint64_t total = 0;
  std::uint64_t available = 0;
};
MemoryStatus memory_status();

/// XDG base folders (with no trailing slash), created when missing.
std::string config_home();   // $XDG_CONFIG_HOME or ~/.config
std::string data_home();     // $XDG_DATA_HOME or ~/.local/share
std::string documents_dir(); // XDG documents folder or ~/Documents
std::string runtime_dir();   // $XDG_RUNTIME_DIR or /tmp

/// Whether a display can be reached (DISPLAY or WAYLAND_DISPLAY set).
bool display_available();

}  // namespace tr::platform
