#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "host/engine.h"
#include "platform/headless/headless.h"

namespace tr {
namespace {

namespace fs = std::filesystem;

fs::path fresh_folder(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("tr_host_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string engine_binary() {
  const char* bin = std::getenv("TR_BIN_DIR");
  return std::string(bin ? bin : "bin") + "/engine";
}

// Runs a command and returns its exit status and standard output.
std::pair<int, std::string> run(const std::string& command) {
  std::string out;
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return {-1, out};
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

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
  fs::path dir = fresh_folder("empty");
  EngineOptions o;
  o.game_dir = dir.string();
  o.headless = true;
  o.program = engine_binary();
  Engine engine(o);
  engine.backend = std::make_unique<platform::HeadlessBackend>();
  auto* headless = static_cast<platform::HeadlessBackend*>(engine.backend.get());
  headless->set_message_output(nullptr);
  EXPECT_NE(engine.startup(), 0);
  EXPECT_EQ(engine.host.quit, 1);
  EXPECT_GE(engine.errors.report_count(), 1);
  EXPECT_GE(engine.errors.last_number(), 100000);
  // The configuration step was reached: the screens exist and settings were read.
  EXPECT_NE(engine.script, nullptr);
  ASSERT_EQ(headless->message_log().size(), 1u);  // one dialog, then the run ends
  engine.shutdown();
  fs::remove_all(dir);
}

TEST(Startup, TheProgramEndsCleanlyOnAFolderWithoutGameData) {
  fs::path dir = fresh_folder("cli");
  auto [status, out] = run(engine_binary() + " --headless --game " + dir.string() + " 2>/dev/null");
  EXPECT_EQ(status, kExitStartupFailed);  // a failed start-up is no success
  EXPECT_NE(out.find("MESSAGEBOX"), std::string::npos);  // the numbered error was shown
  fs::remove_all(dir);
}

TEST(Startup, HelpListsTheOptions) {
  auto [status, out] = run(engine_binary() + " --help");
  EXPECT_EQ(status, 0);
  for (const char* opt : {"--game", "--headless", "--frames", "--screenshot", "--help", "--version"}) {
    EXPECT_NE(out.find(opt), std::string::npos) << opt;
  }
}

TEST(Startup, ASecondCopyOnTheSameGameExitsAtOnce) {
  fs::path dir = fresh_folder("second");
  EngineOptions o;
  o.game_dir = dir.string();
  o.program = engine_binary();
  Engine first(o);  // computes the same lock names the program will
  platform::InstanceLock held;
  ASSERT_TRUE(held.acquire(first.host.program_path_name));
  auto [status, out] = run(engine_binary() + " --headless --game " + dir.string() + " 2>/dev/null");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "");  // no dialog, nothing started
  held.release();
  fs::remove_all(dir);
}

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
