#pragma once
// A layer tree with small hand-made layers, headless and without an engine.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "devsupport/errors.h"
#include "graphics/compose.h"
#include "graphics/graphics.h"
#include "graphics/layer.h"

namespace tr::graphics::test {

/// Colour as 0xAARRGGBB; stored as bytes B, G, R, A.
inline void put(Layer& l, int x, int y, std::uint32_t argb) {
  std::memcpy(l.pixels.row(y) + x * 4, &argb, 4);
}
inline std::uint32_t get(const Layer& l, int x, int y) {
  std::uint32_t v;
  std::memcpy(&v, l.pixels.row(y) + x * 4, 4);
  return v;
}

struct LayerFixture {
  std::atomic<std::uint8_t> quit{0};
  devsupport::ErrorReporter errors{&quit};
  Graphics g{errors, quit};

  explicit LayerFixture(int w = 4, int h = 4) {
    // Message texts that show every argument, so that tests can read them back.
    errors.set_message_table({{100230, "100230 [%s]"},
                              {100242, "100242 [%s]"},
                              {100310, "100310 [%s](%d, %d) [%s](%d, %d)"}});
    g.create_tree(w, h);
  }

  Layer& w0() { return *g.w0()->layer; }

  /// A layer filled with one colour, created under the resolved `path` at `key`.
  LayerNode* layer(const std::string& path, std::int64_t key, std::int64_t x, std::int64_t y, int w, int h,
                   std::uint32_t argb, bool has_alpha = false) {
    LayerNode* n = create_layer_node(g, path, key, false);
    EXPECT_NE(n, nullptr);
    Layer& l = *n->layer;
    EXPECT_TRUE(allocate_pixels(g, l, w, h, n->name));
    l.width = w;
    l.height = h;
    for (int yy = 0; yy < h; ++yy)
      for (int xx = 0; xx < w; ++xx) put(l, xx, yy, argb);
    l.x = x;
    l.y = y;
    l.x100 = x * 100;
    l.y100 = y * 100;
    l.has_alpha = has_alpha ? 1 : 0;
    mark_changed(n);
    return n;
  }

  LayerNode* set(const std::string& path, std::int64_t key, std::int64_t x, std::int64_t y, int w, int h) {
    LayerNode* n = create_layer_set(g, path, w, h, key);
    EXPECT_NE(n, nullptr);
    n->layer->x = x;
    n->layer->y = y;
    mark_changed(n);
    return n;
  }

  /// One frame of the frame step's graphics part: update, compose screen 0, reset.
  int frame() {
    update_layer_tree(g);
    int r = compose_screen(g, 0);
    reset_frame_state(g);
    return r;
  }
  /// Compose only (the dirty and update state stay for inspection).
  int compose() {
    update_layer_tree(g);
    return compose_screen(g, 0);
  }
};

}  // namespace tr::graphics::test
