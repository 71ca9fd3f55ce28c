// LAYER, LAYERDEL, LAYERINFO, NOP0 and NOP7 in compiled scripts on the headless engine.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "command_fixture.h"
#include "desktop/desktop.h"
#include "graphics/gpu.h"
#include "graphics/graphics.h"
#include "graphics/layer.h"
#include "platform/headless/headless.h"
#include "tests/support/project_fixture.h"

namespace tr::graphics::test {
namespace {

// 100 x 100: left half red, right half blue, pixel (1, 1) white.
const std::map<std::string, std::string>& pictures() {
  static const std::map<std::string, std::string> files = {
      {"pic.bmp", bmp24(100, 100, [](int x, int y) -> std::uint32_t {
         if (x == 1 && y == 1) return 0xFFFFFF;
         return x < 50 ? 0xFF0000 : 0x0000FF;
       })},
      {"small.bmp", bmp24(2, 2, [](int, int) -> std::uint32_t { return 0x00FF00; })},
  };
  return files;
}

LayerNode* node(Engine& e, const char* path, int kind = 0) {
  return find_layer(*e.graphics, path, kind);
}

std::uint32_t pixel(const Layer& l, int x, int y) {
  std::uint32_t v;
  std::memcpy(&v, l.pixels.row(y) + x * 4, 4);
  return v;
}

// What the main loop does with headless input timeline lines between two frame steps:
// release them, handle their events, poll the mouse.
void replay_input(Engine& e, const std::string& lines) {
  auto* hb = dynamic_cast<platform::HeadlessBackend*>(e.backend.get());
  ASSERT_NE(hb, nullptr);
  ASSERT_TRUE(hb->load_timeline(lines)) << hb->timeline_error();
  hb->begin_frame(e.host.tick);
  e.drain_events();
  desktop::poll_input(e);
}

// Client coordinates of the main window that show the logical point (x, y): the game
// may start in full screen, where the picture is scaled and centred.
std::string client_point(const Engine& e, int x, int y) {
  const desktop::DisplayState& d = e.desktop->display;
  const desktop::Screen& s = e.desktop->screens[0];
  auto to_client = [](int v, int logical, int displayed, int margin) {
    return margin + (v * displayed + logical - 1) / logical;  // rounded up: maps back to v
  };
  return std::to_string(to_client(x, s.logical_width, d.displayed.width, d.margin.width)) + " " +
         std::to_string(to_client(y, s.logical_height, d.displayed.height, d.margin.height));
}

TEST(LayerCommand, CreatesLoadsAndComposes) {
  const CommandRun r = run_commands(":LAYER name=\"bg\", file=\"pic.bmp\", order=1, x=-10, y=-20\n", 2, pictures(),
                                    [](Engine& e) {
                                      LayerNode* n = node(e, "W0/bg");
                                      ASSERT_NE(n, nullptr);
                                      EXPECT_EQ(n->order_key, 1);
                                      EXPECT_EQ(n->layer->width, 100);
                                      EXPECT_EQ(n->layer->x100, -1000);
                                      const Layer& w0 = *e.graphics->w0()->layer;
                                      EXPECT_EQ(pixel(w0, 0, 0), 0xFFFF0000u);   // picture (10, 20): red
                                      EXPECT_EQ(pixel(w0, 45, 0), 0xFF0000FFu);  // picture (55, 20): blue
                                    });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
}

// sys.layerdir is the prefix of relative layer names: scripts read it and replace it, and
// a text longer than 255 bytes keeps whole characters only.
TEST(LayerCommand, LayerDirectoryVariable) {
  const CommandRun r = run_commands(
      ":MSGBOX text=sys.layerdir\n:LAYER name=\"s/\", order=1, width=8, height=4\n:sys.layerdir = \"W0/s\"\n"
      ":LAYER name=\"a\", file=\"\", order=1\n:MSGBOX text=sys.layerdir\n"
      ":sys.layerdir = \"" + std::string(254, 'x') + "あ\"\n:MSGBOX text=sys.layerdir\n",
      2, {}, [](Engine& e) { EXPECT_NE(node(e, "W0/s/a"), nullptr); });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
  EXPECT_EQ(r.joined(), "W0|W0/s|" + std::string(254, 'x'));
}

TEST(LayerCommand, MissingSetWithoutSizeDoesNothing) {
  const CommandRun r = run_commands(":LAYER name=\"s/\", order=1, width=8\n:LAYER name=\"t/\", order=2, width=8, height=4\n", 2,
                                    {}, [](Engine& e) {
                                      EXPECT_EQ(node(e, "W0/s", 1), nullptr);
                                      LayerNode* t = node(e, "W0/t", 1);
                                      ASSERT_NE(t, nullptr);
                                      EXPECT_EQ(t->layer->pixels.width, 8);
                                      EXPECT_EQ(t->layer->pixels.height, 4);
                                    });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
}

TEST(LayerCommand, SourceLayerSharesTheRecord) {
  const CommandRun r = run_commands(
      ":LAYER name=\"a\", file=\"small.bmp\", order=1\n:LAYER name=\"b\", source=\"a\", order=2\n"
      ":LAYER name=\"b\", x=10, alpha=100\n:LAYERDEL name=\"a\"\n",
      2, pictures(), [](Engine& e) {
        EXPECT_EQ(node(e, "W0/a"), nullptr);
        LayerNode* b = node(e, "W0/b");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->layer->ref_count, 1);
        EXPECT_EQ(b->layer->x, 10);
        EXPECT_EQ(b->layer->alpha, 100);
        EXPECT_EQ(pixel(*b->layer, 1, 1), 0xFF00FF00u);
      });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
}

TEST(LayerCommand, OrderKeyRules) {
  const CommandRun r = run_commands(
      ":LAYER name=\"a\", file=\"\", order=5\n:LAYER name=\"a\", order-=10\n"
      ":LAYER name=\"b\", file=\"\", order=5\n:LAYER name=\"b\", order=-3\n"
      ":LAYER name=\"c\", file=\"\", order=5\n:LAYER name=\"c\", order*=3\n",
      1, {}, [](Engine& e) {
        EXPECT_EQ(node(e, "W0/a")->order_key, 1);
        EXPECT_EQ(node(e, "W0/b")->order_key, -3);
        EXPECT_EQ(node(e, "W0/c")->order_key, 15);
        EXPECT_EQ(e.graphics->w0()->first(), node(e, "W0/b"));
      });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
}

TEST(LayerCommand, ReframeKeepsTheTopLeftAndPadsWithBlack) {
  const CommandRun r = run_commands(":LAYER name=\"a\", file=\"pic.bmp\", order=1, width=50, height=200\n", 1, pictures(),
                                    [](Engine& e) {
                                      const Layer& l = *node(e, "W0/a")->layer;
                                      EXPECT_EQ(l.width, 50);
                                      EXPECT_EQ(l.height, 200);
                                      EXPECT_EQ(pixel(l, 10, 10), 0xFFFF0000u);
                                      EXPECT_EQ(pixel(l, 49, 99), 0xFFFF0000u);
                                      EXPECT_EQ(pixel(l, 10, 150), 0xFF000000u);
                                    });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
}

TEST(LayerCommand, PositionPartnersAndPendingValues) {
  const CommandRun r = run_commands(
      ":LAYER name=\"a\", file=\"\", order=1, x100=250, y=3\n:LAYER name=\"a\", alpha-=300, visible=0\n", 1, {},
      [](Engine& e) {
        const Layer& l = *node(e, "W0/a")->layer;
        EXPECT_EQ(l.x, 2);
        EXPECT_EQ(l.x100, 250);
        EXPECT_EQ(l.y100, 300);
        EXPECT_EQ(l.alpha, 0);  // applied by the frame's layer-tree update
        EXPECT_EQ(l.visible, 0);
      });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
}

// Each failing command reports its number and ends the run.
struct ErrorCase {
  const char* name;
  const char* script;
  int error;
};

const ErrorCase kFailures[] = {
    {"MissingLayerWarningOn", ":LAYER name=\"nope\", x=1\n", 101230},
    {"MissingLayerWithoutOrderKey", ":LAYER name=\"nope\", file=\"\"\n", 100240},
    {"MissingSource", ":LAYER name=\"n\", source=\"gone\", order=1\n", 101250},
    {"FileForASet", ":LAYER name=\"s/\", file=\"\", order=1\n", 101280},
    {"SizeWithoutAFile", ":LAYER name=\"a\", file=\"\", order=1\n:LAYER name=\"a\", width=3, height=3\n", 100244},
    {"OnlyOneSize", ":LAYER name=\"a\", file=\"\", order=1, width=3\n", 100243},
    {"SpaceInAName", ":LAYER name=\"a b/c\", file=\"\", order=1\n", 100242},
    {"MissingIntermediateSet", ":LAYER name=\"gone/a\", file=\"\", order=1\n", 100230},
    {"PixelQueryWithoutAPoint",
     ":int v\n:LAYER name=\"a\", file=\"\", order=1\n:LAYERINFO name=\"a\", pixel=1, result=v\n", 101295},
};

class LayerCommandFailure : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(LayerCommandFailure, ReportsAndEndsTheRun) {
  const CommandRun r = run_commands(GetParam().script, 1, pictures());
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.last_error, GetParam().error);
  EXPECT_TRUE(r.quit);
}

INSTANTIATE_TEST_SUITE_P(Layer, LayerCommandFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LayerCommand, MaskOfAnotherSize) {
  const CommandRun r = run_commands(
      ":LAYER name=\"m\", file=\"small.bmp\", order=1\n:LAYER name=\"a\", file=\"pic.bmp\", order=2, mask=\"m\"\n", 1, pictures());
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.joined(), "レイヤ画像とマスクレイヤ画像のサイズが異なります。");
  EXPECT_TRUE(r.quit);
}

TEST(LayerCommand, MaskCopiesBlueIntoAlpha) {
  const CommandRun r = run_commands(
      ":LAYER name=\"m\", file=\"pic.bmp\", order=1\n:LAYER name=\"a\", file=\"pic.bmp\", order=2, mask=\"m\"\n", 1, pictures(),
      [](Engine& e) {
        const Layer& l = *node(e, "W0/a")->layer;
        EXPECT_EQ(l.has_alpha, 1);
        EXPECT_EQ(pixel(l, 10, 10), 0x00FF0000u);  // red: B = 0
        EXPECT_EQ(pixel(l, 60, 10), 0xFF0000FFu);  // blue: B = 255
      });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
}

TEST(LayerCommand, Deletion) {
  const CommandRun r = run_commands(
      ":LAYERDEL name=\"nothing\"\n:LAYER name=\"s/\", order=1, width=4, height=4\n:LAYER name=\"s/x\", file=\"\", order=1\n"
      ":LAYER name=\"x\", no=2, file=\"\", order=1\n:LAYERDEL name=\"s/\"\n:LAYERDEL name=\"x\", no=2\n",
      1, {}, [](Engine& e) {
        EXPECT_EQ(node(e, "W0/s", 1), nullptr);
        EXPECT_EQ(node(e, "W0/x.2"), nullptr);
        EXPECT_EQ(e.graphics->w0()->child_count, 0u);
      });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
}

TEST(LayerCommand, Info) {
  const CommandRun r = run_commands(
      ":int v\n:text t = \"x\"\n"
      ":LAYER name=\"a\", no=3, file=\"pic.bmp\", order=7, x=2, y=1, rulelayer=\"r\", ruleno=-1, value2=11\n"
      ":LAYERINFO name=\"a\", no=3, exists=1, result=v\n:MSGBOX text=str(v)\n"
      ":LAYERINFO name=\"a\", no=3, order=1, x=1, result=v\n:MSGBOX text=str(v)\n"
      ":LAYERINFO name=\"a\", no=3, width=1, result=v\n:MSGBOX text=str(v)\n"
      ":LAYERINFO name=\"a\", no=3, rulelayer=1, result=t\n:MSGBOX text=t\n"
      ":LAYERINFO name=\"a\", no=3, value2=1, result=v\n:MSGBOX text=str(v)\n"
      ":LAYERINFO name=\"a\", no=3, pixel=1, px=60, py=5, result=v\n:MSGBOX text=str(v)\n"
      ":LAYERINFO name=\"a\", no=3, screenpixel=0, px=3, py=2, result=v\n:MSGBOX text=str(v)\n"
      ":LAYERINFO name=\"a\", no=3, screenpixel=0, px=0, py=0, result=v\n:MSGBOX text=str(v)\n"
      ":LAYERINFO name=\"a\", no=3, screencolor=0, px=4, py=2, result=v\n:MSGBOX text=str(v)\n"
      ":LAYERINFO name=\"a\", no=3, edge=1, px=4, result=v\n:MSGBOX text=str(v)\n"
      ":LAYERINFO name=\"a\", no=3, result=v\n:MSGBOX text=str(v)\n"
      ":LAYERINFO name=\"gone\", exists=1, result=t\n:MSGBOX text=\"[\" + t + \"]\"\n",
      1, pictures());
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
  // exists, x (selector 5 comes before the order key 7), width, rule name, value1, colour at (60, 5), white pixel at screen
  // (3, 2) = layer (1, 1), a point outside the layer, screen colour of red, right edge,
  // no selector, missing layer.
  EXPECT_EQ(r.joined(), "1|2|100|r.-1|11|255|-1|-1|16711680|99|0|[]");
}

// A ".psb" makes the layer an animation sprite (not composed on the CPU); a plain image
// loaded afterwards makes it an ordinary, composed layer again.
TEST(LayerCommand, PlainImageAfterAnAnimationIsComposed) {
  std::map<std::string, std::string> files = pictures();
  files["anim.psb"] = "not read without the animation driver";
  const CommandRun r = run_commands(
      ":LAYER name=\"a\", file=\"anim.psb\", order=1\n:LAYER name=\"a\", file=\"small.bmp\"\n", 2, files,
      [](Engine& e) {
        const Layer& l = *node(e, "W0/a")->layer;
        EXPECT_EQ(l.gpu.kind, 0);
        EXPECT_EQ(pixel(*e.graphics->w0()->layer, 1, 1), 0xFF00FF00u);
      });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
}

// Screen-point queries default to the mouse position in the screen's client area; a
// point outside that area (128 x 64) gives -1.
TEST(LayerCommand, ScreenPointQueriesReadTheMouse) {
  const CommandRun r = run_commands(
      ":int v\n:LAYER name=\"a\", file=\"pic.bmp\", order=1\n"
      ":LAYERINFO name=\"a\", screencolor=0, result=v\n:MSGBOX text=str(v)\n"
      ":LAYERINFO name=\"a\", screenalpha=0, result=v\n:MSGBOX text=str(v)\n"
      ":LAYERINFO name=\"a\", screenpixel=0, result=v\n:MSGBOX text=str(v)\n"
      ":LAYERINFO name=\"a\", screencolor=0, px=1, result=v\n:MSGBOX text=str(v)\n"
      ":LAYERINFO name=\"a\", screencolor=0, px=100, result=v\n:MSGBOX text=str(v)\n",
      1, pictures(), {}, [](Engine& e) {
        replay_input(e, "0 activate\n0 mouse move " + client_point(e, 60, 1) + "\n");
        ASSERT_EQ(e.desktop->screens[0].mouse_x, 60);
        ASSERT_EQ(e.desktop->screens[0].mouse_y, 1);
      });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
  // Blue at the mouse (60, 1); its alpha; the same pixel as a signed 32-bit value; the
  // white pixel at (1, 1) with the mouse's Y; x = 100 is outside the client area.
  EXPECT_EQ(r.joined(), "255|255|-16776961|16777215|-1");
}

// Deleting a layer that a screen drags by, or that receives the GPU frame, leaves no
// pointer to it behind: the next press in the window and the next GPU scene are safe.
TEST(LayerCommand, DeletedDragAndCaptureLayersAreForgotten) {
  const CommandRun r = run_commands(
      ":LAYER name=\"d\", file=\"pic.bmp\", order=1\n:SCREEN screen=0, drag=\"d\"\n"
      ":LAYER name=\"cap\", file=\"pic.bmp\", order=2, gputarget=1\n"
      ":LAYERDEL name=\"d\"\n:LAYERDEL name=\"cap\"\n",
      2, pictures(), [](Engine& e) {
        for (const auto& s : e.desktop->screens) EXPECT_EQ(s.drag_layer, nullptr);
        EXPECT_EQ(gpu::capture_layer(e), nullptr);
        replay_input(e, "0 activate\n0 mouse move " + client_point(e, 5, 5) + "\n0 mouse down left\n");
        e.settings.second_gpu_switch = 1;
        e.graphics->second_gpu_switch = true;
        gpu::device(e).startup_result = 2;  // start-up ran it with the GPU off
        ASSERT_EQ(gpu::start_gpu(e), 0);
        gpu::draw_gpu_scene(e);
      });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
}

// The animation driver, bound late in start-up, turns the second GPU switch on; GPU
// sprites (LAYER argument 12) must then be made.
TEST(LayerCommand, SpritesFollowTheSwitchTheAnimationDriverTurnsOn) {
  std::ifstream in(tr::test::bin_path("stand_in_driver.so"), std::ios::binary);
  ASSERT_TRUE(in) << tr::test::bin_path("stand_in_driver.so");
  std::ostringstream driver;
  driver << in.rdbuf();
  std::map<std::string, std::string> files = pictures();
  files["libemotedriver.so"] = driver.str();
  files["libtremote.so"] = driver.str();
  const CommandRun r = run_commands(":LAYER name=\"s\", file=\"pic.bmp\", order=1, sprite=1\n", 1, files,
                                    [](Engine& e) {
                                      EXPECT_EQ(e.settings.second_gpu_switch, 1);
                                      EXPECT_EQ(node(e, "W0/s")->layer->gpu.kind, 1);
                                    });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
}

TEST(LayerCommand, ArgumentCheckOnlyCommands) {
  const CommandRun r = run_commands(":NOP0\n:NOP7\n:MSGBOX text=\"ok\"\n", 1);
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.joined(), "ok");
  EXPECT_EQ(r.reports, 0);
}

}  // namespace
}  // namespace tr::graphics::test
