#pragma once
// The engine configuration compiled into trbin\trcfg.tbn.
//
// trcfg.tbn layout: 0 reserved (16 bytes); 16 i32 width; 20 i32 height; 24 i32 show at
// first frame; 28 image extension order (8 bytes); 36 sound extension order (4 bytes);
// 40 i32 frame thread; 44 i32 debug mode; 48 i32 sound mode; 52 i32 resizable frame;
// 56 i32 frame style; 60, 64, 68 i32 stored; 72 reserved (4); 76 u16 caption length L;
// 78 caption (L bytes, CP932).

#include <array>
#include <cstdint>
#include <string>

namespace tr::script {

struct EngineConfig {
  std::int32_t screen_width = 800;
  std::int32_t screen_height = 600;
  std::string caption;             // CP932; an empty caption is stored as " "
  std::uint8_t show_first_frame = 0;  // show the main window when the first frame is composed
  std::array<std::uint8_t, 8> image_order{};  // image extension codes, in search order
  std::array<std::uint8_t, 4> sound_order{};  // sound extension codes, in search order
  std::uint8_t frame_thread = 0;   // run the frame step on its own thread
  std::uint8_t debug_mode = 0;     // error dialog with the Edit button, debug checks
  std::uint8_t sound_mode = 1;     // 0 off, 1 on when possible, 2 required
  std::uint8_t resizable = 0;      // resizable window frame
  std::uint8_t frame_style = 0;    // window frame style
  std::array<std::int32_t, 3> stored{};  // offsets 60, 64, 68: kept, not used
  std::int32_t texture_width = 0;  // GPU texture size; 0 = derive from the screen size
  std::int32_t texture_height = 0;
};

}  // namespace tr::script
