#pragma once
// Geometry and resampling operations of the image command (LAYERFX): resampling by five
// methods, rotation, flip and mirror, mosaic, diffusion, waves, swirl, the content box and
// margins. Like the kernels of imaging/fx_kernels.h these routines only see images; the
// command resolves layers, checks arguments and owns the buffers.
//
// Every routine writes an output image that never aliases its source. Resampling methods
// 21 (bilinear) and 41 (sharpened supersampling) have SSE2 row paths that give the same
// bytes as the scalar reference; `simd` = false forces the reference.

#include <cstdint>
#include <functional>

#include "imaging/fx_kernels.h"

namespace tr::imaging {

/// Runs `job(band)` for band = 0 .. bands - 1 and returns when all are done (the render
/// workers' hand-over, or a plain loop).
using BandRunner = std::function<void(int bands, const std::function<void(int band)>& job)>;

/// Source rectangle of a resampling in hundredths of a pixel: (x0, y0) is the top-left
/// pixel, (x1, y1) the bottom-right pixel, both inclusive ((0, 0)-(99 * 100, 49 * 100)
/// is the whole of a 100 x 50 image). It may reach outside the image: samples beyond the
/// edges repeat the edge pixels.
struct ResampleRect {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

/// Resampling methods (the method numbers scripts select).
enum ResampleMethod : int {
  kNearest = 10,
  kBilinear = 21,
  kBicubic = 31,
  kSharpBilinear = 41,  // 2 x 2 supersampled bilinear with sharpened fractions
  kLanczos = 51,        // Lanczos-2 over the whole source (the rectangle is not used)
};

/// True for the method numbers above. Other numbers leave the output as it was.
bool resample_method_known(int method);

/// Scales `r` of `src` to the whole of `out`. Nearest, bilinear and method 41 split the
/// output rows into `bands` bands run through `run` (null: on the calling thread).
void fx_resample(const FxImage& src, const ResampleRect& r, const FxImage& out, int method, bool simd,
                 int bands = 1, const BandRunner& run = {});

/// Output rows [row0, row1) of a resampling (one band). Bicubic and Lanczos ignore the
/// row range and write the whole output.
void fx_resample_rows(const FxImage& src, const ResampleRect& r, const FxImage& out, int method, bool simd,
                      std::int32_t row0, std::int32_t row1);

/// Rotates the whole of `src` clockwise by `degrees` about (width / 2, height / 2) into
/// `out` (same size), nearest pixel, 16.16 fixed point; pixels whose source lies outside
/// become 0. `routine` 1 checks every pixel, 2 clips each row to its inside span first and
/// copies multiples of 90 degrees exactly; both give the same bytes at every other angle.
/// Any other routine clears `out`.
void fx_rotate(const FxImage& src, const FxImage& out, std::int64_t degrees, int routine);

/// Vertical flip of the rectangle: out(x, y) = src(r.x0 + x, r.y1 - y). `out` is r-sized.
void fx_flip(const FxImage& src, FxRect r, const FxImage& out);
/// Horizontal mirror: out(x, y) = src(width - 1 - x, r.y0 + y) with the layer width.
/// `out` is r-sized.
void fx_mirror(const FxImage& src, FxRect r, const FxImage& out);

/// Mosaic of the whole image in place: blocks of `block` x `block` pixels on a grid whose
/// lines pass through (width / 2, height / 2); each block's B, G, R become its averages
/// over the pixels inside the image, alpha stays. A block size below 2 changes nothing.
void fx_mosaic(const FxImage& image, int block);

/// Diffusion of the whole image in place: `strength` / 2 passes of 2 x 2 block colour
/// permutations, each block's order drawn from `next_random` (modulo 24).
void fx_diffuse(const FxImage& image, int strength, const std::function<std::uint32_t()>& next_random);

enum class WaveKind { kHorizontal, kVertical, kBoth };

/// Waves: out(x - r.x0, y - r.y0) takes the source pixel displaced by
/// trunc(amplitude * sin((y + phase) deg)) columns (horizontal) and/or
/// trunc(amplitude * cos((x + phase) deg)) rows (vertical), held inside `r`.
void fx_wave(const FxImage& src, FxRect r, const FxImage& out, WaveKind kind, std::int64_t amplitude,
             std::int64_t phase);

/// Swirl of the rectangle about its centre by `tenths` tenths of a degree at the centre,
/// falling linearly to 0 at the rim. `out` is r-sized.
void fx_swirl(const FxImage& src, FxRect r, const FxImage& out, std::int64_t tenths);

/// The box of pixels with non-zero alpha, with the edges whose `mask` bit is clear kept
/// at the image edge (1 left, 2 right, 4 bottom, 8 top). False when no pixel has alpha.
bool fx_content_box(const FxImage& image, int mask, FxRect& box);

/// Margins: `out` is (left + right + width) x (top + bottom + height), filled with `fill`,
/// with `src` placed at (left, top) (negative margins cut).
void fx_margins(const FxImage& src, const FxImage& out, std::int64_t left, std::int64_t top,
                std::uint32_t fill);

}  // namespace tr::imaging
