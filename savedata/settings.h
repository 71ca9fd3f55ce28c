#pragma once
// The player's settings ("trcfg.dat"), the save-folder settings ("trsfs.dat") and the
// save folder they select. Both files are 32 little-endian 32-bit words; a missing file or
// a short one leaves the missing words at 0, and a word with an unlisted value changes
// nothing.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace tr::savedata {

enum class MoviePlayer : std::uint8_t { Mci = 0, DirectShow = 1 };

struct Settings {
  // "trcfg.dat"
  MoviePlayer movie_player = MoviePlayer::DirectShow;  // word 0
  std::uint8_t simd_switch1 = 1;                       // word 2
  std::uint8_t simd_switch2 = 1;                       // word 3
  std::int32_t max_render_threads = 4;                 // word 4 (0 -> 1)
  std::uint8_t start_fullscreen = 1;                   // word 6 (inverse)
  std::uint8_t scale_mode = 1;                         // word 7
  std::uint8_t gpu_drawing = 0;                        // word 8
  std::uint8_t second_gpu_switch = 0;
  std::uint8_t direct3d_level = 0;
  std::uint8_t presentation_switch = 1;
  std::uint8_t title_double_click_to_script = 0;       // word 9
  std::uint8_t script_flag = 0;                        // word 10
  std::uint8_t skip_hardware_vertex = 0;               // word 12
  std::uint8_t textures_16bit = 0;                     // word 13
  std::uint8_t dither = 1;                             // word 14
  std::uint8_t disable_composition = 0;                // word 22
  std::int32_t tile_max_width = 0;                     // 512 once the file was read; 0 = no limit
  std::int32_t tile_max_height = 0;                    // 256 once the file was read
  bool settings_file_read = false;

  // "trsfs.dat"
  std::int32_t save_scheme = 0;                        // word 21: 0..3
  std::string save_folder = "save/";                   // built from the scheme (native path)
};

/// The words of a new "trcfg.dat" that keep every setting at the engine's default (the
/// drawing mode word holds an unlisted value, which leaves CPU drawing as without a file).
/// Header-only, so that the tools can write a first file without linking the engine.
constexpr std::array<std::uint32_t, 32> default_settings_words() {
  std::array<std::uint32_t, 32> w{};
  w[0] = 1;            // DirectShow movies
  w[2] = w[3] = 1;     // both SIMD switches on
  w[4] = 1;            // up to four render threads
  w[6] = 0;            // full screen
  w[7] = 0;            // scale mode 1
  w[8] = 0xFFFFFFFFu;  // drawing mode left at its default
  w[14] = 1;           // dither on
  return w;
}

/// Applies the words of "trcfg.dat" (the table of the settings file).
void apply_settings_words(Settings& s, std::span<const std::uint32_t, 32> words);
/// Applies the words of "trsfs.dat".
void apply_save_settings_words(Settings& s, std::span<const std::uint32_t, 32> words);

/// Reads up to 32 words of a file; false when it cannot be opened.
bool read_words(const std::string& path, std::array<std::uint32_t, 32>& words);

/// Writes the 32 words as a settings file (little-endian), replacing `path` atomically: a
/// reader sees the old file or the new one, never a mix. False, with `error` saying why,
/// when it cannot be written (the old file is then untouched).
bool write_words(const std::string& path, const std::array<std::uint32_t, 32>& words, std::string* error = nullptr);

/// Reads "trcfg.dat" in `folder` when present and applies it. Never reports.
void read_settings(Settings& s, const std::string& folder);
/// Reads "trsfs.dat" in `folder` when present, then builds the save folder.
void read_save_settings(Settings& s, const std::string& folder);

/// The save folder of a scheme:
///   0 "save/" under the game folder;
///   1 $XDG_DATA_HOME/VORLACK_SaveData/pelloravin/save/  (the application-data folder);
///   2 <documents>/VORLACK_SaveData/pelloravin/save/;
///   3 <documents>/My Games/VORLACK_SaveData/pelloravin/save/.
std::string save_folder_for(int scheme, const std::string& game_folder);

/// Fills the nine argument slots: slot 0 the program, 1..8 the first eight arguments,
/// the rest empty; further arguments are dropped.
void build_argument_slots(std::array<std::string, 9>& slots, const std::string& program,
                          std::span<const std::string> args);

}  // namespace tr::savedata
