// Rotation, flip and mirror, mosaic, diffusion, waves, swirl, the content box and margins
// of the image command. Resampling is in fx_resample.cpp.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/fx_geometry.h"

namespace tr::imaging {

namespace {

using i64 = std::int64_t;
using u8 = std::uint8_t;

i64 floor_div(i64 a, i64 b) {
  i64 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
i64 ceil_div(i64 a, i64 b) { return -floor_div(-a, b); }

u8* px(const FxImage& img, i64 x, i64 y) {
  return img.row(static_cast<std::int32_t>(y)) + static_cast<std::size_t>(x) * 4;
}

void copy_px(u8* d, const u8* s) { std::memcpy(d, s, 4); }

// Degrees to radians for the distortions: the single-precision constant of pi / 180.
constexpr float kRadiansPerDegree = 0.017453292f;

// Script values may be huge; offsets beyond this are held at the rectangle anyway.
constexpr double kOffsetLimit = 1e12;

i64 trunc_offset(double v) { return static_cast<i64>(std::clamp(v, -kOffsetLimit, kOffsetLimit)); }

// {x : a + x * k in [lo, hi]} intersected with [first, last]; empty when first > last.
void clip_linear(i64 a, i64 k, i64 lo, i64 hi, i64& first, i64& last) {
  if (k == 0) {
    if (a < lo || a > hi) last = first - 1;
    return;
  }
  i64 from, to;
  if (k > 0) {
    from = ceil_div(lo - a, k);
    to = floor_div(hi - a, k);
  } else {
    from = ceil_div(hi - a, k);
    to = floor_div(lo - a, k);
  }
  first = std::max(first, from);
  last = std::min(last, to);
}

}  // namespace

// ---- Rotation ---------------------------------------------------------------------------

void fx_rotate(const FxImage& src, const FxImage& out, std::int64_t degrees, int routine) {
  const std::int32_t w = src.width, h = src.height;
  for (std::int32_t y = 0; y < out.height; ++y) std::memset(out.row(y), 0, static_cast<std::size_t>(out.width) * 4);
  if (routine != 1 && routine != 2) return;  // an unknown routine leaves a cleared picture
  const i64 a = ((degrees % 360) + 360) % 360;
  const i64 cx = w / 2, cy = h / 2;

  if (routine == 2 && a % 90 == 0) {
    // Quarter turns map pixel centres onto pixel centres: integer arithmetic, exact.
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        const i64 dx = x - cx, dy = y - cy;
        i64 sx = x, sy = y;
        if (a == 90) sx = cx + dy, sy = cy - dx;
        else if (a == 180) sx = cx - dx, sy = cy - dy;
        else if (a == 270) sx = cx - dy, sy = cy + dx;
        if (sx >= 0 && sx < w && sy >= 0 && sy < h) copy_px(px(out, x, y), px(src, sx, sy));
      }
    }
    return;
  }

  const double radians = static_cast<double>(a) * 3.1415926535 / 180.0;
  const i64 c = static_cast<i64>(std::cos(radians) * 65536.0);  // 16.16, truncated
  const i64 s = static_cast<i64>(std::sin(radians) * 65536.0);
  // The source pixel of a position is the nearest one: (p + 0.5) >> 16. It is inside for
  // p in [-0x8000, size * 0x10000 - 0x8001].
  const i64 max_x = i64{w} * 65536 - 32769, max_y = i64{h} * 65536 - 32769;
  for (std::int32_t y = 0; y < h; ++y) {
    const i64 dy = y - cy;
    // Source position of the row's first pixel (dx = -cx); each step right adds (c, -s).
    const i64 sx0 = cx * 65536 - cx * c + dy * s;
    const i64 sy0 = cy * 65536 + cx * s + dy * c;
    u8* d = out.row(y);
    if (routine == 1) {
      i64 sx = sx0, sy = sy0;
      for (std::int32_t x = 0; x < w; ++x, sx += c, sy -= s) {
        if (sx >= -32768 && sx <= max_x && sy >= -32768 && sy <= max_y)
          copy_px(d + x * 4, px(src, (sx + 32768) >> 16, (sy + 32768) >> 16));
      }
      continue;
    }
    // Routine 2: the inside span of the row first, then a copy without checks.
    i64 first = 0, last = w - 1;
    clip_linear(sx0, c, -32768, max_x, first, last);
    clip_linear(sy0, -s, -32768, max_y, first, last);
    i64 sx = sx0 + first * c, sy = sy0 - first * s;
    for (i64 x = first; x <= last; ++x, sx += c, sy -= s) copy_px(d + x * 4, px(src, (sx + 32768) >> 16, (sy + 32768) >> 16));
  }
}

// ---- Flip and mirror ----------------------------------------------------------------------

void fx_flip(const FxImage& src, FxRect r, const FxImage& out) {
  for (std::int32_t y = 0; y < out.height; ++y)
    std::memcpy(out.row(y), px(src, r.x0, r.y1 - y), static_cast<std::size_t>(out.width) * 4);
}

void fx_mirror(const FxImage& src, FxRect r, const FxImage& out) {
  for (std::int32_t y = 0; y < out.height; ++y) {
    u8* d = out.row(y);
    for (std::int32_t x = 0; x < out.width; ++x) copy_px(d + x * 4, px(src, src.width - 1 - x, r.y0 + y));
  }
}

// ---- Mosaic -------------------------------------------------------------------------------

void fx_mosaic(const FxImage& image, int block) {
  if (block < 2) return;
  // Grid lines through the centre: the first block may be cut by the top or left edge.
  auto first_start = [block](std::int32_t size) {
    const std::int32_t o = (size / 2) % block;
    return o == 0 ? 0 : o - block;
  };
  for (std::int32_t by = first_start(image.height); by < image.height; by += block) {
    const std::int32_t y0 = std::max(by, 0), y1 = std::min(by + block, image.height);
    for (std::int32_t bx = first_start(image.width); bx < image.width; bx += block) {
      const std::int32_t x0 = std::max(bx, 0), x1 = std::min(bx + block, image.width);
      i64 sum[3] = {0, 0, 0};
      for (std::int32_t y = y0; y < y1; ++y)
        for (std::int32_t x = x0; x < x1; ++x)
          for (int ch = 0; ch < 3; ++ch) sum[ch] += px(image, x, y)[ch];
      const i64 count = i64{x1 - x0} * (y1 - y0);
      for (std::int32_t y = y0; y < y1; ++y)
        for (std::int32_t x = x0; x < x1; ++x)
          for (int ch = 0; ch < 3; ++ch) px(image, x, y)[ch] = static_cast<u8>(sum[ch] / count);
    }
  }
}

// ---- Diffusion ----------------------------------------------------------------------------

namespace {

// Every order of the four pixels of a block (0 top-left, 1 top-right, 2 bottom-left,
// 3 bottom-right): new pixel j takes the colour of old pixel kOrders[n][j].
constexpr std::array<std::array<std::uint8_t, 4>, 24> kOrders = {{
    {3, 2, 1, 0}, {2, 3, 1, 0}, {3, 1, 2, 0}, {1, 3, 2, 0}, {2, 1, 3, 0}, {1, 2, 3, 0},
    {3, 2, 0, 1}, {2, 3, 0, 1}, {3, 0, 2, 1}, {0, 3, 2, 1}, {2, 0, 3, 1}, {0, 2, 3, 1},
    {3, 1, 0, 2}, {1, 3, 0, 2}, {3, 0, 1, 2}, {0, 3, 1, 2}, {1, 0, 3, 2}, {0, 1, 3, 2},
    {2, 1, 0, 3}, {1, 2, 0, 3}, {2, 0, 1, 3}, {0, 2, 1, 3}, {1, 0, 2, 3}, {0, 1, 2, 3},
}};

void permute_block(const FxImage& image, std::int32_t x, std::int32_t y, std::uint32_t n) {
  u8* p[4] = {px(image, x, y), px(image, x + 1, y), px(image, x, y + 1), px(image, x + 1, y + 1)};
  u8 old[4][3];
  for (int j = 0; j < 4; ++j) std::memcpy(old[j], p[j], 3);
  const auto& order = kOrders[n % 24];
  for (int j = 0; j < 4; ++j) std::memcpy(p[j], old[order[static_cast<std::size_t>(j)]], 3);  // alpha stays
}

}  // namespace

void fx_diffuse(const FxImage& image, int strength, const std::function<std::uint32_t()>& next_random) {
  const int passes = strength / 2;
  for (int k = 0; k < passes; ++k) {
    // A grid from (k, k), top to bottom, left to right; then a grid anchored at the
    // bottom-right corner moved in by k, bottom to top, right to left. Only whole blocks.
    for (std::int32_t y = k; y + 1 < image.height; y += 2)
      for (std::int32_t x = k; x + 1 < image.width; x += 2) permute_block(image, x, y, next_random());
    for (std::int32_t y = image.height - 2 - k; y >= 0; y -= 2)
      for (std::int32_t x = image.width - 2 - k; x >= 0; x -= 2) permute_block(image, x, y, next_random());
  }
}

// ---- Waves and swirl ------------------------------------------------------------------------

void fx_wave(const FxImage& src, FxRect r, const FxImage& out, WaveKind kind, std::int64_t amplitude,
             std::int64_t phase) {
  const double amp = static_cast<double>(amplitude);
  // Offsets depend on the row (horizontal wave) or on the column (vertical wave) only.
  std::vector<i64> by_row(static_cast<std::size_t>(out.height), 0), by_column(static_cast<std::size_t>(out.width), 0);
  if (kind != WaveKind::kVertical)
    for (std::int32_t y = 0; y < out.height; ++y)
      by_row[static_cast<std::size_t>(y)] =
          trunc_offset(amp * std::sin(static_cast<float>(i64{r.y0} + y + phase) * kRadiansPerDegree));
  if (kind != WaveKind::kHorizontal)
    for (std::int32_t x = 0; x < out.width; ++x)
      by_column[static_cast<std::size_t>(x)] =
          trunc_offset(amp * std::cos(static_cast<float>(i64{r.x0} + x + phase) * kRadiansPerDegree));
  // Held inside the rectangle: below its start at the start, beyond its end one short of it.
  auto hold = [](i64 v, std::int32_t lo, std::int32_t hi) -> i64 {
    if (v < lo) return lo;
    if (v > hi) return std::max<i64>(hi - 1, lo);
    return v;
  };
  for (std::int32_t y = 0; y < out.height; ++y) {
    u8* d = out.row(y);
    for (std::int32_t x = 0; x < out.width; ++x) {
      const i64 sx = hold(i64{r.x0} + x + by_row[static_cast<std::size_t>(y)], r.x0, r.x1);
      const i64 sy = hold(i64{r.y0} + y + by_column[static_cast<std::size_t>(x)], r.y0, r.y1);
      copy_px(d + x * 4, px(src, sx, sy));
    }
  }
}

void fx_swirl(const FxImage& src, FxRect r, const FxImage& out, std::int64_t tenths) {
  const std::int32_t w = r.width(), h = r.height();
  const std::int32_t cx = w / 2, cy = h / 2;
  // One angle per whole distance from the centre, falling from the full angle to 0.
  const int steps = static_cast<int>((std::hypot(static_cast<double>(w), static_cast<double>(h)) + 1.0) / 2.0) + 1;
  std::vector<std::int32_t> cos256(static_cast<std::size_t>(steps)), sin256(static_cast<std::size_t>(steps));
  for (int i = 0; i < steps; ++i) {
    const double deg = (static_cast<double>(tenths) / 10.0) * (1.0 - static_cast<double>(i) / steps);
    const double rad = deg * static_cast<double>(kRadiansPerDegree);
    cos256[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::cos(rad) * 256.0);
    sin256[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::sin(rad) * 256.0);
  }
  for (std::int32_t y = 0; y < h; ++y) {
    u8* d = out.row(y);
    for (std::int32_t x = 0; x < w; ++x) {
      const i64 dx = x - cx, dy = y - cy;
      const int step = std::min(static_cast<int>(std::hypot(static_cast<double>(dx), static_cast<double>(dy))), steps - 1);
      const i64 c = cos256[static_cast<std::size_t>(step)], s = sin256[static_cast<std::size_t>(step)];
      const i64 sx = std::clamp<i64>(cx + ((dx * c - dy * s) >> 8), 0, w - 1);
      const i64 sy = std::clamp<i64>(cy + ((dx * s + dy * c) >> 8), 0, h - 1);
      copy_px(d + x * 4, px(src, r.x0 + sx, r.y0 + sy));
    }
  }
}

// ---- Content box and margins ------------------------------------------------------------------

bool fx_content_box(const FxImage& image, int mask, FxRect& box) {
  std::int32_t left = image.width, right = -1, top = image.height, bottom = -1;
  for (std::int32_t y = 0; y < image.height; ++y) {
    const u8* row = image.row(y);
    for (std::int32_t x = 0; x < image.width; ++x) {
      if (row[x * 4 + 3] == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return false;
  box.x0 = (mask & 1) ? left : 0;
  box.x1 = (mask & 2) ? right : image.width - 1;
  box.y1 = (mask & 4) ? bottom : image.height - 1;
  box.y0 = (mask & 8) ? top : 0;
  return true;
}

void fx_margins(const FxImage& src, const FxImage& out, std::int64_t left, std::int64_t top, std::uint32_t fill) {
  for (std::int32_t y = 0; y < out.height; ++y) {
    u8* d = out.row(y);
    const i64 sy = y - top;
    for (std::int32_t x = 0; x < out.width; ++x) {
      const i64 sx = x - left;
      if (sx >= 0 && sx < src.width && sy >= 0 && sy < src.height) copy_px(d + x * 4, px(src, sx, sy));
      else std::memcpy(d + x * 4, &fill, 4);
    }
  }
}

}  // namespace tr::imaging
