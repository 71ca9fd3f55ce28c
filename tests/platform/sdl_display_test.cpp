// The SDL backend on a real display. The test command runs these under Xvfb (label
// "display") with TR_REQUIRE_DISPLAY=1, where a missing display is a failure; elsewhere
// they are skipped without one.
//
// Window-system requests are asynchronous: a size or position asked for arrives with the
// window system's events. Checks therefore pump events until the expected geometry is
// reported, with a generous bound so that a broken request fails instead of hanging.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/platform.h"
#include "platform/sdl/synthetic_events.h"
#include "platform/vk.h"
#include "tests/platform/sdl_fixture.h"

namespace tr::platform {
namespace {

// A real SDL backend. `open` makes a shown window and waits until it has its size.
class Sdl : public SdlFixture {
 protected:
  WindowId open(const char* caption, int width, int height, int x = -1, int y = -1) {
    WindowDesc desc;
    desc.caption_utf8 = caption;
    desc.client_width = width;
    desc.client_height = height;
    desc.x = x;
    desc.y = y;
    desc.visible = true;
    const WindowId w = b->create_window(desc);
    if (w != kNoWindow) settle([&] { return has_size(w, width, height); });
    return w;
  }

  // Pumps the window system's events until `done` holds; false when it never did within
  // the bound (ten seconds: far beyond what an X server needs, short of the test's limit).
  bool settle(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Event e;
    for (;;) {
      while (b->poll_event(e)) {
      }
      if (done()) return true;
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  bool has_size(WindowId w, int width, int height) const {
    const Size s = b->client_size(w);
    return s.width == width && s.height == height;
  }
  bool has_position(WindowId w, int x, int y) const {
    int px = 0, py = 0;
    b->position(w, px, py);
    return px == x && py == y;
  }
};

TEST_F(Sdl, WindowPresentAndEvents) {
  EXPECT_EQ(b->name(), "sdl");
  const WindowId w = open("platform test", 64, 48);
  ASSERT_NE(w, kNoWindow);
  EXPECT_TRUE(has_size(w, 64, 48));
  std::vector<std::uint8_t> pic(64 * 48 * 4, 0x80);
  b->present(w, pic.data(), 64, 48, 64 * 4, Rect{0, 0, 64, 48});
  b->present(w, pic.data(), 64, 48, 64 * 4, Rect{60, 40, 200, 200}, 10, 10);  // clipped
  Event e;
  for (int i = 0; i < 100 && b->poll_event(e); ++i) {
  }
  EXPECT_GE(b->display_count(), 1);
  EXPECT_GT(b->display_bounds(0).width(), 0);
  EXPECT_GE(b->display_bits_per_pixel(0), 16);
  EXPECT_EQ(b->window_display(w), 0);
  b->set_clipboard_text("クリップ");
  EXPECT_EQ(b->clipboard_text().value_or(""), "クリップ");
  EXPECT_EQ(b->joystick(99).connected, false);
  b->destroy_window(w);
  // An X server may come without sound: opening may fail, but then cleanly.
  AudioFormat got;
  if (b->open_audio(AudioFormat{}, [](std::int16_t* s, int frames) { std::fill(s, s + frames * 2, 0); }, got)) {
    EXPECT_GT(got.rate, 0);
    EXPECT_EQ(got.channels, 2);
    b->pause_audio(false);
    b->close_audio();
  }
}

// Full screen covers the display and going back restores the client rectangle (on an X
// server without a window manager the backend places the window itself).
TEST_F(Sdl, FullScreenCoversTheDisplayAndGoesBack) {
  const WindowId w = open("full screen test", 320, 240, 40, 30);
  ASSERT_NE(w, kNoWindow);
  int x0 = 0, y0 = 0;
  b->position(w, x0, y0);
  const Rect bounds = b->display_bounds(b->window_display(w));
  b->set_fullscreen(w, true);
  EXPECT_TRUE(settle([&] { return has_size(w, bounds.width(), bounds.height()); }))
      << b->client_size(w).width << "x" << b->client_size(w).height;
  b->set_fullscreen(w, true);  // asked again: no change of what going back restores
  settle([] { return true; });
  b->set_fullscreen(w, false);
  EXPECT_TRUE(settle([&] { return has_size(w, 320, 240) && has_position(w, x0, y0); }))
      << b->client_size(w).width << "x" << b->client_size(w).height;
  b->destroy_window(w);
}

// A size and a position asked for while windowed arrive as asked.
TEST_F(Sdl, SizeAndPositionRequestsArrive) {
  const WindowId w = open("geometry test", 200, 100, 50, 60);
  ASSERT_NE(w, kNoWindow);
  b->set_client_size(w, 240, 130);
  EXPECT_TRUE(settle([&] { return has_size(w, 240, 130); }))
      << b->client_size(w).width << "x" << b->client_size(w).height;
  b->set_position(w, 90, 70);
  int x = 0, y = 0;
  EXPECT_TRUE(settle([&] { return has_position(w, 90, 70); })) << (b->position(w, x, y), x) << "," << y;
  b->destroy_window(w);
}

// The dialog reads SDL's queue itself: input queued before it opens is what the user types.
TEST_F(Sdl, InputDialogAnswersTheTypedText) {
  const WindowId w = open("owner", 320, 240);
  ASSERT_NE(w, kNoWindow);
  Event e;
  InputDialog dialog;
  dialog.caption_utf8 = "入力";
  dialog.text_utf8 = "名前を入力してください";
  dialog.owner = w;

  ASSERT_TRUE(sdl::push_text_input("abc"));
  ASSERT_TRUE(sdl::push_key_down(vk::kBack));
  ASSERT_TRUE(sdl::push_key_down(vk::kReturn));
  EXPECT_EQ(b->input_dialog(dialog).value_or("<not shown>"), "ab");

  // The field starts with the initial text and takes max_length characters.
  dialog.initial_utf8 = "太";
  dialog.max_length = 3;
  ASSERT_TRUE(sdl::push_text_input("郎さん"));
  ASSERT_TRUE(sdl::push_key_down(vk::kEscape));
  EXPECT_EQ(b->input_dialog(dialog).value_or("<not shown>"), "太郎さ");

  // A quit request ends the dialog with the field's text and still reaches the engine.
  dialog.max_length = 0;
  ASSERT_TRUE(sdl::push_quit());
  EXPECT_EQ(b->input_dialog(dialog).value_or("<not shown>"), "太");
  bool quit = false;
  while (b->poll_event(e)) quit = quit || e.type == EventType::Quit;
  EXPECT_TRUE(quit);
  b->destroy_window(w);
}

}  // namespace
}  // namespace tr::platform
