// Pieces of the SDL backend that need no display: the backend choice, full-screen
// placement and the input dialog's field. The tests on a real display are in
// sdl_display_test.cpp.

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/sdl/fullscreen_placement.h"
#include "platform/sdl/input_field.h"
#include "tests/platform/test_env.h"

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

}  // namespace
}  // namespace tr::platform
