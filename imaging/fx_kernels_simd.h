#pragma once
// Colour-filter and comparison rows written once for any vector width. The including file
// defines TR_SIMD_TARGET and a traits type V with 32-bit-lane operations; each row works
// on whole vectors of pixels and finishes the rest with the scalar row.

#include <cstddef>
#include <cstdint>

#include "graphics/kernels.h"
#include "imaging/fx_kernels_impl.h"

namespace tr::imaging::fx::scalar {
void brightness(u8* dst, const u8* src, std::size_t pixels, int a);
void saturation(u8* dst, const u8* src, std::size_t pixels, int a);
void negative(u8* dst, const u8* src, std::size_t pixels);
void sepia(u8* dst, const u8* src, std::size_t pixels);
void threshold(u8* row, std::size_t pixels, int a);
void difference(u8* dst, const u8* t, std::size_t pixels);
void intersection(u8* dst, const u8* t, std::size_t pixels);
void copy_alpha(u8* dst, const u8* src, std::size_t pixels);
void column_update(std::uint32_t* sums, const u8* entering, const u8* leaving, std::size_t pixels);
void column_average(u8* dst, const std::uint32_t* sums, std::size_t pixels, std::uint32_t count);
}  // namespace tr::imaging::fx::scalar

namespace tr::imaging::fx::simd {

/// B, G, R moved by a - 128 with saturation (adding or taking away the same amount from
/// the three colour bytes and 0 from alpha).
template <class V>
TR_SIMD_TARGET void brightness(u8* dst, const u8* src, std::size_t pixels, int a) {
  const int delta = a - 128;
  const std::uint32_t step = static_cast<std::uint32_t>(delta < 0 ? (-delta > 255 ? 255 : -delta)
                                                                  : (delta > 255 ? 255 : delta));
  const typename V::reg amount = V::set32(step * 0x010101u);
  std::size_t i = 0;
  for (; i + V::kPixels <= pixels; i += V::kPixels) {
    const typename V::reg x = V::load(src + i * 4);
    V::store(dst + i * 4, delta < 0 ? V::subs8(x, amount) : V::adds8(x, amount));
  }
  if (i < pixels) scalar::brightness(dst + i * 4, src + i * 4, pixels - i, a);
}

template <class V>
TR_SIMD_TARGET void negative(u8* dst, const u8* src, std::size_t pixels) {
  const typename V::reg colour = V::set32(0x00FFFFFFu);
  std::size_t i = 0;
  for (; i + V::kPixels <= pixels; i += V::kPixels) {
    V::store(dst + i * 4, V::xor_(V::load(src + i * 4), colour));
  }
  if (i < pixels) scalar::negative(dst + i * 4, src + i * 4, pixels - i);
}

/// 117 B + 601 G + 306 R per pixel as a 32-bit lane: the pairs (B, R) and (G, A) are
/// 16-bit halves of each lane, multiplied and added pairwise.
template <class V>
TR_SIMD_TARGET typename V::reg luma(typename V::reg x) {
  const typename V::reg low = V::set32(0x00FF00FFu);
  const typename V::reg br = V::and_(x, low);
  const typename V::reg ga = V::and_(V::template srli32<8>(x), low);
  return V::add32(V::madd16(br, V::set32(117u | (306u << 16))), V::madd16(ga, V::set32(601u)));
}

template <class V>
TR_SIMD_TARGET void sepia(u8* dst, const u8* src, std::size_t pixels) {
  const typename V::reg alpha = V::set32(0xFF000000u);
  std::size_t i = 0;
  for (; i + V::kPixels <= pixels; i += V::kPixels) {
    const typename V::reg x = V::load(src + i * 4);
    const typename V::reg y = V::template slli32<10>(luma<V>(x));
    typename V::reg b = V::sub32(y, V::set32(46347025u));
    b = V::template srli32<20>(V::andnot(V::template srai32<31>(b), b));
    typename V::reg g = V::sub32(y, V::set32(287585u));
    g = V::template srli32<20>(V::andnot(V::template srai32<31>(g), g));
    // R' is at most 272: a 16-bit minimum in the low half keeps the high half 0.
    const typename V::reg r = V::min16(V::template srli32<20>(V::add32(y, V::set32(18748416u))), V::set32(255u));
    const typename V::reg out = V::or_(V::or_(b, V::template slli32<8>(g)),
                                       V::or_(V::template slli32<16>(r), V::and_(x, alpha)));
    V::store(dst + i * 4, out);
  }
  if (i < pixels) scalar::sepia(dst + i * 4, src + i * 4, pixels - i);
}

template <class V>
TR_SIMD_TARGET void threshold(u8* row, std::size_t pixels, int a) {
  const typename V::reg byte = V::set32(0xFFu);
  const typename V::reg limit = V::set32(static_cast<std::uint32_t>(3 * a - 1));
  const typename V::reg colour = V::set32(0x00FFFFFFu);
  std::size_t i = 0;
  for (; i + V::kPixels <= pixels; i += V::kPixels) {
    const typename V::reg x = V::load(row + i * 4);
    const typename V::reg sum = V::add32(V::add32(V::and_(x, byte), V::and_(V::template srli32<8>(x), byte)),
                                         V::and_(V::template srli32<16>(x), byte));
    const typename V::reg pass = V::and_(V::cmpgt32(sum, limit), colour);  // sum >= 3a
    V::store(row + i * 4, V::or_(V::andnot(colour, x), pass));
  }
  if (i < pixels) scalar::threshold(row + i * 4, pixels - i, a);
}

template <class V>
TR_SIMD_TARGET void difference(u8* dst, const u8* t, std::size_t pixels) {
  std::size_t i = 0;
  for (; i + V::kPixels <= pixels; i += V::kPixels) {
    const typename V::reg d = V::load(dst + i * 4), s = V::load(t + i * 4);
    V::store(dst + i * 4, V::andnot(V::cmpeq32(d, s), s));
  }
  if (i < pixels) scalar::difference(dst + i * 4, t + i * 4, pixels - i);
}

template <class V>
TR_SIMD_TARGET void intersection(u8* dst, const u8* t, std::size_t pixels) {
  std::size_t i = 0;
  for (; i + V::kPixels <= pixels; i += V::kPixels) {
    const typename V::reg d = V::load(dst + i * 4), s = V::load(t + i * 4);
    V::store(dst + i * 4, V::and_(V::cmpeq32(d, s), d));
  }
  if (i < pixels) scalar::intersection(dst + i * 4, t + i * 4, pixels - i);
}

template <class V>
TR_SIMD_TARGET void copy_alpha(u8* dst, const u8* src, std::size_t pixels) {
  const typename V::reg alpha = V::set32(0xFF000000u);
  std::size_t i = 0;
  for (; i + V::kPixels <= pixels; i += V::kPixels) {
    const typename V::reg d = V::load(dst + i * 4), s = V::load(src + i * 4);
    V::store(dst + i * 4, V::or_(V::andnot(alpha, d), V::and_(alpha, s)));
  }
  if (i < pixels) scalar::copy_alpha(dst + i * 4, src + i * 4, pixels - i);
}

/// Byte K of every lane as a 32-bit value.
template <class V, int K>
TR_SIMD_TARGET typename V::reg byte_of(typename V::reg x) {
  return V::and_(V::template srli32<8 * K>(x), V::set32(0xFFu));
}

/// Saturation. gray = (B + G + R) / 3 as (sum * 21846) >> 16, exact for sums up to 765.
/// Below 128: c + (((gray - c) * (128 - a)) >> 7). From 128: the factor k = a - 128 is
/// lowered per pixel to the largest one that keeps every channel in 0..255: for c above
/// gray (128 * (256 - c) - 1) / (c - gray), below it 128 * c / (gray - c), computed as
/// truncated single-precision quotients (numerators below 2^15, so the quotient is within
/// 2^-9 of the true one, and one that is not whole lies at least 1/255 below the next
/// integer). The products fit 16-bit multiply-adds: factors below 2^15, differences whose
/// sign fills the high half meet a factor with a zero high half.
template <class V>
TR_SIMD_TARGET typename V::reg saturation_limit(typename V::reg c, typename V::reg gray, typename V::reg limit) {
  const typename V::reg zero = V::set32(0u);
  const typename V::reg dc = V::sub32(c, gray);
  const typename V::reg sign = V::template srai32<31>(dc);
  const typename V::reg den = V::sub32(V::xor_(dc, sign), sign);
  const typename V::reg above = V::sub32(V::template slli32<7>(V::sub32(V::set32(256u), c)), V::set32(1u));
  const typename V::reg num = V::or_(V::and_(V::cmpgt32(dc, zero), above), V::andnot(V::cmpgt32(dc, zero), V::template slli32<7>(c)));
  const typename V::reg none = V::cmpeq32(den, zero);
  const typename V::reg q = V::or_(V::and_(none, V::set32(32767u)), V::andnot(none, V::quotient(num, den)));
  return V::min16(limit, q);
}

/// c + (((gray - c) * k) >> 7) toward gray, c + (((c - gray) * k) >> 7) away from it.
template <class V>
TR_SIMD_TARGET typename V::reg saturation_channel(typename V::reg c, typename V::reg gray, typename V::reg k,
                                                  bool toward_gray) {
  const typename V::reg d = toward_gray ? V::sub32(gray, c) : V::sub32(c, gray);
  return V::add32(c, V::template srai32<7>(V::madd16(d, k)));
}

template <class V>
TR_SIMD_TARGET void saturation(u8* dst, const u8* src, std::size_t pixels, int a) {
  const typename V::reg alpha = V::set32(0xFF000000u);
  const bool toward_gray = a < 128;
  const typename V::reg factor = V::set32(static_cast<std::uint32_t>(toward_gray ? 128 - a : a - 128));
  std::size_t i = 0;
  for (; i + V::kPixels <= pixels; i += V::kPixels) {
    const typename V::reg x = V::load(src + i * 4);
    const typename V::reg b = byte_of<V, 0>(x), g = byte_of<V, 1>(x), r = byte_of<V, 2>(x);
    const typename V::reg gray = V::template srli32<16>(V::madd16(V::add32(V::add32(b, g), r), V::set32(21846u)));
    typename V::reg k = factor;
    if (!toward_gray) k = saturation_limit<V>(r, gray, saturation_limit<V>(g, gray, saturation_limit<V>(b, gray, k)));
    const typename V::reg out =
        V::or_(V::or_(saturation_channel<V>(b, gray, k, toward_gray), V::template slli32<8>(saturation_channel<V>(g, gray, k, toward_gray))),
               V::or_(V::template slli32<16>(saturation_channel<V>(r, gray, k, toward_gray)), V::and_(x, alpha)));
    V::store(dst + i * 4, out);
  }
  if (i < pixels) scalar::saturation(dst + i * 4, src + i * 4, pixels - i, a);
}

/// One colour byte (shift 8 * K) of slot 22: d + (((s - d) * w) >> 8), placed back at its
/// byte. Both factors sit in the low 16 bits of their lane (w <= 256; the difference's
/// sign fills the high half, which meets w's zero high half), so one 16-bit
/// multiply-add gives the 32-bit product.
template <class V, int K>
TR_SIMD_TARGET typename V::reg over_channel(typename V::reg s, typename V::reg d, typename V::reg w) {
  const typename V::reg byte = V::set32(0xFFu);
  const typename V::reg sc = V::and_(V::template srli32<8 * K>(s), byte);
  const typename V::reg dc = V::and_(V::template srli32<8 * K>(d), byte);
  const typename V::reg c = V::add32(dc, V::template srai32<8>(V::madd16(V::sub32(sc, dc), w)));
  return V::template slli32<8 * K>(c);
}

/// Routine slot 22 (source-over onto a destination with alpha) with the same bytes, all
/// in 32-bit lanes: new A = da + sa - da * sa / 255, the division as
/// (p + 1 + (p >> 8)) >> 8, exact for p <= 255 * 255; the weight 256 * sa / new A as the
/// reciprocal table holds it (a correctly rounded single-precision quotient truncates to
/// the same integer: one that is not whole lies at least 1 / 255 below the next); new A 0
/// gives weight 0 as the table's row 0 does.
template <class V>
TR_SIMD_TARGET void over(u8* dst, const u8* src, std::size_t pixels) {
  const typename V::reg byte = V::set32(0xFFu), one = V::set32(1u), zero = V::set32(0u);
  std::size_t i = 0;
  for (; i + V::kPixels <= pixels; i += V::kPixels) {
    const typename V::reg s = V::load(src + i * 4);
    const typename V::reg sa = V::template srli32<24>(s);
    if (V::movemask8(V::cmpeq32(sa, zero)) == V::kAllBits) continue;  // all transparent
    if (V::movemask8(V::cmpeq32(sa, byte)) == V::kAllBits) {          // all opaque
      V::store(dst + i * 4, s);
      continue;
    }
    const typename V::reg d = V::load(dst + i * 4);
    const typename V::reg da = V::template srli32<24>(d);
    const typename V::reg p = V::madd16(da, sa);
    const typename V::reg q = V::template srli32<8>(V::add32(V::add32(p, one), V::template srli32<8>(p)));
    const typename V::reg na = V::sub32(V::add32(da, sa), q);
    const typename V::reg w = V::andnot(V::cmpeq32(na, zero), V::quotient(V::template slli32<8>(sa), na));
    const typename V::reg out = V::or_(V::or_(V::template slli32<24>(na), over_channel<V, 0>(s, d, w)),
                                       V::or_(over_channel<V, 1>(s, d, w), over_channel<V, 2>(s, d, w)));
    V::store(dst + i * 4, out);
  }
  if (i < pixels) graphics::kernels::scalar_routines().over(dst + i * 4, src + i * 4, (pixels - i) * 4);
}

/// Fills the filter and comparison rows of `set` from V.
template <class V>
void fill_filters(RowSet& set) {
  set.brightness = &brightness<V>;
  set.saturation = &saturation<V>;
  set.negative = &negative<V>;
  set.sepia = &sepia<V>;
  set.threshold = &threshold<V>;
  set.difference = &difference<V>;
  set.intersection = &intersection<V>;
  set.copy_alpha = &copy_alpha<V>;
}

}  // namespace tr::imaging::fx::simd
