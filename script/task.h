#pragma once
// Script tasks: the record each task node of the task tree carries, with its three
// per-task stacks (conditional blocks, calls, loops).

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/named_tree.h"
#include "script/commands.h"
#include "script/program.h"
#include "script/script_file.h"

namespace tr::script {

/// Depth limits of the three stacks: 63 open blocks, 63 nested calls, 63 open loops.
inline constexpr int kMaxFrames = 64;
/// Parameter and return-value slots per kind; slot 0 is unused (slots are 1-based).
inline constexpr int kParamSlots = 17;

struct BlockFrame {
  std::uint8_t loop_depth = 0;  // loop depth at block entry
  std::int32_t opening = 0;     // instruction index of the IF
  std::int32_t end_target = 0;  // instruction index of the matching IFEND
};

struct LoopFrame {
  std::uint8_t block_depth = 0;  // saved block depth
  std::int32_t head = 0;         // first instruction of the body
  std::int32_t exit_target = 0;  // the matching LOOPEND
  std::int64_t count = 0;        // iterations begun
  std::int64_t limit = 0;        // -1: until LOOPBREAK
};

/// Values of one kind passed at a call or a return, with their given flags.
struct ValueSet {
  std::array<std::int64_t, kParamSlots> ints{};
  std::array<double, kParamSlots> floats{};
  std::array<std::string, kParamSlots> texts;
  std::uint8_t int_count = 0, float_count = 0, text_count = 0;
  std::array<std::uint8_t, kParamSlots> int_given{}, float_given{}, text_given{};
};

struct CallFrame {
  std::uint8_t block_depth = 0;  // at the call
  std::uint8_t loop_depth = 0;
  std::int32_t return_pc = 0;
  std::uint16_t return_file = 0;
  std::int32_t call_line = 0;
  ValueSet params;   // received by the code running at this depth
  ValueSet returns;  // returned to the code running at this depth
};

struct ScriptTask {
  std::uint64_t last_pass = 0;
  std::uint8_t system_mark = 0;   // "SYSTEM": cannot be ended
  std::uint8_t message_wait = 0;  // the message window is typing for this task
  std::int32_t state_word = 0;    // MSGEND; kept in the task-state text
  std::int32_t second_word = 0;   // MSGEND
  std::uint8_t run_a = 1, run_b = 1;
  std::int32_t frame_wait = 0;    // passes still to wait
  std::uint32_t deadline = 0;     // millisecond time before which the task sleeps; 0 none
  std::int32_t pc = 0;            // next instruction
  FileView view;
  const BoundInstruction* bound = nullptr;  // the bound body's per-instruction records
  std::uint32_t instruction_count = 0;  // of the bound body: the pc is checked against it
  std::uint32_t expression_size = 0;
  std::uint16_t script_file = 0;
  bool has_file = false;          // a body is bound (the root and groups have none)

  std::uint8_t block_depth = 0;
  std::array<BlockFrame, kMaxFrames> blocks{};
  std::uint8_t call_depth = 0;
  std::array<std::unique_ptr<CallFrame>, kMaxFrames> calls;  // allocated on first use
  std::uint8_t loop_depth = 0;
  std::array<LoopFrame, kMaxFrames> loops{};

  std::array<std::int64_t, kParamSlots> int_params{};  // TASK arguments 4..13 -> 1..10
  std::array<double, kParamSlots> float_params{};      // TASK arguments 14..23 -> 1..10
  std::array<std::string, kParamSlots> text_params;

  ScriptTask() { calls[0] = std::make_unique<CallFrame>(); }

  /// Frame k, allocated when missing.
  CallFrame& call(int k) {
    if (!calls[k]) calls[k] = std::make_unique<CallFrame>();
    return *calls[k];
  }
};

/// A node of the task tree with its task record (groups carry one too, never run).
struct TaskNode : NamedNode {
  ScriptTask task;
};

}  // namespace tr::script
