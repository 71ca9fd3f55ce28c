// Script information and utility commands: CMDSWITCH (per-command warning switches),
// SCRIPTINFO (the source-file list), TASKINFO (a task's position and state), VARINFO (a
// variable's shape, text measures and an array search) and SYSFUNC (a constant, the comment
// dialog and the companion library's two entries).
//
// Every value goes into the receiving variable through the runtime's stores: an integer into
// a float variable is converted, a number into a text variable is error 101140.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/named_tree.h"
#include "core/sjis.h"
#include "platform/platform.h"
#include "script/command_table.h"
#include "script/runtime.h"
#include "storage/plugins.h"
#include "storage/storage.h"

namespace tr::script {

namespace {

std::string_view info_cmd_name(Engine& e, int cmd) {
  std::string_view n = runtime_of(e)->program.command_name(cmd);
  return n.empty() ? kCommandTable[cmd].name : n;
}

std::string_view info_arg_name(Engine& e, int cmd, int arg) {
  if (const ArgumentDefinition* d = runtime_of(e)->program.argument(cmd, arg)) return d->name;
  const auto& args = kCommandTable[cmd].args;
  return static_cast<std::size_t>(arg) < args.size() ? args[arg].name : std::string_view();
}

// The first `max_bytes` bytes of a CP932 text, never ending in half a double-byte character.
std::string cut_cp932(std::string_view text, std::size_t max_bytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t n = sjis::char_length(text, end);
    if (end + n > max_bytes) break;
    end += n;
  }
  return std::string(text.substr(0, end));
}

// ---- CMDSWITCH -------------------------------------------------------------------------------

// Argument k + 1 sets the switch of command k (1..119). The ids run up to 120, past the
// argument map's 100 ids, so the handler walks the evaluated arguments themselves.
int cmd_cmdswitch(Engine& e) {
  if (evaluate_arguments(e, kCmdCmdSwitch) < 0) return -1;
  const Runtime& rt = *runtime_of(e);
  std::array<std::uint8_t, 128>& switches = warning_switches(e);
  for (int pos = 1; pos <= rt.arg_count; ++pos) {
    const ArgSlot& s = rt.args[pos];
    const int command = s.id - 1;
    if (command >= 1 && command <= 119) switches[command] = static_cast<std::uint8_t>(s.value & 0xFF);
  }
  return 0;
}

// ---- SCRIPTINFO ------------------------------------------------------------------------------

int cmd_scriptinfo(Engine& e) {
  if (evaluate_arguments(e, kCmdScriptInfo) < 0) return -1;
  const Program& p = runtime_of(e)->program;
  constexpr int kResult = 5;
  const std::int64_t files = static_cast<std::int64_t>(p.source_names.size());
  // The 1-based entry number as a slot, or -1 when it names none.
  const std::int64_t index = arg_given(e, 4) ? arg_int(e, 4) : 0;
  const std::int64_t slot = index >= 1 && index <= files ? index - 1 : -1;
  int r = 0;
  if (arg_given(e, 1)) {
    r = store_int(e, kResult, files);
  } else if (arg_given(e, 2)) {
    const bool known = slot >= 0 && static_cast<std::size_t>(slot) < p.source_values.size();
    r = store_int(e, kResult, known ? p.source_values[static_cast<std::size_t>(slot)] : 0);
  } else if (arg_given(e, 0)) {
    if (slot < 0) r = store_text(e, kResult, "");
    else if (p.source_names[static_cast<std::size_t>(slot)].empty()) r = store_int(e, kResult, 0);
    else r = store_text(e, kResult, p.source_names[static_cast<std::size_t>(slot)]);
  } else if (arg_given(e, 3)) {
    storage::Storage* s = storage_of(e);
    r = store_int(e, kResult, s && s->plugins().animation.loaded() ? 1 : 0);
  } else {
    r = store_int(e, kResult, 0);
  }
  return r < 0 ? -1 : 0;
}

// ---- TASKINFO --------------------------------------------------------------------------------

// Stores "nothing found" by the receiving variable's type: 0, 0.0 or the empty text.
int store_empty(Engine& e, int id) {
  switch (arg_var_type(e, id)) {
    case kFloat: return store_float(e, id, 0.0);
    case kText: return store_text(e, id, "");
    default: return store_int(e, id, 0);
  }
}

int cmd_taskinfo(Engine& e) {
  Runtime& rt = *runtime_of(e);
  if (evaluate_arguments(e, kCmdTaskInfo) < 0) return -1;
  constexpr int kResult = 1;

  // The task: a path against the current task directory, else the running task.
  TaskNode* node = rt.current_node;
  if (arg_given(e, 0)) {
    std::string path;
    const PathKind kind = normalize_path(rt.task_dir, arg_text(e, 0), path);
    if (kind == PathKind::Invalid) {
      errors_of(e).report_script_fmt(100242, true, std::string_view(path));
      return -1;
    }
    std::string missing;
    node = static_cast<TaskNode*>(
        find_path(rt.root.get(), path, kind == PathKind::Group ? FindKind::Group : FindKind::Leaf, &missing));
    if (!node && !missing.empty()) {
      // A group on the way that does not exist is the tree's own error, as for TASK.
      errors_of(e).report_script_fmt(100230, true, std::string_view(missing));
      return -1;
    }
  }
  if (!node) return store_empty(e, kResult) < 0 ? -1 : 0;
  const ScriptTask& t = node->task;

  // Current line: the instruction now executing for the running task, the last one
  // executed (the one before the program counter) for any other.
  const std::int32_t index = &t == rt.current ? rt.current_index : t.pc - 1;
  const std::int64_t line = task_line(t, index);
  // Outer position: where the outermost open call was made, else the current position.
  std::int64_t outer_line = line;
  int outer_file = t.script_file;
  if (t.call_depth > 0 && t.calls[0]) {
    outer_line = t.calls[0]->call_line;
    outer_file = t.calls[0]->return_file;
  }

  const bool text_var = arg_var_type(e, kResult) == kText;
  int r = 0;
  if (arg_given(e, 2)) r = store_int(e, kResult, 1);
  else if (arg_given(e, 3)) r = store_int(e, kResult, t.run_a);
  else if (arg_given(e, 4)) r = store_int(e, kResult, t.run_b);
  else if (arg_given(e, 5)) r = store_int(e, kResult, node->order_key);
  else if (arg_given(e, 6)) r = text_var ? store_text(e, kResult, rt.program.source_name(t.script_file)) : 0;
  else if (arg_given(e, 9)) r = text_var ? store_text(e, kResult, rt.program.source_name(outer_file)) : 0;
  else if (arg_given(e, 8)) r = store_int(e, kResult, line);
  else if (arg_given(e, 11)) r = store_int(e, kResult, outer_line);
  else if (arg_given(e, 12)) r = store_int(e, kResult, t.state_word);
  else if (arg_given(e, 13)) r = store_int(e, kResult, t.second_word);
  else if (arg_given(e, 16)) r = store_int(e, kResult, t.block_depth);
  else if (arg_given(e, 17)) r = store_int(e, kResult, t.call_depth);
  else if (arg_given(e, 18)) r = store_int(e, kResult, t.loop_depth);
  else if (arg_given(e, 7)) r = store_int(e, kResult, t.script_file);
  else {
    // These two are not exclusive: both act when both are given.
    if (arg_given(e, 10) && store_int(e, kResult, outer_file) < 0) return -1;
    if (arg_given(e, 19) && text_var) r = store_text(e, kResult, encode_task_state(e, t));
  }
  return r < 0 ? -1 : 0;
}

// ---- VARINFO ---------------------------------------------------------------------------------

// The inspected element's text (empty for an element out of range).
std::string_view element_text(const VariableRecord& v, std::int64_t element) {
  if (element < 0 || static_cast<std::uint64_t>(element) >= v.texts.size()) return {};
  return v.texts[static_cast<std::size_t>(element)];
}

// The first element in [start, end) equal to the wanted value, or -1.
template <class T, class Eq>
std::int64_t search(const std::vector<T>& values, std::int64_t start, std::int64_t end, Eq equal) {
  const std::int64_t stop = std::min<std::int64_t>(end, static_cast<std::int64_t>(values.size()));
  for (std::int64_t k = start; k < stop; ++k) {
    if (equal(values[static_cast<std::size_t>(k)])) return k;
  }
  return -1;
}

int cmd_varinfo(Engine& e) {
  Runtime& rt = *runtime_of(e);
  if (evaluate_arguments(e, kCmdVarInfo) < 0) return -1;
  constexpr int kResult = 1;
  // Only the game's own variables have a shape; a system variable (or none) reads as an
  // undeclared one.
  const VarRef ref = arg_var(e, 0);
  static const VariableRecord kNone{};
  const VariableRecord& v =
      ref.variable >= kFirstUserVariable && rt.vars.exists(ref.variable) ? rt.vars[ref.variable] : kNone;

  // Selectors 5..12: the size of dimension 1..8.
  int size_dim = -1;
  for (int k = 5; k <= 12 && size_dim < 0; ++k) {
    if (arg_given(e, k)) size_dim = k - 5;
  }

  int r = 0;
  if (arg_given(e, 2)) {
    r = store_int(e, kResult, v.type);
  } else if (arg_given(e, 3)) {
    if (v.type != kText) {
      errors_of(e).report_script_fmt(108220, true);
      return -1;
    }
    const std::string_view text = element_text(v, ref.element);
    if (text.empty()) {
      errors_of(e).report_script_fmt(101450, true, info_cmd_name(e, kCmdVarInfo), info_arg_name(e, kCmdVarInfo, 0));
      return -1;
    }
    r = store_int(e, kResult, sjis::is_lead_byte(static_cast<unsigned char>(text[0])) ? 2 : 1);
  } else if (arg_given(e, 4)) {
    r = store_int(e, kResult, v.dim_count);
  } else if (size_dim >= 0) {
    r = store_int(e, kResult, size_dim < v.dim_count ? v.sizes[static_cast<std::size_t>(size_dim)] : 0);
  } else if (arg_given(e, 13)) {
    if (v.type != kText) {
      errors_of(e).report_script_fmt(108220, true);
      return -1;
    }
    const std::string_view text = element_text(v, ref.element);
    std::int64_t chars = 0;
    for (std::size_t i = 0; i < text.size(); i += sjis::char_length(text, i)) ++chars;
    r = store_int(e, kResult, chars);
  } else if (arg_given(e, 14)) {
    // The range runs from the start up to the size of the first dimension (a single
    // value counts as one element); a negative start searches from 0.
    const std::int64_t start = std::max<std::int64_t>(arg_int(e, 18), 0);
    const std::int64_t end = v.dim_count ? static_cast<std::int64_t>(v.sizes[0]) : 1;
    std::int64_t found = -1;
    switch (v.type) {
      case kInteger: {
        const std::int64_t wanted = arg_int(e, 15);
        found = search(v.ints, start, end, [&](std::int64_t x) { return x == wanted; });
        break;
      }
      case kFloat: {
        // The value is taken in float arithmetic when it is written as a float, so that
        // 2.5 finds 2.5 (its integer value would find 2.0).
        int st = 0;
        const double wanted = eval_float(e, arg_raw(e, 16), &st);
        if (st < 0) return -1;
        found = search(v.floats, start, end, [&](double x) { return x == wanted; });
        break;
      }
      case kText: {
        const std::string_view wanted = arg_text(e, 17);
        found = search(v.texts, start, end, [&](const std::string& x) { return x == wanted; });
        break;
      }
      default: found = 0; break;
    }
    r = store_int(e, kResult, found);
  }
  return r < 0 ? -1 : 0;
}

// ---- SYSFUNC ---------------------------------------------------------------------------------

// UTF-8 from the platform into CP932, a character CP932 has not becoming '?'.
std::string cp932_lossy(std::string_view utf8) {
  if (std::optional<std::string> whole = sjis::from_utf8(utf8)) return *whole;
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t n = 1;
    while (i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80) ++n;
    const std::optional<std::string> one = sjis::from_utf8(utf8.substr(i, n));
    out += one ? *one : std::string("?");
    i += n;
  }
  return out;
}

// Line breaks as a Windows edit control hands its text over: CR LF.
std::string crlf_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

// The comment dialog: 1 after "OK" (the edited text becomes the result text), 0 after the
// cancel button (the result text stays), -1 when the dialog cannot be shown.
int comment_dialog(Engine& e) {
  Runtime& rt = *runtime_of(e);
  platform::Backend* backend = backend_of(e);
  if (!backend) return -1;
  platform::CommentDialog dialog;
  dialog.caption_utf8 = "コメント編集";
  dialog.ok_label_utf8 = "OK";
  dialog.cancel_label_utf8 = "ｷｬﾝｾﾙ";
  // The initial text is held in 1024 bytes with its terminating zero.
  dialog.initial_utf8 = sjis::to_utf8_lossy(cut_cp932(arg_text(e, 22), kCommentInitialBytes - 1));
  dialog.max_length = kCommentTypedChars;
  dialog.owner = box_owner(e);
  if (rt.hooks.before_modal_box) rt.hooks.before_modal_box(e);
  std::string text;
  const platform::DialogAnswer answer = backend->comment_dialog(dialog, text);
  if (rt.hooks.after_modal_box) rt.hooks.after_modal_box(e);
  if (answer == platform::DialogAnswer::Unavailable) return -1;
  if (answer == platform::DialogAnswer::Ok) {
    rt.comment_flag = 1;
    rt.comment_text = cut_cp932(crlf_lines(cp932_lossy(text)), kCommentResultBytes - 1);
  } else {
    rt.comment_flag = 0;
  }
  return 0;
}

// The companion library's routine for an ordinal, or null when the library is not bound.
void* companion_entry(Engine& e, unsigned ordinal) {
  storage::Storage* s = storage_of(e);
  if (!s || !s->plugins().companion.loaded()) return nullptr;
  return s->plugins().companion.entry(ordinal);
}

int cmd_sysfunc(Engine& e) {
  Runtime& rt = *runtime_of(e);
  if (evaluate_arguments(e, kCmdSysFunc) < 0) return -1;
  constexpr int kResult = 1;
  int r = 0;
  switch (arg_int(e, 0)) {
    case 1: r = store_int(e, kResult, 502); break;
    case 10201:
      if (comment_dialog(e) < 0) return -1;
      r = store_int(e, kResult, rt.comment_flag);
      break;
    case 10205: r = store_text(e, kResult, rt.comment_text); break;
    case 1001:
      if (void* entry = companion_entry(e, 2)) {
        using Entry2 = void (*)(std::int32_t, std::int32_t);
        reinterpret_cast<Entry2>(entry)(static_cast<std::int32_t>(arg_int(e, 2)),
                                        static_cast<std::int32_t>(arg_int(e, 3)));
      }
      break;
    case 1002:
      if (void* entry = companion_entry(e, 3)) reinterpret_cast<void (*)()>(entry)();
      break;
    default: break;
  }
  return r < 0 ? -1 : 0;
}

}  // namespace

std::span<const CommandBinding> info_command_bindings() {
  static constexpr CommandBinding kBindings[] = {
      {kCmdCmdSwitch, &cmd_cmdswitch},
      {kCmdScriptInfo, &cmd_scriptinfo},
      {kCmdTaskInfo, &cmd_taskinfo},
      {kCmdVarInfo, &cmd_varinfo},
      {kCmdSysFunc, &cmd_sysfunc},
  };
  return kBindings;
}

}  // namespace tr::script
