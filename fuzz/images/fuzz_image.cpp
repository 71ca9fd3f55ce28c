// One decoder over arbitrary bytes: it must never read outside them, never crash and
// never hang. Built once per format (TR_FUZZ_FORMAT_bmp, _gif, _tcg).

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "graphics/image_load.h"

using tr::graphics::ImageType;

#if defined(TR_FUZZ_FORMAT_bmp)
constexpr ImageType kType = ImageType::Bmp;
#elif defined(TR_FUZZ_FORMAT_gif)
constexpr ImageType kType = ImageType::Gif;
#elif defined(TR_FUZZ_FORMAT_tcg)
constexpr ImageType kType = ImageType::Tcg;
#else
#error "choose a format"
#endif

// Declared picture size, read where each format keeps it. A file of a few bytes may
// legitimately ask for an 8192 x 8192 picture (the layer takes that size even when no
// pixel follows); such inputs only measure memset, so they are skipped to keep the
// fuzzer on the parsing code.
bool huge(const std::uint8_t* d, std::size_t n) {
  auto u16 = [&](std::size_t at) { return at + 2 <= n ? std::uint64_t{d[at]} | (std::uint64_t{d[at + 1]} << 8) : 0; };
  auto u32 = [&](std::size_t at) { return at + 4 <= n ? u16(at) | (u16(at + 2) << 16) : 0; };
  std::uint64_t w = 0, h = 0;
  if (kType == ImageType::Bmp) w = u32(18), h = u32(22);
  if (kType == ImageType::Gif) w = u16(6), h = u16(8);
  if (kType == ImageType::Tcg) w = u32(4), h = u32(8);
  h = h > 0x7FFFFFFF ? (std::uint64_t{1} << 32) - h : h;  // top-down BMP heights are negative
  return w * h > (std::uint64_t{1} << 20);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (huge(data, size)) return 0;
  tr::graphics::DecodedImage img;
  tr::graphics::DecodeOptions options;
  // The last byte picks the serial or the threaded path for ".tcg".
  options.parallel = size > 0 && (data[size - 1] & 1);
  const auto failure = tr::graphics::decode_image({data, size}, kType, img, options);
  if (failure == tr::graphics::ImageFailure::None) {
    // Touch every pixel and every kept GIF frame the way the loader does afterwards.
    tr::graphics::apply_transparent_fill(img.pixels);
    if (img.gif) {
      for (const auto& frame : img.gif->frames) tr::graphics::draw_gif_frame(frame, img.pixels);
    }
  }
  return 0;
}
