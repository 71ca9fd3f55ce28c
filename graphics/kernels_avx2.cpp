// The AVX2 routine set: 32 bytes (8 pixels) per step. Unpacks and packs work within each
// 128-bit half, so a pack undoes its unpacks lane by lane and the kernels of
// kernels_simd.h need nothing else.

#include <immintrin.h>

// Defined before the include because kernels_simd.h stops with an error without it; every function
// there carries this attribute so the AVX2 intrinsics can inline into it.
#define TR_SIMD_TARGET __attribute__((target("avx2")))
#include "graphics/kernels_simd.h"

namespace tr::graphics::kernels {
// make() starts from a copy of this set and replaces only the entries this file provides, so every
// other slot keeps its SSE2 or scalar routine.
const Routines& sse2_set();
}

namespace {

struct Avx2 {
  using reg = __m256i;
  static constexpr std::size_t kBytes = 32;
  // Bit 3 of each nibble, that is movemask bits 3, 7, ..., 31: the A byte of each of the eight
  // pixels, which all_alpha tests.
  static constexpr unsigned kAlphaBits = 0x88888888u;

  TR_SIMD_TARGET static reg load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
  TR_SIMD_TARGET static void store(void* p, reg x) { _mm256_storeu_si256(static_cast<__m256i*>(p), x); }
  // Movemask with every one of the 32 bytes set, meaning every compared byte matched.
  static constexpr unsigned kAllBits = 0xFFFFFFFFu;
  /// The rule weights of eight pixels (entry[B + 1] of each rule pixel), one per 32-bit lane.
  TR_SIMD_TARGET static reg rule_weights(const std::int32_t* entry, const u8* rule) {
    // Each 32-bit lane holds one rule pixel; its low byte, B, plus one gives the entry index. For
    // example, B = 0 reads entry[1] and B = 255 reads entry[256].
    const __m256i idx = _mm256_add_epi32(_mm256_and_si256(load(rule), _mm256_set1_epi32(0xFF)), _mm256_set1_epi32(1));
    // Scale 4 makes each lane's index count int32 elements of entry.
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
  // Unsigned saturation clamps each 16-bit result to 0..255, so results that leave the byte range,
  // such as mode 17's, come out clamped.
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

/// Kind 104 needs w * (a + 1) up to 65536 as a factor, beyond 16-bit lanes: it works on
/// 32-bit lanes, out = d + (((T - d) * W) >> 16) with an arithmetic shift, W = w * (a + 1)
/// (mode 0: w * a) for weights w > 1 and 0 otherwise.
template <int M>
TR_SIMD_TARGET void alpha_rule(u8* dst, const u8* src, const u8* rule, const BlendArgs& args, std::size_t n) {
  // Scalar prefix that brings dst + i to a 32-byte boundary; it is 0 when dst is not 4-byte
  // aligned.
  const std::size_t head = head_bytes<Avx2>(dst, n);
  if (head != 0) pixel::kernel<104, M, false>(dst, src, rule, args, head);
  std::size_t i = head;
  const u8* tab = pixel::mode_table<M>();
  const __m256i z = _mm256_setzero_si256();
  for (; i + 32 <= n; i += 32) {
    __builtin_prefetch(dst + i + kPrefetchAhead, 1);
    __m256i w = Avx2::rule_weights(args.weights->entry.data(), rule + i);
    // The compare is all ones only where w > 1, so weights 0 and 1 become 0, matching the scalar
    // loop's skip.
    w = _mm256_and_si256(w, _mm256_cmpgt_epi32(w, _mm256_set1_epi32(1)));
    // Every weight is 0: the scalar formula leaves all eight pixels as they are, so nothing is
    // loaded or stored.
    if (static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(w, z))) == Avx2::kAllBits) continue;
    const __m256i s = Avx2::load(src + i);
    const __m256i d = Avx2::load(dst + i);
    const __m256i t = blend_t<Avx2, M>(s, d, src + i, dst + i, tab);
    // Source A is the top byte of each 32-bit pixel lane.
    __m256i a = _mm256_srli_epi32(s, 24);
    if constexpr (M != 0) a = _mm256_add_epi32(a, _mm256_set1_epi32(1));
    // Mode 1..18 with w = 256 and a = 255 gives 256 * 256 = 65536, which needs 32-bit lanes.
    const __m256i ww = _mm256_mullo_epi32(w, a);  // per pixel, pixel order within each half
    // 16-bit halves of pixels [0,1 | 4,5] and [2,3 | 6,7], then 32-bit quarters
    const __m256i dlo = _mm256_unpacklo_epi8(d, z), dhi = _mm256_unpackhi_epi8(d, z);
    const __m256i tlo = _mm256_unpacklo_epi8(t, z), thi = _mm256_unpackhi_epi8(t, z);
    __m256i q[4];
    // dq[k] and tq[k] hold pixel k of the low half and pixel k + 4 of the high half, one channel
    // per 32-bit lane.
    const __m256i dq[4] = {_mm256_unpacklo_epi16(dlo, z), _mm256_unpackhi_epi16(dlo, z),
                           _mm256_unpacklo_epi16(dhi, z), _mm256_unpackhi_epi16(dhi, z)};
    const __m256i tq[4] = {_mm256_unpacklo_epi16(tlo, z), _mm256_unpackhi_epi16(tlo, z),
                           _mm256_unpacklo_epi16(thi, z), _mm256_unpackhi_epi16(thi, z)};
    // The A lane factor is 0, so A keeps d.
    const __m256i keep_a = _mm256_setr_epi32(-1, -1, -1, 0, -1, -1, -1, 0);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      // Quarter k holds pixel k of each 128-bit half: spread its factor over B, G, R
      const __m256i idx = _mm256_setr_epi32(k, k, k, k, k + 4, k + 4, k + 4, k + 4);
      // Lane k goes to the low half and lane k + 4 to the high half, matching the pixels held by
      // quarter k.
      const __m256i f = _mm256_and_si256(_mm256_permutevar8x32_epi32(ww, idx), keep_a);
      const __m256i diff = _mm256_sub_epi32(tq[k], dq[k]);
      // diff lies in -255..255 and f is at most 65536, so the product fits in int32; the
      // arithmetic shift floors negative moves like the scalar >>.
      q[k] = _mm256_add_epi32(dq[k], _mm256_srai_epi32(_mm256_mullo_epi32(diff, f), 16));
    }
    // The q values are 0..255, so neither pack saturates. packs32 gives pixels 0,1 | 4,5 and 2,3 |
    // 6,7 per half, and packus16 restores 0..3 | 4..7.
    Avx2::store(dst + i, _mm256_packus_epi16(_mm256_packs_epi32(q[0], q[1]), _mm256_packs_epi32(q[2], q[3])));
  }
  // Fewer than 32 bytes remain; the scalar kind 104 formula finishes them.
  if (i < n) pixel::kernel<104, M, false>(dst + i, src + i, rule + i, args, n - i);
}

// Kernel provider for SlotFiller: kind 104 takes the 32-bit path above, and kinds 101..103 take
// the shared kernels_simd.h loop.
template <int Kind, int M, bool Full>
struct Avx2Kernel {
  TR_SIMD_TARGET static void run(u8* dst, const u8* src, const u8* rule, const BlendArgs& args, std::size_t n) {
    if constexpr (Kind == tr::graphics::kernels::kJobAlphaRule) {
      alpha_rule<M>(dst, src, rule, args, n);
    } else {
      kernel<Avx2, Kind, M, Full>(dst, src, rule, args, n);
    }
  }
};

TR_SIMD_TARGET void fill32(u8* dst, std::size_t n, std::uint32_t v) {
  const __m256i x = Avx2::set32(v);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) Avx2::store(dst + i, x);
  // The scalar fill32 writes only whole 4-byte groups, so n % 4 trailing bytes stay unwritten.
  if (i < n) tr::graphics::kernels::scalar::fill32(dst + i, n - i, v);
}

tr::graphics::kernels::Routines make() {
  tr::graphics::kernels::Routines r = tr::graphics::kernels::sse2_set();
  r.name = "avx2";
  r.fill32 = &fill32;
  r.cross_fade = &cross_fade<Avx2>;
  r.over = &over_opaque<Avx2>;
  r.over_alpha = &over<Avx2, true>;
  // Overwrites the blend table and the named blend row slots copied from the SSE2 set.
  pixel::SlotFiller<Avx2Kernel>::fill(r);
  return r;
}

}  // namespace

namespace tr::graphics::kernels {

// Returns null when the CPU reports no AVX2, and the caller must fall back. Otherwise the set is
// built once, on the first call, and shared.
const Routines* avx2_routines() {
  if (!cpu_features().avx2) return nullptr;
  static const Routines set = make();
  return &set;
}

}  // namespace tr::graphics::kernels
