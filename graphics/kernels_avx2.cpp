// The AVX2 routine set: 32 bytes (8 pixels) per step. Unpacks and packs work within each
// 128-bit half, so a pack undoes its unpacks lane by lane and the kernels of
// kernels_simd.h need nothing else.

#include <immintrin.h>

#define TR_SIMD_TARGET __attribute__((target("avx2")))
#include "graphics/kernels_simd.h"

namespace tr::graphics::kernels {
const Routines& sse2_set();
}

namespace {

struct Avx2 {
  using reg = __m256i;
  static constexpr std::size_t kBytes = 32;
  static constexpr unsigned kAlphaBits = 0x88888888u;

  TR_SIMD_TARGET static reg load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
  TR_SIMD_TARGET static void store(void* p, reg x) { _mm256_storeu_si256(static_cast<__m256i*>(p), x); }
  static constexpr unsigned kAllBits = 0xFFFFFFFFu;
  /// The rule weights of eight pixels (entry[B + 1] of each rule pixel), one per 32-bit lane.
  TR_SIMD_TARGET static reg rule_weights(const std::int32_t* entry, const u8* rule) {
    const __m256i idx = _mm256_add_epi32(_mm256_and_si256(load(rule), _mm256_set1_epi32(0xFF)), _mm256_set1_epi32(1));
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(entry), idx, 4);
  }
  TR_SIMD_TARGET static reg cmpgt32(reg a, reg b) { return _mm256_cmpgt_epi32(a, b); }
  TR_SIMD_TARGET static reg packs32(reg a, reg b) { return _mm256_packs_epi32(a, b); }
  TR_SIMD_TARGET static reg unpacklo16(reg a, reg b) { return _mm256_unpacklo_epi16(a, b); }
  TR_SIMD_TARGET static reg unpacklo32(reg a, reg b) { return _mm256_unpacklo_epi32(a, b); }
  TR_SIMD_TARGET static reg unpackhi32(reg a, reg b) { return _mm256_unpackhi_epi32(a, b); }
  TR_SIMD_TARGET static reg zero() { return _mm256_setzero_si256(); }
  TR_SIMD_TARGET static reg set8(u8 v) { return _mm256_set1_epi8(static_cast<char>(v)); }
  TR_SIMD_TARGET static reg set16(std::int16_t v) { return _mm256_set1_epi16(v); }
  TR_SIMD_TARGET static reg set32(std::uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
  TR_SIMD_TARGET static reg set64(std::uint64_t v) { return _mm256_set1_epi64x(static_cast<long long>(v)); }
  TR_SIMD_TARGET static reg unpacklo8(reg a, reg b) { return _mm256_unpacklo_epi8(a, b); }
  TR_SIMD_TARGET static reg unpackhi8(reg a, reg b) { return _mm256_unpackhi_epi8(a, b); }
  TR_SIMD_TARGET static reg pack16(reg a, reg b) { return _mm256_packus_epi16(a, b); }
  TR_SIMD_TARGET static reg add16(reg a, reg b) { return _mm256_add_epi16(a, b); }
  TR_SIMD_TARGET static reg sub16(reg a, reg b) { return _mm256_sub_epi16(a, b); }
  TR_SIMD_TARGET static reg mul16(reg a, reg b) { return _mm256_mullo_epi16(a, b); }
  TR_SIMD_TARGET static reg mulhi_u16(reg a, reg b) { return _mm256_mulhi_epu16(a, b); }
  TR_SIMD_TARGET static reg max16(reg a, reg b) { return _mm256_max_epi16(a, b); }
  TR_SIMD_TARGET static reg min16(reg a, reg b) { return _mm256_min_epi16(a, b); }
  TR_SIMD_TARGET static reg cmpgt16(reg a, reg b) { return _mm256_cmpgt_epi16(a, b); }
  TR_SIMD_TARGET static reg cmpeq16(reg a, reg b) { return _mm256_cmpeq_epi16(a, b); }
  TR_SIMD_TARGET static reg adds8(reg a, reg b) { return _mm256_adds_epu8(a, b); }
  TR_SIMD_TARGET static reg subs8(reg a, reg b) { return _mm256_subs_epu8(a, b); }
  TR_SIMD_TARGET static reg max8(reg a, reg b) { return _mm256_max_epu8(a, b); }
  TR_SIMD_TARGET static reg min8(reg a, reg b) { return _mm256_min_epu8(a, b); }
  TR_SIMD_TARGET static reg cmpeq8(reg a, reg b) { return _mm256_cmpeq_epi8(a, b); }
  TR_SIMD_TARGET static reg and_(reg a, reg b) { return _mm256_and_si256(a, b); }
  TR_SIMD_TARGET static reg or_(reg a, reg b) { return _mm256_or_si256(a, b); }
  TR_SIMD_TARGET static reg xor_(reg a, reg b) { return _mm256_xor_si256(a, b); }
  TR_SIMD_TARGET static reg andnot(reg mask, reg b) { return _mm256_andnot_si256(mask, b); }
  TR_SIMD_TARGET static unsigned movemask8(reg a) { return static_cast<unsigned>(_mm256_movemask_epi8(a)); }
  template <int N>
  TR_SIMD_TARGET static reg srl16(reg a) { return _mm256_srli_epi16(a, N); }
  template <int I>
  TR_SIMD_TARGET static reg shuffle16(reg a) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(a, I), I); }
};

template <int Kind, int M, bool Full>
using Avx2Kernel = Provider<Avx2, Kind, M, Full>;

TR_SIMD_TARGET void fill32(u8* dst, std::size_t n, std::uint32_t v) {
  const __m256i x = Avx2::set32(v);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) Avx2::store(dst + i, x);
  if (i < n) tr::graphics::kernels::scalar::fill32(dst + i, n - i, v);
}

tr::graphics::kernels::Routines make() {
  tr::graphics::kernels::Routines r = tr::graphics::kernels::sse2_set();
  r.name = "avx2";
  r.fill32 = &fill32;
  r.cross_fade = &cross_fade<Avx2>;
  r.over = &over_opaque<Avx2>;
  r.over_alpha = &over<Avx2, true>;
  pixel::SlotFiller<Avx2Kernel>::fill(r);
  return r;
}

}  // namespace

namespace tr::graphics::kernels {

const Routines* avx2_routines() {
  if (!cpu_features().avx2) return nullptr;
  static const Routines set = make();
  return &set;
}

}  // namespace tr::graphics::kernels
