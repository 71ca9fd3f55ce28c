#pragma once
// The per-format decoders behind `decode_image`. Each one reads the whole file from
// `bytes` (never past its end), sets out.width/height once the size passed its checks,
// allocates the pixels with `allocate_image` and fills them. None reports anything.

#include <cstdint>
#include <span>

#include "graphics/image_load.h"

namespace tr::graphics::detail {

/// Size checks shared by every format: 1..8192 in both directions.
inline bool size_ok(std::int64_t width, std::int64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxImageWidth && height <= kMaxImageWidth;
}

/// Sets out.width/height and gives out.pixels a buffer of that size (the old buffer is
/// reused when its size matches). The image area is zeroed unless the caller promises to
/// write every pixel (`zeroed` false); the spare row and bytes are always zero. False
/// when memory runs out.
bool allocate_image(DecodedImage& out, std::int32_t width, std::int32_t height, bool zeroed = true);

ImageFailure decode_bmp(std::span<const std::uint8_t> bytes, DecodedImage& out);
ImageFailure decode_png(std::span<const std::uint8_t> bytes, DecodedImage& out, bool fill);
ImageFailure decode_jpeg(std::span<const std::uint8_t> bytes, DecodedImage& out);
ImageFailure decode_gif(std::span<const std::uint8_t> bytes, DecodedImage& out);
ImageFailure decode_tcg(std::span<const std::uint8_t> bytes, DecodedImage& out, bool parallel);
ImageFailure decode_webp(std::span<const std::uint8_t> bytes, DecodedImage& out, bool available);

/// Little-endian reads; the caller has checked the bounds.
inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace tr::graphics::detail
