#pragma once
// A loaded script body (trbin\trt%05d.tbn) and the records it is made of.
//
// Layout of a body file, little-endian:
//   0  reserved (8 bytes)          8  u32 instruction count I
//   12 u32 code size S1 (= 4 * I)  16 u32 argument size S2 (= 12 * total arguments)
//   20 u32 expression size S3      24 u32 line size S4 (= 4 * I)
//   28 reserved (4 bytes)          32 code, arguments, expressions, lines (each XORed with
//                                     the script key, key byte i % 4, restarting per section)
//
// In memory the body keeps the descrambled sections in their own vectors (so that every
// record is properly aligned) and the per-instruction tables that the run pass indexes:
// the two handler arrays (gate first, command handler second), instruction words,
// argument counts, first-argument pointers, the expression section and the line section.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "script/commands.h"

namespace tr::script {

/// One instruction of the code section.
struct Instruction {
  std::uint8_t command;     // command id 0..118
  std::uint8_t arg_count;   // number of argument records that follow in the argument section
  std::uint16_t word;       // command-specific operand (GOSUB/RETURN value counts)
};
static_assert(sizeof(Instruction) == 4);

/// Evaluation forms of an argument record (and of expression evaluation).
enum Form : std::uint8_t {
  kFormInt = 1,        // 64-bit integer, integer arithmetic
  kFormFloat = 2,      // 64-bit float, float arithmetic
  kFormText = 3,       // text, integer arithmetic
  kFormTextFloat = 4,  // text, float arithmetic
};

/// Operator byte of an argument record: "=", "+", "-", "*", "/" for commands that modify a
/// value; LET also takes remainder and the three bitwise operators.
enum Operator : std::uint8_t {
  kOpSet = 0, kOpAdd = 1, kOpSub = 2, kOpMul = 3, kOpDiv = 4,
  kOpRem = 5, kOpAnd = 6, kOpOr = 7, kOpXor = 8,
};

/// One 12-byte argument record.
struct ArgumentRecord {
  std::uint8_t id;       // argument id: index into the command's argument definitions
  std::uint8_t unused;   // written as 0 by trcom, never read
  std::uint8_t form;     // Form
  std::uint8_t op;       // Operator
  std::int32_t length;   // expression length; GOTO target resolved at load: kResolvedLabel + label
  std::int32_t offset;   // expression offset within the expression section

  /// GOSUB's label index, written over form/op at load (0 = not resolved).
  std::uint16_t gosub_label() const { return static_cast<std::uint16_t>(form | (op << 8)); }
  void set_gosub_label(std::uint16_t label) {
    form = static_cast<std::uint8_t>(label & 0xFF);
    op = static_cast<std::uint8_t>(label >> 8);
  }
  /// True when a GOTO target was resolved at load; label() is then its label index.
  bool resolved() const { return static_cast<std::uint32_t>(length) >= kResolvedMark; }
  std::int32_t label() const { return length & 0x0FFFFFFF; }

  static constexpr std::uint32_t kResolvedMark = 0x10000000;
};
static_assert(sizeof(ArgumentRecord) == 12);
inline constexpr std::int32_t kResolvedLabel = 0x10000000;

/// Argument positions that IF, ELSEIF and LOOP use for compiler-resolved jump targets: the
/// target instruction index sits in the record's length field (offset unused, 0).
///   IF:     position 1 condition, 2 next-branch target (0 = none), 3 end target (IFEND)
///   ELSEIF: position 1 condition, 2 next-branch target (0 = none)
///   LOOP:   position 1 iteration count, 2 exit target (LOOPEND)
/// Position k is the k-th record of the instruction; the records carry ids 0, 1, 2.

/// Instruction word of GOSUB (44) and RETURN (77): the number of values of each kind.
/// Bits 3..7 integers, bits 9..13 texts, floats = (bits 0..2) * 4 + (bits 14..15).
struct ValueCounts {
  int ints = 0, floats = 0, texts = 0;
};
constexpr std::uint16_t encode_value_counts(ValueCounts c) {
  return static_cast<std::uint16_t>(((c.floats >> 2) & 7) | ((c.ints & 31) << 3) | ((c.texts & 31) << 9) |
                                    ((c.floats & 3) << 14));
}
constexpr ValueCounts decode_value_counts(std::uint16_t w) {
  return ValueCounts{(w >> 3) & 31, (w & 7) * 4 + ((w >> 14) & 3), (w >> 9) & 31};
}

/// Opcodes of the expression byte code. Each operation is: opcode byte, u16 operand length
/// L, L operand bytes.
namespace op {
inline constexpr char kByte = 'B', kWord = 'W', kInt = 'I', kLong = 'L', kFloat = 'F';
inline constexpr char kText = 'M';         // delimiter, text (backslash escapes), delimiter
inline constexpr char kVar = 'H';          // prefix byte, u16 variable: element 0's value
inline constexpr char kArray = 'V';        // prefix byte, u16 variable: opens an index list
inline constexpr char kArrayEnd = ')';     // closes the innermost index list
inline constexpr char kTarget = 'v';       // prefix byte, u16 variable: declaration target
inline constexpr char kComma = ',';        // separates index expressions
inline constexpr char kAdd = '+', kSub = '-', kMul = '*', kDiv = '/', kRem = '%';
inline constexpr char kEq = '=', kNe = '!', kGt = '>', kLt = '<', kGe = 'Z', kLe = 'S';
inline constexpr char kLogAnd = '&', kLogOr = '|';
inline constexpr char kBitAnd = 'A', kBitOr = 'O', kBitXor = '^';
inline constexpr char kNeg = 'R', kToText = 's', kToNumber = 'i';
}  // namespace op

/// The prefix byte of 'H', 'V' and 'v' holds the prefix character itself: 0 none, '`'
/// (96) for the backquote prefix (mark 1), '#' for the "#" prefix (mark 2).
inline constexpr std::uint8_t kPrefixNone = 0;
inline constexpr std::uint8_t kPrefixBackquote = '`';
inline constexpr std::uint8_t kPrefixHash = '#';
constexpr std::uint8_t prefix_mark(std::uint8_t prefix_byte) {
  return prefix_byte == kPrefixBackquote ? 1 : prefix_byte == kPrefixHash ? 2 : 0;
}

/// The six tables a task copies when it runs in a body (the "file view").
struct FileView {
  const CommandHandler* handlers[2] = {nullptr, nullptr};  // [0] gate, [1] command
  const std::uint16_t* words = nullptr;
  const std::uint8_t* arg_counts = nullptr;
  ArgumentRecord* const* first_args = nullptr;
  const std::uint8_t* expressions = nullptr;
  const std::int32_t* lines = nullptr;
};

/// A loaded script body. Loaded once, kept for the whole run (its tables never move).
struct ScriptFile {
  std::uint32_t count = 0;                            // instruction count
  std::array<std::vector<CommandHandler>, 2> handlers; // [0] gate array, [1] handler array
  std::vector<std::uint16_t> words;                   // instruction words
  std::vector<std::uint8_t> arg_counts;               // argument counts
  std::vector<ArgumentRecord*> first_args;            // first argument record per instruction
  std::vector<std::uint8_t> commands;                 // command ids (for tools and messages)
  std::vector<ArgumentRecord> arguments;              // the argument section
  std::vector<std::uint8_t> expressions;              // the expression section
  std::vector<std::int32_t> lines;                    // the line section: source line per instruction

  FileView view() const {
    FileView v;
    v.handlers[0] = handlers[0].data();
    v.handlers[1] = handlers[1].data();
    v.words = words.data();
    v.arg_counts = arg_counts.data();
    v.first_args = first_args.data();
    v.expressions = expressions.data();
    v.lines = lines.data();
    return v;
  }
};

/// Name of a body file in the trbin folder: "trbin\\trt%05d.tbn".
std::string body_file_name(int number);

/// XORs `size` bytes with the 4-byte script key, key byte (i % 4) for byte i.
void scramble(std::uint8_t* data, std::size_t size, const std::array<std::uint8_t, 4>& key);

/// The script key: CRC-32 of the build's identification string, most significant byte first.
std::array<std::uint8_t, 4> script_key();

}  // namespace tr::script
