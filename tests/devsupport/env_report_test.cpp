/*
 * Tests the developer environment report. gather_environment asks a backend for displays, display
 * modes and audio devices, and environment_report_lines turns those facts into the report's lines.
 * Two more tests cover the formatting helpers for an audio device's best format and for adapter
 * modes.
 */
#include <gtest/gtest.h>

#include "devsupport/env_report.h"
#include "tests/support/null_backend.h"

namespace tr::devsupport {
namespace {

// What a backend says about displays and audio devices.
struct Machine : test::NullBackend {
  int display_count() const override { return 2; }
  // Displays are numbered from 1 in the report: display 0 appears as DISPLAY1 [Left].
  std::string display_name(int d) const override { return d == 0 ? "Left" : "Right"; }
  std::vector<DisplayMode> display_modes(int) const override {
    // The 8-bit mode at index 1 is dropped from the DISPLAYMODE list, so the remaining modes show
    // indices 0 and 2.
    return {{1920, 1080, 32, 60}, {640, 480, 8, 60}, {1280, 720, 16, 75}};
  }
  std::vector<AudioDeviceInfo> audio_devices(bool capture) const override {
    if (capture) return {{"Mic", 22050, 1, 8}};
    // Devices are numbered in list order, and Speakers at 48000 Hz is named 44.1kHz, as
    // best_format_name caps the rate.
    return {{"Speakers", 48000, 2, 16}, {"Phone", 11025, 1, 16}};
  }
};

// The report's lines come in the design's order; each line is matched by its fixed start
// (the values belong to the machine).
TEST(EnvironmentReport, LinesInOrder) {
  Machine machine;
  EnvironmentFacts facts;
  gather_environment(machine, facts);
  const auto lines = environment_report_lines(facts);
  const std::vector<std::string> starts = {
      "OS_VER = ", "CPU_NAME = ", "CPU_MMX = ", "CPU_SSE = ", "CPU_SSE2 = ", "CPU_CORENUM = ", "CPU_COREUSE = ",
      "DirectX_VER = ", "MEM_TOTAL = ", "MEM_AVAIL = ", "SCREEN = ", "ADMIN = ", "VIDEO",
      "▼ Name: DISPLAY1 [Left] DP", "▼ Name: DISPLAY2 [Right] D", "SOUND[OUTPUT]",
      "▼ Name: Speakers, 0, 44.1kHz(16-bit), Stereo", "▼ Name: Phone, 1, 11.025kHz(16-bit), Mono", "SOUND[INPUT]",
      "▼ Name: Mic, 0, 22.05kHz,(8-bit), Mono", "DISPLAYMODE",
      // Modes of 8 bits are left out but keep their index.
      "[  0]1920x1080 32 bit (60 Hz)", "[  2]1280x 720 16 bit (75 Hz)"};
  ASSERT_EQ(lines.size(), starts.size());
  // rfind with position 0 matches only at the start, so this is a prefix check.
  for (std::size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(lines[i].rfind(starts[i], 0), 0u) << lines[i];
  EXPECT_NE(lines[8].find(" MB"), std::string::npos);
  EXPECT_NE(lines[10].find(" x 1080 x "), std::string::npos);
}

TEST(EnvironmentReport, BestFormatNames) {
  struct Case {
    int rate, bits;
    const char* name;
  };
  // The name is the highest of 44.1, 22.05 and 11.025 kHz not above the rate, 16-bit when bits are
  // at least 16, else 8-bit; below 11025 Hz it is Disable.
  const Case cases[] = {{96000, 24, "44.1kHz(16-bit)"}, {44100, 8, "44.1kHz(8-bit)"}, {32000, 16, "22.05kHz(16-bit)"},
                        {22050, 8, "22.05kHz,(8-bit)"},  {11025, 16, "11.025kHz(16-bit)"}, {11025, 8, "11.025kHz(8-bit)"},
                        {8000, 16, "Disable"}};
  for (const Case& c : cases) EXPECT_EQ(best_format_name({"x", c.rate, 2, c.bits}), c.name) << c.rate << "/" << c.bits;
}

TEST(EnvironmentReport, AdapterModesByFormatThenTheClosingLine) {
  // Modes are grouped by format, 32-bit as X8R8G8B8 before 16-bit as R5G6B5, and each group is
  // indexed from 0.
  const auto lines = adapter_mode_lines({{800, 600, 32, 60}, {640, 480, 16, 70}, {1024, 768, 32, 75}});
  const std::vector<std::string> expected = {"[  0] 800x 600 (60Hz) X8R8G8B8", "[  1]1024x 768 (75Hz) X8R8G8B8",
                                             "[  0] 640x 480 (70Hz) R5G6B5", "ディスプレイモード取得完了"};
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace tr::devsupport
