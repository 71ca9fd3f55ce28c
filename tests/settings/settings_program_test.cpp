// The settings program's choices, read back by the engine's own settings reader, and its
// command-line form.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "savedata/settings.h"
#include "tests/support/project_fixture.h"
#include "tools/settings/settings_items.h"

namespace fs = std::filesystem;
using tr::savedata::MoviePlayer;
using tr::savedata::Settings;

namespace {

// Each test gets its own temporary folder. folder() ends in a slash because the calls below append
// file names to it directly, as in folder() + "trcfg.dat".
class SettingsProgram : public ::testing::Test {
 protected:
  std::string folder() const { return tmp.path().string() + "/"; }

  // Sets one item through the program's own assignment form, writes, and reads the
  // result back as the engine does at start-up.
  Settings set_and_read(const std::string& assignment) {
    // Loads whatever the folder already holds. A fresh folder yields the defaults, as the first
    // test checks, and earlier calls in the same test stay on disk.
    auto words = tr::settings::load(folder());
    std::string error;
    EXPECT_TRUE(tr::settings::apply_assignment(words, assignment, error)) << error;
    EXPECT_TRUE(tr::settings::save(folder(), words, error)) << error;
    Settings s;
    // Both readers run so that the returned Settings holds fields from the config words and from
    // the save words alike.
    tr::savedata::read_settings(s, folder());
    tr::savedata::read_save_settings(s, folder());
    return s;
  }

  // Runs the program from TR_BIN_DIR against this folder, with stderr merged into the captured
  // text. It returns the exit status, or -1 when popen failed or the process did not exit
  // normally.
  int run_program(const std::string& args, std::string* out = nullptr) {
    const char* bin = std::getenv("TR_BIN_DIR");
    EXPECT_NE(bin, nullptr);
    const std::string command = "'" + std::string(bin ? bin : "") + "/エンジン設定' --game '" + folder() + "' " + args + " 2>&1";
    std::FILE* p = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[512];
    while (p && std::fgets(buffer, sizeof buffer, p)) text += buffer;
    // pclose returns a wait status, not an exit code, which is why it goes through WIFEXITED and
    // WEXITSTATUS.
    const int status = p ? ::pclose(p) : -1;
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  tr::test::TempDir tmp{"tr_settings_program"};
};

TEST_F(SettingsProgram, AFirstFileKeepsEveryDefault) {
  // dither=1 is already the default, so the only effect is that the files get written. Every field
  // must then equal a default-constructed Settings, and save_scheme must be 0.
  const Settings s = set_and_read("dither=1");  // the default value: only makes the files
  const Settings defaults;
  EXPECT_EQ(s.movie_player, defaults.movie_player);
  EXPECT_EQ(s.simd_switch1, defaults.simd_switch1);
  EXPECT_EQ(s.simd_switch2, defaults.simd_switch2);
  EXPECT_EQ(s.max_render_threads, defaults.max_render_threads);
  EXPECT_EQ(s.start_fullscreen, defaults.start_fullscreen);
  EXPECT_EQ(s.scale_mode, defaults.scale_mode);
  EXPECT_EQ(s.gpu_drawing, defaults.gpu_drawing);
  EXPECT_EQ(s.direct3d_level, defaults.direct3d_level);
  EXPECT_EQ(s.presentation_switch, defaults.presentation_switch);
  EXPECT_EQ(s.dither, defaults.dither);
  EXPECT_EQ(s.save_scheme, 0);
}

TEST_F(SettingsProgram, EachChoiceHasItsEffectOnTheEngine) {
  struct Case {
    const char* assignment;
    std::function<bool(const Settings&)> effect;
  };
  // The mapping is not one to one. window=1 clears start_fullscreen; scale 1, 2 and 3 become modes
  // 2, 3 and 0; threads=0 gives 1 thread; each drawing value sets two or three fields together.
  const Case cases[] = {
      {"movie=0", [](const Settings& s) { return s.movie_player == MoviePlayer::Mci; }},
      {"simd1=0", [](const Settings& s) { return s.simd_switch1 == 0; }},
      {"simd2=0", [](const Settings& s) { return s.simd_switch2 == 0; }},
      {"threads=0", [](const Settings& s) { return s.max_render_threads == 1; }},
      {"window=1", [](const Settings& s) { return s.start_fullscreen == 0; }},
      {"window=0", [](const Settings& s) { return s.start_fullscreen == 1; }},
      {"scale=1", [](const Settings& s) { return s.scale_mode == 2; }},
      {"scale=2", [](const Settings& s) { return s.scale_mode == 3; }},
      {"scale=3", [](const Settings& s) { return s.scale_mode == 0; }},
      {"drawing=0", [](const Settings& s) { return s.gpu_drawing == 1 && s.direct3d_level == 3; }},
      {"drawing=1", [](const Settings& s) { return s.gpu_drawing == 1 && s.direct3d_level == 2; }},
      {"drawing=2", [](const Settings& s) { return s.gpu_drawing == 0 && s.direct3d_level == 1 && s.presentation_switch == 1; }},
      {"drawing=3", [](const Settings& s) { return s.gpu_drawing == 0 && s.direct3d_level == 0 && s.presentation_switch == 0; }},
      {"double_click=1", [](const Settings& s) { return s.title_double_click_to_script == 1; }},
      {"script_flag=1", [](const Settings& s) { return s.script_flag == 1; }},
      {"software_vertex=1", [](const Settings& s) { return s.skip_hardware_vertex == 1; }},
      {"texture16=1", [](const Settings& s) { return s.textures_16bit == 1; }},
      {"dither=0", [](const Settings& s) { return s.dither == 0; }},
      {"composition_off=1", [](const Settings& s) { return s.disable_composition == 1; }},
      {"save_folder=3", [](const Settings& s) { return s.save_scheme == 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.assignment);
    // All cases share one folder, so earlier assignments stay on disk. Each check reads only the
    // fields its own assignment sets; for example drawing=3 overwrites all three fields that
    // drawing=2 set.
    EXPECT_TRUE(c.effect(set_and_read(c.assignment)));
  }
  // Every item of the program is covered by a case above.
  for (const auto& item : tr::settings::items()) {
    bool covered = false;
    for (const Case& c : cases) covered = covered || std::string(c.assignment).rfind(std::string(item.name) + "=", 0) == 0;
    EXPECT_TRUE(covered) << item.name;
  }
}

TEST_F(SettingsProgram, UnknownWordsAndUnlistedValuesAreKept) {
  std::array<std::uint32_t, 32> config{}, save{};
  for (std::size_t i = 0; i < 32; ++i) {
    // For example, word 6 of the config starts at 1006 and word 6 of the save file at 2006. These
    // are values the program does not list, so it must carry them through untouched.
    config[i] = 1000 + static_cast<std::uint32_t>(i);  // no word holds a listed value
    save[i] = 2000 + static_cast<std::uint32_t>(i);
  }
  ASSERT_TRUE(tr::savedata::write_words(folder() + "trcfg.dat", config));
  ASSERT_TRUE(tr::savedata::write_words(folder() + "trsfs.dat", save));
  auto words = tr::settings::load(folder());
  std::string error;
  ASSERT_TRUE(tr::settings::apply_assignment(words, "window=1", error));
  ASSERT_TRUE(tr::settings::save(folder(), words, error)) << error;
  std::array<std::uint32_t, 32> config_back{}, save_back{};
  ASSERT_TRUE(tr::savedata::read_words(folder() + "trcfg.dat", config_back));
  ASSERT_TRUE(tr::savedata::read_words(folder() + "trsfs.dat", save_back));
  // After window=1 only word 6 of the config should change. Every other config word, and the whole
  // save file, must come back exactly as written.
  config[6] = 1;
  EXPECT_EQ(config_back, config);
  EXPECT_EQ(save_back, save);
}

TEST_F(SettingsProgram, RefusesUnknownNamesAndUnlistedValues) {
  auto words = tr::settings::load(folder());
  const auto before = words.config;
  // The cases are an unlisted number, a word instead of a number, an unknown name, a missing "="
  // and a negative value. Each must fail with a message and leave words.config as it was.
  for (const char* bad : {"scale=4", "window=yes", "colour=1", "window", "save_folder=-1"}) {
    SCOPED_TRACE(bad);
    std::string error;
    EXPECT_FALSE(tr::settings::apply_assignment(words, bad, error));
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(words.config, before);
}

TEST_F(SettingsProgram, CommandLineSetsWritesAndLists) {
  std::string out;
  // Two --set options are applied, then --list prints each item as name=value, a tab and its
  // label, followed by the resolved save folder.
  EXPECT_EQ(run_program("--set window=1 --set save_folder=2 --list", &out), 0) << out;
  Settings s;
  tr::savedata::read_settings(s, folder());
  tr::savedata::read_save_settings(s, folder());
  EXPECT_EQ(s.start_fullscreen, 0);
  EXPECT_EQ(s.save_scheme, 2);
  EXPECT_NE(out.find("window=1\t画面モード: ウィンドウ"), std::string::npos) << out;
  EXPECT_NE(out.find("save folder: " + s.save_folder), std::string::npos) << out;

  // A bad value changes nothing on disk.
  std::array<std::uint32_t, 32> was{}, now{};
  tr::savedata::read_words(folder() + "trcfg.dat", was);
  // The invalid scale=9 makes the program exit with 2, and trcfg.dat must read back exactly as
  // before this run.
  EXPECT_EQ(run_program("--set window=1 --set scale=9", &out), 2) << out;
  tr::savedata::read_words(folder() + "trcfg.dat", now);
  EXPECT_EQ(now, was);
}

}  // namespace
