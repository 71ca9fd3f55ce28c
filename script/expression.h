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
#include <vector>

#include "script/commands.h"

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

/// Reads element `element` of variable `v` (any number) as integer, float or text.
/// System variables go through their getters. These never report; the caller has
/// checked that the variable exists.
std::int64_t read_int(tr::Engine& e, int v, std::int64_t element);
double read_float(tr::Engine& e, int v, std::int64_t element);
void read_text(tr::Engine& e, int v, std::int64_t element, std::string& out);

}  // namespace tr::script
