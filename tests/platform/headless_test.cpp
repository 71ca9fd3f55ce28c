/*
 * Tests the headless backend. Message boxes are answered from a queue and echoed as one escaped
 * line on standard output. Presented pixels land in an in-memory BGRA frame that can be written to
 * PNG. Geometry and focus changes arrive as queued events on a 1920x1080 display. The audio
 * device's callback runs only when the test asks for samples. Each test builds its own backend,
 * and `drain` and `types` turn the event queue into ordered lists that the tests compare whole.
 */
#include <gtest/gtest.h>
#include <png.h>

#include "platform/headless/headless.h"
#include "tests/platform/test_env.h"

namespace tr::platform {
namespace {

// Polls until the backend reports no more events, keeping them in arrival order.
std::vector<Event> drain(Backend& b) {
  std::vector<Event> out;
  Event e;
  while (b.poll_event(e)) out.push_back(e);
  return out;
}

std::vector<EventType> types(const std::vector<Event>& events) {
  std::vector<EventType> out;
  for (const Event& e : events) out.push_back(e.type);
  return out;
}

// The text holds a newline, quotes, a backslash and a tab so the output tests can check escaping.
MessageBox yesNo() {
  MessageBox box;
  box.caption_utf8 = "エラー";
  box.text_utf8 = "a\nb \"q\" c:\\d\te";
  box.buttons = {"はい(&Y)", "いいえ(&N)"};
  return box;
}

TEST(HeadlessMessageBox, AnswersComeFromTheQueueThenTheFirstButton) {
  HeadlessBackend b;
  b.set_message_output(nullptr);
  MessageBox three = yesNo();
  three.buttons.push_back("キャンセル");
  three.escape_button = 1;
  // "2, 0 7" shows that commas and spaces both separate the three queued answers.
  ASSERT_TRUE(b.queue_answers("2, 0 7"));
  EXPECT_FALSE(b.queue_answers("1,x"));  // a bad list queues nothing
  EXPECT_EQ(b.pending_answers(), 3u);
  EXPECT_EQ(b.message_box(three), 2);
  EXPECT_EQ(b.message_box(three), 0);
  // Answer 7 names no button of the three, so the escape button, 1, is taken.
  EXPECT_EQ(b.message_box(three), 1);  // 7 is no button: the escape button
  EXPECT_EQ(b.message_box(three), 0);  // queue empty: the first button
  b.queue_answer(-3);
  // The queued -3 is out of range, and with no escape button set the last of the two buttons, 1,
  // is chosen.
  EXPECT_EQ(b.message_box(yesNo()), 1);  // no escape button given: the last one
  MessageBox none;
  b.queue_answer(4);
  // A box with no buttons counts as a single OK button, so answer 4 falls back to 0.
  EXPECT_EQ(b.message_box(none), 0);  // no buttons is a single OK
  const auto log = b.message_log();
  // Six boxes were shown, and each one is logged with its box and its answer.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0].answer, 2);
  EXPECT_EQ(log[4].box.buttons, yesNo().buttons);
}

TEST(HeadlessMessageBox, EachBoxIsOneLineOnStandardOutput) {
  HeadlessBackend b;
  b.queue_answer(1);
  ::testing::internal::CaptureStdout();
  b.message_box(yesNo());
  MessageBox plain;
  plain.text_utf8 = "IDR miss.";
  plain.buttons = {"OK"};
  b.message_box(plain);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The newline, quotes, backslash and tab appear escaped, and the buttons are joined with '|' on
  // one line.
  const std::string first =
      "MESSAGEBOX caption=\"エラー\" text=\"a\\nb \\\"q\\\" c:\\\\d\\te\" buttons=\"はい(&Y)|いいえ(&N)\" answer=1";
  // The queue is empty by now, so the second box answers its first button; its empty caption is
  // still printed.
  const std::string second = "MESSAGEBOX caption=\"\" text=\"IDR miss.\" buttons=\"OK\" answer=0";
  EXPECT_EQ(out, first + "\n" + second + "\n");
  // The logged line is the printed line without its newline.
  EXPECT_EQ(b.message_log()[0].line, first);
}

// A small picture whose every pixel differs: B = x, G = y, R = 16x + y, A = 255 - x.
std::vector<std::uint8_t> testPicture(int w, int h) {
  // Four bytes per pixel in rows w*4 wide; byte (y*w+x)*4 starts pixel (x, y) in B, G, R, A order.
  std::vector<std::uint8_t> p(static_cast<std::size_t>(w * h * 4));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* q = &p[static_cast<std::size_t>((y * w + x) * 4)];
      q[0] = static_cast<std::uint8_t>(x);
      q[1] = static_cast<std::uint8_t>(y);
      q[2] = static_cast<std::uint8_t>(16 * x + y);
      q[3] = static_cast<std::uint8_t>(255 - x);
    }
  }
  return p;
}

TEST(HeadlessFrames, PresentCopiesTheUpdateRectangleClipped) {
  HeadlessBackend b;
  WindowDesc desc;
  desc.client_width = 5;
  desc.client_height = 4;
  const WindowId w = b.create_window(desc);
  EXPECT_EQ(b.pixel(w, 0, 0), 0xFF000000u);  // black before the first present
  const auto pic = testPicture(6, 6);
  // Update (1,1)-(6,3) of the picture, shown at (1, 0): picture (x, y) lands on (x+1, y).
  b.present(w, pic.data(), 6, 6, 6 * 4, Rect{1, 1, 6, 3}, 1, 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) {
      const int px = x - 1, py = y;
      const bool inside = px >= 1 && px < 6 && py >= 1 && py < 3;
      // Pixels are read back as 0xAARRGGBB built from the BGRA bytes; picture x=5 would land at
      // window x=6, past the 5-pixel width, so it is clipped.
      const std::uint32_t expected =
          inside ? (static_cast<std::uint32_t>(255 - px) << 24 | static_cast<std::uint32_t>(16 * px + py) << 16 |
                    static_cast<std::uint32_t>(py) << 8 | static_cast<std::uint32_t>(px))
                 : 0xFF000000u;
      EXPECT_EQ(b.pixel(w, x, y), expected) << x << "," << y;
    }
  }
  EXPECT_EQ(b.frame(w).presents, 1u);
  b.present(w, pic.data(), 6, 6, 24, Rect{0, 0, 6, 6}, -10, -10);  // entirely outside: nothing
  // The shifted picture misses the window entirely, so pixel (2,1) keeps picture (1,1): A=254
  // (0xFE), R=17 (0x11), G=1, B=1.
  EXPECT_EQ(b.pixel(w, 2, 1), 0xFE110101u);
  // Even a present that changes nothing still counts.
  EXPECT_EQ(b.frame(w).presents, 2u);
}

TEST(HeadlessFrames, PngHoldsThePictureExactly) {
  HeadlessBackend b;
  WindowDesc desc;
  desc.client_width = 7;
  desc.client_height = 5;
  const WindowId w = b.create_window(desc);
  const auto pic = testPicture(7, 5);
  b.present(w, pic.data(), 7, 5, 28, Rect{0, 0, 7, 4});  // the last row stays black
  testing::ScratchDir dir;
  const std::string path = dir.path() + "/frame.png";
  ASSERT_TRUE(b.write_png(w, path));
  // The window id w + 1 was never created, and the second path's folder does not exist; both
  // writes fail.
  EXPECT_FALSE(b.write_png(w + 1, dir.path() + "/none.png"));
  EXPECT_FALSE(b.write_png(w, dir.path() + "/missing/frame.png"));

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  EXPECT_EQ(image.width, 7u);
  EXPECT_EQ(image.height, 5u);
  EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, 0u);  // a window shows no alpha
  // Reading through libpng's simplified API as BGRA gives the same byte layout as the frame; alpha
  // missing from the file is filled as 255.
  image.format = PNG_FORMAT_BGRA;
  std::vector<std::uint8_t> read(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, read.data(), 0, nullptr));
  const HeadlessFrame frame = b.frame(w);
  ASSERT_EQ(read.size(), frame.bgra.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    // Colours exact; alpha reads back opaque.
    EXPECT_EQ(read[i], i % 4 == 3 ? 255 : frame.bgra[i]) << i;
  }
}

TEST(HeadlessWindows, GeometryFocusAndTheirEvents) {
  HeadlessBackend b;
  WindowDesc desc;  // 640x480, placed by the system, hidden
  const WindowId w = b.create_window(desc);
  int x = 0, y = 0;
  b.position(w, x, y);
  // A system-placed 640x480 window is centred on the 1920x1080 display: x = 640, y = 300.
  EXPECT_EQ(x, (1920 - 640) / 2);
  EXPECT_EQ(y, (1080 - 480) / 2);
  // Creating a hidden window queues no events.
  EXPECT_TRUE(drain(b).empty());

  b.show_window(w, true);
  EXPECT_EQ(types(drain(b)), std::vector{EventType::Activate});
  EXPECT_EQ(b.focused_window(), w);

  b.set_fullscreen(w, true);
  auto ev = drain(b);
  ASSERT_EQ(types(ev), (std::vector{EventType::Moved, EventType::Resized}));
  // The Resized event carries the new size in its x and y fields.
  EXPECT_EQ(ev[1].x, 1920);
  EXPECT_EQ(ev[1].y, 1080);
  b.set_fullscreen(w, true);  // no change, no events
  EXPECT_TRUE(drain(b).empty());
  b.set_fullscreen(w, false);
  EXPECT_EQ(b.client_size(w).width, 640);
  b.position(w, x, y);
  // Leaving full screen restores the earlier size and the centred x of 640.
  EXPECT_EQ(x, 640);
  drain(b);

  b.minimize_window(w);
  EXPECT_TRUE(b.is_minimized(w));
  // Minimizing takes the focus first, so Deactivate comes before Minimized.
  EXPECT_EQ(types(drain(b)), (std::vector{EventType::Deactivate, EventType::Minimized}));
  b.restore_window(w);
  EXPECT_FALSE(b.is_minimized(w));
  EXPECT_EQ(types(drain(b)), std::vector{EventType::Restored});

  b.maximize_window(w);
  EXPECT_EQ(b.client_size(w).height, 1080);
  b.restore_window(w);
  // Restoring after maximize returns to the 480-pixel client height.
  EXPECT_EQ(b.client_size(w).height, 480);

  b.set_caption(w, "タイトル");
  HeadlessWindow state;
  ASSERT_TRUE(b.window_state(w, state));
  EXPECT_EQ(state.caption_utf8, "タイトル");
  b.destroy_window(w);
  EXPECT_FALSE(b.window_state(w, state));
  // A destroyed window belongs to no display.
  EXPECT_EQ(b.window_display(w), -1);
}

TEST(HeadlessDevices, DisplaysCursorClipboard) {
  HeadlessBackend b;
  EXPECT_EQ(b.display_count(), 1);
  EXPECT_EQ(b.display_bounds(0).width(), 1920);
  EXPECT_EQ(b.display_bounds(0).height(), 1080);
  EXPECT_EQ(b.display_bits_per_pixel(0), 32);
  EXPECT_EQ(b.joystick_count(), 0);
  EXPECT_FALSE(b.clipboard_text().has_value());
  b.set_clipboard_text("日本語");
  EXPECT_EQ(b.clipboard_text().value(), "日本語");
  b.set_cursor_position(12, 34);
  int x = 0, y = 0;
  b.cursor_position(x, y);
  // 12*100 + 34 = 1234 checks both coordinates at once.
  EXPECT_EQ(x * 100 + y, 1234);
  b.show_cursor(false);
  EXPECT_FALSE(b.cursor_shown());
  // Replaces the single display's bounds, work area and colour depth.
  b.set_display(Rect{0, 0, 800, 600}, Rect{0, 0, 800, 560}, 16);
  EXPECT_EQ(b.display_work_area(0).height(), 560);
  EXPECT_EQ(b.display_bits_per_pixel(0), 16);
}

}  // namespace
}  // namespace tr::platform

namespace tr::platform {
namespace {

TEST(HeadlessAudio, NullDevicePlayedByTheTest) {
  HeadlessBackend b;
  int calls = 0;
  const auto fill = [&calls](std::int16_t* samples, int frames) {
    ++calls;
    for (int i = 0; i < frames * 2; ++i) samples[i] = static_cast<std::int16_t>(i - 3);
  };
  EXPECT_TRUE(b.render_audio(4).empty());  // nothing open
  AudioFormat obtained;
  // Three channels and zero buffer frames are asked for; the obtained format shows what the device
  // settles on instead.
  ASSERT_TRUE(b.open_audio(AudioFormat{22050, 3, 0}, fill, obtained));
  EXPECT_EQ(obtained.rate, 22050);
  EXPECT_EQ(obtained.channels, 2);  // mono or stereo only
  EXPECT_EQ(obtained.buffer_frames, 1024);
  EXPECT_FALSE(b.open_audio(AudioFormat{}, fill, obtained));  // one device per backend
  EXPECT_TRUE(b.audio_paused());  // opens paused
  // While paused, 3 frames give 6 zero samples (two channels) without calling the callback.
  EXPECT_EQ(b.render_audio(3), std::vector<std::int16_t>(6, 0));
  EXPECT_EQ(calls, 0);
  b.pause_audio(false);
  // Two stereo frames are 4 samples, filled as i - 3 for i = 0..3 by one callback call.
  EXPECT_EQ(b.render_audio(2), (std::vector<std::int16_t>{-3, -2, -1, 0}));
  EXPECT_EQ(calls, 1);
  b.close_audio();
  EXPECT_FALSE(b.audio_open());
  EXPECT_TRUE(b.render_audio(2).empty());
  EXPECT_TRUE(b.open_audio(AudioFormat{}, fill, obtained));  // free again after closing
}

}  // namespace
}  // namespace tr::platform
