// The debug loop guard: a task that runs on without yielding is stopped at its place.

#include <gtest/gtest.h>

#include "devsupport/errors.h"
#include "script/runtime.h"
#include "tests/support/run_game.h"

namespace tr {
namespace {

const char* kDebug = "caption = test\nwidth = 640\nheight = 480\ndebug = on\n";

test::GameRun run_with_budget(const char* source, const char* config) {
  test::GameOptions options;
  options.config = config;
  options.frames = 20;
  // A small instruction budget instead of seconds of wall time.
  options.after_startup = [](Engine& e) { e.script->loop_guard_instructions = 20000; };
  return test::run_game({{"main.trs", source}}, options);
}

TEST(LoopGuard, StopsALoopWithoutWaitAtItsLine) {
  const auto run = run_with_budget(":label SYSTEM_START\n:int i\n:label spin\n:i = i + 1\n:goto spin\n", kDebug);
  ASSERT_TRUE(run.compiled) << run.compile_output;
  EXPECT_EQ(run.last_error, devsupport::kLoopGuardError);
  EXPECT_TRUE(run.quit);
  ASSERT_EQ(run.errors.size(), 1u);
  const std::string& text = run.errors[0];
  EXPECT_NE(text.find("[対象ファイル]\nmain.trs\n"), std::string::npos) << text;
  EXPECT_TRUE(text.find("[場所]\n4 行目") != std::string::npos || text.find("[場所]\n5 行目") != std::string::npos)
      << text;
}

TEST(LoopGuard, LeavesLoopsThatWaitAlone) {
  const auto run = run_with_budget(
      ":label SYSTEM_START\n:int i\n:label spin\n:i = i + 1\n:WAIT frames=1\n:goto spin\n", kDebug);
  ASSERT_TRUE(run.compiled) << run.compile_output;
  EXPECT_EQ(run.reports, 0);
  EXPECT_TRUE(run.errors.empty());
}

}  // namespace
}  // namespace tr
