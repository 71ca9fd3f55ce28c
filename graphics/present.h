#pragma once
// Presentation of a screen's canvas: the 1:1 copy of the changed rectangle, and the two row
// routines that scale the whole canvas to the displayed size (nearest pixel, and bilinear
// with sharpened fractions). The scaling routines are pure functions over row ranges so
// that they can run as bands on any number of workers and give the same picture.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "graphics/pixel_buffer.h"
#include "platform/platform.h"

namespace tr::graphics {

/// Read-only view of 32-bit BGRA pixels.
struct ConstImage {
  const std::uint8_t* data = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::size_t stride = 0;  // bytes per row
};

/// Writable view of 32-bit BGRA pixels.
struct Image {
  std::uint8_t* data = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::size_t stride = 0;
};

inline ConstImage view(const PixelBuffer& b) { return {b.data.get(), b.width, b.height, b.stride()}; }
inline Image view(PixelBuffer& b) { return {b.data.get(), b.width, b.height, b.stride()}; }

// ---- Nearest pixel (presentation switch off) ----
// Source positions are 16.16 fixed point: step = (source size << 16) / destination size,
// output pixel i samples source pixel (i * step) >> 16. An output row whose source row
// falls outside the image is cleared to zero.

/// Step of the nearest routine along one axis.
constexpr std::uint32_t nearest_step(std::int32_t src, std::int32_t dst) {
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(src) << 16) / static_cast<std::uint64_t>(dst));
}
/// Source index of output pixel i.
constexpr std::int32_t nearest_source(std::int32_t i, std::uint32_t step) {
  return static_cast<std::int32_t>((static_cast<std::uint64_t>(i) * step) >> 16);
}

/// Output rows [y0, y1) of `dst` scaled from the whole of `src` by nearest pixel.
void scale_nearest_rows(const ConstImage& src, const Image& dst, std::int32_t y0, std::int32_t y1);

// ---- Sharpened bilinear (presentation switch on) ----
// The source position of output pixel i is first taken in hundredths of a pixel,
// p100 = i * source size * 100 / destination size, then in 24.8 fixed point,
// p = p100 * 256 / 100 (integer divisions). Its integer part p >> 8 is the left (top)
// texel, the fraction f = p & 255 is sharpened to clamp((f - 128) * 1.25 + 128, 0, 255)
// and the two texels are blended with weights 256 - f' and f' (then >> 8): first the two
// rows horizontally, then the two results vertically. A neighbour beyond the last column
// or row is the last one (edges are clamped).

/// 24.8 fixed-point source position of output pixel i.
constexpr std::int64_t bilinear_position(std::int32_t i, std::int32_t src, std::int32_t dst) {
  const std::int64_t p100 = static_cast<std::int64_t>(i) * src * 100 / dst;
  return p100 * 256 / 100;
}
/// The sharpened fraction: floor((f - 128) * 1.25) + 128, clamped to 0..255.
constexpr std::int32_t sharpen_fraction(std::int32_t f) {
  const std::int32_t v = (((f - 128) * 5) >> 2) + 128;  // >> is a floor: same as the real value truncated
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

/// Output rows [y0, y1) of `dst` scaled from the whole of `src` bilinearly.
void scale_bilinear_rows(const ConstImage& src, const Image& dst, std::int32_t y0, std::int32_t y1);

// ---- Band hand-over ----

/// Runs `job(band)` for band = 0 .. count - 1 and returns when all are done. The graphics
/// subsystem installs its render workers here; without them the bands run one after the
/// other on the calling thread.
using BandRunner = std::function<void(int count, const std::function<void(int band)>& job)>;

/// Scales the whole of `src` into `dst` in `bands` row bands (rows b*H/n .. (b+1)*H/n).
void scale_image(const ConstImage& src, const Image& dst, bool bilinear, int bands, const BandRunner& runner);

// ---- Presenting one screen ----

/// Inclusive rectangle of the layer tree (left, top, right, bottom).
struct InclusiveRect {
  std::int64_t left = 999999999, top = 999999999, right = -999999999, bottom = -999999999;
  bool empty() const { return right < left || bottom < top; }
};

struct PresentTarget {
  platform::WindowId window = platform::kNoWindow;
  std::int32_t out_width = 0;   // output size: the displayed size of the picture
  std::int32_t out_height = 0;
  std::int32_t dst_x = 0;       // where the picture's top-left goes in the client area
  std::int32_t dst_y = 0;       //   (the margins; negative when the picture is cut)
  std::int32_t client_width = 0;   // client area, for clipping a cut picture
  std::int32_t client_height = 0;
  bool bilinear = true;         // the presentation switch
  int bands = 1;
};

/// Shows `canvas` in the target: a canvas of the output size copies only its changed
/// rectangle `update` 1:1; any other size is scaled whole into `out` (reallocated to the
/// output size when needed) and shown from there. Returns 0, or -1 when the output
/// buffer cannot be allocated.
int present_canvas(platform::Backend& backend, const PixelBuffer& canvas, InclusiveRect update,
                   const PresentTarget& target, PixelBuffer& out, const BandRunner& runner);

/// Paints the whole client area of a window black (a screen with nothing to show).
void present_black(platform::Backend& backend, platform::WindowId window, std::int32_t width, std::int32_t height);

}  // namespace tr::graphics
