#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/engine.h"
#include "platform/headless/headless.h"
#include "tests/support/project_fixture.h"

namespace tr {
namespace {

// The number a folder without game data stops with: a compiled file was not found.
constexpr int kNoGameDataError = 104060;

TEST(Options, OwnOptionsComeBeforeTheGameArguments) {
  const char* argv[] = {"engine",       "--game", "g",          "--headless", "--frames", "12",
                        "--input-text", "a b",    "--input-text", "",          "/trcfg",   "--frames"};
  EngineOptions o;
  int code = -1;
  ASSERT_TRUE(parse_options(12, const_cast<char**>(argv), o, code));
  EXPECT_EQ(o.game_dir, "g");
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.frames, 12);
  EXPECT_EQ(o.input_texts, (std::vector<std::string>{"a b", ""}));
  EXPECT_EQ(o.args, (std::vector<std::string>{"/trcfg", "--frames"}));

  const char* bad[] = {"engine", "--frames", "x"};
  EXPECT_FALSE(parse_options(3, const_cast<char**>(bad), o, code));
  EXPECT_EQ(code, 2);
}

TEST(Startup, FolderWithoutGameDataStopsAtTheConfigurationWithANumberedError) {
  test::TempDir dir("tr_host_empty");
  EngineOptions o;
  o.game_dir = dir.path().string();
  o.headless = true;
  o.program = test::bin_path("engine").string();
  Engine engine(o);
  engine.backend = std::make_unique<platform::HeadlessBackend>();
  auto* headless = static_cast<platform::HeadlessBackend*>(engine.backend.get());
  headless->set_message_output(nullptr);
  EXPECT_NE(engine.startup(), 0);
  EXPECT_EQ(engine.host.quit, 1);
  EXPECT_GE(engine.errors.report_count(), 1);
  EXPECT_EQ(engine.errors.last_number(), kNoGameDataError);
  // The configuration step was reached: the screens exist and settings were read.
  EXPECT_NE(engine.script, nullptr);
  ASSERT_EQ(headless->message_log().size(), 1u);  // one dialog, then the run ends
  engine.shutdown();
}

TEST(Startup, TheProgramEndsCleanlyOnAFolderWithoutGameData) {
  test::TempDir dir("tr_host_cli");
  const auto r = test::run_engine_program(dir.path(), 5);
  const std::size_t box = r.output.find("MESSAGEBOX");
  ASSERT_NE(box, std::string::npos) << r.output;  // the numbered error was shown
  // The configuration file is the one named (its number, 104060, is checked in-process above).
  EXPECT_NE(r.output.find("text=\"[trbin\\\\trcfg.tbn]ファイルが\\n存在しません。\"", box), std::string::npos) << r.output;
}

// The engine's own options on the command line: what each prints and how it exits.
// The headless options' files and lists are checked at start-up, before any game data.
struct CommandLineCase {
  const char* name;
  const char* args;
  int exit_code;
  std::vector<const char*> output;  // texts the output must hold
  const char* input = "";           // standard input (for --input /dev/stdin)
};

class EngineCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(EngineCommandLine, ExitsAndPrints) {
  const CommandLineCase& c = GetParam();
  const std::string feed = *c.input ? "printf '%s' " + test::shell_quote(c.input) + " | " : "";
  const auto r = test::run_command(feed + test::shell_quote(test::bin_path("engine").string()) + " " + c.args);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
  for (const char* text : c.output) EXPECT_NE(r.output.find(text), std::string::npos) << text << " in\n" << r.output;
  EXPECT_EQ(r.output.find("MESSAGEBOX"), std::string::npos) << r.output;  // no game was started
}

INSTANTIATE_TEST_SUITE_P(
    Options, EngineCommandLine,
    ::testing::Values(
        CommandLineCase{"Help", "--help", 0,
                        {"--game", "--headless", "--frames", "--no-pacing", "--screenshot", "--input", "--answers",
                         "--input-text", "--audio-out", "--no-audio-device", "--help", "--version"}},
        CommandLineCase{"Version", "--version", 0, {"engine 0.1.0\n"}},
        CommandLineCase{"UnknownOption", "--headless --frames 1 --fast", 2, {"engine: unknown option --fast (see --help)"}},
        CommandLineCase{"MissingValue", "--headless --frames", 2, {"engine: --frames needs a value (see --help)"}},
        CommandLineCase{"NegativeFrameCount", "--headless --frames -3", 2,
                        {"engine: --frames wants a whole number of frames, not \"-3\""}},
        CommandLineCase{"FrameCountNotANumber", "--headless --frames 12x", 2,
                        {"engine: --frames wants a whole number of frames, not \"12x\""}},
        CommandLineCase{"MissingInputFile", "--headless --frames 1 --input /nonexistent/timeline.txt", 2,
                        {"engine: input timeline /nonexistent/timeline.txt: cannot read /nonexistent/timeline.txt"}},
        CommandLineCase{"BadInputLine", "--headless --frames 1 --input /dev/stdin", 2,
                        {"engine: input timeline /dev/stdin: line 2: unknown key 'ENTR'"},
                        "1 key down A\n2 key down ENTR\n"},
        CommandLineCase{"BadAnswers", "--headless --frames 1 --answers 1,yes", 2,
                        {"engine: --answers wants button numbers such as 1,0,2, not \"1,yes\""}},
        CommandLineCase{"UnwritableAudioOut", "--headless --frames 1 --audio-out /nonexistent/out.wav", 2,
                        {"engine: --audio-out cannot write /nonexistent/out.wav"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameStep, SuspendedStepsCountTicksButNoPasses) {
  EngineOptions o;
  o.headless = true;
  Engine engine(o);
  engine.host.suspended = 1;
  EXPECT_EQ(engine.frame_step(), 0);
  EXPECT_EQ(engine.host.tick, 1u);
  EXPECT_EQ(engine.host.pass, 0u);
  engine.host.suspended = 0;
  engine.host.quit = 1;
  EXPECT_EQ(engine.frame_step(), 1);  // with the quit flag set the step reports close
  EXPECT_EQ(engine.host.tick, 2u);
  EXPECT_EQ(engine.host.pass, 0u);
}

}  // namespace
}  // namespace tr
