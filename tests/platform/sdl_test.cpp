// The SDL backend needs a display; without one (CI) these tests are skipped. Run them
// under Xvfb: `Xvfb :99 & DISPLAY=:99 platform_tests --gtest_filter='Sdl*'`.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/platform.h"
#include "platform/sdl/fullscreen_placement.h"
#include "platform/sdl/input_field.h"
#include "platform/sdl/synthetic_events.h"
#include "platform/vk.h"
#include "tests/platform/test_env.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// SDL's video start-up loads libdbus and the X server's OpenGL driver, which keep blocks
// until the process ends and are unloaded before the leak check can name them. Their
// allocations are not ours: the SDL test makes its calls with leak tracking off.
using LeakTrackingOff = __lsan::ScopedDisabler;
#else
struct LeakTrackingOff {};
#endif

namespace tr::platform {
namespace {

TEST(CreateBackend, HeadlessWhenAskedOrWithoutDisplay) {
  std::string reason = "stale";
  auto asked = create_backend(true, reason);
  EXPECT_TRUE(asked->is_headless());
  EXPECT_EQ(reason, "");
  testing::EnvOverride x("DISPLAY", std::nullopt), w("WAYLAND_DISPLAY", std::nullopt);
  auto fallback = create_backend(false, reason);
  EXPECT_TRUE(fallback->is_headless());
  EXPECT_EQ(reason, "No display is available (DISPLAY and WAYLAND_DISPLAY are not set); running without a window.");
}

// A real SDL backend; the test is skipped without a display. `open` makes a shown window
// and drains the events its creation brought.
class Sdl : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display_available()) GTEST_SKIP() << "no display";
    std::string reason;
    b = create_backend(false, reason);
    if (b->is_headless()) GTEST_SKIP() << reason;
  }
  WindowId open(const char* caption, int width, int height, int x = -1, int y = -1) {
    WindowDesc desc;
    desc.caption_utf8 = caption;
    desc.client_width = width;
    desc.client_height = height;
    desc.x = x;
    desc.y = y;
    desc.visible = true;
    const WindowId w = b->create_window(desc);
    Event e;
    while (w != kNoWindow && b->poll_event(e)) {
    }
    return w;
  }

  [[maybe_unused]] LeakTrackingOff leak_tracking_off;
  std::unique_ptr<Backend> b;
};

TEST_F(Sdl, WindowPresentAndEvents) {
  EXPECT_EQ(b->name(), "sdl");
  const WindowId w = open("platform test", 64, 48);
  ASSERT_NE(w, kNoWindow);
  EXPECT_EQ(b->client_size(w).width, 64);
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

// Full screen placed by the backend: the windowed rectangle is taken once and given back,
// whatever further requests come while the display is covered.
TEST(SdlFullscreenPlacement, WindowedRectangleSurvivesRepeatedRequests) {
  sdl::FullscreenPlacement p;
  const Rect windowed{560, 240, 1360, 840}, display{0, 0, 1920, 1080};
  EXPECT_FALSE(p.active());
  const Rect first = p.enter(windowed, true, display);
  EXPECT_EQ(first.left, 0);
  EXPECT_EQ(first.bottom, 1080);
  EXPECT_TRUE(p.active());
  // A second request sees the window already covering the display; it must not become
  // the rectangle to go back to.
  p.enter(display, false, display);
  const Rect back = p.leave();
  EXPECT_FALSE(p.active());
  EXPECT_TRUE(p.saved_bordered());
  EXPECT_EQ(back.left, 560);
  EXPECT_EQ(back.top, 240);
  EXPECT_EQ(back.width(), 800);
  EXPECT_EQ(back.height(), 600);
  // The next switch takes the window's rectangle of that time.
  p.enter(Rect{10, 20, 650, 500}, false, display);
  EXPECT_EQ(p.leave().width(), 640);
  EXPECT_FALSE(p.saved_bordered());
}

// On a real display full screen covers the display and going back restores the client
// rectangle (on an X server without a window manager the backend places the window itself).
TEST_F(Sdl, FullScreenCoversTheDisplayAndGoesBack) {
  const WindowId w = open("full screen test", 320, 240, 40, 30);
  ASSERT_NE(w, kNoWindow);
  Event e;
  int x0 = 0, y0 = 0;
  b->position(w, x0, y0);
  const Rect bounds = b->display_bounds(b->window_display(w));
  b->set_fullscreen(w, true);
  EXPECT_EQ(b->client_size(w).width, bounds.width());
  EXPECT_EQ(b->client_size(w).height, bounds.height());
  b->set_fullscreen(w, true);  // asked again: no change of what going back restores
  while (b->poll_event(e)) {
  }
  b->set_fullscreen(w, false);
  while (b->poll_event(e)) {
  }
  EXPECT_EQ(b->client_size(w).width, 320);
  EXPECT_EQ(b->client_size(w).height, 240);
  int x1 = 0, y1 = 0;
  b->position(w, x1, y1);
  EXPECT_EQ(x1, x0);
  EXPECT_EQ(y1, y0);
  b->destroy_window(w);
}

// The input dialog's field: characters are whole UTF-8 sequences, limits cut between them.
TEST(SdlInputField, EditsWholeCharactersWithinTheLimits) {
  sdl::InputField field("名前", 0);
  EXPECT_TRUE(field.insert("ab"));
  EXPECT_TRUE(field.backspace());
  EXPECT_TRUE(field.backspace());
  EXPECT_EQ(field.text(), "名前");  // the three bytes of "前" went at once
  EXPECT_TRUE(field.backspace());
  EXPECT_TRUE(field.backspace());
  EXPECT_FALSE(field.backspace());
  EXPECT_EQ(field.text(), "");

  sdl::InputField limited("", 3);
  EXPECT_FALSE(limited.insert("あいうえ"));
  EXPECT_EQ(limited.text(), "あいう");  // three characters, nine bytes
  EXPECT_EQ(sdl::InputField("abcdef", 4).text(), "abcd");

  // A paste keeps its first line; control characters are not text.
  sdl::InputField pasted("", 0);
  EXPECT_TRUE(pasted.insert("one\ttwo\r\nthree"));
  EXPECT_EQ(pasted.text(), "onetwo");
}

TEST(SdlInputField, HoldsWhatTheAnswerBufferHolds) {
  // 4095 bytes at most, cut before a character that would not fit whole.
  const std::string long_text = std::string(4094, 'x') + "字";
  EXPECT_EQ(sdl::InputField(long_text, 0).text(), std::string(4094, 'x'));
  sdl::InputField field(std::string(4094, 'x'), 0);
  EXPECT_FALSE(field.insert("字"));
  EXPECT_TRUE(field.insert("y"));
  EXPECT_FALSE(field.insert("z"));
  EXPECT_EQ(field.text().size(), 4095u);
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
