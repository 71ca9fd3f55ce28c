#pragma once
// The expression stack machine. Every argument, every initial text of a variable and
// every label expression is byte code: operations of an opcode byte, a u16 operand
// length L and L operand bytes, evaluated in one of four forms:
//   1 integer result, integer arithmetic     2 float result, float arithmetic
//   3 text result, integer arithmetic        4 text result, float arithmetic
// Inside an array index list the arithmetic is always integer.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "script/commands.h"
#include "script/program.h"
#include "script/variables.h"

namespace tr {
class Engine;
}

namespace tr::script {

/// Fixed limits of the machine; both are checked (a clear error, never an overrun).
inline constexpr int kStackSlots = 1024;
inline constexpr int kTextBuffers = 1024;

/// Our own message numbers for the two limits (the texts are in docs/script-runtime.md).
inline constexpr int kErrStackFull = 900031;
inline constexpr int kErrTextBuffersFull = 900032;

struct Slot {
  std::int64_t i;
  double f;
  std::uint32_t t;  // text buffer index; 0 = the slot holds a number
};

/// The variable reference record left behind by an evaluation.
struct ReferenceRecord {
  VarRef ref;
  bool declaration_mode = false;             // INTDIM/REALDIM/STRDIM
  std::vector<std::uint32_t> dimensions;     // collected in declaration mode
  bool dimensions_recorded = false;
};

struct OpenArray {
  std::int32_t variable;
  std::uint8_t prefix;  // mark 0/1/2
  std::int32_t base;    // stack height at 'V' (index of the placeholder slot)
};

class Machine;
using OpRoutine = int (*)(tr::Engine&, Machine&, const std::uint8_t* operand, std::uint32_t length);

class Machine {
 public:
  Machine();

  std::array<Slot, kStackSlots> stack{};
  int sp = 0;                       // slots in use
  std::vector<std::string> texts;   // [0] unused; buffers 1..1024, reused between evaluations
  int next_text = 1;
  int form = 1;
  int nesting = 0;                  // open array references
  std::array<OpenArray, kStackSlots> open{};
  ReferenceRecord record;
  bool not_constant = false;        // set by the load-time form
  const std::array<OpRoutine, 256>* table = nullptr;

  bool int_arith() const { return (form & 1) || nesting > 0; }
};

/// The two forms of the operator table.
const std::array<OpRoutine, 256>& runtime_operator_table();
const std::array<OpRoutine, 256>& loadtime_operator_table();

/// Runs an expression in `form`. 0, or -1 after a failure (reported unless it is the
/// silent hexadecimal failure or the load-time not-constant stop). The result is the
/// bottom slot.
int evaluate(tr::Engine& e, const std::uint8_t* code, std::uint32_t length, int form);

/// Entry points. The integer and float forms return the result slot's value (0 for an
/// empty expression); `status` receives 0 or -1.
std::int64_t eval_as_int(tr::Engine& e, const std::uint8_t* code, std::uint32_t length, int* status = nullptr);
std::int64_t eval_float_as_int(tr::Engine& e, const std::uint8_t* code, std::uint32_t length,
                               int* status = nullptr);
double eval_as_float(tr::Engine& e, const std::uint8_t* code, std::uint32_t length, int* status = nullptr);
double eval_int_as_float(tr::Engine& e, const std::uint8_t* code, std::uint32_t length, int* status = nullptr);
/// Text forms (3 or 4): the text result. A number result is turned into its text
/// (decimal, or "%f" in float arithmetic). Returns the length, or -1 on failure (the
/// output is then empty).
int eval_as_text(tr::Engine& e, const std::uint8_t* code, std::uint32_t length, int form, std::string& out);
/// Evaluates with the load-time table: the text when the expression is constant.
std::optional<std::string> eval_constant_text(tr::Engine& e, std::span<const std::uint8_t> code);

/// Number form of a text, as the 'i' operation and VARUTIL read it: "0x" and 1..16
/// hexadecimal digits, or digits, "." and "-" only. Returns 0 ok (integer or float
/// result, `is_float` set when the text has a "."), -1 for a hexadecimal failure
/// (silent), -2 for a forbidden character (the caller reports 108210).
int text_to_number(std::string_view text, std::int64_t& i, double& f, bool& is_float);

/// Text of a number as 's' writes it.
std::string int_text(std::int64_t v);
std::string float_text(double v);

// ---- Integer expressions decoded at load time -------------------------------------------
//
// Most arguments, LET values and IF conditions are a constant, a plain user integer
// variable or one binary operation of two of these. The binder decodes such expressions
// once (decode_fast_int) and the specialised handlers compute them with run_fast_int,
// with exactly the machine's integer results: wrapping arithmetic, division and
// remainder by zero giving 0, INT64_MIN / -1 wrapping, 0/1 truths. None of these
// operations can fail, so the only thing the run-time check looks at is whether every
// variable named is (still) a user integer variable with an element 0; when one is not
// (a float or text variable, an undeclared one), run_fast_int returns false before
// anything changed and the caller evaluates the code with the machine.

/// The machine's integer-arithmetic result of binary opcode `op`; false for an opcode
/// that is not a number operation.
inline bool int_binary(std::uint8_t op, std::int64_t l, std::int64_t r, std::int64_t& out) {
  const auto ul = static_cast<std::uint64_t>(l), ur = static_cast<std::uint64_t>(r);
  switch (op) {
    case '+': out = static_cast<std::int64_t>(ul + ur); return true;
    case '-': out = static_cast<std::int64_t>(ul - ur); return true;
    case '*': out = static_cast<std::int64_t>(ul * ur); return true;
    case '/': out = r == 0 ? 0 : r == -1 ? static_cast<std::int64_t>(0 - ul) : l / r; return true;
    case '%': out = (r == 0 || r == -1) ? 0 : l % r; return true;
    case '=': out = l == r; return true;
    case '!': out = l != r; return true;
    case '>': out = l > r; return true;
    case '<': out = l < r; return true;
    case 'Z': out = l >= r; return true;
    case 'S': out = l <= r; return true;
    case '&': out = l != 0 && r != 0; return true;
    case '|': out = l != 0 || r != 0; return true;
    case 'A': out = l & r; return true;
    case 'O': out = l | r; return true;
    case '^': out = l ^ r; return true;
    default: return false;
  }
}

/// Decodes `code` when it has one of the shapes of FastIntExpr (operations exactly as
/// the machine reads them; the binary operation without operand bytes). Variables are
/// only recorded here; run_fast_int checks them each time.
bool decode_fast_int(const std::uint8_t* code, std::uint32_t length, FastIntExpr& out);

/// Element 0 of a user variable's record when it is an integer variable that has one.
inline bool fast_var(const VariableRecord* r, std::int64_t& out) {
  if (r->type != kInteger || r->count == 0) [[unlikely]] return false;
  out = r->ints[0];
  return true;
}

/// Points the expression's variables at their records in `vars`; false when one does
/// not exist (the machine reports that).
inline bool resolve_fast_int(const Variables& vars, FastIntExpr& x) {
  x.left_record = x.right_record = nullptr;
  if (x.left_var) {
    if (!vars.exists(x.left_var)) return false;
    x.left_record = &vars[static_cast<std::size_t>(x.left_var)];
  }
  if (x.right_var) {
    if (!vars.exists(x.right_var)) return false;
    x.right_record = &vars[static_cast<std::size_t>(x.right_var)];
  }
  return true;
}

/// Value of a decoded expression (its variables resolved); false (nothing read or
/// written) when the machine has to evaluate it.
bool run_fast_int(const FastIntExpr& x, std::int64_t& out);

// Compile-time forms of the decoded expressions. A specialised handler is instantiated
// per shape and operator, so that it compiles to straight-line code; operators outside
// the set a handler family asks for use the `kAnyOp` form, which switches on the
// operator at run time.
namespace fast {

inline constexpr char kAnyOp = 0;
/// Quotient and remainder by a constant other than 0 and -1 (no special cases left).
inline constexpr char kQuotient = 'q', kRemainder = 'm';

template <char Op>
inline bool apply(std::uint8_t op, std::int64_t l, std::int64_t r, std::int64_t& out) {
  if constexpr (Op == kAnyOp) {
    return int_binary(op, l, r, out);
  } else if constexpr (Op == kQuotient) {
    out = l / r;
    return true;
  } else if constexpr (Op == kRemainder) {
    out = l % r;
    return true;
  } else {
    return int_binary(static_cast<std::uint8_t>(Op), l, r, out);
  }
}

template <FastShape S, char Op>
inline bool eval(const FastIntExpr& x, std::int64_t& out) {
  if constexpr (S == FastShape::kConst) {
    out = x.left;
    return true;
  } else if constexpr (S == FastShape::kVar) {
    return fast_var(x.left_record, out);
  } else {
    std::int64_t l = x.left, r = x.right;
    if constexpr (S == FastShape::kVarConst || S == FastShape::kVarVar) {
      if (!fast_var(x.left_record, l)) return false;
    }
    if constexpr (S == FastShape::kConstVar || S == FastShape::kVarVar) {
      if (!fast_var(x.right_record, r)) return false;
    }
    return apply<Op>(x.op, l, r, out);
  }
}

/// Operator families: the operators a handler family instantiates its own form for.
template <char... Ops>
struct OpSet {};
using ArithmeticOps = OpSet<'+', '-', '*', 'A'>;
using ComparisonOps = OpSet<'=', '!', '>', '<', 'Z', 'S', '&', '|'>;

template <FastShape S, class Make, char First, char... Rest>
auto with_listed_op(const FastIntExpr& x, Make& make) {
  if (x.op == static_cast<std::uint8_t>(First)) return make.template operator()<S, First>();
  if constexpr (sizeof...(Rest) > 0) {
    return with_listed_op<S, Make, Rest...>(x, make);
  } else {
    return make.template operator()<S, kAnyOp>();
  }
}

template <FastShape S, class Make, char... Ops>
auto with_op(const FastIntExpr& x, Make& make, OpSet<Ops...>) {
  // Quotient and remainder by a constant divisor that needs none of the machine's
  // special cases (0, -1), for the arithmetic family.
  if constexpr (S == FastShape::kVarConst && std::is_same_v<OpSet<Ops...>, ArithmeticOps>) {
    if (x.right != 0 && x.right != -1) {
      if (x.op == '/') return make.template operator()<S, kQuotient>();
      if (x.op == '%') return make.template operator()<S, kRemainder>();
    }
  }
  if constexpr (sizeof...(Ops) == 0) {
    return make.template operator()<S, kAnyOp>();
  } else {
    return with_listed_op<S, Make, Ops...>(x, make);
  }
}

/// `make.template operator()<Shape, Op>()` for the compile-time form of `x` (which must
/// have a shape), with the operators of `Ops` as forms of their own.
template <class Ops, class Make>
auto with_form(const FastIntExpr& x, Make&& make) {
  switch (x.shape) {
    case FastShape::kVar: return make.template operator()<FastShape::kVar, kAnyOp>();
    case FastShape::kVarConst: return with_op<FastShape::kVarConst>(x, make, Ops{});
    case FastShape::kConstVar: return with_op<FastShape::kConstVar>(x, make, Ops{});
    case FastShape::kVarVar: return with_op<FastShape::kVarVar>(x, make, Ops{});
    default: return make.template operator()<FastShape::kConst, kAnyOp>();
  }
}

}  // namespace fast

/// Reads element `element` of variable `v` (any number) as integer, float or text.
/// System variables go through their getters. These never report; the caller has
/// checked that the variable exists.
std::int64_t read_int(tr::Engine& e, int v, std::int64_t element);
double read_float(tr::Engine& e, int v, std::int64_t element);
void read_text(tr::Engine& e, int v, std::int64_t element, std::string& out);

}  // namespace tr::script
