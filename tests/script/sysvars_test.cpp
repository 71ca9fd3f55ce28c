// System variables: what scripts read and write through them (compiled by trcom, run
// headless), and the getters' answers for elements and states a script cannot easily reach.

#include <gtest/gtest.h>

#include "host/engine.h"
#include "script/runtime.h"
#include "script/sysvars.h"
#include "tests/script/run_fixture.h"

namespace tr::test {
namespace {

struct Case {
  const char* name;
  const char* body;      // after ":label SYSTEM_START"; shows results with MSGBOX
  const char* expected;  // MSGBOX texts joined by "|"
};

// An integer, a float and a text array, each with element 1 set, and a reference number
// to element 1 of each.
constexpr const char* kRefs =
    ":int a[2]\n:float f[2]\n:text s[2]\n:a[1] = 42\n:f[1] = -2.75\n:s[1] = \"t\"\n"
    ":int ra\n:int rf\n:int rs\n:ra = `a[1]\n:rf = `f[1]\n:rs = `s[1]\n";

const Case kCases[] = {
    // 50 truncates a float and gives 0 for a text; 51 converts an integer; 52 reads texts
    // only; 70 gives the named variable's type; a reference number below 1000 names nothing.
    {"indirect_reads",
     ":MSGBOX text=str(sys.refint[ra]) + \" \" + str(sys.refint[rf]) + \" \" + str(sys.refint[rs])\n"
     ":MSGBOX text=str(sys.reffloat[ra]) + \" \" + str(sys.reffloat[rf]) + \" \" + str(sys.reffloat[rs])\n"
     ":MSGBOX text=sys.reftext[rs] + \"/\" + sys.reftext[ra] + \"/\"\n"
     ":int none\n:MSGBOX text=str(sys.reftype[ra]) + str(sys.reftype[rf]) + str(sys.reftype[rs]) + str(sys.reftype[none])"
     " + str(sys.refint[none])\n",
     "42 -2 0|42.000000 -2.750000 0.000000|t//|12300"},
    // Through the accessor of the variable's own type, with the destination's operator.
    {"indirect_writes",
     ":sys.refint[ra] += 8\n:sys.reffloat[rf] *= 2\n:sys.reftext[rs] = \"u\"\n"
     ":MSGBOX text=str(a[1]) + \" \" + s[1]\n:MSGBOX text=str(f[1])\n",
     "50 u|-5.500000"},
    // Call parameters: elements above the count read 0; 53 and 54 take operators.
    {"call_parameters",
     ":call sub(i1=5, f1=1.5)\n:END\n:label sub\n:sys.param[1] += 2\n:sys.fparam[1] *= 3\n"
     ":MSGBOX text=str(sys.param[1]) + \" \" + str(sys.param[2])\n:MSGBOX text=str(sys.fparam[1])\n:return\n",
     "7 0|4.500000"},
    // Task parameters: TASK copies i1.. and f1.. (integer values of the arguments, as
    // floats); element 0 reads 0; the task's name.
    {"task_parameters",
     ":TASK path=\"t\", label=\"T\", i1=3, i2=-4, f1=2\n:WAIT frames=2\n:MSGBOX text=sys.taskname\n:END\n"
     ":label T\n:MSGBOX text=str(sys.taskparam[1]) + \" \" + str(sys.taskparam[2]) + \" \" + str(sys.taskparam[0])"
     " + \" [\" + sys.tasksparam[1] + \"] \" + sys.taskname\n:MSGBOX text=str(sys.taskfparam[1])\n:return\n",
     "3 -4 0 [] t|2.000000|SYSTEM"},
    {"constants", ":MSGBOX text=str(sys.pi)\n:MSGBOX text=str(sys.zero) + \" \" + str(sys.directx) + \" \" + str(sys.argcount)\n",
     "3.141593|0 9 0"},
    // The writable texts read back what was written while no owner keeps them.
    {"kept_texts", ":sys.menudir = \"M0/a\"\n:sys.msgtext = \"abc\"\n:MSGBOX text=sys.menudir + \" \" + sys.msgtext\n",
     "M0/a abc"},
    // The plain writable values.
    {"window_values", ":sys.closerequest = 1\n:sys.lastkey = 65\n:sys.dropcount = 0\n"
     ":MSGBOX text=str(sys.closerequest) + \" \" + str(sys.lastkey)\n:sys.closerequest = 0\n"
     ":MSGBOX text=str(sys.closerequest)\n", "1 65|0"},
};

class SysvarCase : public ::testing::TestWithParam<Case> {};

TEST_P(SysvarCase, ShowsExpectedTexts) {
  const Case& c = GetParam();
  const ScriptRun r = run_script(std::string(kRefs) + c.body + ":END\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.joined(), c.expected);
  EXPECT_TRUE(r.errors.empty()) << (r.errors.empty() ? "" : r.errors[0]);
}

INSTANTIATE_TEST_SUITE_P(Sysvars, SysvarCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
  const char* name;
  const char* body;
  int number;
};

const ErrorCase kErrors[] = {
    // An accessor stores only into a variable of its own type.
    {"refint_into_text", ":sys.refint[rs] = 7\n", 108230},
    {"refint_into_float", ":sys.refint[rf] = 7\n", 108230},
    {"reffloat_into_int", ":sys.reffloat[ra] = 7\n", 108230},
    {"reftext_into_int", ":sys.reftext[ra] = \"7\"\n", 108230},
    {"refint_names_nothing", ":int none\n:sys.refint[none] = 7\n", 108230},
    // A command's result stored into a system variable that cannot be assigned.
    {"store_into_read_only", ":LABELEXIST label=\"x\", result=sys.version\n", 101150},
    // A number into a writable text.
    {"number_into_text", ":LABELEXIST label=\"x\", result=sys.menudir\n", 101140},
};

class SysvarError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SysvarError, EndsRunWithThatError) {
  const ErrorCase& c = GetParam();
  const ScriptRun r = run_script(std::string(kRefs) + c.body + ":MSGBOX text=\"after\"\n:END\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.last_error, c.number);
  EXPECT_EQ(r.reports, 1);
  EXPECT_TRUE(r.texts.empty());
  EXPECT_TRUE(r.quit);
}

INSTANTIATE_TEST_SUITE_P(Sysvars, SysvarError, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Sysvars, FailedStoreLeavesTheVariable) {
  std::string text;
  double f = 0;
  const ScriptRun r = run_script(std::string(kRefs) + ":sys.refint[rs] = 7\n:END\n", 3, {}, {}, [&](Engine& e) {
    // The text and float arrays are the first user variables after the system ones.
    for (std::size_t v = script::kFirstUserVariable; v < script::kFirstUserVariable + 3; ++v) {
      const script::VariableRecord& rec = e.script->vars[v];
      if (rec.type == script::kText) text = rec.texts[1];
      if (rec.type == script::kFloat) f = rec.floats[1];
    }
  });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(text, "t");
  EXPECT_EQ(f, -2.75);
}

// ---- Getters called directly --------------------------------------------------------------

class SysvarGetters : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.script = script::create_runtime(engine);
    script::install_tables(engine);
    engine.script->vars.create(1100);
  }
  void TearDown() override { engine.script.reset(); }

  Engine engine{EngineOptions{}};
};

TEST_F(SysvarGetters, ElementsOutsideTheirRangeReadNothing) {
  using script::sysvar_float;
  using script::sysvar_int;
  struct Read {
    int number;
    std::int64_t element;
  };
  // Time fields 0..15 only; timer stamps 1..4; task parameters 1..16; named-key press
  // count 409 is write-only; 143 is always 0; numbers from 548 on read 0.
  const Read kZero[] = {{0, 16}, {0, -1}, {0, 1000}, {1, 5}, {1, -1}, {67, 0}, {67, 17}, {67, -1},
                        {409, 0}, {143, 0}, {548, 0}, {999, 0}, {1000, 0}, {-1, 0}};
  for (const Read& r : kZero) EXPECT_EQ(sysvar_int(engine, r.number, r.element), 0) << r.number << "[" << r.element << "]";
  EXPECT_EQ(sysvar_float(engine, 68, 0), 0.0);
  EXPECT_EQ(sysvar_float(engine, 68, 17), 0.0);
  EXPECT_EQ(sysvar_float(engine, 10, 0), 3.141592653589793);
  std::string out = "x";
  script::sysvar_text(engine, 69, 17, out);
  EXPECT_EQ(out, "");
  out = "x";
  script::sysvar_text(engine, 12, 9, out);
  EXPECT_EQ(out, "");
  EXPECT_EQ(engine.errors.report_count(), 0);
}

TEST_F(SysvarGetters, FixedAndEngineValues) {
  using script::sysvar_int;
  EXPECT_EQ(sysvar_int(engine, 49, 0), 999);
  EXPECT_EQ(sysvar_int(engine, 108, 0), 481);
  EXPECT_EQ(sysvar_int(engine, 3, 0), 9);
  engine.script->config.sound_mode = 1;
  EXPECT_EQ(sysvar_int(engine, 4, 0), 1);
  engine.script->config.sound_mode = 0;
  EXPECT_EQ(sysvar_int(engine, 4, 0), 0);
  engine.host.tick = 0x100000000ll + 5;
  engine.host.pass = 7;
  EXPECT_EQ(sysvar_int(engine, 109, 0), 0x100000000ll + 5);
  EXPECT_EQ(sysvar_int(engine, 110, 0), 7);
  engine.host.read_only_media = 1;
  EXPECT_EQ(sysvar_int(engine, 9, 0), 1);
  // Memory: 32-bit byte counts, a load in percent, never more available than there is.
  const std::int64_t total = sysvar_int(engine, 5, 0), load = sysvar_int(engine, 6, 0), free = sysvar_int(engine, 7, 0);
  EXPECT_GT(total, 0);
  EXPECT_LE(total, 0xFFFFFFFFll);
  EXPECT_GE(load, 0);
  EXPECT_LE(load, 100);
  EXPECT_GE(free, 0);
  EXPECT_LE(free, total);
  // Elements 8..15: the start time in the order year, month, day, day of week, ...
  engine.script->start_time = {2026, 12, 13, 0, 22, 5, 9, 123};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(sysvar_int(engine, 0, 8 + k), engine.script->start_time[k]);
  // The one-byte text of 127 is the element's low byte.
  std::string out;
  script::sysvar_text(engine, 127, 0x141, out);
  EXPECT_EQ(out, "A");
}

// 103 (program folder) and 104 (data folder) are both the absolute game folder with a
// trailing separator, even when --game named it relative to the working folder.
TEST(Sysvars, DataFolderIsAbsoluteLikeTheProgramFolder) {
  EngineOptions options;
  options.game_dir = "relative/game";
  Engine engine{options};
  engine.script = script::create_runtime(engine);
  script::install_tables(engine);
  std::string program, data;
  script::sysvar_text(engine, 103, 0, program);
  script::sysvar_text(engine, 104, 0, data);
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(data.front(), '/');
  EXPECT_EQ(data.back(), '/');
  EXPECT_NE(data.find("relative/game/"), std::string::npos) << data;
  EXPECT_EQ(data, program);
  engine.script.reset();
}

TEST_F(SysvarGetters, TextReadIsLeftInTheVariable) {
  script::VariableRecord& v = engine.script->vars[130];
  v.type = script::kText;
  v.count = 1;
  v.texts.assign(1, "old");
  engine.script->task_dir = "g";
  std::string out;
  script::sysvar_text(engine, 130, 0, out);
  EXPECT_EQ(out, "g");
  EXPECT_EQ(v.texts[0], "g");
}

TEST_F(SysvarGetters, AssignmentTable) {
  script::SysValue v;
  v.i = 1;
  // Every number that is not in the assignment table refuses with 101150.
  for (int n : {0, 1, 4, 13, 48, 49, 55, 56, 60, 67, 70, 108, 109, 110, 121, 125, 126, 127, 129, 130, 133, 143, 415, 543, 547}) {
    engine.host.quit = 0;
    const int before = engine.errors.report_count();
    v.kind = script::sysvar_type(*engine.script, n);
    EXPECT_EQ(script::sysvar_assign(engine, n, 0, v, 0), -1) << n;
    EXPECT_EQ(engine.errors.report_count(), before + 1) << n;
    EXPECT_EQ(engine.errors.last_number(), 101150) << n;
  }
  v.kind = script::kInteger;
  for (int n : {15, 117, 118, 119, 120, 132, 145, 146}) {
    v.i = n * 3;
    EXPECT_EQ(script::sysvar_assign(engine, n, 0, v, 0), 0) << n;
    EXPECT_EQ(script::sysvar_int(engine, n, 0), n * 3) << n;
  }
  // A float given to an integer number is truncated.
  v.kind = script::kFloat;
  v.f = -2.9;
  EXPECT_EQ(script::sysvar_assign(engine, 117, 0, v, 0), 0);
  EXPECT_EQ(script::sysvar_int(engine, 117, 0), -2);
}

}  // namespace
}  // namespace tr::test
