/*
 * Holds the storage of script variables and the commands that act on them: LET (general and
 * specialised at load), INTDIM, REALDIM and STRDIM, MATH, DEPTHPROJECT and VARUTIL. Commands
 * evaluate their arguments through the expression evaluator, then write through store_int,
 * store_float and store_text, or reshape whole variables through shape_and_fill. shape_and_fill is
 * where dimensions, count, type and storage change together; varutil_resize is the one other place
 * that edits sizes and count. A write to an element outside the storage is ignored and still
 * succeeds. Specialised LET handlers keep a pointer to a variable record together with the
 * variables generation, and hand the instruction to cmd_let when the generation has changed.
 */
#include "script/variables.h"

#include <algorithm>
#include <cmath>

#include "core/hash.h"
#include "core/mt19937.h"
#include "core/sjis.h"
#include "script/command_table.h"
#include "script/runtime.h"
#include "script/sysvars.h"
#include "script/text_convert.h"

namespace tr::script {

namespace {

// Rejects negative indices before the unsigned compare, so element -1 with count 10 gives false
// rather than wrapping to a huge index.
inline bool in_range(const VariableRecord& v, std::int64_t element) {
  return element >= 0 && static_cast<std::uint64_t>(element) < v.count;
}

// Reports error 101140 and returns -1; used when a value or operator does not suit the variable's
// type.
int type_error(Engine& e) {
  errors_of(e).report_script_fmt(101140, true);
  return -1;
}

// Element count of a list of sizes, or -1 (reported) outside 1..4000000.
std::int64_t count_of(Engine& e, std::span<const std::uint32_t> sizes) {
  // Worked example: sizes {100, 200} give 20000, and {3, 0, 5} give 0 at once. An empty list skips
  // the loop and gives 1, a single element.
  std::uint64_t n = 1;
  for (std::uint32_t s : sizes) {
    if (s == 0) {
      n = 0;
      break;
    }
    n *= s;
    // n is at most kMaxElements before each multiply by a 32-bit size, so the product still fits
    // in 64 bits.
    if (n > kMaxElements) break;  // stop before the product can overflow
  }
  if (n > kMaxElements) {
    errors_of(e).report_script_fmt(101100, true, static_cast<std::int64_t>(kMaxElements));
    return -1;
  }
  if (n == 0) {
    errors_of(e).report_script_fmt(101110, true);
    return -1;
  }
  return static_cast<std::int64_t>(n);
}

// Sets dimensions and storage together, so that the sizes and the storage never
// disagree; nothing changes when the count is refused.
int shape_and_fill(Engine& e, VariableRecord& v, std::uint8_t type, std::span<const std::uint32_t> sizes,
                   std::int64_t i, double f, std::string_view text) {
  // Only eight dimensions fit in the record; extra sizes are dropped before counting, so they
  // never affect the element count.
  if (sizes.size() > 8) sizes = sizes.first(8);
  const std::int64_t n = count_of(e, sizes);
  // Returning here, before v is touched, keeps the old shape and data when the count is refused.
  if (n < 0) return -1;
  v.dim_count = static_cast<std::uint8_t>(sizes.size());
  // Unused size slots are zeroed, so a variable reshaped from more dimensions to fewer keeps no
  // stale sizes.
  v.sizes.fill(0);
  std::copy(sizes.begin(), sizes.end(), v.sizes.begin());
  v.count = static_cast<std::uint64_t>(n);
  v.type = type;
  // Storage of all three kinds is emptied and released, so only the vector that matches the new
  // type holds elements.
  v.ints.clear();
  v.floats.clear();
  v.texts.clear();
  v.ints.shrink_to_fit();
  v.floats.shrink_to_fit();
  v.texts.shrink_to_fit();
  switch (type) {
    case kInteger: v.ints.assign(v.count, i); break;
    case kFloat: v.floats.assign(v.count, f); break;
    case kText: v.texts.assign(v.count, std::string(text)); break;
    // Any other type leaves every vector empty; the store routines ignore such a type, so no
    // element is read.
    default: break;
  }
  return 0;
}

// Forms 2 and 4 use float arithmetic.
inline bool float_form(int form) { return form == kFormFloat || form == kFormTextFloat; }

std::int64_t value_as_int(Engine& e, const std::uint8_t* code, std::uint32_t len, int form, int* st) {
  // st receives a negative status when evaluation fails; callers test it before using the result.
  return float_form(form) ? eval_float_as_int(e, code, len, st) : eval_as_int(e, code, len, st);
}
double value_as_float(Engine& e, const std::uint8_t* code, std::uint32_t len, int form, int* st) {
  return float_form(form) ? eval_as_float(e, code, len, st) : eval_int_as_float(e, code, len, st);
}
int value_as_text(Engine& e, const std::uint8_t* code, std::uint32_t len, int form, std::string& out) {
  // Keeps the text-float form and maps every other form, integer and float included, to kFormText.
  return eval_as_text(e, code, len, form == kFormTextFloat ? kFormTextFloat : kFormText, out);
}

// ---- The 18 assignment routines -----------------------------------------------------

void ia_set(std::int64_t& x, std::int64_t v) { x = v; }
void ia_add(std::int64_t& x, std::int64_t v) {
  // Adds through unsigned arithmetic so overflow wraps instead of being undefined: INT64_MAX + 1
  // gives INT64_MIN. Subtraction and multiplication below work the same way.
  x = static_cast<std::int64_t>(static_cast<std::uint64_t>(x) + static_cast<std::uint64_t>(v));
}
void ia_sub(std::int64_t& x, std::int64_t v) {
  x = static_cast<std::int64_t>(static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(v));
}
void ia_mul(std::int64_t& x, std::int64_t v) {
  x = static_cast<std::int64_t>(static_cast<std::uint64_t>(x) * static_cast<std::uint64_t>(v));
}
// Dividing by 0 leaves the element as it is (unlike the expression operator).
void ia_div(std::int64_t& x, std::int64_t v) {
  if (v == 0) return;
  // A divisor of -1 negates through unsigned arithmetic, so INT64_MIN / -1 gives INT64_MIN instead
  // of an overflowing signed division.
  x = v == -1 ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(x)) : x / v;
}
void ia_rem(std::int64_t& x, std::int64_t v) {
  if (v == 0) return;
  // x % -1 is 0 for every x, and the special case avoids computing INT64_MIN % -1.
  x = v == -1 ? 0 : x % v;
}
void ia_and(std::int64_t& x, std::int64_t v) { x &= v; }
void ia_or(std::int64_t& x, std::int64_t v) { x |= v; }
void ia_xor(std::int64_t& x, std::int64_t v) { x ^= v; }

void fa_set(double& x, double v) { x = v; }
void fa_add(double& x, double v) { x += v; }
void fa_sub(double& x, double v) { x -= v; }
void fa_mul(double& x, double v) { x *= v; }
void fa_div(double& x, double v) {
  // A divisor of 0.0 or -0.0 compares equal to 0.0 and leaves the element unchanged, matching
  // ia_div.
  if (v == 0.0) return;
  x /= v;
}
// Remainder and bitwise operators of floats work on both values truncated to integers.
void fa_rem(double& x, double v) {
  // The zero test is on the double, so a divisor of 0.5 passes, truncates to 0, and ia_rem then
  // leaves a alone: x = 7.9 with v = 0.5 becomes 7.0.
  if (v == 0.0) return;
  std::int64_t a = to_i64(x);
  ia_rem(a, to_i64(v));
  x = static_cast<double>(a);
}
void fa_and(double& x, double v) { x = static_cast<double>(to_i64(x) & to_i64(v)); }
void fa_or(double& x, double v) { x = static_cast<double>(to_i64(x) | to_i64(v)); }
void fa_xor(double& x, double v) { x = static_cast<double>(to_i64(x) ^ to_i64(v)); }

}  // namespace

// Indexed directly by the assignment operator code; callers reject codes above 8, so the entry
// order must match those codes.
const std::array<IntAssign, 9> kIntAssign = {&ia_set, &ia_add, &ia_sub, &ia_mul, &ia_div,
                                             &ia_rem, &ia_and, &ia_or,  &ia_xor};
const std::array<FloatAssign, 9> kFloatAssign = {&fa_set, &fa_add, &fa_sub, &fa_mul, &fa_div,
                                                 &fa_rem, &fa_and, &fa_or,  &fa_xor};

// Integers go into float storage as doubles; text variables are a type error; out-of-range
// elements and untyped variables are ignored with success.
int store_int(Engine& e, VariableRecord& v, std::int64_t element, std::int64_t value) {
  switch (v.type) {
    case kInteger: if (in_range(v, element)) v.ints[element] = value; return 0;
    case kFloat: if (in_range(v, element)) v.floats[element] = static_cast<double>(value); return 0;
    case kText: return type_error(e);
    default: return 0;
  }
}

// Float values stored into integer variables go through to_i64.
int store_float(Engine& e, VariableRecord& v, std::int64_t element, double value) {
  switch (v.type) {
    case kInteger: if (in_range(v, element)) v.ints[element] = to_i64(value); return 0;
    case kFloat: if (in_range(v, element)) v.floats[element] = value; return 0;
    case kText: return type_error(e);
    default: return 0;
  }
}

// Only text variables accept text; there is no conversion from text to numbers here.
int store_text(Engine& e, VariableRecord& v, std::int64_t element, std::string_view value) {
  if (v.type != kText) return type_error(e);
  if (in_range(v, element)) v.texts[element].assign(value);
  return 0;
}

int initialise(Engine& e, VariableRecord& v, std::uint8_t type, std::int64_t i, double f, std::string_view text) {
  // Copies the sizes first because shape_and_fill zeroes v.sizes before copying from the span,
  // which would otherwise point into v.sizes and read zeros.
  const std::array<std::uint32_t, 8> sizes = v.sizes;
  return shape_and_fill(e, v, type, std::span<const std::uint32_t>(sizes.data(), v.dim_count), i, f, text);
}

std::int64_t checked_count(Engine& e, const VariableRecord& v) {
  // Recomputes the count from the record's own sizes and reports when it falls outside the limits.
  return count_of(e, std::span<const std::uint32_t>(v.sizes.data(), v.dim_count));
}

// The class is set before the text is evaluated and the variable reshaped, so it stays changed
// even when either of those fails. A text declaration without an initial expression fills every
// element with empty text.
int apply_declaration(Engine& e, const VariableDeclaration& d) {
  Runtime& rt = *runtime_of(e);
  if (!rt.vars.exists(d.variable)) {
    errors_of(e).report_fmt(900070, true, static_cast<std::int64_t>(d.variable));
    return -1;
  }
  VariableRecord& v = rt.vars[d.variable];
  v.klass = d.klass;
  std::string text;
  if (d.type == kText && !d.text_code.empty()) {
    if (eval_as_text(e, d.text_code.data(), static_cast<std::uint32_t>(d.text_code.size()), kFormText, text) < 0) {
      return -1;
    }
  }
  return shape_and_fill(e, v, d.type, d.sizes, d.int_value, d.float_value, text);
}

// Three modes: with a selection, the scope 1 declarations whose type and class are selected; with
// file_scope, the scope 2 declarations of that file; otherwise scopes 1 and 3. Stops at the first
// failure, and declarations already applied stay applied.
int apply_declarations(Engine& e, bool file_scope, int file, const Selection* select) {
  Runtime& rt = *runtime_of(e);
  for (const VariableDeclaration& d : rt.program.declarations) {
    if (select) {
      if (d.scope != 1) continue;
      // Declarations with a class outside 1..4 are applied whatever the selection; inside that
      // range, a type outside 1..3 is skipped. The selection is indexed [type-1][klass-1], as
      // cmd_varutil fills it.
      if (d.klass >= 1 && d.klass <= 4) {
        if (d.type < 1 || d.type > 3 || !(*select)[d.type - 1][d.klass - 1]) continue;
      }
    } else if (file_scope) {
      if (d.scope != 2 || d.file != file) continue;
    } else if (d.scope != 1 && d.scope != 3) {
      continue;
    }
    if (apply_declaration(e, d) < 0) return -1;
  }
  return 0;
}

// ---- Commands -------------------------------------------------------------------------

namespace {

// The expression code of argument record `r` of the running instruction, bounds-checked
// against the expression section.
bool record_code(Engine& e, const ArgumentRecord& r, const std::uint8_t*& code, std::uint32_t& len) {
  const ScriptTask& t = *runtime_of(e)->current;
  // Offset and length are added in 64 bits, so large values cannot wrap past the bound of the
  // current task's expression section.
  if (r.offset < 0 || r.length < 0 ||
      static_cast<std::uint64_t>(r.offset) + static_cast<std::uint64_t>(r.length) > t.expression_size) {
    errors_of(e).report_script_fmt(900030, true, static_cast<std::int64_t>(0));
    return false;
  }
  code = t.view.expressions + r.offset;
  len = static_cast<std::uint32_t>(r.length);
  return true;
}

// The first argument record gives the destination and the operator, and the second gives the value
// and its form; with fewer than two records nothing happens.
int cmd_let(Engine& e) {
  Runtime& rt = *runtime_of(e);
  ScriptTask& t = *rt.current;
  if (t.view.arg_counts[rt.current_index] < 2) return 0;
  const ArgumentRecord* recs = t.view.first_args[rt.current_index];
  const ArgumentRecord& dst = recs[0];
  const ArgumentRecord& val = recs[1];
  const std::uint8_t* code;
  std::uint32_t len;
  if (!record_code(e, dst, code, len)) return -1;
  int st = 0;
  VarRef ref;
  // Bytes 4 and 5 form the variable number low byte first: 0x2C, 0x01 gives 300.
  if (len == 6 && code[0] == 'H' && code[1] == 3 && code[2] == 0 && code[3] == 0 &&
      (code[4] | (code[5] << 8)) >= kFirstUserVariable && rt.vars.exists(code[4] | (code[5] << 8))) {
    // A plain user variable: the destination is its element 0, nothing to evaluate.
    ref.variable = code[4] | (code[5] << 8);
  } else {
    // The integer result is discarded; the evaluator leaves the referenced variable and element in
    // machine.record.ref, which is read next.
    eval_as_int(e, code, len, &st);
    if (st < 0) return -1;
    ref = rt.machine.record.ref;
  }
  const std::uint8_t op = dst.op;
  if (!record_code(e, val, code, len)) return -1;
  const int form = val.form;

  // For system variables the value is evaluated in the kind that sysvar_type reports, and any kind
  // other than text or float counts as integer. sysvar_assign then applies the operator.
  if (ref.variable < kFirstUserVariable) {
    SysValue value;
    value.kind = sysvar_type(rt, ref.variable);
    std::string text;
    if (value.kind == kText) {
      if (value_as_text(e, code, len, form, text) < 0) return -1;
      value.text = text;
    } else if (value.kind == kFloat) {
      value.f = value_as_float(e, code, len, form, &st);
    } else {
      value.kind = kInteger;
      value.i = value_as_int(e, code, len, form, &st);
    }
    if (st < 0) return -1;
    return sysvar_assign(e, ref.variable, ref.element, value, op) < 0 ? -1 : 0;
  }
  if (!rt.vars.exists(ref.variable)) {
    errors_of(e).report_script_fmt(108010, true, static_cast<std::int64_t>(ref.variable));
    return -1;
  }
  VariableRecord& v = rt.vars[ref.variable];
  // The type is copied so that an untyped variable's type can be inferred without changing v
  // before initialise runs.
  std::uint8_t type = v.type;
  if (ref.declaration_target) {
    // The whole variable takes the value.
    if (type == kNoType) type = form == kFormFloat ? kFloat : form >= kFormText ? kText : kInteger;
    switch (type) {
      case kInteger: {
        const std::int64_t x = value_as_int(e, code, len, form, &st);
        if (st < 0) return -1;
        return initialise(e, v, kInteger, x, 0.0, {}) < 0 ? -1 : 0;
      }
      case kFloat: {
        const double x = value_as_float(e, code, len, form, &st);
        if (st < 0) return -1;
        return initialise(e, v, kFloat, 0, x, {}) < 0 ? -1 : 0;
      }
      default: {
        std::string text;
        if (value_as_text(e, code, len, form, text) < 0) return -1;
        return initialise(e, v, kText, 0, 0.0, text) < 0 ? -1 : 0;
      }
    }
  }
  switch (type) {
    case kInteger: {
      const std::int64_t x = value_as_int(e, code, len, form, &st);
      if (st < 0) return -1;
      // Codes above 8 are rejected only after the value is evaluated, so the value's side effects
      // have already happened.
      if (op > 8) return type_error(e);
      // Set, add and sub are handled inline with the same wrapping arithmetic as ia_set, ia_add
      // and ia_sub; this relies on kOpSet and kOpAdd being at most kOpSub.
      if (op <= kOpSub && in_range(v, ref.element)) {
        // The common operators inline; the table covers the rest.
        std::int64_t& el = v.ints[ref.element];
        const std::uint64_t a = static_cast<std::uint64_t>(el), b = static_cast<std::uint64_t>(x);
        el = static_cast<std::int64_t>(op == kOpSet ? b : op == kOpAdd ? a + b : a - b);
        return 0;
      }
      if (in_range(v, ref.element)) kIntAssign[op](v.ints[ref.element], x);
      return 0;
    }
    case kFloat: {
      const double x = value_as_float(e, code, len, form, &st);
      if (st < 0) return -1;
      if (op > 8) return type_error(e);
      if (in_range(v, ref.element)) kFloatAssign[op](v.floats[ref.element], x);
      return 0;
    }
    case kText: {
      std::string text;
      if (value_as_text(e, code, len, form, text) < 0) return -1;
      // Text accepts only set and add (concatenation); swap hands over the evaluated string
      // without copying it.
      if (op == kOpSet) {
        if (in_range(v, ref.element)) v.texts[ref.element].swap(text);
      } else if (op == kOpAdd) {
        if (in_range(v, ref.element)) v.texts[ref.element] += text;
      } else {
        return type_error(e);
      }
      return 0;
    }
    default:
      return 0;  // an undeclared variable takes nothing
  }
}

// ---- LET specialised at load --------------------------------------------------------
//
// `x op= expression` with x a plain user variable (no index, no prefix) and an integer
// expression the binder could decode. While x is an integer variable and every variable
// the expression names is one too, the handler computes exactly what cmd_let computes;
// otherwise it hands the instruction to cmd_let before changing anything, so types that
// change at run time (INTDIM, REALDIM, STRDIM, VARUTIL) still get the general rules.

template <FastShape S, char Op, IntAssign Apply>
int let_int(Engine& e) {
  // Every condition is checked before anything is written: a different generation means the stored
  // target pointer is not used, a changed type sends the instruction to the general rules, count 0
  // would leave element 0 missing, and a failed fast evaluation falls back too.
  Runtime& rt = *runtime_of(e);
  const BoundInstruction& b = rt.current->bound[rt.current_index];
  VariableRecord& v = *b.target;
  std::int64_t x;
  if (b.generation != rt.vars.generation() || v.type != kInteger || v.count == 0 || !fast::eval<S, Op>(b.expr, x))
      [[unlikely]] {
    return cmd_let(e);
  }
  // A null Apply looks up the operator stored at load in the table; otherwise the routine fixed at
  // compile time is called directly.
  if constexpr (Apply == nullptr) {
    kIntAssign[b.assign](v.ints[0], x);
  } else {
    Apply(v.ints[0], x);
  }
  return 0;
}

// "=", "+" and "-" get handlers of their own; the other operators go through the table.
template <FastShape S, char Op>
CommandHandler let_handler(std::uint8_t assign) {
  // Each shape, operator character and assignment gets its own instantiation of let_int.
  switch (assign) {
    case kOpSet: return &let_int<S, Op, &ia_set>;
    case kOpAdd: return &let_int<S, Op, &ia_add>;
    case kOpSub: return &let_int<S, Op, &ia_sub>;
    default: return &let_int<S, Op, nullptr>;
  }
}

// INTDIM, REALDIM, STRDIM: the outermost array reference of the first argument gives
// the sizes; the second argument fills every element.
int dimension(Engine& e, int command, std::uint8_t type) {
  Runtime& rt = *runtime_of(e);
  if (evaluate_arguments(e, command) < 0) return -1;
  const RawExpression target = arg_raw(e, 0);
  if (!target.code) return 0;
  // In declaration mode the evaluator records the sizes and the reference. The mode is switched
  // off right after the evaluation, whether or not it succeeded, so later evaluations are not
  // affected.
  rt.machine.record.declaration_mode = true;
  rt.machine.record.dimensions.clear();
  rt.machine.record.dimensions_recorded = false;
  int st = 0;
  eval_as_int(e, target.code, target.length, &st);
  rt.machine.record.declaration_mode = false;
  if (st < 0) return -1;
  const VarRef ref = rt.machine.record.ref;
  // When no dimensions were recorded the sizes are empty, the count becomes 1, and the variable
  // holds one element.
  const std::vector<std::uint32_t> sizes = rt.machine.record.dimensions_recorded ? rt.machine.record.dimensions
                                                                                 : std::vector<std::uint32_t>{};
  // System variables cannot be dimensioned (error 101150).
  if (ref.variable < kFirstUserVariable) {
    errors_of(e).report_script_fmt(101150, true, static_cast<std::int64_t>(ref.variable));
    return -1;
  }
  if (!rt.vars.exists(ref.variable)) {
    errors_of(e).report_script_fmt(108010, true, static_cast<std::int64_t>(ref.variable));
    return -1;
  }
  const RawExpression value = arg_raw(e, 1);
  std::int64_t i = 0;
  double f = 0.0;
  std::string text;
  // A missing second argument fills with 0, 0.0 or empty text; text is always evaluated in
  // kFormText here.
  if (value.code) {
    switch (type) {
      case kInteger: i = eval_int(e, value, &st); break;
      case kFloat: f = eval_float(e, value, &st); break;
      default: st = eval_as_text(e, value.code, value.length, kFormText, text) < 0 ? -1 : 0; break;
    }
    if (st < 0) return -1;
  }
  // A refused element count leaves the variable exactly as it was.
  return shape_and_fill(e, rt.vars[ref.variable], type, sizes, i, f, text) < 0 ? -1 : 0;
}
int cmd_intdim(Engine& e) { return dimension(e, kCmdIntDim, kInteger); }
int cmd_realdim(Engine& e) { return dimension(e, kCmdRealDim, kFloat); }
int cmd_strdim(Engine& e) { return dimension(e, kCmdStrDim, kText); }

// ---- MATH ---------------------------------------------------------------------------

int cmd_math(Engine& e) {
  if (evaluate_arguments(e, kCmdMath) < 0) return -1;
  // The first function present, in this order, is computed.
  static constexpr int kOrder[] = {4, 7, 10, 5, 8, 6, 9, 13, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21};
  // Example: when both argument 4 (sin) and argument 14 (sqrt) are given, only sin is computed.
  // When none is given, nothing is stored.
  int fn = -1;
  for (int a : kOrder) {
    if (arg_given(e, a)) {
      fn = a;
      break;
    }
  }
  if (fn < 0) return 0;
  const RawExpression in1 = arg_raw(e, 1);
  const RawExpression in2 = arg_raw(e, 2);
  int st = 0;
  // A missing input reads as 0.0. st is checked once after the switch for the cases that use
  // input.
  auto input = [&](const RawExpression& r) { return r.code ? eval_float(e, r, &st) : 0.0; };
  double result = 0.0;
  switch (fn) {
    case 4: result = std::sin(input(in1)); break;
    case 7: result = std::cos(input(in1)); break;
    case 10: result = std::tan(input(in1)); break;
    case 5: result = std::asin(input(in1)); break;
    case 8: result = std::acos(input(in1)); break;
    case 6: result = std::sinh(input(in1)); break;
    case 9: result = std::cosh(input(in1)); break;
    case 13: result = std::tanh(input(in1)); break;
    case 11: result = std::atan(input(in1)); break;
    case 12: {
      const double y = input(in1);
      const double x = input(in2);
      result = std::atan2(y, x);
      break;
    }
    case 14: result = std::sqrt(input(in1)); break;
    case 15: {
      // An integer input keeps integer arithmetic and the integer store.
      if (in1.code && !float_form(in1.form)) {
        const std::int64_t v = eval_int(e, in1, &st);
        if (st < 0) return -1;
        // Absolute value through unsigned negation, so INT64_MIN stays INT64_MIN instead of
        // overflowing.
        const std::int64_t a = v < 0 ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(v)) : v;
        // Written through the store that takes an argument index, here the variable of argument 0.
        return store_int(e, 0, a) < 0 ? -1 : 0;
      }
      result = std::fabs(input(in1));
      break;
    }
    case 16: result = std::exp(input(in1)); break;
    case 17: result = std::log(input(in1)); break;
    case 18: result = std::log10(input(in1)); break;
    case 19: {
      const double b = input(in1);
      const double x = input(in2);
      result = std::pow(b, x);
      break;
    }
    case 20: {
      const std::int64_t a = in1.code ? eval_int(e, in1, &st) : 0;
      if (st < 0) return -1;
      const std::int64_t b = in2.code ? eval_int(e, in2, &st) : 0;
      if (st < 0) return -1;
      // Gives a value in lo..hi inclusive whatever the argument order: a = 10, b = 3 gives span 8
      // and a result of 3 + draw % 8. When lo..hi covers the whole 64-bit range, span wraps to 0
      // and the draw is used unreduced.
      const std::int64_t lo = std::min(a, b), hi = std::max(a, b);
      const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) + 1;
      const std::uint64_t draw = random_of(e).next();
      const std::uint64_t offset = span == 0 ? draw : draw % span;
      const std::int64_t r = static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + offset);
      return store_int(e, 0, r) < 0 ? -1 : 0;
    }
    case 21: {
      // CRC-32 of argument 3's text, stored as a non-negative integer.
      const std::string_view text = arg_text(e, 3);
      const std::uint32_t crc = tr::crc32(text.data(), text.size());
      return store_int(e, 0, static_cast<std::int64_t>(crc)) < 0 ? -1 : 0;
    }
    default: break;
  }
  if (st < 0) return -1;
  // store_float converts for an integer destination, so a float function can still write into an
  // integer variable.
  return store_float(e, 0, result) < 0 ? -1 : 0;
}

// ---- DEPTHPROJECT ---------------------------------------------------------------------

int cmd_depthproject(Engine& e) {
  // Reads integer parameters from argument 0 (B) and float parameters 3..30 from argument 1 (C),
  // computes a position X, Y and a scale SX, SY, and writes them into C elements 31..34. Without
  // both arguments nothing happens.
  Runtime& rt = *runtime_of(e);
  if (evaluate_arguments(e, kCmdDepthProject) < 0) return -1;
  if (!arg_given(e, 0) || !arg_given(e, 1)) return 0;
  const int bv = arg_var(e, 0).variable;
  const int cv = arg_var(e, 1).variable;
  // B through the integer element storage, C through the float element storage; a
  // variable of another type reads 0.
  auto B = [&](int k) -> double {
    if (bv < kFirstUserVariable) return static_cast<double>(sysvar_int(e, bv, k));
    if (!rt.vars.exists(bv)) return 0.0;
    const VariableRecord& v = rt.vars[bv];
    return v.type == kInteger && in_range(v, k) ? static_cast<double>(v.ints[k]) : 0.0;
  };
  // Sized 35 so every index used is valid; only 3..30 are read, the rest stay 0, and an unknown C
  // variable leaves everything 0.
  double C[35] = {};
  for (int k = 3; k <= 30; ++k) {
    if (cv < kFirstUserVariable) {
      C[k] = sysvar_float(e, cv, k);
    } else if (rt.vars.exists(cv)) {
      const VariableRecord& v = rt.vars[cv];
      C[k] = v.type == kFloat && in_range(v, k) ? v.floats[k] : 0.0;
    }
  }
  const double b1 = B(1), b2 = B(2), b4 = B(4), b5 = B(5), b6 = B(6), b7 = B(7);
  // Percentages become factors: 100 gives 1.0.
  const double zx = C[20] / 100, zy = C[21] / 100;
  double X, Y, SX, SY;
  // A nonzero B(7) selects a plain placement with no depth scaling.
  if (b7 != 0) {
    X = C[13] - C[18] * C[16] / 100;
    Y = C[14] - C[19] * C[17] / 100;
    SX = C[16];
    SY = C[17];
  } else {
    const double Z = C[30] + C[5];
    // f and g are powers of two of depth differences in hundredths: a difference of 200 gives 4,
    // and -100 gives 0.5.
    const double f = std::pow(2.0, (Z + C[27] - C[8]) / 100);
    // C[24] is used only when B(1) differs from B(2) and B(4) is nonzero; otherwise C[15].
    const double d = (b1 != b2 && b4 != 0) ? C[24] : C[15];
    const double g = std::pow(2.0, (Z + C[27] - d) / 100);
    const double X0 = b5 / 2 + C[11] * zx + (C[6] - C[9] - zx * (C[3] + C[28])) * f;
    const double Y0 = b6 / 2 + C[12] * zy + (C[7] - C[10] - zy * (C[4] + C[29])) * f;
    if (b1 == b2) {
      X = X0 + (100 - C[16]) * C[18] * g / 100;
      Y = Y0 + (100 - C[17]) * C[19] * g / 100;
    } else if (b4 == 0) {
      X = X0 + C[9] * f + (C[13] * zx - C[18]) * g + (100 - C[16]) * C[18] * g / 100;
      Y = Y0 + C[10] * f + (C[14] * zy - C[19]) * g + (100 - C[17]) * C[19] * g / 100;
    } else {
      X = X0 + C[9] * f + ((C[13] + C[22]) * zx - C[18] - C[25]) * g + (100 - C[16]) * C[18] * g / 100;
      Y = Y0 + C[10] * f + ((C[14] + C[23]) * zy - C[19] - C[26]) * g + (100 - C[17]) * C[19] * g / 100;
    }
    SX = C[16] * g;
    SY = C[17] * g;
  }
  // Only a user variable receives the results, and each element past the count is skipped on its
  // own: with a count of 33, only X and Y land, in 31 and 32.
  if (cv >= kFirstUserVariable && rt.vars.exists(cv)) {
    VariableRecord& v = rt.vars[cv];
    const double out[4] = {X, Y, SX, SY};
    for (int k = 0; k < 4; ++k) {
      if (!in_range(v, 31 + k)) continue;
      if (store_float(e, v, 31 + k, out[k]) < 0) return -1;
    }
  }
  return 0;
}

// ---- VARUTIL ----------------------------------------------------------------------------

void plain_box(Engine& e, const char* utf8) {
  // The UTF-8 message is converted to code page 932 before it is shown, with no owner window.
  errors_of(e).show_message_box(nullptr, sjis::cp932(utf8));
}

// Byte offset of character `chars` (Shift-JIS pairs count as one), or npos when the
// text has fewer characters.
std::size_t char_offset(std::string_view s, std::int64_t chars) {
  // Trace for "aＢc", where Ｂ takes two bytes: 2 characters give offset 3, 3 give 4 (the end, still
  // valid), and 4 give npos. Zero or negative counts give 0.
  std::size_t i = 0;
  for (std::int64_t k = 0; k < chars; ++k) {
    if (i >= s.size()) return std::string_view::npos;
    i += sjis::char_length(s, i);
  }
  return i;
}

// The user variable named by an argument, or null (reported as `error` when given).
VariableRecord* arg_record(Engine& e, int id) {
  const VarRef r = arg_var(e, id);
  // System variables and variables that do not exist give null.
  if (r.variable < kFirstUserVariable || !runtime_of(e)->vars.exists(r.variable)) return nullptr;
  return &runtime_of(e)->vars[r.variable];
}

// The result of a text operation goes to the destination, or back into the source.
int put_result(Engine& e, std::string_view text) {
  // When argument 1 is given the text is written there; otherwise it is written back over the
  // source element of argument 0.
  return store_text(e, arg_given(e, 1) ? 1 : 0, text);
}

// Start is 1-based and raised to at least 1, and length is raised to at least 0. For "ABCDE",
// start 2 and length 3 extract "BCD", or leave "AE" when removing. Start 6 with length 0 is valid,
// start 7 reports 120010 or 120110, and a length past the end reports 120020 or 120120.
int varutil_select_text(Engine& e, bool remove) {
  VariableRecord* src = arg_record(e, 0);
  const VarRef sref = arg_var(e, 0);
  if (!src || src->type != kText) {
    errors_of(e).report_script_fmt(108220, true);
    return -1;
  }
  // An out-of-range source element reads as empty text.
  const std::string text = in_range(*src, sref.element) ? src->texts[sref.element] : std::string();
  std::int64_t start = arg_int(e, 4);
  if (start < 1) start = 1;
  std::int64_t length = arg_int(e, 5);
  if (length < 0) length = 0;
  const std::size_t from = char_offset(text, start - 1);
  if (from == std::string_view::npos) {
    errors_of(e).report_script_fmt(remove ? 120110 : 120010, true);
    return -1;
  }
  const std::size_t n = char_offset(std::string_view(text).substr(from), length);
  if (n == std::string_view::npos) {
    errors_of(e).report_script_fmt(remove ? 120120 : 120020, true);
    return -1;
  }
  const std::string result = remove ? text.substr(0, from) + text.substr(from + n) : text.substr(from, n);
  return put_result(e, result) < 0 ? -1 : 0;
}

int varutil_convert(Engine& e) {
  VariableRecord* src = arg_record(e, 0);
  VariableRecord* dst = arg_record(e, 1);
  const VarRef sref = arg_var(e, 0);
  const std::uint8_t st = src ? src->type : std::uint8_t{kNoType};
  const std::uint8_t dt = dst ? dst->type : std::uint8_t{kNoType};
  const bool src_text = st == kText, dst_text = dt == kText;
  // Both variables must exist and have a type, and exactly one must be text; integer to float, for
  // example, is refused with 108200.
  if (!src || !dst || st == kNoType || dt == kNoType || st == dt || src_text == dst_text) {
    errors_of(e).report_script_fmt(108200, true);
    return -1;
  }
  if (!src_text) {
    // Numbers are formatted into the destination text; an out-of-range source element formats as
    // 0.
    const std::string text = st == kInteger ? int_text(in_range(*src, sref.element) ? src->ints[sref.element] : 0)
                                            : float_text(in_range(*src, sref.element) ? src->floats[sref.element] : 0.0);
    return store_text(e, 1, text) < 0 ? -1 : 0;
  }
  const std::string text = in_range(*src, sref.element) ? src->texts[sref.element] : std::string();
  std::int64_t i;
  double f;
  bool is_float;
  if (text_to_number(text, i, f, is_float) < 0) {
    errors_of(e).report_script_fmt(108210, true, std::string_view(text));
    return -1;
  }
  // The parsed kind picks the store, and store_int or store_float then converts to the
  // destination's numeric type.
  if (is_float) return store_float(e, 1, f) < 0 ? -1 : 0;
  return store_int(e, 1, i) < 0 ? -1 : 0;
}

int varutil_map(Engine& e, std::string (*convert)(std::string_view)) {
  VariableRecord* src = arg_record(e, 0);
  const VarRef sref = arg_var(e, 0);
  if (!src || src->type != kText) {
    errors_of(e).report_script_fmt(108220, true);
    return -1;
  }
  const std::string text = in_range(*src, sref.element) ? src->texts[sref.element] : std::string();
  // The conversion reads the source element; an out-of-range source element is passed as empty
  // text.
  return put_result(e, convert(text)) < 0 ? -1 : 0;
}

// The array operations accept only one-dimensional user variables that have a type.
bool one_dimensional(const VariableRecord* v) { return v && v->dim_count == 1 && v->type != kNoType; }

void clear_element(VariableRecord& v, std::size_t k) {
  switch (v.type) {
    case kInteger: v.ints[k] = 0; break;
    case kFloat: v.floats[k] = 0.0; break;
    case kText: v.texts[k].clear(); break;
    default: break;
  }
}

template <class F>
void for_storage(VariableRecord& v, F&& f) {
  switch (v.type) {
    case kInteger: f(v.ints); break;
    case kFloat: f(v.floats); break;
    case kText: f(v.texts); break;
    default: break;
  }
}

// The new size comes from the current count and argument 13's operator: count 10 with "*=3" gives
// 30, while "/=0" and other operators leave 10, which returns at once.
int varutil_resize(Engine& e) {
  VariableRecord* v = arg_record(e, 0);
  if (!one_dimensional(v)) {
    plain_box(e, "配列サイズを変更しようとしましたが、この変数は１次元配列ではありません。");
    return -1;
  }
  const std::int64_t cur = static_cast<std::int64_t>(v->count);
  const std::int64_t x = arg_int(e, 13);
  std::int64_t n = cur;
  switch (arg_operator(e, 13)) {
    case kOpSet: n = x; break;
    case kOpAdd: n = cur + x; break;
    case kOpSub: n = cur - x; break;
    // A factor larger than the limit forces INT64_MAX, which the limit check then refuses, so no
    // overflowing product is formed.
    case kOpMul: n = x != 0 && std::abs(x) > static_cast<std::int64_t>(kMaxElements) ? INT64_MAX : cur * x; break;
    case kOpDiv: if (x != 0) n = cur / x; break;
    default: break;
  }
  if (n < 1) {
    plain_box(e, "変更後の配列サイズが不正です。");
    return -1;
  }
  if (n == cur) return 0;
  if (static_cast<std::uint64_t>(n) > kMaxElements) {
    // Checked before anything moves: a refused size leaves the array as it was.
    errors_of(e).report_script_fmt(101100, true, static_cast<std::int64_t>(kMaxElements));
    return -1;
  }
  // vector::resize keeps existing elements and value-initialises new ones to 0, 0.0 or empty text;
  // since the array has one dimension, only sizes[0] and count need updating.
  for_storage(*v, [&](auto& store) { store.resize(static_cast<std::size_t>(n)); });
  v->sizes[0] = static_cast<std::uint32_t>(n);
  v->count = static_cast<std::uint64_t>(n);
  return 0;
}

int varutil_insert(Engine& e) {
  VariableRecord* v = arg_record(e, 0);
  if (!one_dimensional(v)) {
    plain_box(e, "配列挿入処理をしようとしましたが、この変数は１次元配列ではありません。");
    return -1;
  }
  // Shifts elements from p up by one, drops the last and clears slot p: [1,2,3,4] with p = 1 gives
  // [1,0,2,3]. When p is at or beyond the last index, only the last element is cleared; a negative
  // p does nothing.
  const std::int64_t p = arg_int(e, 14);
  const std::int64_t count = static_cast<std::int64_t>(v->count);
  if (p < 0) return 0;
  if (p >= count - 1) {
    clear_element(*v, static_cast<std::size_t>(count - 1));
    return 0;
  }
  for_storage(*v, [&](auto& store) {
    std::move_backward(store.begin() + p, store.end() - 1, store.end());
  });
  clear_element(*v, static_cast<std::size_t>(p));
  return 0;
}

int varutil_delete(Engine& e) {
  VariableRecord* v = arg_record(e, 0);
  if (!one_dimensional(v)) {
    plain_box(e, "配列削除処理をしようとしましたが、この変数は１次元配列ではありません。");
    return -1;
  }
  // Shifts elements after p down by one and clears the last: [1,2,3,4] with p = 1 gives [1,3,4,0].
  // When p is at or beyond the last index, only the last element is cleared; a negative p does
  // nothing.
  const std::int64_t p = arg_int(e, 15);
  const std::int64_t count = static_cast<std::int64_t>(v->count);
  if (p < 0) return 0;
  if (p < count - 1) {
    for_storage(*v, [&](auto& store) { std::move(store.begin() + p + 1, store.end(), store.begin() + p); });
  }
  clear_element(*v, static_cast<std::size_t>(count - 1));
  return 0;
}

int cmd_varutil(Engine& e) {
  if (evaluate_arguments(e, kCmdVarUtil) < 0) return -1;
  // Convert, select and remove exclude each other, and the first given wins; otherwise every given
  // step below runs in turn until one fails.
  if (arg_given(e, 6)) return varutil_convert(e);
  if (arg_given(e, 3)) return varutil_select_text(e, false);
  if (arg_given(e, 2)) return varutil_select_text(e, true);
  struct Mapping {
    int arg;
    std::string (*fn)(std::string_view);
  };
  static constexpr Mapping kMaps[] = {
      {11, &to_full_width}, {12, &to_half_width}, {7, &ascii_upper},
      {8, &mb_upper},       {9, &ascii_lower},    {10, &mb_lower},
  };
  // Each mapping reads the source again. With a destination, each one overwrites it, so only the
  // last given mapping remains; without a destination, the mappings chain on the source.
  for (const Mapping& m : kMaps) {
    if (arg_given(e, m.arg) && varutil_map(e, m.fn) < 0) return -1;
  }
  if (arg_given(e, 13) && varutil_resize(e) < 0) return -1;
  if (arg_given(e, 14) && varutil_insert(e) < 0) return -1;
  if (arg_given(e, 15) && varutil_delete(e) < 0) return -1;
  if (arg_given(e, 16)) {
    Selection sel{};
    for (int type = 0; type < 3; ++type) {
      // Selection [type][klass] comes from argument 17 + type * 4 + klass: type index 1 and class
      // index 2 read argument 23.
      for (int klass = 0; klass < 4; ++klass) sel[type][klass] = arg_given(e, 17 + type * 4 + klass);
    }
    if (apply_declarations(e, false, 0, &sel) < 0) return -1;
  }
  return 0;
}

}  // namespace

CommandHandler specialise_let(Engine& e, CommandHandler installed, const ScriptFile& body, std::size_t index,
                              BoundInstruction& out) {
  // Returns null, leaving the installed handler in place, unless the instruction is a LET with at
  // least two argument records.
  if (installed != &cmd_let || body.arg_counts[index] < 2) return nullptr;
  const ArgumentRecord* recs = body.first_args[index];
  const ArgumentRecord& dst = recs[0];
  const ArgumentRecord& val = recs[1];
  auto code_of = [&](const ArgumentRecord& r, const std::uint8_t*& code) {
    // Bounds are checked against the loaded file's expression section, because no task is running
    // yet.
    if (r.offset < 0 || r.length < 0 ||
        static_cast<std::uint64_t>(r.offset) + static_cast<std::uint64_t>(r.length) > body.expressions.size()) {
      return false;
    }
    code = body.expressions.data() + r.offset;
    return true;
  };
  const std::uint8_t* code;
  if (!code_of(dst, code) || dst.length != 6 || code[0] != 'H' || code[1] != 3 || code[2] != 0 ||
      code[3] != kPrefixNone) {
    return nullptr;
  }
  const int target = code[4] | (code[5] << 8);
  // The destination must be a plain user variable, the operator at most kOpXor, and the value not
  // a float form.
  if (target < kFirstUserVariable || dst.op > kOpXor || float_form(val.form)) return nullptr;
  Variables& vars = runtime_of(e)->vars;
  if (!code_of(val, code) || !decode_fast_int(code, static_cast<std::uint32_t>(val.length), out.expr) ||
      !resolve_fast_int(vars, out.expr) || !vars.exists(target)) {
    return nullptr;
  }
  // The pointer is stored with the current generation; let_int compares that generation before
  // each use.
  out.target = &vars[static_cast<std::size_t>(target)];
  out.generation = vars.generation();
  out.assign = dst.op;
  // with_form picks the instantiation that matches the decoded expression's shape and arithmetic
  // operator, and the lambda turns it into the handler for dst.op.
  return fast::with_form<fast::ArithmeticOps>(
      out.expr, [&]<FastShape S, char Op>() { return let_handler<S, Op>(dst.op); });
}

// Pairs each command code with its handler for registration; the static array outlives every
// returned span.
std::span<const CommandBinding> variable_command_bindings() {
  static constexpr CommandBinding kBindings[] = {
      {kCmdLet, &cmd_let},
      {kCmdIntDim, &cmd_intdim},
      {kCmdRealDim, &cmd_realdim},
      {kCmdStrDim, &cmd_strdim},
      {kCmdMath, &cmd_math},
      {kCmdDepthProject, &cmd_depthproject},
      {kCmdVarUtil, &cmd_varutil},
  };
  return kBindings;
}

}  // namespace tr::script
