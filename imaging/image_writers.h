#pragma once
// Image files from 32-bit pixels: BMP (our own writer), PNG (libpng), JPEG (libjpeg-turbo)
// and WebP (libwebp). Each encoder builds the whole file in memory; `save_image` then puts
// it on disk with the platform's atomic replacement, so a failed save leaves the old file
// (or no file) and never half a file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tr::imaging {

/// Pixels to write: bytes B, G, R, A (not premultiplied), rows top first, `stride` bytes
/// from one row to the next. The view does not own them.
struct ImageView {
  const std::uint8_t* bgra = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::size_t stride = 0;
};

enum class SaveFormat : std::uint8_t { Bmp, Png, Jpeg, Webp };

/// The file ending of a format: ".bmp", ".png", ".jpg", ".webp".
std::string_view extension_of(SaveFormat format);

/// `path` with the format's ending appended unless it already ends in it (ASCII case
/// ignored): "shot" -> "shot.jpg", "shot.JPG" stays.
std::string with_extension(std::string_view path, SaveFormat format);

/// WebP quality that asks for lossless compression.
inline constexpr int kWebpLossless = 101;

/// The quality or compression level a format is written with: the script's value clamped
/// to the format's range (PNG 0..9, JPEG 1..100, WebP 0..101), or the format's default
/// when none was given (PNG 5, JPEG 90, WebP 90). BMP has none (0).
int effective_quality(SaveFormat format, std::optional<std::int64_t> requested);

/// Encoders. Each replaces `out` with the complete file; false when the library failed
/// (`error`, when given, says why). The image must be at least 1 x 1.
///
/// BMP: 24 bits per pixel, bottom-up, rows padded to 4 bytes, A dropped.
bool encode_bmp(const ImageView& image, std::vector<std::uint8_t>& out);
/// PNG: 8-bit RGBA, all five row filters allowed, zlib `level` 0..9, gAMA 1/2.2.
bool encode_png(const ImageView& image, int level, std::vector<std::uint8_t>& out, std::string* error = nullptr);
/// JPEG: baseline, 3 components, `quality` 1..100 (A dropped).
bool encode_jpeg(const ImageView& image, int quality, std::vector<std::uint8_t>& out,
                 std::string* error = nullptr);
/// WebP: lossy at `quality` 0..100, or lossless (every byte kept, also under A = 0) at 101.
bool encode_webp(const ImageView& image, int quality, std::vector<std::uint8_t>& out,
                 std::string* error = nullptr);

enum class SaveStatus : std::uint8_t {
  Ok,
  EncodeFailed,  // the library refused the image or ran out of memory; nothing written
  CannotWrite,   // the file could not be created or written; the old file is untouched
};

/// Encodes `image` in `format` at `quality` (already clamped: see effective_quality) and
/// replaces the file at `native_path` atomically. `detail` (when given) says what failed.
SaveStatus save_image(SaveFormat format, const ImageView& image, int quality, const std::string& native_path,
                      std::string* detail = nullptr);

}  // namespace tr::imaging
