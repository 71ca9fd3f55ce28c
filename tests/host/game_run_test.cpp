// Whole runs of the engine program on small compiled games.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "host/engine.h"
#include "tests/support/project_fixture.h"

namespace tr {
namespace {

using test::TempProject;
using Files = std::map<std::string, std::string>;

std::string engine_command(const TempProject& p, const std::string& options) {
  return test::shell_quote(test::bin_path("engine").string()) + " --headless --game " +
         test::shell_quote(p.dir().string()) + " " + options;
}

TEST(GameRun, FramesEndsARunThatWouldLoopForever) {
  TempProject p(Files{{"main.trs", ":label SYSTEM_START\n:int n\n:loop\n:  n += 1\n:  WAIT frames=1\n:end\n"}});
  ASSERT_EQ(p.compile().exit_code, 0);
  // In-process: the frame count reaches the limit and the loop ends.
  EngineOptions o;
  o.game_dir = p.dir().string();
  o.headless = true;
  o.frames = 25;
  o.program = test::bin_path("engine").string();
  Engine engine(o);
  ASSERT_EQ(engine.startup(), 0);
  engine.main_loop();
  EXPECT_EQ(engine.host.tick, 25u);
  EXPECT_EQ(engine.host.running, 0);
  EXPECT_EQ(engine.errors.report_count(), 0);
  engine.shutdown();

  // And as a program: it exits by itself with status 0.
  auto r = test::run_command(engine_command(p, "--frames 5"));
  EXPECT_EQ(r.exit_code, 0) << r.output;
}

TEST(GameRun, EndStopsTheRunAndAFatalErrorShowsOneDialog) {
  TempProject ends(Files{{"main.trs", ":label SYSTEM_START\n:MSGBOX text=\"bye\"\n:END\n"}});
  ASSERT_EQ(ends.compile().exit_code, 0);
  auto r = test::run_command(engine_command(ends, "2>/dev/null"));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.output.find("text=\"bye\""), std::string::npos) << r.output;

  // An undefined label is fatal: one dialog, and the run ends without a frame limit.
  TempProject fails(Files{{"main.trs", ":text where = \"nowhere\"\n:label SYSTEM_START\n:goto (where)\n:goto (where)\n"}});
  ASSERT_EQ(fails.compile().exit_code, 0);
  r = test::run_command(engine_command(fails, "2>/dev/null"));
  EXPECT_EQ(r.exit_code, kExitFatalError);
  std::size_t first = r.output.find("MESSAGEBOX");
  ASSERT_NE(first, std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("MESSAGEBOX", first + 1), std::string::npos) << r.output;
}

TEST(GameRun, ASecondCopyOfARunningGameExitsAtOnce) {
  TempProject p(Files{{"main.trs", ":label SYSTEM_START\n:loop\n:  WAIT frames=1\n:end\n"}});
  ASSERT_EQ(p.compile().exit_code, 0);
  const std::string engine = test::bin_path("engine").string();
  const std::string dir = p.dir().string();

  // The first copy runs until it is told to stop.
  pid_t first = ::fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    ::execl(engine.c_str(), engine.c_str(), "--headless", "--game", dir.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Wait (without a time limit deciding the outcome) until the first copy holds its
  // folder lock: from then on a second copy must be refused.
  EngineOptions o;
  o.game_dir = dir;
  o.program = engine;
  Engine names(o);
  platform::InstanceLock probe;
  for (int i = 0; i < 6000; ++i) {
    if (probe.acquire(names.host.program_folder_name)) {
      probe.release();  // not held yet
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    break;
  }
  auto second = test::run_command(engine_command(p, "2>/dev/null"));
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.output, "");

  ::kill(first, SIGTERM);
  int status = 0;
  ::waitpid(first, &status, 0);
}

TEST(GameRun, ASingleFileGameRunsFromItsOwnPackAndAScreenSaverAnswersItsSwitches) {
  TempProject p(Files{{"main.trs", ":label SYSTEM_START\n:MSGBOX text=\"packed\"\n:END\n"}});
  ASSERT_EQ(p.compile().exit_code, 0);
  test::TempDir out("tr_single");
  const std::string trpack = test::shell_quote(test::bin_path("trpack").string());
  const std::string engine = test::shell_quote(test::bin_path("engine").string());
  const std::string pack = test::shell_quote((out.path() / "game.tpf").string());
  const std::string game = (out.path() / "game").string();
  const std::string saver = (out.path() / "saver").string();
  // Only the compiled files go into the pack; the sources stay behind.
  ASSERT_EQ(test::run_command(trpack + " create --no-recovery " + pack + " " +
                              test::shell_quote(p.dir().string()) + " >/dev/null")
                .exit_code,
            0);
  ASSERT_EQ(test::run_command(trpack + " append " + engine + " " + pack + " " + test::shell_quote(game)).exit_code, 0);
  std::filesystem::remove_all(p.dir() / "trbin");  // the folder no longer holds loose files

  auto r = test::run_command(test::shell_quote(game) + " --headless 2>/dev/null");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.output.find("text=\"packed\""), std::string::npos) << r.output;

  // Marked as a screen saver: no argument (or /c) shows the about box and ends; /a ends.
  std::string bmp = (out.path() / "preview.bmp").string();
  { std::ofstream(bmp, std::ios::binary) << "BM"; }
  ASSERT_EQ(test::run_command(trpack + " append --screensaver " + test::shell_quote(bmp) + " " + engine + " " + pack +
                              " " + test::shell_quote(saver))
                .exit_code,
            0);
  for (const char* args : {"", "/c", "-C:123"}) {
    r = test::run_command(test::shell_quote(saver) + " --headless " + args + " 2>/dev/null");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.output.find("caption=\"情報\" text=\"スクリーンセーバー\\n\\nVersion 1.00\""), std::string::npos)
        << args << ": " << r.output;
  }
  r = test::run_command(test::shell_quote(saver) + " --headless /a 123 2>/dev/null");
  EXPECT_EQ(r.output, "");
  r = test::run_command(test::shell_quote(saver) + " --headless /s 2>/dev/null");  // runs as the game
  EXPECT_NE(r.output.find("text=\"packed\""), std::string::npos) << r.output;
}

}  // namespace
}  // namespace tr
