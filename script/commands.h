#pragma once
// How a subsystem writes script command handlers.
//
// A handler is a plain function of the engine context. It reads the running task, the
// running instruction and its arguments through the functions below, acts, and returns
// 0 to continue with the task's next instruction or any non-zero value (by habit -1) to
// stop the task for the rest of this pass: both to yield (after setting a wait) and
// after reporting an error.
//
//   int layerdel(tr::Engine& e) {
//     if (tr::script::evaluate_arguments(e, kCmdLayerDel) < 0) return -1;
//     if (!tr::script::arg_given(e, 0)) return 0;
//     std::string_view name = tr::script::arg_text(e, 0);
//     ...
//     tr::script::store_int(e, 3, result);   // into the variable named by argument 3
//     return 0;
//   }
//
// Installing: each subsystem exports its handlers as one table of (command id, handler),
//
//   std::span<const tr::script::CommandBinding> graphics::command_bindings() {
//     static constexpr tr::script::CommandBinding kBindings[] = {
//         {tr::script::kCmdLayer, &layer}, ...};
//     return kBindings;
//   }
//
// and start-up installs every subsystem's table in one step (host/command_wiring.cpp),
// after the script runtime exists and before any script body is loaded.
//
// Errors: report through engine.errors.report_script_fmt(number, true, args...) (the
// location header is filled from the running task) and return -1.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tr {
class Engine;
struct NamedNode;
}  // namespace tr

namespace tr::script {

struct ScriptTask;

/// The handler convention: no parameters besides the engine; 0 continues the task,
/// non-zero stops it for this pass.
using CommandHandler = int (*)(tr::Engine&);

/// Slots of the command table (command ids 0..118).
inline constexpr int kCommandSlots = 119;

/// Puts `handler` into slot `id` of the command table. Ids outside 0..118 are ignored.
/// Script bodies bind their instructions to the table when they are loaded, so handlers
/// must be installed before the first body loads (start-up order does this).
void install_handler(tr::Engine& engine, int id, CommandHandler handler);

/// One entry of a subsystem's command table: the slot and the handler that fills it.
struct CommandBinding {
  int id;
  CommandHandler handler;
};

/// Installs every binding of a subsystem's table (install_handler for each).
void install_commands(tr::Engine& engine, std::span<const CommandBinding> bindings);

/// The handler in slot `id` (the undefined-command handler for an empty slot or an id
/// outside the table).
CommandHandler command_handler(const tr::Engine& engine, int id);

/// Reports 900050 (fatal) and returns -1: what every unfilled slot holds.
int undefined_command(tr::Engine& engine);

// ---------------------------------------------------------------------------------------
// Arguments of the running instruction. Arguments are addressed by their id: the index
// of the argument within its command's definition (trc.tbn).

/// Evaluates every argument of the running instruction by the value classes and range
/// checks of command `command_id`: class 0 to a 64-bit integer, class 1 to text, class 2
/// left raw. Returns 0, or -1 after a failed range check or expression (already
/// reported, fatal). Call it first, once, with the handler's own command id.
int evaluate_arguments(tr::Engine& engine, int command_id);

/// True when the instruction carries argument `id`.
bool arg_given(const tr::Engine& engine, int id);
/// Class-0 value of argument `id` (0 when absent).
std::int64_t arg_int(const tr::Engine& engine, int id);
/// Class-0 value, or `fallback` when the argument is absent.
std::int64_t arg_int_or(const tr::Engine& engine, int id, std::int64_t fallback);
/// Class-1 text of argument `id` (empty when absent). Valid until the next evaluation.
std::string_view arg_text(const tr::Engine& engine, int id);
/// The operator byte of argument `id`: 0 "=", 1 "+", 2 "-", 3 "*", 4 "/" (LET adds
/// 5 "%", 6 "&", 7 "|", 8 "^"). 0 when absent.
int arg_operator(const tr::Engine& engine, int id);
/// The evaluation form of argument `id`: 1 integer, 2 float, 3 text, 4 text (float
/// arithmetic). 0 when absent.
int arg_form(const tr::Engine& engine, int id);

/// The variable an argument named: its index (0 when the argument named none), the
/// element number and the prefix mark (0 none, 1 backquote, 2 "#").
struct VarRef {
  std::int32_t variable = 0;
  std::int64_t element = 0;
  std::uint8_t prefix = 0;
  std::uint8_t declaration_target = 0;
};
VarRef arg_var(const tr::Engine& engine, int id);

/// A class-2 (raw) argument: its expression code, unevaluated.
struct RawExpression {
  const std::uint8_t* code = nullptr;
  std::uint32_t length = 0;
  std::uint8_t form = 0;
  std::uint8_t op = 0;
};
RawExpression arg_raw(const tr::Engine& engine, int id);

/// Evaluates a raw expression. Integer: forms 1/3 integer arithmetic, 2/4 float
/// arithmetic truncated toward zero. Float: forms 1/3 converted, 2/4 float. Text: the
/// form picks integer or float arithmetic. Each returns -1 in `status` (when given)
/// after a reported failure.
std::int64_t eval_int(tr::Engine& engine, const RawExpression& raw, int* status = nullptr);
double eval_float(tr::Engine& engine, const RawExpression& raw, int* status = nullptr);
int eval_text(tr::Engine& engine, const RawExpression& raw, std::string& out);

/// Stores into the variable element named by argument `id` (through arg_var). A user
/// variable takes the value by its own type (integer truncates floats, a text variable
/// refuses numbers and a number variable refuses texts with 101140); a system variable
/// goes through its setter (101150 when it is not writable). An absent argument, or one
/// that named no variable, stores nothing. Return 0, or -1 after a report.
int store_int(tr::Engine& engine, int id, std::int64_t value);
int store_float(tr::Engine& engine, int id, double value);
int store_text(tr::Engine& engine, int id, std::string_view value);

/// Value type of the user variable named by argument `id`: 1 integer, 2 float, 3 text,
/// 0 none (absent, undeclared or a system variable).
int arg_var_type(const tr::Engine& engine, int id);

// ---------------------------------------------------------------------------------------
// The running task.

ScriptTask* current_task(tr::Engine& engine);
tr::NamedNode* current_task_node(tr::Engine& engine);
/// Index of the running instruction within its script body.
int current_instruction(const tr::Engine& engine);
/// The instruction word of the running instruction.
std::uint16_t current_instruction_word(const tr::Engine& engine);

/// The task-state text of a task (what TASKINFO hands to scripts and TASK argument 35
/// takes back).
std::string encode_task_state(const tr::Engine& engine, const ScriptTask& task);

// ---------------------------------------------------------------------------------------
// System variables owned by other subsystems (input, screens, sound, message window).
// A subsystem registers a getter (and, for writable numbers, a setter) by number; the
// runtime consults the registry before its own table.

struct SysValue {
  std::int64_t i = 0;
  double f = 0.0;
  std::string_view text;
  std::uint8_t kind = 1;  // 1 integer, 2 float, 3 text
};
using SysIntGetter = std::int64_t (*)(tr::Engine&, int number, std::int64_t element);
using SysFloatGetter = double (*)(tr::Engine&, int number, std::int64_t element);
using SysTextGetter = void (*)(tr::Engine&, int number, std::int64_t element, std::string& out);
/// `op` is the destination's operator byte (0 "=", ...). Return 0, or -1 after a report.
using SysSetter = int (*)(tr::Engine&, int number, std::int64_t element, const SysValue& value, int op);

void set_sysvar_int_getter(tr::Engine& engine, int number, SysIntGetter getter);
void set_sysvar_float_getter(tr::Engine& engine, int number, SysFloatGetter getter);
void set_sysvar_text_getter(tr::Engine& engine, int number, SysTextGetter getter);
void set_sysvar_setter(tr::Engine& engine, int number, SysSetter setter);

}  // namespace tr::script
