#pragma once
// Small writers of image files for the tests: BMP, GIF (with a real LZW encoder) and
// ".tcg" byte by byte; PNG, JPEG and WebP through their libraries. Pixels are given as
// 0xAARRGGBB words, top row first.

#include <cstdint>
#include <functional>
#include <vector>

namespace tr::graphics::test {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, std::size_t at, std::uint32_t v);
void put32(Bytes& b, std::size_t at, std::uint32_t v);
void push16(Bytes& b, std::uint32_t v);
void push32(Bytes& b, std::uint32_t v);

// ---- BMP ----
struct BmpSpec {
  std::int32_t width = 1, height = 1;  // height < 0 writes a top-down file
  int bits = 24;
  std::uint32_t compression = 0;
  std::uint32_t colours_used = 0;      // written to the header
  std::vector<std::uint32_t> palette;  // 0x00RRGGBB (written B, G, R, reserved)
  std::uint32_t header_size = 40;      // 40, or larger (extra header bytes are zero)
  std::vector<std::uint32_t> masks;    // written after a 40-byte header when not empty
  /// Value of pixel (x, y), y = 0 the top row: a palette index for 1/4/8 bits, a 16-bit
  /// word for 16 bits, 0xAARRGGBB for 24/32 bits.
  std::function<std::uint32_t(int x, int y)> pixel;
};
Bytes make_bmp(const BmpSpec& spec);

// ---- GIF ----
struct GifImageSpec {
  int left = 0, top = 0, width = 1, height = 1;
  bool interlaced = false;
  std::vector<std::uint32_t> local_palette;  // 0x00RRGGBB; empty: none
  int palette_bits = 0;                      // table size 2^(bits+1); 0: from the palette size
  std::vector<std::uint8_t> indices;         // width * height, rows top first (image order)
  bool control = false;                      // write a graphic control extension before it
  bool transparent = false;
  std::uint8_t transparent_index = 0;
  std::uint16_t delay = 0;
  std::uint8_t disposal = 0;
  int min_code_size = 0;                     // 0: from the palette bits (at least 2)
};
struct GifSpec {
  int width = 1, height = 1;
  std::vector<std::uint32_t> global_palette;  // empty: none
  std::vector<GifImageSpec> images;
  bool loop = false;
  std::uint16_t loop_count = 0;
  bool comment = false;
  bool trailer = true;
};
Bytes make_gif(const GifSpec& spec);
/// GIF LZW: the code stream (without sub-block framing) for `indices`.
Bytes lzw_encode(const std::vector<std::uint8_t>& indices, int min_code_size);

// ---- .tcg ----
/// `pixels` are B, G, R, A bytes. compression 1 splits the bytes at `split`.
Bytes make_tcg(std::uint32_t width, std::uint32_t height, const Bytes& pixels, int compression, std::size_t split = 0);

// ---- Library formats ----
struct PngSpec {
  std::uint32_t width = 1, height = 1;
  int colour_type = 2;  // PNG_COLOR_TYPE_*
  int bit_depth = 8;
  bool interlaced = false;
  std::vector<std::uint32_t> palette;   // 0x00RRGGBB for colour type 3
  std::vector<std::uint8_t> trns;       // palette alphas (type 3)
  bool trns_colour = false;             // grey/RGB tRNS entry
  std::uint16_t trns_grey = 0, trns_r = 0, trns_g = 0, trns_b = 0;
  double gamma = 0;                     // > 0: write a gAMA chunk
  /// Raw sample values of (x, y): channel c of the colour type (0..depth max).
  std::function<std::uint32_t(int x, int y, int c)> sample;
};
Bytes make_png(const PngSpec& spec);

/// JPEG of `components` (1 or 3) from R, G, B (or grey) bytes per pixel.
Bytes make_jpeg(int width, int height, int components, const std::vector<std::uint8_t>& samples, int quality = 90,
                bool progressive = false);
/// Lossless WebP from B, G, R, A bytes.
Bytes make_webp_lossless(int width, int height, const Bytes& bgra);

}  // namespace tr::graphics::test
