// The project file's window and scale keys: the compiler writes them into a first
// "trcfg.dat", and the engine then starts as they say.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desktop/desktop.h"
#include "platform/headless/headless.h"
#include "savedata/settings.h"
#include "tests/support/project_fixture.h"
#include "tests/support/run_game.h"

namespace fs = std::filesystem;

namespace {

// Every run and compile in this file uses this single source, which holds only a SYSTEM_START
// label, so the project keys are the only thing that changes between cases.
const std::map<std::string, std::string> kGame = {{"main.trs", ":label SYSTEM_START\n"}};

TEST(ProjectWindow, WindowOnOpensAWindowAtTheLogicalSize) {
  tr::test::GameOptions options;
  // With window = on the engine must not start in full screen, and the window must open at the 320
  // by 240 logical size given by width and height.
  options.config = "caption = test\nwidth = 320\nheight = 240\ndebug = off\nsound = 0\nwindow = on\n";
  options.frames = 3;
  bool looked = false;
  // The callback sets looked, so the check at the end proves it ran. A failed ASSERT inside it
  // only leaves the lambda early.
  options.inspect = [&](tr::Engine& engine) {
    looked = true;
    EXPECT_EQ(engine.settings.start_fullscreen, 0);
    auto* hb = dynamic_cast<tr::platform::HeadlessBackend*>(engine.backend.get());
    ASSERT_NE(hb, nullptr);
    ASSERT_NE(engine.desktop, nullptr);
    tr::platform::HeadlessWindow w;
    ASSERT_TRUE(hb->window_state(engine.desktop->main_window, w));
    EXPECT_FALSE(w.fullscreen);
    EXPECT_EQ(w.width, 320);
    EXPECT_EQ(w.height, 240);
    // The captured frame must match the window size, which shows the picture is drawn at the
    // logical size and not scaled.
    const tr::platform::HeadlessFrame shot = hb->frame(engine.desktop->main_window);
    EXPECT_EQ(shot.width, 320);
    EXPECT_EQ(shot.height, 240);
  };
  const tr::test::GameRun run = tr::test::run_game(kGame, options);
  ASSERT_TRUE(run.compiled) << run.compile_output;
  EXPECT_TRUE(looked);
}

TEST(ProjectWindow, CompilerWritesAFirstSettingsFileOnly) {
  struct Case {
    const char* keys;
    bool written;
    std::uint32_t word6, word7;
  };
  // Empty keys write no file. Any window or scale key writes the default words, with word 6 as the
  // window switch (on gives 1, off gives 0) and word 7 as the scale (0 when absent).
  const Case cases[] = {
      {"", false, 0, 0},
      {"window = on\n", true, 1, 0},
      {"window = off\nscale = 3\n", true, 0, 3},
      {"scale = 2\n", true, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    tr::test::TempProject p(kGame, std::string(tr::test::kDefaultProject) + c.keys);
    const auto r = p.compile();
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::string path = p.dir().string() + "/trcfg.dat";
    ASSERT_EQ(fs::exists(path), c.written);
    if (!c.written) continue;
    std::array<std::uint32_t, 32> words{};
    ASSERT_TRUE(tr::savedata::read_words(path, words));
    auto expected = tr::savedata::default_settings_words();
    // Only words 6 and 7 may differ from the defaults. Every other word of the 32 must match.
    expected[6] = c.word6;
    expected[7] = c.word7;
    EXPECT_EQ(words, expected);
  }

  // A player's own file stays as it is, whatever the project says.
  tr::test::TempProject p(kGame, std::string(tr::test::kDefaultProject) + "window = on\n");
  // The existing file is not in the settings format at all, yet the compile must leave it byte for
  // byte unchanged even though window = on is set.
  p.write("trcfg.dat", "player");
  ASSERT_EQ(p.compile().exit_code, 0);
  const auto bytes = p.read("trcfg.dat");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "player");
}

TEST(ProjectWindow, KeysOutOfRangeAreErrors) {
  // Each key is checked on its own. A window value that is not on or off, a scale above 3 and a
  // scale that is not a number must each fail the compile with exit code 1 and write no file.
  for (const char* keys : {"window = 2\n", "scale = 4\n", "scale = big\n"}) {
    SCOPED_TRACE(keys);
    tr::test::TempProject p(kGame, std::string(tr::test::kDefaultProject) + keys);
    EXPECT_EQ(p.compile().exit_code, 1);
    EXPECT_FALSE(fs::exists(p.dir() / "trcfg.dat"));
  }
}

}  // namespace
