// Format dispatch, the transparent fill and the animation saturation callback.

#include <algorithm>
#include <cstring>
#include <new>

#include "graphics/image_decoders.h"

namespace tr::graphics {

namespace {

// Only the name's ASCII capitals are lowered, so `ending` must already be lower case: "A.PNG"
// matches ".png". An ending longer than the name never matches.
bool ends_with_nocase(std::string_view name, std::string_view ending) {
  if (name.size() < ending.size()) return false;
  const std::string_view tail = name.substr(name.size() - ending.size());
  for (std::size_t i = 0; i < ending.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    if (c != ending[i]) return false;
  }
  return true;
}

}  // namespace

ImageType image_type_of(std::string_view name) {
  // Tested in this order, first match wins (the storage layer's order).
  static constexpr std::pair<std::string_view, ImageType> kEndings[] = {
      {".bmp", ImageType::Bmp}, {".png", ImageType::Png}, {".jpg", ImageType::Jpeg},
      {".gif", ImageType::Gif}, {".psd", ImageType::Psd}, {".tcg", ImageType::Tcg},
      {".psb", ImageType::Psb}, {".webp", ImageType::Webp},
  };
  // Only ".jpg" is listed, so "x.jpeg" gives Unknown.
  for (const auto& [ending, type] : kEndings) {
    if (ends_with_nocase(name, ending)) return type;
  }
  return ImageType::Unknown;
}

// Any failure not listed here gives 0, including None, Storage and the failures that have fixed
// text in failure_message.
int failure_number(ImageFailure failure) {
  switch (failure) {
    case ImageFailure::UnknownType: return 100030;
    case ImageFailure::BmpSignature: return 100070;
    case ImageFailure::BmpOffset: return 100080;
    case ImageFailure::BmpCompressed: return 100090;
    case ImageFailure::TooLarge: return 100091;
    case ImageFailure::BmpTopDown: return 100092;
    case ImageFailure::PngReader: return 100200;
    case ImageFailure::Jpeg: return 100210;
    case ImageFailure::Gif: return 100215;
    case ImageFailure::Psd: return 100220;
    case ImageFailure::OutOfMemory: return 104030;
    default: return 0;
  }
}

// Returns nullptr for every failure without fixed text; report() in the loader then falls back to
// failure_number.
const char* failure_message(ImageFailure failure) {
  switch (failure) {
    case ImageFailure::FileCheck: return kFileCheckErrorText;
    case ImageFailure::Uncompress1: return kUncompress1Text;
    case ImageFailure::Uncompress2: return kUncompress2Text;
    case ImageFailure::WebpUnsupported: return kWebpUnsupportedText;
    case ImageFailure::AnimationRead: return kPsbLoadErrorText;
    case ImageFailure::AnimationPlayer: return kEmoteLoadFailedText;
    default: return nullptr;
  }
}

namespace detail {

// The buffer is reused only when it is non-empty and has the same width and height. Otherwise the
// old buffer is dropped before the new one is allocated, so on failure out.pixels is empty while
// out.width/height already hold the new size.
bool allocate_image(DecodedImage& out, std::int32_t width, std::int32_t height, bool zeroed) {
  out.width = width;
  out.height = height;
  PixelBuffer& p = out.pixels;
  const std::size_t bytes = PixelBuffer::byte_size(width, height);
  const std::size_t image = static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height);
  if (p.empty() || p.width != width || p.height != height) {
    p = PixelBuffer{};
    std::uint8_t* block = new (std::nothrow) std::uint8_t[bytes];
    if (!block) return false;
    p.data.reset(block);
    p.width = width;
    p.height = height;
  }
  // Zeroing a picture that the decoder overwrites anyway costs a pass over memory.
  std::memset(p.data.get() + (zeroed ? 0 : image), 0, zeroed ? bytes : bytes - image);
  return true;
}

}  // namespace detail

ImageFailure decode_image(std::span<const std::uint8_t> bytes, ImageType type, DecodedImage& out,
                          const DecodeOptions& options) {
  // Every result field is reset first, so nothing from a previous decode into the same `out`
  // survives.
  out.width = out.height = 0;
  out.has_alpha = false;
  out.opaque = false;
  out.filled = false;
  out.gif.reset();
  ImageFailure result = ImageFailure::None;
  switch (type) {
    case ImageType::Bmp: result = detail::decode_bmp(bytes, out); break;
    case ImageType::Png: result = detail::decode_png(bytes, out, options.fill); break;
    case ImageType::Jpeg: result = detail::decode_jpeg(bytes, out); break;
    case ImageType::Gif: result = detail::decode_gif(bytes, out); break;
    case ImageType::Tcg: result = detail::decode_tcg(bytes, out, options.parallel); break;
    case ImageType::Webp: result = detail::decode_webp(bytes, out, options.webp_available); break;
    case ImageType::Psd: return ImageFailure::Psd;
    case ImageType::Psb:
      // The animation driver draws these; the layer itself is a 2 x 2 placeholder.
      if (!detail::allocate_image(out, 2, 2)) return ImageFailure::OutOfMemory;
      out.has_alpha = true;
      break;
    case ImageType::Unknown: return ImageFailure::UnknownType;
  }
  // A failed decode leaves the size it read but no pixels.
  if (result != ImageFailure::None) {
    out.pixels = PixelBuffer{};
    out.gif.reset();
    return result;
  }
  // Decoders that fill on their own (PNG gets options.fill) set `filled`. Opaque images need no
  // fill. Setting `filled` afterwards tells load_image not to fill a second time.
  if (options.fill && !out.filled && !out.opaque) apply_transparent_fill(out.pixels);
  out.filled = options.fill;
  return result;
}

void apply_transparent_fill(PixelBuffer& pixels) {
  if (pixels.empty()) return;
  apply_transparent_fill(pixels.data.get(),
                         static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.height));
}

// `count` is in pixels of 4 bytes each. A pixel is replaced by kTransparentFill when the top byte
// of its native 32-bit value is zero, whatever its colour bytes hold.
void apply_transparent_fill(std::uint8_t* p, std::size_t count) {
  // Branch-free so that the compiler can run it on whole vectors of pixels.
  for (std::size_t i = 0; i < count; ++i, p += 4) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    v = (v & 0xFF000000u) ? v : kTransparentFill;
    std::memcpy(p, &v, 4);
  }
}

// s of 128 leaves the row unchanged; below 128 each channel moves toward the mean g by (128 -
// s)/128, so s = 0 gives pure grey. For example, with s = 0 and (200,100,0), g is 100 and every
// channel becomes 100.
void saturate_row(std::uint8_t* bgra, std::size_t pixels, int s) {
  if (s == 128) return;
  for (std::size_t i = 0; i < pixels; ++i, bgra += 4) {
    const int c[3] = {bgra[0], bgra[1], bgra[2]};
    const int g = (c[0] + c[1] + c[2]) / 3;
    if (s < 128) {
      // Towards grey.
      for (int k = 0; k < 3; ++k) bgra[k] = static_cast<std::uint8_t>(c[k] + (((g - c[k]) * (128 - s)) >> 7));
      continue;
    }
    // Away from grey, with the factor reduced until no channel leaves 0..255.
    int f = s - 128;
    for (int k = 0; k < 3; ++k) {
      const int v = c[k] + (((c[k] - g) * f) >> 7);
      // The divisions cannot hit zero: v > 255 needs c[k] > g, and v < 0 needs c[k] < g.
      if (v > 255) f = std::min(f, (255 - c[k]) * 128 / (c[k] - g));
      else if (v < 0) f = std::min(f, c[k] * 128 / (g - c[k]));
    }
    for (int k = 0; k < 3; ++k) {
      const int v = c[k] + (((c[k] - g) * f) >> 7);
      // The clamp catches the rounding left over from the integer division and the shifts.
      bgra[k] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    }
  }
}

}  // namespace tr::graphics
