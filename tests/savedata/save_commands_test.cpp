// DATASAVE, DATALOAD, DATACLEAR and DATANOP in scripts compiled by trcom and run on the
// headless engine: what a script saves comes back, the numbered failures, the memory
// image, a group load ending the task's turn, and a write-out that fails part-way.

#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/desktop.h"
#include "graphics/graphics.h"
#include "graphics/layer.h"
#include "host/engine.h"
#include "platform/files.h"
#include "savedata/save_format.h"
#include "script/runtime.h"
#include "tests/support/project_fixture.h"
#include "tests/support/run_game.h"

namespace tr::savedata {
namespace {

using test::GameOptions;
using test::GameRun;

// Puts the body under the SYSTEM_START label so it runs at startup as main.trs. Callers append
// :END themselves.
GameRun run(const std::string& body, GameOptions options = {}) {
  return test::run_game({{"main.trs", ":label SYSTEM_START\n" + body}}, options);
}

// Each body saves a value, changes it, loads it back and shows it with MSGBOX; shown is what
// r.joined() must equal. The fifth case expects two message boxes, seen as "5|after".
TEST(SaveCommands, WhatAScriptSavesComesBack) {
  struct Case {
    const char* what;
    const char* body;
    const char* shown;
  } cases[] = {
      {"an integer", ":int x = 41\n:DATASAVE FILE=\"a\", DNO=1, VAR=x\n:x = 0\n:DATALOAD FILE=\"a\", DNO=1, VAR=x\n"
                     ":MSGBOX text=str(x)\n",
       "41"},
      {"a float", ":float f = 2.5\n:DATASAVE FILE=\"a\", DNO=1, VAR=f\n:f = 0\n:DATALOAD FILE=\"a\", DNO=1, VAR=f\n"
                  ":MSGBOX text=str(f)\n",
       "2.500000"},
      {"a two-dimensional text array",
       ":text t[2, 3] = \"-\"\n:t[0, 1] = \"ab\"\n:t[1, 2] = \"\xe3\x81\x82\"\n:DATASAVE FILE=\"a\", DNO=2, VAR=t\n"
       ":t[0, 1] = \"\"\n:t[1, 2] = \"\"\n:DATALOAD FILE=\"a\", DNO=2, VAR=t\n"
       ":MSGBOX text=t[0, 0] + t[0, 1] + t[1, 2]\n",
       "-ab\xe3\x81\x82"},
      {"one element into another",
       ":int g[3, 4]\n:g[1, 2] = 7\n:DATASAVE FILE=\"a\", DNO=1, VAR=g[1, 2]\n:DATALOAD FILE=\"a\", DNO=1, VAR=g[2, 3]\n"
       ":MSGBOX text=str(g[2, 3])\n",
       "7"},
      {"through a memory slot, DNO 1023 left out",
       ":int x = 5\n:int y = 6\n:DATASAVE DNO=1, VAR=x\n:DATASAVE DNO=1023, VAR=y\n:DATASAVE MEM=3\n:x = 0\n:DATALOAD MEM=3, DNO=1, VAR=x\n:MSGBOX text=str(x)\n"
       ":DATALOAD MEM=3, DNO=1023, VAR=y\n:MSGBOX text=\"after\"\n",
       "5|after"},
      {"the memory image into a file and back",
       ":int x = 5\n:DATASAVE MEM=3, DNO=1, VAR=x\n:DATASAVE MEM=99999\n:DATASAVE FILE=\"m\"\n"
       ":x = 6\n:DATASAVE MEM=3, DNO=1, VAR=x\n:DATALOAD FILE=\"m\", DNO=1024\n:x = 0\n"
       ":DATALOAD MEM=3, DNO=1, VAR=x\n:MSGBOX text=str(x)\n",
       "5"},
      {"DATACLEAR discards staged blocks",
       ":int x = 5\n:DATASAVE DNO=1, VAR=x\n:DATACLEAR\n:DATASAVE DNO=1, VAR=x\n:DATANOP FILE=\"a\", DNO=1\n"
       ":DATASAVE FILE=\"a\"\n:x = 0\n:DATALOAD FILE=\"a\", DNO=1, VAR=x\n:MSGBOX text=str(x)\n",
       "5"},
  };
  // Each case runs in a fresh game, so saves from one case do not feed the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GameRun r = run(std::string(c.body) + ":END\n");
    ASSERT_TRUE(r.compiled) << r.compile_output;
    // In the slot case, DNO 1023 is staged but left out of MEM=3. Loading it therefore reports
    // 102110 while the script still reaches "after". In the image case, slot 3 holds 5 when the
    // image is written to "m". It is overwritten with 6, then DNO 1024 from "m" brings 5 back. In
    // the DATACLEAR case, staging DNO 1 a second time passes only because DATACLEAR came between.
    EXPECT_EQ(r.joined(), c.shown);
    // 102110 (DNO 1023 is not in the slot) is the only report any case makes.
    EXPECT_TRUE(r.last_error == 0 || r.last_error == 102110) << r.last_error;
  }
}

// A load of a group stops the task for the current frame; the frame log below shows this through
// marker.
TEST(SaveCommands, AGroupSavesOnlyTheHighestClassAndTypeAndItsLoadEndsTheTurn) {
  // INT2 and STR2 given: the class-2 texts are saved, not the class-2 integers nor the
  // class-1 texts. The group load returns after the last chunk without a report, so the
  // next instruction runs in the next frame.
  GameOptions options;
  std::vector<std::int64_t> marker_after_frame;
  // vars[1000] is read as marker's integer at the end of each frame.
  options.each_frame = [&](Engine& e, int) { marker_after_frame.push_back(e.script->vars[1000].ints[0]); };
  const GameRun r = run(
      ":int marker\n:int i2 = 5 class 2\n:text s2 = \"kept\" class 2\n:text s1 = \"one\"\n"
      ":DATASAVE FILE=\"g\", DNO=3, INT2=1, STR2=1\n"
      ":i2 = 9\n:s2 = \"changed\"\n:s1 = \"changed\"\n"
      ":DATALOAD FILE=\"g\", DNO=3\n:marker = 1\n:MSGBOX text=str(i2) + s2 + s1\n:END\n",
      options);
  ASSERT_TRUE(r.compiled) << r.compile_output;
  // i2 stays 9 because class-2 integers were not in the group. s2 comes back as "kept", and s1
  // stays "changed" because class-1 texts were left out.
  EXPECT_EQ(r.joined(), "9keptchanged");
  EXPECT_EQ(r.reports, 0);
  ASSERT_GE(marker_after_frame.size(), 2u);
  // marker is still 0 after frame 0, because the group load ended that turn before the next
  // instruction ran.
  EXPECT_EQ(marker_after_frame[0], 0);
  EXPECT_EQ(marker_after_frame[1], 1);
}

// goes_on tells whether the script runs on past the failing command and reaches the MSGBOX that
// each body gets appended.
TEST(SaveCommands, NumberedFailures) {
  struct Case {
    const char* what;
    const char* body;
    int number;
    bool goes_on;
  } cases[] = {
      {"absent DNO: reported, the script goes on",
       ":int x\n:DATASAVE FILE=\"a\", DNO=1, VAR=x\n:DATALOAD FILE=\"a\", DNO=2, VAR=x\n", 102110, true},
      {"a slash in the name", ":int x\n:DATASAVE FILE=\"dir/a\", DNO=1, VAR=x\n", 102150, false},
      {"a 33-byte name", ":int x\n:DATASAVE FILE=\"abcdefghijklmnopqrstuvwxyz0123456\", DNO=1, VAR=x\n", 102160, false},
      {"a 32-byte name is fine",
       ":int x\n:DATASAVE FILE=\"abcdefghijklmnopqrstuvwxyz012345\", DNO=1, VAR=x\n", 0, true},
      {"a missing file", ":int x\n:DATALOAD FILE=\"none\", DNO=1, VAR=x\n", 102100, false},
      {"a DNO staged twice", ":int x\n:DATASAVE DNO=4, VAR=x\n:DATASAVE DNO=4, VAR=x\n", 102170, false},
      {"a missing layer", ":int x\n:DATASAVE DNO=4, LAYERPATH=\"nothing\"\n", 101250, false},
      {"integers into a text", ":int x\n:text t\n:DATASAVE FILE=\"a\", DNO=1, VAR=x\n:DATALOAD FILE=\"a\", DNO=1, VAR=t\n",
       102120, false},
      {"a variable into a layer",
       ":int x\n:DATASAVE FILE=\"a\", DNO=1, VAR=x\n"
       ":DATALOAD FILE=\"a\", DNO=1, LAYERPATH=\"l\"\n",
       108100, false},
      {"a memory slot above 499", ":int x\n:DATASAVE MEM=500, DNO=1, VAR=x\n", 101000, false},
      {"a slot never written holds nothing", ":int x\n:DATALOAD MEM=7, DNO=1, VAR=x\n", 102110, true},
  };
  GameOptions options;
  // Makes a 2 x 2 layer W0/l so that "a variable into a layer" finds its layer and fails on the
  // chunk's kind (108100), not on a missing layer.
  options.after_startup = [](Engine& e) {
    graphics::Graphics& g = *graphics::graphics_of(e);
    graphics::LayerNode* n = graphics::create_layer_node(g, "W0/l", 1, false);
    ASSERT_NE(n, nullptr);
    ASSERT_TRUE(graphics::allocate_pixels(g, *n->layer, 2, 2, n->name));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // joined() is "after" exactly when the script went on after the command under test.
    const GameRun r = run(std::string(c.body) + ":MSGBOX text=\"after\"\n:END\n", options);
    ASSERT_TRUE(r.compiled) << r.compile_output;
    EXPECT_EQ(r.last_error, c.number);
    EXPECT_EQ(r.joined(), c.goes_on ? "after" : "");
  }
}

// The first save (one integer) must fit under kLimit, and ASSERT_LT below checks that. The second
// holds 2000 integers, and writing it must fail without touching the file already there.
TEST(SaveCommands, AWriteThatFailsPartWayLeavesTheOldFile) {
  // Frame 0 writes the file; then a file-size limit (a full disk) stands in for the
  // disk, and the larger rewrite of frame 1 fails with 102140 and the system's error.
  const rlim_t kLimit = 4300;
  std::vector<std::uint8_t> before;
  std::string path;
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  // With SIGXFSZ ignored, going past RLIMIT_FSIZE makes the write fail with EFBIG instead of
  // killing the test process.
  struct sigaction ignore {}, old_action {};
  ignore.sa_handler = SIG_IGN;
  // Restores both the limit and the signal action. It runs in inspect and again after the run, and
  // repeating it only sets the same saved values again.
  auto restore = [&] {
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::sigaction(SIGXFSZ, &old_action, nullptr);
  };
  GameOptions options;
  // Frame 0 ends after the first DATASAVE because of WAIT frames=1, so the limit applies only to
  // the second save, in frame 1.
  options.each_frame = [&](Engine& e, int frame) {
    if (frame != 0) return;
    // save_folder is joined straight to the file name, so it is expected to end with a separator.
    path = e.settings.save_folder + "a.sd";
    before = platform::read_file(path).value_or(std::vector<std::uint8_t>{});
    ::sigaction(SIGXFSZ, &ignore, &old_action);
    rlimit small = old_limit;
    small.rlim_cur = kLimit;
    ::setrlimit(RLIMIT_FSIZE, &small);
  };
  std::vector<std::uint8_t> after;
  std::size_t files_left = 0;
  // The limit is lifted before reading, so reading and listing the folder are not limited.
  options.inspect = [&](Engine&) {
    restore();
    after = platform::read_file(path).value_or(std::vector<std::uint8_t>{});
    // Counts the entries of the save folder; a.sd should be the only one.
    const auto names = platform::list_directory(path.substr(0, path.rfind('/')));
    files_left = names ? names->size() : 0;
  };
  const GameRun r = run(
      ":int x = 1\n:int big[2000]\n:int i\n:loop 2000\n:big[i] = i * 7919 % 10007\n:i += 1\n:end\n"
      ":DATASAVE FILE=\"a\", DNO=1, VAR=x\n:WAIT frames=1\n"
      ":DATASAVE FILE=\"a\", DNO=1, VAR=big\n:END\n",
      options);
  restore();
  ASSERT_TRUE(r.compiled) << r.compile_output;
  ASSERT_FALSE(before.empty());
  ASSERT_LT(before.size(), kLimit);
  EXPECT_EQ(r.last_error, 102140);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_NE(r.errors[0].find("a.sd"), std::string::npos) << r.errors[0];
  EXPECT_NE(r.errors[0].find("27"), std::string::npos) << r.errors[0];  // EFBIG
  EXPECT_EQ(after, before);
  EXPECT_EQ(files_left, 1u);  // no temporary file left behind
}

TEST(SaveCommands, TheSaveFolderIsMadeOnTheFirstWriteOrReportedWhenItCannotBe) {
  // Scheme 1 ("trsfs.dat" word 21) puts saves several folders deep under the data folder.
  std::string scheme_file(128, '\0');
  scheme_file[21 * 4] = 1;
  std::string folder;
  bool written = false;
  GameOptions options;
  options.inspect = [&](Engine& e) {
    folder = e.settings.save_folder;
    written = platform::is_file(folder + "a.sd");
  };
  GameRun r = test::run_game({{"main.trs", ":label SYSTEM_START\n:int x\n:DATASAVE FILE=\"a\", DNO=1, VAR=x\n:END\n"},
                              {"trsfs.dat", scheme_file}},
                             options);
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
  // rfind(prefix, 0) == 0 tests that the save folder lies below the data folder on that path.
  EXPECT_EQ(folder.rfind(platform::data_home() + "/VORLACK_SaveData/pelloravin/save/", 0), 0u) << folder;
  EXPECT_TRUE(written);

  // A save folder that cannot be made (a file stands where a folder should be): 102140
  // with the system's error number and its text.
  GameOptions blocked;
  // main.trs is a file in the program folder, so a folder below it cannot be created and the
  // system answers ENOTDIR.
  blocked.after_startup = [](Engine& e) { e.settings.save_folder = e.host.program_folder + "main.trs/save/"; };
  r = run(":int x\n:DATASAVE FILE=\"a\", DNO=1, VAR=x\n:END\n", blocked);
  EXPECT_EQ(r.last_error, 102140);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_NE(r.errors[0].find("20"), std::string::npos) << r.errors[0];  // ENOTDIR
}

// Saves layer a and loads the saved image into layer b, then compares their pixels and sizes byte
// for byte.
TEST(SaveCommands, ALayerImageComesBackPixelForPixel) {
  GameOptions options;
  std::vector<std::uint8_t> saved, restored;
  std::int32_t w = 0, h = 0;
  options.inspect = [&](Engine& e) {
    graphics::Graphics& g = *graphics::graphics_of(e);
    for (const char* name : {"W0/a", "W0/b"}) {
      graphics::LayerNode* n = graphics::find_layer(g, name, 0);
      ASSERT_NE(n, nullptr) << name;
      const graphics::Layer& l = *n->layer;
      ASSERT_FALSE(l.pixels.empty()) << name;
      // Four bytes per pixel: width * 4 * height bytes from the start of the buffer.
      std::vector<std::uint8_t> px(l.pixels.data.get(), l.pixels.data.get() + l.width * 4 * l.height);
      if (std::string(name) == "W0/a") {
        saved = px;
        w = l.width;
        h = l.height;
      } else {
        restored = px;
        EXPECT_EQ(l.width, w);
        EXPECT_EQ(l.height, h);
        EXPECT_EQ(l.has_alpha, 1) << "a translucent picture is drawn with its alpha after a load";
      }
    }
  };
  options.after_startup = [](Engine& e) {
    // Two layers of the same size with different pictures, made directly in the tree.
    graphics::Graphics& g = *graphics::graphics_of(e);
    for (int k = 0; k < 2; ++k) {
      graphics::LayerNode* n = graphics::create_layer_node(g, k == 0 ? "W0/a" : "W0/b", 1 + k, false);
      ASSERT_NE(n, nullptr);
      ASSERT_TRUE(graphics::allocate_pixels(g, *n->layer, 5, 3, n->name));
      n->layer->width = 5;
      n->layer->height = 3;
      // Layer a gets a pattern that wraps through the byte cast, and b gets zeros, so only a real
      // load can make b equal a.
      for (int i = 0; i < 5 * 3 * 4; ++i) n->layer->pixels.data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(k ? 0 : i * 11 + 3);
    }
  };
  const GameRun r = run(":DATASAVE FILE=\"l\", DNO=9, LAYERPATH=\"a\"\n:DATALOAD FILE=\"l\", DNO=9, LAYERPATH=\"b\"\n:END\n",
                        options);
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0) << (r.errors.empty() ? "" : r.errors[0]);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(restored, saved);
}

TEST(SaveCommands, TheDemoSavesOnF5AndLoadsOnF9) {
  // The demo's quick save (examples/demo/scenes/save.trs) under a small main loop: F5 in
  // frame 3 saves the position, the loop then moves the character, and F9 in frame 10
  // brings it back.
  const auto scene = platform::read_file(std::string(std::getenv("TR_SOURCE_DIR")) + "/examples/demo/scenes/save.trs");
  ASSERT_TRUE(scene);
  test::TempDir dir("save_demo");
  const std::string timeline = (dir.path() / "input.txt").string();
  // One event per line: the frame number, then the event. F5 is pressed in frame 3 and F9 in frame
  // 10.
  const std::string keys = "3 key down f5\n4 key up f5\n10 key down f9\n11 key up f9\n";
  ASSERT_TRUE(platform::write_file_atomic(timeline, std::vector<std::uint8_t>(keys.begin(), keys.end())));
  GameOptions options;
  options.after_startup = [&](Engine& e) {
    std::string error;
    ASSERT_TRUE(e.backend->load_input_timeline(timeline, error)) << error;
    graphics::Graphics& g = *graphics::graphics_of(e);
    ASSERT_NE(graphics::create_layer_node(g, "W0/chara", 20, false), nullptr);
  };
  // The input of each next frame, as the main loop's turn reads it before the frame step.
  options.each_frame = [](Engine& e, int) {
    e.drain_events();
    e.backend->begin_frame(e.host.tick);
    desktop::poll_input(e);
  };
  // The loop moves the character to 1,2 in frame 7, after the F5 save, and shows the position in
  // frame 15, after the F9 load.
  const GameRun r = test::run_game(
      {{"main.trs",
        ":int chara_x = 352\n:int chara_y = 380\n:int frame\n:label SYSTEM_START\n:loop\n:  call handle_save_keys\n"
        ":  frame += 1\n:  if frame == 7\n:    chara_x = 1\n:    chara_y = 2\n:  end\n"
        ":  if frame == 15\n:    MSGBOX text=str(chara_x) + \",\" + str(chara_y) + \",\" + str(save_count)\n:    END\n:  end\n"
        ":  WAIT frames=1\n:end\n"},
       {"scenes/save.trs", std::string(scene->begin(), scene->end())}},
      options);
  ASSERT_TRUE(r.compiled) << r.compile_output;
  // The position saved before the move comes back. save_count, a variable of the scene, is
  // expected to be 1.
  EXPECT_EQ(r.joined(), "352,380,1");
  EXPECT_EQ(r.reports, 0) << (r.errors.empty() ? "" : r.errors[0]);
}

}  // namespace
}  // namespace tr::savedata
