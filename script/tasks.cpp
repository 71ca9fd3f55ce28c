// Task commands (TASK, TASKEND, WAIT) and the task-state text.

#include "core/named_tree.h"
#include "core/sjis.h"
#include "platform/platform.h"
#include "script/command_table.h"
#include "script/runtime.h"

namespace tr::script {

namespace {

// Reports name the command by the program's own command name when it has one; an empty name falls
// back to the built-in table entry for the command number.
std::string_view task_cmd_name(Engine& e, int cmd) {
  std::string_view n = runtime_of(e)->program.command_name(cmd);
  return n.empty() ? kCommandTable[cmd].name : n;
}

// Resolves a script-given task path against the current task directory. 0 leaf, 1 group,
// -1 after reporting an invalid name.
int resolve_task_path(Engine& e, std::string_view name, std::string& path) {
  // The name is taken relative to the runtime's task_dir, the same string system variable 130
  // reads, so a TASK or TASKEND inside a group can use short names.
  const PathKind k = normalize_path(runtime_of(e)->task_dir, name, path);
  if (k == PathKind::Invalid) {
    errors_of(e).report_script_fmt(100242, true, std::string_view(path));
    return -1;
  }
  return k == PathKind::Group ? 1 : 0;
}

// The order-key computation of TASK: from the node's key (1 without a node), apply the
// operator; after "-", "*" and "/" a result below 1 becomes 1.
std::int64_t order_key(const NamedNode* node, int op, std::int64_t v) {
  // The node's key passes through a 32-bit signed cast, so only its low 32 bits, sign-extended,
  // start the computation. Sum, difference and product are done in unsigned 64-bit arithmetic, so
  // an overflow wraps instead of being undefined.
  std::int64_t key = node ? static_cast<std::int32_t>(node->order_key) : 1;
  switch (op) {
    case kOpSet: key = v; break;
    case kOpAdd: key = static_cast<std::int64_t>(static_cast<std::uint64_t>(key) + static_cast<std::uint64_t>(v)); break;
    case kOpSub: key = static_cast<std::int64_t>(static_cast<std::uint64_t>(key) - static_cast<std::uint64_t>(v)); break;
    case kOpMul: key = static_cast<std::int64_t>(static_cast<std::uint64_t>(key) * static_cast<std::uint64_t>(v)); break;
    // A zero divisor, or INT64_MIN divided by -1, leaves the key unchanged.
    case kOpDiv: if (v != 0 && !(v == -1 && key == INT64_MIN)) key /= v; break;
    default: break;
  }
  // Only these three operators clamp. With a node key of 3, "-" 10 gives 3 - 10 = -7, which
  // becomes 1. "+" -5 without a node gives 1 + (-5) = -4, which is kept. An unknown operator
  // returns the starting key.
  if ((op == kOpSub || op == kOpMul || op == kOpDiv) && key < 1) key = 1;
  return key;
}

// Argument 0 names the task (the running node when absent), 1 and 2 set run_a and run_b, 3 the
// order key, 34 a label to start at, 35 a task-state text, and 37 asks for another pass. Returns
// 0, or -1 after a report.
int cmd_task(Engine& e) {
  Runtime& rt = *runtime_of(e);
  if (evaluate_arguments(e, kCmdTask) < 0) return -1;
  const std::string_view cmd = task_cmd_name(e, kCmdTask);
  TaskNode* node = nullptr;
  std::string path;
  if (arg_given(e, 0)) {
    const int kind = resolve_task_path(e, arg_text(e, 0), path);
    if (kind < 0) return -1;
    // A path that resolves to a group cannot be a task target and is refused with 101293.
    if (kind == 1) {
      errors_of(e).report_script_fmt(101293, true, cmd, std::string_view(path));
      return -1;
    }
    std::string missing;
    node = static_cast<TaskNode*>(find_path(rt.root.get(), path, FindKind::Leaf, &missing));
    // A null node with an empty missing name means only the leaf is absent; such a task may still
    // be created from a label further down.
    if (!node && !missing.empty()) {
      errors_of(e).report_script_fmt(100230, true, std::string_view(missing));
      return -1;
    }
  } else {
    // Here path holds only the node's own name, not its full path; it is used in the 101400
    // report.
    node = rt.current_node;
    if (node) path = node->name;
  }

  const bool has_key = arg_given(e, 3);
  std::int64_t key = 1;
  // An existing node is reordered at once. For a node created below, the key is used at insertion
  // instead. Without argument 3 the key stays 1.
  if (has_key) {
    key = order_key(node, arg_operator(e, 3), arg_int(e, 3));
    if (node) reorder(node, key);
  }
  // An absent task can only come into being when a label is given; otherwise the call fails with
  // 101400.
  if (!node && !arg_given(e, 34)) {
    errors_of(e).report_script_fmt(101400, true, cmd, std::string_view(path));
    return -1;
  }

  if (arg_given(e, 34)) {
    const std::string_view name = arg_text(e, 34);
    const int label = rt.program.labels.find(name);
    if (label < 0) {
      errors_of(e).report_script_fmt(108180, true, name);
      return -1;
    }
    const Label& l = rt.program.labels.labels[label];
    // The parent group must already exist; the new node takes the last path component as its name
    // and is inserted under the parent with the computed key.
    if (!node) {
      std::string missing;
      NamedNode* parent = find_parent_of(rt.root.get(), path, &missing);
      if (!parent) {
        errors_of(e).report_script_fmt(100230, true, std::string_view(missing));
        return -1;
      }
      node = new TaskNode();
      node->set_name(last_component(path), false);
      insert_child(parent, node, key);
    }
    ScriptTask& t = node->task;
    // The label's file is bound before pc is set; when binding fails, the function returns -1 and
    // pc is left unchanged.
    if (bind_task_file(e, t, l.file) < 0) return -1;
    t.pc = l.instruction;
    // All parameter slots are reset, slot 0 included. Arguments 14..23 are read as integers and
    // widened, so an argument 14 of 3 gives float_params[1] = 3.0. Text parameters are always left
    // empty.
    t.int_params.fill(0);
    t.float_params.fill(0.0);
    for (auto& s : t.text_params) s.clear();
    for (int k = 0; k < 10; ++k) {
      t.int_params[1 + k] = arg_int(e, 4 + k);
      t.float_params[1 + k] = static_cast<double>(arg_int(e, 14 + k));
    }
  }

  ScriptTask& t = node->task;
  // Only given arguments change these fields, and each is truncated to 8 bits.
  if (arg_given(e, 1)) t.run_a = static_cast<std::uint8_t>(arg_int(e, 1));
  if (arg_given(e, 2)) t.run_b = static_cast<std::uint8_t>(arg_int(e, 2));

  // Decoding runs after the label start, so a state text given with a label overrides the label's
  // pc. The file is bound again only when the task had no body before or the decoded file differs
  // from the old one.
  if (arg_given(e, 35)) {
    const std::uint16_t before = t.script_file;
    const bool had_file = t.has_file;
    if (decode_task_state(e, t, arg_text(e, 35)) < 0) return -1;
    if (!had_file || t.script_file != before) {
      const int file = t.script_file;
      t.has_file = false;
      if (bind_task_file(e, t, file) < 0) return -1;
    }
  }

  if (arg_given(e, 37)) {
    request_another_pass(e);
    // order_key reads the node's key again here, so the result builds on whatever the earlier
    // reorder or insertion left in it.
    if (has_key) reorder(node, order_key(node, arg_operator(e, 3), arg_int(e, 3)));
  }
  return 0;
}

// Without argument 0 the running task ends itself. The -1 return stops it for this pass. A task
// carrying the system mark, or a call with no running node, is refused with 101420.
int cmd_taskend(Engine& e) {
  Runtime& rt = *runtime_of(e);
  if (evaluate_arguments(e, kCmdTaskEnd) < 0) return -1;
  const std::string_view cmd = task_cmd_name(e, kCmdTaskEnd);
  if (!arg_given(e, 0)) {
    if (!rt.current_node || rt.current->system_mark) {
      errors_of(e).report_script_fmt(101420, true, cmd);
      return -1;
    }
    end_task(e, rt.current_node);
    return -1;
  }
  std::string path;
  if (resolve_task_path(e, arg_text(e, 0), path) < 0) return -1;
  // The literal path SYSTEM is refused before any lookup.
  if (path == "SYSTEM") {
    errors_of(e).report_script_fmt(101420, true, cmd);
    return -1;
  }
  std::string missing;
  TaskNode* node = static_cast<TaskNode*>(find_path(rt.root.get(), path, FindKind::Leaf, &missing));
  if (!node && !missing.empty()) {
    // The lookup itself names the first group on the way that does not exist.
    errors_of(e).report_script_fmt(100230, true, std::string_view(missing));
    return -1;
  }
  // A null node here means the leaf alone is missing, reported as 101400 with the path. An
  // existing node with the system mark gives 101420.
  if (!node || node->task.system_mark) {
    if (node) errors_of(e).report_script_fmt(101420, true, cmd);
    else errors_of(e).report_script_fmt(101400, true, cmd, std::string_view(path));
    return -1;
  }
  // A task of the running task's name (here or in another group) stops the running
  // task for this pass as well.
  const bool same_name = rt.current_node && node->name == rt.current_node->name;
  end_task(e, node);
  return same_name ? -1 : 0;
}

// A nonzero frame count wins and the millisecond argument is not used. When both are 0 the command
// returns 0 and the task keeps running.
int cmd_wait(Engine& e) {
  Runtime& rt = *runtime_of(e);
  if (evaluate_arguments(e, kCmdWait) < 0) return -1;
  const std::int64_t frames = arg_int(e, 0);
  if (frames != 0) {
    rt.current->frame_wait = static_cast<std::int32_t>(frames);
    return -1;
  }
  const std::int64_t ms = arg_int(e, 1);
  if (ms != 0) {
    // The sum is 32-bit unsigned, so the deadline wraps together with the millisecond counter.
    rt.current->deadline = platform::tick_ms() + static_cast<std::uint32_t>(ms);
    return -1;
  }
  return 0;
}

// ---- Task-state text ---------------------------------------------------------------------

void put_letters(std::string& out, std::uint64_t v, int nibbles) {
  // Each 4-bit nibble, most significant first, becomes a letter 'a'..'p'. For example, 0x2A in two
  // nibbles gives "ck", since 'a' + 2 = 'c' and 'a' + 10 = 'k'.
  for (int k = nibbles - 1; k >= 0; --k) out.push_back(static_cast<char>('a' + ((v >> (4 * k)) & 15)));
}

// take reverses put_letters. A letter outside 'a'..'p', or the end of the text, clears ok and
// yields 0. ok never turns back on, so one check after a group of reads catches a failure anywhere
// in it.
struct Reader {
  std::string_view s;
  std::size_t pos = 0;
  bool ok = true;
  std::uint64_t take(int nibbles) {
    std::uint64_t v = 0;
    for (int k = 0; k < nibbles; ++k) {
      if (pos >= s.size() || s[pos] < 'a' || s[pos] > 'p') {
        ok = false;
        return 0;
      }
      v = (v << 4) | static_cast<std::uint64_t>(s[pos++] - 'a');
    }
    return v;
  }
};

// These eight bytes open every encoded state; decode_task_state refuses any text that does not
// start with them.
constexpr char kMark[8] = {1, 2, 3, 4, 5, 6, 7, 8};

}  // namespace

// Layout: the mark, then each stack as a two-letter depth followed by its frames, then state_word,
// pc, an eight-letter name length and the raw bytes of the source name. Signed fields are written
// as their 32-bit patterns, and only frames below each depth are written.
std::string encode_task_state(const Engine& e, const ScriptTask& t) {
  std::string out(kMark, 8);
  put_letters(out, t.block_depth, 2);
  for (int k = 0; k < t.block_depth; ++k) {
    put_letters(out, t.blocks[k].loop_depth, 2);
    put_letters(out, static_cast<std::uint32_t>(t.blocks[k].opening), 8);
    put_letters(out, static_cast<std::uint32_t>(t.blocks[k].end_target), 8);
  }
  put_letters(out, t.call_depth, 2);
  for (int k = 0; k < t.call_depth; ++k) {
    const CallFrame* f = t.calls[k].get();
    put_letters(out, f ? f->block_depth : 0, 2);
    put_letters(out, f ? f->loop_depth : 0, 2);
    put_letters(out, static_cast<std::uint32_t>(f ? f->return_pc : 0), 8);
    // Four zero nibbles keep the call record's width; decode_task_state skips them with take(4).
    out += "aaaa";
    put_letters(out, f ? f->return_file : 0, 4);
  }
  put_letters(out, t.loop_depth, 2);
  for (int k = 0; k < t.loop_depth; ++k) {
    const LoopFrame& f = t.loops[k];
    put_letters(out, f.block_depth, 2);
    put_letters(out, static_cast<std::uint32_t>(f.head), 8);
    put_letters(out, static_cast<std::uint32_t>(f.exit_target), 8);
    put_letters(out, static_cast<std::uint32_t>(f.count), 8);
    put_letters(out, static_cast<std::uint32_t>(f.limit), 8);
  }
  put_letters(out, static_cast<std::uint32_t>(t.state_word), 8);
  put_letters(out, static_cast<std::uint32_t>(t.pc), 8);
  const std::string_view name = runtime_of(e)->program.source_name(t.script_file);
  put_letters(out, name.size(), 8);
  out.append(name);
  return out;
}

// Returns 0, or -1 after a report: 900000 for a malformed text, 102130 for a source name the
// program does not have.
int decode_task_state(Engine& e, ScriptTask& t, std::string_view text) {
  Runtime& rt = *runtime_of(e);
  auto bad = [&] {
    errors_of(e).report_script_fmt(900000, true);
    return -1;
  };
  if (text.size() < 8 || text.substr(0, 8) != std::string_view(kMark, 8)) return bad();
  Reader r{text, 8};
  // Everything is read into temporaries first: a malformed text changes nothing.
  const int blocks = static_cast<int>(r.take(2));
  // Two letters can encode depths up to 255, but the arrays hold kMaxFrames, so depths of 64 or
  // more are refused.
  if (!r.ok || blocks >= kMaxFrames) return bad();
  std::array<BlockFrame, kMaxFrames> b{};
  for (int k = 0; k < blocks; ++k) {
    b[k].loop_depth = static_cast<std::uint8_t>(r.take(2));
    b[k].opening = static_cast<std::int32_t>(r.take(8));
    b[k].end_target = static_cast<std::int32_t>(r.take(8));
  }
  const int calls = static_cast<int>(r.take(2));
  if (!r.ok || calls >= kMaxFrames) return bad();
  struct CallPart {
    std::uint8_t block_depth, loop_depth;
    std::int32_t return_pc;
    std::uint16_t return_file;
  };
  std::array<CallPart, kMaxFrames> c{};
  for (int k = 0; k < calls; ++k) {
    c[k].block_depth = static_cast<std::uint8_t>(r.take(2));
    c[k].loop_depth = static_cast<std::uint8_t>(r.take(2));
    c[k].return_pc = static_cast<std::int32_t>(r.take(8));
    r.take(4);
    c[k].return_file = static_cast<std::uint16_t>(r.take(4));
  }
  const int loops = static_cast<int>(r.take(2));
  if (!r.ok || loops >= kMaxFrames) return bad();
  std::array<LoopFrame, kMaxFrames> l{};
  for (int k = 0; k < loops; ++k) {
    l[k].block_depth = static_cast<std::uint8_t>(r.take(2));
    l[k].head = static_cast<std::int32_t>(r.take(8));
    l[k].exit_target = static_cast<std::int32_t>(r.take(8));
    l[k].count = static_cast<std::int32_t>(r.take(8));  // sign-extended from 32 bits
    l[k].limit = static_cast<std::int32_t>(r.take(8));
  }
  const std::int32_t state = static_cast<std::int32_t>(r.take(8));
  const std::int32_t pc = static_cast<std::int32_t>(r.take(8));
  const std::uint64_t n = r.take(8);
  // The name length must fit in the text that remains; any bytes after the name are ignored.
  if (!r.ok || n > text.size() - r.pos) return bad();
  std::string_view name = text.substr(r.pos, n);
  // Names are compared on at most 262 bytes after sjis::lower_name_copy. The first non-empty match
  // wins, and its index becomes the file number.
  if (name.size() > 262) name = name.substr(0, 262);
  const std::string wanted = sjis::lower_name_copy(name);
  int file = -1;
  for (std::size_t k = 0; k < rt.program.source_names.size(); ++k) {
    std::string_view s = rt.program.source_names[k];
    if (s.size() > 262) s = s.substr(0, 262);
    if (!rt.program.source_names[k].empty() && sjis::lower_name_copy(s) == wanted) {
      file = static_cast<int>(k);
      break;
    }
  }
  if (file < 0) {
    errors_of(e).report_script_fmt(102130, true, task_cmd_name(e, kCmdTask), name);
    return -1;
  }
  // Nothing is stored before this point. call(k) allocates missing frames, and only four fields of
  // each call frame are overwritten, so parameters and returns are kept.
  t.block_depth = static_cast<std::uint8_t>(blocks);
  for (int k = 0; k < blocks; ++k) t.blocks[k] = b[k];
  t.call_depth = static_cast<std::uint8_t>(calls);
  for (int k = 0; k < calls; ++k) {
    CallFrame& f = t.call(k);
    f.block_depth = c[k].block_depth;
    f.loop_depth = c[k].loop_depth;
    f.return_pc = c[k].return_pc;
    f.return_file = c[k].return_file;
  }
  t.loop_depth = static_cast<std::uint8_t>(loops);
  for (int k = 0; k < loops; ++k) t.loops[k] = l[k];
  t.state_word = state;
  t.pc = pc;
  t.script_file = static_cast<std::uint16_t>(file);
  return 0;
}

// Pairs each task command number with its handler.
std::span<const CommandBinding> task_command_bindings() {
  static constexpr CommandBinding kBindings[] = {
      {kCmdTask, &cmd_task},
      {kCmdTaskEnd, &cmd_taskend},
      {kCmdWait, &cmd_wait},
  };
  return kBindings;
}

}  // namespace tr::script
