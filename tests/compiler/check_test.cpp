// trcom --check on small projects: each finding is a "file:line:column: warning:" line
// with a hint, a clean project stays silent, and nothing is written.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "tests/support/project_fixture.h"
#include "tools/trcom/check.h"

namespace tr::test {
namespace {

using Files = std::map<std::string, std::string>;

// Runs the checker on the project folder and returns its log. The exit status is written to
// `status` only when a pointer is given, so tests that need just the log can pass nothing.
std::string check(const TempProject& p, int* status = nullptr) {
  std::string log;
  const int s = trcom::check_folder(p.dir(), log);
  if (status) *status = s;
  return log;
}

// One script holds each warning kind at a known script line: a misspelt image (6), a sound with no
// file (7), an endless loop (11) and a label nothing jumps to (14). `used` is both written and
// read, so it must stay unflagged.
TEST(Check, FlagsEachKindOfFindingWithItsPlaceAndAHint) {
  TempProject p(Files{{"main.trs",
                  ":label SYSTEM_START\n"                                   // 1
                  ":int score\n"                                            // 2
                  ":int used\n"                                             // 3
                  ":used = 1\n"                                             // 4
                  ":LAYER name=\"bg\", file=\"cg/forest\", order=1\n"       // 5
                  ":LAYER name=\"bg2\", file=\"cg/forset\", order=2\n"      // 6
                  ":SOUND path=\"bgm\", file=\"music/thema\", play=1\n"     // 7
                  ":if used == 1\n"                                         // 8
                  ":used = 2\n"                                             // 9
                  ":end\n"                                                  // 10
                  ":loop\n"                                                 // 11
                  ":score = score + 0\n"                                    // 12
                  ":end\n"                                                  // 13
                  ":label orphan\n"                                         // 14
                  ":END\n"}});                                              // 15
  // Only the correctly spelt image exists. That makes "cg/forset" a miss whose hint names
  // "cg/forest", while the LAYER that loads "cg/forest" stays quiet.
  p.write("cg/forest.png", "png");
  int status = -1;
  const std::string log = check(p, &status);
  EXPECT_EQ(status, 0) << log;
  const char* want[] = {
      "main.trs:6:25: warning: no file or pack of the project provides the image \"cg/forset\" that LAYER loads",
      "hint: did you mean \"cg/forest\"?",
      "main.trs:7:25: warning: no file or pack of the project provides the sound \"music/thema\" that SOUND loads",
      "main.trs:14:8: warning: the label 'orphan' is never reached",
      "main.trs:11:2: warning: this loop runs for ever without a WAIT or a message",
  };
  // Each finding is searched for as a substring, so the order of findings and any other log text
  // do not matter.
  for (const char* w : want) EXPECT_NE(log.find(w), std::string::npos) << w << "\n" << log;
  EXPECT_EQ(log.find("'used' is never read"), std::string::npos) << log;
  EXPECT_EQ(log.find("\"cg/forest\" that"), std::string::npos) << "an existing image is not flagged\n" << log;
  // A compile writes the trbin folder, so its absence shows the check produced no output.
  EXPECT_FALSE(std::filesystem::exists(p.dir() / "trbin")) << "--check writes nothing";

  // The hint also knows the files no script names yet.
  p.write("music/theme.ogg", "ogg");
  // The hint draws on files present in the project even when no script names them. It suggests the
  // name without its extension.
  EXPECT_NE(check(p).find("hint: did you mean \"music/theme\"?"), std::string::npos) << check(p);
}

// Each case is one main.trs body (after ":label SYSTEM_START") and whether it warns.
struct QuietCase {
  const char* name;
  const char* body;
  const char* warning;  // substring expected, or null for silence
};

const QuietCase kQuietCases[] = {
    {"loop_with_wait", ":loop\n:WAIT frames=1\n:end\n", nullptr},
    {"loop_with_message", ":loop\nこんにちは\n:end\n", nullptr},
    {"loop_with_break", ":int i\n:loop\n:i = i + 1\n:if i > 3\n:break\n:end\n:end\n", nullptr},
    {"counted_loop", ":int i\n:loop 10\n:i = i + 1\n:end\n", nullptr},
    {"while_with_condition", ":int i\n:while i < 10\n:i = i + 1\n:end\n", nullptr},
    {"while_true", ":int i\n:while 1\n:i = i + 1\n:end\n", "runs for ever"},
    {"inner_break_leaves_outer_busy", ":loop\n:loop\n:break\n:end\n:end\n", "main.trs:2:2: warning: this loop"},
    {"wait_in_inner_loop", ":loop\n:loop 2\n:WAIT frames=1\n:end\n:end\n", nullptr},
    {"label_reached_by_task", ":TASK path=\"t\", label=\"worker\"\n:END\n:label worker\n:END\n", nullptr},
    {"computed_target_reaches_all", ":text t = \"other\"\n:call [t]\n:END\n:label other\n:END\n", nullptr},
    {"variable_read_as_index", ":int a[3]\n:int i\n:a[i] = 1\n:i = a[0]\n", nullptr},
    {"variable_only_written", ":int counter\n:counter = 5\n", "'counter' is never read"},
    {"computed_name_not_checked", ":text n = \"cg/x\"\n:LAYER name=\"a\", file=n, order=1\n", nullptr},
    {"empty_file_is_a_text_layer", ":LAYER name=\"a\", file=\"\", width=8, height=8, order=1\n", nullptr},
};

class CheckCase : public ::testing::TestWithParam<QuietCase> {};

// A silent case must print the "no warnings" line, so silence is shown by the checker itself
// rather than by a missing substring.
TEST_P(CheckCase, WarnsOnlyWhereMeant) {
  const QuietCase& c = GetParam();
  TempProject p(Files{{"main.trs", std::string(":label SYSTEM_START\n") + c.body}});
  const std::string log = check(p);
  if (c.warning) {
    EXPECT_NE(log.find(c.warning), std::string::npos) << log;
  } else {
    EXPECT_NE(log.find("trcom: no warnings"), std::string::npos) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(Bodies, CheckCase, ::testing::ValuesIn(kQuietCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Calls the reporting step directly with hand-made facts. The resource callback answers true for
// every name, so no resource warning can mix into the output.
TEST(Check, NamesCommandsThatAreNotYetAvailable) {
  trcom::CheckFacts facts;
  facts.unbuilt_commands.push_back({"FROB", {"a.trs", 3, 2}});
  trcom::Diagnostics diag;
  trcom::report_checks(facts, [](trcom::ResourceKind, const std::string&) { return true; }, diag);
  EXPECT_NE(diag.format().find("a.trs:3:2: warning: the command FROB is not yet available in this engine\n    hint: "),
            std::string::npos)
      << diag.format();
}

// A name provided only inside a pack counts as present. trpack packs a folder holding bg.webp into
// the project's data.tpf, and the LAYER loading "bg" then gives no warning.
TEST(Check, ResourcesInPacksCountAndErrorsStillFail) {
  TempProject p(Files{{"main.trs", ":label SYSTEM_START\n:LAYER name=\"a\", file=\"bg\", order=1\n:END\n"}});
  const auto trpack = shell_quote(bin_path("trpack").string());
  TempDir art("tr_check_art");
  std::filesystem::create_directories(art.path());
  { std::ofstream(art.path() / "bg.webp") << "webp"; }
  ASSERT_EQ(run_command(trpack + " create " + shell_quote((p.dir() / "data.tpf").string()) + " " +
                        shell_quote(art.path().string()) + " >/dev/null")
                .exit_code,
            0);
  EXPECT_NE(check(p).find("trcom: no warnings"), std::string::npos) << check(p);

  // An unknown jump target is an error, not a warning, and turns the status from 0 to 1.
  TempProject broken(Files{{"main.trs", ":label SYSTEM_START\n:goto nowhere\n"}});
  int status = -1;
  const std::string log = check(broken, &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(log.find("error: unknown label 'nowhere'"), std::string::npos) << log;
}

}  // namespace
}  // namespace tr::test
