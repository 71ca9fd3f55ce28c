/*
 * Evaluates compiled expression code on a stack machine. The code is a run of records (opcode
 * byte, 16-bit length, operand), and evaluate dispatches each one through a 256-entry table of
 * operator routines onto the runtime's single shared Machine. That Machine holds the slot stack,
 * numbered text buffers, the open-array list and a reference record of the last variable named.
 * The machine's form picks integer or float arithmetic for every numeric slot. The eval_as_*
 * wrappers run an evaluation and read slot 0, and eval_as_int first tries a fast path that decodes
 * one- and two-operand integer expressions without the stack. eval_constant_text swaps in a
 * load-time table that refuses variables, and the read_* helpers fetch elements of user or system
 * variables.
 */
#include "script/expression.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/sjis.h"
#include "script/runtime.h"
#include "script/sysvars.h"

namespace tr::script {

namespace {

// Wrapping integer arithmetic: the engine's integers wrap around in 64 bits.
inline std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
  // Going through uint64_t makes overflow defined: INT64_MAX + 1 gives INT64_MIN instead of
  // undefined behaviour.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
inline std::int64_t wrap_sub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
inline std::int64_t wrap_mul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

// Reports 900030 (fatal) with the opcode byte as its argument and returns -1, so callers can
// return its result directly; routines that find the stack too shallow pass their own opcode
// letter.
int malformed(Engine& e, int opcode) {
  // An operation the machine does not know, or one cut short by the expression's end.
  errors_of(e).report_script_fmt(900030, true, static_cast<std::int64_t>(opcode));
  return -1;
}

// Claims the next stack slot and returns its index, leaving its old contents for the caller to
// overwrite; with kStackSlots slots in use it reports kErrStackFull and returns -1.
inline int push(Engine& e, Machine& m) {
  if (m.sp >= kStackSlots) {
    errors_of(e).report_script_fmt(kErrStackFull, true, static_cast<std::int64_t>(kStackSlots));
    return -1;
  }
  return m.sp++;
}

// A fresh text buffer; 0 after reporting that all are in use.
inline std::uint32_t new_text(Engine& e, Machine& m) {
  // Buffer 0 is never handed out because a slot whose t is 0 holds a number, so buffers run
  // 1..kTextBuffers; next_text restarts at 1 on each evaluation and the reused buffer is cleared
  // of the previous evaluation's text.
  if (m.next_text > kTextBuffers) {
    errors_of(e).report_script_fmt(kErrTextBuffersFull, true, static_cast<std::int64_t>(kTextBuffers));
    return 0;
  }
  const int t = m.next_text++;
  m.texts[t].clear();
  return static_cast<std::uint32_t>(t);
}

// Writes into the field the present arithmetic reads (i for integer forms, f converted for float
// forms) and clears t so the slot counts as a number.
inline void set_number(Machine& m, Slot& s, std::int64_t v) {
  if (m.int_arith()) s.i = v; else s.f = static_cast<double>(v);
  s.t = 0;
}

inline std::int64_t read_le(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int k = 0; k < n; ++k) v |= static_cast<std::uint64_t>(p[k]) << (8 * k);
  // Sign-extend from n bytes.
  const int shift = 64 - 8 * n;
  // Shifting left and then arithmetically right copies the operand's top bit upward: n=1 with byte
  // 0xFF gives v=0xFF, shift 56, result -1; n=2 with bytes 0x34 0x12 gives 4660; n=8 needs no
  // shift.
  return static_cast<std::int64_t>(v << shift) >> shift;
}

// Constants 'B', 'W', 'I' and 'L' carry a signed little-endian integer of N bytes; a short operand
// reports 900030 with 'L' whatever the constant's own letter.
template <int N>
int op_push_int(Engine& e, Machine& m, const std::uint8_t* operand, std::uint32_t length) {
  if (length < N) return malformed(e, 'L');
  const int s = push(e, m);
  if (s < 0) return -1;
  set_number(m, m.stack[s], read_le(operand, N));
  return 0;
}

// 'F' carries the 8 raw bytes of a double, copied with memcpy so the operand needs no alignment;
// integer arithmetic converts it through to_i64.
int op_push_float(Engine& e, Machine& m, const std::uint8_t* operand, std::uint32_t length) {
  if (length < 8) return malformed(e, 'F');
  const int s = push(e, m);
  if (s < 0) return -1;
  double d;
  std::memcpy(&d, operand, 8);
  Slot& slot = m.stack[s];
  if (m.int_arith()) slot.i = to_i64(d); else slot.f = d;
  slot.t = 0;
  return 0;
}

// 'M': delimiter byte, text, delimiter byte. Backslash escapes: \\ \n \t, any other
// byte stands for itself; a Shift-JIS pair is copied whole (its second byte may be a
// backslash or the delimiter).
int op_text(Engine& e, Machine& m, const std::uint8_t* operand, std::uint32_t length) {
  // Example: operand bytes '"', 'a', '\', 'n', '"' give "a" followed by a newline. Copying stops
  // at the first delimiter that is not part of a pair or at the operand's end, so a missing
  // closing delimiter is accepted.
  const int s = push(e, m);
  if (s < 0) return -1;
  const std::uint32_t t = new_text(e, m);
  if (!t) return -1;
  std::string& out = m.texts[t];
  if (length > 0) {
    const std::uint8_t delim = operand[0];
    for (std::uint32_t k = 1; k < length;) {
      const std::uint8_t c = operand[k];
      if (c == delim) break;
      // The lead-byte test comes before the escape test, so a backslash or delimiter that is the
      // second byte of a Shift-JIS pair neither escapes nor ends the text.
      if (sjis::is_lead_byte(c) && k + 1 < length) {
        out.push_back(static_cast<char>(c));
        out.push_back(static_cast<char>(operand[k + 1]));
        k += 2;
      } else if (c == '\\' && k + 1 < length) {
        const std::uint8_t n = operand[k + 1];
        out.push_back(n == 'n' ? '\n' : n == 't' ? '\t' : static_cast<char>(n));
        k += 2;
      } else {
        out.push_back(static_cast<char>(c));
        ++k;
      }
    }
  }
  // A text slot keeps i and f at 0; only t, the buffer index, carries the value.
  m.stack[s] = Slot{0, 0.0, t};
  return 0;
}

// Puts element `element` of variable `v` into slot `s` in the machine's present
// arithmetic, and records it as the last variable touched.
int load_variable(Engine& e, Machine& m, int v, std::int64_t element, std::uint8_t mark, Slot& s) {
  // A variable that does not exist reports 108010 with its index.
  Runtime& rt = *runtime_of(e);
  if (!rt.vars.exists(v)) {
    errors_of(e).report_script_fmt(108010, true, static_cast<std::int64_t>(v));
    return -1;
  }
  // The record is overwritten on each load, even for a reference number, so after an evaluation it
  // names the variable loaded last.
  m.record.ref.variable = v;
  m.record.ref.element = element;
  m.record.ref.prefix = mark;
  m.record.ref.declaration_target = 0;
  if (mark) {
    // A reference number instead of the value: variable in the high half plus the
    // element (system variables give 0).
    std::int64_t refnum = 0;
    if (v >= kFirstUserVariable) {
      // Example: variable 1005, element 3 gives (1005 << 32) + 3 = 4316442132483; op_array_end
      // splits such numbers back into their halves for the indirect accessors.
      refnum = static_cast<std::int64_t>((static_cast<std::uint64_t>(v) << 32) + static_cast<std::uint64_t>(element));
    }
    set_number(m, s, refnum);
    return 0;
  }
  // System variables below kFirstUserVariable take their type from sysvar_type, user variables
  // from their record; every type other than float or text is read as an integer.
  const std::uint8_t type = v < kFirstUserVariable ? sysvar_type(rt, v) : rt.vars[v].type;
  switch (type) {
    case kFloat: {
      const double d = read_float(e, v, element);
      if (m.int_arith()) s.i = to_i64(d); else s.f = d;
      s.t = 0;
      return 0;
    }
    case kText: {
      // Texts of system variables come from a getter that may itself evaluate nothing,
      // so the buffer is taken first.
      const std::uint32_t t = new_text(e, m);
      if (!t) return -1;
      read_text(e, v, element, m.texts[t]);
      s = Slot{0, 0.0, t};
      return 0;
    }
    default: {
      set_number(m, s, read_int(e, v, element));
      return 0;
    }
  }
}

// A variable operand is three bytes: a prefix byte translated by prefix_mark, then the variable
// index as a 16-bit little-endian number, so indices run 0..65535.
inline bool read_var_operand(const std::uint8_t* operand, std::uint32_t length, std::uint8_t& mark, int& v) {
  if (length < 3) return false;
  mark = prefix_mark(operand[0]);
  v = operand[1] | (operand[2] << 8);
  return true;
}

int op_var(Engine& e, Machine& m, const std::uint8_t* operand, std::uint32_t length) {
  std::uint8_t mark;
  int v;
  if (!read_var_operand(operand, length, mark, v)) return malformed(e, 'H');
  // Only a bare variable at the outer level is treated this way and pushes no slot; inside an
  // array's index expressions (nesting above 0) variables load as values.
  if (m.record.declaration_mode && m.nesting == 0) {
    // Declaration mode: the bare variable is only recorded.
    m.record.ref.variable = v;
    m.record.ref.element = 0;
    m.record.ref.prefix = mark;
    return 0;
  }
  const int s = push(e, m);
  if (s < 0) return -1;
  return load_variable(e, m, v, 0, mark, m.stack[s]);
}

// 'V' opens an array reference: a placeholder slot is pushed where the loaded element will end up,
// and the variable, prefix and that slot's index go on the open list; index expressions push their
// values above it until ')' closes it.
int op_array(Engine& e, Machine& m, const std::uint8_t* operand, std::uint32_t length) {
  std::uint8_t mark;
  int v;
  if (!read_var_operand(operand, length, mark, v)) return malformed(e, 'V');
  const int s = push(e, m);
  if (s < 0) return -1;
  m.stack[s] = Slot{0, 0.0, 0};
  m.open[m.nesting++] = OpenArray{v, mark, s};
  return 0;
}

// 107010 carries the offending index and the size of its dimension.
int index_error(Engine& e, std::int64_t index, std::int64_t size) {
  errors_of(e).report_script_fmt(107010, true, index, size);
  return -1;
}
// 107020 carries the number of indices given and the number of dimensions the variable has.
int count_error(Engine& e, std::int64_t given, std::int64_t wanted) {
  errors_of(e).report_script_fmt(107020, true, given, wanted);
  return -1;
}

// Row-major position of `n` indices in `rec`'s dimensions starting at dimension `first`,
// each checked against its size.
int row_major(Engine& e, const VariableRecord& rec, const Slot* idx, int n, std::uint64_t& element) {
  // Example: sizes {3, 4} with indices {2, 1} give pos 0*3+2 = 2, then 2*4+1 = 9. Indices are
  // taken as unsigned 32-bit, so a negative index becomes large and fails the size check.
  std::uint64_t pos = 0;
  for (int j = 0; j < n; ++j) {
    const std::uint32_t x = static_cast<std::uint32_t>(idx[j].i);
    const std::uint32_t size = rec.sizes[j];
    if (x >= size) return index_error(e, static_cast<std::int32_t>(x), size);
    pos = pos * size + x;
  }
  element = pos;
  return 0;
}

int op_array_end(Engine& e, Machine& m, const std::uint8_t*, std::uint32_t) {
  // A ')' with no open 'V' is malformed.
  if (m.nesting == 0) return malformed(e, ')');
  const OpenArray o = m.open[m.nesting - 1];
  Slot* idx = &m.stack[o.base + 1];
  // n counts the slots above the placeholder, one per index expression: base 2 with sp 5 gives n =
  // 2.
  const int n = m.sp - o.base - 1;
  for (int j = 0; j < n; ++j) {
    // A text used as an index reports 160010.
    if (idx[j].t) {
      errors_of(e).report_script_fmt(160010, true);
      return -1;
    }
  }
  --m.nesting;
  // The outermost array of a declaring command is not checked against existing sizes; its indices
  // become the new dimensions, and the stack drops to the placeholder's position, so the
  // placeholder is popped too.
  if (m.record.declaration_mode && m.nesting == 0) {
    // The outermost reference of a dimensioning command: its indices are the sizes.
    m.record.dimensions.clear();
    for (int j = 0; j < n; ++j) m.record.dimensions.push_back(static_cast<std::uint32_t>(idx[j].i));
    m.record.dimensions_recorded = true;
    m.record.ref.variable = o.variable;
    m.record.ref.element = 0;
    m.record.ref.prefix = o.prefix;
    m.sp = o.base;
    return 0;
  }
  Runtime& rt = *runtime_of(e);
  const int v = o.variable;
  if (!rt.vars.exists(v)) {
    errors_of(e).report_script_fmt(108010, true, static_cast<std::int64_t>(v));
    return -1;
  }
  std::uint64_t element = 0;
  if (v == 50 || v == 51 || v == 52 || v == 70) {
    // Indirect accessors: the first index is a reference number whose high half names a
    // user variable.
    if (n >= 1) {
      const std::uint64_t ref = static_cast<std::uint64_t>(idx[0].i);
      const std::uint64_t high = ref >> 32;
      const std::uint32_t low = static_cast<std::uint32_t>(ref);
      const bool named = high >= kFirstUserVariable && rt.vars.exists(static_cast<std::int64_t>(high));
      // One index: the reference number itself is the element, so (1005 << 32) + 3 stays as it is.
      // With no index at all the element stays 0.
      if (n == 1) {
        element = ref;
      } else if (n == 2) {
        const std::uint32_t x = static_cast<std::uint32_t>(idx[1].i);
        if (named) {
          const VariableRecord& r = rt.vars[high];
          if (r.dim_count == 1 && low < r.sizes[0] && x >= r.sizes[0]) {
            return index_error(e, static_cast<std::int32_t>(x), r.sizes[0]);
          }
        }
        element = (high << 32) + x;
      } else {
        std::uint64_t pos = 0;
        if (named) {
          const VariableRecord& r = rt.vars[high];
          if (n - 1 != r.dim_count) return count_error(e, n - 1, r.dim_count);
          if (row_major(e, r, idx + 1, n - 1, pos) < 0) return -1;
        }
        element = (high << 32) + pos;
      }
    }
  } else {
    const VariableRecord& r = rt.vars[v];
    if (v < kFirstUserVariable && r.dim_count == 0) {
      // A system variable without declared sizes: the first index is the element.
      element = n > 0 ? static_cast<std::uint32_t>(idx[0].i) : 0;
    } else {
      // User variables, and system variables with declared sizes, need exactly one index per
      // dimension.
      if (n != r.dim_count) return count_error(e, n, r.dim_count);
      if (row_major(e, r, idx, n, element) < 0) return -1;
    }
  }
  // The indices are popped and the element's value lands in the placeholder slot, which becomes
  // the top of the stack.
  m.sp = o.base + 1;
  return load_variable(e, m, v, static_cast<std::int64_t>(element), o.prefix, m.stack[o.base]);
}

// 'v' names a destination: it sets declaration_target in the record and pushes a zero slot without
// reading anything, so the variable need not exist yet.
int op_target(Engine& e, Machine& m, const std::uint8_t* operand, std::uint32_t length) {
  std::uint8_t mark;
  int v;
  if (!read_var_operand(operand, length, mark, v)) return malformed(e, 'v');
  m.record.ref = VarRef{v, 0, mark, 1};
  const int s = push(e, m);
  if (s < 0) return -1;
  m.stack[s] = Slot{0, 0.0, 0};
  return 0;
}

int op_nothing(Engine&, Machine&, const std::uint8_t*, std::uint32_t) { return 0; }

// Every opcode without its own routine lands here; operand[-3] is the opcode byte, since evaluate
// passes code + pos + 3.
int op_undefined(Engine& e, Machine&, const std::uint8_t* operand, std::uint32_t) {
  return malformed(e, operand ? operand[-3] : 0);
}

// Load-time routine for the variable opcodes: it flags the expression as not constant and stops
// the evaluation with -1 without a report, which eval_constant_text tells apart from a failure by
// the flag.
int op_not_constant(Engine&, Machine& m, const std::uint8_t*, std::uint32_t) {
  m.not_constant = true;
  return -1;
}

// Binary operators: the right operand is popped, the left one replaced. Returns null
// (after a report) when the stack holds fewer than two slots.
inline Slot* pop_binary(Engine& e, Machine& m, char ch, const Slot*& right) {
  // The popped right slot stays readable because the stack is a fixed array and nothing writes to
  // it before the routine finishes.
  if (m.sp < 2) {
    malformed(e, ch);
    return nullptr;
  }
  --m.sp;
  right = &m.stack[m.sp];
  return &m.stack[m.sp - 1];
}

int op_add(Engine& e, Machine& m, const std::uint8_t*, std::uint32_t) {
  const Slot* rp;
  Slot* lp = pop_binary(e, m, '+', rp);
  if (!lp) return -1;
  Slot& l = *lp;
  const Slot& r = *rp;
  // '+' joins texts when both sides are texts, appending into the left operand's buffer; one text
  // and one number report 160010.
  if (l.t || r.t) {
    if (!l.t || !r.t) {
      errors_of(e).report_script_fmt(160010, true);
      return -1;
    }
    m.texts[l.t] += m.texts[r.t];
    return 0;
  }
  if (m.int_arith()) l.i = wrap_add(l.i, r.i); else l.f += r.f;
  return 0;
}

int op_sub(Engine& e, Machine& m, const std::uint8_t*, std::uint32_t) {
  const Slot* rp;
  Slot* lp = pop_binary(e, m, '-', rp);
  if (!lp) return -1;
  Slot& l = *lp;
  const Slot& r = *rp;
  if (m.int_arith()) l.i = wrap_sub(l.i, r.i); else l.f -= r.f;
  l.t = 0;
  return 0;
}

int op_mul(Engine& e, Machine& m, const std::uint8_t*, std::uint32_t) {
  const Slot* rp;
  Slot* lp = pop_binary(e, m, '*', rp);
  if (!lp) return -1;
  Slot& l = *lp;
  const Slot& r = *rp;
  if (m.int_arith()) l.i = wrap_mul(l.i, r.i); else l.f *= r.f;
  l.t = 0;
  return 0;
}

int op_div(Engine& e, Machine& m, const std::uint8_t*, std::uint32_t) {
  const Slot* rp;
  Slot* lp = pop_binary(e, m, '/', rp);
  if (!lp) return -1;
  Slot& l = *lp;
  const Slot& r = *rp;
  // Division by zero gives 0, not a fault.
  if (m.int_arith()) {
    if (r.i == 0) l.i = 0;
    else if (r.i == -1) l.i = wrap_sub(0, l.i);  // INT64_MIN / -1 wraps instead of trapping
    else l.i /= r.i;
  } else {
    // Float division checks for zero too, so 1.0 / 0.0 gives 0.0 instead of infinity.
    l.f = r.f == 0.0 ? 0.0 : l.f / r.f;
  }
  l.t = 0;
  return 0;
}

int op_rem(Engine& e, Machine& m, const std::uint8_t*, std::uint32_t) {
  const Slot* rp;
  Slot* lp = pop_binary(e, m, '%', rp);
  if (!lp) return -1;
  Slot& l = *lp;
  const Slot& r = *rp;
  // Integer remainder with the sign of the dividend; by zero gives 0. Float arithmetic
  // leaves the left operand as it is.
  if (m.int_arith()) {
    // A divisor of -1 always leaves remainder 0, so the result is set directly without computing
    // INT64_MIN % -1; e.g. -7 % 3 gives -1.
    if (r.i == 0 || r.i == -1) l.i = 0;
    else l.i %= r.i;
  }
  l.t = 0;
  return 0;
}

// Comparison and logical results are 1 or 0 in the present arithmetic's field.
inline void set_truth(Machine& m, Slot& l, bool v) {
  if (m.int_arith()) l.i = v ? 1 : 0; else l.f = v ? 1.0 : 0.0;
  l.t = 0;
}

// Serves '=' and '!': two texts compare their bytes, two numbers compare the present arithmetic's
// field, and a mix reports 160010.
int compare_equal(Engine& e, Machine& m, bool negate) {
  if (m.sp < 2) return malformed(e, negate ? '!' : '=');
  Slot& l = m.stack[m.sp - 2];
  const Slot& r = m.stack[m.sp - 1];
  --m.sp;
  bool eq;
  if (l.t || r.t) {
    if (!l.t || !r.t) {
      errors_of(e).report_script_fmt(160010, true);
      return -1;
    }
    eq = m.texts[l.t] == m.texts[r.t];
    // A text comparison gives an integer; in float arithmetic the float field carries
    // the same truth so that the result reads the same either way.
    const bool v = eq != negate;
    l.i = v ? 1 : 0;
    l.f = v ? 1.0 : 0.0;
    l.t = 0;
    return 0;
  }
  eq = m.int_arith() ? l.i == r.i : l.f == r.f;
  set_truth(m, l, eq != negate);
  return 0;
}
int op_eq(Engine& e, Machine& m, const std::uint8_t*, std::uint32_t) { return compare_equal(e, m, false); }
int op_ne(Engine& e, Machine& m, const std::uint8_t*, std::uint32_t) { return compare_equal(e, m, true); }

int op_gt(Engine& e, Machine& m, const std::uint8_t*, std::uint32_t) {
  const Slot* rp;
  Slot* lp = pop_binary(e, m, '>', rp);
  if (!lp) return -1;
  Slot& l = *lp;
  const Slot& r = *rp;
  set_truth(m, l, m.int_arith() ? l.i > r.i : l.f > r.f);
  return 0;
}
int op_lt(Engine& e, Machine& m, const std::uint8_t*, std::uint32_t) {
  const Slot* rp;
  Slot* lp = pop_binary(e, m, '<', rp);
  if (!lp) return -1;
  Slot& l = *lp;
  const Slot& r = *rp;
  // Float '<' is "not (left >= right)": true when either side is not a number.
  set_truth(m, l, m.int_arith() ? l.i < r.i : !(l.f >= r.f));
  return 0;
}
int op_ge(Engine& e, Machine& m, const std::uint8_t*, std::uint32_t) {
  const Slot* rp;
  Slot* lp = pop_binary(e, m, 'Z', rp);
  if (!lp) return -1;
  Slot& l = *lp;
  const Slot& r = *rp;
  set_truth(m, l, m.int_arith() ? l.i >= r.i : l.f >= r.f);
  return 0;
}
int op_le(Engine& e, Machine& m, const std::uint8_t*, std::uint32_t) {
  const Slot* rp;
  Slot* lp = pop_binary(e, m, 'S', rp);
  if (!lp) return -1;
  Slot& l = *lp;
  const Slot& r = *rp;
  // Written as "not greater than", so like '<' it is true when either side is NaN, while '>' and
  // '>=' are false then.
  set_truth(m, l, m.int_arith() ? l.i <= r.i : !(l.f > r.f));
  return 0;
}
int op_land(Engine& e, Machine& m, const std::uint8_t*, std::uint32_t) {
  const Slot* rp;
  Slot* lp = pop_binary(e, m, '&', rp);
  if (!lp) return -1;
  Slot& l = *lp;
  const Slot& r = *rp;
  // Both operands are already evaluated, so there is no short-circuit; any non-zero value counts
  // as true, e.g. operands 2 and 5 give 1.
  set_truth(m, l, m.int_arith() ? (l.i != 0 && r.i != 0) : (l.f != 0.0 && r.f != 0.0));
  return 0;
}
int op_lor(Engine& e, Machine& m, const std::uint8_t*, std::uint32_t) {
  const Slot* rp;
  Slot* lp = pop_binary(e, m, '|', rp);
  if (!lp) return -1;
  Slot& l = *lp;
  const Slot& r = *rp;
  set_truth(m, l, m.int_arith() ? (l.i != 0 || r.i != 0) : (l.f != 0.0 || r.f != 0.0));
  return 0;
}
// Bitwise operators work in integer arithmetic only; float arithmetic leaves the left
// operand unchanged.
int op_band(Engine& e, Machine& m, const std::uint8_t*, std::uint32_t) {
  const Slot* rp;
  Slot* lp = pop_binary(e, m, 'A', rp);
  if (!lp) return -1;
  Slot& l = *lp;
  const Slot& r = *rp;
  if (m.int_arith()) l.i &= r.i;
  l.t = 0;
  return 0;
}
int op_bor(Engine& e, Machine& m, const std::uint8_t*, std::uint32_t) {
  const Slot* rp;
  Slot* lp = pop_binary(e, m, 'O', rp);
  if (!lp) return -1;
  Slot& l = *lp;
  const Slot& r = *rp;
  if (m.int_arith()) l.i |= r.i;
  l.t = 0;
  return 0;
}
int op_bxor(Engine& e, Machine& m, const std::uint8_t*, std::uint32_t) {
  const Slot* rp;
  Slot* lp = pop_binary(e, m, '^', rp);
  if (!lp) return -1;
  Slot& l = *lp;
  const Slot& r = *rp;
  if (m.int_arith()) l.i ^= r.i;
  l.t = 0;
  return 0;
}

int op_neg(Engine& e, Machine& m, const std::uint8_t*, std::uint32_t) {
  if (m.sp < 1) return malformed(e, 'R');
  Slot& s = m.stack[m.sp - 1];
  // Negating INT64_MIN wraps back to INT64_MIN.
  if (m.int_arith()) s.i = wrap_sub(0, s.i); else s.f = -s.f;
  s.t = 0;
  return 0;
}

int op_to_text(Engine& e, Machine& m, const std::uint8_t*, std::uint32_t) {
  if (m.sp < 1) return malformed(e, 's');
  Slot& s = m.stack[m.sp - 1];
  // A slot that already holds text is left unchanged.
  if (s.t) return 0;
  const std::uint32_t t = new_text(e, m);
  if (!t) return -1;
  // E.g. 42 becomes "42" in integer arithmetic, and 42.0 becomes "42.000000" in float arithmetic.
  m.texts[t] = m.int_arith() ? int_text(s.i) : float_text(s.f);
  s = Slot{0, 0.0, t};
  return 0;
}

int op_to_number(Engine& e, Machine& m, const std::uint8_t*, std::uint32_t) {
  if (m.sp < 1) return malformed(e, 'i');
  Slot& s = m.stack[m.sp - 1];
  if (!s.t) return 0;
  std::int64_t i;
  double f;
  bool is_float;
  const std::string& text = m.texts[s.t];
  const int r = text_to_number(text, i, f, is_float);
  if (r == -1) return -1;  // a bad hexadecimal text ends the evaluation without a message
  if (r == -2) {
    errors_of(e).report_script_fmt(108210, true, std::string_view(text));
    return -1;
  }
  // E.g. "1.5" in integer arithmetic becomes to_i64(1.5); "7" in float arithmetic becomes 7.0.
  if (m.int_arith()) s.i = is_float ? to_i64(f) : i; else s.f = is_float ? f : static_cast<double>(i);
  s.t = 0;
  return 0;
}

// The run-time and load-time tables differ only in 'H', 'V' and 'v'; all 256 entries start at
// op_undefined, so any byte not listed reports 900030.
std::array<OpRoutine, 256> build_table(bool loadtime) {
  std::array<OpRoutine, 256> t;
  t.fill(&op_undefined);
  t['B'] = &op_push_int<1>;
  t['W'] = &op_push_int<2>;
  t['I'] = &op_push_int<4>;
  t['L'] = &op_push_int<8>;
  t['F'] = &op_push_float;
  t['M'] = &op_text;
  t['H'] = loadtime ? &op_not_constant : &op_var;
  t['V'] = loadtime ? &op_not_constant : &op_array;
  t['v'] = loadtime ? &op_not_constant : &op_target;
  t[')'] = &op_array_end;
  t[','] = &op_nothing;
  t['+'] = &op_add;
  t['-'] = &op_sub;
  t['*'] = &op_mul;
  t['/'] = &op_div;
  t['%'] = &op_rem;
  t['='] = &op_eq;
  t['!'] = &op_ne;
  t['>'] = &op_gt;
  t['<'] = &op_lt;
  t['Z'] = &op_ge;
  t['S'] = &op_le;
  t['&'] = &op_land;
  t['|'] = &op_lor;
  t['A'] = &op_band;
  t['O'] = &op_bor;
  t['^'] = &op_bxor;
  t['R'] = &op_neg;
  t['s'] = &op_to_text;
  t['i'] = &op_to_number;
  return t;
}

// Both tables are built once at static initialisation; fast_int compares the machine's table
// pointer with kRuntimeTable to tell a run-time evaluation from a load-time one.
const std::array<OpRoutine, 256> kRuntimeTable = build_table(false);
const std::array<OpRoutine, 256> kLoadtimeTable = build_table(true);

}  // namespace

// texts holds kTextBuffers + 1 strings because index 0 is reserved as a slot's "no text" mark.
Machine::Machine() : texts(kTextBuffers + 1), table(&kRuntimeTable) {}

const std::array<OpRoutine, 256>& runtime_operator_table() { return kRuntimeTable; }
const std::array<OpRoutine, 256>& loadtime_operator_table() { return kLoadtimeTable; }

// The per-evaluation state is reset here; slots and text buffers keep stale contents until they
// are reused.
int evaluate(Engine& e, const std::uint8_t* code, std::uint32_t length, int form) {
  Machine& m = runtime_of(e)->machine;
  m.sp = 0;
  m.next_text = 1;
  m.nesting = 0;
  m.form = form;
  m.record.ref = VarRef{};
  const std::array<OpRoutine, 256>& table = *m.table;
  std::uint32_t pos = 0;
  // Example: bytes 'B' 01 00 05, 'B' 01 00 03, '+' 00 00 push 5 and 3 and add them, leaving 8 in
  // slot 0. The first routine that returns below 0 ends the evaluation.
  while (pos < length) {
    // Fewer than three bytes left for a record header, or an operand length running past the
    // code's end, reports 900030.
    if (length - pos < 3) return malformed(e, code[pos]);
    const std::uint8_t opcode = code[pos];
    const std::uint32_t len = code[pos + 1] | (code[pos + 2] << 8);
    if (len > length - pos - 3) return malformed(e, opcode);
    if (table[opcode](e, m, code + pos + 3, len) < 0) return -1;
    pos += 3 + len;
  }
  return 0;
}

namespace {

// One operand at code[pos]: a B/W/I/L constant or an 'H' without prefix of a user
// variable (index 1000 and up). Advances pos.
bool decode_operand(const std::uint8_t* code, std::uint32_t length, std::uint32_t& pos, std::int64_t& value,
                    std::int32_t& var) {
  // Returns false for any other record, including a prefixed or system variable, and then leaves
  // pos unchanged; var stays 0 for a constant.
  if (length - pos < 3) return false;
  const std::uint8_t opcode = code[pos];
  const std::uint32_t len = code[pos + 1] | (code[pos + 2] << 8);
  if (len > length - pos - 3) return false;
  const std::uint8_t* operand = code + pos + 3;
  var = 0;
  switch (opcode) {
    case 'B': if (len < 1) return false; value = read_le(operand, 1); break;
    case 'W': if (len < 2) return false; value = read_le(operand, 2); break;
    case 'I': if (len < 4) return false; value = read_le(operand, 4); break;
    case 'L': if (len < 8) return false; value = read_le(operand, 8); break;
    case 'H': {
      if (len < 3 || operand[0] != kPrefixNone) return false;
      var = operand[1] | (operand[2] << 8);
      if (var < kFirstUserVariable) return false;
      value = 0;
      break;
    }
    default: return false;
  }
  pos += 3 + len;
  return true;
}

}  // namespace

// Accepts one operand record alone, or two operand records followed by a zero-length operator
// record that ends the code; e.g. 'H' x, 'B' 2, '+' gives kVarConst. Variable operands enter
// int_binary as the placeholder 0, and a false from int_binary fails the whole decode.
bool decode_fast_int(const std::uint8_t* code, std::uint32_t length, FastIntExpr& out) {
  out = FastIntExpr{};
  if (!code || length == 0) return false;
  std::uint32_t pos = 0;
  std::int64_t a, b;
  std::int32_t va, vb;
  if (!decode_operand(code, length, pos, a, va)) return false;
  if (pos == length) {
    out.shape = va ? FastShape::kVar : FastShape::kConst;
    out.left = a;
    out.left_var = va;
    return true;
  }
  if (!decode_operand(code, length, pos, b, vb)) return false;
  // The operation itself, with no operand bytes, ends the expression.
  if (length - pos != 3 || code[pos + 1] != 0 || code[pos + 2] != 0) return false;
  const std::uint8_t op = code[pos];
  std::int64_t folded;
  if (!int_binary(op, a, b, folded)) return false;
  out.op = op;
  // Two constants are folded now, so the expression later runs as a plain constant.
  if (!va && !vb) {
    out.shape = FastShape::kConst;
    out.left = folded;
  } else {
    out.shape = va && vb ? FastShape::kVarVar : va ? FastShape::kVarConst : FastShape::kConstVar;
    out.left = a;
    out.right = b;
    out.left_var = va;
    out.right_var = vb;
  }
  return true;
}

// kNone, the shape of a reset FastIntExpr, never runs; every other shape is dispatched by shape
// and operator to fast::eval, whose result is returned.
bool run_fast_int(const FastIntExpr& x, std::int64_t& out) {
  if (x.shape == FastShape::kNone) return false;
  return fast::with_form<fast::OpSet<>>(x, [&]<FastShape S, char Op>() { return fast::eval<S, Op>(x, out); });
}

namespace {

// The machine's own fast path: an expression of a decodable shape whose variables are
// user integer variables is computed without the stack machine, and the machine is left
// as an evaluation would leave it (one result slot, the last variable read in the
// reference record). Anything else returns false before touching anything.
inline bool fast_int(Engine& e, const std::uint8_t* code, std::uint32_t length, std::int64_t& out) {
  Runtime& rt = *runtime_of(e);
  Machine& m = rt.machine;
  // Load-time evaluation and declaring commands need the full machine (variables flagged or
  // references recorded), so both fall back.
  if (m.table != &kRuntimeTable || m.record.declaration_mode) return false;
  FastIntExpr x;
  if (!decode_fast_int(code, length, x) || !resolve_fast_int(rt.vars, x) || !run_fast_int(x, out)) return false;
  m.sp = 1;
  m.stack[0] = Slot{out, 0.0, 0};
  m.nesting = 0;
  m.next_text = 1;
  // The right variable is preferred because the stack machine reads it after the left one, so it
  // is what the record would name after a full evaluation.
  const std::int32_t last = x.right_var ? x.right_var : x.left_var;
  m.record.ref = last ? VarRef{last, 0, 0, 0} : VarRef{};
  return true;
}

}  // namespace

// After a failed evaluation the value is still read from slot 0 when the stack holds anything, so
// callers must check status rather than the value.
std::int64_t eval_as_int(Engine& e, const std::uint8_t* code, std::uint32_t length, int* status) {
  std::int64_t fast;
  if (fast_int(e, code, length, fast)) {
    if (status) *status = 0;
    return fast;
  }
  const int r = evaluate(e, code, length, kFormInt);
  if (status) *status = r;
  const Machine& m = runtime_of(e)->machine;
  return m.sp > 0 ? m.stack[0].i : 0;
}

// Float arithmetic throughout, converted only at the end: 7 / 2 gives 3.5 in the machine and
// to_i64(3.5) here.
std::int64_t eval_float_as_int(Engine& e, const std::uint8_t* code, std::uint32_t length, int* status) {
  const int r = evaluate(e, code, length, kFormFloat);
  if (status) *status = r;
  const Machine& m = runtime_of(e)->machine;
  return m.sp > 0 ? to_i64(m.stack[0].f) : 0;
}

double eval_as_float(Engine& e, const std::uint8_t* code, std::uint32_t length, int* status) {
  const int r = evaluate(e, code, length, kFormFloat);
  if (status) *status = r;
  const Machine& m = runtime_of(e)->machine;
  return m.sp > 0 ? m.stack[0].f : 0.0;
}

// Integer arithmetic throughout, converted at the end: 7 / 2 gives 3, returned as 3.0.
double eval_int_as_float(Engine& e, const std::uint8_t* code, std::uint32_t length, int* status) {
  const int r = evaluate(e, code, length, kFormInt);
  if (status) *status = r;
  const Machine& m = runtime_of(e)->machine;
  return m.sp > 0 ? static_cast<double>(m.stack[0].i) : 0.0;
}

int eval_as_text(Engine& e, const std::uint8_t* code, std::uint32_t length, int form, std::string& out) {
  // Every form but kFormTextFloat runs as kFormText, so the text form alone chooses integer or
  // float arithmetic.
  if (form != kFormTextFloat) form = kFormText;
  if (evaluate(e, code, length, form) < 0) {
    out.clear();
    return -1;
  }
  const Machine& m = runtime_of(e)->machine;
  if (m.sp == 0) {
    out.clear();
  } else if (m.stack[0].t) {
    out = m.texts[m.stack[0].t];
  } else {
    // A number where a text is wanted reads as its text.
    out = form == kFormText ? int_text(m.stack[0].i) : float_text(m.stack[0].f);
  }
  // The result is the text's length in bytes, or -1 with out emptied after a failure.
  return static_cast<int>(out.size());
}

// Variables make the load-time table stop the evaluation with not_constant set, and the result is
// then nullopt; the run-time table is put back before either return. A number result reads as
// integer text because kFormText uses integer arithmetic.
std::optional<std::string> eval_constant_text(Engine& e, std::span<const std::uint8_t> code) {
  Machine& m = runtime_of(e)->machine;
  m.table = &kLoadtimeTable;
  m.not_constant = false;
  std::string out;
  const int r = evaluate(e, code.data(), static_cast<std::uint32_t>(code.size()), kFormText);
  const bool ok = r == 0 && !m.not_constant;
  if (ok) {
    if (m.sp == 0) out.clear();
    else if (m.stack[0].t) out = m.texts[m.stack[0].t];
    else out = int_text(m.stack[0].i);
  }
  m.table = &kRuntimeTable;
  if (!ok) return std::nullopt;
  return out;
}

// Returns 0 with i and f both set, -1 for a bad hexadecimal text, and -2 when decimal text has any
// character other than digits, '-' and '.'.
int text_to_number(std::string_view text, std::int64_t& i, double& f, bool& is_float) {
  i = 0;
  f = 0.0;
  is_float = false;
  // Only a lower-case "0x" starts hexadecimal; 1 to 16 digits of either case are read as a 64-bit
  // pattern, so "0xFF" gives 255 and "0xFFFFFFFFFFFFFFFF" gives -1.
  if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') {
    const std::string_view digits = text.substr(2);
    if (digits.empty() || digits.size() > 16) return -1;
    std::uint64_t v = 0;
    for (char c : digits) {
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return -1;
      v = (v << 4) | static_cast<std::uint64_t>(d);
    }
    i = static_cast<std::int64_t>(v);
    f = static_cast<double>(i);
    return 0;
  }
  // The character check allows '-' and '.' anywhere and any number of times; strtod and strtoll
  // then read the longest valid prefix, so "12-3" gives 12 and an empty text gives 0.
  bool dot = false;
  for (char c : text) {
    if (c == '.') dot = true;
    else if (!((c >= '0' && c <= '9') || c == '-')) return -2;
  }
  const std::string s(text);
  if (dot) {
    f = std::strtod(s.c_str(), nullptr);
    i = to_i64(f);
    is_float = true;
  } else {
    i = std::strtoll(s.c_str(), nullptr, 10);
    f = static_cast<double>(i);
  }
  return 0;
}

std::string int_text(std::int64_t v) { return std::to_string(v); }

// %f writes six decimals and no exponent, e.g. 0.25 gives "0.250000"; 400 bytes hold the widest
// such output of a double.
std::string float_text(double v) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%f", v);
  return buf;
}

// Elements outside 0..count-1 read as 0, and so does a text variable.
std::int64_t read_int(Engine& e, int v, std::int64_t element) {
  if (v < kFirstUserVariable) return sysvar_int(e, v, element);
  const VariableRecord& r = runtime_of(e)->vars[v];
  if (element < 0 || static_cast<std::uint64_t>(element) >= r.count) return 0;
  switch (r.type) {
    case kInteger: return r.ints[element];
    case kFloat: return to_i64(r.floats[element]);
    default: return 0;
  }
}

double read_float(Engine& e, int v, std::int64_t element) {
  if (v < kFirstUserVariable) return sysvar_float(e, v, element);
  const VariableRecord& r = runtime_of(e)->vars[v];
  if (element < 0 || static_cast<std::uint64_t>(element) >= r.count) return 0.0;
  switch (r.type) {
    case kInteger: return static_cast<double>(r.ints[element]);
    case kFloat: return r.floats[element];
    default: return 0.0;
  }
}

// A non-text variable or an element outside 0..count-1 gives an empty text.
void read_text(Engine& e, int v, std::int64_t element, std::string& out) {
  if (v < kFirstUserVariable) {
    sysvar_text(e, v, element, out);
    return;
  }
  const VariableRecord& r = runtime_of(e)->vars[v];
  if (r.type != kText || element < 0 || static_cast<std::uint64_t>(element) >= r.count) {
    out.clear();
    return;
  }
  out = r.texts[element];
}

}  // namespace tr::script
