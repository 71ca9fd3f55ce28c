#pragma once
// The engine configuration compiled into trbin\trcfg.tbn.

#include <cstdint>
#include <string>

namespace tr::script {

struct EngineConfig {
  std::int32_t screen_width = 800;
  std::int32_t screen_height = 600;
  std::string caption;             // CP932; an empty caption is stored as " "
  std::uint8_t frame_thread = 0;   // run the frame step on its own thread
  std::uint8_t debug_mode = 0;     // error dialog with the Edit button, debug checks
  std::uint8_t sound_mode = 1;     // 0 off, 1 on when possible, 2 required
};

}  // namespace tr::script
