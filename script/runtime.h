#pragma once
// Script runtime: compiled-script tables, the command table, the argument slots, the
// expression machine, the variables, the task tree and the run pass. Start-up and the
// frame step call the hooks at the end of this file; command handlers of other
// subsystems use script/commands.h.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devsupport/errors.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/config.h"
#include "script/expression.h"
#include "script/program.h"
#include "script/task.h"
#include "script/variables.h"

namespace tr {
class Engine;
class Mt19937;
}
namespace tr::savedata {
struct Settings;
}
namespace tr::storage {
class Storage;
}

namespace tr::script {

/// Argument positions of one instruction (1-based; 255 arguments at most).
inline constexpr int kArgPositions = 256;
/// The id-to-position map covers ids 0..99.
inline constexpr int kArgIds = 100;

struct ArgSlot {
  std::uint8_t id = 0, form = 0, op = 0;
  std::int32_t length = 0, offset = 0;
  std::int64_t value = 0;
  std::string text;
  const std::uint8_t* raw = nullptr;
  VarRef ref;
};

/// Value class and range check of every (command, argument id), flattened from the
/// command definitions of trc.tbn (or the built-in table when none were loaded).
struct ArgDefs {
  std::array<std::array<std::uint8_t, kArgIds>, kCommandSlots> value_class{};
  std::array<std::array<std::uint8_t, kArgIds>, kCommandSlots> check{};
  bool ready = false;
};

/// Behaviour that belongs to other subsystems, reached through hooks they set at start-up.
/// Every hook may stay empty; the runtime then does the documented minimum.
struct RuntimeHooks {
  /// The message window's wait step for a task whose message wait is set (clears the
  /// wait when the message is done). Empty: the wait is cleared at once.
  std::function<void(tr::Engine&, ScriptTask&)> message_wait_step;
  /// INPUTSWITCH: switch 0 keyboard, 1 joystick, 2 mouse, set to `value` (low byte).
  std::function<void(tr::Engine&, int which, std::uint8_t value)> set_input_switch;
  /// Pause gate: whether screen 0 is the active window. Empty: always active.
  std::function<bool(tr::Engine&)> screen0_active;
  /// Pause gate: drains the window message queue.
  std::function<void(tr::Engine&)> drain_messages;
  /// MSGBOX: before a box (release mouse capture, show the cursor, leave full screen)
  /// and after it.
  std::function<void(tr::Engine&)> before_modal_box;
  std::function<void(tr::Engine&)> after_modal_box;
  /// MSGBOX input dialog: caption, text, initial text, maximum length (0 none). Returns
  /// the answer, or nothing when the dialog cannot be shown.
  std::function<std::optional<std::string>(tr::Engine&, const std::string&, const std::string&,
                                           const std::string&, int)>
      input_dialog;
  /// FRAMERATE: the frame-rate measurement restarts (counters saved and cleared).
  std::function<void(tr::Engine&)> restart_frame_measurement;
  /// CSVREAD: reads a resource by name; returns 0 and the bytes, or the storage
  /// failure's message number (104060 not found, 104010 read error, 901040 other).
  std::function<int(tr::Engine&, const std::string& name, std::string& bytes)> read_resource;
  /// Range checks 26 and 27: the size of screen 0. Empty: the configured screen size.
  std::function<void(tr::Engine&, int& width, int& height)> screen_size;
  /// The main window, owner of the runtime's message boxes. Empty: none.
  std::function<platform::WindowId(tr::Engine&)> main_window;
};

class Runtime;

/// The owner window for a message box of the runtime (the main window once it exists).
platform::WindowId box_owner(tr::Engine& engine);

// ---- The engine as the runtime sees it --------------------------------------------------
// script/engine_hooks.cpp is the one file of script/ that sees the engine object; the rest
// of the runtime reaches its state and the shared services through these.

/// The runtime (null before start-up made it and after shutdown).
Runtime* runtime_of(tr::Engine& engine);
const Runtime* runtime_of(const tr::Engine& engine);
devsupport::ErrorReporter& errors_of(tr::Engine& engine);
/// The platform backend (null before start-up chose it).
platform::Backend* backend_of(tr::Engine& engine);
savedata::Settings& settings_of(tr::Engine& engine);
/// The resource storage (null in tools and tests that run without one).
storage::Storage* storage_of(tr::Engine& engine);
Mt19937& random_of(tr::Engine& engine);
/// The host's flags and counters the runtime reads or sets.
std::atomic<std::uint8_t>& quit_flag(tr::Engine& engine);
bool main_loop_running(const tr::Engine& engine);
std::uint64_t frame_count(const tr::Engine& engine);
std::uint64_t pass_count(const tr::Engine& engine);
/// A handler asks for one more pass over the task tree this frame.
void request_another_pass(tr::Engine& engine);
/// END's restart switch: start the program again at exit.
void request_relaunch(tr::Engine& engine, bool on);
bool read_only_media(const tr::Engine& engine);
/// The bases of the elapsed-time values (pauses may move them).
std::array<std::uint32_t, 4>& start_stamps(tr::Engine& engine);
/// Argument slots 0..8.
const std::array<std::string, 9>& argument_slots(const tr::Engine& engine);
/// The program's folder, lower-cased, with a trailing separator.
const std::string& program_folder(const tr::Engine& engine);
/// The per-command warning switches (one byte per command id, 1 = warn; CMDSWITCH sets them).
std::array<std::uint8_t, 128>& warning_switches(tr::Engine& engine);
/// --game DIR (empty: the program's folder).
const std::string& game_folder_option(const tr::Engine& engine);

/// Registry of system variables owned by other subsystems.
struct SysvarRegistry {
  std::array<SysIntGetter, 1000> int_getters{};
  std::array<SysFloatGetter, 1000> float_getters{};
  std::array<SysTextGetter, 1000> text_getters{};
  std::array<SysSetter, 1000> setters{};
};

class Runtime {
 public:
  explicit Runtime(tr::Engine& engine);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  tr::Engine& engine;
  EngineConfig config;  // trbin\trcfg.tbn
  Program program;      // the other compiled-script tables

  // Command table: 119 handlers.
  std::array<CommandHandler, kCommandSlots> commands{};

  // Argument slots of the running instruction.
  std::array<ArgSlot, kArgPositions> args;
  std::array<std::uint8_t, kArgIds> arg_pos{};  // id -> position (0 absent)
  int arg_count = 0;
  std::unique_ptr<ArgDefs> defs;

  // The expression machine and the variables.
  Machine machine;
  Variables vars;

  // Task tree and current execution.
  std::unique_ptr<TaskNode> root;
  TaskNode* current_node = nullptr;
  ScriptTask* current = nullptr;
  TaskNode* system_node = nullptr;
  std::int32_t current_index = 0;
  int last_result = 0;
  std::string task_dir;  // prefix of relative task paths (up to 255 bytes)
  std::vector<std::unique_ptr<TaskNode>> graveyard;  // unlinked nodes, freed between passes
  int pass_depth = 0;

  // Pause gate (entered and left by the main window's activation as well).
  std::uint8_t paused = 0;
  std::uint8_t keep_running_inactive = 1;        // ENGINESET; initially on
  std::array<std::uint8_t, 4> excludes_pauses{1, 1, 1, 1};
  std::uint32_t pause_start = 0;

  // Debug four-corner check.
  std::uint64_t instruction_counter = 0;
  std::uint8_t corners = 0;

  // Debug loop guard: a task turn that runs this long without yielding is stopped with an
  // error at its place (a loop without WAIT). The instruction budget (0: none) lets tests
  // trip it without a clock.
  std::uint32_t loop_guard_ms = 5000;
  std::uint64_t loop_guard_instructions = 0;

  // FRAMERATE settings (read by the frame pacing).
  std::int64_t frame_rate = 60;
  std::uint8_t pacing = 1;

  // INPUTSWITCH state when no input subsystem has taken the hook.
  std::array<std::uint8_t, 3> input_switches{1, 1, 1};

  // SYSFUNC's comment dialog: the text of its last "OK" (CP932, kept between calls) and the
  // flag of its last answer (1 OK, 0 cancel).
  std::string comment_text;
  std::int32_t comment_flag = 0;

  RuntimeHooks hooks;
  SysvarRegistry sysvars;
  /// Plain writable system values (15, 117..120, 132, 145, 146): the window code writes
  /// them, scripts read and clear them.
  std::array<std::int64_t, 1000> sys_store{};
  /// Local time taken at start-up (system variable 0, elements 8..15).
  std::array<std::int64_t, 8> start_time{};

  /// Specialised handlers bound into the loaded bodies (set_specialised).
  bool specialised = true;

  /// Handler array the run pass calls: 0 (the gate) while paused and not kept running.
  int handler_array() const { return (paused && !keep_running_inactive) ? 0 : 1; }
};

std::unique_ptr<Runtime> create_runtime(Engine& engine);
/// The runtime's own command handlers (variables, flow, tasks, message box, text files,
/// end, frame rate); start-up installs them with every other subsystem's.
std::span<const CommandBinding> command_bindings();

/// Installs the expression entry points and the operator tables (once).
void install_tables(Engine& engine);
/// Reads trbin\trcfg.tbn into the runtime's config. 0 ok, -1 stop (already reported).
/// (Implemented with the loaders.)
int read_engine_config(Engine& engine);
/// Creates the task tree: root, the unnamed group and the task "SYSTEM" (not yet started).
void create_task_tree(Engine& engine);
/// Loads every compiled-script table, finds "SYSTEM_START" and starts "SYSTEM" there.
/// 0 ok, -1 failure (already reported). (Implemented with the loaders.)
int load_scripts(Engine& engine);
/// Starts the task "SYSTEM" at a label (index into the label table); used by load_scripts.
int start_system_task(Engine& engine, int label_index);
/// One pass over the task tree; returns 0 (the quit flag tells about failures).
int run_pass(Engine& engine);
/// Releases the script state at shutdown.
void shutdown_runtime(Engine& engine);

// ---- Internals shared by the runtime's own files ----

/// Loads body `file` when needed and points the task at it. 0, or -1 when the body
/// cannot be had (the task must not run on).
int bind_task_file(Engine& engine, ScriptTask& task, int file);
/// Source line of the running instruction of a task (1 when unknown).
int task_line(const ScriptTask& task, std::int32_t index);
/// Unlinks a task node from the tree; the node is freed after the pass.
void end_task(Engine& engine, TaskNode* node);
/// Reads a variable element as integer / float / text for the machine (system variables
/// through their getters).
/// The command handlers of each of the runtime's files (command_bindings joins them).
std::span<const CommandBinding> variable_command_bindings();
std::span<const CommandBinding> flow_command_bindings();
std::span<const CommandBinding> task_command_bindings();
std::span<const CommandBinding> misc_command_bindings();
/// CMDSWITCH, SCRIPTINFO, TASKINFO, VARINFO and SYSFUNC (installed as a table of their own).
std::span<const CommandBinding> info_command_bindings();
/// The comment dialog's buffers: the initial text and the result text, with their zeros.
inline constexpr std::size_t kCommentInitialBytes = 1024;
inline constexpr std::size_t kCommentResultBytes = 4096;
/// Characters a person may type into the comment dialog.
inline constexpr int kCommentTypedChars = 256;
/// Load-time specialisation of one instruction of a body: when `installed` (the handler
/// the body bound) is the runtime's own LET (specialise_let) or IF / ELSEIF
/// (specialise_flow) and the instruction has a shape the specialised handler covers, fills
/// `out` and returns that handler; otherwise null.
CommandHandler specialise_let(Engine& engine, CommandHandler installed, const ScriptFile& body, std::size_t index,
                              BoundInstruction& out);
CommandHandler specialise_flow(Engine& engine, CommandHandler installed, const ScriptFile& body,
                               std::size_t index, BoundInstruction& out);
/// Binds the specialised handlers of a freshly loaded body (once per body; with
/// Runtime::specialised off the records are made but the general handlers stay).
void bind_specialised(Engine& engine, int file, ScriptFile& body);
/// Switches the specialised handlers of every loaded body, and of bodies loaded later, on
/// or off. Off, every instruction runs its command's general handler: the reference the
/// specialised ones must match.
void set_specialised(Engine& engine, bool on);

/// Decodes a task-state text into a task. 0, or -1 after a report.
int decode_task_state(Engine& engine, ScriptTask& task, std::string_view text);

}  // namespace tr::script
