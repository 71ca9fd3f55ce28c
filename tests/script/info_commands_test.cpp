// CMDSWITCH, SCRIPTINFO, TASKINFO, VARINFO and SYSFUNC in scripts compiled by trcom, on
// the headless engine: what each selector stores, the errors, the comment dialog answered
// from the headless queues, and the companion library through a stand-in plug-in.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "host/engine.h"
#include "platform/headless/headless.h"
#include "script/runtime.h"
#include "tests/script/run_fixture.h"

namespace tr::test {
namespace {

platform::HeadlessBackend* headless(Engine& e) { return dynamic_cast<platform::HeadlessBackend*>(e.backend.get()); }

std::string first_error(const ScriptRun& r) { return r.errors.empty() ? std::string() : r.errors[0]; }

// ---- CMDSWITCH ----------------------------------------------------------------------------------

struct SwitchCase {
  const char* name;
  const char* switches;  // the CMDSWITCH line before a LAYER on a missing layer, or ""
  int error;             // 0: the LAYER passes over the missing layer silently
};

const SwitchCase kSwitches[] = {
    {"warning_on_at_start", "", 101230},
    {"c1_off", ":CMDSWITCH c1=0\n", 0},
    {"c1_low_byte_of_256_is_off", ":CMDSWITCH c1=256\n", 0},
    {"c1_off_then_on", ":CMDSWITCH c1=0\n:CMDSWITCH c1=3\n", 101230},
    {"other_switch_leaves_layer_alone", ":CMDSWITCH c2=0, c119=0\n", 101230},
    {"by_argument_id", ":CMDSWITCH 2=0\n", 0},
};

class CmdSwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(CmdSwitch, MissingLayerWarning) {
  const SwitchCase& c = GetParam();
  const ScriptRun r = run_script(std::string(c.switches) + ":LAYER name=\"nope\", x=1\n:MSGBOX text=\"after\"\n:END\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.last_error, c.error) << first_error(r);
  EXPECT_EQ(r.joined(), c.error ? "" : "after");
}

INSTANTIATE_TEST_SUITE_P(Info, CmdSwitch, ::testing::ValuesIn(kSwitches),
                         [](const auto& info) { return std::string(info.param.name); });

// Argument ids run up to 120 (command 119), beyond the 100 ids of the argument map.
TEST(Info, CmdSwitchReachesEveryCommand) {
  std::array<std::uint8_t, 128> switches{};
  const ScriptRun r = run_script(":CMDSWITCH c1=5, c98=0, c99=7, c119=0x1FF\n:END\n", 3, {}, {},
                                 [&](Engine& e) { switches = e.host.warning_switches; });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0) << first_error(r);
  EXPECT_EQ(switches[1], 5);
  EXPECT_EQ(switches[98], 0);
  EXPECT_EQ(switches[99], 7);
  EXPECT_EQ(switches[119], 0xFF);
  EXPECT_EQ(switches[2], 1);
  EXPECT_EQ(switches[0], 1);
}

// ---- SCRIPTINFO -----------------------------------------------------------------------------------

TEST(Info, ScriptInfoReadsTheSourceList) {
  // Files are numbered in path order: b.trs is 0, main.trs 1.
  std::string values;
  const ScriptRun r = run_script(
      ":int n\n:text s = \"x\"\n:int v\n"
      ":SCRIPTINFO count=1, result=n\n:MSGBOX text=str(n)\n"
      ":SCRIPTINFO name=1, index=1, result=s\n:MSGBOX text=s\n"
      ":SCRIPTINFO name=1, index=2, result=s\n:MSGBOX text=s\n"
      ":SCRIPTINFO name=1, index=0, result=s\n:MSGBOX text=\"[\" + s + \"]\"\n"
      ":SCRIPTINFO name=1, index=3, result=s\n:MSGBOX text=\"[\" + s + \"]\"\n"
      ":SCRIPTINFO name=1, result=s\n:MSGBOX text=\"[\" + s + \"]\"\n"
      ":SCRIPTINFO value=1, index=1, result=v\n:MSGBOX text=str(v)\n"
      ":SCRIPTINFO value=1, index=2, result=v\n:MSGBOX text=str(v)\n"
      ":SCRIPTINFO value=1, index=3, result=v\n:MSGBOX text=str(v)\n"
      // The first selector given decides: count before name.
      ":SCRIPTINFO name=1, count=1, index=1, result=n\n:MSGBOX text=str(n)\n"
      ":v = 9\n:SCRIPTINFO emote=1, result=v\n:MSGBOX text=str(v)\n"
      ":v = 9\n:SCRIPTINFO index=1, result=v\n:MSGBOX text=str(v)\n:END\n",
      5, {{"b.trs", ":label B\n:return\n"}}, {}, [&](Engine& e) {
        const auto& p = e.script->program;
        values = std::to_string(p.source_values.at(0)) + "|" + std::to_string(p.source_values.at(1));
      });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0) << first_error(r);
  EXPECT_EQ(r.joined(), "2|b.trs|main.trs|[]|[]|[]|" + values + "|0|2|0|0");
}

TEST(Info, ScriptInfoNumberIntoTextIsAnError) {
  const ScriptRun r = run_script(":text s\n:SCRIPTINFO count=1, result=s\n:MSGBOX text=\"after\"\n:END\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.last_error, 101140);
  EXPECT_TRUE(r.texts.empty());
}

// ---- TASKINFO ----------------------------------------------------------------------------------

// The running task (lines count from 1 at the ":label SYSTEM_START" the fixture puts first).
TEST(Info, TaskInfoOnTheRunningTask) {
  const ScriptRun r = run_script(
      ":int a\n:int b\n:text s\n"                                  // lines 2..4
      ":TASKINFO line=1, result=a\n"                               // 5
      ":TASKINFO outerline=1, result=b\n"                          // 6
      ":MSGBOX text=str(a) + \" \" + str(b)\n"                     // 7
      ":TASKINFO exists=1, result=a\n:TASKINFO calls=1, result=b\n:MSGBOX text=str(a) + \" \" + str(b)\n"
      ":TASKINFO source=1, result=s\n:MSGBOX text=s\n"
      ":TASKINFO outersource=1, result=s\n:MSGBOX text=s\n"
      ":TASKINFO file=1, result=a\n:TASKINFO outerfile=1, result=b\n:MSGBOX text=str(a) + \" \" + str(b)\n"
      ":TASKINFO order=1, result=a\n:TASKINFO run=1, result=b\n:MSGBOX text=str(a) + \" \" + str(b)\n"
      ":if 1\n:loop 2\n:TASKINFO blocks=1, result=a\n:TASKINFO loops=1, result=b\n:break\n:end\n:end\n"
      ":MSGBOX text=str(a) + \" \" + str(b)\n"
      // Selectors 6 and 9 store into text variables only.
      ":a = 7\n:TASKINFO source=1, result=a\n:MSGBOX text=str(a)\n"
      // The first selector given decides, in the table's order (exists before line).
      ":TASKINFO line=1, exists=1, result=a\n:MSGBOX text=str(a)\n:END\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0) << first_error(r);
  EXPECT_EQ(r.joined(), "5 6|1 0|main.trs|main.trs|0 0|100 1|1 1|7|1");
}

// Inside calls the outer position is where the outermost call was made (frame 0), in the
// calling file; the current position is where the task is now.
TEST(Info, TaskInfoInsideCalls) {
  const ScriptRun r = run_script(
      ":call sub1\n"  // line 2 of main.trs (file 1)
      ":END\n",
      5,
      {{"b.trs",
        ":label sub1\n"
        ":call sub2\n"
        ":return\n"
        ":label sub2\n"
        ":int a\n:int b\n:int c\n:text s\n:text t\n"
        ":TASKINFO calls=1, result=a\n:TASKINFO outerline=1, result=b\n:TASKINFO line=1, result=c\n"  // line 10..12
        ":MSGBOX text=str(a) + \" \" + str(b) + \" \" + str(c)\n"
        ":TASKINFO source=1, result=s\n:TASKINFO outersource=1, result=t\n:MSGBOX text=s + \" \" + t\n"
        ":TASKINFO file=1, result=a\n:TASKINFO outerfile=1, result=b\n:MSGBOX text=str(a) + \" \" + str(b)\n"
        ":return\n"}});
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0) << first_error(r);
  EXPECT_EQ(r.joined(), "2 2 12|b.trs main.trs|0 1");
}

// Another task: its last executed instruction, its switches and key; a missing task stores
// 0, 0.0 or the empty text by the variable's type and is no error.
TEST(Info, TaskInfoOnAWaitingAndAMissingTask) {
  const ScriptRun r = run_script(
      ":int a\n:int b\n:float f = 1.5\n:text s = \"x\"\n"
      ":TASK path=\"w\", label=\"W\", order=7\n"
      ":WAIT frames=2\n"
      ":TASK path=\"w\", active=0\n"
      ":TASKINFO path=\"w\", line=1, result=a\n:TASKINFO path=\"w\", order=1, result=b\n"
      ":MSGBOX text=str(a) + \" \" + str(b)\n"
      ":TASKINFO path=\"w\", active=1, result=a\n:TASKINFO path=\"w\", exists=1, result=b\n"
      ":MSGBOX text=str(a) + \" \" + str(b)\n"
      ":TASKINFO path=\"w\", state=1, result=a\n:TASKINFO path=\"w\", word2=1, result=b\n"
      ":MSGBOX text=str(a) + \" \" + str(b)\n"
      ":TASKINFO path=\"nope\", exists=1, result=a\n:TASKINFO path=\"nope\", line=1, result=f\n"
      ":TASKINFO path=\"nope\", source=1, result=s\n"
      ":MSGBOX text=str(a)\n:MSGBOX text=str(f) + \" [\" + s + \"]\"\n:END\n"
      ":label W\n"
      "A line of text\n"  // a message: the task's state word and second word
      ":WAIT frames=100\n"
      ":return\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0) << first_error(r);
  // W's message is line 25 of main.trs, its WAIT line 26; the message is the project's
  // first (number 1, times 256).
  EXPECT_EQ(r.joined(), "26 7|0 1|256 25|0|0.000000 []");
}

TEST(Info, TaskInfoThroughAMissingGroup) {
  const std::pair<const char*, int> kCases[] = {
      {":TASKINFO path=\"nogroup/t\", exists=1, result=r\n", 100230},
  };
  for (const auto& [line, error] : kCases) {
    const ScriptRun r = run_script(std::string(":int r\n") + line + ":MSGBOX text=\"after\"\n:END\n");
    ASSERT_TRUE(r.compiled) << r.compile_output;
    EXPECT_EQ(r.last_error, error) << line;
    EXPECT_TRUE(r.texts.empty()) << line;
  }
}

// The state text of a task, handed to TASK, puts another task where the first one was:
// after W's WAIT, not at the label it was started with.
TEST(Info, TaskStateTextGoesBackThroughTask) {
  const ScriptRun r = run_script(
      ":text st\n:text st2\n:int n\n"
      ":TASK path=\"w\", label=\"W\", order=1\n"
      ":WAIT frames=1\n"
      ":TASKINFO path=\"w\", snapshot=1, result=st\n"
      ":TASKINFO path=\"w\", outerfile=1, snapshot=1, result=n\n"  // selector 10 stores, 19 skips a number
      ":MSGBOX text=str(n)\n"
      ":TASKEND path=\"w\"\n"
      ":TASK path=\"w2\", label=\"Other\", state=st, order=1\n"
      ":TASKINFO path=\"w2\", snapshot=1, result=st2\n"
      ":if st == st2\n:MSGBOX text=\"same\"\n:end\n"
      ":WAIT frames=2\n:END\n"
      ":label W\n:WAIT frames=1\n:MSGBOX text=\"resumed\"\n:WAIT frames=100\n"
      ":label Other\n:MSGBOX text=\"other\"\n:WAIT frames=100\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0) << first_error(r);
  EXPECT_EQ(r.joined(), "0|same|resumed");
}

// ---- VARINFO -----------------------------------------------------------------------------------

struct VarCase {
  const char* name;
  const char* query;     // VARINFO arguments besides result
  const char* expected;  // the stored value as str() gives it
};

const char* kVarDecls =
    ":int a[3]\n:a[0] = 5\n:a[1] = 7\n:a[2] = 7\n"
    ":float g[2, 3]\n:g[0, 1] = 1.5\n:g[0, 2] = 2.5\n"
    ":text t[3]\n:t[0] = \"b\"\n:t[1] = \"あ\"\n:t[2] = \"b\"\n"
    ":text m = \"aあz\"\n:int one = 4\n:float fl = 2.5\n";

const VarCase kVars[] = {
    {"search_int", "target=a, search=1, int=7", "1"},
    {"search_int_from_2", "target=a, search=1, int=7, start=2", "2"},
    {"search_int_absent", "target=a, search=1, int=9", "-1"},
    {"search_int_start_at_end", "target=a, search=1, int=7, start=3", "-1"},
    {"search_int_negative_start", "target=a, search=1, int=5, start=-4", "0"},
    {"search_text", "target=t, search=1, text=\"b\", start=1", "2"},
    {"search_text_double_byte", "target=t, search=1, text=\"あ\"", "1"},
    // Two dimensions: the range is the size of the first dimension (elements 0 and 1).
    {"search_float_first_dimension_only", "target=g, search=1, float=2.5", "-1"},
    {"search_float", "target=g, search=1, float=1.5", "1"},
    {"search_float_integral", "target=g, search=1, float=0", "0"},
    {"search_single_value", "target=fl, search=1, float=2.5", "0"},
    {"type_int", "target=a, type=1", "1"},
    {"type_float", "target=g, type=1", "2"},
    {"type_text", "target=m, type=1", "3"},
    {"type_system_variable", "target=sys.time[4], type=1", "0"},
    {"dims", "target=g, dims=1", "2"},
    {"dims_single", "target=one, dims=1", "0"},
    {"size1", "target=g, size1=1", "2"},
    {"size2", "target=g, size2=1", "3"},
    {"size3_absent", "target=g, size3=1", "0"},
    {"length_mixed", "target=m, length=1", "3"},
    {"length_element", "target=t[1], length=1", "1"},
    {"charwidth_single", "target=m, charwidth=1", "1"},
    {"charwidth_double", "target=t[1], charwidth=1", "2"},
    {"first_selector_decides", "target=a, dims=1, type=1", "1"},
    {"no_selector_stores_nothing", "target=a", "99"},
};

class VarInfo : public ::testing::TestWithParam<VarCase> {};

TEST_P(VarInfo, Stores) {
  const VarCase& c = GetParam();
  const ScriptRun r = run_script(std::string(kVarDecls) + ":int r = 99\n:VARINFO " + c.query +
                                 ", result=r\n:MSGBOX text=str(r)\n:END\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0) << first_error(r);
  EXPECT_EQ(r.joined(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Info, VarInfo, ::testing::ValuesIn(kVars),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Info, VarInfoErrors) {
  struct Case {
    const char* query;
    int error;
    const char* text;  // part of the error dialog's text
  };
  const Case kCases[] = {
      {"target=e, charwidth=1", 101450, "[VARINFO]コマンドの[target]:\n文字列が空です。"},
      {"target=a, length=1", 108220, "文字列変数ではありません。"},
      {"target=a, charwidth=1", 108220, "文字列変数ではありません。"},
  };
  for (const Case& c : kCases) {
    const ScriptRun r = run_script(std::string(":text e\n:int a[2]\n:int r\n:VARINFO ") + c.query +
                                   ", result=r\n:MSGBOX text=\"after\"\n:END\n");
    ASSERT_TRUE(r.compiled) << r.compile_output;
    EXPECT_EQ(r.last_error, c.error) << c.query;
    EXPECT_NE(first_error(r).find(c.text), std::string::npos) << first_error(r);
    EXPECT_TRUE(r.texts.empty()) << c.query;
  }
}

// A float variable receives integers converted.
TEST(Info, VarInfoIntoAFloatVariable) {
  const ScriptRun r = run_script(":int a[4]\n:float f\n:VARINFO target=a, size1=1, result=f\n:MSGBOX text=str(f)\n:END\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.joined(), "4.000000");
}

// ---- SYSFUNC -----------------------------------------------------------------------------------

TEST(Info, SysFuncConstantAndUnknownCodes) {
  const ScriptRun r = run_script(
      ":int i = -1\n:float f\n:SYSFUNC code=1, result=i\n:SYSFUNC code=1, result=f\n"
      ":MSGBOX text=str(i)\n:MSGBOX text=str(f)\n"
      ":i = -1\n:SYSFUNC code=2, result=i\n:SYSFUNC code=0x100000001, result=i\n:MSGBOX text=str(i)\n:END\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0) << first_error(r);
  EXPECT_EQ(r.joined(), "502|502.000000|-1");
}

// The comment dialog answered headless: OK with a typed text, OK with the initial text,
// cancel (the flag is 0 and the result text stays). Before any dialog the result is empty.
TEST(Info, SysFuncCommentDialog) {
  // One message box at the end: boxes and the dialog take their answers from one queue.
  const ScriptRun r = run_script(
      ":int flag = -1\n:text s = \"x\"\n:text out\n"
      ":SYSFUNC code=10205, result=s\n:out = \"[\" + s + \"]\"\n"
      ":SYSFUNC code=10201, text=\"初め\", result=flag\n:SYSFUNC code=10205, result=s\n"
      ":out += \"|\" + str(flag) + \" \" + s\n"
      ":SYSFUNC code=10201, text=\"初め\", result=flag\n:SYSFUNC code=10205, result=s\n"
      ":out += \"|\" + str(flag) + \" \" + s\n"
      ":SYSFUNC code=10201, text=\"捨てる\", result=flag\n:SYSFUNC code=10205, result=s\n"
      ":out += \"|\" + str(flag) + \" \" + s\n:MSGBOX text=out\n:END\n",
      5, {}, {}, {}, [](Engine& e) {
        headless(e)->queue_input_text("一行目\n二行目");
        headless(e)->queue_answer(0);
        headless(e)->queue_answer(0);
        headless(e)->queue_answer(1);
      });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0) << first_error(r);
  // Lines of the result text end in CR LF, as an edit control gives them.
  EXPECT_EQ(r.joined(), "[]|1 一行目\r\n二行目|1 初め|0 初め");
}

// A person types at most 256 characters; the initial text is held in 1024 bytes (cut before
// a character that does not fit whole).
TEST(Info, SysFuncCommentDialogLimits) {
  std::string initial;
  for (int k = 0; k < 600; ++k) initial += "あ";  // 600 double-byte characters
  const ScriptRun r = run_script(
      ":int n\n:text s\n:text out\n"
      ":SYSFUNC code=10201\n:SYSFUNC code=10205, result=s\n"
      ":VARINFO target=s, length=1, result=n\n:out = str(n)\n"
      ":SYSFUNC code=10201, text=\"" + initial + "\"\n:SYSFUNC code=10205, result=s\n"
      ":VARINFO target=s, length=1, result=n\n:MSGBOX text=out + \"|\" + str(n)\n:END\n",
      5, {}, {}, {}, [](Engine& e) { headless(e)->queue_input_text(std::string(300, 'x')); });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0) << first_error(r);
  EXPECT_EQ(r.joined(), "256|511");
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Codes 1001 and 1002 call the companion library's entries 2 and 3 (with the low 32 bits of
// the two values); without the library they do nothing.
TEST(Info, SysFuncCompanionEntries) {
  const std::string library = read_file(TR_TEST_COMPANION);
  ASSERT_FALSE(library.empty());
  const TempDir dir("tr_companion");
  const std::string log = (dir.path() / "calls.txt").string();
  ::setenv("TR_TEST_COMPANION_LOG", log.c_str(), 1);
  const std::string script =
      ":int a = 7\n:int b = -3\n"
      ":SYSFUNC code=1001, value1=a, value2=b\n:SYSFUNC code=1002\n:SYSFUNC code=1001, value1=0x100000005\n"
      ":MSGBOX text=\"done\"\n:END\n";
  const ScriptRun with = run_script(script, 5, {{"libtrohc.so", library}});
  ASSERT_TRUE(with.compiled) << with.compile_output;
  EXPECT_EQ(with.reports, 0) << first_error(with);
  EXPECT_EQ(with.joined(), "done");
  EXPECT_EQ(read_file(log), "2 7 -3\n3\n2 5 0\n");

  std::remove(log.c_str());
  const ScriptRun without = run_script(script);
  EXPECT_EQ(without.reports, 0) << first_error(without);
  EXPECT_EQ(without.joined(), "done");
  EXPECT_EQ(read_file(log), "");
  ::unsetenv("TR_TEST_COMPANION_LOG");
}

}  // namespace
}  // namespace tr::test
