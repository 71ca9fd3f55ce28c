// BMP files: a 14-byte file header, a 40-byte (or longer) information header, a palette
// for 1, 4 and 8 bits per pixel, and rows stored bottom row first, each padded to 4 bytes.

#include <cstring>

#include "graphics/image_decoders.h"

namespace tr::graphics::detail {

namespace {

constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kInfoHeader = 40;
constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;

// A 16-bit channel: the mask's bit position and width, scaled to 0..255.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;

  explicit Channel(std::uint32_t m) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1u)) ++shift;
    max = m >> shift;
  }
  std::uint8_t get(std::uint32_t v) const {
    if (!max) return 0;
    return static_cast<std::uint8_t>((((v & mask) >> shift) * 255u + max / 2) / max);
  }
};

void put(std::uint8_t* dst, std::uint32_t argb) { std::memcpy(dst, &argb, 4); }

}  // namespace

ImageFailure decode_bmp(std::span<const std::uint8_t> bytes, DecodedImage& out) {
  const std::uint8_t* f = bytes.data();
  const std::size_t size = bytes.size();
  if (size < kFileHeader + kInfoHeader || f[0] != 'B' || f[1] != 'M') return ImageFailure::BmpSignature;
  const std::uint32_t offset = le32(f + 10);
  if (offset < 11) return ImageFailure::BmpOffset;
  const std::uint32_t header_size = le32(f + 14);
  const auto width = static_cast<std::int32_t>(le32(f + 18));
  const auto height = static_cast<std::int32_t>(le32(f + 22));
  const int bits = le16(f + 28);
  const std::uint32_t compression = le32(f + 30);
  const std::uint32_t colours_used = le32(f + 46);

  if (width > kMaxImageWidth || height > kMaxImageWidth) return ImageFailure::TooLarge;
  if (height < 0) return ImageFailure::BmpTopDown;
  if (width <= 0 || height == 0) return ImageFailure::TooLarge;

  // Palette: entry count from the colour-used field (0: all 2^bits), at most 2^bits
  // entries; every entry opaque; entries the file does not hold are opaque black. It
  // follows the information header (at offset 54 for the classic 40-byte header).
  std::uint32_t palette[256];
  for (auto& p : palette) p = kOpaqueBlack;
  if (bits == 1 || bits == 4 || bits == 8) {
    if (bits != 1 && compression != 0) return ImageFailure::BmpCompressed;
    const std::uint32_t full = 1u << bits;
    const std::uint32_t count = (colours_used == 0 || colours_used > full) ? full : colours_used;
    const std::uint64_t start = kFileHeader + (header_size > kInfoHeader ? std::uint64_t{header_size} : kInfoHeader);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint64_t at = start + std::uint64_t{i} * 4;
      if (at + 4 > size) break;
      palette[i] = le32(f + at) | kOpaqueBlack;
    }
  }

  const std::uint64_t stride = ((std::uint64_t{static_cast<std::uint32_t>(width)} * bits + 31) / 32) * 4;
  const std::uint64_t row_bytes = (std::uint64_t{static_cast<std::uint32_t>(width)} * bits + 7) / 8;
  const bool decoded = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
  // The pixel rows must lie inside the file (the last row may miss its padding).
  if (decoded && (offset > size || stride * static_cast<std::uint64_t>(height - 1) + row_bytes > size - offset)) {
    return ImageFailure::BmpOffset;
  }

  if (!allocate_image(out, width, height, !decoded)) return ImageFailure::OutOfMemory;
  out.has_alpha = false;
  out.opaque = decoded && bits != 32;
  if (!decoded) return ImageFailure::None;  // other depths: the size is set, pixels stay 0

  // 16 bits: 5-5-5 unless bit-field masks (after the 40-byte header) say otherwise.
  Channel red(0x7C00), green(0x03E0), blue(0x001F);
  if (bits == 16 && compression == 3 && kFileHeader + kInfoHeader + 12 <= size) {
    red = Channel(le32(f + 54));
    green = Channel(le32(f + 58));
    blue = Channel(le32(f + 62));
  }

  for (std::int32_t r = 0; r < height; ++r) {
    const std::uint8_t* src = f + offset + stride * static_cast<std::uint64_t>(r);
    std::uint8_t* dst = out.pixels.row(height - 1 - r);  // bottom row first
    switch (bits) {
      case 1:
        for (std::int32_t x = 0; x < width; ++x) put(dst + x * 4, palette[(src[x >> 3] >> (7 - (x & 7))) & 1]);
        break;
      case 4:
        for (std::int32_t x = 0; x < width; ++x) {
          put(dst + x * 4, palette[(x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4)]);
        }
        break;
      case 8:
        for (std::int32_t x = 0; x < width; ++x) put(dst + x * 4, palette[src[x]]);
        break;
      case 16:
        for (std::int32_t x = 0; x < width; ++x) {
          const std::uint32_t v = le16(src + x * 2);
          dst[x * 4 + 0] = blue.get(v);
          dst[x * 4 + 1] = green.get(v);
          dst[x * 4 + 2] = red.get(v);
          dst[x * 4 + 3] = 255;
        }
        break;
      case 24:
        for (std::int32_t x = 0; x < width; ++x) {
          dst[x * 4 + 0] = src[x * 3 + 0];
          dst[x * 4 + 1] = src[x * 3 + 1];
          dst[x * 4 + 2] = src[x * 3 + 2];
          dst[x * 4 + 3] = 255;
        }
        break;
      case 32:
        std::memcpy(dst, src, static_cast<std::size_t>(width) * 4);
        break;
      default:
        break;
    }
  }
  if (bits == 32) out.has_alpha = true;
  return ImageFailure::None;
}

}  // namespace tr::graphics::detail
