#include "script/sysvars.h"

#include <algorithm>

#include "platform/platform.h"
#include "platform/time.h"
#include "savedata/settings.h"
#include "script/runtime.h"
#include "script/sysvar_table.h"

namespace tr::script {

namespace {

// The engine's own knowledge of the float and text numbers, for tables without
// declarations of the system variables.
std::uint8_t builtin_type(int n) {
  switch (n) {
    case 10: case 51: case 54: case 61: case 68:
      return kFloat;
    case 12: case 14: case 52: case 55: case 62: case 69: case 103: case 104: case 105: case 106:
    case 107: case 122: case 123: case 125: case 127: case 128: case 129: case 130: case 131:
      return kText;
    default:
      return kInteger;
  }
}

// Local date and time: year, month, day, day of week (0 = Sunday), hour, minute,
// second, millisecond.
std::array<std::int64_t, 8> local_time_fields() {
  const platform::LocalTime now = platform::local_time();
  return {now.year, now.month, now.day, now.day_of_week, now.hour, now.minute, now.second, now.milliseconds};
}

CallFrame* frame_of_running(Runtime& rt) {
  if (!rt.current) return nullptr;
  return rt.current->calls[rt.current->call_depth].get();
}

bool in_slots(std::int64_t element, int count) { return element >= 0 && element <= count && element < kParamSlots; }

// The user variable named by the high half of an indirect element, or null.
VariableRecord* indirect_target(Runtime& rt, std::int64_t element, std::int64_t& low) {
  const std::uint64_t high = static_cast<std::uint64_t>(element) >> 32;
  low = static_cast<std::int64_t>(static_cast<std::uint32_t>(element));
  if (high < kFirstUserVariable || !rt.vars.exists(static_cast<std::int64_t>(high))) return nullptr;
  return &rt.vars[high];
}

// Reading through 50, 51 or 52 points the variable reference record at the named element
// only when the variable has the accessor's own type (integer, float, text). A LET or a
// command store through the accessor then writes that element directly; with any other
// type the record stays on the accessor, and the store reaches sysvar_assign, which
// refuses it with 108230.
void set_indirect_record(Runtime& rt, std::int64_t element) {
  rt.machine.record.ref.variable = static_cast<std::int32_t>(static_cast<std::uint64_t>(element) >> 32);
  rt.machine.record.ref.element = static_cast<std::int64_t>(static_cast<std::uint32_t>(element));
}

// The text element a system variable keeps of its own (its declaration's storage), or
// null when the element lies outside it.
std::string* own_text(Runtime& rt, int n, std::int64_t element) {
  if (!rt.vars.exists(n)) return nullptr;
  VariableRecord& v = rt.vars[n];
  if (v.type != kText || element < 0 || static_cast<std::uint64_t>(element) >= v.count ||
      static_cast<std::uint64_t>(element) >= v.texts.size()) {
    return nullptr;
  }
  return &v.texts[static_cast<std::size_t>(element)];
}

// Writable texts whose owners (message window 122 and 123, layer directory 128, menu
// directory 131) register their own getter and setter; until one does, the value lives
// in the variable's own storage, so that a script reads back what it wrote.
bool kept_text(int n) { return n == 122 || n == 123 || n == 128 || n == 131; }

std::int64_t elapsed_since(Engine& e, int stamp) {
  return static_cast<std::uint32_t>(platform::tick_ms() - start_stamps(e)[stamp]);
}

}  // namespace

std::uint8_t sysvar_type(const Runtime& rt, int number) {
  if (rt.vars.exists(number) && rt.vars[number].type != kNoType) return rt.vars[number].type;
  return builtin_type(number);
}

std::int64_t sysvar_int(Engine& e, int n, std::int64_t el) {
  Runtime& rt = *runtime_of(e);
  if (n < 0 || n >= 1000) return 0;
  if (SysIntGetter g = rt.sysvars.int_getters[n]) return g(e, n, el);
  if (n >= 548) return 0;
  switch (n) {
    case 0: {
      if (el >= 0 && el < 8) return local_time_fields()[el];
      if (el >= 8 && el < 16) return rt.start_time[el - 8];
      return 0;
    }
    case 1:
      if (el == 0) return platform::tick_ms();
      if (el >= 1 && el <= 4) return elapsed_since(e, static_cast<int>(el - 1));
      return 0;
    case 2: return 255;  // an unknown, newer system
    case 3: return 9;
    case 4: return rt.config.sound_mode == 1 ? 1 : 0;  // start-up leaves 1 only when sound opened
    case 5: case 6: case 7: {
      // Memory figures are 32-bit values: byte counts of 4 GiB and more read 0xFFFFFFFF.
      const platform::MemoryStatus m = platform::memory_status();
      if (n == 6) return m.total ? static_cast<std::int64_t>((m.total - m.available) * 100 / m.total) : 0;
      return static_cast<std::int64_t>(std::min<std::uint64_t>(n == 5 ? m.total : m.available, 0xFFFFFFFFu));
    }
    case 9: return read_only_media(e) ? 1 : 0;
    case 11: return rt.config.debug_mode;
    case 13: {
      int count = 0;
      for (int k = 1; k <= 8; ++k) count += argument_slots(e)[k].empty() ? 0 : 1;
      return count;
    }
    case 15: case 117: case 118: case 119: case 120: case 132: case 145: case 146:
      return rt.sys_store[n];
    case 48:
      return rt.current && rt.current->loop_depth > 0 ? rt.current->loops[rt.current->loop_depth - 1].count : 0;
    case 49: return 999;
    case 50: {
      std::int64_t low;
      VariableRecord* v = indirect_target(rt, el, low);
      if (!v) return 0;
      if (v->type == kInteger) set_indirect_record(rt, el);
      if (low < 0 || static_cast<std::uint64_t>(low) >= v->count) return 0;
      if (v->type == kInteger) return v->ints[low];
      if (v->type == kFloat) return to_i64(v->floats[low]);
      return 0;
    }
    case 53: case 56: case 57: case 58: case 59: case 60: case 63: case 64: case 65: case 66: {
      CallFrame* f = frame_of_running(rt);
      if (!f || el < 0 || el >= kParamSlots) return 0;
      const ValueSet& p = n < 60 ? f->params : f->returns;
      switch (n) {
        case 53: case 60: return in_slots(el, p.int_count) ? p.ints[el] : 0;
        case 56: case 63: return (p.int_given[el] || p.float_given[el] || p.text_given[el]) ? 1 : 0;
        case 57: case 64: return p.int_given[el] ? 1 : 0;
        case 58: case 65: return p.float_given[el] ? 1 : 0;
        default: return p.text_given[el] ? 1 : 0;
      }
    }
    case 67:
      return rt.current && el >= 1 && el < kParamSlots ? rt.current->int_params[el] : 0;
    case 70: {
      std::int64_t low;
      VariableRecord* v = indirect_target(rt, el, low);
      return v ? v->type : 0;
    }
    case 108: return 481;
    case 109: return static_cast<std::int64_t>(frame_count(e));
    case 110: return static_cast<std::int64_t>(pass_count(e));
    case 111: return elapsed_since(e, 0);
    case 112: return settings_of(e).save_scheme;
    case 113: return settings_of(e).second_gpu_switch;
    case 114: return backend_of(e) ? backend_of(e)->display_bits_per_pixel(0) : 32;
    case 115: return backend_of(e) ? backend_of(e)->display_bounds(0).width() : 0;
    case 116: return backend_of(e) ? backend_of(e)->display_bounds(0).height() : 0;
    case 121: return settings_of(e).script_flag;
    case 124: return rt.program.info_count;
    case 126: return rt.root ? rt.root->child_count : 0;
    default: return 0;
  }
}

double sysvar_float(Engine& e, int n, std::int64_t el) {
  Runtime& rt = *runtime_of(e);
  if (n < 0 || n >= 1000) return 0.0;
  if (SysFloatGetter g = rt.sysvars.float_getters[n]) return g(e, n, el);
  switch (n) {
    case 10: return 3.141592653589793;
    case 51: {
      std::int64_t low;
      VariableRecord* v = indirect_target(rt, el, low);
      if (!v) return 0.0;
      if (v->type == kFloat) set_indirect_record(rt, el);
      if (low < 0 || static_cast<std::uint64_t>(low) >= v->count) return 0.0;
      if (v->type == kInteger) return static_cast<double>(v->ints[low]);
      if (v->type == kFloat) return v->floats[low];
      return 0.0;
    }
    case 54: case 61: {
      CallFrame* f = frame_of_running(rt);
      if (!f) return 0.0;
      const ValueSet& p = n == 54 ? f->params : f->returns;
      return in_slots(el, p.float_count) ? p.floats[el] : 0.0;
    }
    case 68:
      return rt.current && el >= 1 && el < kParamSlots ? rt.current->float_params[el] : 0.0;
    default: return 0.0;
  }
}

namespace {

void computed_text(Engine& e, int n, std::int64_t el, std::string& out) {
  Runtime& rt = *runtime_of(e);
  if (SysTextGetter g = rt.sysvars.text_getters[n]) {
    g(e, n, el, out);
    return;
  }
  if (kept_text(n)) {
    if (const std::string* own = own_text(rt, n, el)) out = *own;
    return;
  }
  switch (n) {
    case 12:
      if (el >= 0 && el <= 8) out = argument_slots(e)[el];
      return;
    case 14:
      // Dropped files belong to the window code; without it there are none.
      if (el < 0 || el >= rt.sys_store[15]) {
        errors_of(e).report_script_fmt(107010, true, el, rt.sys_store[15]);
      }
      return;
    case 52: {
      std::int64_t low;
      VariableRecord* v = indirect_target(rt, el, low);
      if (!v || v->type != kText) return;
      set_indirect_record(rt, el);
      if (v->type == kText && low >= 0 && static_cast<std::uint64_t>(low) < v->count) out = v->texts[low];
      return;
    }
    case 55: case 62: {
      CallFrame* f = frame_of_running(rt);
      if (!f) return;
      const ValueSet& p = n == 55 ? f->params : f->returns;
      if (in_slots(el, p.text_count)) out = p.texts[el];
      return;
    }
    case 69:
      if (rt.current && el >= 1 && el < kParamSlots) out = rt.current->text_params[el];
      return;
    case 103: out = program_folder(e); return;
    // The data folder is the game folder: absolute, with a trailing separator, as 103
    // (whatever form --game was given in).
    case 104: out = program_folder(e); return;
    case 105: out = settings_of(e).save_folder; return;
    case 106: out = platform::data_home(); return;
    case 107: out = platform::documents_dir(); return;
    case 125: if (rt.current_node) out = rt.current_node->name; return;
    case 127: out.assign(1, static_cast<char>(static_cast<std::uint8_t>(el))); return;
    case 130: out = rt.task_dir; return;
    default: return;
  }
}

}  // namespace

void sysvar_text(Engine& e, int n, std::int64_t el, std::string& out) {
  out.clear();
  if (n < 0 || n >= 1000) return;
  computed_text(e, n, el, out);
  // The value read is also left in the variable's own element, as for every text read.
  if (std::string* own = own_text(*runtime_of(e), n, el); own && own != &out) *own = out;
}

int sysvar_assign(Engine& e, int n, std::int64_t el, const SysValue& value, int op) {
  Runtime& rt = *runtime_of(e);
  if (n >= 0 && n < 1000) {
    if (SysSetter s = rt.sysvars.setters[n]) return s(e, n, el, value, op);
  }
  const std::int64_t iv = value.kind == kFloat ? to_i64(value.f) : value.i;
  const double fv = value.kind == kFloat ? value.f : static_cast<double>(value.i);
  switch (n) {
    case 15: case 117: case 118: case 119: case 120: case 132: case 145: case 146:
      rt.sys_store[n] = iv;
      return 0;
    case 50: case 51: case 52: {
      std::int64_t low;
      VariableRecord* v = indirect_target(rt, el, low);
      const std::uint8_t want = n == 50 ? kInteger : n == 51 ? kFloat : kText;
      if (!v || v->type != want) {
        errors_of(e).report_script_fmt(108230, true);
        return -1;
      }
      if (low < 0 || static_cast<std::uint64_t>(low) >= v->count) return 0;
      if (n == 50) {
        if (op >= 0 && op <= 8) kIntAssign[op](v->ints[low], iv);
      } else if (n == 51) {
        if (op >= 0 && op <= 8) kFloatAssign[op](v->floats[low], fv);
      } else {
        if (value.kind != kText) {
          errors_of(e).report_script_fmt(101140, true);
          return -1;
        }
        if (op == 0) v->texts[low].assign(value.text);
        else if (op == 1) v->texts[low].append(value.text);
        else {
          errors_of(e).report_script_fmt(101140, true);
          return -1;
        }
      }
      return 0;
    }
    case 53: case 54: {
      CallFrame* f = frame_of_running(rt);
      if (!f) return 0;
      ValueSet& p = f->params;
      if (n == 53) {
        if (in_slots(el, p.int_count) && op >= 0 && op <= 8) kIntAssign[op](p.ints[el], iv);
      } else {
        if (in_slots(el, p.float_count) && op >= 0 && op <= 4) kFloatAssign[op](p.floats[el], fv);
      }
      return 0;
    }
    case 122: case 123: case 128: case 131:
      // No owner has taken the number: the text is kept in the variable itself.
      if (value.kind != kText) {
        errors_of(e).report_script_fmt(101140, true);
        return -1;
      }
      if (std::string* own = own_text(rt, n, el)) own->assign(value.text);
      return 0;
    case 130:
      // The current task directory is kept by the runtime itself; it is not writable
      // from scripts (only 128 and 131 are).
      break;
    default:
      break;
  }
  errors_of(e).report_script_fmt(101150, true, static_cast<std::int64_t>(n));
  return -1;
}

}  // namespace tr::script
