/*
 * Turns a screen's canvas into what a window shows and hands it to the backend. present_canvas
 * either passes on the changed rectangle of a canvas that already has the output size, or runs
 * scale_image into the caller's `out` buffer and passes on all of it. In both cases it then clips
 * the result against the client area before calling backend.present. scale_image cuts the output
 * into row bands and runs scale_nearest_rows or scale_bilinear_rows on each band, through the
 * BandRunner when there is more than one. Each band builds its own column table and row cache, so
 * the bands share only the read-only source.
 */
#include "graphics/present.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tr::graphics {
namespace {

// memcpy reads and writes 4 bytes at any address without alignment or aliasing assumptions. The
// pixel stays in native byte order, which the channel-wise blends do not depend on.
inline std::uint32_t load(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// Blends two pixels with weights 256 - w and w, each channel (a * (256 - w) + b * w) >> 8.
// Two channels share one 32-bit product: each partial result stays below 65536, so no
// carry crosses into the neighbouring channel and the result is exact per channel.
inline std::uint32_t lerp_pixel(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
  const std::uint32_t iw = 256 - w;
  const std::uint32_t rb = (((a & 0x00FF00FFu) * iw + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
  const std::uint32_t ag = (((a >> 8) & 0x00FF00FFu) * iw + ((b >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
  return rb | ag;
}

// Vertical blend of two whole rows with one weight. The SSE2 form works on 16-bit lanes:
// every product and sum stays below 65536 exactly as in lerp_pixel, so both forms give
// the same bytes.
void lerp_rows(std::uint8_t* out, const std::uint32_t* top, const std::uint32_t* bottom, std::size_t n, std::uint32_t w) {
  std::size_t x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i wv = _mm_set1_epi16(static_cast<short>(w));
  const __m128i iwv = _mm_set1_epi16(static_cast<short>(256 - w));
  // Each pass handles four pixels (16 bytes); the scalar loop below finishes the last 0..3 pixels.
  // The weights fit 16-bit lanes because w is at most 255 and 256 - w is at most 256.
  for (; x + 4 <= n; x += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x));
    const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), iwv),
                                                    _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), wv)), 8);
    const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), iwv),
                                                    _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), wv)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; x < n; ++x) store(out + x * 4, lerp_pixel(top[x], bottom[x], w));
}

// One sampling step along an axis: the two neighbouring source indices and the blend weight given
// to i1.
struct Tap {
  std::int32_t i0, i1;  // the two source pixels (byte offsets for columns)
  std::uint32_t f;      // sharpened fraction 0..255
};

Tap bilinear_tap(std::int32_t i, std::int32_t src, std::int32_t dst) {
  const std::int64_t p = bilinear_position(i, src, dst);
  // i0 is held at src - 1 and i1 is clamped to it. Example with src 100 and dst 200: i = 199 gives
  // p100 9950, p 25472, i0 99 and f 128, and i1 = min(100, 99) = 99, so the edge texel blends with
  // itself. i = 0 gives f 0, which sharpens to -32 and is clamped to 0.
  const std::int32_t i0 = static_cast<std::int32_t>(std::min<std::int64_t>(p >> 8, src - 1));
  return {i0, std::min(i0 + 1, src - 1), static_cast<std::uint32_t>(sharpen_fraction(static_cast<std::int32_t>(p & 255)))};
}

}  // namespace

// The source columns are computed once per call into `cols`. Each output row then either copies
// the row above it (same source row) or gathers from the source. Example with source height 2 and
// destination height 4: the step is 32768, rows 0..3 sample 0, 0, 1, 1, and rows 1 and 3 are
// memcpy copies.
void scale_nearest_rows(const ConstImage& src, const Image& dst, std::int32_t y0, std::int32_t y1) {
  if (dst.width <= 0 || dst.height <= 0 || y0 >= y1) return;
  if (src.width <= 0 || src.height <= 0) {
    for (std::int32_t y = y0; y < y1; ++y) std::memset(dst.data + y * dst.stride, 0, static_cast<std::size_t>(dst.width) * 4);
    return;
  }
  const std::uint32_t sx = nearest_step(src.width, dst.width);
  const std::uint32_t sy = nearest_step(src.height, dst.height);
  std::vector<std::int32_t> cols(static_cast<std::size_t>(dst.width));
  for (std::int32_t x = 0; x < dst.width; ++x) cols[static_cast<std::size_t>(x)] = nearest_source(x, sx);
  const auto row_bytes = static_cast<std::size_t>(dst.width) * 4;
  // previous starts at -1 in every call, so a band's first row is always gathered. It never copies
  // a row of another band, which may still be in progress on another worker.
  std::int32_t previous = -1;  // source row of the previous output row of this band
  for (std::int32_t y = y0; y < y1; ++y) {
    std::uint8_t* out = dst.data + static_cast<std::size_t>(y) * dst.stride;
    const std::int32_t syi = nearest_source(y, sy);
    if (syi < 0 || syi >= src.height) {
      std::memset(out, 0, row_bytes);
      // A cleared row is never copied; the next row gathers again.
      previous = -1;
      continue;
    }
    if (syi == previous) {
      // Enlarging repeats source rows: the row just made is the same.
      std::memcpy(out, out - dst.stride, row_bytes);
      continue;
    }
    previous = syi;
    const std::uint8_t* in = src.data + static_cast<std::size_t>(syi) * src.stride;
    for (std::int32_t x = 0; x < dst.width; ++x) store(out + x * 4, load(in + static_cast<std::size_t>(cols[static_cast<std::size_t>(x)]) * 4));
  }
}

// Each output pixel is a horizontal blend on two source rows, followed by a vertical blend of
// those two results. Column taps are made once with byte offsets (i0 * 4), so the row loop adds
// them to the row pointer directly.
void scale_bilinear_rows(const ConstImage& src, const Image& dst, std::int32_t y0, std::int32_t y1) {
  if (dst.width <= 0 || dst.height <= 0 || y0 >= y1) return;
  if (src.width <= 0 || src.height <= 0) {
    for (std::int32_t y = y0; y < y1; ++y) std::memset(dst.data + y * dst.stride, 0, static_cast<std::size_t>(dst.width) * 4);
    return;
  }
  const auto w = static_cast<std::size_t>(dst.width);
  std::vector<Tap> cols(w);
  for (std::int32_t x = 0; x < dst.width; ++x) {
    Tap t = bilinear_tap(x, src.width, dst.width);
    cols[static_cast<std::size_t>(x)] = {t.i0 * 4, t.i1 * 4, t.f};
  }
  // Horizontally blended source rows, kept while consecutive output rows share them.
  std::vector<std::uint32_t> rows(2 * w);
  // Source-row indices held by the two slots; -1 marks an empty slot.
  std::int32_t cached[2] = {-1, -1};
  // Returns the horizontally blended source row sy, computing it into a slot on a miss. Source
  // rows never decrease as y rises within a band, so the smaller cached index is the one no later
  // row needs. The row just returned for top is therefore never replaced by the bottom lookup.
  auto horizontal = [&](std::int32_t sy) -> const std::uint32_t* {
    for (int k = 0; k < 2; ++k)
      if (cached[k] == sy) return rows.data() + static_cast<std::size_t>(k) * w;
    // Replace the slot that does not hold the other row in use (the older one).
    const int k = cached[0] < cached[1] ? 0 : 1;
    cached[k] = sy;
    std::uint32_t* h = rows.data() + static_cast<std::size_t>(k) * w;
    const std::uint8_t* in = src.data + static_cast<std::size_t>(sy) * src.stride;
    std::size_t x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Each pass handles two pixels: their four texels are gathered from arbitrary offsets into
    // 16-bit lanes, and lanes 0..3 are weighted by t0.f, lanes 4..7 by t1.f.
    for (; x + 2 <= w; x += 2) {
      const Tap& t0 = cols[x];
      const Tap& t1 = cols[x + 1];
      const __m128i a = _mm_unpacklo_epi8(
          _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(load(in + t0.i0))), _mm_cvtsi32_si128(static_cast<int>(load(in + t1.i0)))), zero);
      const __m128i b = _mm_unpacklo_epi8(
          _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(load(in + t0.i1))), _mm_cvtsi32_si128(static_cast<int>(load(in + t1.i1)))), zero);
      const __m128i wv = _mm_set_epi16(static_cast<short>(t1.f), static_cast<short>(t1.f), static_cast<short>(t1.f),
                                       static_cast<short>(t1.f), static_cast<short>(t0.f), static_cast<short>(t0.f),
                                       static_cast<short>(t0.f), static_cast<short>(t0.f));
      const __m128i iwv = _mm_sub_epi16(_mm_set1_epi16(256), wv);
      const __m128i r = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, iwv), _mm_mullo_epi16(b, wv)), 8);
      // Every lane result is at most 255, so packing does not saturate; the low 8 bytes are the
      // two output pixels.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(h + x), _mm_packus_epi16(r, r));
    }
#endif
    for (; x < w; ++x) {
      const Tap& t = cols[x];
      h[x] = lerp_pixel(load(in + t.i0), load(in + t.i1), t.f);
    }
    return h;
  };
  for (std::int32_t y = y0; y < y1; ++y) {
    const Tap ty = bilinear_tap(y, src.height, dst.height);
    const std::uint32_t* top = horizontal(ty.i0);
    const std::uint32_t* bottom = horizontal(ty.i1);
    std::uint8_t* out = dst.data + static_cast<std::size_t>(y) * dst.stride;
    // With f 0 the blend would return top unchanged. top == bottom happens when the bottom edge
    // clamps i1 to i0 and both lookups return the same slot. In both cases a plain copy gives the
    // same bytes.
    if (ty.f == 0 || top == bottom) {
      std::memcpy(out, top, w * 4);
      continue;
    }
    lerp_rows(out, top, bottom, w, ty.f);
  }
}

void scale_image(const ConstImage& src, const Image& dst, bool bilinear, int bands, const BandRunner& runner) {
  // At most 64 bands and never more bands than rows, so each band gets at least one row. A
  // zero-height output keeps one band, whose routine returns at once.
  bands = std::clamp(bands, 1, 64);
  if (dst.height < bands) bands = std::max(1, dst.height);
  auto job = [&](int b) {
    // 64-bit products keep b * height from overflowing. Example with height 10 and 3 bands: rows
    // 0..3, 3..6 and 6..10.
    const std::int32_t y0 = static_cast<std::int32_t>(static_cast<std::int64_t>(b) * dst.height / bands);
    const std::int32_t y1 = static_cast<std::int32_t>(static_cast<std::int64_t>(b + 1) * dst.height / bands);
    if (bilinear) scale_bilinear_rows(src, dst, y0, y1);
    else scale_nearest_rows(src, dst, y0, y1);
  };
  // The job captures locals by reference, which relies on the runner returning only after all
  // bands finish.
  if (runner && bands > 1) {
    runner(bands, job);
  } else {
    for (int b = 0; b < bands; ++b) job(b);
  }
}

int present_canvas(platform::Backend& backend, const PixelBuffer& canvas, InclusiveRect update,
                   const PresentTarget& t, PixelBuffer& out, const BandRunner& runner) {
  // Nothing to show is not an error; only a failed allocation returns -1.
  if (canvas.empty() || t.window == platform::kNoWindow) return 0;
  const ConstImage* shown = nullptr;
  ConstImage src = view(canvas);
  ConstImage scaled;
  platform::Rect changed;
  if (canvas.width == t.out_width && canvas.height == t.out_height) {
    // 1:1: only the rectangle that composition changed.
    if (update.empty()) return 0;
    // The inclusive update rectangle is clipped to the canvas and turned into the half-open
    // rectangle the backend takes. Example with a 640x480 canvas and update {-5, 2, 700, 10}:
    // changed becomes {0, 2, 640, 11}.
    const std::int64_t l = std::max<std::int64_t>(update.left, 0), tp = std::max<std::int64_t>(update.top, 0);
    const std::int64_t r = std::min<std::int64_t>(update.right, canvas.width - 1);
    const std::int64_t b = std::min<std::int64_t>(update.bottom, canvas.height - 1);
    if (r < l || b < tp) return 0;
    changed = {static_cast<int>(l), static_cast<int>(tp), static_cast<int>(r + 1), static_cast<int>(b + 1)};
    shown = &src;
  } else {
    if (t.out_width <= 0 || t.out_height <= 0) return 0;
    // `out` is kept between calls and reallocated only when the size changes. Scaling rewrites
    // every row, so a reused buffer needs no clearing.
    if (out.width != t.out_width || out.height != t.out_height) {
      if (t.out_width > kMaxImageWidth || !out.allocate(t.out_width, t.out_height)) return -1;
    }
    scale_image(src, view(out), t.bilinear, t.bands, runner);
    scaled = ConstImage{out.data.get(), out.width, out.height, out.stride()};
    changed = {0, 0, out.width, out.height};
    shown = &scaled;
  }
  // A picture larger than the client area (the cover mode) is cut: present only the part
  // that lands inside the client area.
  int dx = t.dst_x, dy = t.dst_y;
  platform::Rect vis = changed;
  // Without a client size, the limit is the picture's own far edge, so only negative margins clip.
  const int cw = t.client_width > 0 ? t.client_width : dx + shown->width;
  const int ch = t.client_height > 0 ? t.client_height : dy + shown->height;
  // vis is in picture coordinates: the client area spans -dx .. cw - dx of the picture. Example
  // with dx -100, cw 800 and picture width 1000: vis spans 100 .. 900.
  vis.left = std::max(vis.left, -dx);
  vis.top = std::max(vis.top, -dy);
  vis.right = std::min(vis.right, cw - dx);
  vis.bottom = std::min(vis.bottom, ch - dy);
  if (vis.right <= vis.left || vis.bottom <= vis.top) return 0;
  // When nothing is cut, the picture goes over as is, with the changed rectangle and the margins.
  if (dx >= 0 && dy >= 0 && vis.left == changed.left && vis.top == changed.top && vis.right == changed.right &&
      vis.bottom == changed.bottom) {
    backend.present(t.window, shown->data, shown->width, shown->height, static_cast<int>(shown->stride), vis, dx, dy);
    return 0;
  }
  // Cut picture: hand over the visible window of it, placed at the client's corner.
  const int ox = std::max(0, -dx), oy = std::max(0, -dy);
  const std::uint8_t* base = shown->data + static_cast<std::size_t>(oy) * shown->stride + static_cast<std::size_t>(ox) * 4;
  // Continuing the example: ox is 100, base starts 100 pixels into each row, vw = min(900, 800) =
  // 800, and sub spans 0 .. 800, placed at x 0. A picture cut only on the right or bottom has ox
  // or oy 0.
  const int vw = std::min(shown->width - ox, cw - std::max(dx, 0));
  const int vh = std::min(shown->height - oy, ch - std::max(dy, 0));
  platform::Rect sub{vis.left - ox, vis.top - oy, vis.right - ox, vis.bottom - oy};
  backend.present(t.window, base, vw, vh, static_cast<int>(shown->stride), sub, std::max(dx, 0), std::max(dy, 0));
  return 0;
}

void present_black(platform::Backend& backend, platform::WindowId window, std::int32_t width, std::int32_t height) {
  if (window == platform::kNoWindow || width <= 0 || height <= 0) return;
  std::vector<std::uint8_t> black(static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height), 0);
  // Only the A byte of each BGRA pixel is set to 255; the colour bytes stay 0.
  for (std::size_t i = 3; i < black.size(); i += 4) black[i] = 255;
  backend.present(window, black.data(), width, height, width * 4, {0, 0, width, height}, 0, 0);
}

}  // namespace tr::graphics
