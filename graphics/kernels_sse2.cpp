// The SSE2 routine set: 16 bytes (4 pixels) per step.

#include <emmintrin.h>

// Every SSE2 function below carries this attribute, so the compiler may emit SSE2 instructions for
// it even where the rest of the build does not target SSE2. It is defined before the shared header
// is included, so that header's text sees this definition.
#define TR_SIMD_TARGET __attribute__((target("sse2")))
#include "graphics/kernels_simd.h"

namespace {

// Register policy for the shared kernel templates (cross_fade, over_opaque, over, Provider). Each
// member wraps one SSE2 intrinsic, so the generic code never names a register width.
struct Sse2 {
  using reg = __m128i;
  // One register holds four 32-bit pixels.
  static constexpr std::size_t kBytes = 16;
  // movemask8 yields one bit per byte; 0x8888 keeps bits 3, 7, 11 and 15, the last byte of each
  // pixel.
  static constexpr unsigned kAlphaBits = 0x8888u;  // movemask bits of the four A bytes

  TR_SIMD_TARGET static reg load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  TR_SIMD_TARGET static void store(void* p, reg x) { _mm_storeu_si128(static_cast<__m128i*>(p), x); }
  // Set when all 16 byte lanes compared true.
  static constexpr unsigned kAllBits = 0xFFFFu;
  /// The rule weights of four pixels (entry[B + 1] of each rule pixel), one per 32-bit lane.
  TR_SIMD_TARGET static reg rule_weights(const std::int32_t* entry, const u8* rule) {
    // Reads the rule image at a stride of 4 bytes, the first byte of each pixel. The lookup is
    // offset by one because build_rule_weights stores the weight for value v at entry[v + 1].
    // _mm_setr_epi32 puts its first argument in lane 0, so lanes keep pixel order.
    return _mm_setr_epi32(entry[rule[0] + 1], entry[rule[4] + 1], entry[rule[8] + 1], entry[rule[12] + 1]);
  }
  TR_SIMD_TARGET static reg cmpgt32(reg a, reg b) { return _mm_cmpgt_epi32(a, b); }
  // Signed saturation: eight 32-bit values become eight 16-bit lanes, clamped to -32768..32767.
  TR_SIMD_TARGET static reg packs32(reg a, reg b) { return _mm_packs_epi32(a, b); }
  TR_SIMD_TARGET static reg unpacklo16(reg a, reg b) { return _mm_unpacklo_epi16(a, b); }
  TR_SIMD_TARGET static reg unpacklo32(reg a, reg b) { return _mm_unpacklo_epi32(a, b); }
  TR_SIMD_TARGET static reg unpackhi32(reg a, reg b) { return _mm_unpackhi_epi32(a, b); }
  TR_SIMD_TARGET static reg zero() { return _mm_setzero_si128(); }
  TR_SIMD_TARGET static reg set8(u8 v) { return _mm_set1_epi8(static_cast<char>(v)); }
  TR_SIMD_TARGET static reg set16(std::int16_t v) { return _mm_set1_epi16(v); }
  TR_SIMD_TARGET static reg set32(std::uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }
  TR_SIMD_TARGET static reg set64(std::uint64_t v) { return _mm_set1_epi64x(static_cast<long long>(v)); }
  TR_SIMD_TARGET static reg unpacklo8(reg a, reg b) { return _mm_unpacklo_epi8(a, b); }
  TR_SIMD_TARGET static reg unpackhi8(reg a, reg b) { return _mm_unpackhi_epi8(a, b); }
  // Unsigned saturation: 16-bit lanes below 0 become 0 and lanes above 255 become 255.
  TR_SIMD_TARGET static reg pack16(reg a, reg b) { return _mm_packus_epi16(a, b); }
  TR_SIMD_TARGET static reg add16(reg a, reg b) { return _mm_add_epi16(a, b); }
  TR_SIMD_TARGET static reg sub16(reg a, reg b) { return _mm_sub_epi16(a, b); }
  TR_SIMD_TARGET static reg mul16(reg a, reg b) { return _mm_mullo_epi16(a, b); }
  // Keeps the high half of the unsigned product, that is (a * b) >> 16; 0x8000 times 200 gives
  // 100.
  TR_SIMD_TARGET static reg mulhi_u16(reg a, reg b) { return _mm_mulhi_epu16(a, b); }
  // SSE2 has only the signed 16-bit max and min, so lanes must stay within 0..32767 to compare as
  // unsigned.
  TR_SIMD_TARGET static reg max16(reg a, reg b) { return _mm_max_epi16(a, b); }
  TR_SIMD_TARGET static reg min16(reg a, reg b) { return _mm_min_epi16(a, b); }
  TR_SIMD_TARGET static reg cmpgt16(reg a, reg b) { return _mm_cmpgt_epi16(a, b); }
  TR_SIMD_TARGET static reg cmpeq16(reg a, reg b) { return _mm_cmpeq_epi16(a, b); }
  // Saturating unsigned bytes: 200 + 100 gives 255, and 50 - 100 gives 0.
  TR_SIMD_TARGET static reg adds8(reg a, reg b) { return _mm_adds_epu8(a, b); }
  TR_SIMD_TARGET static reg subs8(reg a, reg b) { return _mm_subs_epu8(a, b); }
  TR_SIMD_TARGET static reg max8(reg a, reg b) { return _mm_max_epu8(a, b); }
  TR_SIMD_TARGET static reg min8(reg a, reg b) { return _mm_min_epu8(a, b); }
  TR_SIMD_TARGET static reg cmpeq8(reg a, reg b) { return _mm_cmpeq_epi8(a, b); }
  TR_SIMD_TARGET static reg and_(reg a, reg b) { return _mm_and_si128(a, b); }
  TR_SIMD_TARGET static reg or_(reg a, reg b) { return _mm_or_si128(a, b); }
  TR_SIMD_TARGET static reg xor_(reg a, reg b) { return _mm_xor_si128(a, b); }
  // The first argument is the one inverted: the result is (~mask) & b.
  TR_SIMD_TARGET static reg andnot(reg mask, reg b) { return _mm_andnot_si128(mask, b); }
  TR_SIMD_TARGET static unsigned movemask8(reg a) { return static_cast<unsigned>(_mm_movemask_epi8(a)); }
  template <int N>
  TR_SIMD_TARGET static reg srl16(reg a) { return _mm_srli_epi16(a, N); }
  template <int I>
  TR_SIMD_TARGET static reg shuffle16(reg a) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, I), I); }
};

template <int Kind, int M, bool Full>
using Sse2Kernel = Provider<Sse2, Kind, M, Full>;

/// Slot 2: the 32-bit value repeated.
TR_SIMD_TARGET void fill32(u8* dst, std::size_t n, std::uint32_t v) {
  // Repeats v in all four lanes.
  const __m128i x = Sse2::set32(v);
  std::size_t i = 0;
  // n counts bytes. With n = 40, two stores cover 32 bytes and the scalar routine writes the last
  // 8.
  for (; i + 16 <= n; i += 16) Sse2::store(dst + i, x);
  if (i < n) tr::graphics::kernels::scalar::fill32(dst + i, n - i, v);
}

/// Slot 21: two output pixels per pair of 16-byte loads (four source pixels of each row).
TR_SIMD_TARGET void box_average(u8* dst, const u8* src, std::size_t offset, std::size_t n) {
  // Unpacking against zero widens bytes to 16-bit lanes.
  const __m128i z = _mm_setzero_si128();
  std::size_t i = 0;
  // n counts output bytes. Each step writes two pixels (8 bytes) from 16 bytes of each source row,
  // so the source advances twice as fast.
  for (; i + 8 <= n; i += 8) {
    const __m128i top = Sse2::load(src + 2 * i);
    const __m128i bottom = Sse2::load(src + 2 * i + offset);
    // The low half (pixels 0 and 1) of top plus bottom, per channel, at most 510.
    const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(top, z), _mm_unpacklo_epi8(bottom, z));
    const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(top, z), _mm_unpackhi_epi8(bottom, z));
    // lo holds pixels 0 and 1, hi pixels 2 and 3: add each pair
    const __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
    // Shifting by 2 divides by four with truncation: 10 + 11 + 12 + 13 = 46 gives 11. Only the low
    // 8 bytes, the two result pixels, are stored.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(_mm_srli_epi16(sum, 2), z));
  }
  if (i < n) tr::graphics::kernels::scalar::box_average(dst + i, src + 2 * i, offset, n - i);
}

tr::graphics::kernels::Routines make() {
  // Starting from the scalar set keeps the scalar routine in every slot this function does not
  // assign.
  tr::graphics::kernels::Routines r = tr::graphics::kernels::scalar_routines();
  r.name = "sse2";
  r.fill32 = &fill32;
  r.cross_fade = &cross_fade<Sse2>;
  r.over = &over_opaque<Sse2>;
  r.over_alpha = &over<Sse2, true>;
  r.box_average = &box_average;
  pixel::SlotFiller<Sse2Kernel>::fill(r);
  return r;
}

}  // namespace

namespace tr::graphics::kernels {

/// Used by the AVX2 set for the routines it does not widen.
const Routines& sse2_set() {
  // A function-local static is built once, on the first call, with thread-safe initialisation.
  static const Routines set = make();
  return set;
}

// Null when the processor lacks SSE2, so the caller falls back to another set.
const Routines* sse2_routines() { return cpu_features().sse2 ? &sse2_set() : nullptr; }

}  // namespace tr::graphics::kernels
