// The compiler link between the engine and trcom, and its failures.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/sjis.h"
#include "devsupport/compiler_link.h"
#include "devsupport/compiler_link_manifest.h"
#include "devsupport/errors.h"
#include "platform/files.h"
#include "tests/support/null_backend.h"
#include "tests/support/project_fixture.h"

namespace tr::devsupport {
namespace {

namespace fs = std::filesystem;

struct BoxRecorder : test::NullBackend {
  std::vector<platform::MessageBox> boxes;
  int message_box(const platform::MessageBox& box) override {
    boxes.push_back(box);
    return 0;
  }
};

const std::string kGood = ":label SYSTEM_START\n:MSGBOX text=\"linked\"\n:END\n";
const std::string kBroken = ":label SYSTEM_START\n:MSGBOX text=\"linked\"\n:NO_SUCH_COMMAND\n:END\n";

// Puts trcom under system/TRCom/ of a game folder, as an author does (a symbolic link).
void install_compiler(const fs::path& game) {
  fs::create_directories(game / "system/TRCom");
  fs::create_symlink(fs::absolute(test::bin_path("trcom")), game / "system/TRCom/trcom");
}

void write_compiler_script(const fs::path& game, const std::string& text, bool executable) {
  fs::create_directories(game / "system/TRCom");
  std::ofstream(game / "system/TRCom/trcom") << text;
  ::chmod((game / "system/TRCom/trcom").c_str(), executable ? 0755 : 0644);
}

std::string folder_of(const fs::path& p) { return p.string() + "/"; }

class CompilerLink : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TR_HEADLESS", "1", 1);
    reporter.backend = &backend;
    start_dir = platform::current_directory();
  }
  void TearDown() override { platform::set_current_directory(start_dir); }
  std::uint8_t quit = 0;
  BoxRecorder backend;
  ErrorReporter reporter{&quit};
  std::string start_dir;
};

// The engine starts trcom, which compiles the game in memory: the files arrive under
// their trbin names, nothing is written to trbin/, and the game folder becomes current.
// An error in a script makes trcom answer "do not run".
TEST_F(CompilerLink, RoundTripWithTrcom) {
  test::TempProject game({{"main.trs", kGood}});
  install_compiler(game.dir());
  int tables_built = 0;
  CompilerLinkResult r = run_compiler_link(folder_of(game.dir()), reporter, [&] { ++tables_built; });
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(tables_built, 1);
  EXPECT_EQ(r.base_folder, folder_of(game.dir()));
  EXPECT_EQ(platform::current_directory() + "/", r.base_folder);
  std::vector<std::string> names;
  for (const auto& f : r.files) {
    names.push_back(f.name);
    EXPECT_FALSE(f.data.empty()) << f.name;
  }
  for (const char* expected : {"trbin\\trc.tbn", "trbin\\tre.tbn", "trbin\\trt.tbn", "trbin\\trt00000.tbn"})
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  EXPECT_FALSE(fs::exists(game.dir() / "trbin"));
  EXPECT_TRUE(backend.boxes.empty());

  game.write("main.trs", kBroken);
  platform::set_current_directory(start_dir);
  r = run_compiler_link(folder_of(game.dir()), reporter);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.files.empty());
  EXPECT_TRUE(backend.boxes.empty());  // trcom has shown its errors itself
}

// The whole engine on a game folder with the compiler installed: storage serves the
// files the link delivered (there is no trbin/), and a compile error stops the run with a
// failure status and trcom's diagnostic, and never runs the game.
TEST(CompilerLinkEngine, EngineRunsTheLinkedGame) {
  test::TempProject game({{"main.trs", kGood}});
  install_compiler(game.dir());
  test::CompileResult run = test::run_engine_program(game.dir(), 5);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("linked"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(game.dir() / "trbin"));

  game.write("main.trs", kBroken);
  run = test::run_engine_program(game.dir(), 5);
  EXPECT_NE(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("main.trs:3"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("linked"), std::string::npos) << run.output;
}

TEST_F(CompilerLink, MissingCompilerShowsTheLicenceNotices) {
  test::TempDir game;
  const CompilerLinkResult r = run_compiler_link(folder_of(game.path()), reporter);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(reporter.last_number(), 100000);
  EXPECT_EQ(quit, 1);
  ASSERT_EQ(backend.boxes.size(), 1u);
  EXPECT_EQ(backend.boxes[0].caption_utf8, "License Information");
}

// Each failure: its text (none where the compiler speaks for itself) and its result.
TEST_F(CompilerLink, FailureTexts) {
  const std::string comm = "Tavrenコンパイラとデータ通信が出来ませんでした。";
  const std::string start = "Tavrenコンパイラを起動できませんでした。";
  struct Case {
    const char* what;
    std::string compiler;  // script text of system/TRCom/trcom
    bool executable;
    bool long_folder;      // a folder too long for the link block
    int status;
    std::string text;      // expected message box, empty: none
  };
  const Case cases[] = {
      {"cannot be started", "not a program", false, false, 1, start},
      {"exits before signalling", "#!/bin/sh\nexit 0\n", true, false, 1, ""},
      {"mapping cannot be made", "#!/bin/sh\nexit 0\n", true, true, -1, comm},
  };
  for (const Case& c : cases) {
    backend.boxes.clear();
    test::TempDir dir;
    fs::path game = dir.path();
    if (c.long_folder) {
      for (int i = 0; i < 4; ++i) game /= std::string(100, 'd');
    }
    write_compiler_script(game, c.compiler, c.executable);
    const CompilerLinkResult r = run_compiler_link(folder_of(game), reporter);
    EXPECT_EQ(r.status, c.status) << c.what;
    if (c.text.empty()) {
      EXPECT_TRUE(backend.boxes.empty()) << c.what;
    } else {
      ASSERT_EQ(backend.boxes.size(), 1u) << c.what;
      EXPECT_EQ(backend.boxes[0].text_utf8, c.text) << c.what;
      EXPECT_EQ(backend.boxes[0].caption_utf8, "") << c.what;
    }
  }
}

// trbin/ remembers its sources: an edited or removed source after the build is noticed.
TEST(StaleBuild, NewerSourcesAreNoticed) {
  test::TempProject game({{"main.trs", kGood}, {"other.trs", std::string(":label OTHER\n:END\n")}});
  ASSERT_EQ(game.compile().exit_code, 0);
  const std::string folder = folder_of(game.dir());
  EXPECT_TRUE(stale_sources(folder).empty());
  const fs::path main = game.dir() / "main.trs";
  fs::last_write_time(main, fs::last_write_time(main) + std::chrono::seconds(5));
  EXPECT_EQ(stale_sources(folder), std::vector<std::string>{"main.trs"});
  fs::remove(game.dir() / "other.trs");
  EXPECT_EQ(stale_sources(folder), (std::vector<std::string>{"main.trs", "other.trs"}));
  fs::remove(game.dir() / "trbin/trsrc.txt");
  EXPECT_TRUE(stale_sources(folder).empty());
}

}  // namespace
}  // namespace tr::devsupport
