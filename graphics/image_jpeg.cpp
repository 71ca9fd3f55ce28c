// JPEG files through libjpeg(-turbo), read from memory. Colour images come out as
// B, G, R from the file's R, G, B; grey images as B = G = R; A is always 255. libjpeg
// reports errors by longjmp; the one setjmp lives in `read_jpeg`.

#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "graphics/image_decoders.h"

namespace tr::graphics::detail {

namespace {

struct ErrorManager {
  jpeg_error_mgr base;  // first, so that the library's pointer is ours
  std::jmp_buf jump;
};

[[noreturn]] void on_error(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}
void on_message(j_common_ptr, int) {}  // warnings (e.g. a missing end marker) are ignored

struct JpegState {
  ImageFailure failure = ImageFailure::Jpeg;
  std::vector<std::uint8_t> cmyk_row;  // conversion row for four-component files
  DecodedImage* out = nullptr;
};

ImageFailure read_jpeg(jpeg_decompress_struct& jpeg, ErrorManager& err, JpegState& st,
                       std::span<const std::uint8_t> bytes) {
  if (setjmp(err.jump)) return st.failure;

  jpeg_create_decompress(&jpeg);
  // The whole file is one buffer; an early end gets an end marker inserted.
  jpeg_mem_src(&jpeg, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&jpeg, TRUE);
  if (!size_ok(jpeg.image_width, jpeg.image_height)) return ImageFailure::TooLarge;

  // Colour and grey files convert straight into B, G, R, A (A = 255). Four-component
  // (CMYK, YCCK) files go through a CMYK row.
  const bool four = jpeg.num_components == 4;
  jpeg.out_color_space = four ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_start_decompress(&jpeg);
  if (jpeg.output_components != 4) return ImageFailure::Jpeg;

  DecodedImage& out = *st.out;
  st.failure = ImageFailure::OutOfMemory;
  if (!allocate_image(out, static_cast<std::int32_t>(jpeg.output_width), static_cast<std::int32_t>(jpeg.output_height), false)) {
    return ImageFailure::OutOfMemory;
  }
  st.failure = ImageFailure::Jpeg;
  out.has_alpha = false;
  out.opaque = true;
  const std::int32_t width = out.width;
  while (jpeg.output_scanline < jpeg.output_height) {
    std::uint8_t* dst = out.pixels.row(static_cast<std::int32_t>(jpeg.output_scanline));
    JSAMPROW row = four ? st.cmyk_row.data() : dst;
    if (jpeg_read_scanlines(&jpeg, &row, 1) != 1) return ImageFailure::Jpeg;
    if (four) {
      // Adobe writes inverted CMYK: the stored values already are 255 - ink.
      const bool inverted = jpeg.saw_Adobe_marker;
      for (std::int32_t x = 0; x < width; ++x) {
        unsigned c = row[x * 4], m = row[x * 4 + 1], y = row[x * 4 + 2], k = row[x * 4 + 3];
        if (!inverted) {
          c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        }
        dst[x * 4 + 0] = static_cast<std::uint8_t>((y * k + 127) / 255);
        dst[x * 4 + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        dst[x * 4 + 2] = static_cast<std::uint8_t>((c * k + 127) / 255);
        dst[x * 4 + 3] = 255;
      }
    }
  }
  jpeg_finish_decompress(&jpeg);
  return ImageFailure::None;
}

}  // namespace

ImageFailure decode_jpeg(std::span<const std::uint8_t> bytes, DecodedImage& out) {
  if (bytes.empty()) return ImageFailure::Jpeg;
  jpeg_decompress_struct jpeg{};
  ErrorManager err{};
  jpeg.err = jpeg_std_error(&err.base);
  err.base.error_exit = on_error;
  err.base.emit_message = on_message;
  JpegState st;
  st.out = &out;
  st.cmyk_row.resize(static_cast<std::size_t>(kMaxImageWidth) * 4);
  const ImageFailure result = read_jpeg(jpeg, err, st, bytes);
  jpeg_destroy_decompress(&jpeg);
  if (result != ImageFailure::None && result != ImageFailure::TooLarge) out.pixels = PixelBuffer{};
  return result;
}

}  // namespace tr::graphics::detail
