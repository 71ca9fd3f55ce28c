// The engine's own ".tcg" images: a 56-byte header, then width x height pixels of
// B, G, R, A (rows top first), either raw or split into two zlib streams that decompress
// to the first and the second part of the pixel bytes. The two parts are independent, so
// they are decompressed on two threads when the engine has more than one render worker.

#include <zlib.h>

#include <cstring>

#include "graphics/image_decoders.h"
#include "platform/thread.h"

namespace tr::graphics::detail {

namespace {

constexpr std::size_t kHeaderSize = 56;

struct Part {
  std::uint8_t* dst = nullptr;
  std::size_t dst_len = 0;
  const std::uint8_t* src = nullptr;
  std::size_t src_len = 0;
  int status = Z_OK;

  void run() {
    uLongf len = static_cast<uLongf>(dst_len);
    status = uncompress(dst, &len, src, static_cast<uLong>(src_len));
  }
};

}  // namespace

ImageFailure decode_tcg(std::span<const std::uint8_t> bytes, DecodedImage& out, bool parallel) {
  const std::uint8_t* f = bytes.data();
  const std::size_t size = bytes.size();
  if (size < kHeaderSize || std::memcmp(f, "TCG\0", 4) != 0) return ImageFailure::FileCheck;
  const std::uint32_t width = le32(f + 4);
  const std::uint32_t height = le32(f + 8);
  if (!size_ok(width, height)) return ImageFailure::TooLarge;
  const std::uint32_t compression = le32(f + 16);
  if (compression > 1) return ImageFailure::FileCheck;
  const std::size_t total = std::size_t{width} * height * 4;
  const std::uint32_t size1 = le32(f + 32), packed1 = le32(f + 36);
  const std::uint32_t size2 = le32(f + 48), packed2 = le32(f + 52);
  // Raw pixels must all be in the file; each compressed part must decompress inside the
  // image's pixel bytes.
  if (compression == 0 && size - kHeaderSize < total) return ImageFailure::FileCheck;
  if (compression == 1 && (size1 > total || size2 > total - size1)) return ImageFailure::FileCheck;
  // Bytes that no part writes stay 0 (a stream may also end short of its stated size).
  const bool zeroed = compression == 1;
  if (!allocate_image(out, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), zeroed)) {
    return ImageFailure::OutOfMemory;
  }
  out.has_alpha = true;
  out.opaque = false;
  std::uint8_t* pixels = out.pixels.data.get();

  if (compression == 0) {
    std::memcpy(pixels, f + kHeaderSize, total);
    return ImageFailure::None;
  }
  // Compressed bytes beyond the file's end are not there: the stream is cut short and
  // its decompression fails.
  const std::size_t avail = size - kHeaderSize;
  Part part1{pixels, size1, f + kHeaderSize, std::min<std::size_t>(packed1, avail)};
  const std::size_t start2 = std::min<std::size_t>(packed1, avail);
  Part part2{pixels + size1, size2, f + kHeaderSize + start2, std::min<std::size_t>(packed2, avail - start2)};

  bool done = false;
  if (parallel) {
    // Without a thread to be had, both parts are decompressed here.
    platform::Thread worker;
    if (worker.start([&part2] { part2.run(); })) {
      part1.run();
      worker.join();
      done = true;
    }
  }
  if (!done) {
    part1.run();
    if (part1.status == Z_OK) part2.run();
  }
  if (part1.status != Z_OK) return ImageFailure::Uncompress1;
  if (part2.status != Z_OK) return ImageFailure::Uncompress2;
  return ImageFailure::None;
}

}  // namespace tr::graphics::detail
