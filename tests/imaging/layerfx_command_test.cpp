// LAYERFX in scripts compiled by trcom, on the headless engine: the rectangle rules, the
// target and result layers, layer sets, the numbered failures, and a seeded random run
// of every selector with random arguments and layer sizes (under the sanitizers in the
// test build: nothing may read or write outside a picture).

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/compose.h"
#include "graphics/graphics.h"
#include "graphics/layer.h"
#include "host/engine.h"
#include "tests/support/run_game.h"

namespace tr::imaging {
namespace {

using graphics::Layer;
using graphics::LayerNode;
using test::GameOptions;
using test::GameRun;

// Pixel (x, y) of the standard picture: B = x, G = y, R = 0x40, opaque.
std::uint32_t standard(std::int32_t x, std::int32_t y) {
  // Packs alpha 0xFF, red 0x40, green from the low byte of y and blue from the low byte of x, so
  // standard(10, 19) is 0xFF40130A. Inside a 100 x 100 picture every pixel is distinct, which lets
  // the checks tell exactly which source pixel landed where.
  return 0xFF400000u | static_cast<std::uint32_t>(y & 0xFF) << 8 | static_cast<std::uint32_t>(x & 0xFF);
}

// Creates the node, allocates its buffer, sets the size and fills every pixel from the callback.
// It returns nullptr only when node creation fails. mark_changed is called last, after the whole
// picture is written.
LayerNode* make_layer(Engine& e, const std::string& path, std::int32_t w, std::int32_t h,
                      const std::function<std::uint32_t(std::int32_t, std::int32_t)>& pixel) {
  graphics::Graphics& g = *graphics::graphics_of(e);
  LayerNode* node = graphics::create_layer_node(g, path, 1, false);
  if (!node) return nullptr;
  Layer& l = *node->layer;
  graphics::allocate_pixels(g, l, w, h, node->name);
  l.width = w;
  l.height = h;
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      const std::uint32_t v = pixel(x, y);
      // Each row is reached through row(y), so no stride is assumed. Pixels are 4 bytes, copied in
      // host byte order.
      std::memcpy(l.pixels.row(y) + x * 4, &v, 4);
    }
  graphics::mark_changed(node);
  return node;
}

// Returns nullptr when no layer has that path. Checks that dereference the result without testing
// it rely on the layer existing.
Layer* layer(Engine& e, const std::string& path) {
  LayerNode* n = graphics::find_layer(*graphics::graphics_of(e), path, 2);
  return n ? n->layer : nullptr;
}

// Does no bounds check, so callers keep x and y inside the layer.
std::uint32_t pixel_of(const Layer& l, std::int32_t x, std::int32_t y) {
  std::uint32_t v;
  std::memcpy(&v, l.pixels.row(y) + x * 4, 4);
  return v;
}

// Wraps the body between the SYSTEM_START label and a closing MSGBOX "done". Seeing "done" in the
// output therefore shows that every line before it ran without ending the script.
GameRun run(const std::string& body, const std::function<void(Engine&)>& setup,
            const std::function<void(Engine&)>& inspect) {
  GameOptions options;
  options.frames = 2;
  options.after_startup = setup;
  options.inspect = inspect;
  return test::run_game({{"main.trs", ":label SYSTEM_START\n" + body + ":MSGBOX text=\"done\"\n:END\n"}}, options);
}

// Layer a is the 100 x 100 standard ramp. Layer b is a uniform, half-transparent 20 x 30 picture.
void standard_layers(Engine& e) {
  make_layer(e, "W0/a", 100, 100, standard);
  make_layer(e, "W0/b", 20, 30, [](std::int32_t, std::int32_t) { return 0x80112233u; });
}

// Every case runs in one script. Each case touches only its own renamed layers, so the order of
// the lines does not matter.
TEST(LayerFxCommand, TargetResultAndRectangleRules) {
  struct Case {
    const char* what;
    const char* line;
    std::function<void(Engine&, const std::string&)> check;
  } cases[] = {
      {"a filter on (10,10)-(19,19) leaves a 10 x 10 target (vertical flip)",
       ":LAYERFX name=\"a\", vflip=1, x0=10, y0=10, x1=19, y1=19\n",
       [](Engine& e, const std::string& n) {
         // The corners are inclusive, so 19 - 10 + 1 = 10 on each side. After the flip, the top
         // row of the cut comes from row 19 of the original.
         Layer& a = *layer(e, "W0/a" + n);
         ASSERT_EQ(a.width, 10);
         ASSERT_EQ(a.height, 10);
         EXPECT_EQ(pixel_of(a, 0, 0), standard(10, 19));
         EXPECT_EQ(pixel_of(a, 9, 9), standard(19, 10));
       }},
      {"with a result layer the result receives the picture and the target stays",
       ":LAYERFX name=\"a\", dest=\"r\", mirror=1, x0=10, y0=10, x1=19, y1=14\n",
       [](Engine& e, const std::string& n) {
         // Only the result takes the cut of 10 x 5 (y 10..14). The expected first pixel is column
         // 99 of row 10 of the target.
         EXPECT_EQ(layer(e, "W0/a" + n)->width, 100);
         Layer* r = layer(e, "W0/r" + n);
         ASSERT_NE(r, nullptr);
         ASSERT_EQ(r->width, 10);
         ASSERT_EQ(r->height, 5);
         EXPECT_EQ(pixel_of(*r, 0, 0), standard(99, 10));
       }},
      {"filters clamp the rectangle to the layer", ":LAYERFX name=\"a\", vflip=1, x0=-5, x1=500, y0=90, y1=200\n",
       [](Engine& e, const std::string& n) {
         // x -5..500 clamps to 0..99, giving width 100. y 90..200 clamps to 90..99, giving height
         // 10. After the flip, row 0 holds original row 99.
         Layer& a = *layer(e, "W0/a" + n);
         EXPECT_EQ(a.width, 100);
         EXPECT_EQ(a.height, 10);
         EXPECT_EQ(pixel_of(a, 3, 0), standard(3, 99));
       }},
      {"threshold keeps the layer size", ":LAYERFX name=\"a\", threshold=1, a=128, x0=10, y0=10, x1=19, y1=19\n",
       [](Engine& e, const std::string& n) {
         // The threshold only changes pixels inside the rectangle. Pixel (0,0) lies outside it and
         // keeps its value.
         Layer& a = *layer(e, "W0/a" + n);
         EXPECT_EQ(a.width, 100);
         EXPECT_EQ(a.height, 100);
         EXPECT_EQ(pixel_of(a, 0, 0), standard(0, 0));
         EXPECT_EQ(pixel_of(a, 10, 10), 0xFF000000u);  // 10 + 10 + 64 < 3 x 128
       }},
      {"fills keep the size into a result layer copy", ":LAYERFX name=\"a\", dest=\"r\", fill=1, a=1193046, x1=0, y1=0\n",
       [](Engine& e, const std::string& n) {
         // a=1193046 is 0x123456. With x1=0 and y1=0 only pixel (0,0) of the copy is filled, pixel
         // (1,0) is copied unchanged, and the target itself is untouched.
         Layer& r = *layer(e, "W0/r" + n);
         EXPECT_EQ(r.width, 100);
         EXPECT_EQ(pixel_of(r, 0, 0), 0xFF123456u);
         EXPECT_EQ(pixel_of(r, 1, 0), standard(1, 0));
         EXPECT_EQ(pixel_of(*layer(e, "W0/a" + n), 0, 0), standard(0, 0));
       }},
      {"resampling sizes in pixels", ":LAYERFX name=\"a\", bilinear=1, width=50, height=25\n",
       [](Engine& e, const std::string& n) {
         // Without a rectangle, the whole 100 x 100 layer is resampled to the given pixel size.
         EXPECT_EQ(layer(e, "W0/a" + n)->width, 50);
         EXPECT_EQ(layer(e, "W0/a" + n)->height, 25);
       }},
      {"resampling sizes in hundredths win", ":LAYERFX name=\"a\", nearest=1, width=7, widthh=2550, heighth=1000\n",
       [](Engine& e, const std::string& n) {
         // widthh=2550 gives 100 x 2550 / 10000 = 25.5, which lands on 25. heighth=1000 gives 10.
         // The pixel width=7 is ignored.
         EXPECT_EQ(layer(e, "W0/a" + n)->width, 25);
         EXPECT_EQ(layer(e, "W0/a" + n)->height, 10);
       }},
      {"resampling takes the rectangle as given (edge pixels repeat)",
       ":LAYERFX name=\"a\", nearest=1, x0=-100, width=200, height=100\n",
       [](Engine& e, const std::string& n) {
         // With x0=-100 the source spans 200 columns, starting 100 left of the picture. Output
         // column 0 repeats edge column 0, and output column 150 maps to source column 150 - 100 =
         // 50.
         Layer& a = *layer(e, "W0/a" + n);
         ASSERT_EQ(a.width, 200);
         EXPECT_EQ(pixel_of(a, 0, 5), standard(0, 5));
         EXPECT_EQ(pixel_of(a, 150, 5), standard(50, 5));
       }},
      {"the result layer's buffer is reused when it has the size", ":LAYERFX name=\"a\", dest=\"b\", nearest=1, width=20, height=30\n",
       [](Engine& e, const std::string& n) {
         // b is already 20 x 30, so it keeps that size. Output pixel (10,15) samples 10 x 100 / 20
         // = 50 and 15 x 100 / 30 = 50.
         Layer& b = *layer(e, "W0/b" + n);
         EXPECT_EQ(b.width, 20);
         EXPECT_EQ(pixel_of(b, 10, 15), standard(50, 50));
       }},
      {"margins grow and cut around the old picture", ":LAYERFX name=\"a\", margins=1, x0=2, x1=3, y0=1, y1=-50\n",
       [](Engine& e, const std::string& n) {
         // Width is 2 + 100 + 3 = 105. Height is 1 + 100 - 50 = 51. The new border is transparent
         // grey, the old origin moves to (2,1), and has_alpha becomes 1 because transparent pixels
         // now exist.
         Layer& a = *layer(e, "W0/a" + n);
         ASSERT_EQ(a.width, 105);
         ASSERT_EQ(a.height, 51);
         EXPECT_EQ(pixel_of(a, 0, 0), 0x00808080u);
         EXPECT_EQ(pixel_of(a, 2, 1), standard(0, 0));
         EXPECT_EQ(a.has_alpha, 1);
       }},
      {"rotation keeps the size; a quarter turn sets the alpha-used flag", ":LAYERFX name=\"a\", rotate=2, a=90\n",
       [](Engine& e, const std::string& n) {
         // The layer is square, so the size is unchanged whichever way it turns. Column 1 of row 0
         // is expected to come from column 0 of the original bottom row.
         Layer& a = *layer(e, "W0/a" + n);
         EXPECT_EQ(a.width, 100);
         EXPECT_EQ(pixel_of(a, 1, 0), standard(0, 99));
         EXPECT_EQ(a.has_alpha, 1);
       }},
      {"crop to content", ":LAYERFX name=\"b\", fill32=1, a=0, x1=4\n:LAYERFX name=\"b\", crop=1, a=1\n",
       [](Engine& e, const std::string& n) {
         // The first line clears columns 0..4 to fully transparent. Cropping with mask 1 then
         // takes the width from 20 to 15 and leaves the height at 30.
         Layer& b = *layer(e, "W0/b" + n);
         EXPECT_EQ(b.width, 15);
         EXPECT_EQ(b.height, 30);
       }},
      {"copy with the target's properties", ":LAYER name=\"a\", x=5, alpha=100\n:LAYERFX name=\"a\", dest=\"r\", copy=1, x1=3, y1=2\n",
       [](Engine& e, const std::string& n) {
         // The rectangle 0..3 x 0..2 gives a 4 x 3 copy. The position x=5, set on the target just
         // before, is carried over to the copy.
         Layer& r = *layer(e, "W0/r" + n);
         EXPECT_EQ(r.width, 4);
         EXPECT_EQ(r.height, 3);
         EXPECT_EQ(r.x, 5);
         EXPECT_EQ(pixel_of(r, 3, 2), standard(3, 2));
       }},
      {"swapping names", ":LAYERFX name=\"a\", dest=\"b\", swapnames=1\n",
       [](Engine& e, const std::string& n) {
         // After the swap, the name a reaches the 20-wide picture and b reaches the 100-wide one.
         EXPECT_EQ(layer(e, "W0/a" + n)->width, 20);
         EXPECT_EQ(layer(e, "W0/b" + n)->width, 100);
       }},
      {"a blur with radius 0 works as radius 1", ":LAYERFX name=\"a\", dest=\"r\", blur=1, a=0\n:LAYERFX name=\"a\", blur=1, a=1\n",
       [](Engine& e, const std::string& n) {
         // The first line writes blur radius 0 into r from the unblurred a. The second line then
         // blurs a in place with radius 1. Equal bytes show the two radii behave the same.
         const Layer& a = *layer(e, "W0/a" + n);
         const Layer& r = *layer(e, "W0/r" + n);
         ASSERT_EQ(r.width, a.width);
         ASSERT_EQ(r.height, a.height);
         // The sizes are asserted first so the byte comparison cannot run past r's buffer. The
         // comparison also assumes rows are packed without padding.
         EXPECT_EQ(0, std::memcmp(a.pixels.data.get(), r.pixels.data.get(), static_cast<std::size_t>(a.width) * a.height * 4));
         EXPECT_EQ(pixel_of(a, 5, 5), standard(5, 5));  // the mean of a linear ramp is its centre
       }},
      {"drawn as a GPU sprite into the result layer at the target's position",
       ":LAYER name=\"b\", x=3, y=4\n:LAYERFX name=\"b\", dest=\"a\", d3dsprite=1\n",
       [](Engine& e, const std::string& n) {
         // Sprite b sits at (3,4) and covers x 3..22 and y 4..33. The checks look just left of it,
         // just above it, inside it, and just past its far corner.
         const Layer& a = *layer(e, "W0/a" + n);
         EXPECT_EQ(a.width, 100);
         EXPECT_EQ(pixel_of(a, 2, 4), standard(2, 4));
         EXPECT_EQ(pixel_of(a, 3, 3), standard(3, 3));
         EXPECT_NE(pixel_of(a, 10, 10), standard(10, 10));  // under the half-transparent sprite
         EXPECT_EQ(pixel_of(a, 23, 34), standard(23, 34));
       }},
      {"a missing target ends quietly", ":LAYERFX name=\"nope\", vflip=1\n", [](Engine& e, const std::string& n) {
         // No layer is created for the missing target. The run still ends with "done" and error 0.
         EXPECT_EQ(layer(e, "W0/nope" + n), nullptr);
       }},
  };
  // One run for all cases: case i works on its own layers a<i>, b<i> and r<i>.
  auto renamed = [](std::string line, const std::string& n) {
    // Only quoted names are replaced, so keys such as a=128 stay as they are. Each search resumes
    // after the inserted text, so "a0" is never matched again.
    for (const char* name : {"a", "b", "r", "nope"}) {
      const std::string from = std::string("\"") + name + "\"", to = std::string("\"") + name + n + "\"";
      for (std::size_t at = line.find(from); at != std::string::npos; at = line.find(from, at + to.size()))
        line.replace(at, from.size(), to);
    }
    return line;
  };
  std::string body;
  // Case i gets the suffix i, so case 3 works on "a3", "b3" and "r3".
  for (std::size_t i = 0; i < std::size(cases); ++i) body += renamed(cases[i].line, std::to_string(i));
  bool inspected = false;
  const GameRun r = run(body,
                        [&](Engine& e) {
                          // Only a<i> and b<i> exist before the script runs. Every r<i> has to
                          // come from the command itself.
                          for (std::size_t i = 0; i < std::size(cases); ++i) {
                            make_layer(e, "W0/a" + std::to_string(i), 100, 100, standard);
                            make_layer(e, "W0/b" + std::to_string(i), 20, 30, [](std::int32_t, std::int32_t) { return 0x80112233u; });
                          }
                        },
                        [&](Engine& e) {
                          // This flag shows that the inspect step really ran; otherwise none of
                          // the per-case checks would execute.
                          inspected = true;
                          for (std::size_t i = 0; i < std::size(cases); ++i) {
                            SCOPED_TRACE(cases[i].what);
                            cases[i].check(e, std::to_string(i));
                          }
                        });
  // The compile output is printed only when compilation fails.
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.last_error, 0);
  EXPECT_EQ(r.joined(), "done");
  EXPECT_TRUE(inspected);
}

// The trailing slash in "s/" names the set. Its composed 8 x 8 picture is resampled to 4 x 4, and
// only the colour bytes are compared, not alpha.
TEST(LayerFxCommand, ALayerSetIsComposedFirst) {
  const GameRun r = run(":LAYERFX name=\"s/\", dest=\"r\", nearest=1, width=4, height=4\n",
                        [](Engine& e) {
                          graphics::Graphics& g = *graphics::graphics_of(e);
                          graphics::create_layer_set(g, "W0/s", 8, 8, 5);
                          make_layer(e, "W0/s/c", 8, 8, [](std::int32_t, std::int32_t) { return 0xFF0A0B0Cu; });
                        },
                        [](Engine& e) {
                          // The result layer r does not exist before the script, so this also
                          // checks that it was created.
                          Layer* res = layer(e, "W0/r");
                          ASSERT_NE(res, nullptr);
                          ASSERT_EQ(res->width, 4);
                          EXPECT_EQ(pixel_of(*res, 2, 2) & 0xFFFFFF, 0x0A0B0Cu);
                        });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.last_error, 0);
}

// Every case needs its own run because a failure ends the script. That is why the test expects
// quit to be set and "done" to be missing.
TEST(LayerFxCommand, FailuresAreNumbered) {
  struct Case {
    const char* what;
    const char* line;
    int number;
  } cases[] = {
      {"a value above its limit", ":LAYERFX name=\"a\", brightness=1, a=257\n", 101000},
      {"a negative value", ":LAYERFX name=\"a\", mosaic=1, a=-1\n", 101000},
      {"a mirror value above 1", ":LAYERFX name=\"a\", mirror=1, a=2\n", 101000},
      {"crop mask above 15", ":LAYERFX name=\"a\", crop=1, a=16\n", 101000},
      {"resampling width 0", ":LAYERFX name=\"a\", nearest=1, width=0, height=5\n", 101000},
      {"resampling height above 8192", ":LAYERFX name=\"a\", area=1, width=5, height=8193\n", 101000},
      {"rotation with a rectangle", ":LAYERFX name=\"a\", rotate=1, x0=1\n", 101282},
      {"mosaic with a rectangle", ":LAYERFX name=\"a\", mosaic=1, a=2, y1=3\n", 101283},
      {"diffusion with a rectangle", ":LAYERFX name=\"a\", diffuse=1, a=2, x1=3\n", 101284},
      {"swap with a rectangle", ":LAYERFX name=\"a\", dest=\"b\", swapnames=1, x0=0\n", 101281},
      {"swap without a result layer", ":LAYERFX name=\"a\", swapall=1\n", 101297},
      {"copy without a result layer", ":LAYERFX name=\"a\", copy=1\n", 101296},
      {"compose without a result layer", ":LAYERFX name=\"a\", compose=1\n", 101298},
      {"rule transition without a result layer", ":LAYERFX name=\"a\", ruletrans=1\n", 101298},
      {"an extra layer naming a set", ":LAYERFX name=\"a\", dest=\"b/\", vflip=1\n", 101291},
      {"a result wider than 8192", ":LAYERFX name=\"a\", margins=1, x1=8100\n", 100010},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The null inspect callback means only the run's error number and output are checked.
    const GameRun r = run(c.line, standard_layers, {});
    ASSERT_TRUE(r.compiled) << r.compile_output;
    EXPECT_EQ(r.last_error, c.number);
    EXPECT_TRUE(r.quit);
    EXPECT_EQ(r.joined().find("done"), std::string::npos);
  }
}

// The first seed in setup, before the script runs, fixes the generator used by diffusion. Two runs
// must therefore give the same bytes.
TEST(LayerFxCommand, DiffusionFollowsTheSeededLibraryGenerator) {
  auto once = [] {
    std::vector<std::uint8_t> bytes;
    const GameRun r = run(":LAYERFX name=\"a\", diffuse=1, a=6\n",
                          [](Engine& e) {
                            standard_layers(e);
                            std::srand(1234);
                          },
                          [&](Engine& e) {
                            const Layer& a = *layer(e, "W0/a");
                            // Copies exactly 100 x 100 x 4 bytes, which assumes the rows are
                            // contiguous.
                            bytes.assign(a.pixels.data.get(), a.pixels.data.get() + 100 * 100 * 4);
                          });
    EXPECT_EQ(r.last_error, 0);
    return bytes;
  };
  const std::vector<std::uint8_t> first = once();
  EXPECT_EQ(first, once());
  std::vector<std::uint8_t> original;
  // Rebuilds the untouched ramp byte by byte, lowest byte first. This only shows that diffusion
  // changed something.
  for (std::int32_t y = 0; y < 100; ++y)
    for (std::int32_t x = 0; x < 100; ++x)
      for (int k = 0; k < 4; ++k) original.push_back(static_cast<std::uint8_t>(standard(x, y) >> (8 * k)));
  EXPECT_NE(first, original);
}

// Every selector, random values within their limits, random rectangles (clamped or taken
// as given), random layer sizes and result layers: one long script per seed.
TEST(LayerFxCommand, RandomArgumentsStayInsideEveryPicture) {
  // max_a bounds argument a. rect_allowed is false for selectors the failure test rejects with a
  // rectangle. needs_result forces a dest, as the commands without one fail.
  struct Sel {
    const char* name;
    long long max_a;     // -1: any value
    bool rect_allowed;
    bool needs_result;
  };
  const Sel sels[] = {
      {"nearest", -1, true, false},   {"bilinear", -1, true, false},  {"bicubic", -1, true, false},
      {"bilinear2", -1, true, false}, {"area", -1, true, false},      {"rotate", -1, false, false},
      {"saturation", 256, true, false}, {"balance", 0xFFFFFF, true, false}, {"sepia", 0xFFFFFF, true, false},
      {"brightness", 256, true, false}, {"threshold", 256, true, false}, {"vflip", 1, true, false},
      {"mirror", 1, true, false},     {"mosaic", 256, false, false},  {"blur", 256, true, false},
      {"hblur", 256, true, false},    {"vblur", 256, true, false},    {"shadow", 256, true, false},
      {"blackshadow", 256, true, false}, {"blur2", 256, true, false}, {"diffuse", 256, false, false},
      {"hwave", -1, true, false},     {"vwave", -1, true, false},     {"wave", -1, true, false},
      {"swirl", -1, true, false},     {"negative", 1, true, false},   {"fill", -1, true, false},
      {"setalpha", -1, true, false},  {"fill32", -1, true, false},    {"drawtext", -1, true, false},
      {"compose", -1, true, true},    {"compose2", -1, true, true},   {"crossfade", -1, true, true},
      {"ruletrans", -1, true, true},  {"difference", -1, true, true}, {"intersect", -1, true, true},
      {"crop", 15, true, false},      {"margins", -1, true, false},   {"copy", -1, true, true},
      {"copyplayer", -1, true, true}, {"swapnames", -1, false, true}, {"swapall", -1, false, true},
      {"d3dsprite", -1, true, false}, {"d3dop", -1, true, false},     {"nop30", -1, true, false},
  };
  const char* names[] = {"a", "b", "c", "d", "e"};
  // Each seed builds one 140-line script and runs it once. A failure names the seed through the
  // trace.
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    // Returns a value in lo..hi inclusive; hi must be at least lo.
    auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
    std::string body;
    for (int line = 0; line < 140; ++line) {
      const Sel& s = sels[rng() % std::size(sels)];
      // The target is one of a..d, which all exist. Dest and the extra layers can also be e, which
      // is never created. The selector's own value is 0..3 for rotate and 0..2 otherwise.
      std::string cmd = ":LAYERFX name=\"" + std::string(names[pick(0, 3)]) + "\", " + s.name + "=" +
                        std::to_string(s.name == std::string("rotate") ? pick(0, 3) : pick(0, 2));
      if (s.needs_result || pick(0, 2) == 0) cmd += ", dest=\"" + std::string(names[pick(0, 4)]) + "\"";
      if (pick(0, 1)) cmd += ", extra2=\"" + std::string(names[pick(0, 4)]) + "\"";
      if (pick(0, 1)) cmd += ", extra3=\"" + std::string(names[pick(0, 4)]) + "\"";
      // The 1 << 30 cap keeps the bound inside int before pick. Unbounded selectors get -400..400,
      // including negatives.
      const long long a = s.max_a >= 0 ? pick(0, static_cast<int>(std::min<long long>(s.max_a, 1 << 30)))
                                       : static_cast<long long>(pick(-400, 400));
      cmd += ", a=" + std::to_string(a) + ", b=" + std::to_string(pick(-300, 300));
      if (s.rect_allowed && pick(0, 1)) {
        const bool margins = s.name == std::string("margins");
        // Margins stay within -4..4 so the result cannot grow past the size limit. Other selectors
        // reach up to 45, beyond the largest 37 x 29 layer, so clamping and edge repeats are
        // exercised.
        const int lo = margins ? -4 : -10, hi = margins ? 4 : 45;
        cmd += ", x0=" + std::to_string(pick(lo, hi)) + ", y0=" + std::to_string(pick(lo, hi)) +
               ", x1=" + std::to_string(pick(lo, hi)) + ", y1=" + std::to_string(pick(lo, hi));
      }
      // Resampling always names its size: a rectangle given backwards has no size of its own.
      const bool resampling = std::string(s.name).find("bi") == 0 || s.name == std::string("nearest") ||
                              s.name == std::string("area");
      // Resampling always gets a size of 1..40 here. Other selectors get one only on half the
      // lines.
      if (resampling || pick(0, 1)) cmd += ", width=" + std::to_string(pick(1, 40)) + ", height=" + std::to_string(pick(1, 40));
      // Hundredth-based position arguments are added on roughly one line in four.
      if (pick(0, 3) == 0) cmd += ", x0h=" + std::to_string(pick(-500, 4000)) + ", y1h=" + std::to_string(pick(-500, 4000));
      if (s.name == std::string("drawtext")) cmd += ", text=\"Ab\"";
      body += cmd + "\n";
    }
    const GameRun r = run(body,
                          [&](Engine& e) {
                            // A separate generator seeded from the seed keeps the layer sizes and
                            // pixels independent of the script text. Widths are 1..37, heights
                            // 1..29, and has_alpha is a random 0 or 1.
                            std::mt19937 sizes(seed * 7919u);
                            for (const char* n : {"a", "b", "c", "d"}) {
                              const std::int32_t w = 1 + static_cast<std::int32_t>(sizes() % 37);
                              const std::int32_t h = 1 + static_cast<std::int32_t>(sizes() % 29);
                              LayerNode* node = make_layer(e, std::string("W0/") + n, w, h,
                                                           [&](std::int32_t, std::int32_t) { return static_cast<std::uint32_t>(sizes()); });
                              if (node) node->layer->has_alpha = static_cast<std::uint8_t>(sizes() & 1);
                            }
                          },
                          {});
    ASSERT_TRUE(r.compiled) << r.compile_output;
    // Error 0 and a final "done" mean no random line ended the script.
    EXPECT_EQ(r.last_error, 0);
    EXPECT_EQ(r.joined(), "done");
  }
}

}  // namespace
}  // namespace tr::imaging
