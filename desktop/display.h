#pragma once
// The size arithmetic of the main window: how the logical screen is fitted into the
// target area under each scale mode, where it sits (the margins), how a resized client
// keeps the logical aspect, and the track sizes of a resizable frame. Pure functions.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tr::desktop {

struct Extent {
  std::int32_t width = 0, height = 0;
  bool operator==(const Extent&) const = default;
};

/// Scale modes (settings): 0 one to one, 1 fit inside keeping the aspect, 2 cover keeping
/// the aspect, 3 stretch.
enum ScaleMode : std::uint8_t { kScaleOneToOne = 0, kScaleFit = 1, kScaleCover = 2, kScaleStretch = 3 };

/// The displayed size of a logical W x H picture in a target TW x TH:
///   fit:     if TH > TW*H/W then TW x TW*H/W, else W*TH/H x TH;
///   cover:   the other choice of the same test;
///   stretch: TW x TH;   one to one: W x H;   any other mode: `previous`.
/// A windowed, maximized window always fits (`maximized_window`). Except in cover mode, a
/// picture larger than the monitor in either direction becomes half the monitor size.
Extent displayed_size(int scale_mode, bool maximized_window, Extent logical, Extent target, Extent previous,
                      Extent monitor);

/// Margins of the picture inside the target: half the differences (negative when cut).
Extent margins(Extent target, Extent displayed);

/// The client size a freely resized window gets (resize handling of screen 0): the raw
/// client is limited to the monitor; when it is wider than the logical aspect the width
/// follows the height (floor(a*ch + 0.5)), otherwise the height follows the width
/// (floor(cw/a + 0.5)). a = W/H (1 when H < 1).
Extent aspect_client(Extent raw_client, Extent logical, Extent monitor);

/// Track sizes (minimum and maximum client) of a resizable screen 0 on a monitor: the
/// largest client of the logical aspect inside the monitor gives m, its smaller side;
/// minimum = (a*q, q) with q = min(W, H)/4, maximum = (a*m, m). Non-client sizes are the
/// platform's business; these are client sizes.
struct TrackSizes {
  Extent minimum, maximum;
};
TrackSizes track_sizes(Extent logical, Extent monitor);

/// Which edge a sizing drag moves.
enum SizingEdge : std::uint8_t {
  kEdgeLeft = 1, kEdgeRight = 2, kEdgeTop = 3, kEdgeTopLeft = 4, kEdgeTopRight = 5, kEdgeBottom = 6,
  kEdgeBottomLeft = 7, kEdgeBottomRight = 8,
};
/// The aspect drag: the dragged client rectangle corrected to keep W/H. A left or right
/// edge sets the height from the width, a top or bottom edge the width from the height,
/// a corner the side that the larger change calls for (rounded to the nearest pixel).
Extent aspect_drag(int edge, Extent start, Extent dragged, Extent logical);

/// Full-screen mode choice with "same aspect ratio" on: among `modes` the smallest whose
/// aspect (w*1000/h) equals the monitor's, that is at least the logical size and has the
/// wanted depth. Returns the monitor size when none qualifies.
struct DisplayMode {
  std::int32_t width = 0, height = 0, bits = 32;
};
Extent choose_fullscreen_mode(const DisplayMode* modes, int count, Extent monitor, Extent logical, int bits);

/// One rectangle of a window shape, one pixel row high: columns [left, right) of row `top`.
struct ShapeRun {
  std::int32_t left = 0, top = 0, right = 0;
  bool operator==(const ShapeRun&) const = default;
};
/// Most rectangles a window shape may have; a picture that needs more gives no shape.
inline constexpr std::size_t kMaxShapeRuns = 1999;
/// The shape of a window from a BGRA picture: row by row from the top, each run of pixels
/// that are not pure black (blue, green and red not all 0; alpha plays no part) is one
/// rectangle. False, with `out` empty, when more than kMaxShapeRuns would be needed.
bool window_shape_runs(const std::uint8_t* bgra, std::int32_t width, std::int32_t height, std::size_t stride,
                       std::vector<ShapeRun>& out);

/// Where a shape's runs lie in the client area: picture pixel x goes to
/// margin + x * displayed / logical (screen 0's scaling; 1:1 when a size is 0). Runs that
/// shrink to nothing are dropped.
struct ShapeRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const ShapeRect&) const = default;
};
std::vector<ShapeRect> scale_shape(const std::vector<ShapeRun>& runs, Extent logical, Extent displayed, Extent margin);

}  // namespace tr::desktop
