// Whole runs of the engine program on small compiled games. Every run is bounded by
// --frames and runs without frame pacing.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "core/version.h"
#include "host/engine.h"
#include "tests/support/project_fixture.h"

extern char** environ;

namespace tr {
namespace {

using test::TempProject;
using Files = std::map<std::string, std::string>;

TEST(GameRun, FramesEndsARunThatWouldLoopForever) {
  TempProject p(Files{{"main.trs", ":label SYSTEM_START\n:int n\n:loop\n:  n += 1\n:  WAIT frames=1\n:end\n"}});
  ASSERT_EQ(p.compile().exit_code, 0);
  // In-process: the frame count reaches the limit and the loop ends.
  EngineOptions o;
  o.game_dir = p.dir().string();
  o.headless = true;
  o.no_pacing = true;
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
  auto r = test::run_engine_program(p.dir(), 5);
  EXPECT_EQ(r.exit_code, 0) << r.output;
}

TEST(GameRun, EndStopsTheRunAndAFatalErrorShowsOneDialog) {
  // END after the message box: the run ends long before the frame limit, which a run
  // that ignored END would reach, showing the box again every frame.
  TempProject ends(Files{{"main.trs", ":label SYSTEM_START\n:loop\n:  MSGBOX text=\"bye\"\n:  END\n:  WAIT frames=1\n:end\n"}});
  ASSERT_EQ(ends.compile().exit_code, 0);
  auto r = test::run_engine_program(ends.dir(), 100);
  EXPECT_EQ(r.exit_code, 0);
  const std::size_t bye = r.output.find("text=\"bye\"");
  ASSERT_NE(bye, std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("text=\"bye\"", bye + 1), std::string::npos) << r.output;

  // An undefined label is fatal: one dialog, and the run ends before the frame limit.
  TempProject fails(Files{{"main.trs", ":text where = \"nowhere\"\n:label SYSTEM_START\n:goto (where)\n:goto (where)\n"}});
  ASSERT_EQ(fails.compile().exit_code, 0);
  r = test::run_engine_program(fails.dir(), 100);
  std::size_t first = r.output.find("MESSAGEBOX");
  ASSERT_NE(first, std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("MESSAGEBOX", first + 1), std::string::npos) << r.output;
}

// The engine program with its standard output on a pipe (standard error dropped).
class RunningCopy {
 public:
  explicit RunningCopy(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = ::fdopen(fds[0], "r");
  }
  ~RunningCopy() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (out_) std::fclose(out_);
  }
  bool started() const { return pid_ > 0 && out_; }
  /// The next line of its output (blocks until it comes; empty at the end).
  std::string line() {
    char buf[1024] = {};
    return out_ && std::fgets(buf, sizeof buf, out_) ? buf : "";
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

// A second copy of a game is refused: it exits at once with status 0, shows nothing and
// runs no frame. Each case keeps the first copy's place in its own way. The second copy
// is bounded by --frames, so a copy that is wrongly let in shows its message box and
// ends instead of hanging.
struct SecondCopyCase {
  const char* name;
  // The lock the test itself holds, named from the engine's host state; null: a real
  // first copy of the engine holds its own locks.
  std::string (*held_lock)(const HostState&);
};

class SecondCopy : public ::testing::TestWithParam<SecondCopyCase> {};

TEST_P(SecondCopy, IsRefused) {
  TempProject p(Files{{"main.trs", ":label SYSTEM_START\n:loop\n:  MSGBOX text=\"running\"\n:  WAIT frames=1\n:end\n"}});
  ASSERT_EQ(p.compile().exit_code, 0);
  EngineOptions o;
  o.game_dir = p.dir().string();
  o.program = test::bin_path("engine").string();
  const Engine names(o);  // computes the lock names the program will

  platform::InstanceLock held;
  std::unique_ptr<RunningCopy> first;
  if (GetParam().held_lock) {
    ASSERT_TRUE(held.acquire(GetParam().held_lock(names.host)));
  } else {
    // The first copy shows a message box every frame. Its first line proves that it
    // holds its locks (they are taken before start-up); as nobody reads further, its
    // output pipe fills and it stops there, still holding them, until it is killed.
    first = std::make_unique<RunningCopy>(std::vector<std::string>{
        o.program, "--headless", "--no-pacing", "--frames", "1000000", "--game", o.game_dir});
    ASSERT_TRUE(first->started());
    const std::string line = first->line();
    ASSERT_NE(line.find("text=\"running\""), std::string::npos) << line;
  }

  const auto second = test::run_engine_program(p.dir(), 5);
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.output, "");
}

INSTANTIATE_TEST_SUITE_P(
    Locks, SecondCopy,
    ::testing::Values(SecondCopyCase{"GameFolderLockHeld", [](const HostState& h) { return h.program_path_name; }},
                      SecondCopyCase{"StartUpLockHeld", [](const HostState&) { return std::string("tavren1"); }},
                      SecondCopyCase{"FirstCopyRunning", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// An author can tell that the engine and the tools belong together.
TEST(GameRun, EngineTrcomAndTrpackPrintTheSameProductVersion) {
  for (const char* program : {"engine", "trcom", "trpack"}) {
    const auto r = test::run_command(test::shell_quote(test::bin_path(program).string()) + " --version");
    EXPECT_EQ(r.exit_code, 0) << program;
    EXPECT_EQ(r.output.rfind(std::string(program) + " " + kProductVersion, 0), 0u) << r.output;
  }
}

// A misspelt image name gives a one-pixel layer; a debug run says which name it was.
TEST(GameRun, DebugRunsLogAnImageNameThatFindsNothing) {
  TempProject p(Files{{"main.trs", ":label SYSTEM_START\n:LAYER name=\"bg\", file=\"cg/forset\", order=1\n:END\n"}});
  ASSERT_EQ(p.compile().exit_code, 0);
  const auto log = p.dir() / "debug.log";
  const auto r = test::run_engine_program(p.dir(), 5, "--debug-log " + test::shell_quote(log.string()));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("[cg/forset] "), std::string::npos) << text;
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

  const std::string bounded = " --headless --no-pacing --frames 30";
  auto r = test::run_command(test::shell_quote(game) + bounded + " 2>/dev/null");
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
    r = test::run_command(test::shell_quote(saver) + bounded + " " + args + " 2>/dev/null");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.output.find("caption=\"情報\" text=\"スクリーンセーバー\\n\\nVersion 1.00\""), std::string::npos)
        << args << ": " << r.output;
  }
  r = test::run_command(test::shell_quote(saver) + bounded + " /a 123 2>/dev/null");
  EXPECT_EQ(r.output, "");
  r = test::run_command(test::shell_quote(saver) + bounded + " /s 2>/dev/null");  // runs as the game
  EXPECT_NE(r.output.find("text=\"packed\""), std::string::npos) << r.output;
}

}  // namespace
}  // namespace tr
