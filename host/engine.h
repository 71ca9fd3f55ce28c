#pragma once
// The engine context: everything the engine keeps process-wide lives
// here, owned by one object that start-up builds and shutdown tears down in reverse.
// Command handlers, the frame step and the subsystems all receive it by reference.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/mt19937.h"
#include "devsupport/errors.h"
#include "platform/main_thread.h"
#include "platform/platform.h"
#include "savedata/save_store.h"
#include "savedata/settings.h"

namespace tr {

namespace storage { class Storage; }
namespace script { class Runtime; }
namespace graphics { class Graphics; }
namespace sound { class Sound; }
namespace desktop { class Desktop; }

/// Options of our own, taken from the command line before the argument slots are filled.
struct EngineOptions {
  std::string game_dir;          // --game DIR; empty: the program's folder
  bool headless = false;         // --headless
  std::int64_t frames = -1;      // --frames N: quit after N frame steps (-1: no limit)
  bool no_pacing = false;        // --no-pacing: time moves only by whole frames, nothing sleeps
  std::string screenshot;        // --screenshot FILE (headless)
  std::string input_script;      // --input FILE: headless input timeline
  std::string answers;           // --answers LIST: headless message-box answers
  std::vector<std::string> input_texts;  // --input-text TEXT (repeatable): headless input dialogs
  std::string audio_out;         // --audio-out FILE: headless, a WAV of what the audio device played
  bool no_audio_device = false;  // --no-audio-device: headless, no audio device at all
  std::vector<std::string> args; // the remaining arguments (argument slots 1..)
  std::string program;           // argv[0]
};

/// Status byte of a thread that shutdown waits for, read and written under the engine lock.
enum ThreadStatus : std::int8_t { kThreadNeverStarted = -1, kThreadRunning = 0, kThreadFinished = 1 };

/// Exit statuses of the engine program.
enum ExitStatus : int {
  kExitNormal = 0,         // END (or the window) ended the run; also a copy refused by the lock
  kExitFatalError = 1,     // the run ended on a fatal error report
  kExitBadOption = 2,      // an engine option was wrong or its file unusable
  kExitStartupFailed = 3,  // start-up stopped on a failure
};

/// Flags and counters of the host (start-up, main loop, frame step).
struct HostState {
  // Read and written by the frame step and the main thread alike, so atomic.
  std::atomic<std::uint8_t> quit{0};     // set by fatal reports, END, the window; ends the run
  std::atomic<std::uint8_t> running{1};  // cleared when the main loop is over
  std::atomic<std::uint8_t> close_requested{0};  // request-quit asked the main window to close
  // Guarded by the engine lock.
  std::int8_t sound_thread_status = kThreadNeverStarted;
  std::int8_t frame_thread_status = kThreadNeverStarted;
  std::uint64_t tick = 0;           // frame steps, counted first thing in each
  std::uint64_t pass = 0;           // passes over the task tree
  std::int32_t rerun = 0;           // a handler asks for one more pass this frame
  std::uint8_t skip_drawing = 0;    // pacing decided to skip this frame's drawing
  std::uint8_t first_frame_done = 0;
  std::uint8_t desktop_redraw = 0;  // countdown of desktop redraws
  std::uint8_t relaunch = 0;        // start the program again at exit
  std::uint8_t suspended = 0;       // the engine is suspended (window code)
  std::uint8_t read_only_media = 0; // the data folder is not writable
  std::uint8_t packed = 0;          // the game data is packed (data folder = program folder)
  std::uint8_t compiler_link = 0;   // the game was compiled by the compiler link at start-up
  std::uint8_t single_file = 0;     // the program carries its own pack
  std::uint8_t screen_saver = 0;    // the program is marked as a screen saver
  std::uint8_t bad_option = 0;      // an engine option's file or list was unusable
  std::uint8_t stopped_on_purpose = 0;  // start-up stopped without a failure (settings
                                        // program, licence notices, another copy runs)
  std::int32_t popup_menu = -1;     // pending popup menu number, -1 none
  std::int32_t popup_x = 0, popup_y = 0;
  std::array<std::string, 9> args;  // argument slots 0..8
  std::string program_path;         // lower-cased
  std::string program_folder;       // lower-cased, trailing separator
  std::string program_path_name;    // backslashes turned into ':'
  std::string program_folder_name;
  std::array<std::uint32_t, 4> start_stamps{};
  std::array<std::uint8_t, 128> warning_switches{};  // per command id, 1 = warn
  std::int32_t last_wparam = 0;
  std::uint8_t joystick_present = 0;
  std::int64_t start_time = 0;      // calendar time taken at start-up (seconds since the epoch)
  bool tables_built = false;
};

class FrameThread;

class Engine {
  // The engine lock, made before anything else: it guards what the frame step shares with
  // the sound thread (the sound request queue and sound states), the thread status bytes
  // that shutdown polls and the dropped-file list. Never held across a backend call.
  std::mutex engine_lock_;

 public:
  explicit Engine(EngineOptions options);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  /// Runs start-up; 0 enters the main loop, anything else goes to shutdown.
  int startup();
  /// Writes the description of the machine to the debug log (when GPU drawing is chosen).
  void write_environment_report();
  /// One frame step: 0 go on, non-zero close.
  int frame_step();
  /// The main loop until the run ends (drains events, polls input, runs frame steps).
  void main_loop();
  /// Stops every subsystem in order. Safe to call twice.
  void shutdown();
  /// Sets the quit flag and asks the main window to close.
  void request_quit();
  /// Hands every pending platform event to the window code. On the frame thread these are
  /// the events the main thread has pumped for it.
  void drain_events();
  /// One turn of the loop that runs frame steps (on the main thread, or on the frame
  /// thread): release due input, poll input, one frame step, drain events. `steps` counts
  /// the frame steps for --frames.
  void frame_turn(std::uint64_t& steps);

  /// The engine lock (see above); the sound thread takes it for its request queue.
  std::mutex& engine_lock() { return engine_lock_; }
  /// Sets a thread status byte under the engine lock.
  void set_thread_status(std::int8_t& status, ThreadStatus value);
  /// Reads a thread status byte under the engine lock.
  ThreadStatus thread_status(const std::int8_t& status);
  /// Shutdown's wait for a thread: a byte that says never started is not waited for;
  /// otherwise it is read under the engine lock, with a 1 ms pause after each read, until
  /// it says finished. Calls posted to the main thread run meanwhile, so a thread waiting
  /// for one can finish.
  void wait_for_thread(const std::int8_t& status);
  /// The exit status of a run whose start-up returned `startup_result`.
  int exit_status(int startup_result) const;

  EngineOptions options;
  /// Backend calls from other threads run on the main thread through this queue.
  platform::MainThreadQueue main_thread;
  HostState host;
  std::unique_ptr<platform::Backend> backend;
  devsupport::ErrorReporter errors{&host.quit};
  savedata::Settings settings;
  std::unique_ptr<savedata::SaveStore> saves;  // staged save blocks and memory slots (made on first use)
  Mt19937 rng;

  std::unique_ptr<storage::Storage> storage;
  std::unique_ptr<script::Runtime> script;
  std::unique_ptr<graphics::Graphics> graphics;
  std::unique_ptr<sound::Sound> sound;
  std::unique_ptr<desktop::Desktop> desktop;

 private:
  void build_process_tables();
  void allocate_frame_buffer(int width, int height);
  void apply_extension_orders();
  /// The screen-saver switches; false when the process should end here.
  bool screen_saver_switches();
  /// Wraps the backend so that every call runs on the main thread, then starts the frame
  /// thread (which waits for the main loop before its first step).
  void start_frame_thread();

  bool shut_down_ = false;
  std::unique_ptr<FrameThread> frame_thread_;
  platform::MainThreadBackend* backend_proxy_ = nullptr;  // installed while the frame thread runs
  platform::InstanceLock path_lock_;
  platform::InstanceLock folder_lock_;
  friend int run_engine(EngineOptions);
};

/// The whole program: guard, start-up, main loop, shutdown, relaunch. Returns the exit code.
int run_engine(EngineOptions options);

/// Parses our own options; returns false (and prints) for --help, --version or an error,
/// with `exit_code` set.
bool parse_options(int argc, char** argv, EngineOptions& out, int& exit_code);

}  // namespace tr
