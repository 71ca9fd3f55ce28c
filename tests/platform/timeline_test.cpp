/*
 * Tests the headless backend's scripted input. A timeline text of lines in the form "frame action
 * arguments" is loaded and held pending, and each line is released as events once the frame is set
 * to its number or later. After each set_frame the tests drain poll_event and check event order,
 * which window an event goes to, and the window, cursor and joystick state the lines leave behind.
 * They also cover how a second load merges, how a bad text is rejected whole with a line-numbered
 * message, and driving the backend through the Backend interface.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/headless/headless.h"
#include "platform/vk.h"
#include "tests/platform/test_env.h"

namespace tr::platform {
namespace {

// Polls until the queue is empty and returns the events in order. Because this empties the queue,
// a later call sees only what the next set_frame releases.
std::vector<Event> drain(Backend& b) {
  std::vector<Event> out;
  Event e;
  while (b.poll_event(e)) out.push_back(e);
  return out;
}

TEST(Timeline, EventsComeOutAtTheirFrameInOrder) {
  HeadlessBackend b;
  const WindowId w = b.create_window(WindowDesc{});
  ASSERT_TRUE(b.load_timeline(
      "# comment line\n"
      "\n"
      "5 key down VK_RETURN\r\n"
      "2 key down A\n"
      "2 key up 0x41\n"
      "0 activate\n"
      "5 key up return\n"
      "2 wheel -1\n"));
  // Blank lines, # comments and CRLF endings are accepted, so six action lines stay pending.
  EXPECT_EQ(b.pending_timeline(), 6u);
  EXPECT_TRUE(drain(b).empty());  // nothing before the first frame is set

  // Frame 1 also releases the frame-0 line, since a line comes out once the current frame reaches
  // or passes its number.
  b.set_frame(1);
  auto ev = drain(b);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].type, EventType::Activate);
  // A line without a win prefix goes to the window just created.
  EXPECT_EQ(ev[0].window, w);

  b.set_frame(2);
  ev = drain(b);
  ASSERT_EQ(ev.size(), 3u);  // file order within the frame
  EXPECT_EQ(ev[0].type, EventType::KeyDown);
  // A named letter A and the hex code 0x41 give the same key.
  EXPECT_EQ(ev[0].key, 0x41);
  EXPECT_EQ(ev[1].type, EventType::KeyUp);
  EXPECT_EQ(ev[1].key, 0x41);
  EXPECT_EQ(ev[2].type, EventType::Wheel);
  EXPECT_EQ(ev[2].wheel, -1);

  b.set_frame(4);
  EXPECT_TRUE(drain(b).empty());
  b.set_frame(9);  // a skipped frame releases everything due
  ev = drain(b);
  ASSERT_EQ(ev.size(), 2u);
  // VK_RETURN and return name the same key, vk::kReturn, and file order puts the key down first.
  EXPECT_EQ(ev[0].key, vk::kReturn);
  EXPECT_EQ(ev[1].type, EventType::KeyUp);
  EXPECT_EQ(b.pending_timeline(), 0u);
  EXPECT_EQ(b.current_frame(), 9);
}

TEST(Timeline, MouseTextDropsAndWindows) {
  HeadlessBackend b;
  WindowDesc desc;
  desc.x = 100;
  desc.y = 50;
  const WindowId w1 = b.create_window(desc);
  // Windows are numbered from 1 as they are created, so "win 2" in the text targets this second
  // window.
  const WindowId w2 = b.create_window(desc);
  ASSERT_TRUE(b.load_timeline(
      "1 mouse move 10 20\n"
      "1 mouse down left\n"
      "1 mouse up right\n"
      "1 text  こんにちは world \n"
      "1 drop /tmp/a file.png\n"
      "1 drop /tmp/b.png\n"
      "1 win 2 drop /tmp/c.png\n"
      "1 win 2 close\n"
      "1 quit\n"
      "1 resize 320 200\n"));
  b.set_frame(1);
  const auto ev = drain(b);
  // Ten lines give nine events. The two drop lines for window 1 come out as one DropFiles event
  // holding both files.
  ASSERT_EQ(ev.size(), 9u);
  EXPECT_EQ(ev[0].type, EventType::MouseMove);
  EXPECT_EQ(ev[0].x, 10);
  int cx = 0, cy = 0;
  // The client position (10, 20) plus the window's origin (100, 50) gives the desktop cursor (110,
  // 70).
  b.cursor_position(cx, cy);
  EXPECT_EQ(cx, 110);  // desktop coordinates
  EXPECT_EQ(cy, 70);
  EXPECT_EQ(ev[1].type, EventType::MouseDown);
  // The left button is 0 and the right button is 1. Button events carry the position from the last
  // mouse move.
  EXPECT_EQ(ev[1].button, 0);
  EXPECT_EQ(ev[1].x, 10);
  EXPECT_EQ(ev[1].y, 20);
  EXPECT_EQ(ev[2].button, 1);
  EXPECT_EQ(ev[3].type, EventType::TextInput);
  EXPECT_EQ(ev[3].text, " こんにちは world ");  // verbatim after one blank
  EXPECT_EQ(ev[4].type, EventType::DropFiles);
  EXPECT_EQ(ev[4].files, (std::vector<std::string>{"/tmp/a file.png", "/tmp/b.png"}));
  EXPECT_EQ(ev[4].window, w1);
  EXPECT_EQ(ev[5].window, w2);
  EXPECT_EQ(ev[5].files, std::vector<std::string>{"/tmp/c.png"});
  EXPECT_EQ(ev[6].type, EventType::Close);
  EXPECT_EQ(ev[6].window, w2);
  EXPECT_EQ(ev[7].type, EventType::Quit);
  EXPECT_EQ(ev[8].type, EventType::Resized);
  // resize applies to window 1 and sets its client size.
  EXPECT_EQ(b.client_size(w1).width, 320);
}

// One released timeline line each: the event it gives and the state it leaves. The main
// window (1) is at (100, 50), 200 x 100; the cursor was moved to client (10, 20) first.
struct VerbCase {
  const char* name;
  const char* line;  // released at frame 1
  EventType type;
  // check receives the last event released at frame 1 together with the backend, so it can inspect
  // window state afterwards.
  void (*check)(const Event&, const HeadlessBackend&);
};

// Reads a window's state. An unknown window records a failure without stopping the test.
HeadlessWindow state_of(const HeadlessBackend& b, WindowId w) {
  HeadlessWindow s;
  EXPECT_TRUE(b.window_state(w, s));
  return s;
}

const VerbCase kVerbs[] = {
    {"Move", "move 30 40", EventType::Moved,
     [](const Event& e, const HeadlessBackend& b) {
       EXPECT_EQ(e.x, 30);
       EXPECT_EQ(e.y, 40);
       // The Moved event carries the new position, and the window's stored position follows it.
       EXPECT_EQ(state_of(b, 1).x, 30);
       EXPECT_EQ(state_of(b, 1).y, 40);
     }},
    {"TitleDoubleClick", "titledblclick", EventType::TitleDoubleClick, [](const Event&, const HeadlessBackend&) {}},
    {"Minimize", "minimize", EventType::Minimized,
     [](const Event&, const HeadlessBackend& b) { EXPECT_TRUE(state_of(b, 1).minimized); }},
    {"Maximize", "maximize", EventType::Maximized,
     [](const Event&, const HeadlessBackend& b) {
       EXPECT_TRUE(state_of(b, 1).maximized);
       EXPECT_FALSE(state_of(b, 1).minimized);
     }},
    {"Restore", "restore", EventType::Restored,
     [](const Event&, const HeadlessBackend& b) {
       EXPECT_FALSE(state_of(b, 1).maximized);
       EXPECT_FALSE(state_of(b, 1).minimized);
     }},
    {"MiddleDown", "mouse down middle", EventType::MouseDown,
     [](const Event& e, const HeadlessBackend&) {
       // Middle is button 2, x1 is 3, x2 is 4, and a plain number names the button directly. The
       // event uses the cursor set at frame 0.
       EXPECT_EQ(e.button, 2);
       EXPECT_EQ(e.x, 10);
       EXPECT_EQ(e.y, 20);
     }},
    {"X1Up", "mouse up x1", EventType::MouseUp, [](const Event& e, const HeadlessBackend&) { EXPECT_EQ(e.button, 3); }},
    {"X2Down", "mouse down x2", EventType::MouseDown,
     [](const Event& e, const HeadlessBackend&) { EXPECT_EQ(e.button, 4); }},
    {"ButtonByNumber", "mouse up 4", EventType::MouseUp,
     [](const Event& e, const HeadlessBackend&) { EXPECT_EQ(e.button, 4); }},
    {"RightDouble", "mouse double right", EventType::MouseDoubleClick,
     [](const Event& e, const HeadlessBackend&) { EXPECT_EQ(e.button, 1); }},
    // An action for a window that does not exist still comes out, for that window, and
    // changes no other window.
    {"MissingWindowMove", "win 9 move 5 6", EventType::Moved,
     [](const Event& e, const HeadlessBackend& b) {
       EXPECT_EQ(e.window, 9);
       // Window 1 keeps the position it was created at, (100, 50).
       EXPECT_EQ(state_of(b, 1).x, 100);
       EXPECT_EQ(state_of(b, 1).y, 50);
     }},
    {"MissingWindowMinimize", "win 9 minimize", EventType::Minimized,
     [](const Event& e, const HeadlessBackend& b) {
       EXPECT_EQ(e.window, 9);
       EXPECT_FALSE(state_of(b, 1).minimized);
     }},
};

class TimelineVerb : public ::testing::TestWithParam<VerbCase> {};

TEST_P(TimelineVerb, GivesItsEvent) {
  HeadlessBackend b;
  WindowDesc desc;
  desc.x = 100;
  desc.y = 50;
  desc.client_width = 200;
  desc.client_height = 100;
  // The cases refer to window 1, so this must be the first id. drain clears whatever the queue
  // holds before the timeline runs.
  ASSERT_EQ(b.create_window(desc), 1);
  drain(b);
  // The frame-0 line puts the cursor at client (10, 20), so the mouse cases have a known position.
  // The case's own line runs at frame 1.
  ASSERT_TRUE(b.load_timeline(std::string("0 mouse move 10 20\n1 ") + GetParam().line + "\n")) << b.timeline_error();
  // Releasing and discarding the frame-0 move means frame 1 yields only the case's events.
  b.set_frame(0);
  drain(b);
  b.set_frame(1);
  const auto ev = drain(b);
  ASSERT_FALSE(ev.empty());
  // Only the last event is compared, so a line that gives more than one event still passes if its
  // own event comes last.
  EXPECT_EQ(ev.back().type, GetParam().type);
  GetParam().check(ev.back(), b);
}

// Each instance is named by the case's name field, so a failure shows which line broke.
INSTANTIATE_TEST_SUITE_P(Lines, TimelineVerb, ::testing::ValuesIn(kVerbs),
                         [](const auto& info) { return std::string(info.param.name); });

// Every axis name and number reaches its axis.
TEST(Timeline, JoystickAxes) {
  const struct {
    const char* axis;
    int index;
  } axes[] = {{"X", 0}, {"Y", 1}, {"z", 2}, {"R", 3}, {"U", 4}, {"V", 5}, {"0", 0}, {"3", 3}, {"5", 5}};
  // Each text sets one axis to 1234. The other five must stay at 32767, the resting centre, so a
  // name or number reaching the wrong axis shows. Lower-case z shows that axis names ignore case.
  for (const auto& a : axes) {
    HeadlessBackend b;
    ASSERT_TRUE(b.load_timeline(std::string("1 joy 0 axis ") + a.axis + " 1234\n")) << b.timeline_error();
    b.set_frame(1);
    const JoystickState j = b.joystick(0);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(j.axes[k], k == a.index ? 1234 : 32767) << a.axis << " axis " << k;
  }
}

// A second load merges with what is still pending: by frame, and within a frame the
// earlier load first.
TEST(Timeline, SecondLoadMerges) {
  HeadlessBackend b;
  b.create_window(WindowDesc{});
  ASSERT_TRUE(b.load_timeline("3 key down A\n5 key down C\n"));
  b.set_frame(3);
  ASSERT_EQ(drain(b).size(), 1u);
  ASSERT_TRUE(b.load_timeline("4 key down B\n5 key up C\n1 key down Z\n"));
  // The still-pending 5 C line plus the three new lines give four.
  EXPECT_EQ(b.pending_timeline(), 4u);
  b.set_frame(4);  // frame 1 is past: its line comes out with the next frame's
  auto ev = drain(b);
  ASSERT_EQ(ev.size(), 2u);
  // Z (frame 1, already past) and B (frame 4) both come out at frame 4. They are ordered by frame,
  // so Z comes first.
  EXPECT_EQ(ev[0].key, 'Z');
  EXPECT_EQ(ev[1].key, 'B');
  b.set_frame(5);
  ev = drain(b);
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].type, EventType::KeyDown);
  // Within frame 5 the first load's key down C comes before the second load's key up C.
  EXPECT_EQ(ev[0].key, 'C');
  EXPECT_EQ(ev[1].type, EventType::KeyUp);
  EXPECT_EQ(b.pending_timeline(), 0u);
}

TEST(Timeline, JoysticksFollowTheTimeline) {
  HeadlessBackend b;
  ASSERT_TRUE(b.load_timeline(
      "3 joy 1 button 3 down\n"
      "3 joy 1 axis Y 0\n"
      "3 joy 1 pov 9000\n"
      "4 joy 1 button 3 up\n"
      "4 joy 1 button 31 down\n"
      "6 joy 1 disconnect\n"));
  b.set_frame(2);
  // No joystick exists before its first line is released.
  EXPECT_EQ(b.joystick_count(), 0);
  b.set_frame(3);
  auto ev = drain(b);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].type, EventType::JoyAdded);
  EXPECT_EQ(ev[0].joystick, 1);
  // Naming joystick 1 creates slots 0 and 1, and slot 0 stays disconnected. The first line for
  // joystick 1 connects it, and the three lines give only one JoyAdded.
  EXPECT_EQ(b.joystick_count(), 2);
  EXPECT_FALSE(b.joystick(0).connected);
  JoystickState j = b.joystick(1);
  EXPECT_TRUE(j.connected);
  // Button n is bit n of buttons, so button 3 gives 8.
  EXPECT_EQ(j.buttons, 1u << 3);
  EXPECT_EQ(j.axes[0], 32767);  // untouched axes rest at the centre
  EXPECT_EQ(j.axes[1], 0);
  EXPECT_EQ(j.pov, 9000);
  b.set_frame(4);
  // Button 3 up and button 31 down leave only bit 31 set.
  EXPECT_EQ(b.joystick(1).buttons, 1u << 31);
  // Setting frame 6 skips frame 5 and releases the disconnect, which gives JoyRemoved.
  b.set_frame(6);
  ev = drain(b);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].type, EventType::JoyRemoved);
  EXPECT_FALSE(b.joystick(1).connected);
}

TEST(Timeline, BadLinesAreRejectedWhole) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"x close", "line 1: a line starts with its frame number, not 'x'"},
      {"-1 close", "line 1: a line starts with its frame number, not '-1'"},
      {"1 close\n2 jump", "line 2: unknown action 'jump'"},
      {"1 key down NOPE", "line 1: unknown key 'NOPE'"},
      {"1 key sideways A", "line 1: key needs 'down' or 'up'"},
      {"1 key up A repeat", "line 1: unexpected words after the key"},
      {"1 mouse down thumb", "line 1: unknown mouse button 'thumb'"},
      {"1 mouse move 3", "line 1: mouse move needs X Y"},
      {"1 wheel 0", "line 1: wheel needs a non-zero notch count"},
      {"1 text", "line 1: text needs some text"},
      {"1 drop", "line 1: drop needs a file name"},
      {"1 joy 16 connect", "line 1: joy needs a joystick number 0..15"},
      {"1 joy 0 button 32 down", "line 1: joy button needs a number 0..31"},
      {"1 joy 0 axis W 5", "line 1: unknown joystick axis 'W'"},
      {"1 joy 0 axis X 65536", "line 1: joy axis needs a value 0..65535"},
      {"1 win 0 close", "line 1: win needs a window number (1 or more)"},
      {"1 close now", "line 1: unexpected words after 'close'"},
      {"1 resize 0 10", "line 1: resize needs a positive size"},
      {"1 resize 65536 10", "line 1: resize is limited to 16384 pixels a side"},  // gigabytes of picture
  };
  for (const Case& c : cases) {
    HeadlessBackend b;
    EXPECT_FALSE(b.load_timeline(c.text)) << c.text;
    EXPECT_EQ(b.timeline_error(), c.error);
    EXPECT_EQ(b.pending_timeline(), 0u);
  }
}

TEST(Timeline, KeyForms) {
  struct Case {
    const char* line;
    int key;
    bool repeat;
  };
  // The key forms are a VK_ name, a lower-case name, one digit read as its character (7 gives
  // 0x37), a longer number read as a raw code (13), and an optional trailing repeat flag.
  const Case cases[] = {
      {"0 key down VK_LSHIFT", 0xA0, false}, {"0 key down f12", 0x7B, false},
      {"0 key down 7", 0x37, false},         {"0 key down 13", 13, false},
      {"0 key down numpad0 repeat", 0x60, true}, {"0 key down OEM_102", 0xE2, false},
  };
  for (const Case& c : cases) {
    HeadlessBackend b;
    ASSERT_TRUE(b.load_timeline(c.line)) << b.timeline_error();
    b.set_frame(0);
    Event e;
    ASSERT_TRUE(b.poll_event(e));
    EXPECT_EQ(e.key, c.key) << c.line;
    EXPECT_EQ(e.repeat, c.repeat) << c.line;
  }
}

TEST(Timeline, FromFileAndPushedEvents) {
  testing::ScratchDir dir;
  const std::string path = dir.path() + "/input.txt";
  std::ofstream(path) << "0 expose\n1 raise\n";
  HeadlessBackend b;
  // A missing file fails the load.
  EXPECT_FALSE(b.load_timeline_file(dir.path() + "/missing.txt"));
  ASSERT_TRUE(b.load_timeline_file(path));
  Event pushed;
  pushed.type = EventType::Minimized;
  // The pushed event enters the queue before set_frame releases the file's lines, so it comes out
  // first.
  b.push_event(pushed);
  b.set_frame(1);
  const auto ev = drain(b);
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].type, EventType::Minimized);
  EXPECT_EQ(ev[1].type, EventType::Expose);
  // A raise line gives a RaiseRequest event.
  EXPECT_EQ(ev[2].type, EventType::RaiseRequest);
}

}  // namespace
}  // namespace tr::platform

namespace tr::platform {
namespace {

// Seeded random lines made of the timeline's own words and some junk: every text either
// loads and plays out, or is refused with a message naming line 1.
TEST(Timeline, RandomLinesNeverMisbehave) {
  // Besides the timeline's own words, the list holds out-of-range and signed numbers, hex, an
  // overlong number, an empty word, a tab, non-ASCII text, a quote and a backslash.
  static const char* const kWords[] = {
      "0", "1", "-1", "+2", "65535", "65536", "99999999999999999999", "0x10", "win", "key", "down", "up",
      "repeat", "mouse", "move", "double", "left", "x2", "wheel", "text", "drop", "close", "quit", "joy",
      "button", "axis", "pov", "connect", "disconnect", "Y", "V", "VK_RETURN", "A", "resize", "#", "",
      "\t", "é", "\"", "\\", "restore"};
  constexpr std::size_t kCount = sizeof kWords / sizeof kWords[0];
  std::uint32_t seed = 12345;
  // A fixed linear congruential generator keeps every run the same. The top bits are used because
  // the low bits of such a generator repeat quickly.
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  HeadlessBackend b;
  b.create_window(WindowDesc{});
  int loaded = 0;
  for (int i = 0; i < 3000; ++i) {
    // Each line gets a frame from 0 to 3 and then zero to six random words.
    std::string line = std::to_string(next() % 4);
    const int words = static_cast<int>(next() % 7);
    for (int k = 0; k < words; ++k) line += std::string(" ") + kWords[next() % kCount];
    if (b.load_timeline(line)) {
      ++loaded;
    } else {
      EXPECT_EQ(b.timeline_error().rfind("line 1: ", 0), 0u) << line;
    }
  }
  EXPECT_GT(loaded, 0);
  // Frame 3 is the highest frame any line uses, so every loaded line is released.
  b.set_frame(3);
  EXPECT_EQ(b.pending_timeline(), 0u);
  Event e;
  while (b.poll_event(e)) {
  }
  // Whatever axis lines were accepted, each of the 16 joysticks' axes must stay within 0..65535.
  for (int j = 0; j < 16; ++j) {
    const JoystickState s = b.joystick(j);
    for (std::int32_t axis : s.axes) {
      EXPECT_GE(axis, 0);
      EXPECT_LE(axis, 65535);
    }
  }
}

}  // namespace
}  // namespace tr::platform

namespace tr::platform {
namespace {

// The host reaches the headless backend only through the Backend interface: begin_frame
// releases the timeline, write_screenshot writes the picture.
TEST(Timeline, DrivenThroughTheBackendInterface) {
  HeadlessBackend headless;
  Backend& b = headless;
  const WindowId w = b.create_window(WindowDesc{});
  ASSERT_TRUE(headless.load_timeline("0 expose\n2 close\n"));
  // begin_frame(0) releases the expose line, frame 1 releases nothing, and frame 2 gives the
  // close.
  b.begin_frame(0);
  Event e;
  ASSERT_TRUE(b.poll_event(e));
  EXPECT_EQ(e.type, EventType::Expose);
  b.begin_frame(1);
  EXPECT_FALSE(b.poll_event(e));
  b.begin_frame(2);
  ASSERT_TRUE(b.poll_event(e));
  EXPECT_EQ(e.type, EventType::Close);
  testing::ScratchDir dir;
  EXPECT_TRUE(b.write_screenshot(w, dir.path() + "/shot.png"));
  // A window id that does not exist gives no screenshot.
  EXPECT_FALSE(b.write_screenshot(w + 1, dir.path() + "/none.png"));
}

}  // namespace
}  // namespace tr::platform
