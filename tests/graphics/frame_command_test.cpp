// LAYERFRAME, LAYERFRAMEDEL and LAYERFRAMEINFO in compiled scripts on the headless engine,
// with frame files built by the frame-file writer.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "command_fixture.h"
#include "graphics/frame_file.h"
#include "graphics/graphics.h"
#include "graphics/image_load.h"
#include "graphics/layer.h"
#include "tests/support/pixels.h"

namespace tr::graphics::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

PixelBuffer picture(int w, int h, std::uint32_t argb) {
  PixelBuffer b;
  EXPECT_TRUE(b.allocate(w, h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) std::memcpy(b.row(y) + x * 4, &argb, 4);
  return b;
}

// Three frames: 16 x 8 red with alpha 0x40, 8 x 8 green without an alpha image, 16 x 16
// blue with alpha 0xC0 (a stripe of 0x00 in its top row).
struct ThreeFrames {
  Bytes colour[3], alpha[3];
  ThreeFrames() {
    colour[0] = encode_jpeg_colour(picture(16, 8, 0xFFFF0000u), 100);
    alpha[0] = encode_jpeg_alpha(picture(16, 8, 0x40000000u), 100);
    colour[1] = encode_jpeg_colour(picture(8, 8, 0xFF00FF00u), 100);
    colour[2] = encode_jpeg_colour(picture(16, 16, 0xFF0000FFu), 100);
    alpha[2] = encode_jpeg_alpha(picture(16, 16, 0xC0000000u), 100);
  }
  std::string file(std::int32_t alpha_word, std::int32_t a = 11, std::int32_t b = 22, std::int32_t c = 33) const {
    const FrameImages frames[] = {{colour[0], alpha[0]}, {colour[1], {}}, {colour[2], alpha[2]}};
    const Bytes bytes = write_frame_file(frames, {alpha_word, a, b, c});
    return std::string(bytes.begin(), bytes.end());
  }
  // What frame k must look like: the colour image as the image loader decodes it, with
  // the alpha image's samples in the A bytes when `with_alpha`.
  PixelBuffer expected(int k, bool with_alpha) const {
    DecodedImage img;
    EXPECT_EQ(decode_image(colour[k], ImageType::Jpeg, img), ImageFailure::None);
    if (with_alpha && !alpha[k].empty()) {
      DecodedImage a;
      EXPECT_EQ(decode_image(alpha[k], ImageType::Jpeg, a), ImageFailure::None);
      for (int y = 0; y < img.pixels.height; ++y)
        for (int x = 0; x < img.pixels.width; ++x) img.pixels.row(y)[x * 4 + 3] = a.pixels.row(y)[x * 4];
    }
    return std::move(img.pixels);
  }
};

const ThreeFrames& frames() {
  static const ThreeFrames f;
  return f;
}

LayerNode* node(Engine& e, const char* path) { return find_layer(*e.graphics, path, 0); }

void expect_pixels(const Layer& l, const PixelBuffer& want, const std::string& what) {
  ASSERT_EQ(l.width, want.width) << what;
  ASSERT_EQ(l.height, want.height) << what;
  ASSERT_EQ(l.pixels.width, want.width) << what;
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x)
      ASSERT_EQ(tr::test::argb(l.pixels, x, y), tr::test::argb(want, x, y)) << what << " at " << x << "," << y;
}

std::map<std::string, std::string> game_files() {
  return {{"base.bmp", bmp24(4, 4, [](int, int) -> std::uint32_t { return 0x808080; })},
          {"anim.frm", frames().file(1)},
          {"two.frm", frames().file(2)},
          {"sub/other.frm", frames().file(1, 5, 6, 7)}};
}

// Each frame shown in turn (out-of-range numbers clamped), decoded into the layer's own
// pixels with the size of the frame; the two frames with an alpha image carry it. Step k
// runs in frame k of one run and is checked after that frame.
TEST(LayerFrame, ShowsEachFrameOfAThreeFrameFile) {
  struct Step {
    int shown;     // LAYERFRAME frame=
    int frame;     // the frame that must be in the layer
  };
  const Step steps[] = {{0, 0}, {1, 1}, {2, 2}, {-5, 0}, {3 + 3, 2}, {1, 1}};
  std::string script = ":LAYER name=\"f\", file=\"base.bmp\", order=1\n:LAYERFRAME name=\"f\", file=\"anim.frm\"\n";
  for (const Step& s : steps) script += ":LAYERFRAME name=\"f\", frame=" + std::to_string(s.shown) + "\n:WAIT frames=1\n";
  std::map<std::string, std::string> files = game_files();
  files["main.trs"] = ":label SYSTEM_START\n" + script + ":label idle\n:WAIT frames=1\n:goto idle\n";
  tr::test::GameOptions options;
  options.config = "caption = test\nwidth = 128\nheight = 64\ndebug = off\n";
  options.frames = static_cast<int>(std::size(steps));
  int checked = 0;
  options.each_frame = [&](Engine& e, int frame) {
    const Step& s = steps[static_cast<std::size_t>(frame)];
    const std::string what = "frame=" + std::to_string(s.shown);
    const Layer& l = *node(e, "W0/f")->layer;
    EXPECT_EQ(l.has_alpha, 1) << what;
    expect_pixels(l, frames().expected(s.frame, true), what);
    ++checked;
  };
  const tr::test::GameRun r = tr::test::run_game(files, options);
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
  EXPECT_EQ(checked, static_cast<int>(std::size(steps)));
}

// An alpha word other than 1 still decodes the alpha images but leaves the layer without
// its alpha flag; a second file replaces the first, and detaching keeps the last frame.
TEST(LayerFrame, AlphaWordSecondFileAndDetach) {
  const CommandRun r = run_commands(
      ":LAYER name=\"f\", file=\"base.bmp\", order=1\n"
      ":LAYERFRAME name=\"f\", file=\"two.frm\", frame=2\n"
      ":LAYER name=\"g\", file=\"base.bmp\", order=2\n"
      ":LAYERFRAME name=\"g\", file=\"anim.frm\", frame=0\n"
      ":LAYERFRAME name=\"g\", file=\"SUB/Other.frm\"\n"
      ":int v\n:LAYERFRAMEINFO name=\"g\", result=v, a=1\n:MSGBOX text=str(v)\n"
      ":LAYER name=\"h\", file=\"base.bmp\", order=3\n"
      ":LAYERFRAME name=\"h\", file=\"anim.frm\", frame=1\n:LAYERFRAMEDEL name=\"h\"\n"
      ":LAYERFRAME name=\"h\", frame=2\n",
      1, game_files(), [](Engine& e) {
        const Layer& f = *node(e, "W0/f")->layer;
        EXPECT_EQ(f.has_alpha, 0);
        expect_pixels(f, frames().expected(2, true), "alpha word 2");
        // The new file is attached, and the pixels still show frame 0 of the old one.
        const Layer& g = *node(e, "W0/g")->layer;
        ASSERT_NE(g.frame_file, nullptr);
        EXPECT_EQ(g.frame_file->value_a, 5);
        expect_pixels(g, frames().expected(0, true), "after the second attach");
        // Detached: no file, and showing a frame afterwards changes nothing.
        const Layer& h = *node(e, "W0/h")->layer;
        EXPECT_EQ(h.frame_file, nullptr);
        expect_pixels(h, frames().expected(1, true), "after detaching");
      });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
  EXPECT_EQ(r.joined(), "5");
}

TEST(LayerFrame, InfoSelectors) {
  const CommandRun r = run_commands(
      ":int v\n:float fv\n"
      ":LAYER name=\"f\", file=\"base.bmp\", order=1\n"
      ":LAYERFRAMEINFO name=\"f\", result=v, frames=1\n:MSGBOX text=str(v)\n"
      ":LAYERFRAMEINFO name=\"f\", result=fv, frames=1\n:MSGBOX text=str(fv)\n"
      ":LAYERFRAME name=\"f\", file=\"anim.frm\"\n"
      ":LAYERFRAMEINFO name=\"f\", result=v, frames=1\n:MSGBOX text=str(v)\n"
      ":LAYERFRAMEINFO name=\"f\", result=v, a=1\n:MSGBOX text=str(v)\n"
      ":LAYERFRAMEINFO name=\"f\", result=v, b=1\n:MSGBOX text=str(v)\n"
      ":LAYERFRAMEINFO name=\"f\", result=v, c=1\n:MSGBOX text=str(v)\n"
      ":LAYERFRAMEINFO name=\"f\", result=v, b=1, a=1\n:MSGBOX text=str(v)\n"
      ":v = 99\n:LAYERFRAMEINFO name=\"f\", result=v\n:MSGBOX text=str(v)\n",
      1, game_files());
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
  // No file: 0 (0.0 into a float); frames, A, B, C; the first selector in number order;
  // no selector stores nothing.
  EXPECT_EQ(r.joined(), "0|0.000000|3|11|22|33|11|99");
}

// Failures: an unknown layer (101250) and a missing file (104010, the layer keeps its file),
// both fatal; without a layer name, and with a frame on a layer without a file, nothing
// happens.
TEST(LayerFrame, FailuresAndCommandsWithoutEffect) {
  struct Case {
    const char* what;
    const char* script;
    int error;
  };
  const Case cases[] = {
      {"unknown layer", ":LAYERFRAME name=\"nothing\", file=\"anim.frm\"\n", 101250},
      {"unknown layer, detach", ":LAYERFRAMEDEL name=\"nothing\"\n", 101250},
      {"missing file", ":LAYERFRAME name=\"f\", file=\"anim.frm\"\n:LAYERFRAME name=\"f\", file=\"none.frm\"\n", 104010},
      {"no layer name", ":LAYERFRAME file=\"none.frm\", frame=1\n:LAYERFRAMEDEL\n", 0},
      {"frame without a file", ":LAYERFRAME name=\"f\", frame=1\n", 0},
  };
  for (const Case& k : cases) {
    const CommandRun r = run_commands(std::string(":LAYER name=\"f\", file=\"base.bmp\", order=1\n") + k.script, 1,
                                      game_files(), [&](Engine& e) {
                                        const Layer& f = *node(e, "W0/f")->layer;
                                        // The base picture is untouched, and a kept file stays.
                                        EXPECT_EQ(f.width, 4) << k.what;
                                        EXPECT_EQ(tr::test::argb(f.pixels, 0, 0), 0xFF808080u) << k.what;
                                        if (k.error == 104010) {
                                          EXPECT_NE(f.frame_file, nullptr) << k.what;
                                        }
                                      });
    ASSERT_TRUE(r.compiled) << r.compile_output;
    EXPECT_EQ(r.last_error, k.error) << k.what;
    EXPECT_EQ(r.quit, k.error != 0) << k.what;
  }
}

// A file of no frames attaches, and showing a frame of it does nothing.
TEST(LayerFrame, FileWithoutFrames) {
  std::map<std::string, std::string> files = game_files();
  const Bytes empty = write_frame_file({}, {1, 0, 0, 0});
  files["empty.frm"] = std::string(empty.begin(), empty.end());
  const CommandRun r = run_commands(
      ":LAYER name=\"f\", file=\"base.bmp\", order=1\n:LAYERFRAME name=\"f\", file=\"empty.frm\", frame=0\n"
      ":int v\n:LAYERFRAMEINFO name=\"f\", result=v, frames=1\n:MSGBOX text=str(v)\n",
      1, files, [](Engine& e) { EXPECT_EQ(tr::test::argb(node(e, "W0/f")->layer->pixels, 0, 0), 0xFF808080u); });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
  EXPECT_EQ(r.joined(), "0");
}

}  // namespace
}  // namespace tr::graphics::test
