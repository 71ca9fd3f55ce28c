/*
 * Tests process spawning and exit statuses, the executable path, and the per-user folders derived
 * from HOME and the XDG variables. Environment changes go through EnvOverride objects, each
 * confined to its block or test. Folders live in a ScratchDir, so directories the functions create
 * stay out of the real home.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "tests/platform/test_env.h"

namespace tr::platform {
namespace {

using testing::EnvOverride;
using testing::ScratchDir;

TEST(Process, ExitStatusesComeBack) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    int status;
  };
  // The kill case exits by SIGKILL, so the status is 128 + 9 = 137; with `sh -c` the first
  // argument after the script becomes $0.
  const Case cases[] = {
      {"/bin/sh", {"-c", "exit 3"}, 3},
      {"sh", {"-c", "exit 0"}, 0},                // found through PATH
      {"sh", {"-c", "test \"$0\" = x", "x"}, 0},  // arguments arrive in order
      {"/bin/sh", {"-c", "kill -9 $$"}, 128 + 9}, // killed: 128 + the signal
  };
  for (const Case& c : cases) {
    const int pid = spawn_process(c.program, c.args);
    ASSERT_GT(pid, 0) << c.program;
    EXPECT_EQ(wait_process(pid), c.status) << c.args.back();
  }
}

// Missing programs, an empty name and the non-positive pids 0 and -1 all report -1.
TEST(Process, FailuresAreMinusOne) {
  EXPECT_EQ(spawn_process("/nonexistent/program", {}), -1);
  EXPECT_EQ(spawn_process("tr-no-such-program-anywhere", {}), -1);
  EXPECT_EQ(spawn_process("", {}), -1);
  EXPECT_EQ(wait_process(-1), -1);
  EXPECT_EQ(wait_process(0), -1);
}

TEST(Process, ExecutablePathIsThisTest) {
  // The expected name is this test binary's file name.
  EXPECT_EQ(std::filesystem::path(executable_path()).filename(), "platform_tests");
}

TEST(Folders, XdgVariablesAndFallbacks) {
  ScratchDir dir;
  const std::string home = dir.path() + "/home";
  EnvOverride home_env("HOME", home);
  {
    // With both variables unset, the folders fall back to HOME; the data folder must also be
    // created.
    EnvOverride c("XDG_CONFIG_HOME", std::nullopt), d("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(config_home(), home + "/.config");
    EXPECT_EQ(data_home(), home + "/.local/share");
    EXPECT_TRUE(std::filesystem::is_directory(home + "/.local/share"));  // created
    EXPECT_EQ(documents_dir(), home + "/Documents");
  }
  {
    EnvOverride c("XDG_CONFIG_HOME", dir.path() + "/cfg/"), d("XDG_DATA_HOME", dir.path() + "/data");
    // The trailing slash of the variable is dropped.
    EXPECT_EQ(config_home(), dir.path() + "/cfg");  // no trailing slash
    EXPECT_EQ(data_home(), dir.path() + "/data");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/cfg"));
  }
}

TEST(Folders, DocumentsFromUserDirs) {
  ScratchDir dir;
  const std::string home = dir.path() + "/home";
  EnvOverride home_env("HOME", home);
  EnvOverride cfg("XDG_CONFIG_HOME", dir.path() + "/cfg");
  struct Case {
    std::string line;
    std::string expected;
  };
  const Case cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"", home + "/Dokumente"},
      {"  XDG_DOCUMENTS_DIR=\"" + dir.path() + "/abs/\"", dir.path() + "/abs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/\"", home + "/Documents"},  // switched off: the fallback
      {"# XDG_DOCUMENTS_DIR=\"$HOME/x\"", home + "/Documents"},
  };
  std::filesystem::create_directories(dir.path() + "/cfg");
  for (const Case& c : cases) {
    // The file is rewritten for each case, with another key before the Documents line, so the
    // right key must be picked out.
    std::ofstream(dir.path() + "/cfg/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n" << c.line << "\n";
    EXPECT_EQ(documents_dir(), c.expected) << c.line;
  }
}

TEST(Folders, RuntimeDirAndDisplay) {
  ScratchDir dir;
  {
    EnvOverride r("XDG_RUNTIME_DIR", dir.path());
    EXPECT_EQ(runtime_dir(), dir.path());
  }
  {
    EnvOverride r("XDG_RUNTIME_DIR", dir.path() + "/missing");
    // A runtime folder that does not exist falls back to /tmp.
    EXPECT_EQ(runtime_dir(), "/tmp");
  }
  {
    EnvOverride x("DISPLAY", std::nullopt), w("WAYLAND_DISPLAY", std::nullopt);
    EXPECT_FALSE(display_available());
    // A later override within the same block sets WAYLAND_DISPLAY again, so one of the two
    // variables is enough.
    EnvOverride w2("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_TRUE(display_available());
  }
  {
    // An empty DISPLAY counts as no display.
    EnvOverride x("DISPLAY", ""), w("WAYLAND_DISPLAY", std::nullopt);
    EXPECT_FALSE(display_available());
  }
}

}  // namespace
}  // namespace tr::platform
