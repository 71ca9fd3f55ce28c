// What the window and mouse commands hand to the platform: opacity, stacking, the maximize
// box, the shape from a layer, the drag by the drag layer, the frame-drag limits and the
// cursors. A headless engine; the headless backend keeps what it was asked.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "desktop/desktop_internal.h"
#include "graphics/graphics.h"
#include "graphics/layer.h"
#include "platform/headless/headless.h"
#include "tests/desktop/desktop_fixture.h"

namespace tr {
namespace {

using desktop::Args;

class WindowCommands : public test::HeadlessDesktop {
 protected:
  void SetUp() override { build("/tmp/tr-window-commands-test/engine", 800, 600, 1); }

  platform::HeadlessWindow state(platform::WindowId w) {
    platform::HeadlessWindow s;
    EXPECT_TRUE(hb->window_state(w, s));
    return s;
  }
  platform::WindowId main() { return d().main_window; }

  // A layer under W0 at (x, y) drawn from rows of characters: '#' white, '.' black,
  // 'x' an opaque colour (B 1, G 2, R 3).
  graphics::LayerNode* layer(const char* name, int x, int y, const std::vector<std::string>& rows) {
    graphics::LayerNode* n = graphics::create_layer_node(*engine->graphics, std::string("W0/") + name, 7, false);
    EXPECT_NE(n, nullptr);
    graphics::Layer& l = *n->layer;
    l.x = x;
    l.y = y;
    l.x100 = x * 100;
    l.y100 = y * 100;
    const int w = static_cast<int>(rows[0].size()), h = static_cast<int>(rows.size());
    EXPECT_TRUE(graphics::allocate_pixels(*engine->graphics, l, w, h, name));
    l.width = w;
    l.height = h;
    for (int yy = 0; yy < h; ++yy)
      for (int xx = 0; xx < w; ++xx) {
        std::uint8_t* p = l.pixels.row(yy) + xx * 4;
        const char c = rows[static_cast<std::size_t>(yy)][static_cast<std::size_t>(xx)];
        const std::uint8_t v[4] = {static_cast<std::uint8_t>(c == '#' ? 255 : c == 'x' ? 1 : 0),
                                   static_cast<std::uint8_t>(c == '#' ? 255 : c == 'x' ? 2 : 0),
                                   static_cast<std::uint8_t>(c == '#' ? 255 : c == 'x' ? 3 : 0), 255};
        std::copy(v, v + 4, p);
      }
    graphics::mark_changed(n);
    return n;
  }
  void turn(std::int64_t frame) {
    hb->set_frame(frame);
    drain();
    desktop::poll_input(*engine);
    desktop::update_input_edges(*engine);
  }
};

TEST_F(WindowCommands, OpacityIsAppliedAndReadBack) {
  const struct {
    std::int64_t given, kept;
  } table[] = {{128, 128}, {255, 255}, {300, 255}, {0, 0}, {-5, 0}};
  for (auto t : table) {
    SCOPED_TRACE(t.given);
    ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(2, t.given)), 0);
    EXPECT_EQ(state(main()).opacity, t.kept);
    EXPECT_EQ(desktop::screeninfo_body(*engine, Args().with(0, 0).with(3, 1)).number, t.kept);
  }
}

TEST_F(WindowCommands, ZOrderBottomAndBehindScreen0) {
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 1).with(1, "Sub")), 0);
  const platform::WindowId sub = d().screens[1].window;
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 1).with(6, 2)), 0);
  EXPECT_TRUE(state(sub).at_bottom);
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 1).with(6, 3)), 0);
  EXPECT_FALSE(state(sub).at_bottom);
  EXPECT_EQ(state(sub).below, main());
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 1).with(6, 1)), 0);
  EXPECT_EQ(state(sub).below, platform::kNoWindow);
  EXPECT_TRUE(state(sub).topmost);
  // Bottom ends topmost first.
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 1).with(6, 2)), 0);
  EXPECT_FALSE(state(sub).topmost);
  EXPECT_TRUE(state(sub).at_bottom);
  // Screen 0 cannot go behind itself, and nothing moves.
  EXPECT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(6, 3)), -1);
  EXPECT_EQ(state(main()).below, platform::kNoWindow);
}

TEST_F(WindowCommands, MaximizeBoxOutsideFullScreen) {
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(12, 0)), 0);
  EXPECT_FALSE(state(main()).maximize_box);
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(12, 1)), 0);
  EXPECT_TRUE(state(main()).maximize_box);
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(13, 1)), 0);
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(12, 0)), 0);
  EXPECT_TRUE(state(main()).maximize_box);  // full screen: left as it was
}

TEST_F(WindowCommands, ShapeFromALayerWithABlackBorder) {
  layer("shape", 0, 0, {"....", ".#x.", ".x#.", "...."});
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(23, "shape")), 0);
  const std::vector<platform::Rect> want = {{1, 1, 3, 2}, {1, 2, 3, 3}};
  const std::vector<platform::Rect> got = state(main()).shape;
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].left, want[i].left);
    EXPECT_EQ(got[i].top, want[i].top);
    EXPECT_EQ(got[i].right, want[i].right);
    EXPECT_EQ(got[i].bottom, want[i].bottom);
  }
}

TEST_F(WindowCommands, ShapeNeedingTooManyRectanglesEndsWith1) {
  std::string row;
  for (int i = 0; i < 1000; ++i) row += "#.";
  layer("stripes", 0, 0, {row, row});  // 2000 runs
  EXPECT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(23, "stripes")), 1);
  EXPECT_TRUE(state(main()).shape.empty());
  // A missing layer is an error.
  EXPECT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(23, "nothing")), -1);
}

TEST_F(WindowCommands, ClickOnTheDragLayerDragsTheWindow) {
  layer("bar", 100, 50, {"##..", "##.."});
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(24, "bar")), 0);
  ASSERT_TRUE(hb->load_timeline("0 mouse move 100 50\n0 mouse down left\n"    // lit pixel: drags
                                "1 mouse up left\n1 mouse move 103 51\n"
                                "2 mouse down left\n3 mouse up left\n"         // black pixel
                                "4 mouse move 90 50\n4 mouse down left\n"));  // beside the layer
  const int drags_after[] = {1, 1, 1, 1, 1};
  for (int n = 0; n < 5; ++n) {
    turn(n);
    EXPECT_EQ(state(main()).drags, drags_after[n]) << "frame " << n;
  }
}

TEST_F(WindowCommands, TrackSizesWhileWindowedAndNotMaximized) {
  desktop::poll_input(*engine);
  const desktop::TrackSizes t = desktop::track_sizes({800, 600}, {1920, 1080});
  platform::HeadlessWindow s = state(main());
  EXPECT_EQ(s.min_size.width, t.minimum.width);
  EXPECT_EQ(s.min_size.height, t.minimum.height);
  EXPECT_EQ(s.max_size.width, t.maximum.width);
  EXPECT_EQ(s.max_size.height, t.maximum.height);
  EXPECT_EQ(s.max_size.height, 1080);
  // Maximizing lifts them; restoring gives them back.
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(15, 1)), 0);
  drain();
  desktop::poll_input(*engine);
  EXPECT_EQ(state(main()).max_size.width, 0);
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(15, 1)), 0);
  drain();
  desktop::poll_input(*engine);
  EXPECT_EQ(state(main()).max_size.width, t.maximum.width);
  // A new logical size brings the limits of its aspect before the window is resized to it
  // (a window system keeps a resize within the limits it has).
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(7, 1280).with(8, 720)), 0);
  const desktop::TrackSizes u = desktop::track_sizes({1280, 720}, {1920, 1080});
  EXPECT_EQ(state(main()).max_size.width, u.maximum.width);
  EXPECT_EQ(state(main()).max_size.height, u.maximum.height);
  EXPECT_EQ(state(main()).min_size.width, u.minimum.width);
  // Full screen lifts them before the window grows to the monitor.
  ASSERT_EQ(desktop::screen_body(*engine, Args().with(0, 0).with(13, 1)), 0);
  EXPECT_EQ(state(main()).max_size.width, 0);
  EXPECT_EQ(state(main()).min_size.width, 0);
}

TEST_F(WindowCommands, SystemCursorShapes) {
  using S = platform::Backend::SystemCursor;
  const struct {
    std::int64_t number;
    S shape;
  } table[] = {{1, S::IBeam}, {2, S::Wait}, {3, S::Cross}, {4, S::UpArrow}, {5, S::SizeNWSE}, {6, S::SizeNESW},
               {7, S::SizeWE}, {8, S::SizeNS}, {9, S::SizeAll}, {10, S::No}, {11, S::Hand}, {12, S::AppStarting},
               {13, S::Help}, {0, S::Arrow}, {14, S::Arrow}};
  for (auto t : table) {
    ASSERT_EQ(desktop::mouse_body(*engine, Args().with(7, t.number)), 0);
    EXPECT_EQ(hb->cursor().shape, t.shape) << t.number;
    EXPECT_FALSE(hb->cursor().image);
  }
}

TEST_F(WindowCommands, LayerCursorTakesTheLayersPixels) {
  graphics::LayerNode* n = layer("arrow", 0, 0, {"#x.", "x.."});
  ASSERT_EQ(desktop::mouse_body(*engine, Args().with(8, 1).with(9, 7).with(10, "arrow")), 0);
  platform::HeadlessCursor c = hb->cursor();
  ASSERT_TRUE(c.image);
  EXPECT_EQ(c.width, 3);
  EXPECT_EQ(c.height, 2);
  EXPECT_EQ(c.hot_x, 1);
  EXPECT_EQ(c.hot_y, 1);  // kept inside the picture
  const graphics::Layer& l = *n->layer;
  for (int y = 0; y < 2; ++y)
    EXPECT_TRUE(std::equal(l.pixels.row(y), l.pixels.row(y) + 12, c.bgra.begin() + y * 12)) << "row " << y;
  // A layer that is not there leaves the cursor as it was, with no message.
  const std::size_t boxes = hb->message_log().size();
  ASSERT_EQ(desktop::mouse_body(*engine, Args().with(10, "missing")), 0);
  EXPECT_TRUE(hb->cursor().image);
  EXPECT_EQ(hb->message_log().size(), boxes);
  // A layer without pixels cannot give a picture: the message, and the command goes on.
  ASSERT_NE(graphics::create_layer_node(*engine->graphics, "W0/blank", 8, false), nullptr);
  ASSERT_EQ(desktop::mouse_body(*engine, Args().with(10, "blank")), 0);
  ASSERT_EQ(hb->message_log().size(), boxes + 1);
  EXPECT_EQ(hb->message_log().back().box.text_utf8, "CURSOR CreateDIBSection エラー");
  EXPECT_EQ(hb->message_log().back().box.caption_utf8, "");
  EXPECT_EQ(hb->cursor().width, 3);
  // A system shape replaces it.
  ASSERT_EQ(desktop::mouse_body(*engine, Args().with(7, 11)), 0);
  EXPECT_FALSE(hb->cursor().image);
}

}  // namespace
}  // namespace tr
