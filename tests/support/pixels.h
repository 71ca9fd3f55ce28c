#pragma once
// Reading one pixel of a picture under test as a 0xAARRGGBB word (pictures are stored as
// B, G, R, A bytes).

#include <cstddef>
#include <cstdint>

#include "graphics/pixel_buffer.h"

namespace tr::test {

inline std::uint32_t argb(const graphics::PixelBuffer& b, int x, int y) {
  const std::uint8_t* p = b.row(y) + static_cast<std::ptrdiff_t>(x) * 4;
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace tr::test
