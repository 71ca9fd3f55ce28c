// The scalar routine set: the definition of every result. The SIMD sets start from a copy
// of this set and replace the entries they speed up.

#include <algorithm>
#include <cstring>

#include "graphics/kernels.h"
#include "graphics/kernels_pixel.h"
#include "graphics/kernels_scalar.h"

namespace tr::graphics::kernels::scalar {

using pixel::u8;

void zero(u8* dst, std::size_t n) { std::memset(dst, 0, n); }

void fill_byte(u8* dst, std::size_t n, u8 v) { std::memset(dst, v, n); }

// v's bytes are copied in memory order to each 4-byte group; n % 4 trailing bytes are left
// unwritten.
void fill32(u8* dst, std::size_t n, std::uint32_t v) {
  u8 bytes[4];
  std::memcpy(bytes, &v, 4);
  for (std::size_t i = 0; i + 4 <= n; i += 4) std::memcpy(dst + i, bytes, 4);
}

void copy(u8* dst, const u8* src, std::size_t n) { std::memcpy(dst, src, n); }

// w = 0 gives a and w = 256 gives b. For example, a = 100, b = 200, w = 128 gives 100 + ((100 *
// 128) >> 8) = 150.
void cross_fade(u8* dst, const u8* a, const u8* b, int w, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<u8>(a[i] + (((b[i] - a[i]) * w) >> 8));
}

// Each output pixel is the floored mean of a 2x2 block: src pixels at j and j + 4 and the same two
// at offset bytes further. So each source row is read over 2n bytes, and 10 + 20 + 30 + 40 gives
// 25.
void box_average(u8* dst, const u8* src, std::size_t offset, std::size_t n) {
  const u8* below = src + offset;
  for (std::size_t i = 0; i < n; i += 4) {
    const std::size_t j = i * 2;
    for (std::size_t k = 0; k < 4; ++k) {
      dst[i + k] = static_cast<u8>(
          (src[j + k] + src[j + 4 + k] + below[j + k] + below[j + 4 + k]) >> 2);
    }
  }
}

void over(u8* dst, const u8* src, std::size_t n) {
  const auto* recip = blend_tables().reciprocal;
  for (std::size_t i = 0; i < n; i += 4) pixel::over_pixel(dst + i, src + i, dst[i + 3], recip);
}

void over_alpha(u8* dst, const u8* src, int alpha, std::size_t n) {
  const auto* recip = blend_tables().reciprocal;
  // Alpha outside 0..256 is clamped, so the product with the reciprocal table stays bounded.
  const int a = std::clamp(alpha, 0, 256);
  for (std::size_t i = 0; i < n; i += 4) {
    pixel::over_alpha_pixel(dst + i, src + i, dst[i + 3], a, recip);
  }
}

// The destination alpha is scaled by alpha before the plain source-over step. For example, alpha
// 128 on da 200 uses 100.
void over_scaled_dst(u8* dst, const u8* src, int alpha, std::size_t n) {
  const auto* recip = blend_tables().reciprocal;
  const int a = std::clamp(alpha, 0, 256);
  for (std::size_t i = 0; i < n; i += 4) {
    pixel::over_pixel(dst + i, src + i, (a * dst[i + 3]) >> 8, recip);
  }
}

// alpha scales the destination's alpha, and beta weights the source as in over_alpha.
void over_two_factor(u8* dst, const u8* src, int alpha, int beta, std::size_t n) {
  const auto* recip = blend_tables().reciprocal;
  const int a = std::clamp(alpha, 0, 256);
  const int b = std::clamp(beta, 0, 256);
  for (std::size_t i = 0; i < n; i += 4) {
    pixel::over_alpha_pixel(dst + i, src + i, (a * dst[i + 3]) >> 8, b, recip);
  }
}

namespace {

Routines make() {
  // Value-initialised, so any slot not assigned here is null.
  Routines r{};
  r.name = "scalar";
  r.zero = &zero;
  r.fill_byte = &fill_byte;
  r.fill32 = &fill32;
  r.copy = &copy;
  r.cross_fade = &cross_fade;
  r.box_average = &box_average;
  r.over = &over;
  r.over_alpha = &over_alpha;
  r.over_scaled_dst = &over_scaled_dst;
  r.over_two_factor = &over_two_factor;
  pixel::SlotFiller<pixel::ScalarKernel>::fill(r);
  return r;
}

}  // namespace

}  // namespace tr::graphics::kernels::scalar

namespace tr::graphics::kernels {

// Built once on the first call; every SIMD set is derived from a copy of it.
const Routines& scalar_routines() {
  static const Routines set = scalar::make();
  return set;
}

}  // namespace tr::graphics::kernels
