// The AVX2 rows of the image command's kernels: eight pixels per step for the filters,
// and the four lanes of a pixel divided at once in one 256-bit double vector for the box
// blurs (quotients as in the SSE2 rows; see kQuotientLift).

#include <immintrin.h>

// Defining TR_SIMD_TARGET before including fx_kernels_simd.h makes every shared template row there
// compile for AVX2 in this file, while callers keep their own target.
#define TR_SIMD_TARGET __attribute__((target("avx2")))
#include "graphics/kernels.h"
#include "imaging/fx_kernels_simd.h"

namespace tr::imaging::fx {

namespace {

// Traits the shared rows of fx_kernels_simd.h are written against: each operation maps one
// 32-bit-lane step onto a 256-bit register, so one load or store covers eight B, G, R, A pixels.
struct Avx2 {
  using reg = __m256i;
  static constexpr std::size_t kPixels = 8;
  TR_SIMD_TARGET static reg load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
  TR_SIMD_TARGET static void store(void* p, reg x) { _mm256_storeu_si256(static_cast<__m256i*>(p), x); }
  TR_SIMD_TARGET static reg set32(std::uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
  TR_SIMD_TARGET static reg and_(reg a, reg b) { return _mm256_and_si256(a, b); }
  TR_SIMD_TARGET static reg or_(reg a, reg b) { return _mm256_or_si256(a, b); }
  TR_SIMD_TARGET static reg xor_(reg a, reg b) { return _mm256_xor_si256(a, b); }
  TR_SIMD_TARGET static reg andnot(reg mask, reg b) { return _mm256_andnot_si256(mask, b); }
  TR_SIMD_TARGET static reg add32(reg a, reg b) { return _mm256_add_epi32(a, b); }
  TR_SIMD_TARGET static reg sub32(reg a, reg b) { return _mm256_sub_epi32(a, b); }
  TR_SIMD_TARGET static reg cmpgt32(reg a, reg b) { return _mm256_cmpgt_epi32(a, b); }
  TR_SIMD_TARGET static reg cmpeq32(reg a, reg b) { return _mm256_cmpeq_epi32(a, b); }
  TR_SIMD_TARGET static reg madd16(reg a, reg b) { return _mm256_madd_epi16(a, b); }
  TR_SIMD_TARGET static reg min16(reg a, reg b) { return _mm256_min_epi16(a, b); }
  TR_SIMD_TARGET static reg adds8(reg a, reg b) { return _mm256_adds_epu8(a, b); }
  TR_SIMD_TARGET static reg subs8(reg a, reg b) { return _mm256_subs_epu8(a, b); }
  TR_SIMD_TARGET static unsigned movemask8(reg a) { return static_cast<unsigned>(_mm256_movemask_epi8(a)); }
  // movemask8 of 32 bytes yields 32 bits, so a compare true in every lane gives all ones; over
  // tests against this to skip wholly transparent batches or copy wholly opaque ones.
  static constexpr unsigned kAllBits = 0xFFFFFFFFu;
  /// trunc(float(num) / float(den)) per lane (den > 0 where the result is used).
  TR_SIMD_TARGET static reg quotient(reg num, reg den) {
    return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(num), _mm256_cvtepi32_ps(den)));
  }
  template <int N>
  TR_SIMD_TARGET static reg srli32(reg a) { return _mm256_srli_epi32(a, N); }
  template <int N>
  TR_SIMD_TARGET static reg slli32(reg a) { return _mm256_slli_epi32(a, N); }
  template <int N>
  TR_SIMD_TARGET static reg srai32(reg a) { return _mm256_srai_epi32(a, N); }
};

/// Four 32-bit quotients trunc(v * inv + lift).
TR_SIMD_TARGET inline __m128i quotients(__m128i v, __m256d inv) {
  // Widening four lanes to doubles fills one 256-bit register; the lift keeps truncation equal to
  // integer division, e.g. sum 9, count 3: 9 * (1/3) may land just under 3, and adding 2^-21
  // brings it back to 3.
  const __m256d q = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(v), inv), _mm256_set1_pd(kQuotientLift));
  return _mm256_cvttpd_epi32(q);
}

// Reads 8 bytes, two pixels, and zero-extends each byte to a 32-bit lane.
TR_SIMD_TARGET __m256i load8(const u8* p) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// Two pixels per vector step; an odd last pixel is widened byte by byte.
TR_SIMD_TARGET void widen(std::uint32_t* lanes, const u8* src, std::size_t pixels) {
  std::size_t i = 0;
  for (; i + 2 <= pixels; i += 2) _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes + i * 4), load8(src + i * 4));
  for (std::size_t k = i * 4; k < pixels * 4; ++k) lanes[k] = src[k];
}

TR_SIMD_TARGET void column_update(std::uint32_t* sums, const u8* entering, const u8* leaving,
                                  std::size_t pixels) {
  std::size_t i = 0;
  // Eight lanes (two pixels) per step; a null entering or leaving row skips that add or subtract,
  // and an odd last pixel goes to the scalar row.
  for (; i + 2 <= pixels; i += 2) {
    auto* s = reinterpret_cast<__m256i*>(sums + i * 4);
    __m256i v = _mm256_loadu_si256(s);
    if (entering) v = _mm256_add_epi32(v, load8(entering + i * 4));
    if (leaving) v = _mm256_sub_epi32(v, load8(leaving + i * 4));
    _mm256_storeu_si256(s, v);
  }
  if (i < pixels) {
    scalar::column_update(sums + i * 4, entering ? entering + i * 4 : nullptr,
                          leaving ? leaving + i * 4 : nullptr, pixels - i);
  }
}

TR_SIMD_TARGET void column_average(u8* dst, const std::uint32_t* sums, std::size_t pixels,
                                   std::uint32_t count) {
  // The reciprocal is built once because every pixel of the row shares one count. Each lane's
  // quotient is at most 255 (sum <= 255 * count), so the saturating packs never clip; up to three
  // leftover pixels use the scalar row.
  const __m256d inv = _mm256_set1_pd(1.0 / count);
  std::size_t i = 0;
  for (; i + 4 <= pixels; i += 4) {
    const auto* s = reinterpret_cast<const __m128i*>(sums + i * 4);
    const __m128i q0 = quotients(_mm_loadu_si128(s), inv), q1 = quotients(_mm_loadu_si128(s + 1), inv);
    const __m128i q2 = quotients(_mm_loadu_si128(s + 2), inv), q3 = quotients(_mm_loadu_si128(s + 3), inv);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4),
                     _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3)));
  }
  if (i < pixels) scalar::column_average(dst + i * 4, sums + i * 4, pixels - i, count);
}

TR_SIMD_TARGET void running_average(u8* dst, const std::uint32_t* lanes, std::size_t pixels, int radius,
                                    std::uint32_t count_y) {
  // sum holds one pixel's four lanes. It starts as pixels 0..min(r, n - 1); after pixel x is
  // written, x + r + 1 enters and x - r leaves. With n = 5, r = 2: x = 0 averages pixels 0..2 over
  // 3 * count_y, x = 2 over 5 * count_y.
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(pixels), r = radius;
  const auto* px = reinterpret_cast<const __m128i*>(lanes);
  __m128i sum = _mm_setzero_si128();
  for (std::ptrdiff_t i = 0; i <= (r < n - 1 ? r : n - 1); ++i) sum = _mm_add_epi32(sum, _mm_loadu_si128(px + i));
  std::uint32_t last = 0;
  __m256d inv = _mm256_setzero_pd();
  for (std::ptrdiff_t x = 0; x < n; ++x) {
    const std::ptrdiff_t lo = x - r > 0 ? x - r : 0, hi = x + r < n - 1 ? x + r : n - 1;
    const std::uint32_t count = static_cast<std::uint32_t>(hi - lo + 1) * count_y;
    // The count changes only where the window is clipped at the row's ends, so the division for
    // the reciprocal runs there and once for the middle stretch.
    if (count != last) {
      last = count;
      inv = _mm256_set1_pd(1.0 / count);
    }
    const __m128i q = quotients(sum, inv);
    // The double pack narrows the four quotients to the four bytes of the low 32 bits, which form
    // the pixel.
    const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(q, q), q));
    __builtin_memcpy(dst + x * 4, &bytes, 4);
    if (x + r + 1 < n) sum = _mm_add_epi32(sum, _mm_loadu_si128(px + x + r + 1));
    if (x - r >= 0) sum = _mm_sub_epi32(sum, _mm_loadu_si128(px + x - r));
  }
}

// Starting from a copy of the scalar set gives a complete table, whose rows are then replaced by
// the AVX2 forms.
RowSet make() {
  RowSet set = scalar_rows();
  set.name = "avx2";
  simd::fill_filters<Avx2>(set);
  set.widen = &widen;
  set.column_update = &column_update;
  set.column_average = &column_average;
  set.running_average = &running_average;
  set.over = &simd::over<Avx2>;
  return set;
}

}  // namespace

// Returns null without building anything on processors without AVX2; otherwise the set is built on
// the first call and reused.
const RowSet* avx2_rows() {
  if (!graphics::kernels::cpu_features().avx2) return nullptr;
  static const RowSet set = make();
  return &set;
}

}  // namespace tr::imaging::fx
