#pragma once
// The image format of the whole graphics subsystem: 4 bytes per pixel in memory order
// B, G, R, A (not premultiplied), top row first, no row padding. A W x H buffer is
// allocated with W * 4 * (H + 1) + 4 bytes (one spare row and 4 spare bytes), zeroed.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace tr::graphics {

/// Widest buffer the engine accepts.
constexpr std::int32_t kMaxImageWidth = 8192;

/// The transparent fill colour written over every A = 0 pixel of a loaded image.
constexpr std::uint32_t kTransparentFill = 0x00808080u;

struct PixelBuffer {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::unique_ptr<std::uint8_t[]> data;

  static std::size_t byte_size(std::int32_t w, std::int32_t h) {
    return static_cast<std::size_t>(w) * 4 * (static_cast<std::size_t>(h) + 1) + 4;
  }

  /// Allocates a zeroed buffer. False on a bad size or when memory runs out; the buffer
  /// is then empty. (The 8192 width limit is the caller's check: it has its own message.)
  bool allocate(std::int32_t w, std::int32_t h) {
    data.reset();
    width = height = 0;
    if (w <= 0 || h <= 0) return false;
    std::uint8_t* p = new (std::nothrow) std::uint8_t[byte_size(w, h)];
    if (!p) return false;
    std::memset(p, 0, byte_size(w, h));
    data.reset(p);
    width = w;
    height = h;
    return true;
  }

  bool empty() const { return !data; }
  std::size_t stride() const { return static_cast<std::size_t>(width) * 4; }
  std::uint8_t* row(std::int32_t y) { return data.get() + static_cast<std::size_t>(y) * stride(); }
  const std::uint8_t* row(std::int32_t y) const { return data.get() + static_cast<std::size_t>(y) * stride(); }
};

}  // namespace tr::graphics
