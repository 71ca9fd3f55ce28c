#include <gtest/gtest.h>

#include "core/sjis.h"
#include "devsupport/errors.h"
#include "platform/platform.h"

namespace tr::devsupport {
namespace {

std::string cp(const char* utf8) { return sjis::from_utf8(utf8).value(); }

// A backend stand-in that only records message boxes.
struct BoxRecorder : platform::Backend {
  std::vector<platform::MessageBox> boxes;
  std::vector<int> answers;
  std::string_view name() const override { return "recorder"; }
  bool is_headless() const override { return false; }
  platform::WindowId create_window(const platform::WindowDesc&) override { return 1; }
  void destroy_window(platform::WindowId) override {}
  void set_caption(platform::WindowId, std::string_view) override {}
  void show_window(platform::WindowId, bool) override {}
  void set_client_size(platform::WindowId, int, int) override {}
  platform::Size client_size(platform::WindowId) const override { return {}; }
  void set_position(platform::WindowId, int, int) override {}
  void position(platform::WindowId, int&, int&) const override {}
  void set_fullscreen(platform::WindowId, bool) override {}
  void raise_window(platform::WindowId) override {}
  void minimize_window(platform::WindowId) override {}
  void maximize_window(platform::WindowId) override {}
  void restore_window(platform::WindowId) override {}
  bool is_minimized(platform::WindowId) const override { return false; }
  void present(platform::WindowId, const std::uint8_t*, int, int, int, platform::Rect, int, int) override {}
  bool poll_event(platform::Event&) override { return false; }
  int message_box(const platform::MessageBox& box) override {
    boxes.push_back(box);
    if (answers.empty()) return 0;
    int a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  int display_count() const override { return 1; }
  platform::Rect display_bounds(int) const override { return {0, 0, 1920, 1080}; }
  platform::Rect display_work_area(int) const override { return {0, 0, 1920, 1080}; }
  int window_display(platform::WindowId) const override { return 0; }
  int display_bits_per_pixel(int) const override { return 32; }
  void cursor_position(int&, int&) const override {}
  void set_cursor_position(int, int) override {}
  void show_cursor(bool) override {}
  int joystick_count() const override { return 0; }
  platform::JoystickState joystick(int) const override { return {}; }
  std::optional<std::string> clipboard_text() const override { return std::nullopt; }
  void set_clipboard_text(std::string_view) override {}
  void enable_text_input(platform::WindowId, bool) override {}
};

class ErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override { reporter.backend = &backend; }
  std::uint8_t quit = 0;
  BoxRecorder backend;
  ErrorReporter reporter{&quit};
};

TEST_F(ErrorsTest, TextSourcesInOrder) {
  reporter.set_message_table({{104060, "file says"}, {555, "first"}, {555, "second"}});
  EXPECT_EQ(reporter.text_for(104060), cp("[%s]ファイルが\n存在しません。"));  // built-in wins
  EXPECT_EQ(reporter.text_for(555), "first");                                    // first match
  EXPECT_EQ(reporter.text_for(556),
            cp("[内部エラー]\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。"));
}

TEST_F(ErrorsTest, OnlyTheFirstDialogIsShownButEveryReportWritesTheQuitFlag) {
  reporter.report_fmt(104060, true, std::string_view("a.png"));
  EXPECT_EQ(quit, 1);
  ASSERT_EQ(backend.boxes.size(), 1u);
  EXPECT_EQ(backend.boxes[0].caption_utf8, "Tavren Debug Info.");
  EXPECT_EQ(backend.boxes[0].text_utf8, "[a.png]ファイルが\n存在しません。");
  reporter.report(100010, false);  // a report with 0 clears the flag
  EXPECT_EQ(quit, 0);
  EXPECT_EQ(backend.boxes.size(), 1u);
  EXPECT_EQ(reporter.last_number(), 100010);
}

TEST_F(ErrorsTest, LocatedReportsCarryTheHeaderAndEnableEdit) {
  reporter.set_message_table({{101250, "bad value %d"}});
  reporter.locate = [] { return ScriptLocation{"start.trs", 120}; };
  reporter.debug_mode = [] { return true; };
  std::vector<std::pair<std::string, int>> edits;
  reporter.on_edit = [&](const std::string& src, int line) { edits.emplace_back(src, line); };
  backend.answers = {0, 1};  // Edit once, then Exit
  reporter.report_script_fmt(101250, true, std::int64_t{7});
  EXPECT_EQ(reporter.last_text(), cp("[対象ファイル]\nstart.trs\n\n[場所]\n120 行目\n\n[内容]\n\n") + "bad value 7");
  EXPECT_EQ(reporter.error_source().value(), "start.trs");
  EXPECT_EQ(reporter.error_line(), 120);
  ASSERT_EQ(backend.boxes.size(), 2u);  // the dialog stays open after Edit
  EXPECT_EQ(backend.boxes[0].buttons.size(), 2u);
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0], std::make_pair(std::string("start.trs"), 120));
}

TEST_F(ErrorsTest, UnlocatedReportsHaveNoHeaderAndNoEditButton) {
  reporter.debug_mode = [] { return true; };
  reporter.report(100010, true);
  EXPECT_FALSE(reporter.error_source().has_value());
  EXPECT_EQ(reporter.error_line(), 1);
  ASSERT_EQ(backend.boxes.size(), 1u);
  EXPECT_EQ(backend.boxes[0].buttons.size(), 1u);
  EXPECT_EQ(reporter.last_text(), cp("メモリ不足です。"));
}

TEST_F(ErrorsTest, AFormatCharacterInTheSourceNameIsNotAFormat) {
  reporter.set_message_table({{700000, "%s"}});
  reporter.locate = [] { return ScriptLocation{"100%s.trs", 3}; };
  reporter.report_script_fmt(700000, true, std::string_view("x"));
  EXPECT_NE(reporter.last_text().find("100%s.trs"), std::string::npos);
  EXPECT_EQ(reporter.last_text().substr(reporter.last_text().size() - 1), "x");
}

TEST_F(ErrorsTest, LicenceNoticesAreBuiltIn) {
  const std::string text = reporter.text_for(100000);
  for (const char* lib : {"Ogg Vorbis", "libpng", "zlib", "SDL2", "FreeType", "libwebp", "Snappy", "libjpeg-turbo"}) {
    EXPECT_NE(text.find(lib), std::string::npos) << lib;
  }
}

}  // namespace
}  // namespace tr::devsupport
