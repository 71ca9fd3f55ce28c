// The example project end to end: compiled by trcom, run by the engine headless. The
// engine loads every compiled file and starts the task SYSTEM; ten frames later it ends.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/project_fixture.h"

namespace tr::test {
namespace {

namespace fs = std::filesystem;

TEST(Demo, CompilesAndRunsTenFramesHeadless) {
  const char* source = std::getenv("TR_SOURCE_DIR");
  const fs::path demo = fs::path(source && *source ? source : ".") / "examples" / "demo";
  ASSERT_TRUE(fs::exists(demo / "project.trp")) << demo;
  TempDir dir("tr_demo");
  fs::copy(demo, dir.path(), fs::copy_options::recursive);
  fs::remove_all(dir.path() / "trbin");
  const auto compiled = compile_folder(dir.path());
  ASSERT_EQ(compiled.exit_code, 0) << compiled.output;
  EXPECT_EQ(compiled.output, "");  // no warnings either
  for (const char* f : {"tre.tbn", "trc.tbn", "trt.tbn", "trt_list.tbn", "trv.tbn", "trl.tbn", "trcfg.tbn",
                        "trt00000.tbn", "trt00001.tbn", "trt00002.tbn"})
    EXPECT_TRUE(fs::exists(dir.path() / "trbin" / f)) << f;
  const auto run = run_command(shell_quote(bin_path("engine").string()) + " --game " +
                               shell_quote(dir.path().string()) + " --headless --no-pacing --frames 10");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // Any error would show a dialog, written as a MESSAGEBOX line; the demo shows none
  // before it is closed.
  EXPECT_EQ(run.output.find("MESSAGEBOX"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace tr::test
