// trcom on broken sources: every problem is named with file, line and column, several in
// one run, with a non-zero exit and nothing written.

#include <gtest/gtest.h>

#include "tests/compiler/compiled_test_util.h"

namespace tr::test {
namespace {

// One broken source together with the messages it must produce.
struct Case {
  const char* name;
  const char* source;            // main.trs; line 1 is ":label SYSTEM_START"
  std::vector<const char*> want; // substrings of the output, in order
};

const Case kCases[] = {
    {"unknown_variable", ":x = 1\n", {"main.trs:2:2: error: unknown variable 'x'"}},
    {"unknown_command", ":LAYERZ a=1\n", {"main.trs:2:2: error: unknown command 'LAYERZ'"}},
    {"unknown_argument", ":WAIT frame=1\n", {"main.trs:2:7: error: 'WAIT' has no argument 'frame'"}},
    {"argument_twice", ":WAIT frames=1, frames=2\n", {"main.trs:2:17: error: the argument 'frames' is given twice"}},
    {"text_for_number", ":WAIT frames=\"a\"\n", {"main.trs:2:14: error: the argument 'frames' takes a number"}},
    {"unclosed_text", ":text t = \"abc\n", {"main.trs:2:11: error: this text has no closing '\"'"}},
    {"mixed_plus", ":int x\n:x = x + \"a\"\n", {"main.trs:3:8: error: '+' joins two texts or adds two numbers"}},
    {"compare_assign", ":int x\n:if x = 1\n:end\n", {"main.trs:3:7: error: use '==' to compare two values"}},
    {"float_bitwise", ":int x\n:x = (x & 3) + 0.5\n", {"main.trs:3:9: error: '%', '&', '|', '^' and '~' work on integers"}},
    {"missing_end", ":int x\n:if x\n:loop\n", {"main.trs:3: error: this 'if' is never closed", "main.trs:4: error: this 'loop'"}},
    {"end_without_block", ":end\n", {"main.trs:2:2: error: 'end' without an open 'if', 'while' or 'loop'"}},
    {"else_without_if", ":loop\n:else\n:end\n", {"main.trs:3:2: error: 'else' without an open 'if'"}},
    {"else_twice", ":if 1\n:else\n:else\n:end\n", {"main.trs:4:2: error: 'else' after 'else'"}},
    {"break_outside", ":break\n", {"main.trs:2:2: error: 'break' outside any 'loop' or 'while'"}},
    {"break_too_far", ":loop\n:break 2\n:end\n", {"main.trs:3:2: error: 'break 2' but only 1 loops are open"}},
    {"unknown_label", ":goto nowhere\n", {"main.trs:2:7: error: unknown label 'nowhere'"}},
    {"label_twice", ":label a\n:label a\n", {"main.trs:3:8: error: the label 'a' is already defined in main.trs"}},
    {"declared_twice", ":int a\n:float a\n", {"main.trs:3:8: error: the variable 'a' is declared twice"}},
    {"reserved_name", ":int loop\n", {"main.trs:2:6: error: 'loop' is a reserved word"}},
    {"array_without_index", ":int a[3]\n:int x\n:x = a\n", {"main.trs:4:6: error: 'a' is an array: give its indices"}},
    {"wrong_index_count", ":int a[3, 2]\n:a[1] = 1\n", {"main.trs:3:2: error: 'a' has 2 dimensions, not 1"}},
    {"index_out_of_range", ":int a[3]\n:a[3] = 1\n", {"main.trs:3:4: error: index 3 lies outside 0..2"}},
    {"text_index", ":int a[3]\n:a[\"1\"] = 1\n", {"main.trs:3:4: error: an index must be a number"}},
    {"read_only_sysvar", ":sys.version = 1\n", {"main.trs:2:2: error: the system variable 'sys.version' cannot be assigned"}},
    {"text_var_number", ":text t\n:t = 5\n", {"main.trs:3:6: error: the text variable 't' needs a text"}},
    {"text_var_operator", ":text t\n:t -= \"a\"\n", {"main.trs:3:4: error: a text variable takes '=' and '+=' only"}},
    {"statement_form", ":IF condition=1\n", {"main.trs:2:2: error: 'IF' is written with its statement form"}},
    {"bad_class", ":int a class 5\n", {"main.trs:2:14: error: a variable class is 1, 2, 3 or 4"}},
    {"array_size", ":int a[0]\n", {"main.trs:2:8: error: an array size is a constant integer from 1 to 4000000"}},
    {"bad_escape", ":text t = \"\\q\"\n", {"main.trs:2:12: error: unknown escape"}},
    {"stray_character", ":int x\n:x = 1 $ 2\n", {"main.trs:3:8: error: unexpected character '$'"}},
    {"message_brace", "Hi {sys.version\n", {"main.trs:2:4: error: this '{' has no closing '}'"}},
    {"message_unknown", "Hi {nope}\n", {"main.trs:2:5: error: unknown variable 'nope'"}},
    {"huge_number", ":int x\n:x = 99999999999999999999\n", {"main.trs:3:6: error: this number does not fit in 64 bits"}},
    {"not_cp932", "\xF0\x9F\x98\x80 smile\n", {"main.trs:2:1: error: the character U+1F600 cannot be written in Shift-JIS"}},
    {"several_errors", ":a = 1\n:b = 2\n:LAYERZ\n",
     {"main.trs:2:2: error: unknown variable 'a'", "main.trs:3:2: error: unknown variable 'b'",
      "main.trs:4:2: error: unknown command 'LAYERZ'", "3 errors"}},
    {"call_slot", ":call SYSTEM_START(i17=1)\n", {"main.trs:2:20: error: value slots are numbered 1..16"}},
    {"call_kind", ":call SYSTEM_START(s1=1)\n", {"main.trs:2:23: error: a text slot takes a text"}},
    {"deep_nesting", ":int x\n:x = ((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((1\n",
     {"main.trs:3:", "nested too deeply"}},
};

// A value-parameterized fixture: each Case becomes its own test.
class Diagnose : public ::testing::TestWithParam<Case> {};

TEST_P(Diagnose, ReportsAndFails) {
  const Case& k = GetParam();
  auto c = compile_main(k.source);
  // Exit code 1 marks errors in the sources, unlike the 2 expected for usage problems in
  // UsageAndMissingFolder.
  EXPECT_EQ(c->result.exit_code, 1) << c->result.output;
  std::size_t at = 0;
  for (const char* w : k.want) {
    // Searching from the previous match keeps the wanted substrings in order. A missing one leaves
    // the position unchanged, so later substrings are still searched from the last match.
    const std::size_t found = c->result.output.find(w, at);
    EXPECT_NE(found, std::string::npos) << "missing: " << w << "\nin:\n" << c->result.output;
    if (found != std::string::npos) at = found;
  }
  // An empty read means trt.tbn was not written, the compiler's behaviour on failure.
  EXPECT_TRUE(c->project->read("trbin/trt.tbn").empty()) << "nothing is written on errors";
}

// Test names come from Case::name, so each name must be unique and usable as a test name.
INSTANTIATE_TEST_SUITE_P(Sources, Diagnose, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DiagnoseProject, ProjectFileProblems) {
  const std::pair<const char*, const char*> cases[] = {
      {"colour = red\n", "project.trp:1:1: error: unknown setting 'colour'"},
      {"width = wide\n", "project.trp:1:9: error: 'width' needs a number"},
      {"images = png tiff\n", "project.trp:1:10: error: unknown extension 'tiff'"},
      {"sound = 3\n", "project.trp:1:9: error: 'sound' must lie in 0..2"},
      {"caption = \xF0\x9F\x98\x80\n", "project.trp:1:11: error: the caption holds a character"},
  };
  for (const auto& [project, want] : cases) {
    // A fresh project per case with a minimal valid main.trs, so only the project file can cause
    // the failure.
    TempProject p(std::map<std::string, std::string>{{"main.trs", ":label SYSTEM_START\n"}}, project);
    const auto r = p.compile();
    EXPECT_EQ(r.exit_code, 1) << project;
    EXPECT_NE(r.output.find(want), std::string::npos) << want << "\nin:\n" << r.output;
  }
}

TEST(DiagnoseProject, UsageAndMissingFolder) {
  // Exit code 2 is expected with no argument, with a folder that does not exist, and with an empty
  // folder.
  EXPECT_EQ(run_command(shell_quote(bin_path("trcom").string())).exit_code, 2);
  EXPECT_EQ(run_command(shell_quote(bin_path("trcom").string()) + " /nonexistent/folder").exit_code, 2);
  TempDir empty;
  EXPECT_EQ(run_command(shell_quote(bin_path("trcom").string()) + " " + shell_quote(empty.path().string())).exit_code, 2);
}

TEST(DiagnoseProject, WarnsWithoutSystemStart) {
  TempProject p(std::map<std::string, std::string>{{"main.trs", "Hello\n"}});
  const auto r = p.compile();
  // A missing SYSTEM_START label is only a warning, so the compile still exits with 0.
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("warning: no label SYSTEM_START"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace tr::test

namespace tr::test {
namespace {

TEST(DiagnoseLimits, LongExpressionIsRefusedNotOverflowed) {
  std::string chain = "1";
  for (int i = 0; i < 5000; ++i) chain += "+1";
  auto c = compile_main(":int x\n:x = " + chain + "\n");
  EXPECT_EQ(c->result.exit_code, 1);
  EXPECT_NE(c->result.output.find("main.trs:3:"), std::string::npos) << c->result.output;
  EXPECT_NE(c->result.output.find("this expression is too long"), std::string::npos) << c->result.output;
}

}  // namespace
}  // namespace tr::test
