#pragma once
// Small movie files for the tests, written byte by byte: raw YUV4MPEG2 video (which
// libmpv plays) and the opening of an MPEG system stream (for the file-type probe).

#include <cstdint>
#include <string>
#include <vector>

namespace tr::test {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

/// A YUV4MPEG2 file (4:4:4, full-range BT.601 coefficients) of `frames` frames at `fps`,
/// every frame filled with `colour`.
std::string make_y4m(int width, int height, int fps, int frames, Rgb colour);

/// An MPEG pack header: start code 00 00 01 BA and the first byte of the system clock
/// field (0x21 for MPEG-1, 0x44 for MPEG-2), padded to a pack's length.
std::string make_mpeg_pack(std::uint8_t fifth_byte);

}  // namespace tr::test
