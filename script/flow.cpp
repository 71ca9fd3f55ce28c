// Flow control: jumps and calls to labels, conditional blocks (also while-style),
// counted loops, label test and input switches.

#include <algorithm>

#include "script/command_table.h"
#include "script/runtime.h"

namespace tr::script {

namespace {

std::string_view name_of(Engine& e, int cmd) {
  std::string_view n = runtime_of(e)->program.command_name(cmd);
  return n.empty() ? kCommandTable[cmd].name : n;
}

// Reports message 101600 with the command's name twice and 64 as the depth figure, and always
// returns -1 so a handler can return the result directly.
int too_deep(Engine& e, int cmd) {
  errors_of(e).report_script_fmt(101600, true, name_of(e, cmd), name_of(e, cmd), std::int64_t{64});
  return -1;
}

// Reports message 101300 with the failing command's name twice and then the name of the command
// that should have opened the structure; always returns -1.
int not_open(Engine& e, int cmd, int opening) {
  errors_of(e).report_script_fmt(101300, true, name_of(e, cmd), name_of(e, cmd), name_of(e, opening));
  return -1;
}

// Callers pass an empty name when no label text is known, as with a missing argument or an
// out-of-range label index.
int label_missing(Engine& e, std::string_view name) {
  errors_of(e).report_script_fmt(108180, true, name);
  return -1;
}

// Moves the task into another script body when the target lies there.
int reach(Engine& e, ScriptTask& t, int file) {
  // Only rebinds when the task has no file bound or the target label lies in another script body;
  // otherwise nothing changes and 0 is returned.
  if (t.has_file && t.script_file == file) return 0;
  return bind_task_file(e, t, file);
}

// Bounds-checked lookup: a negative index, such as a failed find returning -1, or one past the end
// gives null rather than reading outside the label list.
const Label* label_at(Engine& e, int index) {
  const auto& labels = runtime_of(e)->program.labels.labels;
  return index >= 0 && static_cast<std::size_t>(index) < labels.size() ? &labels[index] : nullptr;
}

// Argument records and their count for the instruction being run, selected by the runtime's
// current_index.
const ArgumentRecord* records(Runtime& rt) { return rt.current->view.first_args[rt.current_index]; }
int record_count(Runtime& rt) { return rt.current->view.arg_counts[rt.current_index]; }

// Integer value of an argument record's expression in its own form; -1 in `st` after a
// failure.
std::int64_t record_int(Engine& e, const ArgumentRecord& r, int& st) {
  const ScriptTask& t = *runtime_of(e)->current;
  // The sum is formed in 64 bits so that two large int32 fields cannot overflow before the
  // comparison with the expression area's size.
  if (r.offset < 0 || r.length < 0 ||
      static_cast<std::uint64_t>(r.offset) + static_cast<std::uint64_t>(r.length) > t.expression_size) {
    errors_of(e).report_script_fmt(900030, true, static_cast<std::int64_t>(0));
    st = -1;
    return 0;
  }
  const std::uint8_t* code = t.view.expressions + r.offset;
  const std::uint32_t len = static_cast<std::uint32_t>(r.length);
  // Float forms are evaluated with float arithmetic and then converted to an integer; every other
  // form uses integer arithmetic.
  return (r.form == kFormFloat || r.form == kFormTextFloat) ? eval_float_as_int(e, code, len, &st)
                                                            : eval_as_int(e, code, len, &st);
}

int cmd_goto(Engine& e) {
  Runtime& rt = *runtime_of(e);
  ScriptTask& t = *rt.current;
  // A GOTO without arguments is reported as a missing label with an empty name.
  if (record_count(rt) < 1) return label_missing(e, {});
  const ArgumentRecord& r = records(rt)[0];
  int label;
  // A label bound at load is used directly; otherwise the argument is evaluated as text and the
  // label is looked up by that name.
  if (r.resolved()) {
    label = r.label();
  } else {
    if (r.offset < 0 || r.length < 0 ||
        static_cast<std::uint64_t>(r.offset) + static_cast<std::uint64_t>(r.length) > t.expression_size) {
      errors_of(e).report_script_fmt(900030, true, static_cast<std::int64_t>(0));
      return -1;
    }
    std::string name;
    if (eval_as_text(e, t.view.expressions + r.offset, static_cast<std::uint32_t>(r.length), kFormText, name) < 0) {
      return -1;
    }
    label = rt.program.labels.find(name);
    if (label < 0) return label_missing(e, name);
  }
  const Label* l = label_at(e, label);
  if (!l) return label_missing(e, {});
  // Labels carry their depths from the start of the enclosing subroutine; inside a call
  // the depths saved at the call come on top.
  int blocks = l->block_depth, loops = l->loop_depth;
  // Frame call_depth-1 holds the depths saved by the GOSUB. For example, a label at block depth 2,
  // reached inside a call made at block depth 3, gives 5.
  if (t.call_depth > 0) {
    const CallFrame& f = t.call(t.call_depth - 1);
    blocks += f.block_depth;
    loops += f.loop_depth;
  }
  // Both depths are checked before being narrowed to uint8 and stored, so at most 63 open blocks
  // and 63 open loops are allowed.
  if (blocks > 63) return too_deep(e, kCmdIf);
  if (loops >= 64) return too_deep(e, kCmdLoop);
  t.block_depth = static_cast<std::uint8_t>(blocks);
  t.loop_depth = static_cast<std::uint8_t>(loops);
  // The target instruction is set first; reach then moves the task into the label's file when it
  // lies in another body.
  t.pc = l->instruction;
  return reach(e, t, l->file) < 0 ? -1 : 0;
}

// Fills a value set from the running instruction's arguments: integers from ids
// first_int + 1.., floats (raw) from first_float + 1.., texts from first_text + 1...
int fill_values(Engine& e, ValueSet& v, int first_int, int first_float, int first_text) {
  // Counts above 16 are clamped, and slots 1 to 16 are used (slot 0 never). Each slot whose
  // argument is absent is reset to 0, 0.0 or empty text, so values from an earlier call do not
  // remain.
  const ValueCounts c = decode_value_counts(current_instruction_word(e));
  v.int_count = static_cast<std::uint8_t>(std::min(c.ints, 16));
  v.float_count = static_cast<std::uint8_t>(std::min(c.floats, 16));
  v.text_count = static_cast<std::uint8_t>(std::min(c.texts, 16));
  for (int i = 1; i <= 16; ++i) {
    const bool gi = i <= v.int_count && arg_given(e, first_int + i);
    v.ints[i] = gi ? arg_int(e, first_int + i) : 0;
    v.int_given[i] = gi;
    const bool gf = i <= v.float_count && arg_given(e, first_float + i);
    int st = 0;
    v.floats[i] = gf ? eval_float(e, arg_raw(e, first_float + i), &st) : 0.0;
    // A failing float evaluation returns at once, leaving this and later slots as they were.
    if (st < 0) return -1;
    v.float_given[i] = gf;
    const bool gt = i <= v.text_count && arg_given(e, first_text + i);
    if (gt) v.texts[i].assign(arg_text(e, first_text + i));
    else v.texts[i].clear();
    v.text_given[i] = gt;
  }
  return 0;
}

int cmd_gosub(Engine& e) {
  Runtime& rt = *runtime_of(e);
  ScriptTask& t = *rt.current;
  if (evaluate_arguments(e, kCmdGosub) < 0) return -1;
  const int d = t.call_depth;
  // The depth is checked before frame d+1 is touched, so at most 63 nested calls are made.
  if (d >= 63) return too_deep(e, kCmdGosub);
  // With first ids 0, 16 and 32, GOSUB parameters come from argument ids 1 to 16 for integers, 17
  // to 32 for floats and 33 to 48 for texts.
  if (fill_values(e, t.call(d + 1).params, 0, 16, 32) < 0) return -1;
  int label = 0;
  for (int i = 0; i < record_count(rt); ++i) {
    // A record with id 0 may carry a label bound at load. Label index 0 counts as none found, so a
    // label at index 0 is only reached through the name lookup.
    if (records(rt)[i].id == 0) {
      label = records(rt)[i].gosub_label();
      break;
    }
  }
  if (label == 0) {
    const std::string_view name = arg_text(e, 0);
    label = rt.program.labels.find(name);
    if (label < 0) return label_missing(e, name);
  }
  const Label* l = label_at(e, label);
  if (!l) return label_missing(e, arg_text(e, 0));
  // Frame d keeps the return point, which is the instruction after GOSUB, together with the
  // depths. RETURN and GOTO inside the call read this frame, while the parameters were written to
  // frame d+1.
  CallFrame& back = t.call(d);
  back.return_pc = rt.current_index + 1;
  back.return_file = t.script_file;
  back.call_line = task_line(t, rt.current_index);
  back.block_depth = t.block_depth;
  back.loop_depth = t.loop_depth;
  t.call_depth = static_cast<std::uint8_t>(d + 1);
  t.pc = l->instruction;
  return reach(e, t, l->file) < 0 ? -1 : 0;
}

int cmd_return(Engine& e) {
  Runtime& rt = *runtime_of(e);
  ScriptTask& t = *rt.current;
  if (evaluate_arguments(e, kCmdReturn) < 0) return -1;
  const int d = t.call_depth;
  // At depth 0 a task with system_mark set reports RETURN without GOSUB; any other task is ended,
  // and -1 is returned.
  if (d == 0) {
    if (t.system_mark) return not_open(e, kCmdReturn, kCmdGosub);
    // Returning from the top ends the task.
    end_task(e, rt.current_node);
    return -1;
  }
  CallFrame& f = t.call(d - 1);
  // With first ids -1, 15 and 31, return values are taken from argument ids 0 to 15, 16 to 31 and
  // 32 to 47, and are stored in the caller's frame.
  if (fill_values(e, f.returns, -1, 15, 31) < 0) return -1;
  t.call_depth = static_cast<std::uint8_t>(d - 1);
  t.pc = f.return_pc;
  return reach(e, t, f.return_file) < 0 ? -1 : 0;
}

int cmd_if(Engine& e) {
  Runtime& rt = *runtime_of(e);
  ScriptTask& t = *rt.current;
  const int n = record_count(rt);
  const ArgumentRecord* r = records(rt);
  // The frame is filled at the current depth. The lengths of records 1 and 2 hold the jump targets
  // for the next branch and for the block's end.
  BlockFrame& f = t.blocks[t.block_depth];
  f.opening = rt.current_index;
  f.loop_depth = t.loop_depth;
  f.end_target = n >= 3 ? r[2].length : 0;
  if (t.block_depth + 1 > 63) return too_deep(e, kCmdIf);
  ++t.block_depth;
  int st = 0;
  const std::int64_t cond = n >= 1 ? record_int(e, r[0], st) : 0;
  if (st < 0) return -1;
  // A true condition falls through into the branch. A false one jumps to the next branch, or to
  // the end when there is no next branch (0).
  if (cond) return 0;
  const std::int32_t next = n >= 2 ? r[1].length : 0;
  t.pc = next ? next : f.end_target;
  return 0;
}

int cmd_elseif(Engine& e) {
  Runtime& rt = *runtime_of(e);
  ScriptTask& t = *rt.current;
  if (t.block_depth == 0) return not_open(e, kCmdElseIf, kCmdIf);
  const int n = record_count(rt);
  // An ELSEIF without a condition falls through like a true one.
  if (n == 0) return 0;
  const ArgumentRecord* r = records(rt);
  int st = 0;
  const std::int64_t cond = record_int(e, r[0], st);
  if (st < 0) return -1;
  if (cond) return 0;
  const std::int32_t next = n >= 2 ? r[1].length : 0;
  t.pc = next ? next : t.blocks[t.block_depth - 1].end_target;
  return 0;
}

int cmd_else(Engine& e) {
  ScriptTask& t = *runtime_of(e)->current;
  if (t.block_depth == 0) return not_open(e, kCmdElse, kCmdIf);
  // ELSE is left by jumping to the end target of the innermost open block.
  t.pc = t.blocks[t.block_depth - 1].end_target;
  return 0;
}

// IF and ELSEIF specialised at load: the jump targets read once, the condition decoded
// (see run_fast_int). A condition the decoded form cannot compute exactly goes to the
// machine, as in cmd_if; that path is a tail call, so the common path needs no stack
// frame. `b.next` holds the target taken when the condition is 0.
[[gnu::noinline]] int machine_branch(Engine& e, std::int32_t if_false) {
  int st = 0;
  const std::int64_t cond = record_int(e, records(*runtime_of(e))[0], st);
  if (st < 0) return -1;
  if (cond) return 0;
  // ELSEIF without a next branch (0) goes to the end of the innermost block.
  ScriptTask& t = *runtime_of(e)->current;
  // A zero if_false target means no next branch was bound, so the jump goes to the end of the
  // innermost block.
  t.pc = if_false ? if_false : t.blocks[t.block_depth - 1].end_target;
  return 0;
}

template <FastShape S, char Op>
int if_bound(Engine& e) {
  Runtime& rt = *runtime_of(e);
  ScriptTask& t = *rt.current;
  const std::int32_t idx = rt.current_index;
  const BoundInstruction& b = t.bound[idx];
  BlockFrame& f = t.blocks[t.block_depth];
  f.opening = idx;
  f.loop_depth = t.loop_depth;
  f.end_target = b.end;
  if (t.block_depth + 1 > 63) [[unlikely]] return too_deep(e, kCmdIf);
  ++t.block_depth;
  std::int64_t cond;
  // A changed variables generation means the bound record pointers may be stale, so the machine
  // evaluates instead; a variable that is not a usable integer also falls back.
  if (b.generation != rt.vars.generation() || !fast::eval<S, Op>(b.expr, cond)) [[unlikely]] {
    return machine_branch(e, b.next);
  }
  // No fallback to the end is needed here, because specialise_flow already put the end target into
  // b.next when there was no next branch.
  if (!cond) t.pc = b.next;
  return 0;
}

template <FastShape S, char Op>
int elseif_bound(Engine& e) {
  Runtime& rt = *runtime_of(e);
  ScriptTask& t = *rt.current;
  if (t.block_depth == 0) [[unlikely]] return not_open(e, kCmdElseIf, kCmdIf);
  const BoundInstruction& b = t.bound[rt.current_index];
  std::int64_t cond;
  if (b.generation != rt.vars.generation() || !fast::eval<S, Op>(b.expr, cond)) [[unlikely]] {
    return machine_branch(e, b.next);
  }
  if (cond) return 0;
  t.pc = b.next ? b.next : t.blocks[t.block_depth - 1].end_target;
  return 0;
}

// n = argument 0, 1 when absent.
int count_argument(Engine& e, int cmd, std::int64_t& n) {
  if (evaluate_arguments(e, cmd) < 0) return -1;
  n = arg_int_or(e, 0, 1);
  return 0;
}

int cmd_ifbreak(Engine& e) {
  ScriptTask& t = *runtime_of(e)->current;
  std::int64_t n;
  if (count_argument(e, kCmdIfBreak, n) < 0) return -1;
  if (n <= 0) return 0;
  if (n > t.block_depth) return not_open(e, kCmdIfBreak, kCmdIf);
  // The target block stays open, to be closed by its IFEND. For example, with depth 3 and n=2 the
  // depth becomes 2, the jump goes to the end target of frame 1, and the IFEND there lowers the
  // depth to 1.
  t.block_depth = static_cast<std::uint8_t>(t.block_depth - n + 1);
  const BlockFrame& f = t.blocks[t.block_depth - 1];
  t.pc = f.end_target;
  t.loop_depth = f.loop_depth;
  return 0;
}

int cmd_ifcontinue(Engine& e) {
  ScriptTask& t = *runtime_of(e)->current;
  std::int64_t n;
  if (count_argument(e, kCmdIfContinue, n) < 0) return -1;
  if (n <= 0) return 0;
  if (n > t.block_depth) return not_open(e, kCmdIfContinue, kCmdIf);
  // The jump goes back to the IF instruction itself, and the depth drops below that block so that
  // rerunning the IF reopens it in the same slot. With depth 3 and n=1 this is frame 2, with the
  // depth set to 2.
  const BlockFrame& f = t.blocks[t.block_depth - n];
  t.pc = f.opening;
  t.loop_depth = f.loop_depth;
  t.block_depth = static_cast<std::uint8_t>(t.block_depth - n);
  return 0;
}

int cmd_ifend(Engine& e) {
  ScriptTask& t = *runtime_of(e)->current;
  const int d = t.block_depth;
  if (d == 0) [[unlikely]] return not_open(e, kCmdIfEnd, kCmdIf);
  t.block_depth = static_cast<std::uint8_t>(d - 1);
  // The end target is cleared when the block closes.
  t.blocks[d - 1].end_target = 0;
  return 0;
}

int cmd_loop(Engine& e) {
  Runtime& rt = *runtime_of(e);
  ScriptTask& t = *rt.current;
  if (evaluate_arguments(e, kCmdLoop) < 0) return -1;
  const int n = record_count(rt);
  LoopFrame& f = t.loops[t.loop_depth];
  // The loop's head is the instruction after LOOP. The count starts at 1, and a limit of -1 never
  // ends at LOOPEND. With limit 3, successive LOOPENDs raise the count 1→2 and 2→3 and then leave,
  // so the body runs three times.
  f.head = rt.current_index + 1;
  f.block_depth = t.block_depth;
  f.exit_target = n >= 2 ? records(rt)[1].length : 0;
  f.count = 1;
  f.limit = arg_int(e, 0);
  if (t.loop_depth + 1 >= 64) return too_deep(e, kCmdLoop);
  ++t.loop_depth;
  if (f.limit == 0) {
    // The body is skipped: the LOOPEND reached at the exit leaves at once.
    f.count = 0;
    t.pc = f.exit_target;
  }
  return 0;
}

int cmd_loopend(Engine& e) {
  ScriptTask& t = *runtime_of(e)->current;
  const int d = t.loop_depth;
  if (d == 0) [[unlikely]] {
    errors_of(e).report_script_fmt(108120, true);
    return -1;
  }
  LoopFrame& f = t.loops[d - 1];
  // Any limit other than -1 ends the loop once count reaches it, including negative ones. When it
  // ends, the frame is cleared and execution continues after LOOPEND.
  if (f.limit != -1 && f.count >= f.limit) [[unlikely]] {
    t.loop_depth = static_cast<std::uint8_t>(d - 1);
    f.count = f.limit = 0;
    f.head = 0;
    return 0;
  }
  ++f.count;
  t.pc = f.head;
  // Going back to the head restores the block depth of the loop's start, dropping IF blocks opened
  // in the body that were never closed.
  t.block_depth = f.block_depth;
  return 0;
}

int leave_loops(Engine& e, int cmd, bool reset) {
  ScriptTask& t = *runtime_of(e)->current;
  std::int64_t n;
  if (count_argument(e, cmd, n) < 0) return -1;
  if (n <= 0) return 0;
  if (n > t.loop_depth) return not_open(e, cmd, kCmdLoop);
  // As in IFBREAK, the target loop stays open and the jump goes to its exit target.
  t.loop_depth = static_cast<std::uint8_t>(t.loop_depth - n + 1);
  LoopFrame& f = t.loops[t.loop_depth - 1];
  t.pc = f.exit_target;
  t.block_depth = f.block_depth;
  // LOOPCONTINUE keeps the count, so the LOOPEND it reaches counts and repeats as usual.
  if (reset) f.count = f.limit = 0;  // the LOOPEND reached next leaves this loop
  return 0;
}
int cmd_loopbreak(Engine& e) { return leave_loops(e, kCmdLoopBreak, true); }
int cmd_loopcontinue(Engine& e) { return leave_loops(e, kCmdLoopContinue, false); }

int cmd_labelexist(Engine& e) {
  if (evaluate_arguments(e, kCmdLabelExist) < 0) return -1;
  const bool found = runtime_of(e)->program.labels.find(arg_text(e, 0)) >= 0;
  // The result is stored as 1.0 or 0.0, and only when argument 1 is given.
  if (arg_given(e, 1)) return store_float(e, 1, found ? 1.0 : 0.0) < 0 ? -1 : 0;
  return 0;
}

int cmd_inputswitch(Engine& e) {
  Runtime& rt = *runtime_of(e);
  if (evaluate_arguments(e, kCmdInputSwitch) < 0) return -1;
  for (int k = 0; k < 3; ++k) {
    if (!arg_given(e, k)) continue;
    // Each of the three switches is optional. Its value is truncated to 8 bits and goes to the
    // hook when one is set, otherwise to the runtime's own array.
    const std::uint8_t v = static_cast<std::uint8_t>(arg_int(e, k));
    if (rt.hooks.set_input_switch) rt.hooks.set_input_switch(e, k, v);
    else rt.input_switches[k] = v;
  }
  return 0;
}

}  // namespace

CommandHandler specialise_flow(Engine& e, CommandHandler installed, const ScriptFile& body, std::size_t index,
                               BoundInstruction& out) {
  // Only IF and ELSEIF are specialised. nullptr keeps the installed handler, as it does for
  // float-form conditions, out-of-range code and shapes the decoder cannot handle.
  const bool is_if = installed == &cmd_if;
  if (!is_if && installed != &cmd_elseif) return nullptr;
  const int n = body.arg_counts[index];
  if (n < 1) return nullptr;
  const ArgumentRecord* r = body.first_args[index];
  const ArgumentRecord& c = r[0];
  if (c.form == kFormFloat || c.form == kFormTextFloat || c.offset < 0 || c.length < 0 ||
      static_cast<std::uint64_t>(c.offset) + static_cast<std::uint64_t>(c.length) > body.expressions.size()) {
    return nullptr;
  }
  if (!decode_fast_int(body.expressions.data() + c.offset, static_cast<std::uint32_t>(c.length), out.expr) ||
      !resolve_fast_int(runtime_of(e)->vars, out.expr)) {
    return nullptr;
  }
  // The generation is recorded so that the bound handlers fall back to the machine once the
  // variables change.
  out.generation = runtime_of(e)->vars.generation();
  out.next = n >= 2 ? r[1].length : 0;
  if (is_if) {
    out.end = n >= 3 ? r[2].length : 0;
    if (!out.next) out.next = out.end;
  }
  // Comparison and logical operators get their own instantiation of the handler, and every other
  // operator uses the kAnyOp form, which switches at run time.
  return fast::with_form<fast::ComparisonOps>(out.expr, [&]<FastShape S, char Op>() -> CommandHandler {
    return is_if ? &if_bound<S, Op> : &elseif_bound<S, Op>;
  });
}

std::span<const CommandBinding> flow_command_bindings() {
  // The generic handler for each flow command; specialise_flow may later replace the IF and ELSEIF
  // entries for individual instructions.
  static constexpr CommandBinding kBindings[] = {
      {kCmdGoto, &cmd_goto},
      {kCmdGosub, &cmd_gosub},
      {kCmdReturn, &cmd_return},
      {kCmdIf, &cmd_if},
      {kCmdElseIf, &cmd_elseif},
      {kCmdElse, &cmd_else},
      {kCmdIfBreak, &cmd_ifbreak},
      {kCmdIfContinue, &cmd_ifcontinue},
      {kCmdIfEnd, &cmd_ifend},
      {kCmdLoop, &cmd_loop},
      {kCmdLoopBreak, &cmd_loopbreak},
      {kCmdLoopContinue, &cmd_loopcontinue},
      {kCmdLoopEnd, &cmd_loopend},
      {kCmdLabelExist, &cmd_labelexist},
      {kCmdInputSwitch, &cmd_inputswitch},
  };
  return kBindings;
}

}  // namespace tr::script
