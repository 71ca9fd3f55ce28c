// WebP images through libwebp (the engine's WebP codec): size query, then a decode
// straight into the B, G, R, A rows.

#include <webp/decode.h>

#include <cstring>

#include "graphics/image_decoders.h"

namespace tr::graphics::detail {

ImageFailure decode_webp(std::span<const std::uint8_t> bytes, DecodedImage& out, bool available) {
  if (!available) return ImageFailure::WebpUnsupported;
  const std::uint8_t* f = bytes.data();
  if (bytes.size() < 12 || std::memcmp(f, "RIFF", 4) != 0 || std::memcmp(f + 8, "WEBP", 4) != 0) {
    return ImageFailure::FileCheck;
  }
  out.has_alpha = true;
  out.opaque = false;
  int width = 0, height = 0;
  // A file the codec cannot even size is as unusable as one with a bad signature.
  if (!WebPGetInfo(f, bytes.size(), &width, &height)) return ImageFailure::FileCheck;
  if (!size_ok(width, height)) return ImageFailure::TooLarge;
  if (!allocate_image(out, width, height, false)) return ImageFailure::OutOfMemory;
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  if (!WebPDecodeBGRAInto(f, bytes.size(), out.pixels.data.get(), stride * static_cast<std::size_t>(height),
                          static_cast<int>(stride))) {
    return ImageFailure::FileCheck;
  }
  return ImageFailure::None;
}

}  // namespace tr::graphics::detail
