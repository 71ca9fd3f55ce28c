/*
 * Builds test movie bytes in memory. make_y4m turns one RGB colour into a single Y, U, V triple
 * and repeats it over every plane of every frame. make_mpeg_pack writes a pack start code, the
 * chosen fifth byte and fixed filler, and nothing more.
 */
#include "tests/support/movie_builders.h"

#include <algorithm>
#include <cmath>

namespace tr::test {

namespace {

// Rounds to the nearest integer and then clamps to 0..255, so 235.4 gives 235 and -3 gives 0.
std::uint8_t clamp_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

// White (255, 255, 255) gives Y = 16 + 219 = 235 and U = V = 128 + 0 = 128. Black gives 16, 128,
// 128.
std::string make_y4m(int width, int height, int fps, int frames, Rgb c) {
  // Studio-range BT.601, what a Y4M file without a colour-range tag is read as.
  const double y = 16 + (65.481 * c.r + 128.553 * c.g + 24.966 * c.b) / 255.0;
  const double u = 128 + (-37.797 * c.r - 74.203 * c.g + 112.0 * c.b) / 255.0;
  const double v = 128 + (112.0 * c.r - 93.786 * c.g - 18.214 * c.b) / 255.0;
  std::string out = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F" +
                    std::to_string(fps) + ":1 Ip A1:1 C444\n";
  const std::size_t plane = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // Each frame is "FRAME\n" followed by three full planes in Y, U, V order, so a 2 x 2 movie adds
  // 6 + 12 bytes per frame.
  for (int f = 0; f < frames; ++f) {
    out += "FRAME\n";
    out.append(plane, static_cast<char>(clamp_byte(y)));
    out.append(plane, static_cast<char>(clamp_byte(u)));
    out.append(plane, static_cast<char>(clamp_byte(v)));
  }
  return out;
}

// The five fixed bytes plus seven 0x01 bytes make 12 bytes in all, whatever `fifth_byte` is.
std::string make_mpeg_pack(std::uint8_t fifth_byte) {
  std::string out = {'\x00', '\x00', '\x01', '\xBA', static_cast<char>(fifth_byte)};
  out.append(7, '\x01');
  return out;
}

}  // namespace tr::test
