/*
 * Tests the readers of two binary settings files, trcfg.dat and trsfs.dat, plus the word writer
 * and the builder for argument slots. The fixture creates a temporary folder for each test, and
 * write() puts little-endian 32-bit words into a file there. Each test then points read_settings
 * or read_save_settings at that folder and checks the Settings fields. A missing file leaves the
 * defaults, a short file reads its absent words as 0, and a known value moves a field.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "savedata/settings.h"
#include "tests/support/project_fixture.h"

namespace tr::savedata {
namespace {

namespace fs = std::filesystem;

class SettingsFiles : public ::testing::Test {
 protected:
  // The folder ends in a slash because the readers join file names straight onto it, and the save
  // folder is expected as folder + "save/".
  void SetUp() override { folder = dir.string() + "/"; }
  // Writes each word low byte first, so 0x01020304 becomes 04 03 02 01. The extra_bytes padding
  // leaves a partial last word.
  void write(const char* name, const std::vector<std::uint32_t>& words, std::size_t extra_bytes = 0) {
    std::ofstream out(dir / name, std::ios::binary);
    for (auto w : words) {
      unsigned char b[4] = {static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8),
                            static_cast<unsigned char>(w >> 16), static_cast<unsigned char>(w >> 24)};
      out.write(reinterpret_cast<const char*>(b), 4);
    }
    // Seven words and two padding bytes make a 30-byte file, so word 7 is only half present.
    for (std::size_t i = 0; i < extra_bytes; ++i) out.put(2);
  }
  test::TempDir temp{"tr_settings"};
  // This binds a reference to the path owned by temp. It works only because temp is declared
  // first, and members are initialised in declaration order.
  const fs::path& dir = temp.path();
  std::string folder;
};

// With neither file present, both readers must leave every checked field at its default.
TEST_F(SettingsFiles, DefaultsWithoutFiles) {
  Settings s;
  read_settings(s, folder);
  read_save_settings(s, folder);
  EXPECT_EQ(s.movie_player, MoviePlayer::DirectShow);
  EXPECT_EQ(s.start_fullscreen, 1);
  EXPECT_EQ(s.scale_mode, 1);
  EXPECT_EQ(s.simd_switch1, 1);
  EXPECT_EQ(s.simd_switch2, 1);
  EXPECT_EQ(s.max_render_threads, 4);
  EXPECT_EQ(s.gpu_drawing, 0);
  EXPECT_EQ(s.direct3d_level, 0);
  EXPECT_EQ(s.presentation_switch, 1);
  EXPECT_EQ(s.tile_max_width, 0);  // no file: no tile limit
  EXPECT_EQ(s.save_scheme, 0);
  EXPECT_EQ(s.save_folder, folder + "save/");
}

TEST_F(SettingsFiles, WordTable) {
  struct Case {
    std::size_t word;
    std::uint32_t value;
    void (*check)(const Settings&);
  };
  // Each case sets one word and checks the fields it drives. For example, word 8 = 0 turns GPU
  // drawing on with Direct3D level 3, and word 8 = 1 gives level 2.
  const Case cases[] = {
      {0, 0, [](const Settings& s) { EXPECT_EQ(s.movie_player, MoviePlayer::Mci); }},
      {0, 7, [](const Settings& s) { EXPECT_EQ(s.movie_player, MoviePlayer::DirectShow); }},
      {4, 0, [](const Settings& s) { EXPECT_EQ(s.max_render_threads, 1); }},
      {4, 9, [](const Settings& s) { EXPECT_EQ(s.max_render_threads, 4); }},
      {6, 1, [](const Settings& s) { EXPECT_EQ(s.start_fullscreen, 0); }},
      {7, 3, [](const Settings& s) { EXPECT_EQ(s.scale_mode, 0); }},
      {7, 2, [](const Settings& s) { EXPECT_EQ(s.scale_mode, 3); }},
      {7, 4, [](const Settings& s) { EXPECT_EQ(s.scale_mode, 1); }},
      {8, 0, [](const Settings& s) { EXPECT_EQ(s.gpu_drawing, 1); EXPECT_EQ(s.direct3d_level, 3); }},
      {8, 1, [](const Settings& s) { EXPECT_EQ(s.gpu_drawing, 1); EXPECT_EQ(s.direct3d_level, 2); }},
      {8, 3, [](const Settings& s) { EXPECT_EQ(s.presentation_switch, 0); }},
      {8, 4, [](const Settings& s) { EXPECT_EQ(s.gpu_drawing, 0); EXPECT_EQ(s.presentation_switch, 1); }},
      {14, 0, [](const Settings& s) { EXPECT_EQ(s.dither, 0); }},
      {14, 2, [](const Settings& s) { EXPECT_EQ(s.dither, 1); }},
  };
  for (const auto& c : cases) {
    // Words not under test hold values that change nothing where possible.
    std::vector<std::uint32_t> words(32, 0xFFFFFFFFu);
    words[c.word] = c.value;
    write("trcfg.dat", words);
    Settings s;
    read_settings(s, folder);
    SCOPED_TRACE("word " + std::to_string(c.word) + " = " + std::to_string(c.value));
    c.check(s);
    // Whenever trcfg.dat exists, the tile limits come out as 512 by 256, whatever the tested word
    // holds. Without the file they stay 0.
    EXPECT_EQ(s.tile_max_width, 512);
    EXPECT_EQ(s.tile_max_height, 256);
  }
}

TEST_F(SettingsFiles, ShortFilesLeaveMissingWordsAtZero) {
  // Seven whole words and a partial eighth: word 6 = 1 (window), word 7 reads as 0.
  write("trcfg.dat", {1, 0, 1, 1, 1, 0, 1}, 2);
  Settings s;
  read_settings(s, folder);
  EXPECT_EQ(s.start_fullscreen, 0);
  EXPECT_EQ(s.scale_mode, 1);        // word 7 = 0 -> mode 1
  EXPECT_EQ(s.movie_player, MoviePlayer::DirectShow);
  // word 8 = 0 (missing) turned GPU drawing on
  EXPECT_EQ(s.gpu_drawing, 1);
}

TEST_F(SettingsFiles, SaveScheme) {
  std::vector<std::uint32_t> words(21, 0);
  // Word 21 is the last slot and is absent here, so the scheme stays at 0.
  write("trsfs.dat", words);  // 84 bytes: word 21 missing
  Settings s;
  read_save_settings(s, folder);
  EXPECT_EQ(s.save_scheme, 0);

  // Appending a 22nd word makes the file 88 bytes, so word 21 = 2 is read.
  words.push_back(2);
  write("trsfs.dat", words);
  read_save_settings(s, folder);
  EXPECT_EQ(s.save_scheme, 2);
  // The documents folder of the test's own home (tests never get the real one).
  const std::string home = std::getenv("HOME");
  EXPECT_EQ(s.save_folder, home + "/Documents/VORLACK_SaveData/pelloravin/save/");

  words[21] = 9;  // unlisted: keeps the scheme it had
  write("trsfs.dat", words);
  // The test uses a fresh Settings so that the rejected value 9 is compared against the default 0,
  // not the 2 left over from the earlier read.
  Settings fresh;
  read_save_settings(fresh, folder);
  EXPECT_EQ(fresh.save_scheme, 0);
  EXPECT_EQ(save_folder_for(3, folder), home + "/Documents/My Games/VORLACK_SaveData/pelloravin/save/");
  EXPECT_EQ(save_folder_for(1, folder), std::string(std::getenv("XDG_DATA_HOME")) + "/VORLACK_SaveData/pelloravin/save/");
}

TEST_F(SettingsFiles, WrittenWordsReadBackAndReplaceTheOldFile) {
  write("trcfg.dat", {7, 7, 7});
  std::array<std::uint32_t, 32> words{};
  // Word i is i times 0x01020304, so word 1 is 0x01020304 itself and word 0 is 0.
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = 0x01020304u * static_cast<std::uint32_t>(i);
  std::string error;
  ASSERT_TRUE(write_words(folder + "trcfg.dat", words, &error)) << error;
  // The file must hold 32 words of 4 bytes, 128 in total. This confirms the old 12-byte file was
  // fully replaced.
  EXPECT_EQ(fs::file_size(dir / "trcfg.dat"), 128u);
  std::ifstream in(dir / "trcfg.dat", std::ios::binary);
  unsigned char first_word_1[4];
  // The read skips word 0, which is all zeros, to check byte order on word 1.
  in.seekg(4);
  in.read(reinterpret_cast<char*>(first_word_1), 4);
  EXPECT_EQ(first_word_1[0], 0x04);  // little-endian
  EXPECT_EQ(first_word_1[3], 0x01);
  std::array<std::uint32_t, 32> back{};
  ASSERT_TRUE(read_words(folder + "trcfg.dat", back));
  EXPECT_EQ(back, words);
  // Only the file itself is left: the temporary copy was renamed over it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // A folder that does not exist: a failure with a reason, and nothing made.
  EXPECT_FALSE(write_words(folder + "missing/trcfg.dat", words, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(ArgumentSlots, NineSlots) {
  std::array<std::string, 9> slots;
  // Slot 0 takes the engine name and slots 1 to 8 take the first eight arguments, so "dropped" and
  // "dropped2" have no slot.
  std::vector<std::string> args = {"/TRCFG", "a", "b", "c", "d", "e", "f", "g", "dropped", "dropped2"};
  build_argument_slots(slots, "engine", args);
  EXPECT_EQ(slots[0], "engine");
  EXPECT_EQ(slots[1], "/TRCFG");
  EXPECT_EQ(slots[8], "g");
  // Reusing the same array with one argument must clear the slots left over from the earlier call.
  build_argument_slots(slots, "engine", std::vector<std::string>{"x"});
  EXPECT_EQ(slots[2], "");
}

}  // namespace
}  // namespace tr::savedata
