/*
 * Turns two 128-byte settings files of 32 little-endian words into a Settings value: read_words
 * loads the words, and the apply functions copy over only words whose value lies in a listed
 * range. read_save_settings then derives the save folder from the chosen scheme. write_words
 * produces the same byte layout, so a file it writes reads back word for word.
 */
#include "savedata/settings.h"

#include "core/build_secrets.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace tr::savedata {

void apply_settings_words(Settings& s, std::span<const std::uint32_t, 32> w) {
  // Any other value keeps the current player.
  if (w[0] == 0) s.movie_player = MoviePlayer::Mci;
  else if (w[0] == 1) s.movie_player = MoviePlayer::DirectShow;
  if (w[2] <= 1) s.simd_switch1 = static_cast<std::uint8_t>(w[2]);
  if (w[3] <= 1) s.simd_switch2 = static_cast<std::uint8_t>(w[3]);
  // Only 0 changes the thread limit, to 1; any other value keeps the current one.
  if (w[4] == 0) s.max_render_threads = 1;
  // The word is inverted: 0 starts full screen, 1 starts in a window.
  if (w[6] <= 1) s.start_fullscreen = w[6] == 0 ? 1 : 0;
  // Maps word 7 to the scale mode: 0 gives 1, 1 gives 2, 2 gives 3 and 3 gives 0.
  static constexpr std::uint8_t kScaleModes[4] = {1, 2, 3, 0};
  if (w[7] <= 3) s.scale_mode = kScaleModes[w[7]];
  // Word 8 picks one of four drawing setups; any other value leaves all four drawing fields as
  // they were.
  switch (w[8]) {
    case 0: s.gpu_drawing = 1; s.direct3d_level = 3; s.presentation_switch = 1; break;
    case 1: s.gpu_drawing = 1; s.direct3d_level = 2; s.presentation_switch = 1; break;
    case 2: s.gpu_drawing = 0; s.second_gpu_switch = 0; s.direct3d_level = 1; s.presentation_switch = 1; break;
    case 3: s.gpu_drawing = 0; s.second_gpu_switch = 0; s.direct3d_level = 0; s.presentation_switch = 0; break;
    default: break;
  }
  if (w[9] <= 1) s.title_double_click_to_script = static_cast<std::uint8_t>(w[9]);
  if (w[10] <= 1) s.script_flag = static_cast<std::uint8_t>(w[10]);
  if (w[12] <= 1) s.skip_hardware_vertex = static_cast<std::uint8_t>(w[12]);
  if (w[13] <= 1) s.textures_16bit = static_cast<std::uint8_t>(w[13]);
  if (w[14] <= 1) s.dither = static_cast<std::uint8_t>(w[14]);
  if (w[22] <= 1) s.disable_composition = static_cast<std::uint8_t>(w[22]);
  // Whatever the words said, a present settings file limits texture tiles.
  s.tile_max_width = 512;
  s.tile_max_height = 256;
  s.settings_file_read = true;
}

void apply_save_settings_words(Settings& s, std::span<const std::uint32_t, 32> w) {
  if (w[21] <= 3) s.save_scheme = static_cast<std::int32_t>(w[21]);
}

bool read_words(const std::string& path, std::array<std::uint32_t, 32>& words) {
  // Cleared first, so a missing or short file leaves zeros rather than whatever the array held
  // before.
  words.fill(0);
  const auto head = platform::read_file_head(path, 128);
  if (!head) return false;
  const std::uint8_t* bytes = head->data();
  const std::size_t n = head->size();
  // Only whole words count; a trailing partial word stays 0.
  for (std::size_t i = 0; i + 4 <= n; i += 4) {
    words[i / 4] = std::uint32_t(bytes[i]) | std::uint32_t(bytes[i + 1]) << 8 | std::uint32_t(bytes[i + 2]) << 16 |
                   std::uint32_t(bytes[i + 3]) << 24;
  }
  return true;
}

bool write_words(const std::string& path, const std::array<std::uint32_t, 32>& words, std::string* error) {
  std::array<std::uint8_t, 128> bytes;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Byte b of word i goes to offset 4*i + b, low byte first, the inverse of read_words.
    for (std::size_t b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
  }
  return platform::write_file_atomic(path, bytes, error);
}

void read_settings(Settings& s, const std::string& folder) {
  std::array<std::uint32_t, 32> words;
  if (read_words(folder + "trcfg.dat", words)) apply_settings_words(s, words);
}

void read_save_settings(Settings& s, const std::string& folder) {
  std::array<std::uint32_t, 32> words;
  if (read_words(folder + "trsfs.dat", words)) apply_save_settings_words(s, words);
  // The folder is built even when the file is missing, from whatever scheme s already holds.
  s.save_folder = save_folder_for(s.save_scheme, folder);
}

std::string save_folder_for(int scheme, const std::string& game_folder) {
  const std::string tail = std::string("/") + build::kMakerName + "_SaveData/" + build::kGameName + "/save/";
  // Any scheme outside 1..3 falls back to the game folder, which must end with a separator since
  // "save/" is appended directly.
  switch (scheme) {
    case 1: return platform::data_home() + tail;
    case 2: return platform::documents_dir() + tail;
    case 3: return platform::documents_dir() + "/My Games" + tail;
    default: return game_folder + "save/";
  }
}

void build_argument_slots(std::array<std::string, 9>& slots, const std::string& program,
                          std::span<const std::string> args) {
  // Cleared first, so slots past the given arguments don't keep strings from an earlier call.
  for (auto& s : slots) s.clear();
  slots[0] = program;
  for (std::size_t i = 0; i < args.size() && i < 8; ++i) slots[i + 1] = args[i];
}

}  // namespace tr::savedata
