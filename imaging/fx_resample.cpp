// Resampling of the image command: nearest pixel, bilinear, bicubic, sharpened 2 x 2
// supersampling and Lanczos-2. The scalar code defines every result; the SSE2 rows of
// bilinear and method 41 give the same bytes (tests compare them on seeded random images).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/fx_geometry.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define TR_FX_SSE2 1
#endif

namespace tr::imaging {

namespace {

using i64 = std::int64_t;
using u8 = std::uint8_t;

// Script values can be anything; beyond this no position arithmetic can overflow and no
// picture is that large anyway.
constexpr i64 kCoordLimit = i64{1} << 40;

i64 limit(i64 v) { return std::clamp(v, -kCoordLimit, kCoordLimit); }

i64 floor_div(i64 a, i64 b) {
  i64 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::int32_t clamp_index(i64 v, std::int32_t size) {
  return static_cast<std::int32_t>(std::clamp<i64>(v, 0, size - 1));
}

// Linear interpolation of one byte: a + (((b - a) * f) >> 8), f = 0..255 (the cross-fade
// arithmetic of the routine table). Equal to (a * (256 - f) + b * f) >> 8.
inline int lerp(int a, int b, int f) { return a + (((b - a) * f) >> 8); }

// The sharpened fraction of method 41: trunc((f - 128) * 1.25) + 128, held in 0..255.
inline int sharpen(int f) {
  const int v = (f - 128) * 5 / 4 + 128;  // integer division truncates toward zero
  return std::clamp(v, 0, 255);
}

// One interpolation axis entry: the two neighbours (already held inside the image) and
// the weight of the second one.
struct Tap {
  std::int32_t lo = 0, hi = 0;
  std::int32_t f = 0;  // 0..255
};

Tap tap_at(i64 pos256, std::int32_t size, bool sharpened) {
  const i64 base = pos256 >> 8;  // arithmetic shift: floor for negative positions
  const int f = static_cast<int>(pos256 & 255);
  return Tap{clamp_index(base, size), clamp_index(base + 1, size), sharpened ? sharpen(f) : f};
}

// Positions of nearest, bilinear and bicubic: output pixel i of n starts at
// p100 = start + i * span / n, span = the rectangle's extent in hundredths.
i64 position100(i64 start100, i64 span100, std::int32_t i, std::int32_t n) {
  return start100 + floor_div(static_cast<i64>(i) * span100, n);
}
i64 to256(i64 p100) { return floor_div(p100 * 256, 100); }

// Method 41: sub-sample k of 2n along the axis lies at k / (2n - 1) of the span from the
// first pixel's position to the last pixel's, in 1/256 pixel.
i64 subsample256(i64 first100, i64 last100, std::int32_t k, std::int32_t n) {
  const i64 a = to256(first100), b = to256(last100);
  return a + floor_div((b - a) * k, 2 * static_cast<i64>(n) - 1);
}

const u8* pixel(const FxImage& img, std::int32_t x, std::int32_t y) { return img.row(y) + static_cast<std::size_t>(x) * 4; }

// A bilinear sample: horizontal between the two columns on both rows, then vertical.
inline void bilinear_sample(const FxImage& src, const Tap& tx, const Tap& ty, int out[4]) {
  const u8* a = pixel(src, tx.lo, ty.lo);
  const u8* b = pixel(src, tx.hi, ty.lo);
  const u8* c = pixel(src, tx.lo, ty.hi);
  const u8* d = pixel(src, tx.hi, ty.hi);
  for (int ch = 0; ch < 4; ++ch) {
    const int top = lerp(a[ch], b[ch], tx.f);
    const int bottom = lerp(c[ch], d[ch], tx.f);
    out[ch] = lerp(top, bottom, ty.f);
  }
}

// ---- Tables of one call --------------------------------------------------------------

struct Axes {
  std::vector<Tap> x, y;  // per output column / row (method 41: per sub-sample, 2n entries)
};

Axes build_axes(const FxImage& src, const ResampleRect& r, const FxImage& out, int method) {
  Axes ax;
  const i64 x0 = limit(r.x0), x1 = limit(r.x1), y0 = limit(r.y0), y1 = limit(r.y1);
  if (method == kSharpBilinear) {
    ax.x.resize(static_cast<std::size_t>(out.width) * 2);
    ax.y.resize(static_cast<std::size_t>(out.height) * 2);
    for (std::int32_t k = 0; k < out.width * 2; ++k) ax.x[static_cast<std::size_t>(k)] = tap_at(subsample256(x0, x1, k, out.width), src.width, true);
    for (std::int32_t k = 0; k < out.height * 2; ++k) ax.y[static_cast<std::size_t>(k)] = tap_at(subsample256(y0, y1, k, out.height), src.height, true);
    return ax;
  }
  ax.x.resize(static_cast<std::size_t>(out.width));
  ax.y.resize(static_cast<std::size_t>(out.height));
  const i64 spanx = x1 - x0 + 100, spany = y1 - y0 + 100;
  for (std::int32_t i = 0; i < out.width; ++i) {
    const i64 p = position100(x0, spanx, i, out.width);
    ax.x[static_cast<std::size_t>(i)] =
        method == kNearest ? Tap{clamp_index(floor_div(p, 100), src.width), 0, 0} : tap_at(to256(p), src.width, false);
  }
  for (std::int32_t i = 0; i < out.height; ++i) {
    const i64 p = position100(y0, spany, i, out.height);
    ax.y[static_cast<std::size_t>(i)] =
        method == kNearest ? Tap{clamp_index(floor_div(p, 100), src.height), 0, 0} : tap_at(to256(p), src.height, false);
  }
  return ax;
}

// ---- Nearest, bilinear, method 41: scalar rows -----------------------------------------

void nearest_rows(const FxImage& src, const Axes& ax, const FxImage& out, std::int32_t row0, std::int32_t row1) {
  for (std::int32_t y = row0; y < row1; ++y) {
    const u8* s = src.row(ax.y[static_cast<std::size_t>(y)].lo);
    u8* d = out.row(y);
    for (std::int32_t x = 0; x < out.width; ++x) std::memcpy(d + x * 4, s + static_cast<std::size_t>(ax.x[static_cast<std::size_t>(x)].lo) * 4, 4);
  }
}

void bilinear_rows(const FxImage& src, const Axes& ax, const FxImage& out, std::int32_t row0, std::int32_t row1) {
  int v[4];
  for (std::int32_t y = row0; y < row1; ++y) {
    u8* d = out.row(y);
    for (std::int32_t x = 0; x < out.width; ++x) {
      bilinear_sample(src, ax.x[static_cast<std::size_t>(x)], ax.y[static_cast<std::size_t>(y)], v);
      for (int ch = 0; ch < 4; ++ch) d[x * 4 + ch] = static_cast<u8>(v[ch]);
    }
  }
}

void sharp_rows(const FxImage& src, const Axes& ax, const FxImage& out, std::int32_t row0, std::int32_t row1) {
  int s[4][4];
  for (std::int32_t y = row0; y < row1; ++y) {
    u8* d = out.row(y);
    const Tap& ty0 = ax.y[static_cast<std::size_t>(y) * 2];
    const Tap& ty1 = ax.y[static_cast<std::size_t>(y) * 2 + 1];
    for (std::int32_t x = 0; x < out.width; ++x) {
      const Tap& tx0 = ax.x[static_cast<std::size_t>(x) * 2];
      const Tap& tx1 = ax.x[static_cast<std::size_t>(x) * 2 + 1];
      bilinear_sample(src, tx0, ty0, s[0]);
      bilinear_sample(src, tx1, ty0, s[1]);
      bilinear_sample(src, tx0, ty1, s[2]);
      bilinear_sample(src, tx1, ty1, s[3]);
      for (int ch = 0; ch < 4; ++ch) d[x * 4 + ch] = static_cast<u8>((s[0][ch] + s[1][ch] + s[2][ch] + s[3][ch] + 2) >> 2);
    }
  }
}

#if TR_FX_SSE2
// ---- SSE2 rows ------------------------------------------------------------------------
// A sample loads the two neighbouring pixels of a row as eight 16-bit lanes and weighs
// them with (256 - f, f): a * (256 - f) + b * f is at most 255 * 256, so the products
// and their sum fit unsigned 16-bit lanes and >> 8 gives the reference's bytes exactly.
// A column whose neighbours are one clamped pixel p is loaded as (p, p + 1) with weights
// (256, 0), or as (p - 1, p) with (0, 256) at the right edge: the same bytes, and the
// load never leaves the row. Images one pixel wide take the scalar rows.

struct SimdColumn {
  std::int32_t load = 0;  // first of the two loaded pixels
  alignas(16) std::uint16_t w[8];
};

std::vector<SimdColumn> simd_columns(const std::vector<Tap>& taps, std::int32_t width) {
  std::vector<SimdColumn> cols(taps.size());
  for (std::size_t i = 0; i < taps.size(); ++i) {
    const Tap& t = taps[i];
    int load = t.lo, f = t.f;
    if (t.lo == t.hi) {
      if (t.lo + 1 < width) f = 0;
      else {
        load = t.lo - 1;
        f = 256;
      }
    }
    cols[i].load = load;
    for (int k = 0; k < 4; ++k) {
      cols[i].w[k] = static_cast<std::uint16_t>(256 - f);
      cols[i].w[k + 4] = static_cast<std::uint16_t>(f);
    }
  }
  return cols;
}

// Horizontal step on one row: four 16-bit results in the low half.
inline __m128i row_sample(const u8* row, const SimdColumn& c) {
  const __m128i px = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + static_cast<std::size_t>(c.load) * 4)),
                                       _mm_setzero_si128());
  const __m128i t = _mm_mullo_epi16(px, _mm_load_si128(reinterpret_cast<const __m128i*>(c.w)));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_si128(t, 8)), 8);
}

// Vertical step: the top and bottom results weighed by `wy` = (256 - fy) x 4, fy x 4.
inline __m128i column_sample(const u8* top, const u8* bottom, const SimdColumn& c, __m128i wy) {
  const __m128i v = _mm_unpacklo_epi64(row_sample(top, c), row_sample(bottom, c));
  const __m128i t = _mm_mullo_epi16(v, wy);
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_si128(t, 8)), 8);
}

inline __m128i weights_y(int fy) {
  return _mm_set_epi16(static_cast<short>(fy), static_cast<short>(fy), static_cast<short>(fy), static_cast<short>(fy),
                       static_cast<short>(256 - fy), static_cast<short>(256 - fy), static_cast<short>(256 - fy),
                       static_cast<short>(256 - fy));
}

inline void store_pixel(u8* d, __m128i v16) {
  const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(v16, v16));
  std::memcpy(d, &packed, 4);
}

// Two output pixels at a time: the horizontal products of both pixels' neighbour pairs
// are folded together with 64-bit unpacks, so the vertical step weighs two pixels per
// multiply. A row whose vertical fraction is 0 is the top row's result as it is.
void bilinear_rows_sse2(const FxImage& src, const Axes& ax, const std::vector<SimdColumn>& cols, const FxImage& out,
                        std::int32_t row0, std::int32_t row1) {
  const __m128i zero = _mm_setzero_si128();
  auto pair = [&zero](const u8* row, const SimdColumn& c) {
    return _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + static_cast<std::size_t>(c.load) * 4)), zero),
                           _mm_load_si128(reinterpret_cast<const __m128i*>(c.w)));
  };
  auto fold = [](__m128i a, __m128i b) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)), 8);
  };
  // Every column on a whole pixel (integer scale factors): each sample is one pixel of
  // each row, and only the vertical step remains.
  std::vector<std::int32_t> whole;
  whole.reserve(cols.size());
  for (const SimdColumn& c : cols) {
    if (c.w[4] != 0 && c.w[4] != 256) {
      whole.clear();
      break;
    }
    whole.push_back(c.load + (c.w[4] == 256 ? 1 : 0));
  }
  const bool whole_columns = !whole.empty() && static_cast<std::int32_t>(whole.size()) == out.width;
  for (std::int32_t y = row0; y < row1; ++y) {
    const Tap& ty = ax.y[static_cast<std::size_t>(y)];
    const u8* top = src.row(ty.lo);
    const u8* bottom = src.row(ty.hi);
    const bool flat = ty.f == 0 || ty.lo == ty.hi;
    if (whole_columns) {
      u8* d = out.row(y);
      if (flat) {
        for (std::int32_t x = 0; x < out.width; ++x) std::memcpy(d + x * 4, top + static_cast<std::size_t>(whole[static_cast<std::size_t>(x)]) * 4, 4);
        continue;
      }
      const __m128i w_top = _mm_set1_epi16(static_cast<short>(256 - ty.f));
      const __m128i w_bottom = _mm_set1_epi16(static_cast<short>(ty.f));
      for (std::int32_t x = 0; x < out.width; ++x) {
        const std::size_t at = static_cast<std::size_t>(whole[static_cast<std::size_t>(x)]) * 4;
        int a, b;
        std::memcpy(&a, top + at, 4);
        std::memcpy(&b, bottom + at, 4);
        const __m128i v = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(a), zero), w_top),
                                        _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(b), zero), w_bottom));
        store_pixel(d + x * 4, _mm_srli_epi16(v, 8));
      }
      continue;
    }
    const __m128i w_top = _mm_set1_epi16(static_cast<short>(256 - ty.f));
    const __m128i w_bottom = _mm_set1_epi16(static_cast<short>(ty.f));
    u8* d = out.row(y);
    std::int32_t x = 0;
    for (; x + 2 <= out.width; x += 2) {
      const SimdColumn& ca = cols[static_cast<std::size_t>(x)];
      const SimdColumn& cb = cols[static_cast<std::size_t>(x) + 1];
      __m128i v = fold(pair(top, ca), pair(top, cb));
      if (!flat) {
        const __m128i lower = fold(pair(bottom, ca), pair(bottom, cb));
        v = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(v, w_top), _mm_mullo_epi16(lower, w_bottom)), 8);
      }
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x * 4), _mm_packus_epi16(v, v));
    }
    const __m128i wy = weights_y(ty.f);
    for (; x < out.width; ++x) store_pixel(d + x * 4, column_sample(top, bottom, cols[static_cast<std::size_t>(x)], wy));
  }
}

void sharp_rows_sse2(const FxImage& src, const Axes& ax, const std::vector<SimdColumn>& cols, const FxImage& out,
                     std::int32_t row0, std::int32_t row1) {
  const __m128i two = _mm_set1_epi16(2);
  for (std::int32_t y = row0; y < row1; ++y) {
    const Tap& t0 = ax.y[static_cast<std::size_t>(y) * 2];
    const Tap& t1 = ax.y[static_cast<std::size_t>(y) * 2 + 1];
    const u8* top0 = src.row(t0.lo);
    const u8* bottom0 = src.row(t0.hi);
    const u8* top1 = src.row(t1.lo);
    const u8* bottom1 = src.row(t1.hi);
    const __m128i wy0 = weights_y(t0.f), wy1 = weights_y(t1.f);
    u8* d = out.row(y);
    for (std::int32_t x = 0; x < out.width; ++x) {
      const SimdColumn& c0 = cols[static_cast<std::size_t>(x) * 2];
      const SimdColumn& c1 = cols[static_cast<std::size_t>(x) * 2 + 1];
      __m128i sum = _mm_add_epi16(column_sample(top0, bottom0, c0, wy0), column_sample(top0, bottom0, c1, wy0));
      sum = _mm_add_epi16(sum, column_sample(top1, bottom1, c0, wy1));
      sum = _mm_add_epi16(sum, column_sample(top1, bottom1, c1, wy1));
      store_pixel(d + x * 4, _mm_srli_epi16(_mm_add_epi16(sum, two), 2));
    }
  }
}
#endif

// ---- Bicubic --------------------------------------------------------------------------

// The cubic convolution kernel of parameter -1 in 1/256 steps of distance, weights x 256:
// 1 - 2x^2 + |x|^3 up to 1, 4 - 8|x| + 5x^2 - |x|^3 up to 2.
const std::array<std::int32_t, 513>& cubic_table() {
  static const std::array<std::int32_t, 513> table = [] {
    std::array<std::int32_t, 513> t{};
    for (int i = 0; i <= 512; ++i) {
      const double x = i / 256.0;
      const double k = x <= 1.0 ? 1 - 2 * x * x + x * x * x : 4 - 8 * x + 5 * x * x - x * x * x;
      t[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::lround(k * 256.0));
    }
    return t;
  }();
  return table;
}

void bicubic(const FxImage& src, const ResampleRect& r, const FxImage& out) {
  const auto& k = cubic_table();
  const i64 x0 = limit(r.x0), x1 = limit(r.x1), y0 = limit(r.y0), y1 = limit(r.y1);
  const i64 spanx = x1 - x0 + 100, spany = y1 - y0 + 100;
  struct Cubic {
    std::int32_t idx[4];
    std::int32_t w[4];
  };
  auto axis = [&](i64 start, i64 span, std::int32_t n, std::int32_t size) {
    std::vector<Cubic> v(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
      const i64 p = to256(position100(start, span, i, n));
      const i64 base = p >> 8;
      const int f = static_cast<int>(p & 255);
      const int dist[4] = {256 + f, f, 256 - f, 512 - f};
      for (int t = 0; t < 4; ++t) {
        v[static_cast<std::size_t>(i)].idx[t] = clamp_index(base - 1 + t, size);
        v[static_cast<std::size_t>(i)].w[t] = k[static_cast<std::size_t>(dist[t])];
      }
    }
    return v;
  };
  const std::vector<Cubic> cx = axis(x0, spanx, out.width, src.width);
  const std::vector<Cubic> cy = axis(y0, spany, out.height, src.height);
  for (std::int32_t y = 0; y < out.height; ++y) {
    const Cubic& vy = cy[static_cast<std::size_t>(y)];
    u8* d = out.row(y);
    for (std::int32_t x = 0; x < out.width; ++x) {
      const Cubic& vx = cx[static_cast<std::size_t>(x)];
      for (int ch = 0; ch < 4; ++ch) {
        i64 acc = 0;
        for (int j = 0; j < 4; ++j) {
          const u8* row = src.row(vy.idx[j]);
          i64 h = 0;
          for (int i = 0; i < 4; ++i) h += static_cast<i64>(vx.w[i]) * row[vx.idx[i] * 4 + ch];
          acc += h * vy.w[j];
        }
        d[x * 4 + ch] = static_cast<u8>(std::clamp<i64>(floor_div(acc + 32768, 65536), 0, 255));
      }
    }
  }
}

// ---- Lanczos-2 ------------------------------------------------------------------------

struct LanczosTaps {
  std::int32_t first = 0;
  std::vector<std::int32_t> w;
  bool copy = false;  // take source pixel `first` as it is
};

double sinc(double x) {
  constexpr double kPi = static_cast<double>(3.1415927f);
  if (x == 0.0) return 1.0;
  return std::sin(kPi * x) / (kPi * x);
}
double lanczos2(double x) { return std::fabs(x) < 2.0 ? sinc(x) * sinc(x / 2.0) : 0.0; }

// Taps of one axis. One source pixel along the axis is copied to every output pixel, and
// a one-pixel output takes the first source pixel: the scale (d - 1) / (s - 1) would
// otherwise give weights of 0 (a black picture) or divide by zero.
std::vector<LanczosTaps> lanczos_axis(std::int32_t s, std::int32_t d) {
  std::vector<LanczosTaps> taps(static_cast<std::size_t>(d));
  if (s == 1 || d == 1) {
    for (auto& t : taps) t.copy = true;
    return taps;
  }
  const double g = static_cast<double>(d - 1) / static_cast<double>(s - 1);
  for (std::int32_t i = 0; i < d; ++i) {
    const double c = i / g;
    const i64 lo = std::max<i64>(0, static_cast<i64>(std::floor(c - 2.0 / g)));
    const i64 hi = std::min<i64>(s - 1, static_cast<i64>(std::ceil(c + 2.0 / g)));
    LanczosTaps& t = taps[static_cast<std::size_t>(i)];
    t.first = static_cast<std::int32_t>(lo);
    for (i64 k = lo; k <= hi; ++k) t.w.push_back(static_cast<std::int32_t>(lanczos2((c - static_cast<double>(k)) * g) * g * 65536.0));
  }
  return taps;
}

u8 lanczos_value(i64 acc, i64 sum) { return static_cast<u8>(std::clamp<i64>(acc / (1 + sum), 0, 255)); }

void lanczos(const FxImage& src, const FxImage& out) {
  const std::vector<LanczosTaps> tx = lanczos_axis(src.width, out.width);
  const std::vector<LanczosTaps> ty = lanczos_axis(src.height, out.height);
  // Horizontal pass into a work image of output width x source height.
  std::vector<u8> work(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(src.height) * 4);
  for (std::int32_t y = 0; y < src.height; ++y) {
    const u8* s = src.row(y);
    u8* w = work.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) * 4;
    for (std::int32_t x = 0; x < out.width; ++x) {
      const LanczosTaps& t = tx[static_cast<std::size_t>(x)];
      if (t.copy) {
        std::memcpy(w + x * 4, s + static_cast<std::size_t>(t.first) * 4, 4);
        continue;
      }
      for (int ch = 0; ch < 4; ++ch) {
        i64 acc = 0, sum = 0;
        for (std::size_t k = 0; k < t.w.size(); ++k) {
          acc += static_cast<i64>(t.w[k]) * s[(static_cast<std::size_t>(t.first) + k) * 4 + static_cast<std::size_t>(ch)];
          sum += t.w[k];
        }
        w[x * 4 + ch] = lanczos_value(acc, sum);
      }
    }
  }
  for (std::int32_t y = 0; y < out.height; ++y) {
    const LanczosTaps& t = ty[static_cast<std::size_t>(y)];
    u8* d = out.row(y);
    if (t.copy) {
      std::memcpy(d, work.data() + static_cast<std::size_t>(t.first) * static_cast<std::size_t>(out.width) * 4,
                  static_cast<std::size_t>(out.width) * 4);
      continue;
    }
    for (std::int32_t x = 0; x < out.width; ++x) {
      for (int ch = 0; ch < 4; ++ch) {
        i64 acc = 0, sum = 0;
        for (std::size_t k = 0; k < t.w.size(); ++k) {
          const std::size_t row = static_cast<std::size_t>(t.first) + k;
          acc += static_cast<i64>(t.w[k]) * work[(row * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x)) * 4 + static_cast<std::size_t>(ch)];
          sum += t.w[k];
        }
        d[x * 4 + ch] = lanczos_value(acc, sum);
      }
    }
  }
}

void banded_rows(const FxImage& src, const Axes& ax, const FxImage& out, int method, bool simd, std::int32_t row0,
                 std::int32_t row1) {
#if TR_FX_SSE2
  if (simd && src.width > 1 && (method == kBilinear || method == kSharpBilinear)) {
    const std::vector<SimdColumn> cols = simd_columns(ax.x, src.width);
    if (method == kBilinear) bilinear_rows_sse2(src, ax, cols, out, row0, row1);
    else sharp_rows_sse2(src, ax, cols, out, row0, row1);
    return;
  }
#else
  (void)simd;
#endif
  if (method == kNearest) nearest_rows(src, ax, out, row0, row1);
  else if (method == kBilinear) bilinear_rows(src, ax, out, row0, row1);
  else sharp_rows(src, ax, out, row0, row1);
}

}  // namespace

bool resample_method_known(int method) {
  return method == kNearest || method == kBilinear || method == kBicubic || method == kSharpBilinear ||
         method == kLanczos;
}

void fx_resample_rows(const FxImage& src, const ResampleRect& r, const FxImage& out, int method, bool simd,
                      std::int32_t row0, std::int32_t row1) {
  if (src.width <= 0 || src.height <= 0 || out.width <= 0 || out.height <= 0) return;
  if (method == kBicubic) return bicubic(src, r, out);
  if (method == kLanczos) return lanczos(src, out);
  if (!resample_method_known(method)) return;
  const Axes ax = build_axes(src, r, out, method);
  banded_rows(src, ax, out, method, simd, std::max(row0, 0), std::min(row1, out.height));
}

void fx_resample(const FxImage& src, const ResampleRect& r, const FxImage& out, int method, bool simd, int bands,
                 const BandRunner& run) {
  if (src.width <= 0 || src.height <= 0 || out.width <= 0 || out.height <= 0) return;
  if (method == kBicubic) return bicubic(src, r, out);
  if (method == kLanczos) return lanczos(src, out);
  if (!resample_method_known(method)) return;
  // The axis tables are built once and shared by every band; each band writes its rows.
  const Axes ax = build_axes(src, r, out, method);
#if TR_FX_SSE2
  std::vector<SimdColumn> cols;
  const bool use_simd = simd && src.width > 1 && (method == kBilinear || method == kSharpBilinear);
  if (use_simd) cols = simd_columns(ax.x, src.width);
#endif
  bands = std::clamp(bands, 1, std::max(out.height, 1));
  auto job = [&](int band) {
    const std::int32_t y0 = static_cast<std::int32_t>(static_cast<i64>(band) * out.height / bands);
    const std::int32_t y1 = static_cast<std::int32_t>(static_cast<i64>(band + 1) * out.height / bands);
#if TR_FX_SSE2
    if (use_simd) {
      if (method == kBilinear) bilinear_rows_sse2(src, ax, cols, out, y0, y1);
      else sharp_rows_sse2(src, ax, cols, out, y0, y1);
      return;
    }
#endif
    banded_rows(src, ax, out, method, false, y0, y1);
  };
  if (bands > 1 && run) run(bands, job);
  else
    for (int b = 0; b < bands; ++b) job(b);
}

}  // namespace tr::imaging
