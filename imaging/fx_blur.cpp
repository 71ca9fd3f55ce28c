// Box blurs and shadows with running sums: every output pixel costs the same whatever the
// radius. Each average is the window's sum divided by the number of pixels the window
// holds inside the rectangle, truncated (the sums are never negative, so truncation is
// rounding down). The blur in both directions divides the two-dimensional sum once; the
// two-pass blur truncates after the horizontal pass and again after the vertical one.

#include <algorithm>
#include <vector>

#include "imaging/fx_kernels.h"
#include "imaging/fx_kernels_impl.h"

namespace tr::imaging {

namespace fx::scalar {

void widen(std::uint32_t* lanes, const u8* src, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels * 4; ++i) lanes[i] = src[i];
}

void column_update(std::uint32_t* sums, const u8* entering, const u8* leaving, std::size_t pixels) {
  if (entering) {
    for (std::size_t i = 0; i < pixels * 4; ++i) sums[i] += entering[i];
  }
  if (leaving) {
    for (std::size_t i = 0; i < pixels * 4; ++i) sums[i] -= leaving[i];
  }
}

void column_average(u8* dst, const std::uint32_t* sums, std::size_t pixels, std::uint32_t count) {
  for (std::size_t i = 0; i < pixels * 4; ++i) dst[i] = static_cast<u8>(sums[i] / count);
}

void running_average(u8* dst, const std::uint32_t* lanes, std::size_t pixels, int radius,
                     std::uint32_t count_y) {
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(pixels);
  const std::ptrdiff_t r = radius;
  std::uint32_t sum[4] = {0, 0, 0, 0};
  for (std::ptrdiff_t i = 0; i <= std::min(r, n - 1); ++i) {
    for (int k = 0; k < 4; ++k) sum[k] += lanes[i * 4 + k];
  }
  for (std::ptrdiff_t x = 0; x < n; ++x) {
    const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(x - r, 0), hi = std::min(x + r, n - 1);
    const std::uint32_t count = static_cast<std::uint32_t>(hi - lo + 1) * count_y;
    for (int k = 0; k < 4; ++k) dst[x * 4 + k] = static_cast<u8>(sum[k] / count);
    if (x + r + 1 < n) {
      for (int k = 0; k < 4; ++k) sum[k] += lanes[(x + r + 1) * 4 + k];
    }
    if (x - r >= 0) {
      for (int k = 0; k < 4; ++k) sum[k] -= lanes[(x - r) * 4 + k];
    }
  }
}

void copy_alpha(u8* dst, const u8* src, std::size_t pixels) {
  for (std::size_t i = 3; i < pixels * 4; i += 4) dst[i] = src[i];
}

}  // namespace fx::scalar

namespace {

using fx::u8;

/// Rows of a rectangle as a plain image of its size.
struct Rows {
  const u8* base;
  std::size_t stride;
  const u8* operator()(std::int32_t y) const { return base + static_cast<std::size_t>(y) * stride; }
};

/// Number of indices of i - r .. i + r inside 0 .. n - 1.
std::uint32_t window_count(std::int32_t i, std::int32_t r, std::int32_t n) {
  return static_cast<std::uint32_t>(std::min(i + r, n - 1) - std::max(i - r, 0) + 1);
}

/// Vertical running sums down the columns: calls `emit(y, sums, count_y)` for each row
/// with the sums of rows y - r .. y + r.
template <class Emit>
void column_pass(const fx::RowSet& set, Rows src, std::int32_t w, std::int32_t h, std::int32_t r,
                 Emit emit) {
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(w) * 4, 0);
  const std::size_t n = static_cast<std::size_t>(w);
  for (std::int32_t y = 0; y <= std::min(r, h - 1); ++y) set.column_update(sums.data(), src(y), nullptr, n);
  for (std::int32_t y = 0; y < h; ++y) {
    emit(y, sums.data(), window_count(y, r, h));
    const u8* entering = y + r + 1 < h ? src(y + r + 1) : nullptr;
    const u8* leaving = y - r >= 0 ? src(y - r) : nullptr;
    if (entering || leaving) set.column_update(sums.data(), entering, leaving, n);
  }
}

void blur(const fx::RowSet& set, const FxImage& src, FxRect r, const FxImage& out, int radius,
          BlurKind kind, bool alpha_used) {
  const std::int32_t w = r.width(), h = r.height();
  if (w <= 0 || h <= 0) return;
  // The command allows radii up to 256; the running sums and the exact quotients of the
  // SIMD forms are sized for that (sums below 2^26).
  const std::int32_t rad = std::clamp(radius, 1, 256);
  const std::size_t n = static_cast<std::size_t>(w);
  const Rows in{src.row(r.y0) + static_cast<std::size_t>(r.x0) * 4, static_cast<std::size_t>(src.width) * 4};
  auto keep_alpha = [&](std::int32_t y) {
    if (!alpha_used) set.copy_alpha(out.row(y), in(y), n);
  };
  switch (kind) {
    case BlurKind::kBoth:
      column_pass(set, in, w, h, rad, [&](std::int32_t y, const std::uint32_t* sums, std::uint32_t count_y) {
        set.running_average(out.row(y), sums, n, rad, count_y);
        keep_alpha(y);
      });
      break;
    case BlurKind::kVertical:
      column_pass(set, in, w, h, rad, [&](std::int32_t y, const std::uint32_t* sums, std::uint32_t count_y) {
        set.column_average(out.row(y), sums, n, count_y);
        keep_alpha(y);
      });
      break;
    case BlurKind::kHorizontal: {
      std::vector<std::uint32_t> lanes(n * 4);
      for (std::int32_t y = 0; y < h; ++y) {
        set.widen(lanes.data(), in(y), n);
        set.running_average(out.row(y), lanes.data(), n, rad, 1);
        keep_alpha(y);
      }
      break;
    }
    case BlurKind::kTwoPass: {
      std::vector<u8> work(n * 4 * static_cast<std::size_t>(h));
      std::vector<std::uint32_t> lanes(n * 4);
      for (std::int32_t y = 0; y < h; ++y) {
        set.widen(lanes.data(), in(y), n);
        set.running_average(work.data() + n * 4 * static_cast<std::size_t>(y), lanes.data(), n, rad, 1);
      }
      column_pass(set, Rows{work.data(), n * 4}, w, h, rad,
                  [&](std::int32_t y, const std::uint32_t* sums, std::uint32_t count_y) {
                    set.column_average(out.row(y), sums, n, count_y);
                    keep_alpha(y);
                  });
      break;
    }
  }
}

}  // namespace

void fx_box_blur(const FxImage& src, FxRect r, const FxImage& out, int radius, BlurKind kind,
                 bool alpha_used) {
  blur(fx::active_rows(), src, r, out, radius, kind, alpha_used);
}

void fx_shadow(const FxImage& src, FxRect r, const FxImage& out, int radius, std::uint32_t rgb) {
  // The colour bytes are averaged with the alpha and then overwritten: the row forms
  // average all four lanes at the cost of one.
  blur(fx::active_rows(), src, r, out, radius, BlurKind::kBoth, true);
  const u8 b = static_cast<u8>(rgb), g = static_cast<u8>(rgb >> 8), red = static_cast<u8>(rgb >> 16);
  for (std::int32_t y = 0; y < r.height(); ++y) {
    u8* p = out.row(y);
    for (std::int32_t x = 0; x < r.width(); ++x, p += 4) {
      p[0] = b;
      p[1] = g;
      p[2] = red;
    }
  }
}

}  // namespace tr::imaging
