/*
 * Reference formulas for per-byte blend modes and the pixel kinds built on them. blend gives the
 * raw mode result T(s, d). opaque, alpha_source and rule_pixel move d toward that result by a
 * weight, and rule_weight supplies the weight rule_pixel uses. over and over_alpha mix colour by
 * source alpha against a destination alpha and write the new alpha. Every weighted step divides
 * with floor_div, so negative differences round down rather than toward zero.
 */
#pragma once
// A direct, slow transcription of the kernel formulas, written apart from the engine's
// kernels so that the tests compare two independent readings of the same rules.

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace kref {

/// Floor division for any sign (what ">>" means on negative numbers).
inline long long floor_div(long long a, long long b) {
  // C++ "/" truncates toward zero, so a nonzero remainder with mixed signs steps the quotient down
  // once: -7/2 gives -3, remainder -1, so the result is -4.
  long long q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

inline int clamp255(long long v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v); }

/// T(s, d) of every blend mode.
inline int blend(int mode, int s, int d) {
  switch (mode) {
    case 0: return s;
    case 1: return d + s > 255 ? 255 : d + s;
    case 2: return s > d ? s - d : 0;
    case 3: return (d * s) / 255;
    case 4:
      // Guards the division below: any nonzero source over a black destination saturates to 255.
      if (d == 0) return s > 0 ? 255 : 0;
      return (255 * s) / d > 255 ? 255 : (255 * s) / d;
    case 5: return s + d - (s * d) / 255;
    case 6: return s > d ? s : d;
    case 7: return s < d ? s : d;
    case 8: return s > d ? s - d : d - s;
    case 9: return clamp255(s + d - 2 * ((s * d) / 255));
    case 10:
      if (d < 128) return (2 * d * s) / 255;
      if (d == 128) return s;
      return clamp255(2 * d - 257 + ((512 - 2 * d) * s) / 255);
    case 11: {
      // s is at most 255, so the divisor is at least 1; s=255 with d=1 gives 256, clamped to 255.
      const int v = (256 * d) / (256 - s);
      return v > 255 ? 255 : v;
    }
    case 12: {
      // The divisor s+1 is at least 1, so s=0 is defined and drives most d values to 0.
      const int v = 255 - (256 * (255 - d)) / (s + 1);
      return v < 0 ? 0 : v;
    }
    case 13: return clamp255(s + d - 255);
    case 14:
      if (s < 128) return (2 * s * d) / 255;
      if (s == 128) return d;
      return clamp255(2 * s - 257 + ((512 - 2 * s) * d) / 255);
    case 15: {
      const double k = 16384.0;
      long long t;
      int shift;
      if (s < 128) {
        t = static_cast<long long>(std::trunc(k - std::sqrt(256.0 - d)));
        shift = 15;
      } else if (d <= 32) {
        t = static_cast<long long>(std::trunc(k - (768.0 - 8.0 * d) * std::sqrt(256.0 - d)));
        shift = 15;
      } else {
        t = static_cast<long long>(std::trunc(k - std::sqrt(256.0 - d)));
        shift = 16;
      }
      return clamp255(d + floor_div((s - 128) * t, 1LL << shift));
    }
    case 16:
      if (s == 0) return 0;
      if (s < 128) {
        const int q = (510 * s - 65025 + 255 * d) / (2 * s);  // C++ "/" truncates toward zero
        return q < 0 ? 0 : q;
      }
      if (s < 255) {
        const int q = (255 * d) / (510 - 2 * s);
        return q > 255 ? 255 : q;
      }
      return 255;
    case 17: return clamp255(2 * s + d - 256);
    case 18:
      if (s > 127) return 2 * s - 255 > d ? 2 * s - 255 : d;
      return 2 * s < d ? 2 * s : d;
  }
  std::abort();
}

/// Kind 101, one byte.
inline int opaque(int mode, int alpha, int s, int d) {
  if (alpha == 256) return blend(mode, s, d);
  // The additive mode scales s itself rather than the difference: alpha=128, s=100, d=50 gives
  // 50+50=100.
  if (mode == 1) return clamp255(d + floor_div(static_cast<long long>(alpha) * s, 256));
  const long long diff = static_cast<long long>(blend(mode, s, d) - d) * alpha;
  // This mode rounds a negative diff toward zero: diff=-100 adds 0 here, where floor_div would add
  // -1.
  if (mode == 8) return static_cast<int>(d + diff / 256);  // truncating toward zero
  return static_cast<int>(d + floor_div(diff, 256));
}

/// Kind 103, one pixel (4 bytes) in place.
inline void alpha_source(int mode, int alpha, const std::uint8_t* s, std::uint8_t* d) {
  const int a = s[3];
  if (mode == 0) {
    // The two weights add to 257, so f=255 with s=255 over d=0 gives 255*256/256=255; this mode
    // also writes the alpha byte, unlike the loop below.
    const int f = alpha == 256 ? a : static_cast<int>(floor_div(alpha * a, 256));
    for (int k = 0; k < 4; ++k) d[k] = static_cast<std::uint8_t>(floor_div(d[k] * (256 - f) + s[k] * (f + 1), 256));
    return;
  }
  // Using a+1 lets a fully opaque source at full alpha reach a weight of 256, the whole
  // difference.
  const int w = alpha == 256 ? a + 1 : static_cast<int>(floor_div(alpha * (a + 1), 256));
  for (int k = 0; k < 3; ++k) {
    d[k] = static_cast<std::uint8_t>(d[k] + floor_div((blend(mode, s[k], d[k]) - d[k]) * w, 256));
  }
}

/// Rule weight of rule value v.
inline int rule_weight(int n, int c, int alpha, int v) {
  long long w;
  if (c == 256) {
    // At c=256 the weight is a hard step: full for v >= 256-n, otherwise nothing.
    w = v >= 256 - n ? 256 : 0;
  } else {
    // The sum can be negative: c=128, n=0, v=0 gives -16384, then -16383 after the +1, which
    // rule_pixel treats as no change.
    w = floor_div(v * c, 2) + n * (floor_div(c, 2) + 1) - 128LL * c;
    if (w > 255) w = 255;
    w += 1;
  }
  return static_cast<int>(floor_div(w * alpha, 256));
}

/// Kind 102 (alpha_src = false) or 104 (true), one pixel in place.
inline void rule_pixel(int mode, bool alpha_src, int w, const std::uint8_t* s, std::uint8_t* d) {
  // Weights of 1 or less leave the pixel untouched.
  if (w <= 1) return;
  const int a = s[3];
  for (int k = 0; k < 3; ++k) {
    const long long diff = blend(mode, s[k], d[k]) - d[k];
    if (!alpha_src) {
      d[k] = static_cast<std::uint8_t>(d[k] + floor_div(diff * w, 256));
    } else {
      // With a per-pixel source alpha the weight is scaled by it too, so the divisor grows from
      // 256 to 65536.
      const long long f = mode == 0 ? static_cast<long long>(w) * a : static_cast<long long>(w) * (a + 1);
      d[k] = static_cast<std::uint8_t>(d[k] + floor_div(diff * f, 65536));
    }
  }
}

/// Source-over (slot 22) with destination alpha da.
inline void over(const std::uint8_t* s, std::uint8_t* d, int da) {
  const int sa = s[3];
  // da=128, sa=128 gives na=192 and w=256*128/192=170.
  const int na = da + sa - (da * sa) / 255;
  const int w = na == 0 ? 0 : (256 * sa) / na;
  for (int k = 0; k < 3; ++k) d[k] = static_cast<std::uint8_t>(d[k] + floor_div((s[k] - d[k]) * w, 256));
  d[3] = static_cast<std::uint8_t>(na);
}

/// Slot 23 with destination alpha da and constant alpha; the colour factor w * alpha is
/// held at 65536 at most.
inline void over_alpha(const std::uint8_t* s, std::uint8_t* d, int da, int alpha) {
  const int sa = s[3];
  const int na = da + static_cast<int>(floor_div(alpha * (sa - (da * sa) / 255), 256));
  // Both alphas zero leave colour unchanged instead of dividing by zero.
  const long long w = na == 0 ? 0 : (256 * sa) / na;
  long long f = w * alpha;
  // The cap keeps f/65536 at most 1, so colour never passes the source value.
  if (f > 65536) f = 65536;
  for (int k = 0; k < 3; ++k) d[k] = static_cast<std::uint8_t>(d[k] + floor_div((s[k] - d[k]) * f, 65536));
  d[3] = static_cast<std::uint8_t>(na);
}

}  // namespace kref
