#pragma once
// Joystick values in the form of the Windows multimedia joystick interface.

#include <cstdint>

namespace tr::platform::sdl {

/// An SDL axis value (-32768..32767, rest 0) on the Windows scale 0..65535 with the rest
/// position at exactly 32767: the input code takes Y < 32767 as "up" with no dead zone,
/// so a stick at rest must read 32767, not 32768.
constexpr std::int32_t windows_axis_from_sdl(int value) {
  if (value <= 0) return 32767 + value * 32767 / 32768;  // -32768 -> 0
  return 32767 + value * 32768 / 32767;                    // 32767 -> 65535
}

/// An SDL hat bit set (up 1, right 2, down 4, left 8) as a POV angle in hundredths of a
/// degree clockwise from up, or -1 when centred.
constexpr std::int32_t windows_pov_from_sdl_hat(int hat) {
  switch (hat) {
    case 1: return 0;
    case 1 | 2: return 4500;
    case 2: return 9000;
    case 4 | 2: return 13500;
    case 4: return 18000;
    case 4 | 8: return 22500;
    case 8: return 27000;
    case 1 | 8: return 31500;
    default: return -1;
  }
}

}  // namespace tr::platform::sdl
