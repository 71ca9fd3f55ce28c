#pragma once
// The scalar definition of every blend kernel, one pixel at a time. The scalar routine set
// is made of these templates; the SIMD sets call them for the pixels left over after
// their vector loops, so every set shares one definition of each result.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "graphics/kernels.h"

namespace tr::graphics::kernels::pixel {

using u8 = std::uint8_t;

/// The 64 KiB table of a blend mode 3..18 (row s, column d), null for modes 0..2.
template <int M>
inline const u8* mode_table() {
  if constexpr (M >= 3) {
    return &blend_tables().mode[M - 3][0][0];
  } else {
    return nullptr;
  }
}

/// T(s, d): modes 0..2 directly, the others from their table.
template <int M>
inline int blend_t(const u8* tab, int s, int d) {
  if constexpr (M == 0) {
    return s;
  } else if constexpr (M == 1) {
    return std::min(d + s, 255);
  } else if constexpr (M == 2) {
    return std::max(s - d, 0);
  } else {
    return tab[s * 256 + d];
  }
}

/// Kind 101 at alpha 256: all four bytes become T(s, d); mode 0 copies the row.
template <int M>
void opaque_full(u8* dst, const u8* src, std::size_t n) {
  if constexpr (M == 0) {
    std::memcpy(dst, src, n);
    return;
  }
  const u8* tab = mode_table<M>();
  for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<u8>(blend_t<M>(tab, src[i], dst[i]));
}

/// Kind 101 at alpha 0..255, all four bytes.
template <int M>
void opaque_alpha(u8* dst, const u8* src, int alpha, std::size_t n) {
  const u8* tab = mode_table<M>();
  for (std::size_t i = 0; i < n; ++i) {
    const int s = src[i], d = dst[i];
    int out;
    if constexpr (M == 1) {
      // Add scales the source, not the difference
      out = std::min(255, d + ((alpha * s) >> 8));
    } else if constexpr (M == 8) {
      // Difference divides truncating toward zero
      out = d + ((blend_t<M>(tab, s, d) - d) * alpha) / 256;
    } else {
      out = d + (((blend_t<M>(tab, s, d) - d) * alpha) >> 8);
    }
    dst[i] = static_cast<u8>(out);
  }
}

/// Kind 103 (source A = a). Mode 0 treats all four bytes with
/// (d * (256 - f) + s * (f + 1)) >> 8, f = a at alpha 256 and (alpha * a) >> 8 below;
/// the other modes move the colour bytes towards T by w = a + 1 (alpha 256) or
/// (alpha * (a + 1)) >> 8 and keep A.
template <int M, bool Full>
void alpha_source(u8* dst, const u8* src, int alpha, std::size_t n) {
  const u8* tab = mode_table<M>();
  for (std::size_t i = 0; i < n; i += 4) {
    const int a = src[i + 3];
    if constexpr (M == 0) {
      const int f = Full ? a : (alpha * a) >> 8;
      for (std::size_t k = 0; k < 4; ++k) {
        dst[i + k] = static_cast<u8>((dst[i + k] * (256 - f) + src[i + k] * (f + 1)) >> 8);
      }
    } else {
      const int w = Full ? a + 1 : (alpha * (a + 1)) >> 8;
      for (std::size_t k = 0; k < 3; ++k) {
        const int s = src[i + k], d = dst[i + k];
        dst[i + k] = static_cast<u8>(d + (((blend_t<M>(tab, s, d) - d) * w) >> 8));
      }
    }
  }
}

/// Kind 102: w = weight of the rule pixel's B byte; w > 1 moves the colour bytes.
template <int M>
void opaque_rule(u8* dst, const u8* src, const u8* rule, const RuleWeights& weights,
                 std::size_t n) {
  const u8* tab = mode_table<M>();
  for (std::size_t i = 0; i < n; i += 4) {
    const int w = weights.of(rule[i]);
    if (w <= 1) continue;
    for (std::size_t k = 0; k < 3; ++k) {
      const int s = src[i + k], d = dst[i + k];
      dst[i + k] = static_cast<u8>(d + (((blend_t<M>(tab, s, d) - d) * w) >> 8));
    }
  }
}

/// Kind 104: as kind 102 with the weight times (a + 1) (mode 0: times a), over 65536.
template <int M>
void alpha_rule(u8* dst, const u8* src, const u8* rule, const RuleWeights& weights,
                std::size_t n) {
  const u8* tab = mode_table<M>();
  for (std::size_t i = 0; i < n; i += 4) {
    const int w = weights.of(rule[i]);
    if (w <= 1) continue;
    const int a = src[i + 3];
    const int ww = w * (M == 0 ? a : a + 1);
    for (std::size_t k = 0; k < 3; ++k) {
      const int s = src[i + k], d = dst[i + k];
      dst[i + k] = static_cast<u8>(d + (((blend_t<M>(tab, s, d) - d) * ww) >> 16));
    }
  }
}

/// The blend kernel of (kind, mode, alpha-256 entry) in the scalar set.
template <int Kind, int M, bool Full>
void kernel(u8* dst, const u8* src, const u8* rule, const BlendArgs& args, std::size_t n) {
  if constexpr (Kind == kJobOpaque) {
    if constexpr (Full) {
      opaque_full<M>(dst, src, n);
    } else {
      opaque_alpha<M>(dst, src, args.alpha, n);
    }
  } else if constexpr (Kind == kJobAlpha) {
    alpha_source<M, Full>(dst, src, args.alpha, n);
  } else if constexpr (Kind == kJobOpaqueRule) {
    opaque_rule<M>(dst, src, rule, *args.weights, n);
  } else {
    alpha_rule<M>(dst, src, rule, *args.weights, n);
  }
}

// Source-over onto a destination with its own alpha (slots 22..25).

/// Slot 22 for one pixel, with the destination alpha `da` given.
inline void over_pixel(u8* d, const u8* s, int da, const std::uint16_t (*recip)[256]) {
  const int sa = s[3];
  const int na = da + sa - (da * sa) / 255;
  const int w = recip[na][sa];
  for (int k = 0; k < 3; ++k) d[k] = static_cast<u8>(d[k] + (((s[k] - d[k]) * w) >> 8));
  d[3] = static_cast<u8>(na);
}

/// Slot 23 for one pixel. The colour weight w * alpha is limited to 65536: where the
/// floors make the new alpha small, the product can pass 65536 and would push the colour
/// beyond the source (even out of the byte range); the limit keeps it between d and s.
inline void over_alpha_pixel(u8* d, const u8* s, int da, int alpha,
                             const std::uint16_t (*recip)[256]) {
  const int sa = s[3];
  const int na = da + ((alpha * (sa - (da * sa) / 255)) >> 8);
  const int wa = std::min(recip[na][sa] * alpha, 65536);
  for (int k = 0; k < 3; ++k) d[k] = static_cast<u8>(d[k] + (((s[k] - d[k]) * wa) >> 16));
  d[3] = static_cast<u8>(na);
}

}  // namespace tr::graphics::kernels::pixel

namespace tr::graphics::kernels::pixel {

/// Fills the blend-kernel table and the routine slots that are blend kernels (4..7, 9..20)
/// from a kernel provider: `K<Kind, Mode, Full>::run` is a BlendKernel.
template <template <int, int, bool> class K>
struct SlotFiller {
  template <int Kind, int M, bool Full>
  static void row(u8* d, const u8* s, std::size_t n) {
    const BlendArgs args;
    K<Kind, M, Full>::run(d, s, nullptr, args, n);
  }
  template <int Kind, int M, bool Full>
  static void row_alpha(u8* d, const u8* s, int alpha, std::size_t n) {
    BlendArgs args;
    args.alpha = alpha;
    K<Kind, M, Full>::run(d, s, nullptr, args, n);
  }
  template <int Kind, int M>
  static void row_rule(u8* d, const u8* s, const u8* rule, const RuleWeights& w, std::size_t n) {
    BlendArgs args;
    args.weights = &w;
    K<Kind, M, false>::run(d, s, rule, args, n);
  }

  template <int Kind, int M>
  static void fill_mode(Routines& r) {
    auto& block = r.blend[static_cast<std::size_t>(Kind - kJobOpaque)];
    block[M * 2] = &K<Kind, M, false>::run;
    // Kinds 102 and 104 fold the alpha into the rule weights: both entries are one kernel
    block[M * 2 + 1] =
        (Kind == kJobOpaque || Kind == kJobAlpha) ? &K<Kind, M, true>::run : &K<Kind, M, false>::run;
  }
  template <int Kind, int... M>
  static void fill_kind(Routines& r, std::integer_sequence<int, M...>) {
    (fill_mode<Kind, M>(r), ...);
    r.blend[static_cast<std::size_t>(Kind - kJobOpaque)][38] = nullptr;  // mode 19: no kernel
    r.blend[static_cast<std::size_t>(Kind - kJobOpaque)][39] = nullptr;
  }

  static void fill(Routines& r) {
    using Modes = std::make_integer_sequence<int, kBlendModeCount>;
    fill_kind<kJobOpaque>(r, Modes{});
    fill_kind<kJobOpaqueRule>(r, Modes{});
    fill_kind<kJobAlpha>(r, Modes{});
    fill_kind<kJobAlphaRule>(r, Modes{});
    r.normal_alpha = &row_alpha<kJobOpaque, 0, false>;
    r.normal_src_alpha = &row<kJobAlpha, 0, true>;
    r.normal_src_alpha_scaled = &row_alpha<kJobAlpha, 0, false>;
    r.normal_rule = &row_rule<kJobOpaqueRule, 0>;
    r.add = &row<kJobOpaque, 1, true>;
    r.add_alpha = &row_alpha<kJobOpaque, 1, false>;
    r.add_src_alpha = &row<kJobAlpha, 1, true>;
    r.add_src_alpha_scaled = &row_alpha<kJobAlpha, 1, false>;
    r.subtract = &row<kJobOpaque, 2, true>;
    r.multiply = &row<kJobOpaque, 3, true>;
    r.screen = &row<kJobOpaque, 5, true>;
    r.screen_alpha = &row_alpha<kJobOpaque, 5, false>;
    r.lighten = &row<kJobOpaque, 6, true>;
    r.darken = &row<kJobOpaque, 7, true>;
    r.linear_burn = &row<kJobOpaque, 13, true>;
    r.linear_light = &row<kJobOpaque, 17, true>;
  }
};

/// The scalar kernels as a provider for SlotFiller.
template <int Kind, int M, bool Full>
struct ScalarKernel {
  static void run(u8* dst, const u8* src, const u8* rule, const BlendArgs& args, std::size_t n) {
    kernel<Kind, M, Full>(dst, src, rule, args, n);
  }
};

}  // namespace tr::graphics::kernels::pixel
