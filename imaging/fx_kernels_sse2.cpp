// The SSE2 rows of the image command's kernels: four pixels per step. The box-blur
// quotients are computed in double precision as sum * (1 / count) and truncated, which
// equals the integer division for every sum and count a blur meets (see kQuotientLift).

#include <emmintrin.h>

// Defined before the two includes, so every use of the macro in them carries the sse2 target
// attribute as well as the uses in this file.
#define TR_SIMD_TARGET __attribute__((target("sse2")))
#include "graphics/kernels.h"
#include "imaging/fx_kernels_simd.h"

namespace tr::imaging::fx {

namespace {

// Register operations handed to simd::fill_filters and simd::over as a template argument; each
// member wraps one SSE2 intrinsic on a 128-bit register of four 32-bit lanes, one lane per pixel
// (kPixels).
struct Sse2 {
  using reg = __m128i;
  static constexpr std::size_t kPixels = 4;
  TR_SIMD_TARGET static reg load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  TR_SIMD_TARGET static void store(void* p, reg x) { _mm_storeu_si128(static_cast<__m128i*>(p), x); }
  TR_SIMD_TARGET static reg set32(std::uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }
  TR_SIMD_TARGET static reg and_(reg a, reg b) { return _mm_and_si128(a, b); }
  TR_SIMD_TARGET static reg or_(reg a, reg b) { return _mm_or_si128(a, b); }
  TR_SIMD_TARGET static reg xor_(reg a, reg b) { return _mm_xor_si128(a, b); }
  TR_SIMD_TARGET static reg andnot(reg mask, reg b) { return _mm_andnot_si128(mask, b); }
  TR_SIMD_TARGET static reg add32(reg a, reg b) { return _mm_add_epi32(a, b); }
  TR_SIMD_TARGET static reg sub32(reg a, reg b) { return _mm_sub_epi32(a, b); }
  TR_SIMD_TARGET static reg cmpgt32(reg a, reg b) { return _mm_cmpgt_epi32(a, b); }
  TR_SIMD_TARGET static reg cmpeq32(reg a, reg b) { return _mm_cmpeq_epi32(a, b); }
  TR_SIMD_TARGET static reg madd16(reg a, reg b) { return _mm_madd_epi16(a, b); }
  TR_SIMD_TARGET static reg min16(reg a, reg b) { return _mm_min_epi16(a, b); }
  TR_SIMD_TARGET static reg adds8(reg a, reg b) { return _mm_adds_epu8(a, b); }
  TR_SIMD_TARGET static reg subs8(reg a, reg b) { return _mm_subs_epu8(a, b); }
  TR_SIMD_TARGET static unsigned movemask8(reg a) { return static_cast<unsigned>(_mm_movemask_epi8(a)); }
  // The movemask8 result of a register whose sixteen bytes all compare true: one bit per byte,
  // sixteen ones.
  static constexpr unsigned kAllBits = 0xFFFFu;
  /// trunc(float(num) / float(den)) per lane (den > 0 where the result is used).
  TR_SIMD_TARGET static reg quotient(reg num, reg den) {
    // Single precision, unlike quotients below: both operands go to float and the division is
    // truncated toward zero.
    return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(num), _mm_cvtepi32_ps(den)));
  }
  template <int N>
  TR_SIMD_TARGET static reg srli32(reg a) { return _mm_srli_epi32(a, N); }
  template <int N>
  TR_SIMD_TARGET static reg slli32(reg a) { return _mm_slli_epi32(a, N); }
  template <int N>
  TR_SIMD_TARGET static reg srai32(reg a) { return _mm_srai_epi32(a, N); }
};

/// Four 32-bit quotients trunc(v * inv + lift).
TR_SIMD_TARGET inline __m128i quotients(__m128i v, __m128d inv) {
  // _mm_cvtepi32_pd converts only the low two lanes, so lanes 2 and 3 are first moved down with
  // unpackhi; each _mm_cvttpd_epi32 leaves two results in the low half, and unpacklo_epi64 joins
  // them back in lane order.
  const __m128d lift = _mm_set1_pd(kQuotientLift);
  const __m128d lo = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(v), inv), lift);
  const __m128d hi = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(v, v)), inv), lift);
  return _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
}

// Zero-extends each byte into its own 32-bit lane, sixteen bytes (four pixels) per step, keeping
// byte order: unpacking with zero widens to 16 bits, then again to 32.
TR_SIMD_TARGET void widen(std::uint32_t* lanes, const u8* src, std::size_t pixels) {
  const __m128i z = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 4 <= pixels; i += 4) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
    const __m128i lo = _mm_unpacklo_epi8(x, z), hi = _mm_unpackhi_epi8(x, z);
    auto* out = reinterpret_cast<__m128i*>(lanes + i * 4);
    _mm_storeu_si128(out, _mm_unpacklo_epi16(lo, z));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(lo, z));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(hi, z));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(hi, z));
  }
  // Tail of fewer than four pixels, copied byte by byte from the first unconverted byte.
  for (std::size_t k = i * 4; k < pixels * 4; ++k) lanes[k] = src[k];
}

/// sums += entering - leaving for 16 lanes (16 bit differences widened with their sign).
TR_SIMD_TARGET inline void update16(std::uint32_t* sums, __m128i in, __m128i out) {
  const __m128i z = _mm_setzero_si128();
  // A byte difference lies in -255..255, so it fits a signed 16-bit lane.
  const __m128i dlo = _mm_sub_epi16(_mm_unpacklo_epi8(in, z), _mm_unpacklo_epi8(out, z));
  const __m128i dhi = _mm_sub_epi16(_mm_unpackhi_epi8(in, z), _mm_unpackhi_epi8(out, z));
  // Unpacking a register with itself puts each 16-bit value in the high half of a 32-bit lane; the
  // arithmetic shift by 16 then sign-extends it, e.g. -3 (0xFFFD) becomes 0xFFFFFFFD. Added to the
  // unsigned sums this wraps modulo 2^32, which subtracts.
  const __m128i d[4] = {_mm_srai_epi32(_mm_unpacklo_epi16(dlo, dlo), 16), _mm_srai_epi32(_mm_unpackhi_epi16(dlo, dlo), 16),
                        _mm_srai_epi32(_mm_unpacklo_epi16(dhi, dhi), 16), _mm_srai_epi32(_mm_unpackhi_epi16(dhi, dhi), 16)};
  auto* s = reinterpret_cast<__m128i*>(sums);
  for (int k = 0; k < 4; ++k) _mm_storeu_si128(s + k, _mm_add_epi32(_mm_loadu_si128(s + k), d[k]));
}

TR_SIMD_TARGET void column_update(std::uint32_t* sums, const u8* entering, const u8* leaving,
                                  std::size_t pixels) {
  const __m128i z = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 4 <= pixels; i += 4) {
    // A null row counts as zero bytes, so only the entering or only the leaving side changes the
    // sums.
    const __m128i in = entering ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(entering + i * 4)) : z;
    const __m128i out = leaving ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(leaving + i * 4)) : z;
    update16(sums + i * 4, in, out);
  }
  if (i < pixels) {
    // The scalar tail gets the same null convention, with the pointers advanced past the vector
    // part.
    scalar::column_update(sums + i * 4, entering ? entering + i * 4 : nullptr,
                          leaving ? leaving + i * 4 : nullptr, pixels - i);
  }
}

TR_SIMD_TARGET void column_average(u8* dst, const std::uint32_t* sums, std::size_t pixels,
                                   std::uint32_t count) {
  // count is fixed for the whole call, so the reciprocal is computed once.
  const __m128d inv = _mm_set1_pd(1.0 / count);
  std::size_t i = 0;
  for (; i + 4 <= pixels; i += 4) {
    const auto* s = reinterpret_cast<const __m128i*>(sums + i * 4);
    const __m128i q0 = quotients(_mm_loadu_si128(s), inv), q1 = quotients(_mm_loadu_si128(s + 1), inv);
    const __m128i q2 = quotients(_mm_loadu_si128(s + 2), inv), q3 = quotients(_mm_loadu_si128(s + 3), inv);
    // packs_epi32 saturates to signed 16 bits, packus to 0..255; packing q0..q3 in order keeps
    // pixel order.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4),
                     _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3)));
  }
  if (i < pixels) scalar::column_average(dst + i * 4, sums + i * 4, pixels - i, count);
}

/// The running sum of four lanes stays in one register; the quotient's reciprocal is
/// recomputed only where the window's pixel count changes (near the row's ends).
TR_SIMD_TARGET void running_average(u8* dst, const std::uint32_t* lanes, std::size_t pixels, int radius,
                                    std::uint32_t count_y) {
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(pixels), r = radius;
  const auto* px = reinterpret_cast<const __m128i*>(lanes);
  __m128i sum = _mm_setzero_si128();
  // Window of pixel 0: lanes 0..min(radius, n - 1).
  for (std::ptrdiff_t i = 0; i <= (r < n - 1 ? r : n - 1); ++i) sum = _mm_add_epi32(sum, _mm_loadu_si128(px + i));
  std::uint32_t last = 0;
  __m128d inv = _mm_setzero_pd();
  for (std::ptrdiff_t x = 0; x < n; ++x) {
    // The window is clipped to the row. Example: n = 10, radius = 2 gives 3 * count_y at x = 0, 4
    // at x = 1 and 5 from x = 2 to x = 7.
    const std::ptrdiff_t lo = x - r > 0 ? x - r : 0, hi = x + r < n - 1 ? x + r : n - 1;
    const std::uint32_t count = static_cast<std::uint32_t>(hi - lo + 1) * count_y;
    // last starts at 0, so the first nonzero count sets inv.
    if (count != last) {
      last = count;
      inv = _mm_set1_pd(1.0 / count);
    }
    const __m128i q = quotients(sum, inv);
    // Only the low 32 bits, this pixel's four bytes, are kept.
    const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(q, q), q));
    __builtin_memcpy(dst + x * 4, &bytes, 4);
    // After storing x, the window slides to x + 1: pixel x + r + 1 enters and pixel x - r leaves,
    // each only if it lies in the row.
    if (x + r + 1 < n) sum = _mm_add_epi32(sum, _mm_loadu_si128(px + x + r + 1));
    if (x - r >= 0) sum = _mm_sub_epi32(sum, _mm_loadu_si128(px + x - r));
  }
}

RowSet make() {
  // Starting from the scalar set keeps every entry not replaced below.
  RowSet set = scalar_rows();
  set.name = "sse2";
  simd::fill_filters<Sse2>(set);
  set.widen = &widen;
  set.column_update = &column_update;
  set.column_average = &column_average;
  set.running_average = &running_average;
  set.over = &simd::over<Sse2>;
  return set;
}

}  // namespace

const RowSet* sse2_rows() {
  // Built once, on the first call; null is returned when the processor reports no SSE2.
  static const RowSet set = make();
  return graphics::kernels::cpu_features().sse2 ? &set : nullptr;
}

}  // namespace tr::imaging::fx
