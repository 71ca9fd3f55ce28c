// The SDL backend's comment dialog on a real display: keys and text queued before it opens
// are what the person types. Skipped without a display (a failure with
// TR_REQUIRE_DISPLAY=1, as under the test command's Xvfb).

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/synthetic_events.h"
#include "platform/vk.h"
#include "tests/platform/sdl_fixture.h"

namespace tr::platform {
namespace {

class SdlCommentDialog : public SdlFixture {};

// A key (virtual-key code) or typed text.
using Input = std::variant<int, std::string>;

struct Case {
  const char* name;
  const char* initial;
  int max_length;
  std::vector<Input> input;  // the last must end the dialog
  DialogAnswer answer;
  const char* text;  // what the caller's text holds afterwards
};

const Case kCases[] = {
    // Enter starts a new line in the field; Tab then Enter takes OK.
    {"typed_lines", "", 0, {std::string("あい"), vk::kReturn, std::string("b"), vk::kBack, std::string("c"), vk::kTab, vk::kReturn},
     DialogAnswer::Ok, "あい\nc"},
    {"escape_cancels", "", 0, {std::string("x"), vk::kEscape}, DialogAnswer::Cancel, "untouched"},
    {"caret_moves", "abc", 0, {vk::kLeft, vk::kLeft, vk::kBack, vk::kTab, vk::kSpace}, DialogAnswer::Ok, "bc"},
    {"delete_joins_lines", "one\r\ntwo", 0, {vk::kUp, vk::kDelete, vk::kTab, vk::kReturn}, DialogAnswer::Ok, "onetwo"},
    {"cancel_button", "keep", 0, {std::string("typed"), vk::kTab, vk::kTab, vk::kReturn}, DialogAnswer::Cancel,
     "untouched"},
    // Three characters at most; a line break would take two.
    {"limit", "", 3, {std::string("abcdef"), vk::kReturn, vk::kTab, vk::kReturn}, DialogAnswer::Ok, "abc"},
};

TEST_F(SdlCommentDialog, AnswersTheKeys) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const Input& in : c.input) {
      if (const int* key = std::get_if<int>(&in)) ASSERT_TRUE(sdl::push_key_down(*key));
      else ASSERT_TRUE(sdl::push_text_input(std::get<std::string>(in)));
    }
    CommentDialog d;
    d.caption_utf8 = "コメント編集";
    d.cancel_label_utf8 = "ｷｬﾝｾﾙ";
    d.initial_utf8 = c.initial;
    d.max_length = c.max_length;
    std::string text = "untouched";
    EXPECT_EQ(b->comment_dialog(d, text), c.answer);
    EXPECT_EQ(text, c.text);
  }
}

// A quit request cancels the dialog and stays for the engine.
TEST_F(SdlCommentDialog, QuitRequestCancelsAndIsKept) {
  ASSERT_TRUE(sdl::push_text_input("x"));
  ASSERT_TRUE(sdl::push_quit());
  CommentDialog d;
  d.caption_utf8 = "コメント編集";
  std::string text = "untouched";
  EXPECT_EQ(b->comment_dialog(d, text), DialogAnswer::Cancel);
  EXPECT_EQ(text, "untouched");
  bool quit = false;
  Event ev;
  while (b->poll_event(ev)) quit = quit || ev.type == EventType::Quit;
  EXPECT_TRUE(quit);
}

}  // namespace
}  // namespace tr::platform
