// PNG files through libpng, read from memory straight into the pixel rows. libpng reports
// errors by longjmp; the one setjmp lives in `read_png`, whose frame holds nothing that
// needs a destructor.

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "graphics/image_decoders.h"

namespace tr::graphics::detail {

namespace {

struct PngState {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
  ImageFailure failure = ImageFailure::PngReader;  // what a longjmp means
  std::vector<png_bytep> rows;
  DecodedImage* out = nullptr;
  bool fill = false;
};

// Copies successive bytes of the file; reading past its end is a libpng error.
void read_bytes(png_structp png, png_bytep dst, png_size_t count) {
  auto* st = static_cast<PngState*>(png_get_io_ptr(png));
  if (count > st->size - st->pos) png_error(png, "read past the end of the file");
  std::memcpy(dst, st->data + st->pos, count);
  st->pos += count;
}

void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

// Everything between the header and the last row. Returns after a libpng error too (the
// longjmp lands in the setjmp below); `st.failure` then says what to report.
ImageFailure read_png(png_structp png, png_infop info, PngState& st) {
  if (setjmp(png_jmpbuf(png))) return st.failure;

  png_set_read_fn(png, &st, read_bytes);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (!size_ok(width, height)) return ImageFailure::TooLarge;

  const int colour = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;

  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (trns) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  const bool alpha_channel = colour == PNG_COLOR_TYPE_GRAY_ALPHA || colour == PNG_COLOR_TYPE_RGB_ALPHA;
  if (!alpha_channel) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  double file_gamma = 0;
  if (png_get_gAMA(png, info, &file_gamma)) png_set_gamma(png, 2.2, file_gamma);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4) return ImageFailure::PngReader;

  DecodedImage& out = *st.out;
  // tRNS images carry real alpha values after the expansion; they are composed with it.
  out.has_alpha = alpha_channel || trns;
  out.opaque = !out.has_alpha;
  st.failure = ImageFailure::OutOfMemory;
  if (!allocate_image(out, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), false)) {
    return ImageFailure::OutOfMemory;
  }
  st.failure = ImageFailure::PngReader;
  const bool fill = st.fill && out.has_alpha;
  if (passes == 1) {
    // One row at a time, filled while it is still in the cache.
    for (png_uint_32 y = 0; y < height; ++y) {
      std::uint8_t* row = out.pixels.row(static_cast<std::int32_t>(y));
      png_read_row(png, row, nullptr);
      if (fill) apply_transparent_fill(row, width);
    }
  } else {
    // Interlaced images: png_read_image runs every pass over the rows, top first.
    for (png_uint_32 y = 0; y < height; ++y) st.rows[y] = out.pixels.row(static_cast<std::int32_t>(y));
    png_read_image(png, st.rows.data());
    if (fill) apply_transparent_fill(out.pixels);
  }
  out.filled = st.fill;
  return ImageFailure::None;
}

}  // namespace

ImageFailure decode_png(std::span<const std::uint8_t> bytes, DecodedImage& out, bool fill) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (!png) return ImageFailure::PngReader;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return ImageFailure::PngReader;
  }
  PngState st;
  st.data = bytes.data();
  st.size = bytes.size();
  st.out = &out;
  st.fill = fill;
  st.rows.resize(kMaxImageWidth);  // room for every row, so nothing is allocated inside the jump region
  const ImageFailure result = read_png(png, info, st);
  png_destroy_read_struct(&png, &info, nullptr);
  if (result != ImageFailure::None && result != ImageFailure::TooLarge) out.pixels = PixelBuffer{};
  return result;
}

}  // namespace tr::graphics::detail
