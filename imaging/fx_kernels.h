#pragma once
// Pixel kernels of the image command (LAYERFX): colour filters, fills, box blurs,
// shadows and the composition operations. The command (imaging/layerfx*.cpp) resolves
// layers, checks arguments and clamps rectangles; these routines only see images.
//
// Every routine has a scalar form, which defines the result, and may have SSE2/AVX2
// forms that give the same bytes. The SIMD forms are used unless TR_DISABLE_SIMD says
// otherwise, exactly as for the composition kernels of graphics/kernels.h.

#include <cstddef>
#include <cstdint>

namespace tr::graphics::kernels {
struct Routines;
}

namespace tr::imaging {

/// Chooses the routine set the kernels work with: the composition kernels draw with its
/// slots 8 and 22..25, and the image kernels use their own forms of the same width
/// (scalar, SSE2 or AVX2). The command passes the set start-up selected, so composing here
/// gives the bytes composition gives. Until it is called, the kernels use
/// graphics::kernels::select_routines(true, true) (which honours TR_DISABLE_SIMD).
void fx_use_routines(const graphics::kernels::Routines& set);

/// A 32-bit image, bytes B, G, R, A (not premultiplied), `width * 4` bytes a row, rows
/// top to bottom. The view does not own its pixels.
struct FxImage {
  std::uint8_t* pixels = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;

  std::uint8_t* row(std::int32_t y) const {
    return pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
  }
};

/// A rectangle with inclusive corners that lies inside its image (0 <= x0 <= x1 < width,
/// likewise for y). The command clamps it before calling a kernel.
struct FxRect {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  std::int32_t width() const { return x1 - x0 + 1; }
  std::int32_t height() const { return y1 - y0 + 1; }
};

// ---------------------------------------------------------------------------------------
// Colour filters: read the rectangle `r` of `src` and write it to `out`, whose size is
// the rectangle's (out.width == r.width(), out.height == r.height()). Every output alpha
// is the alpha of the same source pixel. `out` never aliases `src`.

/// B, G, R become clamp(c + a - 128); a = 0..256.
void fx_brightness(const FxImage& src, FxRect r, const FxImage& out, int a);
/// Toward grey below 128, away from grey (hue kept) above; a = 0..256.
void fx_saturation(const FxImage& src, FxRect r, const FxImage& out, int a);
/// Per-channel balance from `rgb` = 0xRRGGBB (0x808080 leaves pixels unchanged).
void fx_colour_balance(const FxImage& src, FxRect r, const FxImage& out, std::uint32_t rgb);
void fx_sepia(const FxImage& src, FxRect r, const FxImage& out);
/// B, G, R become 255 - c.
void fx_negative(const FxImage& src, FxRect r, const FxImage& out);

// ---------------------------------------------------------------------------------------
// In-place operations on a full-size image: only the pixels inside `r` change.

/// B, G, R become 255 when B + G + R >= 3 * a, else 0; alpha unchanged.
void fx_threshold(const FxImage& image, FxRect r, int a);
/// Low 24 bits of `rgb` (0xRRGGBB) with alpha 255.
void fx_fill_colour(const FxImage& image, FxRect r, std::uint32_t rgb);
/// Every alpha byte becomes `a`.
void fx_fill_alpha(const FxImage& image, FxRect r, std::uint8_t a);
/// Every pixel becomes the 32-bit value `value` (little-endian: B is its low byte).
void fx_fill_value(const FxImage& image, FxRect r, std::uint32_t value);

// ---------------------------------------------------------------------------------------
// Box blurs and shadows: read the rectangle `r` of `src`, write the rectangle-sized `out`.
// The averaging window is clipped to the rectangle (only pixels inside it are counted).
// `radius` is taken into 1..256 (the command maps 0 to 1 and allows at most 256). Cost per
// pixel does not depend on the radius (running sums). Every average is the window's sum
// divided by the number of pixels counted, truncated (rounded down: sums are never
// negative); kBoth divides the two-dimensional sum once, kTwoPass truncates after each pass.

enum class BlurKind {
  kBoth,        // (2r + 1) x (2r + 1) window
  kHorizontal,  // 2r + 1 pixels of the row
  kVertical,    // 2r + 1 pixels of the column
  kTwoPass,     // horizontal into a work image, then vertical
};

/// Averages B, G, R, and A as well when `alpha_used` is set (else alpha is copied).
void fx_box_blur(const FxImage& src, FxRect r, const FxImage& out, int radius, BlurKind kind,
                 bool alpha_used);
/// The alpha channel blurred in both directions (always, whatever the alpha-used flag);
/// B, G, R set to `rgb` (0xRRGGBB; 0 gives the black shadow).
void fx_shadow(const FxImage& src, FxRect r, const FxImage& out, int radius, std::uint32_t rgb);

// ---------------------------------------------------------------------------------------
// Composition. `target` is drawn placed at (x, y) of the receiving image; only the
// intersection is touched. Opacities are the layers' opacity values (0..256; 256 full;
// others are taken into that range). The other images read (`result` and `rule` of the
// transitions) are read at the target's own coordinates: target pixel (tx, ty) meets their
// pixel (tx, ty) and lands on (x + tx, y + ty). Where they are smaller than the drawn area,
// the area is cut to them too; nothing outside any image is read or written.

/// Source-over of `target` into `result` (routine slot 22 at full opacity, slot 23 with
/// the constant opacity otherwise).
void fx_compose(const FxImage& target, int target_opacity, const FxImage& result, int x, int y);
/// The same with both opacities: the result's own opacity scales the result's alpha and
/// the target's opacity is the constant alpha of the drawing (slot 24 with the result's
/// opacity at full target opacity, else slot 25 with (result opacity, target opacity)).
void fx_compose_both(const FxImage& target, int target_opacity, const FxImage& result,
                     int result_opacity, int x, int y);
/// Cross-fade of `target` (T) and `result` (R) into `out`: all four bytes become
/// T + (((R - T) * w) >> 8) with w = a + 1 taken into 0..256 (routine slot 8).
void fx_cross_fade(const FxImage& target, const FxImage& result, const FxImage& out, int x, int y,
                   int a);
/// Rule transition from `result` (R) to `target` (T) through the B byte of `rule` into
/// `out`; a = progress value (above 255 taken as 255, 0 and below copy T), b = sharpness
/// (the rule weights of graphics::kernels::build_rule_weights at alpha 256; 256 is a hard
/// threshold). Weight w > 1 gives R - ((w * (R - T)) >> 8) on all four bytes, else R.
void fx_rule_transition(const FxImage& target, const FxImage& result, const FxImage& rule,
                        const FxImage& out, int x, int y, int a, int b);
/// Result pixels equal to the target's become 0, others take the target's.
void fx_difference(const FxImage& target, const FxImage& result, int x, int y);
/// Result pixels equal to the target's keep it, others become 0.
void fx_intersection(const FxImage& target, const FxImage& result, int x, int y);

}  // namespace tr::imaging
