#pragma once
// The vector kernels, written once over a register type V (see kernels_sse2.cpp and
// kernels_avx2.cpp). The including file defines TR_SIMD_TARGET, the target attribute that
// every function here must carry so the intrinsics of V inline into it. Everything here
// has internal linkage, so each including file gets its own copy.
//
// Every vector kernel computes the scalar formulas of kernels_pixel.h exactly. Products
// are formed in 16-bit lanes; all of them stay below 65536, so unsigned lanes never wrap:
//   d * (256 - w) + T * w <= 255 * 256          (w 0..256)
//   d * (256 - f) + s * (f + 1) <= 255 * 257    (f 0..255)
// and x / 255 for x < 65536 is exactly (x * 0x8081) >> 23, a high multiply and a shift.

#ifndef TR_SIMD_TARGET
#error "define TR_SIMD_TARGET before including kernels_simd.h"
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "graphics/kernels.h"
#include "graphics/kernels_pixel.h"
#include "graphics/kernels_scalar.h"

// Per-vector helpers must inline into their loops: a call per vector passes the registers
// through memory and costs more than the work.
#define TR_SIMD_INLINE inline __attribute__((always_inline))

namespace {

using tr::graphics::kernels::BlendArgs;
using tr::graphics::kernels::RuleWeights;
namespace pixel = tr::graphics::kernels::pixel;
using u8 = std::uint8_t;

/// Bytes ahead of the current vector that the kernels prefetch.
constexpr std::size_t kPrefetchAhead = 512;

template <class V>
TR_SIMD_TARGET TR_SIMD_INLINE typename V::reg div255(typename V::reg x) {
  return V::template srl16<7>(V::mulhi_u16(x, V::set16(static_cast<std::int16_t>(0x8081))));
}

template <class V>
TR_SIMD_TARGET TR_SIMD_INLINE typename V::reg select(typename V::reg mask, typename V::reg a,
                                             typename V::reg b) {
  return V::or_(V::and_(mask, a), V::andnot(mask, b));
}

/// (d * (256 - w) + t * w) >> 8 on 16-bit lanes.
template <class V>
TR_SIMD_TARGET TR_SIMD_INLINE typename V::reg mix16(typename V::reg d, typename V::reg t,
                                            typename V::reg w) {
  const typename V::reg inv = V::sub16(V::set16(256), w);
  return V::template srl16<8>(V::add16(V::mul16(d, inv), V::mul16(t, w)));
}

/// A blend function computed on 16-bit lanes (s, d zero-extended bytes).
template <class V, int M>
TR_SIMD_TARGET TR_SIMD_INLINE typename V::reg blend16(typename V::reg s, typename V::reg d) {
  using R = typename V::reg;
  if constexpr (M == 3) {
    return div255<V>(V::mul16(s, d));
  } else if constexpr (M == 5) {
    return V::sub16(V::add16(s, d), div255<V>(V::mul16(s, d)));
  } else if constexpr (M == 9) {
    const R p = div255<V>(V::mul16(s, d));
    return V::sub16(V::add16(s, d), V::add16(p, p));
  } else if constexpr (M == 10 || M == 14) {
    // Overlay keys on d, hard light on s: the same shape with the roles swapped
    const R key = M == 10 ? d : s;
    const R other = M == 10 ? s : d;
    const R low = div255<V>(V::mul16(V::add16(key, key), other));
    const R twice = V::add16(key, key);
    const R high = V::add16(V::sub16(twice, V::set16(257)),
                            div255<V>(V::mul16(V::sub16(V::set16(512), twice), other)));
    const R lt = V::cmpgt16(V::set16(128), key);
    const R eq = V::cmpeq16(key, V::set16(128));
    return select<V>(lt, low, select<V>(eq, other, high));
  } else if constexpr (M == 17) {
    // 2s + d - 256 lies in -256..509; the pack that follows clamps it
    return V::sub16(V::add16(V::add16(s, s), d), V::set16(256));
  } else {
    static_assert(M == 18);
    const R twice = V::add16(s, s);
    const R hi = V::max16(V::sub16(twice, V::set16(255)), d);
    const R lo = V::min16(twice, d);
    return select<V>(V::cmpgt16(s, V::set16(127)), hi, lo);
  }
}

template <int M>
constexpr bool kArithmetic16 = M == 3 || M == 5 || M == 9 || M == 10 || M == 14 || M == 17 || M == 18;
template <int M>
constexpr bool kTableMode = M == 4 || M == 11 || M == 12 || M == 15 || M == 16;

/// T(s, d) for V::kBytes bytes. `sp` and `dp` point at the same bytes as s and d (table
/// modes look the pairs up one by one).
template <class V, int M>
TR_SIMD_TARGET TR_SIMD_INLINE typename V::reg blend_t(typename V::reg s, typename V::reg d, const u8* sp,
                                              const u8* dp, const u8* tab) {
  if constexpr (M == 0) {
    return s;
  } else if constexpr (M == 1) {
    return V::adds8(s, d);
  } else if constexpr (M == 2) {
    return V::subs8(s, d);
  } else if constexpr (M == 6) {
    return V::max8(s, d);
  } else if constexpr (M == 7) {
    return V::min8(s, d);
  } else if constexpr (M == 8) {
    return V::or_(V::subs8(s, d), V::subs8(d, s));
  } else if constexpr (M == 13) {
    // clamp(s + d - 255) = s - (255 - d), saturating at 0
    return V::subs8(s, V::xor_(d, V::set8(0xFF)));
  } else if constexpr (kArithmetic16<M>) {
    const typename V::reg z = V::zero();
    return V::pack16(blend16<V, M>(V::unpacklo8(s, z), V::unpacklo8(d, z)),
                     blend16<V, M>(V::unpackhi8(s, z), V::unpackhi8(d, z)));
  } else {
    static_assert(kTableMode<M>);
    alignas(32) u8 t[V::kBytes];
    for (std::size_t i = 0; i < V::kBytes; ++i) t[i] = tab[sp[i] * 256 + dp[i]];
    (void)s;
    (void)d;
    return V::load(t);
  }
}

/// Broadcasts each pixel's A lane (16-bit lanes 3 and 7 of each 128-bit half) to its four lanes.
template <class V>
TR_SIMD_TARGET TR_SIMD_INLINE typename V::reg alpha16(typename V::reg x) {
  return V::template shuffle16<0xFF>(x);
}

/// 16-bit lane mask that is all ones for B, G, R and zero for A.
template <class V>
TR_SIMD_TARGET TR_SIMD_INLINE typename V::reg colour_mask16() {
  return V::set64(0x0000FFFFFFFFFFFFull);
}

/// True when every pixel's A byte of `s` equals `value` (0 or 255).
template <class V>
TR_SIMD_TARGET TR_SIMD_INLINE bool all_alpha(typename V::reg s, u8 value) {
  const unsigned m = V::movemask8(V::cmpeq8(s, V::set8(value)));
  return (m & V::kAlphaBits) == V::kAlphaBits;
}

/// One vector of a kind 101, 102 or 103 kernel. `w16` holds the per-pixel rule weights of
/// kind 102 (lo and hi halves), already zero where the weight is <= 1 and in A lanes.
template <class V, int Kind, int M, bool Full>
TR_SIMD_TARGET TR_SIMD_INLINE void step(u8* dp, const u8* sp, int alpha, typename V::reg wlo,
                                typename V::reg whi, const u8* tab) {
  using R = typename V::reg;
  using tr::graphics::kernels::kJobAlpha;
  using tr::graphics::kernels::kJobOpaque;
  const R s = V::load(sp);
  const R z = V::zero();
  if constexpr (Kind == kJobAlpha && M == 0) {
    if (all_alpha<V>(s, 0)) return;  // f = 0 leaves d exactly
    if constexpr (Full) {
      if (all_alpha<V>(s, 255)) {  // (d + s * 256) >> 8 = s
        V::store(dp, s);
        return;
      }
    }
  } else if constexpr (Kind == kJobAlpha) {
    // Source A = 0: below alpha 256 the weight is 0; at 256 it is 1, which moves nothing
    // in the modes whose T is never below d (add, screen, lighten, colour dodge).
    if constexpr (!Full || M == 1 || M == 5 || M == 6 || M == 11) {
      if (all_alpha<V>(s, 0)) return;
    }
  }
  const R d = V::load(dp);
  if constexpr (Kind == kJobOpaque && Full) {
    V::store(dp, blend_t<V, M>(s, d, sp, dp, tab));
  } else if constexpr (Kind == kJobOpaque && M == 1) {
    const R a = V::set16(static_cast<std::int16_t>(alpha));
    const R lo = V::template srl16<8>(V::mul16(V::unpacklo8(s, z), a));
    const R hi = V::template srl16<8>(V::mul16(V::unpackhi8(s, z), a));
    V::store(dp, V::adds8(d, V::pack16(lo, hi)));
  } else if constexpr (Kind == kJobOpaque && M == 8) {
    // Difference truncates toward zero: move by (|T - d| * alpha) >> 8 towards T
    const R t = blend_t<V, M>(s, d, sp, dp, tab);
    const R below = V::subs8(d, t);  // non-zero where T < d
    const R dist = V::or_(V::subs8(t, d), below);
    const R a = V::set16(static_cast<std::int16_t>(alpha));
    const R u = V::pack16(V::template srl16<8>(V::mul16(V::unpacklo8(dist, z), a)),
                          V::template srl16<8>(V::mul16(V::unpackhi8(dist, z), a)));
    const R up = V::cmpeq8(below, z);
    V::store(dp, select<V>(up, V::adds8(d, u), V::subs8(d, u)));
  } else if constexpr (Kind == kJobOpaque) {
    const R t = blend_t<V, M>(s, d, sp, dp, tab);
    const R a = V::set16(static_cast<std::int16_t>(alpha));
    V::store(dp, V::pack16(mix16<V>(V::unpacklo8(d, z), V::unpacklo8(t, z), a),
                           mix16<V>(V::unpackhi8(d, z), V::unpackhi8(t, z), a)));
  } else if constexpr (Kind == kJobAlpha && M == 0) {
    const R slo = V::unpacklo8(s, z), shi = V::unpackhi8(s, z);
    R flo = alpha16<V>(slo), fhi = alpha16<V>(shi);
    if constexpr (!Full) {
      const R a = V::set16(static_cast<std::int16_t>(alpha));
      flo = V::template srl16<8>(V::mul16(flo, a));
      fhi = V::template srl16<8>(V::mul16(fhi, a));
    }
    const R one = V::set16(1);
    const R c256 = V::set16(256);
    const R lo = V::template srl16<8>(V::add16(V::mul16(V::unpacklo8(d, z), V::sub16(c256, flo)),
                                               V::mul16(slo, V::add16(flo, one))));
    const R hi = V::template srl16<8>(V::add16(V::mul16(V::unpackhi8(d, z), V::sub16(c256, fhi)),
                                               V::mul16(shi, V::add16(fhi, one))));
    V::store(dp, V::pack16(lo, hi));
  } else if constexpr (Kind == kJobAlpha) {
    const R t = blend_t<V, M>(s, d, sp, dp, tab);
    if constexpr (Full) {
      if (all_alpha<V>(s, 255)) {  // weight 256: the colour bytes become T, A stays
        V::store(dp, select<V>(V::set32(0xFF000000u), d, t));
        return;
      }
    }
    const R one = V::set16(1);
    R wl = V::add16(alpha16<V>(V::unpacklo8(s, z)), one);
    R wh = V::add16(alpha16<V>(V::unpackhi8(s, z)), one);
    if constexpr (!Full) {
      const R a = V::set16(static_cast<std::int16_t>(alpha));
      wl = V::template srl16<8>(V::mul16(wl, a));
      wh = V::template srl16<8>(V::mul16(wh, a));
    }
    const R cm = colour_mask16<V>();
    wl = V::and_(wl, cm);  // A keeps d: weight 0
    wh = V::and_(wh, cm);
    V::store(dp, V::pack16(mix16<V>(V::unpacklo8(d, z), V::unpacklo8(t, z), wl),
                           mix16<V>(V::unpackhi8(d, z), V::unpackhi8(t, z), wh)));
  } else {
    // Kind 102
    const R t = blend_t<V, M>(s, d, sp, dp, tab);
    V::store(dp, V::pack16(mix16<V>(V::unpacklo8(d, z), V::unpacklo8(t, z), wlo),
                           mix16<V>(V::unpackhi8(d, z), V::unpackhi8(t, z), whi)));
  }
}

/// Bytes to finish with the scalar formulas so that the vector loop stores to aligned
/// destination addresses (only when the row is at least pixel aligned).
template <class V>
inline std::size_t head_bytes(const u8* dst, std::size_t n) {
  const auto addr = reinterpret_cast<std::uintptr_t>(dst);
  if (addr % 4 != 0) return 0;
  const std::size_t bytes = (V::kBytes - addr % V::kBytes) % V::kBytes;
  return bytes < n ? bytes : n - n % 4;
}

/// A blend kernel of kinds 101..103 (kind 104: scalar here; the AVX2 set has its own).
template <class V, int Kind, int M, bool Full>
TR_SIMD_TARGET void kernel(u8* dst, const u8* src, const u8* rule, const BlendArgs& args,
                           std::size_t n) {
  using tr::graphics::kernels::kJobOpaque;
  using tr::graphics::kernels::kJobOpaqueRule;
  if constexpr (Kind == kJobOpaque && M == 0 && Full) {
    std::memcpy(dst, src, n);
    return;
  }
  const std::size_t head = head_bytes<V>(dst, n);
  if (head != 0) pixel::kernel<Kind, M, Full>(dst, src, rule, args, head);
  std::size_t i = head;
  const u8* tab = pixel::mode_table<M>();
  const typename V::reg z = V::zero();
  for (; i + V::kBytes <= n; i += V::kBytes) {
    // Skipped vectors leave gaps in the destination stream that stall the hardware
    // prefetcher; ask for the destination a few cache lines ahead ourselves.
    if constexpr (Kind != kJobOpaque) __builtin_prefetch(dst + i + kPrefetchAhead, 1);
    if constexpr (Kind == kJobOpaqueRule) {
      // One 32-bit weight per pixel; a weight <= 1 becomes 0, which leaves the pixel as
      // it is. Then spread each weight over its pixel's B, G, R 16-bit lanes (A lane 0)
      // in the lane order of unpacklo8 / unpackhi8.
      typename V::reg w = V::rule_weights(args.weights->entry.data(), rule + i);
      w = V::and_(w, V::cmpgt32(w, V::set32(1)));
      if (V::movemask8(V::cmpeq8(w, z)) == V::kAllBits) continue;
      const typename V::reg w16 = V::unpacklo16(V::packs32(w, w), V::packs32(w, w));
      const typename V::reg cm = colour_mask16<V>();
      step<V, Kind, M, Full>(dst + i, src + i, args.alpha, V::and_(V::unpacklo32(w16, w16), cm),
                             V::and_(V::unpackhi32(w16, w16), cm), tab);
    } else {
      step<V, Kind, M, Full>(dst + i, src + i, args.alpha, z, z, tab);
    }
  }
  if (i < n) pixel::kernel<Kind, M, Full>(dst + i, src + i, rule ? rule + i : nullptr, args, n - i);
}

template <class V, int Kind, int M, bool Full>
struct Provider {
  TR_SIMD_TARGET static void run(u8* dst, const u8* src, const u8* rule, const BlendArgs& args,
                                 std::size_t n) {
    if constexpr (Kind == tr::graphics::kernels::kJobAlphaRule) {
      pixel::kernel<Kind, M, Full>(dst, src, rule, args, n);
    } else {
      kernel<V, Kind, M, Full>(dst, src, rule, args, n);
    }
  }
};

/// Slot 8: a + (((b - a) * w) >> 8) on every byte.
template <class V>
TR_SIMD_TARGET void cross_fade(u8* dst, const u8* a, const u8* b, int w, std::size_t n) {
  using R = typename V::reg;
  const R z = V::zero();
  const R wv = V::set16(static_cast<std::int16_t>(w));
  std::size_t i = 0;
  for (; i + V::kBytes <= n; i += V::kBytes) {
    const R x = V::load(a + i), y = V::load(b + i);
    V::store(dst + i, V::pack16(mix16<V>(V::unpacklo8(x, z), V::unpacklo8(y, z), wv),
                                mix16<V>(V::unpackhi8(x, z), V::unpackhi8(y, z), wv)));
  }
  if (i < n) tr::graphics::kernels::scalar::cross_fade(dst + i, a + i, b + i, w, n - i);
}

/// Slots 22 and 23: vectors whose source pixels are all transparent change nothing;
/// all-opaque vectors under slot 22 become the source. Other vectors go pixel by pixel
/// through the scalar formulas (the weight comes from the reciprocal table).
template <class V, bool Constant>
TR_SIMD_TARGET void over(u8* dst, const u8* src, int alpha, std::size_t n) {
  const auto* recip = tr::graphics::kernels::blend_tables().reciprocal;
  const int a = alpha < 0 ? 0 : alpha > 256 ? 256 : alpha;
  std::size_t i = 0;
  for (; i + V::kBytes <= n; i += V::kBytes) {
    __builtin_prefetch(dst + i + kPrefetchAhead, 1);
    const typename V::reg s = V::load(src + i);
    if (all_alpha<V>(s, 0)) continue;
    if constexpr (!Constant) {
      if (all_alpha<V>(s, 255)) {
        V::store(dst + i, s);
        continue;
      }
    }
    for (std::size_t p = i; p < i + V::kBytes; p += 4) {
      if constexpr (Constant) {
        pixel::over_alpha_pixel(dst + p, src + p, dst[p + 3], a, recip);
      } else {
        pixel::over_pixel(dst + p, src + p, dst[p + 3], recip);
      }
    }
  }
  for (; i < n; i += 4) {
    if constexpr (Constant) {
      pixel::over_alpha_pixel(dst + i, src + i, dst[i + 3], a, recip);
    } else {
      pixel::over_pixel(dst + i, src + i, dst[i + 3], recip);
    }
  }
}

template <class V>
TR_SIMD_TARGET void over_opaque(u8* dst, const u8* src, std::size_t n) {
  over<V, false>(dst, src, 256, n);
}

}  // namespace
