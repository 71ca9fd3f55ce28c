#pragma once
// Numbered error reports. A number becomes a text (the game's error-message file, then the
// built-in texts, which win), optionally headed by the script location, is formatted with
// the report's arguments and shown in the error dialog. Every report writes the quit flag:
// a fatal report ends the run; only the first dialog of a run is shown.
//
// Reports may come from any thread. The reporter's state is guarded by its own mutex, the
// dialog opens on the main thread (through the main-thread queue when one is set), and of
// several reports racing for the first dialog exactly one shows it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devsupport/editor.h"
#include "devsupport/format.h"

namespace tr::platform {
class Backend;
class MainThreadQueue;
struct MessageBox;
}

namespace tr::devsupport {

/// Where the running script is: source file name (CP932) and line.
struct ScriptLocation {
  std::string source_name;
  int line = 1;
};

/// Built-in text of a message number, or null when the engine has none.
const char* builtin_text(int number);

/// The debug loop guard's error: a script ran on without yielding (argument: seconds).
constexpr int kLoopGuardError = 190010;

/// Text used for a number that no source knows.
extern const char* const kUnknownNumberText;

/// Number of the message-file entry that holds the location header ("%s" the source
/// name, "%d" the line). Only translated tables (trcom's "messages = english") carry it.
constexpr int kHeaderNumber = 0;

class ErrorReporter {
 public:
  /// `quit_flag` is the engine's quit flag, written by every report.
  explicit ErrorReporter(std::atomic<std::uint8_t>* quit_flag) : quit_flag_(quit_flag) {}
  /// For tools and tests that run on one thread: a plain flag.
  explicit ErrorReporter(std::uint8_t* quit_flag) : plain_quit_flag_(quit_flag) {}

  /// The texts of the compiled error-message file (up to 256 pairs; first match wins).
  void set_message_table(std::vector<std::pair<int, std::string>> table) {
    std::lock_guard lock(mutex_);
    table_ = std::move(table);
  }

  /// Text for a number: built-in text, else the message file's, else the unknown text.
  /// A message file that carries a location header (number kHeaderNumber) is a
  /// translation: its texts come before the built-in ones.
  std::string text_for(int number) const;
  /// The header put before a message raised by a running script (source name, line).
  std::string location_header() const;

  void report(int number, bool quit, std::span<const FormatArg> args = {});
  void report_script(int number, bool quit, std::span<const FormatArg> args = {});

  template <class... A>
  void report_fmt(int number, bool quit, const A&... a) {
    const FormatArg args[] = {FormatArg(a)..., FormatArg(std::int64_t{0})};
    report(number, quit, std::span<const FormatArg>(args, sizeof...(A)));
  }
  template <class... A>
  void report_script_fmt(int number, bool quit, const A&... a) {
    const FormatArg args[] = {FormatArg(a)..., FormatArg(std::int64_t{0})};
    report_script(number, quit, std::span<const FormatArg>(args, sizeof...(A)));
  }

  /// Plain message box (no number), formatted safely; caption may be null. Returns the
  /// chosen button (always 0: one OK button).
  template <class... A>
  void message_box(const char* caption, std::string_view fmt, const A&... a) {
    show_message_box(caption, format_message(fmt, a...));
  }
  void show_message_box(const char* caption, const std::string& text_cp932);

  /// Asks a Yes/No question; true for Yes.
  bool ask_yes_no(const std::string& caption_cp932, const std::string& text_cp932);

  // Hooks set by the host and the script runtime. `locate`, `debug_mode`, `before_dialog`
  // and `owner_window` run on the reporting thread; the dialogs, and the editor jump that
  // the error dialog's Edit button makes, run on the main thread.
  platform::Backend* backend = nullptr;
  platform::MainThreadQueue* main_thread = nullptr;        // dialogs run there when set
  std::function<std::optional<ScriptLocation>()> locate;  // the running task's place
  std::function<bool()> debug_mode;                       // Edit button shown
  std::function<void()> before_dialog;                    // e.g. show the cursor
  std::function<int()> owner_window;                      // platform window id or 0
  std::function<void(const std::string&, int)> on_edit;   // replaces the editor jump
  // The editor jump opens game_folder + source name. Headless runs only record the
  // command: it is logged and handed to `editor_recorded`.
  std::string game_folder;
  std::function<void(const EditorCommand&)> editor_recorded;

  std::string caption = "Tavren Debug Info.";

  // Reporter state, readable by tests and the editor jump.
  bool dialog_shown() const { return dialog_shown_.load(); }
  std::string last_text() const;
  std::optional<std::string> error_source() const;
  int error_line() const;
  int last_number() const;
  int report_count() const;
  /// Whether the latest report carried the fatal mark (set the quit flag). A later report
  /// without it clears it again, as it clears the quit flag. The exit status reads this.
  bool last_report_fatal() const;
  /// Ends the run as failed for a failure that has no numbered report (the sound engine's
  /// own message boxes): sets the quit flag and the fatal mark that the exit status reads.
  void end_run_failed();

 private:
  void deliver(int number, bool quit, bool located, std::span<const FormatArg> args);
  void show_dialog(const std::string& text, const std::optional<std::string>& source, int line);
  int show_box(const platform::MessageBox& box);
  void write_quit_flag(bool quit);

  std::atomic<std::uint8_t>* quit_flag_ = nullptr;
  std::uint8_t* plain_quit_flag_ = nullptr;
  mutable std::mutex mutex_;  // guards everything below
  std::vector<std::pair<int, std::string>> table_;
  std::atomic<bool> dialog_shown_{false};
  std::string last_text_;
  std::optional<std::string> error_source_;
  int error_line_ = 1;
  int last_number_ = 0;
  int report_count_ = 0;
  bool last_fatal_ = false;
};

/// Appends one line to the debug log (stderr and, when set, the log file).
void debug_log(std::string_view line);
template <class... A>
void debug_logf(std::string_view fmt, const A&... a) {
  debug_log(format_message(fmt, a...));
}
/// Sends the debug log to a file as well (empty: stderr only). TR_DEBUG_LOG sets it too.
void set_debug_log_file(const std::string& path);
/// Whether debug log lines reach stderr (default yes, unless TR_QUIET is set). The tools
/// that share engine code switch it off so that they speak only in their own voice.
void set_debug_log_to_stderr(bool on);

}  // namespace tr::devsupport
