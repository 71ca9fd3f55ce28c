// The presentation scaling routines against a direct, pixel-by-pixel implementation of
// their formulas, over seeded random pictures and a table of sizes.

#include <gtest/gtest.h>

#include "tests/support/null_backend.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "graphics/present.h"

namespace tr::graphics {
namespace {

// Compares scale_image in nearest and bilinear modes against direct per-pixel versions of the same
// fixed-point formulas, on seeded random pictures so failures repeat. Hand-traced cases pin the
// sharpened fraction, the axis positions and single pixels. A run split into bands on threads must
// match the single-band output byte for byte. RecordingBackend then checks present_canvas: a
// canvas already at output size sends only the update rectangle, while other sizes are scaled
// whole into the output buffer and placed at the margins.
PixelBuffer random_picture(int w, int h, std::uint32_t seed) {
  PixelBuffer b;
  EXPECT_TRUE(b.allocate(w, h));
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 4; ++x) b.row(y)[x] = static_cast<std::uint8_t>(rng());
  return b;
}

const std::uint8_t* px(const PixelBuffer& b, int x, int y) { return b.row(y) + x * 4; }

// Nearest: 16.16 positions, step (src << 16) / dst.
PixelBuffer direct_nearest(const PixelBuffer& s, int dw, int dh) {
  PixelBuffer d;
  d.allocate(dw, dh);
  // The step is the source length per output pixel in 16.16. For example, 3 to 4 gives 49152, so
  // output x = 2 reads source (2 * 49152) >> 16 = 1.
  const long long stepx = (static_cast<long long>(s.width) << 16) / dw;
  const long long stepy = (static_cast<long long>(s.height) << 16) / dh;
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      const int sx = static_cast<int>((x * stepx) >> 16), sy = static_cast<int>((y * stepy) >> 16);
      for (int c = 0; c < 4; ++c) d.row(y)[x * 4 + c] = px(s, sx, sy)[c];
    }
  return d;
}

// Bilinear: hundredths of a pixel, then 24.8; fraction sharpened by 1.25 around 128.
struct Pos {
  int i, f;
};
// Worked example with i = 1, src 1280, dst 1920: 1280 / 1920 truncates to 66 hundredths, then 66 *
// 256 / 100 = 168. That is texel 0 with fraction 168, sharpened to (40 * 1.25) + 128 = 178.
Pos position(int i, int src, int dst) {
  const long long p100 = static_cast<long long>(i) * src * 100 / dst;
  const long long p = p100 * 256 / 100;
  const double sharpened = (static_cast<double>(p & 255) - 128.0) * 1.25 + 128.0;
  const int f = static_cast<int>(std::floor(std::clamp(sharpened, 0.0, 255.0)));
  return {static_cast<int>(p >> 8), f};
}

PixelBuffer direct_bilinear(const PixelBuffer& s, int dw, int dh) {
  PixelBuffer d;
  d.allocate(dw, dh);
  for (int y = 0; y < dh; ++y) {
    const Pos py = position(y, s.height, dh);
    // The second tap is clamped to the last row, so at the edge both taps read one texel and the
    // blend returns it unchanged.
    const int y0 = std::min(py.i, s.height - 1), y1 = std::min(py.i + 1, s.height - 1);
    for (int x = 0; x < dw; ++x) {
      const Pos pxp = position(x, s.width, dw);
      const int x0 = std::min(pxp.i, s.width - 1), x1 = std::min(pxp.i + 1, s.width - 1);
      for (int c = 0; c < 4; ++c) {
        // Each row is blended with weights 256 - f and f, then shifted right by 8, which
        // truncates. The vertical blend uses these truncated row values, so the
        // horizontal-then-vertical order affects the exact bytes.
        const int top = (px(s, x0, y0)[c] * (256 - pxp.f) + px(s, x1, y0)[c] * pxp.f) >> 8;
        const int bottom = (px(s, x0, y1)[c] * (256 - pxp.f) + px(s, x1, y1)[c] * pxp.f) >> 8;
        d.row(y)[x * 4 + c] = static_cast<std::uint8_t>((top * (256 - py.f) + bottom * py.f) >> 8);
      }
    }
  }
  return d;
}

void expect_same(const PixelBuffer& a, const PixelBuffer& b) {
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  for (int y = 0; y < a.height; ++y) {
    ASSERT_EQ(0, std::memcmp(a.row(y), b.row(y), a.stride())) << "row " << y;
  }
}

struct Case {
  int sw, sh, dw, dh;
};
// The sizes cover enlarging, shrinking, identity, uneven ratios both ways, 1 x 1 in and out, and
// one axis growing while the other shrinks.
const Case kCases[] = {
    {64, 48, 96, 72},   {64, 48, 32, 24},  {80, 60, 80, 60},  {37, 23, 101, 67}, {101, 67, 37, 23},
    {1, 1, 7, 5},       {7, 5, 1, 1},      {128, 72, 192, 108}, {33, 17, 33, 40},  {16, 16, 300, 11},
};

// The fraction is pushed away from 128 by a factor of 1.25 and clamped to 0..255. For 27 this
// gives -126.25 + 128 = 1.75, so 1; 26 gives -0.5, clamped to 0; 200 gives 218. The loop checks
// all 256 values.
TEST(Scaling, SharpenedFraction) {
  const struct {
    int f, out;
  } table[] = {{0, 0}, {25, 0}, {26, 0}, {27, 1}, {127, 126}, {128, 128}, {129, 129}, {200, 218}, {229, 254}, {230, 255}, {255, 255}};
  for (auto t : table) EXPECT_EQ(sharpen_fraction(t.f), t.out) << t.f;
  for (int f = 0; f < 256; ++f)
    EXPECT_EQ(sharpen_fraction(f), static_cast<int>(std::floor(std::clamp((f - 128) * 1.25 + 128, 0.0, 255.0))));
}

TEST(Scaling, PositionsOfOneAxis) {
  // 1280 -> 1920: the 24.8 position of pixel 3 is 2 (200 hundredths) exactly.
  EXPECT_EQ(bilinear_position(3, 1280, 1920), 2 * 256);
  EXPECT_EQ(bilinear_position(1, 1280, 1920), 66 * 256 / 100);  // 66 hundredths -> 168
  // (1280 << 16) / 1920 = 43690.67, which truncates to 43690. The last output, 1919, maps to
  // 83841110 >> 16 = 1279, inside the source.
  EXPECT_EQ(nearest_step(1280, 1920), 43690u);
  EXPECT_EQ(nearest_source(1919, nearest_step(1280, 1920)), 1279);
}

TEST(Scaling, HandWorkedPixels) {
  // Three pixels 0, 100, 200 (every channel) across and down, scaled to four.
  //  bilinear, output i: hundredths i*3*100/4 = 0, 75, 150, 225 -> 24.8 positions 0, 192,
  //  384, 576 -> (texel, fraction) (0, 0) (0, 192) (1, 128) (2, 64); sharpened fractions
  //  0, 208, 128, 48 -> 0, (100 * 208) >> 8 = 81, (100 * 128 + 200 * 128) >> 8 = 150, and
  //  200 (the neighbour beyond the last texel is the last texel).
  //  nearest, step (3 << 16) / 4 = 49152: sources 0, 0, 1, 2.
  const std::uint8_t values[3] = {0, 100, 200};
  PixelBuffer across, down;
  ASSERT_TRUE(across.allocate(3, 1));
  ASSERT_TRUE(down.allocate(1, 3));
  for (int i = 0; i < 3; ++i) {
    std::memset(across.row(0) + i * 4, values[i], 4);
    std::memset(down.row(i), values[i], 4);
  }
  const struct {
    bool bilinear;
    int out[4];
  } table[] = {{true, {0, 81, 150, 200}}, {false, {0, 0, 100, 200}}};
  for (auto t : table) {
    PixelBuffer wide, tall;
    ASSERT_TRUE(wide.allocate(4, 1));
    ASSERT_TRUE(tall.allocate(1, 4));
    // One band with an empty runner is the single-threaded form used throughout this file.
    scale_image(view(static_cast<const PixelBuffer&>(across)), view(wide), t.bilinear, 1, {});
    scale_image(view(static_cast<const PixelBuffer&>(down)), view(tall), t.bilinear, 1, {});
    for (int i = 0; i < 4; ++i)
      for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(wide.row(0)[i * 4 + c], t.out[i]) << t.bilinear << " x " << i;
        EXPECT_EQ(tall.row(i)[c], t.out[i]) << t.bilinear << " y " << i;
      }
  }
  // Both axes at once: the horizontal blend first, then the vertical one.
  PixelBuffer square, big;
  ASSERT_TRUE(square.allocate(2, 2));
  ASSERT_TRUE(big.allocate(4, 4));
  const std::uint8_t corners[4] = {0, 255, 100, 20};  // (0,0) (1,0) (0,1) (1,1)
  for (int i = 0; i < 4; ++i) std::memset(square.row(i / 2) + (i % 2) * 4, corners[i], 4);
  scale_image(view(static_cast<const PixelBuffer&>(square)), view(big), true, 1, {});
  // Output (1, 1): position 50 hundredths -> 128 -> texel 0, fraction 128 on both axes.
  // Row 0: (0 * 128 + 255 * 128) >> 8 = 127; row 1: (100 * 128 + 20 * 128) >> 8 = 60;
  // vertical: (127 * 128 + 60 * 128) >> 8 = 93.
  EXPECT_EQ(big.row(1)[4], 93);
  // Output (1, 0): row 0 only (fraction 0 vertically).
  EXPECT_EQ(big.row(0)[4], 127);
}

// Seeds count up per size, so each case gets a different but repeatable picture.
TEST(Scaling, NearestMatchesFormula) {
  std::uint32_t seed = 1;
  for (const Case& c : kCases) {
    PixelBuffer s = random_picture(c.sw, c.sh, seed++);
    PixelBuffer d;
    d.allocate(c.dw, c.dh);
    scale_image(view(static_cast<const PixelBuffer&>(s)), view(d), false, 1, {});
    expect_same(d, direct_nearest(s, c.dw, c.dh));
  }
}

TEST(Scaling, BilinearMatchesFormula) {
  std::uint32_t seed = 100;
  for (const Case& c : kCases) {
    PixelBuffer s = random_picture(c.sw, c.sh, seed++);
    PixelBuffer d;
    d.allocate(c.dw, c.dh);
    scale_image(view(static_cast<const PixelBuffer&>(s)), view(d), true, 1, {});
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
    expect_same(d, direct_bilinear(s, c.dw, c.dh));
  }
}

// The 192 x 108 output split into 5 thread-run bands must equal the one-band result for both
// filters. Any seam that shifted a position or fraction would show up as a row mismatch.
TEST(Scaling, BandsGiveTheSamePicture) {
  PixelBuffer s = random_picture(128, 72, 7);
  for (bool bilinear : {false, true}) {
    PixelBuffer one, many;
    one.allocate(192, 108);
    many.allocate(192, 108);
    scale_image(view(static_cast<const PixelBuffer&>(s)), view(one), bilinear, 1, {});
    // The runner receives the band count and a job taking the band index. It starts one thread per
    // band and joins them all before returning.
    BandRunner threads = [](int n, const std::function<void(int)>& job) {
      std::vector<std::thread> t;
      for (int b = 0; b < n; ++b) t.emplace_back(job, b);
      for (auto& th : t) th.join();
    };
    scale_image(view(static_cast<const PixelBuffer&>(s)), view(many), bilinear, 5, threads);
    expect_same(one, many);
  }
}

// A backend that records what it was given.
class RecordingBackend : public test::NullBackend {
 public:
  // Each Call keeps the arguments of one present, plus the first 4 bytes of the given buffer when
  // the update rectangle has positive width.
  struct Call {
    int width, height, stride;
    platform::Rect update;
    int dx, dy;
    std::vector<std::uint8_t> first_row;
  };
  std::vector<Call> calls;
  void present(platform::WindowId, const std::uint8_t* bgra, int w, int h, int stride, platform::Rect u, int dx,
               int dy) override {
    calls.push_back({w, h, stride, u, dx, dy, std::vector<std::uint8_t>(bgra, bgra + 4 * (u.right - u.left > 0 ? 1 : 0))});
  }
};

// Here the output, client and canvas sizes all match. The inclusive rectangle {10, 5, 19, 14}
// arrives at the backend with exclusive edges 20 and 15.
TEST(Present, CanvasOfTheOutputSizeCopiesOnlyTheUpdateRectangle) {
  RecordingBackend b;
  PixelBuffer canvas = random_picture(80, 60, 3);
  PixelBuffer out;
  PresentTarget t;
  t.window = 1;
  t.out_width = 80;
  t.out_height = 60;
  t.client_width = 80;
  t.client_height = 60;
  ASSERT_EQ(present_canvas(b, canvas, {10, 5, 19, 14}, t, out, {}), 0);
  ASSERT_EQ(b.calls.size(), 1u);
  EXPECT_EQ(b.calls[0].update.left, 10);
  EXPECT_EQ(b.calls[0].update.top, 5);
  EXPECT_EQ(b.calls[0].update.right, 20);
  EXPECT_EQ(b.calls[0].update.bottom, 15);
  EXPECT_TRUE(out.empty());  // no scaling buffer was needed
  // An empty update rectangle presents nothing.
  ASSERT_EQ(present_canvas(b, canvas, {}, t, out, {}), 0);
  EXPECT_EQ(b.calls.size(), 1u);
}

// An 80 x 60 canvas goes to 160 x 120 at dy 20 in a 160 x 160 client. Despite the empty update
// rectangle, the whole picture is scaled bilinearly into out and presented 160 wide.
TEST(Present, OtherSizesAreScaledWholeAndPlacedAtTheMargins) {
  RecordingBackend b;
  PixelBuffer canvas = random_picture(80, 60, 4);
  PixelBuffer out;
  PresentTarget t;
  t.window = 1;
  t.out_width = 160;
  t.out_height = 120;
  t.dst_x = 0;
  t.dst_y = 20;
  t.client_width = 160;
  t.client_height = 160;
  ASSERT_EQ(present_canvas(b, canvas, {0, 0, 0, 0}, t, out, {}), 0);
  ASSERT_EQ(b.calls.size(), 1u);
  EXPECT_EQ(b.calls[0].width, 160);
  EXPECT_EQ(b.calls[0].height, 120);
  EXPECT_EQ(b.calls[0].dy, 20);
  EXPECT_EQ(b.calls[0].update.right, 160);
  expect_same(out, direct_bilinear(canvas, 160, 120));
  // Cover: a picture wider than the client is cut to the client.
  t.out_width = 200;
  t.out_height = 150;
  t.dst_x = -20;
  t.dst_y = 0;
  t.client_width = 160;
  t.client_height = 150;
  t.bilinear = false;
  // The 200 x 150 picture at dst_x -20 overhangs the 160-wide client. It is presented from dx 0
  // over 160 columns, so its first pixel is nearest-scaled column 20 of row 0.
  ASSERT_EQ(present_canvas(b, canvas, {0, 0, 79, 59}, t, out, {}), 0);
  ASSERT_EQ(b.calls.size(), 2u);
  EXPECT_EQ(b.calls[1].dx, 0);
  EXPECT_EQ(b.calls[1].update.right - b.calls[1].update.left, 160);
  EXPECT_EQ(0, std::memcmp(b.calls[1].first_row.data(), direct_nearest(canvas, 200, 150).row(0) + 20 * 4, 4));
}

}  // namespace
}  // namespace tr::graphics
