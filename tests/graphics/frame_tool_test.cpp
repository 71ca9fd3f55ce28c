// trframes, the frame-file builder: PNG images in, a frame file out that the engine's
// reader opens, with the colour and alpha of each image and the header values given.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "graphics/frame_file.h"
#include "graphics/image_load.h"
#include "tests/support/image_builders.h"
#include "tests/support/project_fixture.h"

namespace tr::graphics::test {
namespace {

void write(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes png(int w, int h, int colour_type, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  PngSpec s;
  s.width = static_cast<std::uint32_t>(w);
  s.height = static_cast<std::uint32_t>(h);
  s.colour_type = colour_type;
  s.sample = [=](int, int, int c) { return c == 0 ? r : c == 1 ? g : c == 2 ? b : a; };
  return make_png(s);
}

tr::test::CompileResult trframes(const std::string& args) {
  return tr::test::run_command(tr::test::shell_quote(tr::test::bin_path("trframes").string()) + " " + args);
}

// The colour of frame i, decoded as the layer would get it, at (x, y): 0xAARRGGBB.
std::uint32_t frame_pixel(const FrameFile& f, int i, int x, int y, bool alpha) {
  PixelBuffer px;
  EXPECT_EQ(decode_frame_colour(f.colour(i), [&](std::int32_t w, std::int32_t h) { px.allocate(w, h); return &px; }),
            FrameDecode::Done);
  if (alpha) {
    EXPECT_EQ(decode_frame_alpha(f.alpha(i), px), FrameDecode::Done);
  }
  const std::uint8_t* p = px.row(y) + x * 4;
  return static_cast<std::uint32_t>(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
}

TEST(FrameTool, BuildsAFrameFileFromPngImages) {
  tr::test::TempDir dir;
  write(dir.path() / "a.png", png(16, 8, 6, 255, 0, 0, 64));   // RGBA: red at alpha 64
  write(dir.path() / "b.png", png(8, 8, 2, 0, 0, 255, 0));     // RGB: blue, no alpha
  const auto out = dir.path() / "anim.frm";
  const auto r = trframes("--quality 100 --values 4,5,-6 " + tr::test::shell_quote(out.string()) + " " +
                          tr::test::shell_quote((dir.path() / "a.png").string()) + " " +
                          tr::test::shell_quote((dir.path() / "b.png").string()));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::ifstream in(out, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  FrameFile f;
  ASSERT_TRUE(open_frame_file(bytes, f));
  EXPECT_EQ(f.frame_count, 2);
  EXPECT_EQ(f.alpha_word, 1);  // one image has alpha: every frame gets an alpha image
  EXPECT_EQ(f.value_a, 4);
  EXPECT_EQ(f.value_b, 5);
  EXPECT_EQ(f.value_c, -6);
  // Flat colours survive JPEG at quality 100 to within a step or two.
  auto near = [](std::uint32_t got, std::uint32_t want) {
    for (int s = 0; s < 32; s += 8) {
      const int d = static_cast<int>((got >> s) & 0xFF) - static_cast<int>((want >> s) & 0xFF);
      if (d < -2 || d > 2) return testing::AssertionFailure() << std::hex << got << " vs " << want;
    }
    return testing::AssertionSuccess();
  };
  EXPECT_TRUE(near(frame_pixel(f, 0, 5, 3, true), 0x40FF0000u));
  EXPECT_TRUE(near(frame_pixel(f, 1, 5, 3, true), 0xFF0000FFu));
}

TEST(FrameTool, RefusesWhatItCannotUse) {
  tr::test::TempDir dir;
  write(dir.path() / "x.bmp", Bytes{'B', 'M'});
  const std::string out = tr::test::shell_quote((dir.path() / "o.frm").string());
  const std::string cases[] = {"", out, out + " " + tr::test::shell_quote((dir.path() / "missing.png").string()),
                               out + " " + tr::test::shell_quote((dir.path() / "x.bmp").string()),
                               "--values 1,2 " + out + " x.png"};
  for (const std::string& args : cases) EXPECT_NE(trframes(args).exit_code, 0) << args;
}

}  // namespace
}  // namespace tr::graphics::test
