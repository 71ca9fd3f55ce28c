/*
 * Tests ErrorReporter: where a message's text comes from, how the first report shows a dialog
 * through the backend, how every report writes the quit flag, and how a script location adds a
 * header and an Edit button. Format characters in a source name are kept as written, and the
 * licence notices are built into message 100000.
 */
#include <gtest/gtest.h>

#include "core/sjis.h"
#include "devsupport/errors.h"
#include "platform/platform.h"
#include "tests/support/null_backend.h"

namespace tr::devsupport {
namespace {

// Turns a UTF-8 literal into the Shift-JIS form that text_for and last_text return.
std::string cp(const char* utf8) { return sjis::from_utf8(utf8).value(); }

// A backend stand-in that only records message boxes (and has a desktop, so that the
// error dialog's Edit button keeps it open).
struct BoxRecorder : test::NullBackend {
  std::vector<platform::MessageBox> boxes;
  // Each box takes the front answer in turn, and 0 once the queue is empty.
  std::vector<int> answers;
  bool is_headless() const override { return false; }
  int message_box(const platform::MessageBox& box) override {
    boxes.push_back(box);
    if (answers.empty()) return 0;
    int a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
};

class ErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override { reporter.backend = &backend; }
  std::uint8_t quit = 0;
  BoxRecorder backend;
  ErrorReporter reporter{&quit};
};

TEST_F(ErrorsTest, TextSourcesInOrder) {
  // The table repeats 555 and also gives 104060, which has a built-in text.
  reporter.set_message_table({{104060, "file says"}, {555, "first"}, {555, "second"}});
  EXPECT_EQ(reporter.text_for(104060), cp("[%s]ファイルが\n存在しません。"));  // built-in wins
  EXPECT_EQ(reporter.text_for(555), "first");                                    // first match
  // A number with no text anywhere gets the internal-error text.
  EXPECT_EQ(reporter.text_for(556),
            cp("[内部エラー]\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。"));
}

TEST_F(ErrorsTest, OnlyTheFirstDialogIsShownButEveryReportWritesTheQuitFlag) {
  reporter.report_fmt(104060, true, std::string_view("a.png"));
  EXPECT_EQ(quit, 1);
  ASSERT_EQ(backend.boxes.size(), 1u);
  EXPECT_EQ(backend.boxes[0].caption_utf8, "Tavren Debug Info.");
  // The box carries UTF-8 text with %s filled, while last_text holds Shift-JIS.
  EXPECT_EQ(backend.boxes[0].text_utf8, "[a.png]ファイルが\n存在しません。");
  // This second report shows no box, yet it still sets the flag and the last number.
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
  // Edit (0) calls on_edit and shows the dialog again, and Exit (1) closes it, so two boxes are
  // expected.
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
  // With no location, error_line is 1 and there is no source.
  EXPECT_EQ(reporter.error_line(), 1);
  ASSERT_EQ(backend.boxes.size(), 1u);
  EXPECT_EQ(backend.boxes[0].buttons.size(), 1u);
  EXPECT_EQ(reporter.last_text(), cp("メモリ不足です。"));
}

TEST_F(ErrorsTest, AFormatCharacterInTheSourceNameIsNotAFormat) {
  // Only the message text is formatted: the %s in the source name is kept and the argument fills
  // the message's own %s.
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
