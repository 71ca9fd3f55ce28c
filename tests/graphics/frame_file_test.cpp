// The frame-file format on its own: writing and reading back (scrambled images, header
// values, clipped ranges), and the frame decoder's colour and alpha rules checked against
// an independent decode of the same JPEG streams.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "graphics/frame_file.h"
#include "graphics/image_load.h"
#include "tests/support/pixels.h"

namespace tr::graphics {
namespace {

using Bytes = std::vector<std::uint8_t>;
using tr::test::argb;

PixelBuffer picture(int w, int h, const std::function<std::uint32_t(int, int)>& colour) {
  PixelBuffer b;
  EXPECT_TRUE(b.allocate(w, h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = colour(x, y);
      std::memcpy(b.row(y) + x * 4, &c, 4);
    }
  return b;
}

// The reference: the JPEG decoded by the image loader (B, G, R, A = 255).
PixelBuffer reference(const Bytes& jpeg) {
  DecodedImage img;
  EXPECT_EQ(decode_image(jpeg, ImageType::Jpeg, img), ImageFailure::None);
  return std::move(img.pixels);
}

void expect_same(const PixelBuffer& a, const PixelBuffer& b) {
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) ASSERT_EQ(argb(a, x, y), argb(b, x, y)) << x << "," << y;
}

std::uint32_t le32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(FrameFile, WritesScrambledImagesAndReadsThemBack) {
  const Bytes c0 = encode_jpeg_colour(picture(16, 8, [](int x, int) { return x < 8 ? 0xFFFF0000u : 0xFF00FF00u; }), 90);
  const Bytes a0 = encode_jpeg_alpha(picture(16, 8, [](int, int y) { return y < 4 ? 0x40000000u : 0xC0000000u; }), 90);
  const Bytes c1 = encode_jpeg_colour(picture(8, 8, [](int, int) { return 0xFF0000FFu; }), 90);
  const FrameImages frames[] = {{c0, a0}, {c1, {}}};
  const Bytes file = write_frame_file(frames, {1, 7, -8, 9});

  // Header, tables and the scrambled images exactly where the tables say.
  EXPECT_EQ(le32(file, 8), 2u);
  EXPECT_EQ(le32(file, 12), 1u);
  EXPECT_EQ(static_cast<std::int32_t>(le32(file, 20)), -8);
  const std::size_t at0 = le32(file, 32), at1 = le32(file, 36);
  EXPECT_EQ(at0, 32u + 24u);
  EXPECT_EQ(le32(file, 40), c0.size());
  EXPECT_EQ(le32(file, 48), a0.size());
  EXPECT_EQ(le32(file, 52), 0u);
  EXPECT_EQ(at1, at0 + c0.size() + a0.size());
  for (std::size_t j = 0; j < c0.size(); ++j) ASSERT_EQ(file[at0 + j], c0[j] ^ frame_mask(j)) << j;
  for (std::size_t j = 0; j < a0.size(); ++j) ASSERT_EQ(file[at0 + c0.size() + j], a0[j] ^ frame_mask(j)) << j;

  FrameFile f;
  ASSERT_TRUE(open_frame_file(file, f));
  EXPECT_EQ(f.frame_count, 2);
  EXPECT_EQ(f.alpha_word, 1);
  EXPECT_EQ(f.value_a, 7);
  EXPECT_EQ(f.value_b, -8);
  EXPECT_EQ(f.value_c, 9);
  EXPECT_EQ(Bytes(f.colour(0).begin(), f.colour(0).end()), c0);
  EXPECT_EQ(Bytes(f.alpha(0).begin(), f.alpha(0).end()), a0);
  EXPECT_EQ(Bytes(f.colour(1).begin(), f.colour(1).end()), c1);
  EXPECT_TRUE(f.alpha(1).empty());
  EXPECT_TRUE(f.colour(2).empty());
  EXPECT_TRUE(f.colour(-1).empty());
}

// Files that cannot be read are refused whole; images whose ranges leave the file are cut
// at its end, so nothing reads past it.
TEST(FrameFile, DamagedFilesAndRanges) {
  const Bytes c = encode_jpeg_colour(picture(8, 8, [](int, int) { return 0xFF102030u; }), 90);
  const FrameImages one[] = {{c, {}}};
  const Bytes good = write_frame_file(one, {});
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    bool opens;
    std::size_t colour_size;
  };
  const Case cases[] = {
      {"shorter than the header", [](Bytes& b) { b.resize(31); }, false, 0},
      {"tables past the end", [](Bytes& b) { b[8] = 200; }, false, 0},
      {"negative frame count", [](Bytes& b) { std::memset(&b[8], 0xFF, 4); }, true, 0},
      {"colour size past the end", [](Bytes& b) { b[36 + 1] = 0x7F; }, true, c.size()},
      {"offset past the end", [](Bytes& b) { b[32 + 3] = 0x40; }, true, 0},
  };
  for (const Case& k : cases) {
    Bytes b = good;
    k.damage(b);
    FrameFile f;
    EXPECT_EQ(open_frame_file(b, f), k.opens) << k.what;
    if (!k.opens) continue;
    const std::size_t size = f.frame_count > 0 ? f.colour(0).size() : 0;
    EXPECT_EQ(size, k.colour_size) << k.what;
    if (f.frame_count > 0) {
      EXPECT_LE(f.colour(0).data() + f.colour(0).size(), f.data.data() + f.data.size()) << k.what;
    }
  }
}

// Colour frames: three components give B, G, R from R, G, B, one gives grey; A = 255.
// The buffer `prepare` returns is the one written.
TEST(FrameDecoder, ColourAndGreyFramesMatchTheImageLoader) {
  const PixelBuffer src = picture(24, 16, [](int x, int y) { return 0xFF000000u | (x * 10) << 16 | (y * 15) << 8 | 0x40; });
  const Bytes colour = encode_jpeg_colour(src, 95);
  const Bytes grey = encode_jpeg_alpha(picture(24, 16, [](int x, int) { return static_cast<std::uint32_t>(x * 10) << 24; }), 95);
  for (const Bytes* jpeg : {&colour, &grey}) {
    PixelBuffer out;
    std::int32_t asked_w = 0, asked_h = 0;
    const FrameDecode r = decode_frame_colour(*jpeg, [&](std::int32_t w, std::int32_t h) {
      asked_w = w;
      asked_h = h;
      out.allocate(w, h);
      return &out;
    });
    ASSERT_EQ(r, FrameDecode::Done);
    EXPECT_EQ(asked_w, 24);
    EXPECT_EQ(asked_h, 16);
    expect_same(out, reference(*jpeg));
  }
  // The grey frame really is grey.
  PixelBuffer g;
  decode_frame_colour(grey, [&](std::int32_t w, std::int32_t h) { g.allocate(w, h); return &g; });
  const std::uint32_t p = argb(g, 13, 3);
  EXPECT_EQ(p >> 24, 255u);
  EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);
  EXPECT_EQ(p & 0xFF, (p >> 16) & 0xFF);
}

// Alpha images replace A bytes row by row with the alpha image's own width as the row
// length, never past the buffer's last pixel; a colour image as alpha changes nothing.
TEST(FrameDecoder, AlphaRowsUseTheAlphaImagesWidth) {
  auto grey = [](int w, int h, std::uint32_t level) {
    return encode_jpeg_alpha(picture(w, h, [&](int, int) { return level << 24; }), 100);
  };
  struct Case {
    const char* what;
    Bytes alpha;
    int written;      // pixels (in buffer order) whose A byte changes
    FrameDecode result;
  };
  const Case cases[] = {
      {"same size", grey(16, 8, 0x30), 16 * 8, FrameDecode::Done},
      {"narrower: packed rows", grey(8, 8, 0x30), 8 * 8, FrameDecode::Done},
      {"larger: clipped", grey(32, 16, 0x30), 16 * 8, FrameDecode::Done},
      {"colour image", encode_jpeg_colour(picture(16, 8, [](int, int) { return 0xFF804020u; }), 90), 0, FrameDecode::Skipped},
      {"damaged", Bytes{0xFF, 0xD8, 0xFF, 0x00}, 0, FrameDecode::Failed},
  };
  for (const Case& k : cases) {
    PixelBuffer px = picture(16, 8, [](int, int) { return 0xFF112233u; });
    EXPECT_EQ(decode_frame_alpha(k.alpha, px), k.result) << k.what;
    for (int i = 0; i < 16 * 8; ++i) {
      const std::uint32_t v = argb(px, i % 16, i / 16);
      ASSERT_EQ(v & 0xFFFFFF, 0x112233u) << k.what;
      if (i < k.written) {
        ASSERT_NEAR(static_cast<int>(v >> 24), 0x30, 1) << k.what << " pixel " << i;
      } else {
        ASSERT_EQ(v >> 24, 0xFFu) << k.what << " pixel " << i;
      }
    }
  }
}

// A damaged image stops its own decode; the decoder is ready for the next image at once.
TEST(FrameDecoder, RecoversAfterADamagedImage) {
  const Bytes good = encode_jpeg_colour(picture(16, 16, [](int, int) { return 0xFF20A040u; }), 90);
  Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  Bytes garbage(64, 0x5A);
  PixelBuffer out;
  auto prepare = [&](std::int32_t w, std::int32_t h) {
    if (out.width != w || out.height != h) out.allocate(w, h);
    return &out;
  };
  EXPECT_EQ(decode_frame_colour(garbage, prepare), FrameDecode::Failed);
  EXPECT_EQ(decode_frame_colour({}, prepare), FrameDecode::Failed);
  // A stream cut short still ends with what libjpeg could decode.
  const FrameDecode r = decode_frame_colour(cut, prepare);
  EXPECT_TRUE(r == FrameDecode::Done || r == FrameDecode::Failed);
  EXPECT_EQ(decode_frame_colour(good, prepare), FrameDecode::Done);
  expect_same(out, reference(good));
  // A prepare that gives no buffer stops before any row.
  EXPECT_EQ(decode_frame_colour(good, [](std::int32_t, std::int32_t) { return static_cast<PixelBuffer*>(nullptr); }),
            FrameDecode::Refused);
}

}  // namespace
}  // namespace tr::graphics
