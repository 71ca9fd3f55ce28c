#pragma once
// Frame composition: each screen's root set recomposes its dirty rectangle, recursing
// into nested sets, starting from the front-most child that covers the rectangle with
// opaque pixels. The pixel work is handed to the render workers in row bands.

#include <cstdint>

#include "graphics/layer.h"

namespace tr::graphics {

class Graphics;

/// Composes screen `screen` (0..3): nothing when it has no root set or the screen or its
/// root set is hidden (the result is then the quit flag); otherwise the root set is
/// recomposed when it changed. 0, or -1 when composition failed.
int compose_screen(Graphics& g, int screen);

/// Recomposes the dirty rectangle of a layer set. `nested` = true for a set drawn into a
/// parent (it then counts as an opaque image). 0, or -1 after a report; a failure
/// leaves the dirty state as it was.
int compose_set(Graphics& g, LayerNode* node, bool nested);

/// Geometry of one blit: a width x height block from (src_x, src_y) of the source to
/// (dst_x, dst_y) of the destination, both inside their buffers.
struct Blit {
  std::int32_t width = 0, height = 0;
  std::int64_t src_x = 0, src_y = 0;
  std::int64_t dst_x = 0, dst_y = 0;
};

/// Runs one composition blit of job kind 101..104 in row bands on the render workers and
/// waits for all of them. `rule_pixels` is the rule layer's buffer (same size as the
/// source) for kinds 102 and 104, with `g.rule_weights` already built.
void run_bands(Graphics& g, int kind, Layer& dst, const Layer& src, const Layer* rule,
               const std::uint8_t* rule_pixels, const Blit& blit);

/// Marks a set's whole canvas for recomposition (whole area, needs compose, changed).
void mark_whole_canvas(Layer& set);

}  // namespace tr::graphics
