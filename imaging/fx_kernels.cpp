// The image command's colour filters, threshold and fills, the scalar row set that defines
// every kernel's result, and the choice of the row set a run uses.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string_view>

#include "graphics/kernels.h"
#include "imaging/fx_kernels.h"
#include "imaging/fx_kernels_impl.h"

namespace tr::imaging {

namespace fx {

namespace scalar {

u8 clamp_byte(int v) { return static_cast<u8>(std::clamp(v, 0, 255)); }

void brightness(u8* dst, const u8* src, std::size_t pixels, int a) {
  const int delta = a - 128;
  for (std::size_t i = 0; i < pixels * 4; i += 4) {
    for (int k = 0; k < 3; ++k) dst[i + k] = clamp_byte(src[i + k] + delta);
    dst[i + 3] = src[i + 3];
  }
}

void saturation(u8* dst, const u8* src, std::size_t pixels, int a) {
  u8* d = dst;
  const u8* s = src;
  const int level = a;
  for (std::size_t i = 0; i < pixels * 4; i += 4) {
    const int gray = (s[i] + s[i + 1] + s[i + 2]) / 3;
    if (level < 128) {
      const int f = 128 - level;
      for (int k = 0; k < 3; ++k) d[i + k] = static_cast<u8>(s[i + k] + (((gray - s[i + k]) * f) >> 7));
    } else {
      // Lower k to the largest factor that keeps all three channels inside 0..255:
      // c + ((c - gray) * k) >> 7 <= 255 needs (c - gray) * k < 128 * (256 - c), and
      // >= 0 needs (gray - c) * k <= 128 * c.
      int k = level - 128;
      for (int j = 0; j < 3; ++j) {
        const int c = s[i + j], dc = c - gray;
        if (dc > 0) k = std::min(k, (128 * (256 - c) - 1) / dc);
        if (dc < 0) k = std::min(k, (128 * c) / -dc);
      }
      for (int j = 0; j < 3; ++j) {
        d[i + j] = static_cast<u8>(s[i + j] + (((s[i + j] - gray) * k) >> 7));
      }
    }
    d[i + 3] = s[i + 3];
  }
}

void negative(u8* dst, const u8* src, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels * 4; i += 4) {
    for (int k = 0; k < 3; ++k) dst[i + k] = static_cast<u8>(255 - src[i + k]);
    dst[i + 3] = src[i + 3];
  }
}

void sepia(u8* dst, const u8* src, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels * 4; i += 4) {
    const std::int32_t y = (117 * src[i] + 601 * src[i + 1] + 306 * src[i + 2]) * 1024;
    // The divisions truncate toward zero, so a negative difference gives 0 like max(0, .).
    dst[i] = static_cast<u8>(std::max(0, (y - 46347025) / (1 << 20)));
    dst[i + 1] = static_cast<u8>(std::max(0, (y - 287585) / (1 << 20)));
    dst[i + 2] = static_cast<u8>(std::min(255, (y + 18748416) >> 20));
    dst[i + 3] = src[i + 3];
  }
}

void threshold(u8* row, std::size_t pixels, int a) {
  for (std::size_t i = 0; i < pixels * 4; i += 4) {
    const u8 v = row[i] + row[i + 1] + row[i + 2] >= 3 * a ? 255 : 0;
    row[i] = row[i + 1] = row[i + 2] = v;
  }
}

void difference(u8* dst, const u8* t, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels * 4; i += 4) {
    if (std::memcmp(dst + i, t + i, 4) == 0) {
      std::memset(dst + i, 0, 4);
    } else {
      std::memcpy(dst + i, t + i, 4);
    }
  }
}

void intersection(u8* dst, const u8* t, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels * 4; i += 4) {
    if (std::memcmp(dst + i, t + i, 4) != 0) std::memset(dst + i, 0, 4);
  }
}

// Box-blur rows (defined in fx_blur.cpp).
void widen(std::uint32_t* lanes, const u8* src, std::size_t pixels);
void column_update(std::uint32_t* sums, const u8* entering, const u8* leaving, std::size_t pixels);
void column_average(u8* dst, const std::uint32_t* sums, std::size_t pixels, std::uint32_t count);
void running_average(u8* dst, const std::uint32_t* lanes, std::size_t pixels, int radius,
                     std::uint32_t count_y);
void copy_alpha(u8* dst, const u8* src, std::size_t pixels);

}  // namespace scalar

const RowSet& scalar_rows() {
  static const RowSet set{"scalar",           &scalar::brightness,     &scalar::saturation, &scalar::negative,
                          &scalar::sepia,     &scalar::threshold,      &scalar::widen,
                          &scalar::column_update, &scalar::column_average,
                          &scalar::running_average, &scalar::copy_alpha,
                          &scalar::difference, &scalar::intersection, nullptr};
  return set;
}

namespace {

std::atomic<const graphics::kernels::Routines*> g_routines{nullptr};

const RowSet& rows_for(const graphics::kernels::Routines& set) {
  const std::string_view name = set.name ? set.name : "";
  if (name == "avx2") {
    if (const RowSet* r = avx2_rows()) return *r;
  }
  if (name == "avx2" || name == "sse2") {
    if (const RowSet* r = sse2_rows()) return *r;
  }
  return scalar_rows();
}

}  // namespace

const graphics::kernels::Routines& active_routines() {
  const graphics::kernels::Routines* set = g_routines.load(std::memory_order_acquire);
  if (!set) {
    set = &graphics::kernels::select_routines(true, true);
    g_routines.store(set, std::memory_order_release);
  }
  return *set;
}

const RowSet& active_rows() { return rows_for(active_routines()); }

}  // namespace fx

void fx_use_routines(const graphics::kernels::Routines& set) {
  fx::g_routines.store(&set, std::memory_order_release);
}

namespace {

using fx::u8;

/// Runs `row(dst_row, src_row, width)` over the rectangle of src into the rectangle-sized out.
/// An empty rectangle (a caller's mistake) draws nothing rather than a huge row.
template <class F>
void filter_rows(const FxImage& src, FxRect r, const FxImage& out, F row) {
  if (r.width() <= 0 || r.height() <= 0) return;
  const std::size_t w = static_cast<std::size_t>(r.width());
  for (std::int32_t y = 0; y < r.height(); ++y) {
    row(out.row(y), src.row(r.y0 + y) + static_cast<std::size_t>(r.x0) * 4, w);
  }
}

u8* rect_row(const FxImage& image, FxRect r, std::int32_t y) {
  return image.row(y) + static_cast<std::size_t>(r.x0) * 4;
}

}  // namespace

void fx_brightness(const FxImage& src, FxRect r, const FxImage& out, int a) {
  // Beyond -256..512 every byte is already 0 or 255, so limiting a changes nothing.
  const int level = std::clamp(a, -256, 512);
  const auto row = fx::active_rows().brightness;
  filter_rows(src, r, out, [&](u8* d, const u8* s, std::size_t n) { row(d, s, n, level); });
}

void fx_saturation(const FxImage& src, FxRect r, const FxImage& out, int a) {
  const int level = std::clamp(a, 0, 256);
  const auto row = fx::active_rows().saturation;
  filter_rows(src, r, out, [&](u8* d, const u8* s, std::size_t n) { row(d, s, n, level); });
}

void fx_colour_balance(const FxImage& src, FxRect r, const FxImage& out, std::uint32_t rgb) {
  // One table per channel. The products are never negative, so the divisions by 128 are
  // shifts by 7: below 128, c - (c * (128 - s)) / 128; above, c + ((255 - c) * (s - 128)) / 128.
  std::array<std::array<u8, 256>, 3> table{};
  for (int k = 0; k < 3; ++k) {
    const int s = static_cast<int>((rgb >> (8 * k)) & 0xFF);  // B is the low byte
    for (int c = 0; c < 256; ++c) {
      int v = c;
      if (s < 128) v = c - ((c * (128 - s)) >> 7);
      if (s > 128) v = c + (((255 - c) * (s - 128)) >> 7);
      table[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)] = static_cast<u8>(v);
    }
  }
  filter_rows(src, r, out, [&](u8* d, const u8* s, std::size_t n) {
    for (std::size_t i = 0; i < n * 4; i += 4) {
      d[i] = table[0][s[i]];
      d[i + 1] = table[1][s[i + 1]];
      d[i + 2] = table[2][s[i + 2]];
      d[i + 3] = s[i + 3];
    }
  });
}

void fx_sepia(const FxImage& src, FxRect r, const FxImage& out) {
  filter_rows(src, r, out, fx::active_rows().sepia);
}

void fx_negative(const FxImage& src, FxRect r, const FxImage& out) {
  filter_rows(src, r, out, fx::active_rows().negative);
}

void fx_threshold(const FxImage& image, FxRect r, int a) {
  // Below 0 every pixel passes and above 256 none does, as at 0 and 256.
  const int level = std::clamp(a, 0, 256);
  const auto row = fx::active_rows().threshold;
  if (r.width() <= 0) return;
  for (std::int32_t y = r.y0; y <= r.y1; ++y) row(rect_row(image, r, y), static_cast<std::size_t>(r.width()), level);
}

void fx_fill_value(const FxImage& image, FxRect r, std::uint32_t value) {
  const auto fill = fx::active_routines().fill32;
  if (r.width() <= 0) return;
  for (std::int32_t y = r.y0; y <= r.y1; ++y) {
    fill(rect_row(image, r, y), static_cast<std::size_t>(r.width()) * 4, value);
  }
}

void fx_fill_colour(const FxImage& image, FxRect r, std::uint32_t rgb) {
  fx_fill_value(image, r, (rgb & 0x00FFFFFFu) | 0xFF000000u);
}

void fx_fill_alpha(const FxImage& image, FxRect r, std::uint8_t a) {
  for (std::int32_t y = r.y0; y <= r.y1; ++y) {
    u8* p = rect_row(image, r, y);
    for (std::int32_t x = 0; x < r.width(); ++x) p[static_cast<std::size_t>(x) * 4 + 3] = a;
  }
}

}  // namespace tr::imaging
