// Image loads into layers: a GIF keeps all of its frames with the layer (only the first is
// shown), and every successful load stores the time of the last image load.

#include <gtest/gtest.h>

#include "command_fixture.h"
#include "graphics/graphics.h"
#include "graphics/image_load.h"
#include "graphics/layer.h"
#include "platform/time.h"
#include "tests/support/image_builders.h"
#include "tests/support/pixels.h"

namespace tr::graphics::test {
namespace {

// Three 4 x 2 frames on a 6 x 3 screen: indices 1, 2 and 3 of the palette, the second
// frame offset by (2, 1), the third with a transparent index.
std::string three_frame_gif() {
  GifSpec spec;
  spec.width = 6;
  spec.height = 3;
  spec.global_palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  spec.loop = true;
  spec.loop_count = 7;
  for (int i = 0; i < 3; ++i) {
    GifImageSpec im;
    im.width = 4;
    im.height = 2;
    im.left = i == 1 ? 2 : 0;
    im.top = i == 1 ? 1 : 0;
    im.indices.assign(8, static_cast<std::uint8_t>(i + 1));
    im.control = true;
    im.delay = static_cast<std::uint16_t>(10 * (i + 1));
    im.transparent = i == 2;
    im.transparent_index = 0;
    spec.images.push_back(im);
  }
  const Bytes b = make_gif(spec);
  return std::string(b.begin(), b.end());
}

TEST(LayerImageLoad, GifKeepsItsFramesAndTheLoadTimeIsStored) {
  std::map<std::string, std::string> files = {{"anim.gif", three_frame_gif()},
                                              {"plain.bmp", bmp24(2, 2, [](int, int) -> std::uint32_t { return 0x123456; })}};
  std::uint32_t before = 0;
  const CommandRun r = run_commands(
      ":LAYER name=\"g\", file=\"anim.gif\", order=1\n:LAYER name=\"p\", file=\"anim.gif\", order=2\n"
      ":LAYER name=\"p\", file=\"plain.bmp\"\n",
      1, files,
      [&](Engine& e) {
        const Layer& g = *find_layer(*e.graphics, "W0/g", 0)->layer;
        ASSERT_NE(g.gif_frames, nullptr);
        const GifAnimation& a = *g.gif_frames;
        EXPECT_EQ(a.screen_width, 6);
        EXPECT_EQ(a.screen_height, 3);
        EXPECT_TRUE(a.has_loop_count);
        EXPECT_EQ(a.loop_count, 7);
        ASSERT_EQ(a.frames.size(), 3u);
        for (int i = 0; i < 3; ++i) {
          const GifFrame& f = a.frames[static_cast<std::size_t>(i)];
          EXPECT_EQ(f.width, 4);
          EXPECT_EQ(f.delay, 10 * (i + 1));
          EXPECT_EQ(f.left, i == 1 ? 2 : 0);
          EXPECT_EQ(f.transparent, i == 2);
          ASSERT_EQ(f.indices.size(), 8u);
          EXPECT_EQ(f.indices[5], i + 1);
        }
        // Only the first frame is shown, opaque; the last frame read declared transparency,
        // so the layer has alpha.
        EXPECT_EQ(g.width, 6);
        EXPECT_EQ(g.has_alpha, 1);
        EXPECT_EQ(tr::test::argb(g.pixels, 3, 1), 0xFFFF0000u);
        // A plain image replaces the frames.
        EXPECT_EQ(find_layer(*e.graphics, "W0/p", 0)->layer->gif_frames, nullptr);
        const std::uint32_t t = e.graphics->last_image_load_time;
        EXPECT_GE(t - before, 0u);
        EXPECT_LE(t - before, platform::tick_ms() - before);
        EXPECT_NE(t, 0u);
      },
      [&](Engine& e) {
        before = platform::tick_ms();
        e.graphics->last_image_load_time = 0;
      });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
}

// A load that fails, or a name that finds no file (one transparent pixel, nothing
// loaded), leaves the time of the last real load.
TEST(LayerImageLoad, LoadTimeOnlyForLoadedFiles) {
  const std::map<std::string, std::string> files = {{"bad.gif", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00?", 14)}};
  struct Case {
    const char* what;
    const char* script;
    int error;
  };
  const Case cases[] = {
      {"damaged file", ":LAYER name=\"g\", file=\"bad.gif\", order=1\n", 100215},
      {"no such file", ":LAYER name=\"g\", file=\"nothing\", order=1\n", 0},
      {"empty name", ":LAYER name=\"g\", file=\"\", order=1\n", 0},
  };
  for (const Case& k : cases) {
    const CommandRun r = run_commands(
        k.script, 1, files, [&](Engine& e) { EXPECT_EQ(e.graphics->last_image_load_time, 12345u) << k.what; },
        [](Engine& e) { e.graphics->last_image_load_time = 12345; });
    ASSERT_TRUE(r.compiled) << r.compile_output;
    EXPECT_EQ(r.last_error, k.error) << k.what;
  }
}

}  // namespace
}  // namespace tr::graphics::test
