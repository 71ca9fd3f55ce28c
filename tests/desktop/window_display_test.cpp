// The window features of the SDL backend on a real display: opacity, the cursor made from
// a picture, system cursors, the shape and the stacking requests. The test command runs
// these under Xvfb (label "display"); elsewhere they are skipped without a display. What
// SDL can report is read back from SDL; the rest must at least be accepted.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"
#include "tests/platform/sdl_fixture.h"

namespace tr::platform {
namespace {

// One SDL backend for the whole suite: starting SDL's video takes seconds under the
// sanitizers, the checks themselves take milliseconds.
class WindowDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    [[maybe_unused]] LeakTrackingOff off;
    const char* require = std::getenv("TR_REQUIRE_DISPLAY");
    required_ = require && *require == '1';
    if (!display_available()) {
      why_not_ = "no display";
      return;
    }
    std::string reason;
    shared_ = create_backend(false, reason);
    if (shared_->is_headless()) {
      shared_.reset();
      why_not_ = reason;
    }
  }
  static void TearDownTestSuite() {
    [[maybe_unused]] LeakTrackingOff off;
    opened_.clear();
    shared_.reset();
  }
  void SetUp() override {
    if (!shared_) {
      if (required_) FAIL() << why_not_ << ", though TR_REQUIRE_DISPLAY=1";
      GTEST_SKIP() << why_not_;
    }
    b = shared_.get();
  }
  // Windows stay open for the rest of the suite (each takes a second or more to make under
  // Xvfb): `open` gives the one already made under that caption.
  WindowId open(const char* caption, int width, int height) {
    for (const auto& [name, id] : opened_)
      if (name == caption) return id;
    WindowDesc desc;
    desc.caption_utf8 = caption;
    desc.client_width = width;
    desc.client_height = height;
    desc.visible = true;
    const WindowId w = b->create_window(desc);
    if (w != kNoWindow) opened_.emplace_back(caption, w);
    Event e;
    for (int i = 0; i < 20; ++i) {
      while (b->poll_event(e)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return w;
  }
  sdl::SdlBackend& sdl() { return static_cast<sdl::SdlBackend&>(*b); }

  [[maybe_unused]] LeakTrackingOff leak_tracking_off;
  Backend* b = nullptr;
  static inline std::vector<std::pair<std::string, WindowId>> opened_;
  static inline std::unique_ptr<Backend> shared_;
  static inline bool required_ = false;
  static inline std::string why_not_;
};

TEST_F(WindowDisplay, OpacityIsHeldBySdl) {
  const WindowId w = open("main", 80, 60);
  ASSERT_NE(w, kNoWindow);
  const struct {
    int alpha;
    float opacity;
  } table[] = {{255, 1.0f}, {160, 160 / 255.0f}, {0, 0.0f}, {300, 1.0f}};
  for (auto t : table) {
    b->set_opacity(w, t.alpha);
    EXPECT_NEAR(sdl().window_opacity(w), t.opacity, 1e-4) << t.alpha;
  }
  EXPECT_LT(sdl().window_opacity(kNoWindow), 0.0f);
}

TEST_F(WindowDisplay, CursorFromAPictureAndSystemShapes) {
  const WindowId w = open("main", 80, 60);
  ASSERT_NE(w, kNoWindow);
  // A 16 x 16 picture: an opaque red square in a transparent field.
  std::vector<std::uint8_t> pic(16 * 16 * 4, 0);
  for (int y = 4; y < 12; ++y)
    for (int x = 4; x < 12; ++x) {
      std::uint8_t* p = &pic[static_cast<std::size_t>((y * 16 + x) * 4)];
      p[2] = 255;
      p[3] = 255;
    }
  ASSERT_TRUE(b->set_cursor_image(pic.data(), 16, 16, 16 * 4, 8, 8));
  EXPECT_TRUE(sdl().cursor_image_shown());
  // A hot spot outside the picture is refused by the system (the desktop keeps it inside).
  EXPECT_FALSE(b->set_cursor_image(pic.data(), 16, 16, 16 * 4, 16, 0));
  EXPECT_TRUE(sdl().cursor_image_shown());  // the last good one stays
  EXPECT_FALSE(b->set_cursor_image(nullptr, 16, 16, 64, 0, 0));
  for (int shape = 0; shape <= static_cast<int>(Backend::SystemCursor::Help); ++shape) {
    b->set_system_cursor(static_cast<Backend::SystemCursor>(shape));
    EXPECT_FALSE(sdl().cursor_image_shown()) << shape;
  }
  ASSERT_TRUE(b->set_cursor_image(pic.data(), 16, 16, 16 * 4, 0, 0));
  EXPECT_TRUE(sdl().cursor_image_shown());
}

TEST_F(WindowDisplay, ShapeStackingAndFrameRequestsAreAccepted) {
  const WindowId main = open("main", 80, 60);
  const WindowId sub = open("sub", 40, 30);
  ASSERT_NE(main, kNoWindow);
  ASSERT_NE(sub, kNoWindow);
  // X servers offer the SHAPE extension (Xvfb does).
  EXPECT_TRUE(b->set_shape(main, {{0, 0, 80, 30}, {20, 30, 60, 60}}));
  EXPECT_TRUE(b->set_shape(main, {}));
  b->lower_window(sub);
  b->place_below(sub, main);
  b->place_below(sub, sub);  // ignored
  b->set_maximize_box(main, false);
  b->set_maximize_box(main, true);
  b->set_size_limits(main, {20, 15}, {160, 120});
  b->set_size_limits(main, {}, {});
  // No button is down: no drag starts, and the window stays where it is.
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  b->position(main, x0, y0);
  b->begin_window_drag(main);
  Event e;
  while (b->poll_event(e)) {
  }
  b->position(main, x1, y1);
  EXPECT_EQ(x1, x0);
  EXPECT_EQ(y1, y0);
}

}  // namespace
}  // namespace tr::platform
