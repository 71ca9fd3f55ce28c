// Input seen from scripts: INPUTSWITCH's three switches, and files dropped on the window
// read through sys.dropcount (system variable 15) and sys.dropfile.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/desktop.h"
#include "host/engine.h"
#include "platform/headless/headless.h"
#include "tests/script/run_fixture.h"

namespace tr::test {
namespace {

// Each argument reaches its own switch and keeps its low byte; the others keep their
// start values (keyboard 1, mouse 1, joystick 0 without a joystick).
struct SwitchCase {
  const char* name;
  const char* args;
  int keyboard, joystick, mouse;
};

const SwitchCase kSwitches[] = {
    {"KeyboardOff", "keyboard=0", 0, 0, 1},
    {"MouseOff", "mouse=0", 1, 0, 0},
    {"JoystickOn", "joystick=1", 1, 1, 1},
    {"LowByteKept", "keyboard=258, joystick=513, mouse=256", 2, 1, 0},
    {"AllThree", "keyboard=0, joystick=3, mouse=0", 0, 3, 0},
};

class InputSwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(InputSwitch, SetsItsSwitches) {
  int keyboard = -1, joystick = -1, mouse = -1;
  const ScriptRun run =
      run_script(std::string(":INPUTSWITCH ") + GetParam().args + "\n:WAIT frames=1000\n", 3, {}, {}, [&](Engine& e) {
        keyboard = e.desktop->input.keyboard_on;
        joystick = e.desktop->input.joystick_on;
        mouse = e.desktop->input.mouse_on;
      });
  ASSERT_TRUE(run.compiled) << run.compile_output;
  EXPECT_TRUE(run.errors.empty()) << run.errors.front();
  EXPECT_EQ(keyboard, GetParam().keyboard);
  EXPECT_EQ(joystick, GetParam().joystick);
  EXPECT_EQ(mouse, GetParam().mouse);
}

INSTANTIATE_TEST_SUITE_P(Script, InputSwitch, ::testing::ValuesIn(kSwitches),
                         [](const auto& info) { return std::string(info.param.name); });

// Two files dropped on the main window after the first frame: a folder (its name gains a
// trailing backslash) and a picture with a Japanese name. The script waits, then shows
// the count and each name (as the engine keeps them: slashes turned into backslashes);
// reading one more is an error that names the element and the count.
TEST(DroppedFiles, CountAndNamesThroughTheSystemVariables) {
  TempDir files("tr_drop");
  const std::filesystem::path folder = files.path() / "フォルダ";
  const std::filesystem::path picture = files.path() / "画像.png";
  std::filesystem::create_directories(folder);
  std::ofstream(picture) << "x";
  auto windows = [](std::string s) {
    for (char& c : s)
      if (c == '/') c = '\\';
    return s;
  };

  const ScriptRun run = run_script(
      ":WAIT frames=3\n:MSGBOX text=str(sys.dropcount)\n:MSGBOX text=sys.dropfile[0]\n"
      ":MSGBOX text=sys.dropfile[1]\n:MSGBOX text=sys.dropfile[2]\n:END\n",
      10, {}, [&](Engine& e, int frame) {
        if (frame != 0) return;
        auto* hb = dynamic_cast<platform::HeadlessBackend*>(e.backend.get());
        ASSERT_NE(hb, nullptr);
        platform::Event drop;
        drop.type = platform::EventType::DropFiles;
        drop.window = e.desktop->main_window;
        drop.files = {folder.string(), picture.string()};
        hb->push_event(drop);
        e.drain_events();
      });
  ASSERT_TRUE(run.compiled) << run.compile_output;
  // The third name does not exist: the error, and the box shows an empty text.
  EXPECT_EQ(run.joined(), "2|" + windows(folder.string()) + "\\|" + windows(picture.string()) + "|");
  EXPECT_EQ(run.last_error, 107010);
}

// A script may lower the count it reads: names past it are then out of reach.
TEST(DroppedFiles, ACountWrittenByTheScriptLimitsTheNames) {
  const ScriptRun run = run_script(
      ":WAIT frames=3\n:sys.dropcount = 1\n:MSGBOX text=sys.dropfile[0]\n:MSGBOX text=sys.dropfile[1]\n:END\n", 10, {},
      [&](Engine& e, int frame) {
        if (frame != 0) return;
        auto* hb = dynamic_cast<platform::HeadlessBackend*>(e.backend.get());
        ASSERT_NE(hb, nullptr);
        platform::Event drop;
        drop.type = platform::EventType::DropFiles;
        drop.window = e.desktop->main_window;
        drop.files = {"/no/such/a.txt", "/no/such/b.txt"};
        hb->push_event(drop);
        e.drain_events();
      });
  ASSERT_TRUE(run.compiled) << run.compile_output;
  EXPECT_EQ(run.joined(), "\\no\\such\\a.txt|");
  EXPECT_EQ(run.last_error, 107010);
}

}  // namespace
}  // namespace tr::test
