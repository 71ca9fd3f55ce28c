// The SDL backend's own message box and error dialog on a real display: keys queued
// before a dialog opens are what the person presses in it. Skipped without a display
// (a failure with TR_REQUIRE_DISPLAY=1, as under the test command's Xvfb).

#include <gtest/gtest.h>

#include <vector>

#include "platform/platform.h"
#include "platform/sdl/synthetic_events.h"
#include "platform/vk.h"
#include "tests/platform/sdl_fixture.h"

namespace tr::platform {
namespace {

class SdlDialogs : public SdlFixture {
 protected:
  static void press(const std::vector<int>& keys) {
    for (int k : keys) ASSERT_TRUE(sdl::push_key_down(k));
  }
};

TEST_F(SdlDialogs, MessageBoxAnswersTheKeys) {
  MessageBox box;
  box.caption_utf8 = "確認";
  box.text_utf8 = "ゲームを終了しますか？";
  box.buttons = {"はい(&Y)", "いいえ(&N)"};
  box.icon = MessageBoxIcon::Question;
  box.default_button = 0;
  box.escape_button = 1;
  struct Case {
    std::vector<int> keys;
    int answer;
  };
  const Case cases[] = {
      {{vk::kReturn}, 0},                  // the default button
      {{vk::kEscape}, 1},                  // the escape button
      {{vk::kTab, vk::kReturn}, 1},        // Enter takes the focused button
      {{vk::kRight, vk::kSpace}, 1},       // so does Space
      {{vk::kTab, vk::kTab, vk::kSpace}, 0},  // the focus goes round
      {{'N'}, 1},                          // a mnemonic letter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    press(c.keys);
    EXPECT_EQ(b->message_box(box), c.answer);
  }
}

TEST_F(SdlDialogs, ErrorDialogStaysOpenForEditAndEndsWithExit) {
  using Edit = ErrorDialog::Edit;
  struct Case {
    Edit edit;
    std::vector<int> keys;  // the last of them must end the dialog
    int edits;
  };
  const Case cases[] = {
      {Edit::Enabled, {vk::kReturn, vk::kReturn, vk::kEscape}, 2},  // Edit has the focus; Escape is Exit
      {Edit::Enabled, {vk::kTab, vk::kReturn}, 0},                  // Tab moves to Exit
      {Edit::Enabled, {'E', 'X'}, 1},                               // mnemonics
      {Edit::Disabled, {'E', vk::kReturn}, 0},                      // greyed Edit does nothing; Exit has the focus
      {Edit::Absent, {vk::kSpace}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    ErrorDialog d;
    d.caption_utf8 = "エラー";
    d.text_utf8 = "スクリプトの実行中にエラーが発生しました。\n[対象ファイル] main.trs\n[行] 12";
    d.edit = c.edit;
    int edits = 0;
    d.on_edit = [&edits] { ++edits; };
    press(c.keys);
    b->error_dialog(d);  // returns only when Exit was chosen
    EXPECT_EQ(edits, c.edits);
  }
}

}  // namespace
}  // namespace tr::platform
