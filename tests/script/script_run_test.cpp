// Script-level tests: small sources compiled by trcom, run headless in-process. Results
// come back as MSGBOX texts; errors as the one error dialog of the run.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/named_tree.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "script/runtime.h"
#include "script/task.h"
#include "script/variables.h"
#include "storage/pack_writer.h"
#include "tests/script/run_fixture.h"

namespace tr::test {
namespace {

// The name also becomes the gtest parameter name, so each entry needs a unique name made of
// identifier characters.
struct Case {
  const char* name;
  const char* body;      // after ":label SYSTEM_START"; shows results with MSGBOX
  const char* expected;  // MSGBOX texts joined by "|"
};

// Worked traces: let_operators goes 20, 25, 22, 44, 11, 4, 12, 12, 9; comparisons with a = 3 adds
// 1 + 10 + 0 + 1000 = 1011; array_delete moves 3 and 4 down and leaves 0 in the freed last element
// (1340); array_insert moves every element up, drops the last one and puts 0 at the front (0123);
// gosub_partial shows that an argument not given reads 0 with its given flag 0, while i2 reads 5
// with flag 1.
const Case kCases[] = {
    // Division and remainder: by zero gives 0; -7/2 truncates in integer arithmetic.
    {"int_div_zero", ":int a = 7\n:int z\n:MSGBOX text=str(a / z)\n:MSGBOX text=str(a % z)\n", "0|0"},
    {"float_div_zero", ":float f = 7.5\n:float z\n:MSGBOX text=str(f / z)\n", "0.000000"},
    {"minus_seven_halves", ":int m = -7\n:float g = -7\n:MSGBOX text=str(m / 2)\n:MSGBOX text=str(m % 2)\n"
     ":MSGBOX text=str(g / 2)\n", "-3|-1|-3.500000"},
    {"float_to_int_argument", ":float g = -7\n:call sub(i1=g / 2)\n:END\n:label sub\n:MSGBOX text=str(sys.param[1])\n:return\n",
     "-3"},
    {"text_join", ":text a = \"ab\"\n:text b = \"cd\"\n:MSGBOX text=a + b + str(12)\n", "abcd12"},
    {"text_compare", ":text a = \"ab\"\n:MSGBOX text=str(a == \"ab\")\n:MSGBOX text=str(a != \"ab\")\n"
     ":MSGBOX text=str(a == \"x\")\n", "1|0|0"},
    {"hex_and_decimal_text", ":int x\n:x = val(\"0x1F\")\n:int y\n:y = val(\"12.7\")\n:float f\n:f = val(\"12.5\") + 0.0\n"
     ":int n\n:n = val(\"-42\")\n:MSGBOX text=str(x)\n:MSGBOX text=str(y)\n:MSGBOX text=str(f)\n:MSGBOX text=str(n)\n",
     "31|12|12.500000|-42"},
    {"number_to_text", ":float f = 2.25\n:MSGBOX text=str(f)\n:MSGBOX text=str(-5)\n", "2.250000|-5"},
    {"bitwise_int", ":int a = 12\n:MSGBOX text=str(a & 10)\n:MSGBOX text=str(a | 3)\n:MSGBOX text=str(a ^ 5)\n",
     "8|15|9"},
    {"comparisons", ":int a = 3\n:MSGBOX text=str((a < 4) + (a <= 3) * 10 + (a > 3) * 100 + (a >= 3) * 1000)\n", "1011"},
    // LET: "/" and "%" by zero leave the element.
    {"let_div_zero", ":int x = 7\n:int z\n:float f = 2.5\n:x /= z\n:x %= z\n:f /= z\n"
     ":MSGBOX text=str(x)\n:MSGBOX text=str(f)\n", "7|2.500000"},
    {"let_operators", ":int x = 20\n:x += 5\n:x -= 3\n:x *= 2\n:x /= 4\n:x %= 7\n:x |= 8\n:x &= 12\n:x ^= 5\n"
     ":MSGBOX text=str(x)\n", "9"},
    {"let_float_ops", ":float f = 7.9\n:f %= 3\n:MSGBOX text=str(f)\n:f = 6\n:f &= 3\n:MSGBOX text=str(f)\n",
     "1.000000|2.000000"},
    {"let_text_append", ":text t = \"a\"\n:t += \"b\"\n:t += \"c\"\n:MSGBOX text=t\n", "abc"},
    {"whole_array_and_dim", ":int a[3]\n:int b[2, 2]\n:int i = 2\n:int j = 3\n:a = 4\n:MSGBOX text=str(a[0] + a[1] + a[2])\n"
     ":dim int b[3, 4] = 3\n:MSGBOX text=str(b[i, j])\n", "12|3"},
    // Arrays: resize, insert, delete.
    {"array_insert", ":int a[4]\n:a[0] = 1\n:a[1] = 2\n:a[2] = 3\n:a[3] = 4\n:VARUTIL source=a, insert=0\n"
     ":MSGBOX text=str(a[0]) + str(a[1]) + str(a[2]) + str(a[3])\n", "0123"},
    {"array_delete", ":int a[4]\n:a[0] = 1\n:a[1] = 2\n:a[2] = 3\n:a[3] = 4\n:VARUTIL source=a, delete=1\n"
     ":MSGBOX text=str(a[0]) + str(a[1]) + str(a[2]) + str(a[3])\n", "1340"},
    {"array_resize", ":int a[3]\n:int i = 4\n:a[2] = 9\n:VARUTIL source=a, resize+=2\n:a[i] = 5\n"
     ":int j = 3\n:MSGBOX text=str(a[2]) + str(a[j]) + str(a[i])\n:VARUTIL source=a, resize=2\n:MSGBOX text=str(a[1])\n",
     "905|0"},
    {"text_array_resize", ":text a[2]\n:int i = 3\n:a[1] = \"x\"\n:VARUTIL source=a, resize=4\n:a[i] = \"y\"\n"
     ":int j = 2\n:MSGBOX text=a[1] + a[j] + a[i]\n", "xy"},
    // Text operations with double-byte characters.
    {"substring_double_byte", ":text s = \"あい\"\n:text d\n:VARUTIL source=s, result=d, substring=1, start=1, length=2\n"
     ":MSGBOX text=d\n:VARUTIL source=s, result=d, substring=1, start=2, length=1\n:MSGBOX text=d\n", "あい|い"},
    {"remove_substring", ":text s = \"aあbい\"\n:VARUTIL source=s, remove=1, start=2, length=2\n:MSGBOX text=s\n", "aい"},
    {"case_and_width", ":text s = \"abC1ｶ\"\n:text d\n:VARUTIL source=s, result=d, upper=1\n:MSGBOX text=d\n"
     ":VARUTIL source=s, result=d, lower=1\n:MSGBOX text=d\n:VARUTIL source=s, result=d, tofull=1\n:MSGBOX text=d\n",
     "ABC1ｶ|abc1ｶ|ａｂＣ１カ"},
    {"mb_case_and_half", ":text s = \"ａｂＣガ\"\n:text d\n:VARUTIL source=s, result=d, mbupper=1\n:MSGBOX text=d\n"
     ":VARUTIL source=s, result=d, mblower=1\n:MSGBOX text=d\n:VARUTIL source=s, result=d, tohalf=1\n:MSGBOX text=d\n",
     "ＡＢＣガ|ａｂｃガ|abCｶﾞ"},
    {"convert", ":int n\n:float f\n:text t = \"0x10\"\n:VARUTIL source=t, result=n, convert=1\n:t = \"2.5\"\n"
     ":VARUTIL source=t, result=f, convert=1\n:VARUTIL source=n, result=t, convert=1\n:MSGBOX text=t\n"
     ":MSGBOX text=str(f)\n", "16|2.500000"},
    // Loops.
    {"loop_zero", ":int n\n:loop 0\n:n += 1\n:end\n:MSGBOX text=str(n)\n", "0"},
    {"loop_three", ":int n\n:loop 3\n:n += 1\n:MSGBOX text=str(sys.loopcount)\n:end\n:MSGBOX text=str(n)\n", "1|2|3|3"},
    {"loop_endless", ":int n\n:loop\n:n += 1\n:if n == 5\n:break\n:end\n:end\n:MSGBOX text=str(n)\n", "5"},
    {"loop_continue", ":int n\n:int s\n:loop 4\n:n += 1\n:if n == 2\n:continue\n:end\n:s += n\n:end\n"
     ":MSGBOX text=str(s)\n", "8"},
    {"nested_break", ":int n\n:loop 3\n:loop\n:n += 1\n:break 2\n:end\n:end\n:MSGBOX text=str(n)\n", "1"},
    // Conditional blocks.
    {"if_elif_else", ":int x = 2\n:if x == 1\n:MSGBOX text=\"one\"\n:elif x == 2\n:MSGBOX text=\"two\"\n:else\n"
     ":MSGBOX text=\"other\"\n:end\n:x = 5\n:if x == 1\n:MSGBOX text=\"one\"\n:elif x == 2\n:MSGBOX text=\"two\"\n"
     ":else\n:MSGBOX text=\"other\"\n:end\n", "two|other"},
    {"while_ifcontinue", ":int i\n:while i < 4\n:i += 1\n:end\n:MSGBOX text=str(i)\n", "4"},
    {"ifbreak_two", ":int r\n:if 1\n:if 1\n:IFBREAK count=2\n:r = 1\n:end\n:r = 2\n:end\n:if 1\n:r += 10\n:end\n"
     ":MSGBOX text=str(r)\n", "10"},
    // Calls.
    {"gosub_partial", ":call sub(i2=5, s1=\"t\")\n:END\n:label sub\n"
     ":MSGBOX text=str(sys.param[1]) + str(sys.igiven[1]) + str(sys.param[2]) + str(sys.igiven[2])\n"
     ":MSGBOX text=sys.sparam[1] + str(sys.sgiven[1]) + str(sys.given[2]) + str(sys.fgiven[1])\n:return\n",
     "0051|t110"},
    {"return_values", ":call sub\n:MSGBOX text=str(sys.result[1])\n:MSGBOX text=str(sys.fresult[1]) + sys.sresult[1]\n"
     ":END\n:label sub\n:return 7, 1.5, \"z\"\n", "7|1.500000z"},
    {"nested_calls", ":call a\n:MSGBOX text=\"back\"\n:END\n:label a\n:call b\n:MSGBOX text=\"a\"\n:return\n:label b\n"
     ":MSGBOX text=\"b\"\n:return\n", "b|a|back"},
    {"labelexist", ":int r = 5\n:LABELEXIST label=\"sub\", result=r\n:MSGBOX text=str(r)\n:LABELEXIST label=\"none\", result=r\n"
     ":MSGBOX text=str(r)\n:END\n:label sub\n:return\n", "1|0"},
    {"goto_computed", ":text t = \"t\"\n:goto (t + \"arget\")\n:MSGBOX text=\"skipped\"\n:label target\n:MSGBOX text=\"here\"\n",
     "here"},
    // Indirect accessors.
    {"indirect", ":int a[3]\n:int r\n:a[1] = 42\n:r = `a[1]\n:MSGBOX text=str(sys.refint[r])\n:sys.refint[r] = 7\n"
     ":MSGBOX text=str(a[1])\n:MSGBOX text=str(sys.reftype[r])\n", "42|7|1"},
    {"math", ":float r\n:int k\n:float one = 1\n:MATH result=r, input=one, atan2=1, input2=one\n:MSGBOX text=str(r * 4)\n"
     ":MATH result=k, input=-5, abs=1\n:MSGBOX text=str(k)\n:MATH result=k, input=3, input2=3, random=1\n"
     ":MSGBOX text=str(k)\n:MATH result=k, text=\"abc\", crc32=1\n:MSGBOX text=str(k)\n",
     "3.141593|5|3|891568578"},
    {"system_values", ":MSGBOX text=str(sys.version) + \" \" + str(sys.const999) + \" \" + sys.char[65]\n",
     "481 999 A"},
};

class ScriptCase : public ::testing::TestWithParam<Case> {};

// The run gets the default 30 frame steps, so a case must reach :END within them or the quit check
// fails.
TEST_P(ScriptCase, ShowsExpectedTexts) {
  const Case& c = GetParam();
  // Appending :END makes a body that falls off its end still quit the run, which the last
  // expectation depends on.
  const ScriptRun r = run_script(std::string(c.body) + ":END\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  // The texts join in the order the boxes were shown, so a case also checks the order of
  // execution.
  EXPECT_EQ(r.joined(), c.expected);
  // Only the first error is printed, and only when there is one, so the message never indexes an
  // empty vector.
  EXPECT_TRUE(r.errors.empty()) << (r.errors.empty() ? "" : r.errors[0]);
  EXPECT_TRUE(r.quit);  // END
}

// The name generator turns each case's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(Runtime, ScriptCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every fatal error ends the run after one dialog: nothing after the failing instruction
// runs, and only the first report is shown.
struct ErrorCase {
  const char* name;
  const char* body;
  // The error number expected as the run's last report.
  int number;
};

// Each body ends on the failing instruction; the test adds a tail that must never run.
const ErrorCase kErrors[] = {
    {"index_past_end", ":int a[3]\n:int i = 3\n:int x\n:x = a[i]\n", 107010},
    {"index_negative", ":int a[3]\n:int i = -1\n:int x\n:x = a[i]\n", 107010},
    {"bad_number_text", ":int x\n:x = val(\"1e5\")\n", 108210},
    {"return_in_system", ":return\n", 101300},
    {"unknown_label", ":text t = \"nowhere\"\n:goto (t)\n", 108180},
    {"end_system", ":TASKEND path=\"SYSTEM\"\n", 101420},
    {"missing_task", ":TASK path=\"nobody\"\n", 101400},
    {"substring_start", ":text s = \"ab\"\n:VARUTIL source=s, substring=1, start=4, length=1\n", 120010},
    {"substring_length", ":text s = \"ab\"\n:VARUTIL source=s, substring=1, start=2, length=2\n", 120020},
    {"convert_same_kind", ":int a\n:int b\n:VARUTIL source=a, result=b, convert=1\n", 108200},
    {"array_too_large", ":int a[2]\n:int n = 4000001\n:dim int a[n] = 0\n", 101100},
    {"array_empty", ":int a[2]\n:int n = 0\n:dim int a[n] = 0\n", 101110},
    {"ifend_without_if", ":IFBREAK count=1\n", 101300},
    {"loopbreak_without_loop", ":LOOPBREAK count=1\n", 101300},
    {"task_state_mark", ":TASK state=\"nonsense\"\n", 900000},
    {"text_operation_on_number", ":int a\n:VARUTIL source=a, substring=1, start=1, length=1\n", 108220},
};

class ScriptError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ScriptError, EndsRunAfterOneDialog) {
  const ErrorCase& c = GetParam();
  // The tail shows "after" and then makes a second failing val, so any instruction run past the
  // first error would add a text or a report.
  const ScriptRun r = run_script(std::string(c.body) + ":MSGBOX text=\"after\"\n:int y\n:y = val(\"bad\")\n:END\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  // Checks that the number reported is the one the case expects, not one from the tail.
  EXPECT_EQ(r.last_error, c.number);
  // Exactly one report: the second val in the tail never ran and was never reported.
  EXPECT_EQ(r.reports, 1);
  EXPECT_EQ(r.errors.size(), 1u);
  // No MSGBOX text at all, so the run stopped before the tail's "after".
  EXPECT_TRUE(r.texts.empty());
  // A fatal error still ends the run the way END does.
  EXPECT_TRUE(r.quit);
}

INSTANTIATE_TEST_SUITE_P(Runtime, ScriptError, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScriptTasks, ReturnAtDepthZeroEndsTaskAndPassGoesOn) {
  // T is made with a lower order than SYSTEM's own, returns at call depth zero, and the main task
  // waits two frames so that T has run before the count is read again.
  const ScriptRun r = run_script(
      ":MSGBOX text=str(sys.taskcount)\n:TASK path=\"t\", label=\"T\", order=200\n:MSGBOX text=str(sys.taskcount)\n"
      ":WAIT frames=2\n:MSGBOX text=str(sys.taskcount)\n:END\n:label T\n:MSGBOX text=\"t ran\"\n:return\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  // The count rises by one when T is created; T shows its text during the wait, and its :return at
  // depth zero removes it, bringing the count back to 2.
  EXPECT_EQ(r.joined(), "2|3|t ran|2");
  EXPECT_TRUE(r.errors.empty());
}

TEST(ScriptTasks, OrderKeysDecideRunOrder) {
  // Larger keys run earlier; equal keys: the later one runs first.
  const ScriptRun r = run_script(
      ":text log\n:TASK path=\"A\", label=\"A\", order=201\n:TASK path=\"B\", label=\"B\", order=202\n"
      ":TASK path=\"C\", label=\"C\", order=202\n:WAIT frames=2\n:MSGBOX text=log\n:END\n"
      ":label A\n:log += \"A\"\n:return\n:label B\n:log += \"B\"\n:return\n:label C\n:log += \"C\"\n:return\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  // B and C both have key 202, and C was created later, so C runs first, then B, then A with key
  // 201.
  EXPECT_EQ(r.joined(), "CBA");
}

TEST(ScriptTasks, TaskEndsItselfOrAnother) {
  // B (order 300) runs before A (order 200); B ends itself right after creating B2, and B2 ends
  // itself before its MSGBOX.
  const ScriptRun r = run_script(
      ":TASK path=\"A\", label=\"A\", order=200\n:TASK path=\"B\", label=\"B\", order=300\n:WAIT frames=3\n"
      ":MSGBOX text=str(sys.taskcount)\n:END\n"
      ":label A\n:MSGBOX text=\"A1\"\n:TASKEND\n:MSGBOX text=\"A2\"\n:return\n"
      ":label B\n:MSGBOX text=\"B1\"\n:TASK path=\"B2\", label=\"B2\", order=1\n:TASKEND path=\"B\"\n"
      ":MSGBOX text=\"B2\"\n:return\n:label B2\n:TASKEND path=\"B2\"\n:MSGBOX text=\"never\"\n:return\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  // Neither "A2" nor "B2" appears, so TASKEND stops the task at once; "never" is missing too, and
  // the count falls back to 2 once A, B and B2 are all gone.
  EXPECT_EQ(r.joined(), "B1|A1|2");
  EXPECT_TRUE(r.errors.empty()) << (r.errors.empty() ? "" : r.errors[0]);
}

TEST(ScriptTasks, WaitByFrames) {
  const ScriptRun r = run_script(
      ":int p\n:p = sys.pass\n:WAIT frames=1\n:MSGBOX text=str(sys.pass - p)\n:p = sys.pass\n:WAIT frames=3\n"
      ":MSGBOX text=str(sys.pass - p)\n:WAIT frames=0, ms=0\n:MSGBOX text=str(sys.pass - p)\n:END\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  // The first two waits advance sys.pass by exactly their frame count; the zero wait leaves it
  // unchanged, so the third text still reads 3 from the same p.
  EXPECT_EQ(r.joined(), "1|3|3");
}

TEST(ScriptTasks, WaitByMilliseconds) {
  // The fake clock starts at 1000 ms, and each frame step adds 16 ms, so 100 ms needs at least 7
  // steps (7 × 16 = 112).
  platform::set_fake_clock(true, 1000);
  const ScriptRun r = run_script(":int p\n:p = sys.timer[0]\n:int t\n:t = sys.tick\n:WAIT ms=100\n"
                                 ":MSGBOX text=str(sys.timer[0] - p >= 100) + str(sys.tick - t > 1)\n:END\n", 30, {},
                                 [](Engine&, int) { platform::advance_fake_clock(16); });
  // The real clock is turned back on before any assertion can return early, so later tests never
  // run on the fake clock.
  platform::set_fake_clock(false);
  ASSERT_TRUE(r.compiled) << r.compile_output;
  // The task sleeps over several frames and wakes once 100 ms have passed.
  EXPECT_EQ(r.joined(), "11");
}

TEST(ScriptTasks, RerunRequestRunsPassTwiceInOneFrame) {
  // X is created with now=1 and an order below SYSTEM's; Y with a higher order is created after
  // it, and X still runs in the same frame.
  const ScriptRun r = run_script(
      ":int seen = -1\n:int t0\n:t0 = sys.tick\n:TASK path=\"X\", label=\"X\", order=200, now=1\n"
      ":TASK path=\"Y\", label=\"Y\", order=300\n:WAIT frames=3\n:MSGBOX text=str(seen)\n:END\n"
      ":label X\n:seen = sys.tick - t0\n:return\n:label Y\n:return\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  // X saw the same tick as SYSTEM at creation, so the request made the pass run twice within one
  // frame.
  EXPECT_EQ(r.joined(), "0");
}

TEST(ScriptTasks, WithoutRerunNewTaskWaitsForNextFrame) {
  // This is the same as the rerun test, with no now and no Y.
  const ScriptRun r = run_script(
      ":int seen = -1\n:int t0\n:t0 = sys.tick\n:TASK path=\"X\", label=\"X\", order=200\n:WAIT frames=3\n"
      ":MSGBOX text=str(seen)\n:END\n:label X\n:seen = sys.tick - t0\n:return\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  // Without the request, X first runs one frame later, one tick after t0.
  EXPECT_EQ(r.joined(), "1");
}

TEST(ScriptFlow, GotoFromCallAddsSavedDepths) {
  int blocks = -1, loops = -1;
  // The :goto jumps past two :if lines of sub to a label nested inside both blocks; the long WAIT
  // holds the task there.
  const ScriptRun r = run_script(
      ":if 1\n:if 1\n:if 1\n:loop 2\n:call sub\n:end\n:end\n:end\n:end\n:END\n"
      ":label sub\n:goto inner\n:if 1\n:if 1\n:label inner\n:WAIT frames=1000\n:end\n:end\n:return\n",
      3, {}, {}, [&](Engine& e) {
        blocks = e.script->system_node->task.block_depth;
        loops = e.script->system_node->task.loop_depth;
      });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_TRUE(r.errors.empty()) << (r.errors.empty() ? "" : r.errors[0]);
  // The expected depths at the label are 5 blocks and 1 loop.
  EXPECT_EQ(blocks, 5);
  EXPECT_EQ(loops, 1);
}

TEST(ScriptTasks, TaskStateTextRoundTrip) {
  std::string state;
  script::ScriptTask restored;
  int decoded = -1;
  // The WAIT holds SYSTEM inside a call made from within an :if and a loop, so blocks, loops and
  // calls are all non-empty when inspect runs.
  const ScriptRun r = run_script(
      ":if 1\n:loop 3\n:call sub\n:end\n:end\n:END\n:label sub\n:if 1\n:WAIT frames=1000\n:end\n:return\n", 3, {}, {},
      [&](Engine& e) {
        const script::ScriptTask& t = e.script->system_node->task;
        state = script::encode_task_state(e, t);
        // The state is decoded into a fresh task, so every field compared below comes from the
        // encoded text alone.
        decoded = script::decode_task_state(e, restored, state);
        EXPECT_EQ(restored.block_depth, t.block_depth);
        EXPECT_EQ(restored.loop_depth, t.loop_depth);
        EXPECT_EQ(restored.call_depth, t.call_depth);
        EXPECT_EQ(restored.pc, t.pc);
        EXPECT_EQ(restored.script_file, t.script_file);
        // Only entries up to each depth are compared; slots above it are not part of the state.
        for (int k = 0; k < t.block_depth; ++k) {
          EXPECT_EQ(restored.blocks[k].opening, t.blocks[k].opening);
          EXPECT_EQ(restored.blocks[k].end_target, t.blocks[k].end_target);
          EXPECT_EQ(restored.blocks[k].loop_depth, t.blocks[k].loop_depth);
        }
        for (int k = 0; k < t.loop_depth; ++k) {
          EXPECT_EQ(restored.loops[k].head, t.loops[k].head);
          EXPECT_EQ(restored.loops[k].count, t.loops[k].count);
          EXPECT_EQ(restored.loops[k].limit, t.loops[k].limit);
        }
        for (int k = 0; k < t.call_depth; ++k) {
          EXPECT_EQ(restored.calls[k]->return_pc, t.calls[k]->return_pc);
          EXPECT_EQ(restored.calls[k]->block_depth, t.calls[k]->block_depth);
        }
        // Encoding the restored task again must give the same bytes, so nothing is lost in either
        // direction.
        EXPECT_EQ(script::encode_task_state(e, restored), state);
      });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  // A decode result of 0 means the state was accepted.
  EXPECT_EQ(decoded, 0);
  ASSERT_GE(state.size(), 8u);
  // The state begins with a fixed eight-byte header.
  EXPECT_EQ(state.substr(0, 8), std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  // The state records the script file by name, so the text holds "main.trs".
  EXPECT_NE(state.find("main.trs"), std::string::npos);
}

TEST(ScriptTasks, SavedStateGivenBackToTask) {
  // W counts three turns of a loop, then says "done" and stays. After W's first turn its
  // state is saved (into the text variable `saved`, as a script would keep it); once W is
  // done, TASK state= sends it back into the loop after that first turn: two more turns,
  // then "done" again. A task started afresh at its label would show three.
  const ScriptRun r = run_script(
      ":text saved\n:TASK path=\"W\", label=\"W\", order=200\n:WAIT frames=8\n"
      ":TASK path=\"W\", state=saved\n:WAIT frames=8\n:END\n"
      ":label W\n:loop 3\n:MSGBOX text=\"w\"\n:WAIT frames=1\n:end\n:MSGBOX text=\"done\"\n:label idle\n:WAIT frames=1\n:goto idle\n",
      30, {}, [](Engine& e, int) {
        // saved is the first variable the script declares, so it sits in the first user slot.
        script::VariableRecord& saved = e.script->vars[script::kFirstUserVariable];
        // Once saved holds a state, the hook does nothing more, so only the state after the first
        // turn is kept.
        if (!saved.texts[0].empty()) return;
        auto* w = static_cast<script::TaskNode*>(find_path(e.script->root.get(), "W", FindKind::Leaf));
        // W is captured only when it is inside its loop, and the assertion below checks that
        // exactly one turn has been counted.
        if (w && w->task.loop_depth == 1) {
          ASSERT_EQ(w->task.loops[0].count, 1);
          // store_text returning 0 means the state was written into the script's variable.
          ASSERT_EQ(script::store_text(e, saved, 0, script::encode_task_state(e, w->task)), 0);
        }
      });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_TRUE(r.errors.empty()) << r.errors.front();
  // W's first run shows three turns and "done"; the state restored after turn one gives two more
  // turns and "done" again.
  EXPECT_EQ(r.joined(), "w|w|w|done|w|w|done");
}

// A compiled file in a pack whose entry is damaged beyond repair (no recovery record):
// the storage layer reports it (104100, naming the pack and the entry) and the loader
// that asked for the file adds no second report.
TEST(ScriptLoad, DamagedPackedFileIsReportedOnce) {
  // The project is compiled for real, so the pack holds the files trcom wrote.
  TempProject project({{"main.trs", ":label SYSTEM_START\n:END\n"}},
                      "caption = test\nwidth = 640\nheight = 480\ndebug = off\n");
  const CompileResult compiled = project.compile();
  ASSERT_EQ(compiled.exit_code, 0) << compiled.output;
  std::vector<storage::pack::MemoryEntry> entries;
  // Every compiled file is taken into memory under a backslash path, the form the pack entries
  // use.
  for (const auto& file : std::filesystem::directory_iterator(project.dir() / "trbin")) {
    const std::string name = file.path().filename().string();
    entries.push_back({"trbin\\" + name, project.read("trbin/" + name)});
  }
  // The loose folder is removed, so the engine can only find the compiled files inside the pack.
  std::filesystem::remove_all(project.dir() / "trbin");
  storage::pack::WriterOptions options;
  // With no recovery record and no compression, the stored bytes are the file's raw bytes, and
  // changing one of them cannot be repaired.
  options.recovery = false;
  options.deflate = false;
  std::vector<storage::pack::WrittenEntry> layout;
  std::vector<std::uint8_t> pack = storage::pack::build_pack(entries, options, &layout);
  bool damaged = false;
  for (const auto& w : layout) {
    if (w.name != "trbin\\trcfg.tbn") continue;
    // The entry must have at least one stored byte for the change at its offset to fall inside it.
    ASSERT_GT(w.stored_size, 0u);
    // Flips bits in the first stored byte of the config entry only; the other entries stay intact.
    pack[w.offset] ^= 0x5A;
    damaged = true;
  }
  ASSERT_TRUE(damaged);
  project.write("pac/data.tpf", std::string(pack.begin(), pack.end()));

  EngineOptions engine_options;
  engine_options.game_dir = project.dir().string();
  engine_options.headless = true;
  Engine engine(engine_options);
  // Start-up must fail, because the damaged entry is read while starting.
  EXPECT_NE(engine.startup(), 0);
  EXPECT_EQ(engine.errors.last_number(), 104100);
  // Exactly one report: the loader that asked for the file adds none of its own.
  EXPECT_EQ(engine.errors.report_count(), 1);
  auto* hb = dynamic_cast<platform::HeadlessBackend*>(engine.backend.get());
  ASSERT_NE(hb, nullptr);
  int dialogs = 0;
  // Dialogs are counted as logged message boxes whose caption equals the error caption, which
  // leaves out ordinary message boxes.
  for (const auto& rec : hb->message_log()) dialogs += rec.box.caption_utf8 == engine.errors.caption ? 1 : 0;
  EXPECT_EQ(dialogs, 1);
  // Shutdown is still called after the failed start-up.
  engine.shutdown();
}

}  // namespace
}  // namespace tr::test
