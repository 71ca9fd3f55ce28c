#pragma once
// The project file (project.trp): the engine configuration and the compiler's options.

#include <array>
#include <filesystem>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/trcom/diagnostics.h"

namespace tr::trcom {

inline constexpr std::string_view kProjectFile = "project.trp";

struct ProjectConfig {
  std::int32_t width = 800;
  std::int32_t height = 600;
  std::string caption;  // CP932
  std::uint8_t show_first_frame = 1;
  std::array<std::uint8_t, 8> image_order{1, 2, 3, 4, 6, 5, 0, 0};  // png bmp jpg gif webp psb
  std::array<std::uint8_t, 4> sound_order{1, 2, 0, 0};              // ogg wav
  std::int32_t frame_thread = 0;
  std::uint8_t debug = 0;
  std::uint8_t sound = 1;
  std::uint8_t resizable = 0;
  std::uint8_t frame_style = 0;
  // The player's settings file a first build writes into the game folder when it has
  // none: window (1) or full screen (0), and the scaling word (0 fit, 1 cover, 2 stretch,
  // 3 one to one). -1: not given; with neither given no settings file is written.
  std::int32_t window = -1;
  std::int32_t scale = -1;
  std::vector<std::string> sources;  // relative paths (UTF-8, '/'); empty: every *.trs
  std::string messages;              // relative path of a message override file, or empty
};

/// Parses the project file text. Problems are reported against `file`.
bool parse_project(std::string_view text, const std::string& file, ProjectConfig& out, Diagnostics& diag);

/// Parses a message override file ("NUMBER = text" lines, "\n" and "\\" escapes).
bool parse_messages(std::string_view text, const std::string& file, std::vector<std::pair<int, std::string>>& out,
                    Diagnostics& diag);

/// Writes the player's settings file "trcfg.dat" into the game folder `root` from the
/// project's window and scale keys, when either is given and the folder has no such file
/// yet (a player's own settings are never replaced). Returns 0, or 2 when it cannot be
/// written (said in `log`).
int write_player_settings(const std::filesystem::path& root, std::string& log);

}  // namespace tr::trcom
