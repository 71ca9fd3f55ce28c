// Presses shorter than a frame: a key or button pressed and released between two frame
// steps counts as down for one frame, and one let go and pressed again within a frame
// counts as a new press. Driven by the headless timeline, whose actions of one frame are
// all delivered before that frame's input poll.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/desktop.h"
#include "desktop/desktop_internal.h"
#include "host/engine.h"
#include "platform/headless/headless.h"
#include "tests/desktop/desktop_fixture.h"
#include "tests/support/project_fixture.h"

namespace tr {
namespace {

using Counters = std::vector<std::int64_t>;

class InputTap : public test::HeadlessDesktop {
 protected:
  void SetUp() override { build("/tmp/tr-input-tap-test/engine", 800, 600, 1); }

  // The counters of `slot` over frames 0 .. count - 1 of a timeline.
  Counters run(std::string_view timeline, int count, int slot) {
    EXPECT_TRUE(hb->load_timeline(timeline)) << hb->timeline_error();
    Counters out;
    for (int n = 0; n < count; ++n) {
      hb->set_frame(n);
      drain();
      desktop::poll_input(*engine);
      desktop::update_input_edges(*engine);
      out.push_back(keys().counter[static_cast<std::size_t>(slot)]);
    }
    return out;
  }
};

struct TapCase {
  const char* name;
  const char* timeline;
  int slot;
  Counters counters;      // frames 0 .. size - 1
  std::int64_t presses;
};

// The mouse cases start over the window (the click rule drops presses outside it).
const TapCase kTapCases[] = {
    {"key tapped within one frame", "1 key down A\n1 key up A\n", 'A', {-1, 1, -1, -2}, 1},
    {"any-key slot follows the tap", "1 key down A\n1 key up A\n", 0, {-1, 1, -1, -2}, 1},
    {"sided modifier tap reaches the generic code", "1 key down LSHIFT\n1 key up LSHIFT\n", 16, {-1, 1, -1}, 1},
    {"taps on two frames in a row are two presses", "1 key down A\n1 key up A\n2 key down A\n2 key up A\n", 'A',
     {-1, 1, 1, -1}, 2},
    {"held key let go and pressed again within a frame", "1 key down A\n3 key up A\n3 key down A\n5 key up A\n", 'A',
     {-1, 1, 2, 1, 2, -1, -2}, 2},
    {"tap then hold from the next frame", "1 key down A\n1 key up A\n2 key down A\n4 key up A\n", 'A',
     {-1, 1, 1, 2, -1}, 2},
    {"key held across frames is one press", "1 key down A\n3 key up A\n", 'A', {-1, 1, 2, -1, -2}, 1},
    {"left click within one frame", "0 mouse move 100 100\n2 mouse down left\n2 mouse up left\n", 1,
     {-1, -2, 1, -1}, 1},
    {"right click within one frame", "0 mouse move 100 100\n1 mouse down right\n1 mouse up right\n", 2,
     {-1, 1, -1}, 1},
    {"middle click within one frame", "0 mouse move 100 100\n1 mouse down middle\n1 mouse up middle\n", 4,
     {-1, 1, -1}, 1},
    {"double click within one frame counts once", "0 mouse move 100 100\n1 mouse down left\n1 mouse up left\n"
     "1 mouse down left\n1 mouse double left\n1 mouse up left\n", 1, {-1, 1, -1}, 1},
    {"click outside the window does not count", "0 mouse move 5000 5000\n1 mouse down left\n1 mouse up left\n", 1,
     {-1, -2, -3}, 0},
};

TEST_F(InputTap, PressesShorterThanAFrameCount) {
  for (const TapCase& c : kTapCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    EXPECT_EQ(run(c.timeline, static_cast<int>(c.counters.size()), c.slot), c.counters);
    EXPECT_EQ(keys().presses[static_cast<std::size_t>(c.slot)], c.presses);
  }
}

// A tap made while the keyboard is switched off is not delivered when it comes back on.
TEST_F(InputTap, TapWhileKeyboardOffIsDropped) {
  desktop::set_input_switches(*engine, 0, -1, -1);
  ASSERT_TRUE(hb->load_timeline("0 key down A\n0 key up A\n"));
  for (int n = 0; n < 2; ++n) {
    hb->set_frame(n);
    drain();
    desktop::poll_input(*engine);
    desktop::update_input_edges(*engine);
    if (n == 0) desktop::set_input_switches(*engine, 1, -1, -1);
  }
  EXPECT_EQ(keys().counter['A'], -1);
  EXPECT_EQ(keys().presses['A'], 0);
}

// Losing the focus drops a tap that was not read yet, like every held key.
TEST_F(InputTap, DeactivationDropsAnUnreadTap) {
  EXPECT_EQ(run("1 key down A\n1 key up A\n1 deactivate\n2 activate\n", 4, 'A'), (Counters{-1, -2, -3, -4}));
  EXPECT_EQ(keys().presses['A'], 0);
}

// A compiled script sees the taps through its key variables: a tap on each of two frames
// reads 1 on two frames and counts two presses; a click within one frame counts one.
TEST(InputTapScript, ScriptsSeeTapsShorterThanAFrame) {
  test::TempProject project({{"main.trs",
                              ":int seen = 0\n"
                              ":label SYSTEM_START\n"
                              ":loop 14\n"
                              ":  if sys.key.a == 1\n"
                              ":    seen += 1\n"
                              ":  end\n"
                              ":  WAIT frames=1\n"
                              ":end\n"
                              ":if seen == 2\n"
                              ":  MSGBOX text=\"frames 2\"\n"
                              ":end\n"
                              ":if sys.press.a == 2\n"
                              ":  MSGBOX text=\"presses 2\"\n"
                              ":end\n"
                              ":if sys.press.lbutton == 1\n"
                              ":  MSGBOX text=\"click 1\"\n"
                              ":end\n"
                              ":END\n"}},
                            "caption = taps\nwidth = 320\nheight = 240\ndebug = off\n");
  const auto compiled = project.compile();
  ASSERT_EQ(compiled.exit_code, 0) << compiled.output;
  EngineOptions o;
  o.game_dir = project.dir().string();
  o.headless = true;
  o.no_pacing = true;
  auto engine = std::make_unique<Engine>(o);
  ASSERT_EQ(engine->startup(), 0);
  auto* hb = dynamic_cast<platform::HeadlessBackend*>(engine->backend.get());
  ASSERT_NE(hb, nullptr);
  hb->set_message_output(nullptr);
  ASSERT_TRUE(hb->load_timeline("0 mouse move 100 100\n"
                                "3 key down A\n3 key up A\n"
                                "4 key down A\n4 key up A\n"
                                "7 mouse down left\n7 mouse up left\n"));
  std::uint64_t steps = 0;
  for (int k = 0; k < 40 && !engine->host.quit; ++k) engine->frame_turn(steps);
  std::vector<std::string> boxes;
  for (const auto& rec : hb->message_log()) boxes.push_back(rec.box.text_utf8);
  EXPECT_EQ(boxes, (std::vector<std::string>{"frames 2", "presses 2", "click 1"}));
  engine->shutdown();
}

}  // namespace
}  // namespace tr
