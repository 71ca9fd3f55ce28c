#pragma once
// The project file (project.trp): the engine configuration and the compiler's options.

#include <array>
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
  std::vector<std::string> sources;  // relative paths (UTF-8, '/'); empty: every *.trs
  std::string messages;              // relative path of a message override file, or empty
};

/// Parses the project file text. Problems are reported against `file`.
bool parse_project(std::string_view text, const std::string& file, ProjectConfig& out, Diagnostics& diag);

/// Parses a message override file ("NUMBER = text" lines, "\n" and "\\" escapes).
bool parse_messages(std::string_view text, const std::string& file, std::vector<std::pair<int, std::string>>& out,
                    Diagnostics& diag);

}  // namespace tr::trcom
