// The runtime's core: the command table, the argument evaluator with its range checks,
// the accessors handlers use, the task tree and the run pass with its pause gate and the
// debug four-corner check.

#include "script/runtime.h"

#include <cstring>

#include "core/sjis.h"
#include "platform/platform.h"
#include "platform/time.h"
#include "script/command_table.h"
#include "script/loader.h"
#include "script/sysvars.h"

namespace tr::script {

namespace {

// Installed for the do-nothing slots by the constructor; it returns 0 so the turn goes straight on
// to the next instruction.
int no_operation(Engine&) { return 0; }

// Fills the per-command, per-argument value-class and check-kind tables that evaluate_arguments
// reads. Definitions loaded from trc.tbn win. The built-in kCommandTable is consulted only when no
// commands were loaded at all. Any other pair gets class kNumber and check 0, meaning no range
// check. Setting `ready` makes this run once, on the first evaluation.
void build_arg_defs(Runtime& rt) {
  ArgDefs& d = *rt.defs;
  for (int c = 0; c < kCommandSlots; ++c) {
    for (int a = 0; a < kArgIds; ++a) {
      std::uint8_t cls = kNumber, chk = 0;
      if (const ArgumentDefinition* def = rt.program.argument(c, a)) {
        cls = def->value_class;
        chk = def->check;
      } else if (rt.program.commands.empty() && static_cast<std::size_t>(a) < kCommandTable[c].args.size()) {
        cls = kCommandTable[c].args[a].value_class;
        chk = kCommandTable[c].args[a].check;
      }
      d.value_class[c][a] = cls;
      d.check[c][a] = chk;
    }
  }
  d.ready = true;
}

// Prefers the loaded name. The built-in name is used when the loaded one is empty or the id lies
// outside the loaded table.
std::string_view command_name_of(Runtime& rt, int cmd) {
  std::string_view n = rt.program.command_name(cmd);
  if (n.empty() && cmd >= 0 && cmd < kCommandCount) n = kCommandTable[cmd].name;
  return n;
}

// Same order as command_name_of: loaded definition, then built-in table, else an empty view for
// the error text.
std::string_view argument_name_of(Runtime& rt, int cmd, int arg) {
  if (const ArgumentDefinition* d = rt.program.argument(cmd, arg)) return d->name;
  if (cmd >= 0 && cmd < kCommandCount && static_cast<std::size_t>(arg) < kCommandTable[cmd].args.size()) {
    return kCommandTable[cmd].args[arg].name;
  }
  return {};
}

// Starts from the configured size. The hook, when set, may overwrite either value.
void screen0_size(Engine& e, int& w, int& h) {
  w = runtime_of(e)->config.screen_width;
  h = runtime_of(e)->config.screen_height;
  if (runtime_of(e)->hooks.screen_size) runtime_of(e)->hooks.screen_size(e, w, h);
}

// Range check of a class-0 value; 0 or -1 after the report.
int range_check(Engine& e, int cmd, int arg, int kind, std::int64_t v) {
  // Kind 0 is "no check". Names are built lazily, only on a failing path. Kinds 1 and 2 check only
  // a lower bound, and kind 28 allows 0..3. Kinds 26 and 27 take their bounds from screen 0. Other
  // kinds up to 28 use kRangeChecks, and kinds above 28 pass. Returns 0 or -1 after the report.
  if (kind == 0) return 0;
  Runtime& rt = *runtime_of(e);
  auto names = [&] { return std::pair{command_name_of(rt, cmd), argument_name_of(rt, cmd, arg)}; };
  switch (kind) {
    case 1:
    case 2: {
      // Kind 1 needs v >= 0 and kind 2 needs v >= 1. For example, kind 2 with v = 0 reports 101010
      // with the value 0 and the minimum 1.
      const std::int64_t min = kind == 1 ? 0 : 1;
      if (v >= min) return 0;
      auto [c, a] = names();
      errors_of(e).report_script_fmt(101010, true, c, a, v, min);
      return -1;
    }
    case 28: {
      if (v >= 0 && v <= 3) return 0;
      auto [c, a] = names();
      // Below and above the range are reported with different codes; only the upper report carries
      // the bound 3.
      if (v < 0) errors_of(e).report_script_fmt(101220, true, c, a, v);
      else errors_of(e).report_script_fmt(101210, true, c, a, v, std::int64_t{3});
      return -1;
    }
    default: break;
  }
  if (kind > 28) return 0;
  std::int64_t min = kRangeChecks[kind].min, max = kRangeChecks[kind].max;
  // These bounds follow the screen. A width of 640 gives 0..639 for kind 26, and a height of 480
  // gives 0..479 for kind 27.
  if (kind == 26 || kind == 27) {
    int w, h;
    screen0_size(e, w, h);
    min = 0;
    max = (kind == 26 ? w : h) - 1;
  }
  // The low 32 bits as an unsigned distance from the minimum.
  const std::uint32_t dist = static_cast<std::uint32_t>(v) - static_cast<std::uint32_t>(min);
  // One unsigned compare covers both bounds. With min 10 and max 20: v = 15 gives dist 5 <= 10 and
  // passes; v = 5 gives 5 - 10, which wraps to 4294967291 and fails.
  if (dist <= static_cast<std::uint32_t>(max - min)) return 0;
  auto [c, a] = names();
  // Kinds 24 and 25 have their own report codes and pass no bounds.
  if (kind == 24) errors_of(e).report_script_fmt(101020, true, c, a, v);
  else if (kind == 25) errors_of(e).report_script_fmt(101030, true, c, a, v);
  else errors_of(e).report_script_fmt(101000, true, c, a, v, min, max);
  return -1;
}

// ---- Pause gate and debug check ----------------------------------------------------

int gate_handler(Engine& e) {
  // The pause gate, installed as Program::gate for handler array 0. While paused it polls every 10
  // ms until screen 0 is active or the runtime keeps running while inactive. It then clears the
  // pause and runs the instruction through its normal handler, so the instruction is not skipped.
  Runtime& rt = *runtime_of(e);
  while (rt.paused) {
    // Without the hook the screen counts as active, so the pause ends at once.
    const bool active = rt.hooks.screen0_active ? rt.hooks.screen0_active(e) : true;
    if (rt.keep_running_inactive) {
      rt.paused = 0;
      break;
    }
    if (active) {
      // Leaving the pause: the paused time does not count for the stamps that
      // exclude pauses.
      const std::uint32_t paused_for = platform::tick_ms() - rt.pause_start;
      for (int k = 0; k < 4; ++k) {
        if (rt.excludes_pauses[k]) start_stamps(e)[k] += paused_for;
      }
      rt.paused = 0;
      break;
    }
    if (rt.hooks.drain_messages) rt.hooks.drain_messages(e);
    // Returning 1 ends the turn with the pause still set, so the gate is entered again next time.
    if (!main_loop_running(e) || quit_flag(e)) return 1;
    platform::sleep_ms(10);
  }
  // The real handler for the same instruction, taken from array 1.
  return rt.current->view.handlers[1][rt.current_index](e);
}

// Debug exit: each check records at most one corner the cursor is within 8 pixels of, as bits 1,
// 2, 4 and 8. The bits persist across checks, so visiting all four corners in any order gives 15.
// With h = 480, "bottom" means y >= 471. A "yes" (button 0) sets the quit flag.
void four_corner_check(Engine& e) {
  Runtime& rt = *runtime_of(e);
  // Without a backend there is no cursor or display to read.
  if (!backend_of(e)) return;
  int x = 0, y = 0;
  backend_of(e)->cursor_position(x, y);
  const platform::Rect d = backend_of(e)->display_bounds(0);
  const int w = d.width(), h = d.height();
  if (x <= 8 && y <= 8) rt.corners |= 1;
  else if (x <= 8 && y >= h - 9) rt.corners |= 2;
  else if (x >= w - 9 && y <= 8) rt.corners |= 4;
  else if (x >= w - 9 && y >= h - 9) rt.corners |= 8;
  if (rt.corners != 15) return;
  // Reset before asking, so answering "no" requires all four corners again.
  rt.corners = 0;
  platform::MessageBox box;
  box.caption_utf8 = "[デバッグ機能]";
  box.text_utf8 = "マウスによる画面四隅への移動を検出しました。\n\n強制的に終了します。よろしいですか？";
  box.buttons = {"はい", "いいえ"};
  box.default_button = 0;
  box.escape_button = 1;
  box.icon = platform::MessageBoxIcon::Information;
  box.owner = box_owner(e);
  if (backend_of(e)->message_box(box) == 0) quit_flag(e) = 1;
}

// ---- Run pass ------------------------------------------------------------------------

// The debug loop guard: a turn that has run past its time (or instruction budget) without
// yielding is a loop without WAIT; it is reported at the instruction now running, which
// names its file and line, and the run ends.
static bool loop_guard_tripped(Engine& e, Runtime& rt, std::uint64_t start_ms, std::uint64_t start_count) {
  // A budget of 0 disables the instruction limit, leaving only the time limit. The report gives
  // whole seconds, so 5300 ms reads as 5. It is consulted only every 1024th instruction.
  const bool over_budget =
      rt.loop_guard_instructions != 0 && rt.instruction_counter - start_count >= rt.loop_guard_instructions;
  const std::uint64_t elapsed = platform::tick_ms64() - start_ms;
  if (!over_budget && elapsed < rt.loop_guard_ms) return false;
  errors_of(e).report_script_fmt(devsupport::kLoopGuardError, true, static_cast<std::int64_t>(elapsed / 1000));
  return true;
}

// A task's turn in the pass: instructions until a handler returns non-zero or the quit flag is
// set. Kept apart from the pass (and once per debug mode) so that the loop's few values
// stay in registers across the handler calls; the common case (not paused, result 0, no
// quit, no jump) runs straight through without a taken branch besides the call, the
// return and the loop's own. (One call site for all handlers: unrolling the loop splits
// the handler sequence over several call sites, which predict worse.)
template <bool Debug>
[[gnu::noinline]] void run_instructions(Engine& e, Runtime& rt, ScriptTask& t) {
  // A reference to the atomic flag, so a quit set by a handler or another thread is seen after
  // each instruction.
  const std::atomic<std::uint8_t>& quit = quit_flag(e);
  std::int32_t idx = t.pc;
  [[maybe_unused]] std::uint64_t turn_start_ms = 0, turn_start_count = 0;
  if constexpr (Debug) {
    turn_start_ms = platform::tick_ms64();
    turn_start_count = rt.instruction_counter;
  }
  for (;;) {
    // A task that runs past its body's last instruction stays where it is.
    if (static_cast<std::uint32_t>(idx) >= t.instruction_count) [[unlikely]] return;
    const std::int32_t next = idx + 1;
    // The counter is advanced before the call. A handler that jumps overwrites it, while one that
    // does not leaves the fall-through value in place.
    t.pc = next;
    // Read by the argument evaluator, the accessors, task_line and the error locator while the
    // handler runs.
    rt.current_index = idx;
    const CommandHandler* handlers = t.view.handlers[1];
    // While paused, the runtime picks the handler array (the gate array among them); otherwise
    // array 1 runs directly.
    if (rt.paused) [[unlikely]] handlers = t.view.handlers[rt.handler_array()];
    const int r = handlers[idx](e);
    if constexpr (Debug) {
      // The counter grows only in debug mode. Its low ten bits are zero at 1024, 2048 and so on,
      // which keeps the corner and loop checks off most instructions.
      if ((++rt.instruction_counter & 1023) == 0) [[unlikely]] {
        four_corner_check(e);
        if (loop_guard_tripped(e, rt, turn_start_ms, turn_start_count)) return;
      }
    }
    // The last result was cleared before the task ran and every result so far was 0, so
    // only a non-zero one needs recording.
    if (r != 0) [[unlikely]] {
      rt.last_result = r;
      return;
    }
    if (quit) [[unlikely]] return;
    // A handler that jumped changed the program counter. The comparison is a branch the
    // processor predicts (the compiler, knowing both equal, would otherwise use the
    // loaded value), so the next instruction does not wait for the counter to come back
    // from memory.
    const std::int32_t pc = t.pc;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // Branches to `jumped` when the stored counter differs from next.
    asm goto("cmpl %0, %1\n\tjne %l2" : : "r"(pc), "r"(next) : "cc" : jumped);
#else
    if (pc != next) goto jumped;
#endif
    idx = next;
    continue;
  jumped:
    idx = pc;
  }
}

// A task without a bound body does nothing. The debug-mode flag picks one of the two
// instantiations once per turn.
void execute(Engine& e, ScriptTask& t) {
  Runtime& rt = *runtime_of(e);
  if (!t.has_file) return;
  if (rt.config.debug_mode != 0) run_instructions<true>(e, rt, t);
  else run_instructions<false>(e, rt, t);
}

// Runs the children of `node` from last to first. Each child is found by walking from the first
// child again, so a handler that unlinks or adds children cannot leave a stale iterator. If the
// list has shrunk, a missing position is skipped. The count is fixed at entry, and n = 0 runs
// nothing.
void run_node(Engine& e, NamedNode* node) {
  Runtime& rt = *runtime_of(e);
  const std::uint32_t n = node->child_count;
  for (std::uint32_t k = n; k >= 1; --k) {
    // The k-th child counting from the first, as the list stands now.
    NamedNode* c = node->first_child;
    for (std::uint32_t j = 1; j < k && c; ++j) c = c->next;
    if (!c) continue;
    TaskNode* tn = static_cast<TaskNode*>(c);
    ScriptTask& t = tn->task;
    // The two run fields must share a set bit. run_a = 1 with run_b = 2 gives 0, and the node and
    // its subtree are skipped.
    if (!(t.run_a & t.run_b)) continue;
    if (c->is_group) {
      run_node(e, c);
      continue;
    }
    // Set before the pass check, so a skipped task still becomes the current one.
    rt.current = &t;
    rt.current_node = tn;
    // Runs a task at most once per pass number, even if it is met again within the same pass.
    if (t.last_pass == pass_count(e)) continue;
    t.last_pass = pass_count(e);
    // Without the hook a message wait is dropped at once.
    if (t.message_wait) {
      if (rt.hooks.message_wait_step) rt.hooks.message_wait_step(e, t);
      else t.message_wait = 0;
      if (t.message_wait) continue;
    }
    // The wait counts down once per visit. A frame wait of 3 skips two visits and runs on the
    // third, when it reaches 0. A deadline is cleared once the tick reaches it, and the task runs
    // on that same visit.
    if (t.frame_wait) --t.frame_wait;
    if (t.deadline && platform::tick_ms() >= t.deadline) t.deadline = 0;
    if (t.frame_wait || t.deadline) continue;
    rt.last_result = 0;
    if (quit_flag(e)) continue;
    execute(e, t);
  }
}

// Frees every descendant depth-first, reading `next` before each delete. The node passed in is not
// freed, only emptied.
void delete_subtree(NamedNode* n) {
  for (NamedNode* c = n->first_child; c;) {
    NamedNode* next = c->next;
    delete_subtree(c);
    delete static_cast<TaskNode*>(c);
    c = next;
  }
  n->first_child = n->last_child = nullptr;
  n->child_count = 0;
}

}  // namespace

// ---- Runtime -----------------------------------------------------------------------------

Runtime::Runtime(Engine& e) : engine(e), defs(std::make_unique<ArgDefs>()) {
  // Every slot reports an undefined command until a handler is installed.
  commands.fill(&undefined_command);
  // Slots that do nothing, without evaluating their arguments.
  for (int id : {9, 52, 75, 78, 80, 81, 82}) commands[id] = &no_operation;
  const platform::LocalTime now = platform::local_time();
  start_time = {now.year, now.month, now.day, now.day_of_week, now.hour, now.minute, now.second, now.milliseconds};
}

// The root itself is owned by its unique_ptr; only its descendants are deleted by hand.
Runtime::~Runtime() {
  if (root) delete_subtree(root.get());
}

// The hooks capture the engine, not the runtime, and look the runtime up on each call.
std::unique_ptr<Runtime> create_runtime(Engine& engine) {
  auto rt = std::make_unique<Runtime>(engine);
  Engine* e = &engine;
  rt->program.gate = &gate_handler;
  rt->program.constant_text = [e](std::span<const std::uint8_t> code) { return eval_constant_text(*e, code); };
  rt->program.init_global_variables = [e] {
    Runtime& r = *runtime_of(*e);
    // Records 0..V exist, so V = 500 gives a table of 501 records.
    r.vars.create(static_cast<std::size_t>(r.program.variable_count) + 1);
    return apply_declarations(*e, false, 0);
  };
  rt->program.init_file_variables = [e](int file) { return apply_declarations(*e, true, file); };
  errors_of(engine).locate = [e]() -> std::optional<devsupport::ScriptLocation> {
    // Reached through the engine: the runtime may already be gone when a late report comes.
    const Runtime* raw = runtime_of(*e);
    if (!raw) return std::nullopt;
    const ScriptTask* t = raw->current;
    // No location without a current task, a bound body or a source-name table.
    if (!t || !t->has_file || raw->program.source_names.empty()) return std::nullopt;
    return devsupport::ScriptLocation{std::string(raw->program.source_name(t->script_file)),
                                      task_line(*t, raw->current_index)};
  };
  // A debug-mode callback set elsewhere is kept.
  if (!errors_of(engine).debug_mode) {
    errors_of(engine).debug_mode = [e] { return runtime_of(*e) && runtime_of(*e)->config.debug_mode != 0; };
  }
  return rt;
}

std::span<const CommandBinding> command_bindings() {
  // The runtime's own commands, gathered once from the files that define them.
  static const std::vector<CommandBinding> all = [] {
    std::vector<CommandBinding> v;
    for (std::span<const CommandBinding> part :
         {variable_command_bindings(), flow_command_bindings(), task_command_bindings(), misc_command_bindings()}) {
      v.insert(v.end(), part.begin(), part.end());
    }
    return v;
  }();
  return all;
}

void install_tables(Engine& engine) {
  // The operator tables are constant; only the machine's pointer needs setting.
  runtime_of(engine)->machine.table = &runtime_operator_table();
}

// Does nothing once a root exists. Otherwise it builds an unnamed root with two children, an
// unnamed group and the SYSTEM task, and clears the task directory.
void create_task_tree(Engine& engine) {
  Runtime& rt = *runtime_of(engine);
  if (rt.root) return;
  rt.root = std::make_unique<TaskNode>();
  rt.root->set_name("", true);
  rt.root->task.run_a = rt.root->task.run_b = 0;  // the root's record never runs
  auto* group = new TaskNode();
  group->set_name("", true);
  insert_child(rt.root.get(), group, 100);
  auto* system = new TaskNode();
  system->set_name("SYSTEM", false);
  system->task.system_mark = 1;
  insert_child(rt.root.get(), system, 100);
  rt.system_node = system;
  rt.task_dir.clear();
}

// Points the SYSTEM task at a label: binds the label's body, then sets the counter and the open
// block and loop depths from the label. Returns -1 for an index outside the label table or a body
// that fails to load.
int start_system_task(Engine& engine, int label_index) {
  Runtime& rt = *runtime_of(engine);
  if (!rt.root) create_task_tree(engine);
  const auto& labels = rt.program.labels.labels;
  if (label_index < 0 || static_cast<std::size_t>(label_index) >= labels.size()) return -1;
  const Label& l = labels[label_index];
  ScriptTask& t = rt.system_node->task;
  if (bind_task_file(engine, t, l.file) < 0) return -1;
  t.pc = l.instruction;
  t.block_depth = l.block_depth;
  t.loop_depth = l.loop_depth;
  return 0;
}

int run_pass(Engine& engine) {
  Runtime& rt = *runtime_of(engine);
  if (!rt.root) return 0;
  // Ended nodes are freed only when no pass is running, since a nested pass may be started from a
  // handler still running inside an outer pass. Current pointers to a freed node are cleared
  // first.
  if (rt.pass_depth == 0 && !rt.graveyard.empty()) {
    // Nodes unlinked in earlier passes: no pass can reach them any more.
    for (const auto& n : rt.graveyard) {
      if (rt.current_node == n.get()) {
        rt.current_node = nullptr;
        rt.current = nullptr;
      }
    }
    rt.graveyard.clear();
  }
  ++rt.pass_depth;
  run_node(engine, rt.root.get());
  --rt.pass_depth;
  return 0;
}

// Safe to call with no runtime. It frees the ended nodes and every descendant of the root; the
// root itself stays.
void shutdown_runtime(Engine& engine) {
  if (!runtime_of(engine)) return;
  Runtime& rt = *runtime_of(engine);
  rt.current = nullptr;
  rt.current_node = nullptr;
  rt.graveyard.clear();
  if (rt.root) delete_subtree(rt.root.get());
}

// Loads the body on demand and copies its views into the task. The bound records are used only
// when the body has been bound. The inner arrays never move once filled, so the stored pointer
// stays valid. expression_size later bounds every argument's offset and length.
int bind_task_file(Engine& engine, ScriptTask& task, int file) {
  ScriptFile* f = load_body(engine, file);
  if (!f) {
    // The task cannot go on without its body.
    errors_of(engine).report_script_fmt(104060, true, std::string_view(body_file_name(file)));
    return -1;
  }
  task.view = f->view();
  const auto& bound = runtime_of(engine)->program.bound;
  task.bound = static_cast<std::size_t>(file) < bound.size() && !bound[static_cast<std::size_t>(file)].empty()
                   ? bound[static_cast<std::size_t>(file)].data()
                   : nullptr;
  task.instruction_count = f->count;
  task.expression_size = static_cast<std::uint32_t>(f->expressions.size());
  task.script_file = static_cast<std::uint16_t>(file);
  task.has_file = true;
  return 0;
}

int task_line(const ScriptTask& task, std::int32_t index) {
  if (!task.has_file || index < 0 || static_cast<std::uint32_t>(index) >= task.instruction_count) return 1;
  return task.view.lines[index];
}

// Unlinks the node but keeps it allocated in the graveyard until the next outermost run_pass, so
// pointers to it stay valid for the rest of this pass. The root, having no parent, is never ended.
void end_task(Engine& engine, TaskNode* node) {
  Runtime& rt = *runtime_of(engine);
  if (!node->parent) return;
  unlink_child(node);
  node->parent = nullptr;
  rt.graveyard.emplace_back(node);
}

// ---- Command table ---------------------------------------------------------------------

void install_handler(Engine& engine, int id, CommandHandler handler) {
  // An id outside the slots or a null handler is ignored, and the slot keeps its handler.
  if (id < 0 || id >= kCommandSlots || !handler) return;
  runtime_of(engine)->commands[id] = handler;
}

// With no runtime or no main-window hook the box has no owner.
platform::WindowId box_owner(Engine& engine) {
  const Runtime* rt = runtime_of(engine);
  return rt && rt->hooks.main_window ? rt->hooks.main_window(engine) : platform::kNoWindow;
}

void install_commands(Engine& engine, std::span<const CommandBinding> bindings) {
  for (const CommandBinding& b : bindings) install_handler(engine, b.id, b.handler);
}

CommandHandler command_handler(const Engine& engine, int id) {
  // Ids outside the table resolve to the undefined-command handler, never to a null pointer.
  if (id < 0 || id >= kCommandSlots) return &undefined_command;
  return runtime_of(engine)->commands[id];
}

int undefined_command(Engine& engine) {
  // The -1 ends the running task's turn.
  errors_of(engine).report_script_fmt(900050, true);
  return -1;
}

// ---- Argument evaluation -------------------------------------------------------------------

int evaluate_arguments(Engine& e, int command_id) {
  // Evaluates the current instruction's arguments into slots 1..n. Slot 0 is unused because
  // position 0 marks an absent id. Each argument's class decides the path: raw ones are left
  // unevaluated, text ones are evaluated to text, and number ones are evaluated to integers and
  // range-checked. It stops at the first failure and returns -1.
  Runtime& rt = *runtime_of(e);
  ScriptTask& t = *rt.current;
  if (!rt.defs->ready) build_arg_defs(rt);
  // An id outside the slots uses row 0's definitions.
  const int cmd = command_id >= 0 && command_id < kCommandSlots ? command_id : 0;
  // Clearing the map makes any argument id not given in this instruction read as absent.
  std::memset(rt.arg_pos.data(), 0, rt.arg_pos.size());
  const int idx = rt.current_index;
  const int n = t.view.arg_counts[idx];
  const ArgumentRecord* recs = t.view.first_args[idx];
  rt.arg_count = n;
  const auto& classes = rt.defs->value_class[cmd];
  const auto& checks = rt.defs->check[cmd];
  for (int i = 1; i <= n; ++i) {
    const ArgumentRecord& r = recs[i - 1];
    ArgSlot& s = rt.args[i];
    s.id = r.id;
    s.form = r.form;
    s.op = r.op;
    s.length = r.length;
    s.offset = r.offset;
    s.value = 0;
    s.ref = VarRef{};
    // If an id appears twice, the later position wins. Ids at or past kArgIds cannot be looked up
    // by id.
    if (r.id < kArgIds) rt.arg_pos[r.id] = static_cast<std::uint8_t>(i);
    // The sum is taken in 64 bits, so two offsets near 2^31 cannot overflow the bounds test.
    const bool in_bounds = r.offset >= 0 && r.length >= 0 &&
                           static_cast<std::uint64_t>(r.offset) + static_cast<std::uint64_t>(r.length) <=
                               t.expression_size;
    s.raw = in_bounds ? t.view.expressions + r.offset : nullptr;
    const int cls = r.id < kArgIds ? classes[r.id] : static_cast<std::uint8_t>(kNumber);
    // Raw arguments are never evaluated here. An out-of-bounds one is not an error, only a null
    // `raw`.
    if (cls == kRaw) continue;
    if (!in_bounds) {
      errors_of(e).report_script_fmt(900030, true, static_cast<std::int64_t>(0));
      return -1;
    }
    const std::uint32_t len = static_cast<std::uint32_t>(r.length);
    if (cls == kTextArg) {
      // GOSUB always gets the plain text form.
      const int form = (r.form == kFormTextFloat && cmd != kCmdGosub) ? kFormTextFloat : kFormText;
      if (eval_as_text(e, s.raw, len, form, s.text) < 0) return -1;
      // The machine's record names the variable the expression referred to; the store functions
      // write through it.
      s.ref = rt.machine.record.ref;
      continue;
    }
    int st = 0;
    s.value = (r.form == kFormFloat || r.form == kFormTextFloat) ? eval_float_as_int(e, s.raw, len, &st)
                                                                 : eval_as_int(e, s.raw, len, &st);
    if (st < 0) return -1;
    s.ref = rt.machine.record.ref;
    // Only ids inside the table are range-checked.
    if (r.id < kArgIds && range_check(e, cmd, r.id, checks[r.id], s.value) < 0) return -1;
  }
  return 0;
}

namespace {
// Position 0 means "not given"; a bad id is also null.
inline const ArgSlot* slot_of(const Engine& e, int id) {
  if (id < 0 || id >= kArgIds) return nullptr;
  const Runtime& rt = *runtime_of(e);
  const int pos = rt.arg_pos[id];
  return pos ? &rt.args[pos] : nullptr;
}
}  // namespace

bool arg_given(const Engine& e, int id) { return slot_of(e, id) != nullptr; }
std::int64_t arg_int(const Engine& e, int id) {
  const ArgSlot* s = slot_of(e, id);
  return s ? s->value : 0;
}
// Unlike arg_int, this lets a missing argument take a value other than 0.
std::int64_t arg_int_or(const Engine& e, int id, std::int64_t fallback) {
  const ArgSlot* s = slot_of(e, id);
  return s ? s->value : fallback;
}
std::string_view arg_text(const Engine& e, int id) {
  const ArgSlot* s = slot_of(e, id);
  return s ? std::string_view(s->text) : std::string_view();
}
int arg_operator(const Engine& e, int id) {
  const ArgSlot* s = slot_of(e, id);
  return s ? s->op : 0;
}
int arg_form(const Engine& e, int id) {
  const ArgSlot* s = slot_of(e, id);
  return s ? s->form : 0;
}
VarRef arg_var(const Engine& e, int id) {
  const ArgSlot* s = slot_of(e, id);
  return s ? s->ref : VarRef{};
}
RawExpression arg_raw(const Engine& e, int id) {
  const ArgSlot* s = slot_of(e, id);
  // Empty when the argument is absent or its code lay outside the expression area.
  if (!s || !s->raw) return RawExpression{};
  return RawExpression{s->raw, static_cast<std::uint32_t>(s->length), s->form, s->op};
}

// A null code yields 0 with status 0. Float forms are converted to an integer.
std::int64_t eval_int(Engine& e, const RawExpression& raw, int* status) {
  if (!raw.code) {
    if (status) *status = 0;
    return 0;
  }
  return (raw.form == kFormFloat || raw.form == kFormTextFloat) ? eval_float_as_int(e, raw.code, raw.length, status)
                                                                : eval_as_int(e, raw.code, raw.length, status);
}
double eval_float(Engine& e, const RawExpression& raw, int* status) {
  if (!raw.code) {
    if (status) *status = 0;
    return 0.0;
  }
  return (raw.form == kFormFloat || raw.form == kFormTextFloat) ? eval_as_float(e, raw.code, raw.length, status)
                                                                : eval_int_as_float(e, raw.code, raw.length, status);
}
int eval_text(Engine& e, const RawExpression& raw, std::string& out) {
  if (!raw.code) {
    out.clear();
    return 0;
  }
  return eval_as_text(e, raw.code, raw.length, raw.form == kFormTextFloat ? kFormTextFloat : kFormText, out);
}

namespace {
// Writes through the variable the argument referred to. Variable 0, or a user variable that does
// not exist, does nothing and returns 0. Numbers below kFirstUserVariable are system variables and
// go to their setter. User variables dispatch on the value kind to the record overloads.
int store_value(Engine& e, int id, const SysValue& value) {
  const VarRef r = arg_var(e, id);
  if (r.variable == 0) return 0;  // the argument named no variable
  Runtime& rt = *runtime_of(e);
  if (r.variable < kFirstUserVariable) return sysvar_assign(e, r.variable, r.element, value, 0);
  if (!rt.vars.exists(r.variable)) return 0;
  VariableRecord& v = rt.vars[r.variable];
  switch (value.kind) {
    case kInteger: return store_int(e, v, r.element, value.i);
    case kFloat: return store_float(e, v, r.element, value.f);
    default: return store_text(e, v, r.element, value.text);
  }
}
}  // namespace

int store_int(Engine& e, int id, std::int64_t value) {
  SysValue v;
  v.i = value;
  v.kind = kInteger;
  return store_value(e, id, v);
}
int store_float(Engine& e, int id, double value) {
  SysValue v;
  v.f = value;
  v.kind = kFloat;
  return store_value(e, id, v);
}
int store_text(Engine& e, int id, std::string_view value) {
  SysValue v;
  v.text = value;
  v.kind = kText;
  return store_value(e, id, v);
}

// 0 for system variables, for no variable and for a missing user variable; otherwise the record's
// type.
int arg_var_type(const Engine& e, int id) {
  const VarRef r = arg_var(e, id);
  if (r.variable < kFirstUserVariable || !runtime_of(e)->vars.exists(r.variable)) return 0;
  return runtime_of(e)->vars[r.variable].type;
}

ScriptTask* current_task(Engine& e) { return runtime_of(e)->current; }
NamedNode* current_task_node(Engine& e) { return runtime_of(e)->current_node; }
int current_instruction(const Engine& e) { return runtime_of(e)->current_index; }
std::uint16_t current_instruction_word(const Engine& e) {
  const Runtime& rt = *runtime_of(e);
  // 0 when no task is current.
  return rt.current ? rt.current->view.words[rt.current_index] : 0;
}

// ---- Registry --------------------------------------------------------------------------------

void set_sysvar_int_getter(Engine& e, int n, SysIntGetter g) {
  // Only numbers 0..999 are stored; any other number is ignored.
  if (n >= 0 && n < 1000) runtime_of(e)->sysvars.int_getters[n] = g;
}
void set_sysvar_float_getter(Engine& e, int n, SysFloatGetter g) {
  if (n >= 0 && n < 1000) runtime_of(e)->sysvars.float_getters[n] = g;
}
void set_sysvar_text_getter(Engine& e, int n, SysTextGetter g) {
  if (n >= 0 && n < 1000) runtime_of(e)->sysvars.text_getters[n] = g;
}
void set_sysvar_setter(Engine& e, int n, SysSetter s) {
  if (n >= 0 && n < 1000) runtime_of(e)->sysvars.setters[n] = s;
}

}  // namespace tr::script
