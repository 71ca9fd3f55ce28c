// The player's settings file (trcfg.dat) in the game folder, read at start-up, reaches the
// main window's display state.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "desktop/desktop.h"
#include "host/engine.h"
#include "tests/support/run_game.h"

namespace tr {
namespace {

// 32 little-endian words; every word not named is out of its range and changes nothing.
std::string settings_file(std::uint32_t scale_word, std::uint32_t double_click_word) {
  std::array<std::uint32_t, 32> words;
  words.fill(0xFFFFFFFFu);
  words[6] = 1;  // windowed
  words[7] = scale_word;
  words[9] = double_click_word;
  std::string bytes;
  for (std::uint32_t w : words)
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>((w >> (8 * k)) & 0xFF));
  return bytes;
}

TEST(SettingsFile, ScaleModeAndTitleDoubleClickTakeEffect) {
  const struct {
    std::uint32_t scale_word, double_click_word;
    int scale_mode, reported;
  } cases[] = {{0, 1, 1, 1}, {1, 0, 2, 0}, {2, 1, 3, 1}, {3, 1, 0, 1}};
  for (const auto& c : cases) {
    test::GameOptions options;
    options.frames = 1;
    int scale_mode = -1, reported = -1;
    options.inspect = [&](Engine& e) {
      scale_mode = e.desktop->display.scale_mode;
      reported = e.desktop->display.title_double_click_reported;
    };
    const test::GameRun r =
        test::run_game({{"main.trs", ":label SYSTEM_START\n:END\n"},
                        {"trcfg.dat", settings_file(c.scale_word, c.double_click_word)}},
                       options);
    ASSERT_TRUE(r.compiled) << r.compile_output;
    EXPECT_EQ(scale_mode, c.scale_mode) << c.scale_word;
    EXPECT_EQ(reported, c.reported) << c.scale_word;
  }
}

}  // namespace
}  // namespace tr
