#pragma once
// The loaded compiled-script tables: messages (tre.tbn), command definitions (trc.tbn),
// version and variable count (trt.tbn), source names (trt_list.tbn), variable
// declarations (trv.tbn), labels (trl.tbn) and the script bodies loaded so far.
// The loaders (script/loader.h) fill them at start-up; bodies load on demand.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/script_file.h"

namespace tr::script {

struct VariableRecord;

/// An integer expression of one of the shapes the load-time decoder recognises: a
/// constant, a plain user variable (element 0, no prefix), or one binary operation of two
/// of these. Two constants are folded into one at load.
enum class FastShape : std::uint8_t { kNone, kConst, kVar, kVarConst, kConstVar, kVarVar };

struct FastIntExpr {
  FastShape shape = FastShape::kNone;
  std::uint8_t op = 0;  // opcode of the binary operation
  std::int32_t left_var = 0, right_var = 0;
  std::int64_t left = 0, right = 0;  // constants (kConst: `left`)
  // The records of left_var and right_var, once resolved against the variable table.
  const VariableRecord* left_record = nullptr;
  const VariableRecord* right_record = nullptr;
};

/// What the binder learnt about one instruction of a body when it bound a specialised
/// handler to it (script/loader_engine.cpp): the LET target and value, the IF or ELSEIF
/// condition and jump targets. Instructions bound to their general handler leave it
/// empty. Record pointers belong to the variable table of `generation`
/// (Variables::generation); the handlers use them only while that table stands.
struct BoundInstruction {
  FastIntExpr expr;                     // LET value; IF/ELSEIF condition
  VariableRecord* target = nullptr;     // LET: the user variable assigned (element 0)
  std::uint64_t generation = 0;
  std::int32_t next = 0;   // IF: target when the condition is 0; ELSEIF: next-branch target (0 none)
  std::int32_t end = 0;    // IF: end target
  std::uint8_t assign = 0;  // LET: the assignment operator (Operator)
  CommandHandler general = nullptr;  // the command's own handler (the reference)
  CommandHandler special = nullptr;  // the specialised handler; null: none
};

/// One argument definition of trc.tbn.
struct ArgumentDefinition {
  std::string name;            // CP932
  std::uint8_t value_class = 0;  // 0 number, 1 text, 2 raw
  std::uint8_t check = 0;        // range-check kind 0..28
};

/// One command record of trc.tbn; the command id is its position.
struct CommandDefinition {
  std::string name;
  std::vector<ArgumentDefinition> args;
};

/// One variable declaration of trv.tbn.
struct VariableDeclaration {
  std::uint8_t scope = 1;        // 1 global, 3 global (second kind), 2 per script file
  std::uint8_t klass = 1;        // class 1..4
  std::uint16_t file = 0;        // script file number (scope 2)
  std::uint16_t variable = 0;    // variable index
  std::uint8_t type = 1;         // 1 integer, 2 float, 3 text
  std::vector<std::uint32_t> sizes;  // one per dimension; empty for a single value
  std::int64_t int_value = 0;    // type 1
  double float_value = 0.0;      // type 2
  std::vector<std::uint8_t> text_code;  // type 3: expression code evaluated to text
};

/// One label of trl.tbn.
struct Label {
  std::string name;              // CP932, byte-exact, case-sensitive
  std::uint32_t hash = 0;        // name_hash(name), as stored (not recomputed)
  std::int32_t instruction = 0;  // instruction index within its body
  std::int16_t file = 0;         // script file number
  std::uint8_t block_depth = 0;  // flag A: conditional blocks open at the label
  std::uint8_t loop_depth = 0;   // flag B: loops open at the label
};

/// Labels sorted by hash and the 256-entry bucket table (first label per top hash byte).
struct LabelTable {
  std::vector<Label> labels;
  std::array<std::int32_t, 256> buckets{};

  /// Label index of `name`, or -1. Hashes the name, starts at the bucket of the hash's top
  /// byte and walks on to the end of the table for an equal hash and an equal name.
  int find(std::string_view name) const;
};

struct Program {
  // tre.tbn: up to 256 (number, text) pairs; also handed to the error reporter.
  std::vector<std::pair<int, std::string>> messages;

  // trc.tbn
  std::vector<CommandDefinition> commands;    // by command id
  std::array<std::string, 37> library_errors;  // run-time library error texts 0..36
  std::array<std::uint8_t, 256> named_keys{};  // named key k -> key slot

  // trt.tbn
  std::uint32_t version = 0;         // 481
  std::uint32_t variable_count = 0;  // V: records 0..V exist
  std::uint32_t info_count = 0;      // the value read by system variable 124

  // trt_list.tbn
  std::vector<std::string> source_names;  // by file number (empty: none)
  std::vector<std::int32_t> source_values;  // by entry position (SCRIPTINFO selector 2)

  // trv.tbn
  std::vector<VariableDeclaration> declarations;

  // trl.tbn
  LabelTable labels;

  // Script bodies by file number; null until loaded.
  std::vector<std::unique_ptr<ScriptFile>> files;
  // Per-instruction records of the specialised handlers, by file number; empty until the
  // body is bound on the engine (the inner arrays never move once filled).
  std::vector<std::vector<BoundInstruction>> bound;

  // Hooks set by the rest of the runtime before the loaders run.
  /// The gate handler of the pause gate (array 0). Null: array 0 gets the command handler.
  CommandHandler gate = nullptr;
  /// Evaluates expression code to text with the load-time operator table: the text, or
  /// nothing when the expression is not constant. Null: the loader reads a lone text
  /// literal (the form trcom writes for every constant label name).
  std::function<std::optional<std::string>(std::span<const std::uint8_t>)> constant_text;
  /// Applies the declarations of scope 1 and 3 (start-up). 0 ok, -1 stop (reported).
  std::function<int()> init_global_variables;
  /// Applies the scope-2 declarations of one script file (first load of the body).
  std::function<int(int file)> init_file_variables;

  /// Name of a command (empty for an id outside the table).
  std::string_view command_name(int id) const {
    return id >= 0 && static_cast<std::size_t>(id) < commands.size() ? std::string_view(commands[id].name)
                                                                      : std::string_view();
  }
  /// Definition of an argument, or null.
  const ArgumentDefinition* argument(int command, int arg) const {
    if (command < 0 || static_cast<std::size_t>(command) >= commands.size()) return nullptr;
    const auto& args = commands[command].args;
    return arg >= 0 && static_cast<std::size_t>(arg) < args.size() ? &args[arg] : nullptr;
  }
  /// Source-file name of a script file number (empty when unknown).
  std::string_view source_name(int file) const {
    return file >= 0 && static_cast<std::size_t>(file) < source_names.size() ? std::string_view(source_names[file])
                                                                              : std::string_view();
  }
  /// The body if it is loaded.
  ScriptFile* file(int number) const {
    return number >= 0 && static_cast<std::size_t>(number) < files.size() ? files[number].get() : nullptr;
  }
};

}  // namespace tr::script
