// The headless error dialog: the one line it writes and the answers it takes, for each
// state of the Edit button.

#include <gtest/gtest.h>

#include <deque>

#include "platform/headless/headless.h"
#include "tests/support/null_backend.h"

namespace tr::platform {
namespace {

ErrorDialog report(ErrorDialog::Edit edit, int* edits) {
  ErrorDialog d;
  d.caption_utf8 = "TRエラー";
  d.text_utf8 = "スクリプトエラー\n[対象ファイル] main.trs";
  d.edit = edit;
  d.on_edit = [edits] { ++*edits; };
  return d;
}

TEST(HeadlessErrorDialog, WritesTheLineOfItsMessageBoxAndTakesTheNextAnswer) {
  using Edit = ErrorDialog::Edit;
  const std::string head = "MESSAGEBOX caption=\"TRエラー\" text=\"スクリプトエラー\\n[対象ファイル] main.trs\" ";
  struct Case {
    Edit edit;
    const char* answers;  // queued before the dialog; empty: none
    const char* line_tail;
    int edits;            // on_edit calls
  };
  const Case cases[] = {
      {Edit::Enabled, "", "buttons=\"編集(&E)|終了(&X)\" answer=0", 1},   // Edit is the default
      {Edit::Enabled, "1", "buttons=\"編集(&E)|終了(&X)\" answer=1", 0},  // Exit
      {Edit::Enabled, "5", "buttons=\"編集(&E)|終了(&X)\" answer=1", 0},  // no such button: escape is Exit
      {Edit::Disabled, "", "buttons=\"終了(&X)\" answer=0", 0},           // greyed Edit is not listed
      {Edit::Disabled, "0", "buttons=\"終了(&X)\" answer=0", 0},          // and cannot be chosen
      {Edit::Absent, "1", "buttons=\"終了(&X)\" answer=0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line_tail);
    HeadlessBackend b;
    if (*c.answers) {
      ASSERT_TRUE(b.queue_answers(c.answers));
    }
    int edits = 0;
    ::testing::internal::CaptureStdout();
    b.error_dialog(report(c.edit, &edits));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), head + c.line_tail + "\n");
    EXPECT_EQ(edits, c.edits);
    EXPECT_EQ(b.pending_answers(), 0u);  // exactly one answer taken
    ASSERT_EQ(b.message_log().size(), 1u);
    EXPECT_EQ(b.message_log()[0].box.icon, MessageBoxIcon::Error);
  }
}

// A backend without a dialog of its own shows the error dialog as message boxes until
// Exit: Edit leaves it open.
TEST(BackendErrorDialog, EditKeepsTheMessageBoxOpenUntilExit) {
  struct Answering : test::NullBackend {
    std::deque<int> answers{0, 0, 1};
    std::vector<MessageBox> shown;
    int message_box(const MessageBox& box) override {
      shown.push_back(box);
      const int a = answers.front();
      answers.pop_front();
      return a;
    }
  } b;
  int edits = 0;
  b.error_dialog(report(ErrorDialog::Edit::Enabled, &edits));
  EXPECT_EQ(edits, 2);
  ASSERT_EQ(b.shown.size(), 3u);
  EXPECT_EQ(b.shown[0].buttons, (std::vector<std::string>{"編集(&E)", "終了(&X)"}));
  EXPECT_EQ(b.shown[0].escape_button, 1);
}

}  // namespace
}  // namespace tr::platform
