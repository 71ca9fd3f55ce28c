// The message window's typing clock, wait step and drawing step on a headless engine:
// streams are queued straight into the record, the keys are set in the key table the
// way the input-edge update leaves them, and time is the platform's test clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/message_window.h"
#include "graphics/graphics.h"
#include "graphics/layer.h"
#include "graphics/text.h"
#include "platform/platform.h"
#include "script/task.h"
#include "tests/desktop/desktop_fixture.h"

namespace tr {
namespace {

constexpr int kEnter = 13, kCtrl = 17, kLeftButton = 1;

class MessageWindowTest : public test::HeadlessDesktop {
 protected:
  void SetUp() override {
    build("/tmp/tr-message-window-test/engine", 640, 480, 1);
    graphics::build_font_list(graphics::text_state(*engine));
    w = desktop::message_window(*engine);
    ASSERT_NE(w, nullptr);
    task.message_wait = 1;
  }

  // A text layer of the given size under "W0", selected as the window's text layer.
  graphics::LayerNode* make_text_layer(int width = 320, int height = 120) {
    graphics::Graphics& g = *engine->graphics;
    graphics::LayerNode* node = graphics::create_layer_node(g, "W0/text", 50, false);
    EXPECT_NE(node, nullptr);
    EXPECT_TRUE(graphics::allocate_pixels(g, *node->layer, width, height, "text"));
    node->layer->width = width;
    node->layer->height = height;
    w->text_layer = node;
    node->layer->message_layer = 1;
    return node;
  }

  // Queues `text` with one code per position (character codes take their bytes from
  // the text in order) and the same delay for every character.
  void queue(std::string_view text, std::string_view codes, std::int16_t delay) {
    for (char c : text) w->text[static_cast<std::size_t>(w->text_length++)] = c;
    for (char c : codes) {
      const auto at = static_cast<std::size_t>(w->code_count++);
      w->codes[at] = c;
      w->size[at] = 20;
      w->line_height[at] = 20;
      w->colour1[at] = 0xFFFFFF;
      w->colour2[at] = -1;
      w->style1[at] = 1;
      w->delay[at] = (c == '1' || c == '2') ? delay : 0;
    }
  }

  // Key counters as the input-edge update leaves them: 1 on the frame a key goes down,
  // more while it stays down, negative while it is up.
  void set_key(int slot, std::int64_t counter) { d().input.keys.counter[static_cast<std::size_t>(slot)] = counter; }
  void keys_up() {
    for (int slot : {kEnter, kCtrl, kLeftButton}) set_key(slot, -1);
  }

  // One frame of the waiting task.
  void frame() { desktop::message_wait_step(*engine, task); }

  desktop::MessageWindow* w = nullptr;
  script::ScriptTask task;
};

TEST_F(MessageWindowTest, StartsWithItsDefaultsAndAnEmptyStream) {
  EXPECT_EQ(w->mode, 1);
  EXPECT_EQ(w->end_new_line, 1);
  EXPECT_EQ(w->end_page_clear, 1);
  EXPECT_EQ(w->end_click_wait, 1);
  EXPECT_EQ(w->clear_request, 0);  // the start-up clear used it
  EXPECT_EQ(w->restart_clock, 1);
  EXPECT_EQ(w->code_count, 0);
  EXPECT_EQ(w->advance_keys, (std::array<std::int32_t, 4>{1, 13, 1023, 1023}));
  EXPECT_EQ(w->skip_keys, (std::array<std::int32_t, 4>{17, 1023, 1023, 1023}));
}

TEST_F(MessageWindowTest, TypingClockDrawsEachCharacterWhenItsDelayHasPassed) {
  make_text_layer();
  queue("abcd", "1111C", 50);
  // The first character after a clear is drawn at once; the clock starts at this step.
  desktop::draw_message_step(*engine);
  EXPECT_EQ(w->code_position, 1);
  platform::advance_fake_clock(49);
  desktop::draw_message_step(*engine);
  EXPECT_EQ(w->code_position, 1);
  platform::advance_fake_clock(1);
  desktop::draw_message_step(*engine);
  EXPECT_EQ(w->code_position, 2);
  // A late frame catches up: every character whose time has come is drawn, and the
  // clock keeps counting from when each was due, not from now.
  platform::advance_fake_clock(110);
  desktop::draw_message_step(*engine);
  EXPECT_EQ(w->code_position, 4);
  EXPECT_EQ(w->click_waiting, 1);
  EXPECT_EQ(w->text_position, 4);
  EXPECT_GT(w->x, 0);  // the drawn characters moved the position
}

TEST_F(MessageWindowTest, FirstCharacterAfterAClearIsNeverDelayed) {
  make_text_layer();
  queue("ab", "11", 10000);
  desktop::draw_message_step(*engine);
  EXPECT_EQ(w->code_position, 1);
  EXPECT_EQ(desktop::typing_due(*w), -1);
}

TEST_F(MessageWindowTest, AfterAClickWaitTheNextCharacterWaitsFromTheFirstStepAfterTheRelease) {
  make_text_layer();
  queue("ab", "1C1", 50);
  frame();
  EXPECT_EQ(w->click_waiting, 1);
  platform::advance_fake_clock(5000);  // the player reads for a while
  set_key(kLeftButton, 1);
  frame();  // the click passes the wait; 'b' is not due yet
  EXPECT_EQ(w->click_waiting, 0);
  EXPECT_EQ(w->code_position, 2);
  keys_up();
  frame();  // the clock restarts here
  EXPECT_EQ(w->code_position, 2);
  platform::advance_fake_clock(49);
  frame();
  EXPECT_EQ(w->code_position, 2);
  platform::advance_fake_clock(1);
  frame();
  EXPECT_EQ(task.message_wait, 0);  // 'b' drawn, the message is complete
}

TEST_F(MessageWindowTest, EnterInTheFrameThatReachesTheClickWaitReleasesIt) {
  make_text_layer();
  queue("ab", "11CRPE", 0);
  set_key(kEnter, 1);
  frame();
  EXPECT_EQ(w->click_waiting, 0);
  EXPECT_EQ(w->code_position, 3);  // past the 'C'
  EXPECT_EQ(task.message_wait, 1);
  set_key(kEnter, 2);  // still held: not a new press
  frame();
  // New line, page clear and end ran; the stream was cleared and the task goes on.
  EXPECT_EQ(task.message_wait, 0);
  EXPECT_EQ(w->code_count, 0);
  EXPECT_EQ(w->x, 0);
  EXPECT_EQ(w->y, 0);
}

TEST_F(MessageWindowTest, WithoutAPressTheClickWaitHolds) {
  make_text_layer();
  queue("ab", "11CRPE", 0);
  keys_up();
  for (int n = 0; n < 5; ++n) {
    frame();
    platform::advance_fake_clock(1000);
  }
  EXPECT_EQ(w->click_waiting, 1);
  EXPECT_EQ(w->code_position, 2);
  EXPECT_EQ(task.message_wait, 1);
  set_key(kEnter, 2);  // held since an earlier frame: no press
  frame();
  EXPECT_EQ(w->click_waiting, 1);
}

TEST_F(MessageWindowTest, EnterWhileTypingDrawsTheRestUpToTheClickWaitInTheNextStep) {
  make_text_layer();
  queue("abcd", "111C1E", 1000);
  frame();
  EXPECT_EQ(w->code_position, 1);
  set_key(kEnter, 1);
  frame();  // no click waits yet: the rest is to be drawn without delay
  EXPECT_EQ(w->instant, 1u);
  keys_up();
  frame();
  EXPECT_EQ(w->code_position, 3);
  EXPECT_EQ(w->click_waiting, 1);
  EXPECT_EQ(w->instant, 0u);  // reaching the click wait ends the instant drawing
  set_key(kEnter, 1);
  frame();
  keys_up();
  frame();  // 'd' waits its delay again
  EXPECT_EQ(w->code_position, 4);
}

TEST_F(MessageWindowTest, HeldCtrlPassesAtMostTwoClickWaitsAFrame) {
  make_text_layer();
  queue("abcd", "1C1C1C1CE", 0);
  keys_up();
  frame();
  EXPECT_EQ(w->code_position, 1);
  EXPECT_EQ(w->click_waiting, 1);
  set_key(kCtrl, 3);
  frame();  // passes the waiting 'C', draws 'b', passes the next 'C'
  EXPECT_EQ(w->code_position, 4);
  EXPECT_EQ(w->text_position, 2);
  EXPECT_EQ(w->click_waiting, 0);
  frame();  // one more character and one more wait
  EXPECT_EQ(w->code_position, 6);
  frame();
  frame();
  EXPECT_EQ(task.message_wait, 0);
}

TEST_F(MessageWindowTest, HeldCtrlTypesWithoutWaitingForTheDelay) {
  make_text_layer();
  queue("abc", "111CE", 1000);
  set_key(kCtrl, 1);
  frame();  // everything up to the click wait at once, and the wait passed
  EXPECT_EQ(w->text_position, 3);
  EXPECT_EQ(w->code_position, 4);
  set_key(kCtrl, 2);
  frame();
  EXPECT_EQ(task.message_wait, 0);
}

TEST_F(MessageWindowTest, NoTextLayerConsumesTheMessageWithoutDrawing) {
  queue("ab", "11CRPE", 1000);
  keys_up();
  frame();
  EXPECT_EQ(task.message_wait, 0);
  EXPECT_EQ(w->code_count, 0);
}

TEST_F(MessageWindowTest, PageClearErasesTheLayerAndNewLineMovesDown) {
  graphics::LayerNode* node = make_text_layer();
  queue("a", "1", 0);
  desktop::draw_message_step(*engine);
  const graphics::Layer& l = *node->layer;
  auto lit = [&] {
    int n = 0;
    for (int y = 0; y < l.height; ++y)
      for (int x = 0; x < l.width; ++x) n += l.pixels.row(y)[x * 4 + 3] != 0;
    return n;
  };
  EXPECT_GT(lit(), 0);
  const std::int32_t after_a = w->x;
  EXPECT_GT(after_a, 0);
  queue("", "R", 0);
  w->line_height[static_cast<std::size_t>(w->code_count - 1)] = 24;
  desktop::draw_message_step(*engine);
  EXPECT_EQ(w->x, 0);
  EXPECT_EQ(w->y, 24);
  queue("", "P", 0);
  desktop::draw_message_step(*engine);
  EXPECT_EQ(lit(), 0);
  EXPECT_EQ(w->y, 0);
  EXPECT_EQ(w->code_position, w->code_count);
}

TEST_F(MessageWindowTest, AnUnknownCodeIsReportedAndStopsTheStep) {
  make_text_layer();
  queue("a", "1X1", 0);
  desktop::draw_message_step(*engine);
  EXPECT_EQ(engine->errors.last_number(), 900010);
  EXPECT_EQ(w->code_position, 1);
}

TEST_F(MessageWindowTest, TextReachingTheBottomSkipsTheRestOfItsCharactersButKeepsTheClickWait) {
  // Room for one line only (20 + 2 < 30, a second line would end at 42).
  make_text_layer(200, 30);
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  queue(letters, std::string(letters.size(), '1') + "CRPE", 0);
  desktop::draw_message_step(*engine);
  EXPECT_EQ(w->click_waiting, 1);
  EXPECT_EQ(w->code_position, static_cast<std::int32_t>(letters.size()));
  EXPECT_EQ(w->text_position, static_cast<std::int32_t>(letters.size()));
  // The page clear at the end of the message still runs: the next message starts at the top.
  set_key(kEnter, 1);
  frame();
  keys_up();
  frame();
  EXPECT_EQ(task.message_wait, 0);
  EXPECT_EQ(w->x, 0);
  EXPECT_EQ(w->y, 0);
}

TEST_F(MessageWindowTest, CodesThatAskForMoreTextThanQueuedEndTheirRunOfCharacters) {
  // What a script can leave behind by assigning sys.msgcodes: three characters, one byte.
  make_text_layer();
  queue("a", "111CE", 0);
  desktop::draw_message_step(*engine);
  EXPECT_EQ(w->click_waiting, 1);
  EXPECT_EQ(w->code_position, 3);
  EXPECT_EQ(w->text_position, 1);
}

TEST_F(MessageWindowTest, DeletingTheTextLayerLeavesTheWindowWithoutOne) {
  graphics::LayerNode* node = make_text_layer();
  graphics::delete_node(*engine->graphics, node);
  EXPECT_EQ(w->text_layer, nullptr);
  // A message shown afterwards does not draw into freed memory, and does not hang.
  queue("ab", "11CE", 0);
  frame();
  EXPECT_EQ(task.message_wait, 0);
}

TEST_F(MessageWindowTest, ModesOtherThanOneNeitherTypeNorWaitAndOnlyModeZeroEmpties) {
  make_text_layer();
  w->mode = 2;
  queue("ab", "11CRPE", 0);
  frame();
  EXPECT_EQ(task.message_wait, 0);
  EXPECT_EQ(w->code_count, 6);  // kept for the scripts
  EXPECT_EQ(w->code_position, 0);
  w->mode = 0;
  w->clear_request = 1;  // what MSGEND does in mode 0
  task.message_wait = 1;
  frame();
  EXPECT_EQ(task.message_wait, 0);
  EXPECT_EQ(w->code_count, 0);
}

}  // namespace
}  // namespace tr
