/*
 * Computes the main window's size arithmetic from plain extents, with no shared state. It fits a
 * logical picture into a target under a scale mode, centres it, and keeps client sizes at the
 * logical aspect during resizes and drags. It also picks a matching full-screen mode. A BGRA
 * picture becomes per-row runs, and scale_shape then places those runs in the client area using
 * the displayed size and margins computed here.
 */
#include "desktop/display.h"

#include <algorithm>
#include <cmath>

namespace tr::desktop {

Extent displayed_size(int mode, bool maximized_window, Extent l, Extent t, Extent previous, Extent monitor) {
  // Forcing fit happens before the zero-size check, so a maximized window with an empty logical
  // size also returns `previous`.
  if (maximized_window) mode = kScaleFit;
  // 64-bit copies keep products such as TW * H from overflowing 32 bits before the division.
  const std::int64_t W = l.width, H = l.height, TW = t.width, TH = t.height;
  Extent d = previous;
  // Only fit and cover divide by W or H; stretch and one to one go on with an empty logical size.
  if ((mode == kScaleFit || mode == kScaleCover) && (W <= 0 || H <= 0)) return previous;
  switch (mode) {
    case kScaleFit:
    case kScaleCover: {
      // The picture is TW wide exactly when the target is relatively taller than the picture.
      const bool full_width = TH > TW * H / W;
      // Example: logical 640x480 in target 800x800: 800*480/640 = 600 < 800, so full_width; fit
      // gives 800x600, cover gives 640*800/480 = 1066 x 800.
      if (full_width == (mode == kScaleFit)) {
        d = {static_cast<std::int32_t>(TW), static_cast<std::int32_t>(TW * H / W)};
      } else {
        d = {static_cast<std::int32_t>(W * TH / H), static_cast<std::int32_t>(TH)};
      }
      break;
    }
    case kScaleStretch: d = t; break;
    case kScaleOneToOne: d = l; break;
    default: return previous;
  }
  // Cover may exceed the monitor because its picture is meant to be cut. For example, one to one
  // 3000x2000 on a 1920x1080 monitor becomes 960x540.
  if (mode != kScaleCover && (d.width > monitor.width || d.height > monitor.height)) {
    d = {monitor.width / 2, monitor.height / 2};
  }
  return d;
}

Extent margins(Extent target, Extent displayed) {
  // Integer division truncates toward zero: target 800, displayed 1066 gives -133.
  return {(target.width - displayed.width) / 2, (target.height - displayed.height) / 2};
}

Extent aspect_client(Extent raw, Extent l, Extent monitor) {
  // Example: logical 640x480 (a = 1.333), raw 1000x600 on a large monitor: m = 1.667 > a, so cw =
  // floor(800 + 0.5) = 800, giving 800x600.
  const double a = l.height < 1 ? 1.0 : static_cast<double>(l.width) / l.height;
  std::int32_t cw = std::min(monitor.width, raw.width);
  std::int32_t ch = std::min(monitor.height, raw.height);
  const double m = ch == 0 ? 1.0 : static_cast<double>(cw) / ch;
  if (m > a) cw = static_cast<std::int32_t>(std::floor(a * ch + 0.5));
  else ch = static_cast<std::int32_t>(std::floor(cw / a + 0.5));
  return {cw, ch};
}

TrackSizes track_sizes(Extent l, Extent monitor) {
  TrackSizes t;
  if (l.width <= 0 || l.height <= 0) return t;
  const double a = static_cast<double>(l.width) / l.height;
  double bw, bh;
  // Picks the side the monitor limits. Example: monitor 1920x1080, logical 640x480: 1920/a = 1440
  // > 1080, so the box is 1440x1080, m = 1080, q = 120, minimum 160x120, maximum 1440x1080.
  if (monitor.height < monitor.width / a) {
    bw = a * monitor.height;
    bh = monitor.height;
  } else {
    bw = monitor.width;
    bh = monitor.width / a;
  }
  const double m = std::min(bw, bh);
  const double q = std::min(l.width, l.height) / 4;  // integer quarter of the smaller side
  t.minimum = {static_cast<std::int32_t>(a * q), static_cast<std::int32_t>(q)};
  t.maximum = {static_cast<std::int32_t>(a * m), static_cast<std::int32_t>(m)};
  return t;
}

Extent aspect_drag(int edge, Extent start, Extent d, Extent l) {
  // An empty logical size leaves the drag uncorrected.
  if (l.width <= 0 || l.height <= 0) return d;
  const double a = static_cast<double>(l.width) / l.height;
  auto height_from_width = [&] { return Extent{d.width, static_cast<std::int32_t>(std::floor(d.width / a + 0.5))}; };
  auto width_from_height = [&] { return Extent{static_cast<std::int32_t>(std::floor(d.height * a + 0.5)), d.height}; };
  switch (edge) {
    case kEdgeLeft:
    case kEdgeRight: return height_from_width();
    case kEdgeTop:
    case kEdgeBottom: return width_from_height();
    default: {
      // A corner: the side whose change, measured in the picture's proportions, is larger
      // decides the other one.
      const double dw = std::abs(d.width - start.width);
      // Scaling dh by a puts both changes in width units. Example: a = 2, start 200x100, dragged
      // 220x130: dw = 20, dh = 60, so the height decides and the result is 260x130.
      const double dh = std::abs(d.height - start.height) * a;
      return dw >= dh ? height_from_width() : width_from_height();
    }
  }
}

Extent choose_fullscreen_mode(const DisplayMode* modes, int count, Extent monitor, Extent logical, int bits) {
  // A zero-height monitor has no aspect, so it is returned unchanged.
  if (monitor.height <= 0) return monitor;
  // Aspects compare as truncated thousandths: 1920x1080 and 1280x720 both give 1777.
  const std::int64_t aspect = static_cast<std::int64_t>(monitor.width) * 1000 / monitor.height;
  const DisplayMode* best = nullptr;
  for (int i = 0; i < count; ++i) {
    const DisplayMode& m = modes[i];
    if (m.height <= 0 || static_cast<std::int64_t>(m.width) * 1000 / m.height != aspect) continue;
    if (m.width < logical.width || m.height < logical.height || m.bits != bits) continue;
    // Smallest by width, then height; a mode equal in both to the current best leaves the earlier
    // one chosen.
    if (!best || m.width < best->width || (m.width == best->width && m.height < best->height)) best = &m;
  }
  return best ? Extent{best->width, best->height} : monitor;
}

bool window_shape_runs(const std::uint8_t* bgra, std::int32_t width, std::int32_t height, std::size_t stride,
                       std::vector<ShapeRun>& out) {
  out.clear();
  for (std::int32_t y = 0; y < height; ++y) {
    // `stride` is in bytes and may be larger than width * 4.
    const std::uint8_t* row = bgra + static_cast<std::size_t>(y) * stride;
    std::int32_t x = 0;
    while (x < width) {
      auto lit = [&](std::int32_t i) { return (row[i * 4] | row[i * 4 + 1] | row[i * 4 + 2]) != 0; };
      while (x < width && !lit(x)) ++x;
      if (x == width) break;
      const std::int32_t start = x;
      while (x < width && lit(x)) ++x;
      // The check comes before the push, so 1999 runs succeed and the 2000th clears `out` and
      // fails.
      if (out.size() == kMaxShapeRuns) {
        out.clear();
        return false;
      }
      out.push_back({start, y, x});
    }
  }
  return true;
}

std::vector<ShapeRect> scale_shape(const std::vector<ShapeRun>& runs, Extent logical, Extent displayed, Extent margin) {
  auto scale = [](std::int64_t v, std::int32_t shown, std::int32_t size) {
    // The product is 64-bit; a zero size leaves the coordinate unscaled.
    return static_cast<std::int32_t>(size > 0 && shown > 0 ? v * shown / size : v);
  };
  std::vector<ShapeRect> rects;
  rects.reserve(runs.size());
  for (const ShapeRun& r : runs) {
    ShapeRect s{margin.width + scale(r.left, displayed.width, logical.width),
                margin.height + scale(r.top, displayed.height, logical.height),
                margin.width + scale(r.right, displayed.width, logical.width),
                margin.height + scale(std::int64_t{r.top} + 1, displayed.height, logical.height)};
    if (s.left < s.right && s.top < s.bottom) rects.push_back(s);
  }
  return rects;
}

}  // namespace tr::desktop
