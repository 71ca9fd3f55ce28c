// TASK, TASKEND and the task-state text: the exact letters of the text, the errors of the
// task commands with their arguments, restarts, run switches and order keys.

#include <gtest/gtest.h>

#include <map>

#include "core/named_tree.h"
#include "host/engine.h"
#include "script/runtime.h"
#include "tests/script/run_fixture.h"

namespace tr::test {
namespace {

class TaskState : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.script = script::create_runtime(engine);
    engine.script->program.source_names = {"main.trs", "sub/other.trs"};
  }
  void TearDown() override { engine.script.reset(); }

  Engine engine{EngineOptions{}};
};

// One frame of each stack, with values that show the nibble order and the widths.
script::ScriptTask sample() {
  script::ScriptTask t;
  t.block_depth = 1;
  t.blocks[0] = script::BlockFrame{2, 0x12, 0x345};
  t.call_depth = 1;
  script::CallFrame& c = t.call(0);
  c.block_depth = 1;
  c.loop_depth = 0xAB;
  c.return_pc = 0x10;
  c.return_file = 0x1234;
  t.loop_depth = 1;
  t.loops[0] = script::LoopFrame{1, 5, 9, 0x100000002ll, -1};
  t.state_word = -2;
  t.pc = 7;
  t.script_file = 1;
  return t;
}

TEST_F(TaskState, ExactLetters) {
  const std::string text = script::encode_task_state(engine, sample());
  const std::string want = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8) +
                           // block depth 1: loop depth 2, opening 0x12, end target 0x345
                           "ab" "ac" "aaaaaabc" "aaaaadef"
                           // call depth 1: block depth 1, loop depth 0xAB, return 0x10, "aaaa", file 0x1234
                           "ab" "ab" "kl" "aaaaaaba" "aaaa" "bcde"
                           // loop depth 1: block depth 1, head 5, exit 9, count (low 32 bits) 2, limit -1
                           "ab" "ab" "aaaaaaaf" "aaaaaaaj" "aaaaaaac" "pppppppp"
                           // state word -2, program counter 7, name length 13, name
                           "pppppppo" "aaaaaaah" "aaaaaaan" "sub/other.trs";
  EXPECT_EQ(text, want);
}

TEST_F(TaskState, DecodeRestoresStacks) {
  const std::string text = script::encode_task_state(engine, sample());
  script::ScriptTask t;
  ASSERT_EQ(script::decode_task_state(engine, t, text), 0);
  EXPECT_EQ(t.block_depth, 1);
  EXPECT_EQ(t.blocks[0].loop_depth, 2);
  EXPECT_EQ(t.blocks[0].opening, 0x12);
  EXPECT_EQ(t.blocks[0].end_target, 0x345);
  EXPECT_EQ(t.call_depth, 1);
  ASSERT_TRUE(t.calls[0]);
  EXPECT_EQ(t.calls[0]->loop_depth, 0xAB);
  EXPECT_EQ(t.calls[0]->return_pc, 0x10);
  EXPECT_EQ(t.calls[0]->return_file, 0x1234);
  EXPECT_EQ(t.loop_depth, 1);
  EXPECT_EQ(t.loops[0].head, 5);
  EXPECT_EQ(t.loops[0].exit_target, 9);
  EXPECT_EQ(t.loops[0].count, 2);   // counts above 32 bits are not kept
  EXPECT_EQ(t.loops[0].limit, -1);  // sign-extended
  EXPECT_EQ(t.state_word, -2);
  EXPECT_EQ(t.pc, 7);
  EXPECT_EQ(t.script_file, 1);
  // The name is matched without regard to case.
  std::string upper = text;
  upper.replace(upper.size() - 13, 13, "SUB/OTHER.TRS");
  script::ScriptTask u;
  ASSERT_EQ(script::decode_task_state(engine, u, upper), 0);
  EXPECT_EQ(u.script_file, 1);
}

struct ErrorCase {
  const char* name;
  const char* body;
  int number;
  const char* text;  // part of the dialog text (the message with its arguments)
};

const ErrorCase kErrors[] = {
    {"taskend_missing_group", ":TASKEND path=\"g/x\"\n", 100230, "グループ[g]が"},
    {"task_missing_group", ":TASK path=\"g/x\"\n", 100230, "グループ[g]が"},
    {"task_create_missing_group", ":TASK path=\"g/x\", label=\"T\"\n", 100230, "グループ[g]が"},
    {"task_names_group", ":TASK path=\"g/\"\n", 101293, "[TASK]\n[g]はグループです。"},
    {"task_missing", ":TASK path=\"none\", order=3\n", 101400, "[TASK]\nタスク[none]が"},
    {"taskend_missing", ":TASKEND path=\"none\"\n", 101400, "[TASKEND]\nタスク[none]が"},
    {"taskend_system_absolute", ":TASKEND path=\":SYSTEM\"\n", 101420, "[TASKEND]\nSYSTEMタスクは"},
    {"taskend_itself_in_system", ":TASKEND\n", 101420, "[TASKEND]\nSYSTEMタスクは"},
    {"task_unknown_label", ":TASK path=\"t\", label=\"nowhere\"\n", 108180, "ラベル[nowhere]が"},
};

class TaskError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(TaskError, ReportsWithArguments) {
  const ErrorCase& c = GetParam();
  const ScriptRun r = run_script(std::string(c.body) + ":MSGBOX text=\"after\"\n:END\n:label T\n:return\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.last_error, c.number);
  EXPECT_EQ(r.reports, 1);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_NE(r.errors[0].find(c.text), std::string::npos) << r.errors[0];
  EXPECT_TRUE(r.texts.empty());
}

INSTANTIATE_TEST_SUITE_P(Tasks, TaskError, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Tasks, LabelRestartClearsParametersKeepsDepths) {
  int blocks = -1, loops = -1;
  const ScriptRun r = run_script(
      ":TASK path=\"t\", label=\"A\", order=200, i1=5, i2=6, f2=3\n:WAIT frames=2\n"
      ":TASK path=\"t\", label=\"B\", i1=9\n:WAIT frames=2\n:END\n"
      ":label A\n:if 1\n:loop\n:WAIT frames=1\n:end\n:end\n:return\n"
      ":label B\n:MSGBOX text=str(sys.taskparam[1]) + str(sys.taskparam[2])\n:MSGBOX text=str(sys.taskfparam[2])\n"
      ":WAIT frames=1000\n:return\n",
      8, {}, {}, [&](Engine& e) {
        if (NamedNode* n = find_path(e.script->root.get(), "t", FindKind::Leaf)) {
          blocks = static_cast<script::TaskNode*>(n)->task.block_depth;
          loops = static_cast<script::TaskNode*>(n)->task.loop_depth;
        }
      });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_TRUE(r.errors.empty()) << (r.errors.empty() ? "" : r.errors[0]);
  EXPECT_EQ(r.joined(), "90|0.000000");
  EXPECT_EQ(blocks, 1);  // the block and the loop A opened are still counted
  EXPECT_EQ(loops, 1);
}

TEST(Tasks, RunSwitchesHoldAndRelease) {
  const ScriptRun r = run_script(
      ":text log\n:TASK path=\"t\", label=\"T\", order=200\n:WAIT frames=2\n:TASK path=\"t\", run=0\n:WAIT frames=3\n"
      ":TASK path=\"t\", active=256\n:WAIT frames=3\n:TASK path=\"t\", run=257, active=1\n:WAIT frames=1\n:MSGBOX text=log\n:END\n"
      ":label T\n:loop\n:log += \"t\"\n:WAIT frames=1\n:end\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  // Two passes before run=0; none while a switch is 0 (the low byte of 256 is 0); runs
  // again once both are 1 (the low byte of 257 is 1).
  EXPECT_EQ(r.joined(), "ttt");
}

// Order keys after a task is made and then changed: each row is one task, all run in one
// game. A key below 1 after an operator becomes 1; "=" sets any value.
struct OrderKeyCase {
  const char* path;
  const char* made;     // arguments of the TASK that makes it (label Idle)
  const char* changed;  // arguments of a second TASK on it, or ""
  std::int64_t key;
};

constexpr OrderKeyCase kOrderKeys[] = {
    {"Minus", "order=3", "order-=5", 1},           // 3 - 5 -> below 1 -> 1
    {"Times", "order=3", "order*=4", 12},
    {"Divide", "order=9", "order/=2", 4},
    {"DivideByZero", "order=7", "order/=0", 7},   // division by 0 leaves the key
    {"PlusNow", "order=5", "order+=10, now=1", 25},  // "+" applied again by the immediate run
    {"NoOrder", "", "", 1},
    {"SetNegative", "order=-3", "", -3},          // "=" is not raised to 1
};

TEST(Tasks, OrderKeyOperators) {
  std::string main;
  for (const auto& c : kOrderKeys) {
    main += std::string(":TASK path=\"") + c.path + "\", label=\"Idle\"" + (*c.made ? ", " : "") + c.made + "\n";
    if (*c.changed) main += std::string(":TASK path=\"") + c.path + "\", " + c.changed + "\n";
  }
  main += ":WAIT frames=1000\n:label Idle\n:WAIT frames=1000\n:goto Idle\n";
  std::map<std::string, std::int64_t> keys;
  const ScriptRun r = run_script(main, 3, {}, {}, [&](Engine& e) {
    for (const auto& c : kOrderKeys) keys[c.path] = task_order_key(e, c.path);
  });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_TRUE(r.errors.empty()) << (r.errors.empty() ? "" : r.errors[0]);
  for (const auto& c : kOrderKeys) EXPECT_EQ(keys[c.path], c.key) << c.path << ": " << c.made << " then " << c.changed;
}

}  // namespace
}  // namespace tr::test
