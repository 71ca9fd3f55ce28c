// The image command's kernels on small hand-made images against hand-worked pixels, the
// box blurs against a direct window average, and every SIMD row set against the scalar
// set on seeded random images, rectangles and radii.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "graphics/kernels.h"
#include "imaging/fx_kernels.h"
#include "imaging/fx_kernels_impl.h"

namespace k = tr::graphics::kernels;
using tr::imaging::BlurKind;
using tr::imaging::FxImage;
using tr::imaging::FxRect;

namespace {

/// An owned image; pixels are 32-bit values 0xAARRGGBB (bytes B, G, R, A in memory).
struct Img {
  // Width and height in pixels; bytes holds the rows back to back with 4 bytes per pixel and no
  // padding, so pixel (x, y) starts at byte (y * w + x) * 4.
  int w = 0, h = 0;
  std::vector<std::uint8_t> bytes;
  // Fills pixels in row-major order: index i maps to x = i % w and y = i / w, so with w = 3 index
  // 4 is pixel (1, 1). The default fill of 0 leaves every byte zero.
  Img(int w_, int h_, std::uint32_t fill = 0) : w(w_), h(h_), bytes(static_cast<std::size_t>(w_) * h_ * 4) {
    for (int i = 0; i < w * h; ++i) set(i % w, i / w, fill);
  }
  // Delegates to the zero-filled constructor, then writes the listed values row by row; Img(2, 2,
  // {a, b, c, d}) puts a, b on row 0 and c, d on row 1. Pixels past the end of the list stay 0.
  Img(int w_, int h_, std::initializer_list<std::uint32_t> px) : Img(w_, h_) {
    int i = 0;
    for (std::uint32_t p : px) set(i % w, i / w, p), ++i;
  }
  // The view points straight into bytes, so the Img must outlive it and must not be resized while
  // a kernel writes through it.
  FxImage view() { return FxImage{bytes.data(), w, h}; }
  // Reads the four bytes lowest first, so bytes 10 20 30 40 read as 0x40302010. p[3] is widened to
  // 32 bits before the shift by 24 because, promoted to int, a value of 128 or more would overflow
  // the sign bit.
  std::uint32_t at(int x, int y) const {
    const std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * w + x) * 4];
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  }
  // The inverse of at(): byte k receives bits 8k to 8k+7 of v, so B goes first and A last.
  void set(int x, int y, std::uint32_t v) {
    std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * w + x) * 4];
    for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
  // Row-major list of whole pixels, so two images compare with a single EXPECT_EQ and a failure
  // prints every value.
  std::vector<std::uint32_t> pixels() const {
    std::vector<std::uint32_t> v;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) v.push_back(at(x, y));
    return v;
  }
};

/// Pixels whose B bytes are `b` (G, R 0; alpha given).
Img b_row(std::initializer_list<int> b, std::uint32_t alpha = 0xFF) {
  // A one-row image with one pixel per listed value.
  Img im(static_cast<int>(b.size()), 1);
  int x = 0;
  // The value sits in the low byte (B) with G and R zero, so b_row({7, 200}) holds 0xFF000007 and
  // 0xFF0000C8 at the default alpha.
  for (int v : b) im.set(x++, 0, alpha << 24 | static_cast<std::uint32_t>(v));
  return im;
}

/// Every test starts on the scalar set; the SIMD tests switch sets themselves.
class FxKernels : public ::testing::Test {
 protected:
  // Selecting the scalar set before each test keeps the hand-worked expectations independent of
  // whichever set an earlier test left active; TearDown resets it again for the next test.
  void SetUp() override { tr::imaging::fx_use_routines(k::scalar_routines()); }
  void TearDown() override { tr::imaging::fx_use_routines(k::scalar_routines()); }
};

// ---------------------------------------------------------------------------------------
// Colour filters: one pixel through each operation.

struct FilterCase {
  // Label printed on failure.
  const char* what;
  // Runs one filter on a source, rectangle and output, so filters with and without an amount share
  // one table.
  std::function<void(const FxImage&, FxRect, const FxImage&)> run;
  // Single input pixel and the single pixel the filter must write.
  std::uint32_t in, expected;
};

// Brightness adds amount - 128 to B, G and R and clamps to 0..255: at 200, B 100 + 72 = 172
// (0xAC), R 16 + 72 = 88 (0x58), G 240 + 72 saturates. At 0, G 240 - 128 = 112 (0x70) while B and
// R clamp to 0. Negative gives 255 - v per colour byte (0x34 to 0xCB). Saturation 0 of B 30, G 60,
// R 90 gives their mean 60 (0x3C). Alpha passes through unchanged in every case.
TEST_F(FxKernels, ColourFiltersFollowTheirFormulas) {
  using namespace tr::imaging;
  // Each factory captures its amount and returns a closure of the FilterCase shape.
  auto brightness = [](int a) { return [a](const FxImage& s, FxRect r, const FxImage& o) { fx_brightness(s, r, o, a); }; };
  auto saturation = [](int a) { return [a](const FxImage& s, FxRect r, const FxImage& o) { fx_saturation(s, r, o, a); }; };
  auto balance = [](std::uint32_t v) {
    return [v](const FxImage& s, FxRect r, const FxImage& o) { fx_colour_balance(s, r, o, v); };
  };
  auto sepia = [](const FxImage& s, FxRect r, const FxImage& o) { fx_sepia(s, r, o); };
  auto negative = [](const FxImage& s, FxRect r, const FxImage& o) { fx_negative(s, r, o); };
  const FilterCase cases[] = {
      {"brightness 200: +72, G saturates", brightness(200), 0x8010F064u, 0x8058FFACu},
      {"brightness 0: -128, B and R reach 0", brightness(0), 0x8010F064u, 0x80007000u},
      {"brightness 128 unchanged", brightness(128), 0x8010F064u, 0x8010F064u},
      {"negative", negative, 0x12345678u, 0x12CBA987u},
      // Y = (117*100 + 601*150 + 306*200) * 1024 = 166963200
      {"sepia", sepia, 0x40C89664u, 0x40B19E73u},
      {"sepia of black: only R' has an offset", sepia, 0xFF000000u, 0xFF110000u},
      {"sepia of white: R' limited to 255", sepia, 0xFFFFFFFFu, 0xFFFFFED2u},
      {"saturation 0 gives gray", saturation(0), 0xFF5A3C1Eu, 0xFF3C3C3Cu},
      // gray 60: B 30 + (30*64 >> 7) = 45, R 91 + floor(-31*64 / 128) = 75 (floor, not truncation)
      {"saturation 64 halfway to gray", saturation(64), 0xFF5B3C1Eu, 0xFF4B3C2Du},
      {"saturation 128 unchanged", saturation(128), 0xFF5B3C1Eu, 0xFF5B3C1Eu},
      {"saturation 256 doubles the distance", saturation(256), 0x7F5A3C1Eu, 0x7F783C00u},
      // gray 93; B limits k to 128*20/73 = 35 (36 would give B = -1), R to 7167/107 = 66:
      // B 20 + floor(-73*35/128) = 0, G 60 + floor(-33*35/128) = 50, R 200 + (107*35 >> 7) = 229
      {"saturation 256 lowered to keep the hue", saturation(256), 0xFFC83C14u, 0xFFE53200u},
      {"balance 0x808080 unchanged", balance(0x808080), 0x12C83C14u, 0x12C83C14u},
      // R 0x00: 50 - 50 = 0; G 0xFF: 100 + (155*127 >> 7) = 253; B 0x40: 200 - (200*64 >> 7) = 100
      {"balance per channel", balance(0x00FF40), 0xAA3264C8u, 0xAA00FD64u},
  };
  // A fresh 1 x 1 source and output per case. FxRect{0, 0, 0, 0} covers one pixel, because the
  // rectangle's end coordinates are inclusive.
  for (const FilterCase& c : cases) {
    Img src(1, 1, c.in), out(1, 1);
    c.run(src.view(), FxRect{0, 0, 0, 0}, out.view());
    // The hex manipulator makes the printed value comparable with the table.
    EXPECT_EQ(out.at(0, 0), c.expected) << c.what << std::hex << " got 0x" << out.at(0, 0);
  }
}

// The source rectangle (1, 1)-(2, 2) is 2 x 2, and output pixel (0, 0) comes from source (1, 1):
// value 0x80000011, whose negative is 0x80FFFFEE. Every output pixel is overwritten, so the prior
// fill appears nowhere.
TEST_F(FxKernels, FiltersWriteTheRectangleIntoARectangleSizedImage) {
  Img src(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) src.set(x, y, 0x80000000u | static_cast<std::uint32_t>(y * 16 + x));
  Img out(2, 2, 0xDEADBEEFu);
  tr::imaging::fx_negative(src.view(), FxRect{1, 1, 2, 2}, out.view());
  EXPECT_EQ(out.pixels(), (std::vector<std::uint32_t>{0x80FFFFEEu, 0x80FFFFEDu, 0x80FFFFDEu, 0x80FFFFDDu}));
}

// Rectangles with x1 < x0 must be no-ops both for filters that write an output and for operations
// that change the source in place.
TEST_F(FxKernels, AnEmptyRectangleChangesNothing) {
  Img src(4, 2, 0x80402010u), out(1, 1, 0x12345678u);
  const FxRect empty{3, 0, 2, 1};  // x1 < x0
  tr::imaging::fx_negative(src.view(), empty, out.view());
  tr::imaging::fx_saturation(src.view(), empty, out.view(), 200);
  tr::imaging::fx_box_blur(src.view(), empty, out.view(), 4, BlurKind::kBoth, true);
  tr::imaging::fx_threshold(src.view(), empty, 10);
  tr::imaging::fx_fill_value(src.view(), empty, 0u);
  tr::imaging::fx_fill_alpha(src.view(), empty, 0);
  // The output keeps its fill and all eight source pixels keep theirs.
  EXPECT_EQ(out.at(0, 0), 0x12345678u);
  EXPECT_EQ(src.pixels(), std::vector<std::uint32_t>(8, 0x80402010u));
}

// ---------------------------------------------------------------------------------------
// In-place operations: only the rectangle changes, the size is kept.

TEST_F(FxKernels, InPlaceOperationsChangeOnlyTheRectangle) {
  // One in-place operation plus the values of the two pixels inside the rectangle after it runs.
  struct Case {
    const char* what;
    std::function<void(const FxImage&, FxRect)> run;
    // Indexed by x - 1, since the inside pixels are at x = 1 and x = 2.
    std::uint32_t inside_expected[2];  // for the two inside pixels below
  };
  // Inside pixels: B+G+R = 300 and 299.
  const std::uint32_t inside[2] = {0x40646464u, 0x41646463u};
  // The threshold cases show a pixel turning white (alpha kept) when B + G + R reaches three times
  // the level: 300 passes at 100 and 299 does not; at 0 every sum passes; at 256 the bar of 768 is
  // above the largest sum, 765. Fill colour forces A to 0xFF, fill alpha replaces only A, and fill
  // value replaces the whole pixel.
  const Case cases[] = {
      {"threshold 100: sum >= 300 becomes white", [](const FxImage& im, FxRect r) { tr::imaging::fx_threshold(im, r, 100); },
       {0x40FFFFFFu, 0x41000000u}},
      {"threshold 0: every pixel white", [](const FxImage& im, FxRect r) { tr::imaging::fx_threshold(im, r, 0); },
       {0x40FFFFFFu, 0x41FFFFFFu}},
      {"threshold 256: no pixel passes", [](const FxImage& im, FxRect r) { tr::imaging::fx_threshold(im, r, 256); },
       {0x40000000u, 0x41000000u}},
      {"fill colour: opaque, high byte dropped", [](const FxImage& im, FxRect r) { tr::imaging::fx_fill_colour(im, r, 0x7F123456u); },
       {0xFF123456u, 0xFF123456u}},
      {"fill alpha", [](const FxImage& im, FxRect r) { tr::imaging::fx_fill_alpha(im, r, 0x33); },
       {0x33646464u, 0x33646463u}},
      {"fill value", [](const FxImage& im, FxRect r) { tr::imaging::fx_fill_value(im, r, 0x01020304u); },
       {0x01020304u, 0x01020304u}},
  };
  // A fresh 4 x 3 image per case, so one operation's writes never leak into the next case.
  for (const Case& c : cases) {
    Img im(4, 3, 0x99AABBCCu);
    im.set(1, 1, inside[0]);
    im.set(2, 1, inside[1]);
    // FxRect{1, 1, 2, 1} covers exactly pixels (1, 1) and (2, 1), where the two inside values were
    // placed.
    c.run(im.view(), FxRect{1, 1, 2, 1});
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 4; ++x) {
        // Every pixel outside those two must still hold the fill.
        const bool in = y == 1 && (x == 1 || x == 2);
        EXPECT_EQ(im.at(x, y), in ? c.inside_expected[x - 1] : 0x99AABBCCu) << c.what << " at " << x << "," << y;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Box blurs

TEST_F(FxKernels, HorizontalBlurTruncatesAndClipsTheWindowToTheRectangle) {
  // One horizontal blur over a one-row image; only the B bytes of the result are compared.
  struct Case {
    const char* what;
    Img src;
    FxRect rect;
    int radius;
    std::vector<int> expected_b;
  };
  // Radius 2 on 0, 30, 90, 255, 10: (0+30+90)/3 = 40, 375/4 = 93, 385/5 = 77, 385/4 = 96, 355/3 =
  // 118. The single-pixel case shows neighbours outside the rectangle never count, whatever the
  // radius.
  const Case cases[] = {
      // (0+30)/2, (0+30+90)/3, (30+90+255)/3, (90+255+10)/3 = 118.3, (255+10)/2 = 132.5
      {"radius 1", b_row({0, 30, 90, 255, 10}), {0, 0, 4, 0}, 1, {15, 40, 125, 118, 132}},
      // The 250s outside the rectangle are never counted.
      {"window clipped at the rectangle's ends", b_row({250, 0, 30, 90, 255, 10, 250}), {1, 0, 5, 0}, 1,
       {15, 40, 125, 118, 132}},
      {"radius 2", b_row({0, 30, 90, 255, 10}), {0, 0, 4, 0}, 2, {40, 93, 77, 96, 118}},
      // Every window holds the whole row: 385 / 5 = 77.
      {"radius larger than the rectangle", b_row({0, 30, 90, 255, 10}), {0, 0, 4, 0}, 256, {77, 77, 77, 77, 77}},
      {"radius 0 works as 1", b_row({0, 30, 90, 255, 10}), {0, 0, 4, 0}, 0, {15, 40, 125, 118, 132}},
      {"one pixel", b_row({7, 200, 9}), {1, 0, 1, 0}, 3, {200}},
  };
  // The table is const, so src is copied to obtain an image whose view can be taken; the output is
  // exactly as wide as the rectangle.
  for (const Case& c : cases) {
    Img src = c.src;
    Img out(c.rect.width(), 1);
    // Passing false for the alpha flag does not touch B, which is all this test reads.
    tr::imaging::fx_box_blur(src.view(), c.rect, out.view(), c.radius, BlurKind::kHorizontal, false);
    std::vector<int> got;
    for (int x = 0; x < out.w; ++x) got.push_back(static_cast<int>(out.at(x, 0) & 0xFF));
    EXPECT_EQ(got, c.expected_b) << c.what;
  }
}

// Worked horizontal row 0: (0+9)/2 = 4, (0+9+30)/3 = 13, (9+30)/2 = 19; vertical column 0:
// (0+60)/2 = 30, (0+60+12)/3 = 24, (60+12)/2 = 36.
TEST_F(FxKernels, BlurDirectionsAndAlphaFlag) {
  // A 3 x 3 rectangle inside a 5 x 5 image whose frame holds 255s that must never count.
  Img src(5, 5, 0xFFFFFFFFu);
  // B values of the inner 3 x 3 rectangle, indexed [y][x].
  const int b[3][3] = {{0, 9, 30}, {60, 90, 3}, {12, 0, 255}};
  // Alpha values of the same pixels; G and R are zero inside the rectangle.
  const int a[3][3] = {{255, 0, 0}, {0, 0, 0}, {0, 0, 100}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) src.set(x + 1, y + 1, static_cast<std::uint32_t>(a[y][x]) << 24 | static_cast<std::uint32_t>(b[y][x]));
  struct Case {
    const char* what;
    BlurKind kind;
    bool alpha_used;
    int b[3][3];
    int a[3][3];
  };
  // Two passes differ from both directions only where truncation compounds: at (2, 0) both
  // directions give (9+30+90+3)/4 = 33, while two passes give row averages 19 and (90+3)/2 = 46,
  // then (19+46)/2 = 32.
  const Case cases[] = {
      // (0+9+60+90)/4 = 39, (0+9+30+60+90+3)/6 = 32, ...; all nine / 9 = 459 / 9 = 51
      {"both directions, alpha averaged", BlurKind::kBoth, true,
       {{39, 32, 33}, {28, 51, 64}, {40, 70, 87}},
       {{63, 42, 0}, {42, 39, 16}, {0, 16, 25}}},
      {"both directions, alpha kept", BlurKind::kBoth, false,
       {{39, 32, 33}, {28, 51, 64}, {40, 70, 87}},
       {{255, 0, 0}, {0, 0, 0}, {0, 0, 100}}},
      {"horizontal", BlurKind::kHorizontal, true,
       {{4, 13, 19}, {75, 51, 46}, {6, 89, 127}},
       {{127, 85, 0}, {0, 0, 0}, {0, 33, 50}}},
      {"vertical", BlurKind::kVertical, true,
       {{30, 49, 16}, {24, 33, 96}, {36, 45, 129}},
       {{127, 0, 0}, {85, 0, 33}, {0, 0, 50}}},
      // Horizontal averages truncated first, then vertical ones of those.
      {"two passes", BlurKind::kTwoPass, true,
       {{39, 32, 32}, {28, 51, 64}, {40, 70, 86}},
       {{63, 42, 0}, {42, 39, 16}, {0, 16, 25}}},
  };
  // Radius 1 over the inner rectangle only; each case checks B and A of all nine output pixels.
  for (const Case& c : cases) {
    Img out(3, 3);
    tr::imaging::fx_box_blur(src.view(), FxRect{1, 1, 3, 3}, out.view(), 1, c.kind, c.alpha_used);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(static_cast<int>(out.at(x, y) & 0xFF), c.b[y][x]) << c.what << " B at " << x << "," << y;
        EXPECT_EQ(static_cast<int>(out.at(x, y) >> 24), c.a[y][x]) << c.what << " A at " << x << "," << y;
      }
    }
  }
}

TEST_F(FxKernels, TwoPassTruncatesTwiceWhereBothDirectionsDivideOnce) {
  // B bytes [1 0; 3 0]: one division gives 4 / 4 = 1 everywhere; two passes give rows
  // (0, 0) and (1, 1), then (0 + 1) / 2 = 0.
  Img src(2, 2, {0xFF000001u, 0xFF000000u, 0xFF000003u, 0xFF000000u});
  // The rectangle (0, 0)-(1, 1) is the whole 2 x 2 image, and at radius 1 every window holds all
  // four pixels.
  Img both(2, 2), two(2, 2);
  tr::imaging::fx_box_blur(src.view(), FxRect{0, 0, 1, 1}, both.view(), 1, BlurKind::kBoth, false);
  tr::imaging::fx_box_blur(src.view(), FxRect{0, 0, 1, 1}, two.view(), 1, BlurKind::kTwoPass, false);
  EXPECT_EQ(both.pixels(), std::vector<std::uint32_t>(4, 0xFF000001u));
  EXPECT_EQ(two.pixels(), std::vector<std::uint32_t>(4, 0xFF000000u));
}

/// The blur computed the slow way: every output pixel sums its clipped window.
Img naive_blur(const Img& src, FxRect r, int radius, BlurKind kind, bool alpha_used) {
  // Sizes are taken from the rectangle, and the radius is clamped to 1..256 so that radius 0
  // behaves as 1, as in the horizontal-blur table.
  const int w = r.width(), h = r.height();
  radius = std::clamp(radius, 1, 256);
  // Averages channel ch over the window around (x, y) clipped to 0..w-1 by 0..h-1 in rectangle
  // coordinates, read from `in` at offset (ox, oy). The count is never zero, since (x, y) itself
  // is inside, and the integer division truncates like the kernel.
  auto average = [&](const Img& in, int ox, int oy, int x, int y, int rx, int ry, int ch) {
    long sum = 0, count = 0;
    for (int j = std::max(0, y - ry); j <= std::min(h - 1, y + ry); ++j)
      for (int i = std::max(0, x - rx); i <= std::min(w - 1, x + rx); ++i, ++count)
        sum += (in.at(ox + i, oy + j) >> (8 * ch)) & 0xFF;
    return static_cast<std::uint32_t>(sum / count);
  };
  // out gets the single-stage result; work holds the horizontal stage of a two-pass blur.
  Img out(w, h), work(w, h);
  // A zero half-width makes the window a single column (vertical) or a single row (horizontal);
  // kBoth and kTwoPass use the radius both ways.
  const int rx = kind == BlurKind::kVertical ? 0 : radius;
  const int ry = kind == BlurKind::kHorizontal ? 0 : radius;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint32_t p = 0, q = 0;
      for (int ch = 0; ch < 4; ++ch) {
        // The first two-pass stage averages horizontally into work, truncating each channel before
        // the second stage sees it.
        if (kind == BlurKind::kTwoPass) {
          q |= average(src, r.x0, r.y0, x, y, radius, 0, ch) << (8 * ch);
        } else {
          p |= average(src, r.x0, r.y0, x, y, rx, ry, ch) << (8 * ch);
        }
      }
      out.set(x, y, p);
      work.set(x, y, q);
    }
  }
  // The second two-pass stage averages work vertically; work is already rectangle-sized, so its
  // offsets are 0, 0.
  if (kind == BlurKind::kTwoPass) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::uint32_t p = 0;
        for (int ch = 0; ch < 4; ++ch) p |= average(work, 0, 0, x, y, 0, radius, ch) << (8 * ch);
        out.set(x, y, p);
      }
  }
  // With the alpha flag off, each output pixel takes its A from the source pixel it stands for,
  // keeping the blurred B, G and R.
  if (!alpha_used) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) out.set(x, y, (out.at(x, y) & 0x00FFFFFFu) | (src.at(r.x0 + x, r.y0 + y) & 0xFF000000u));
  }
  return out;
}

// Every byte, alpha included, gets the low 8 bits of one draw.
Img random_image(std::mt19937& rng, int w, int h) {
  Img im(w, h);
  for (auto& b : im.bytes) b = static_cast<std::uint8_t>(rng());
  return im;
}

// x0 lies in 0..w-1 and x1 in x0..w-1, because rng() % (w - x0) runs 0..w-x0-1; w - x0 is at least
// 1, so the modulus is never zero and the rectangle is never empty or outside the image. Rows
// follow the same rule.
FxRect random_rect(std::mt19937& rng, int w, int h) {
  FxRect r;
  r.x0 = static_cast<int>(rng() % w);
  r.x1 = r.x0 + static_cast<int>(rng() % (w - r.x0));
  r.y0 = static_cast<int>(rng() % h);
  r.y1 = r.y0 + static_cast<int>(rng() % (h - r.y0));
  return r;
}

// The fixed seed makes any failing case reproduce. The kind cycles every case and the alpha flag
// flips every four, so each kind meets both flag values.
TEST_F(FxKernels, BlursEqualTheDirectWindowAverage) {
  std::mt19937 rng(20261214);
  const BlurKind kinds[] = {BlurKind::kBoth, BlurKind::kHorizontal, BlurKind::kVertical, BlurKind::kTwoPass};
  for (int i = 0; i < 120; ++i) {
    const int w = 1 + static_cast<int>(rng() % 24), h = 1 + static_cast<int>(rng() % 16);
    Img src = random_image(rng, w, h);
    const FxRect r = random_rect(rng, w, h);
    // Every third case takes a radius of up to 256, often larger than the rectangle; the rest stay
    // at 1..6, where clipping at the edges matters most.
    const int radius = i % 3 == 0 ? 1 + static_cast<int>(rng() % 256) : 1 + static_cast<int>(rng() % 6);
    const BlurKind kind = kinds[i % 4];
    const bool alpha_used = (i / 4) % 2 == 0;
    Img out(r.width(), r.height());
    tr::imaging::fx_box_blur(src.view(), r, out.view(), radius, kind, alpha_used);
    // ASSERT stops at the first mismatch, whose case number, kind and radius are printed.
    ASSERT_EQ(out.pixels(), naive_blur(src, r, radius, kind, alpha_used).pixels())
        << "case " << i << " kind " << static_cast<int>(kind) << " radius " << radius;
  }
}

// The shadow's alpha is the blurred source alpha while B, G and R are replaced by the given
// colour; the source colours never reach the output.
TEST_F(FxKernels, ShadowsBlurTheAlphaInTheirColour) {
  Img src(3, 1, {0xFF102030u, 0x00405060u, 0x00708090u});
  struct Case {
    std::uint32_t rgb;
    std::vector<std::uint32_t> expected;
  };
  // Alphas (255 + 0) / 2 = 127, 255 / 3 = 85, 0 / 2 = 0.
  const Case cases[] = {
      {0x123456u, {0x7F123456u, 0x55123456u, 0x00123456u}},
      {0x000000u, {0x7F000000u, 0x55000000u, 0x00000000u}},
  };
  // FxRect{0, 0, 2, 0} covers all three pixels; black shows that a zero colour still yields the
  // blurred alpha.
  for (const Case& c : cases) {
    Img out(3, 1);
    tr::imaging::fx_shadow(src.view(), FxRect{0, 0, 2, 0}, out.view(), 1, c.rgb);
    EXPECT_EQ(out.pixels(), c.expected);
  }
}

// ---------------------------------------------------------------------------------------
// Composition

TEST_F(FxKernels, ComposeDrawsSourceOverOnlyWhereTheTargetLands) {
  // A 2 x 2 target placed at (1, -1) on a 3 x 2 result: its bottom row lands on the
  // result's top row at x = 1, 2.
  struct Case {
    // One composition call and the value it must leave at the two result pixels the target
    // reaches.
    const char* what;
    std::function<void(const FxImage&, const FxImage&)> run;
    std::uint32_t drawn;
  };
  // Destination A 128 black, source A 128 red:
  // slot 22: new A = 128 + 128 - 16384/255 = 192, w = 256*128/192 = 170, R = 255*170 >> 8 = 169.
  // slot 23 at 128: new A = 128 + ((128 * (128 - 64)) >> 8) = 160, w = 204,
  //   R = (255 * 204 * 128) >> 16 = 101.
  // slot 24 at 128 (result opacity, target opaque): dst A 64, new A = 64 + 128 - 32 = 160,
  //   R = 255 * 204 >> 8 = 203.
  const Case cases[] = {
      {"full opacity", [](const FxImage& t, const FxImage& r) { tr::imaging::fx_compose(t, 256, r, 1, -1); }, 0xC0A90000u},
      {"constant opacity", [](const FxImage& t, const FxImage& r) { tr::imaging::fx_compose(t, 128, r, 1, -1); }, 0xA0650000u},
      {"result opacity scales its alpha", [](const FxImage& t, const FxImage& r) { tr::imaging::fx_compose_both(t, 256, r, 128, 1, -1); },
       0xA0CB0000u},
      {"both opacities full", [](const FxImage& t, const FxImage& r) { tr::imaging::fx_compose_both(t, 256, r, 256, 1, -1); },
       0xC0A90000u},
  };
  // Fresh images per case: target A 128 red, result A 128 black. Only result indices 1 and 2 (top
  // row, x = 1 and 2) may change; the other four must keep 0x80000000. 0xC0A90000 is A 192, R 169,
  // the full-opacity numbers worked above.
  for (const Case& c : cases) {
    Img target(2, 2, 0x80FF0000u), result(3, 2, 0x80000000u);
    c.run(target.view(), result.view());
    EXPECT_EQ(result.pixels(), (std::vector<std::uint32_t>{0x80000000u, c.drawn, c.drawn, 0x80000000u, 0x80000000u, 0x80000000u}))
        << c.what;
  }
}

// fx_compose must give exactly what the scalar row routines give on the clipped rows.
TEST_F(FxKernels, CompositionEqualsTheRoutineTableRows) {
  std::mt19937 rng(77);
  Img target = random_image(rng, 9, 4), result = random_image(rng, 7, 5);
  // Opacity 256 maps to the over routine and any lower value, 0 included, to over_alpha with that
  // opacity.
  for (int opacity : {0, 1, 100, 255, 256}) {
    // got and want both start as copies of the same result image, so only the drawn rows can
    // differ.
    Img got = result, want = result;
    tr::imaging::fx_compose(target.view(), opacity, got.view(), -2, 3);
    // Target rows 0, 1 at result rows 3, 4; columns 2..8 at result columns 0..6.
    for (int ty = 0; ty < 2; ++ty) {
      // Result row ty + 3 from its first column; each row spans 7 pixels, i.e. 28 bytes.
      std::uint8_t* d = &want.bytes[static_cast<std::size_t>(ty + 3) * 7 * 4];
      // Target row ty from column 2, since the offset of -2 clips the first two target columns.
      const std::uint8_t* s = &target.bytes[(static_cast<std::size_t>(ty) * 9 + 2) * 4];
      if (opacity == 256) {
        k::scalar_routines().over(d, s, 7 * 4);
      } else {
        k::scalar_routines().over_alpha(d, s, opacity, 7 * 4);
      }
    }
    EXPECT_EQ(got.pixels(), want.pixels()) << "opacity " << opacity;
  }
}

// T is 100 and R is 200 in every byte. Cross-fade at a = 127 gives 150 (0x96), halfway; at 0 the
// output stays at T; at 300 it reaches R, as the labels' weights 1 and 256 imply.
TEST_F(FxKernels, CrossFadeAndRuleTransitionWeights) {
  struct Case {
    const char* what;
    std::function<void(const FxImage& t, const FxImage& r, const FxImage& rule, const FxImage& out)> run;
    std::vector<std::uint32_t> expected;
  };
  using tr::imaging::fx_cross_fade;
  using tr::imaging::fx_rule_transition;
  // T = 0x64 (100) in every byte, R = 0xC8 (200); the rule's B bytes are 0, 99, 100, 255.
  const Case cases[] = {
      {"cross-fade a = 127: w = 128", [](auto& t, auto& r, auto&, auto& o) { fx_cross_fade(t, r, o, 0, 0, 127); },
       std::vector<std::uint32_t>(4, 0x96969696u)},
      {"cross-fade a = 0: w = 1", [](auto& t, auto& r, auto&, auto& o) { fx_cross_fade(t, r, o, 0, 0, 0); },
       std::vector<std::uint32_t>(4, 0x64646464u)},
      {"cross-fade a = 300: w = 256 gives R", [](auto& t, auto& r, auto&, auto& o) { fx_cross_fade(t, r, o, 0, 0, 300); },
       std::vector<std::uint32_t>(4, 0xC8C8C8C8u)},
      {"rule a = 0 copies T", [](auto& t, auto& r, auto& v, auto& o) { fx_rule_transition(t, r, v, o, 0, 0, 0, 40); },
       std::vector<std::uint32_t>(4, 0x64646464u)},
      {"rule a = 255 copies R", [](auto& t, auto& r, auto& v, auto& o) { fx_rule_transition(t, r, v, o, 0, 0, 255, 40); },
       std::vector<std::uint32_t>(4, 0xC8C8C8C8u)},
      {"rule a above 255 copies R", [](auto& t, auto& r, auto& v, auto& o) { fx_rule_transition(t, r, v, o, 0, 0, 1000, 40); },
       std::vector<std::uint32_t>(4, 0xC8C8C8C8u)},
      // N = 156: rule values >= 100 show T, others R.
      {"rule sharpness 256 is a hard threshold",
       [](auto& t, auto& r, auto& v, auto& o) { fx_rule_transition(t, r, v, o, 0, 0, 100, 256); },
       {0xC8C8C8C8u, 0xC8C8C8C8u, 0x64646464u, 0x64646464u}},
      // N = 128, c = 0: weight 129 everywhere: 200 - ((129 * 100) >> 8) = 150.
      {"rule sharpness 0 is a plain fade",
       [](auto& t, auto& r, auto& v, auto& o) { fx_rule_transition(t, r, v, o, 0, 0, 128, 0); },
       std::vector<std::uint32_t>(4, 0x96969696u)},
      // N = 128, c = 2: w = min(255, v + 128*2 - 256) + 1 = v + 1: v 0 -> R, v 99 -> w 100:
      // 200 - (100*100 >> 8) = 161; v 100 -> 200 - (101*100 >> 8) = 161; v 255 -> 100.
      {"rule sharpness 2 weights each rule value",
       [](auto& t, auto& r, auto& v, auto& o) { fx_rule_transition(t, r, v, o, 0, 0, 128, 2); },
       {0xC8C8C8C8u, 0xA1A1A1A1u, 0xA1A1A1A1u, 0x64646464u}},
  };
  // The rule image's B bytes are 0, 99, 100 and 255. The output starts at 0x11111111, so every
  // pixel must be written for the expectations to hold.
  for (const Case& c : cases) {
    Img t(4, 1, 0x64646464u), r(4, 1, 0xC8C8C8C8u), rule(4, 1, {0xFF000000u, 0xFF000063u, 0xFF000064u, 0xFF0000FFu});
    Img out(4, 1, 0x11111111u);
    c.run(t.view(), r.view(), rule.view(), out.view());
    EXPECT_EQ(out.pixels(), c.expected) << c.what;
  }
}

TEST_F(FxKernels, RuleTransitionFloorsNegativeDifferences) {
  // R below T: 100 - floor(129 * -100 / 256) = 100 + 51 = 151.
  Img t(1, 1, 0x00C80000u), r(1, 1, 0x00640000u), rule(1, 1, 0u), out(1, 1);
  // Same settings as the plain-fade case (weight 129), but here R lies below T, so the scaled
  // difference is negative; only a flooring shift gives the expected 151, where truncation toward
  // zero would give 150.
  tr::imaging::fx_rule_transition(t.view(), r.view(), rule.view(), out.view(), 0, 0, 128, 0);
  EXPECT_EQ(out.at(0, 0), 0x00970000u);
}

TEST_F(FxKernels, TransitionsReadResultAndRuleAtTargetCoordinates) {
  // T 2 x 2 placed at (1, 1) of a 3 x 3 out: T(0, 0) lands on out(1, 1) and meets R(0, 0).
  Img t(2, 2, {0x01u, 0x02u, 0x03u, 0x04u});
  Img r(2, 2, {0x10u, 0x20u, 0x30u, 0x40u});
  Img out(3, 3, 0xEEu);
  // At a = 255 the output copies R outright, so each drawn pixel shows which R pixel was read;
  // pixels outside the placed T keep 0xEE.
  tr::imaging::fx_cross_fade(t.view(), r.view(), out.view(), 1, 1, 255);
  EXPECT_EQ(out.pixels(), (std::vector<std::uint32_t>{0xEE, 0xEE, 0xEE, 0xEE, 0x10, 0x20, 0xEE, 0x30, 0x40}));
}

// Difference writes 0 where the result pixel equals T's and T's pixel elsewhere; intersection
// keeps equal pixels and zeroes the rest. 0x11223344 and 0x11223345 differ only by one in B yet
// count as different, so the whole 32-bit pixel is compared.
TEST_F(FxKernels, DifferenceAndIntersectionCompareWholePixels) {
  Img t(4, 1, {0x11223344u, 0x11223344u, 0x55667788u, 0x01020304u});
  const std::vector<std::uint32_t> before{0x11223344u, 0x11223345u, 0x55667788u, 0x99999999u};
  Img diff(4, 1), inter(4, 1);
  // diff and inter start with the same before values.
  for (int x = 0; x < 4; ++x) diff.set(x, 0, before[static_cast<std::size_t>(x)]), inter.set(x, 0, before[static_cast<std::size_t>(x)]);
  tr::imaging::fx_difference(t.view(), diff.view(), 0, 0);
  tr::imaging::fx_intersection(t.view(), inter.view(), 0, 0);
  EXPECT_EQ(diff.pixels(), (std::vector<std::uint32_t>{0u, 0x11223344u, 0u, 0x01020304u}));
  EXPECT_EQ(inter.pixels(), (std::vector<std::uint32_t>{0x11223344u, 0u, 0x55667788u, 0u}));
}

// Placements cut T on every side or put it wholly outside, including offsets far beyond any image
// size.
TEST_F(FxKernels, ReceivingImagesSmallerThanTheTargetAreNeverOverrun) {
  // Placements that cut the target on every side, and result/rule images smaller than the
  // drawn area: pixels outside every image stay untouched (the sanitizer build checks the
  // reads and writes).
  const int places[][2] = {{-3, -3}, {2, 2}, {-1, 3}, {5, 0}, {0, -9}, {1000000, 0}, {-2147483647, 0}};
  // Fresh images per placement; R and the rule are smaller than T, so the drawn area is limited by
  // whichever image ends first.
  for (const auto& p : places) {
    Img t(6, 5, 0xFF0000FFu), small(2, 3, 0xFFFF0000u), rule(3, 1, 0xFF000080u);
    Img out(4, 4, 0x01010101u), result(4, 4, 0x01010101u);
    tr::imaging::fx_compose(t.view(), 256, result.view(), p[0], p[1]);
    tr::imaging::fx_compose_both(t.view(), 100, result.view(), 200, p[0], p[1]);
    tr::imaging::fx_cross_fade(t.view(), small.view(), out.view(), p[0], p[1], 128);
    tr::imaging::fx_rule_transition(t.view(), small.view(), rule.view(), out.view(), p[0], p[1], 100, 30);
    tr::imaging::fx_rule_transition(t.view(), small.view(), rule.view(), out.view(), p[0], p[1], 255, 30);
    tr::imaging::fx_difference(t.view(), result.view(), p[0], p[1]);
    tr::imaging::fx_intersection(t.view(), result.view(), p[0], p[1]);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        // Computed in long long because x minus -2147483647 overflows int for any x of 1 or more.
        const long long tx = static_cast<long long>(x) - p[0], ty = static_cast<long long>(y) - p[1];
        // out pixels are drawn only where T, and for the transition the small R, reach.
        const bool reach = tx >= 0 && ty >= 0 && tx < 2 && ty < 3;
        // Only out is checked here; result is passed through compose and the comparisons solely so
        // that its reads and writes stay in bounds.
        if (!reach) {
          EXPECT_EQ(out.at(x, y), 0x01010101u) << p[0] << "," << p[1] << " at " << x << "," << y;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// SIMD rows against the scalar rows

std::vector<const k::Routines*> simd_sets() {
  // Gathers each SIMD set whose getter returns non-null; an empty list makes the SIMD tests skip.
  std::vector<const k::Routines*> sets;
  if (const k::Routines* s = k::sse2_routines()) sets.push_back(s);
  if (const k::Routines* s = k::avx2_routines()) sets.push_back(s);
  return sets;
}

/// Runs `op` on copies of `inputs` with the scalar set and with `set`; the outputs must match.
void expect_same(const k::Routines& set, const std::function<void()>& scalar_run, const std::function<void()>& simd_run,
                 const std::function<std::vector<std::uint32_t>()>& output, const std::string& what) {
  // The scalar run goes first and its output becomes the reference. No copies are made: both runs
  // act on the same objects, so callers whose operation changes its input reset it inside each
  // run.
  tr::imaging::fx_use_routines(k::scalar_routines());
  scalar_run();
  const auto want = output();
  tr::imaging::fx_use_routines(set);
  simd_run();
  // The set's name in the message tells which SIMD set disagreed.
  EXPECT_EQ(output(), want) << set.name << ": " << what;
  // Back to scalar so later code in the same test starts from the reference set.
  tr::imaging::fx_use_routines(k::scalar_routines());
}

// Random sizes up to 70 x 40 and radii up to 256 over all four kinds and both alpha flags; every
// fifth image is all 255 to reach the largest sums.
TEST_F(FxKernels, SimdBlursAndShadowsEqualTheScalarSet) {
  const auto sets = simd_sets();
  if (sets.empty()) GTEST_SKIP() << "no SIMD set on this processor";
  std::mt19937 rng(4242);
  const BlurKind kinds[] = {BlurKind::kBoth, BlurKind::kHorizontal, BlurKind::kVertical, BlurKind::kTwoPass};
  for (const k::Routines* set : sets) {
    for (int i = 0; i < 160; ++i) {
      const int w = 1 + static_cast<int>(rng() % 70), h = 1 + static_cast<int>(rng() % 40);
      Img src = random_image(rng, w, h);
      if (i % 5 == 0) std::fill(src.bytes.begin(), src.bytes.end(), std::uint8_t{255});  // largest sums
      const FxRect r = random_rect(rng, w, h);
      const int radius = 1 + static_cast<int>(rng() % 256);
      const BlurKind kind = kinds[i % 4];
      const bool alpha_used = (i / 4) % 2 == 0;
      Img out(r.width(), r.height()), shadow(r.width(), r.height());
      auto run = [&] {
        tr::imaging::fx_box_blur(src.view(), r, out.view(), radius, kind, alpha_used);
        // The shadow colour alternates between 0 and 0x123456 with the case number.
        tr::imaging::fx_shadow(src.view(), r, shadow.view(), radius, 0x00123456u * static_cast<std::uint32_t>(i & 1));
      };
      // Blur and shadow outputs are joined so one comparison covers both.
      expect_same(*set, run, run, [&] {
        auto v = out.pixels();
        auto s = shadow.pixels();
        v.insert(v.end(), s.begin(), s.end());
        return v;
      }, "blur case " + std::to_string(i) + " radius " + std::to_string(radius));
    }
  }
}

TEST_F(FxKernels, SimdBlurOfLargestSumsAndRadiusEqualsTheScalarSet) {
  // Radius 256 on a 513 x 513 white rectangle: every count from 257 x 257 to 513 x 513
  // and sums up to 255 * 513 * 513.
  const auto sets = simd_sets();
  if (sets.empty()) GTEST_SKIP() << "no SIMD set on this processor";
  std::mt19937 rng(9);
  Img src(513, 513, 0xFFFFFFFFu);
  // Overwrites 513 random positions (repeats possible) with random values so the white image's
  // sums are not all equal.
  for (int i = 0; i < 513; ++i) src.set(static_cast<int>(rng() % 513), static_cast<int>(rng() % 513), rng());
  Img out(513, 513);
  for (const k::Routines* set : sets) {
    // FxRect{0, 0, 512, 512} is the whole 513 x 513 image, the end coordinates being inclusive.
    auto run = [&] { tr::imaging::fx_box_blur(src.view(), FxRect{0, 0, 512, 512}, out.view(), 256, BlurKind::kBoth, true); };
    expect_same(*set, run, run, [&] { return out.pixels(); }, "radius 256");
  }
}

TEST_F(FxKernels, SimdFiltersAndComparisonsEqualTheScalarSet) {
  const auto sets = simd_sets();
  if (sets.empty()) GTEST_SKIP() << "no SIMD set on this processor";
  std::mt19937 rng(31337);
  for (const k::Routines* set : sets) {
    for (int i = 0; i < 60; ++i) {
      const int w = 1 + static_cast<int>(rng() % 50), h = 1 + static_cast<int>(rng() % 12);
      Img src = random_image(rng, w, h);
      const FxRect r = random_rect(rng, w, h);
      // Amounts from -300 to 599 push brightness, saturation and threshold past their usual ranges
      // on both sides.
      const int a = static_cast<int>(rng() % 900) - 300;
      const std::uint32_t rgb = rng() & 0xFFFFFF;
      Img out(r.width(), r.height()), in_place = src, result = random_image(rng, w, h);
      // Each result pixel is replaced by the matching source pixel with probability one half, so
      // difference and intersection see many equal pixels, which fully random images would almost
      // never contain.
      for (std::size_t p = 0; p < result.bytes.size(); p += 4) {
        if (rng() % 2) std::copy_n(src.bytes.begin() + static_cast<std::ptrdiff_t>(p), 4, result.bytes.begin() + static_cast<std::ptrdiff_t>(p));
      }
      Img diff = result, inter = result;
      std::vector<std::function<void()>> ops = {
          [&] { tr::imaging::fx_brightness(src.view(), r, out.view(), a); },
          [&] { tr::imaging::fx_saturation(src.view(), r, out.view(), a); },
          [&] { tr::imaging::fx_colour_balance(src.view(), r, out.view(), rgb); },
          [&] { tr::imaging::fx_sepia(src.view(), r, out.view()); },
          [&] { tr::imaging::fx_negative(src.view(), r, out.view()); },
      };
      // Each filter writes all of out, so no reset is needed between the scalar and SIMD runs.
      for (std::size_t op = 0; op < ops.size(); ++op) {
        expect_same(*set, ops[op], ops[op], [&] { return out.pixels(); }, "filter " + std::to_string(op) + " case " + std::to_string(i));
      }
      // keep holds the untouched image; threshold changes its image in place, so each run restores
      // in_place from it first.
      Img keep = in_place;
      expect_same(*set, [&] { in_place = keep; tr::imaging::fx_threshold(in_place.view(), r, a); },
                  [&] { in_place = keep; tr::imaging::fx_threshold(in_place.view(), r, a); },
                  [&] { return in_place.pixels(); }, "threshold case " + std::to_string(i));
      // The same reset for the comparisons, which also change their result images in place.
      const Img keep_result = result;
      expect_same(*set, [&] { diff = keep_result; inter = keep_result; tr::imaging::fx_difference(src.view(), diff.view(), 0, 0); tr::imaging::fx_intersection(src.view(), inter.view(), 0, 0); },
                  [&] { diff = keep_result; inter = keep_result; tr::imaging::fx_difference(src.view(), diff.view(), 0, 0); tr::imaging::fx_intersection(src.view(), inter.view(), 0, 0); },
                  [&] {
                    auto v = diff.pixels();
                    auto s = inter.pixels();
                    v.insert(v.end(), s.begin(), s.end());
                    return v;
                  }, "comparison case " + std::to_string(i));
    }
  }
}

TEST_F(FxKernels, SimdSaturationEqualsTheScalarSetOverManyColours) {
  // 65536 colours (B, G all pairs; R mixed in) at levels on both sides of 128: the gray
  // division and the per-pixel factor limits of the vector rows.
  const auto sets = simd_sets();
  if (sets.empty()) GTEST_SKIP() << "no SIMD set on this processor";
  Img src(256, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      src.set(x, y, static_cast<std::uint32_t>(x ^ y) << 24 | static_cast<std::uint32_t>((x * 7 + y * 13) & 255) << 16 |
                        static_cast<std::uint32_t>(y) << 8 | static_cast<std::uint32_t>(x));
  Img out(256, 256);
  for (const k::Routines* set : sets) {
    for (int level : {0, 1, 64, 127, 128, 129, 200, 255, 256}) {
      // The whole 256 x 256 image at each level, from 0 to 256.
      auto run = [&] { tr::imaging::fx_saturation(src.view(), FxRect{0, 0, 255, 255}, out.view(), level); };
      expect_same(*set, run, run, [&] { return out.pixels(); }, "saturation " + std::to_string(level));
    }
  }
}

TEST_F(FxKernels, SimdCompositionEqualsTheScalarSlots) {
  // Every (source A, destination A) pair with random colours, drawn at offsets that leave
  // rows of every length modulo the vector width, at full and constant opacity.
  const auto sets = simd_sets();
  if (sets.empty()) GTEST_SKIP() << "no SIMD set on this processor";
  std::mt19937 rng(5150);
  Img target(256, 256), result(259, 256);
  for (int sa = 0; sa < 256; ++sa) {
    for (int da = 0; da < 256; ++da) {
      // Target row sa has alpha sa throughout; result column da has alpha da. At x = 0 every
      // (source A, destination A) pair is drawn once; result columns 256 to 258 stay zero.
      target.set(da, sa, static_cast<std::uint32_t>(sa) << 24 | (rng() & 0xFFFFFF));
      result.set(da, sa, static_cast<std::uint32_t>(da) << 24 | (rng() & 0xFFFFFF));
    }
  }
  for (const k::Routines* set : sets) {
    for (int x : {0, 1, 2, 3, 5, 7}) {
      for (int opacity : {256, 100}) {
        Img out = result;
        auto run = [&] {
          // Compose writes into out, which both runs share, so each run starts from a fresh copy
          // of result.
          out = result;
          tr::imaging::fx_compose(target.view(), opacity, out.view(), x, 0);
        };
        expect_same(*set, run, run, [&] { return out.pixels(); },
                    "compose at x " + std::to_string(x) + " opacity " + std::to_string(opacity));
      }
    }
  }
}

TEST_F(FxKernels, DisablingSimdSelectsTheScalarRows) {
  // The current value is saved so the variable can be put back exactly, unset if it was unset, and
  // other tests see no change.
  const char* old = std::getenv("TR_DISABLE_SIMD");
  const std::string saved = old ? old : "";
  // "1" must leave the scalar rows active.
  setenv("TR_DISABLE_SIMD", "1", 1);
  tr::imaging::fx_use_routines(k::select_routines(true, true));
  EXPECT_STREQ(tr::imaging::fx::active_rows().name, "scalar");
  // "avx2" must rule out only the AVX2 rows; when SSE2 rows exist they are chosen instead.
  setenv("TR_DISABLE_SIMD", "avx2", 1);
  tr::imaging::fx_use_routines(k::select_routines(true, true));
  EXPECT_STRNE(tr::imaging::fx::active_rows().name, "avx2");
  if (k::sse2_routines()) {
    EXPECT_STREQ(tr::imaging::fx::active_rows().name, "sse2");
  }
  // setenv and unsetenv are the POSIX calls; TearDown then returns the kernels to the scalar set.
  if (old) {
    setenv("TR_DISABLE_SIMD", saved.c_str(), 1);
  } else {
    unsetenv("TR_DISABLE_SIMD");
  }
}

}  // namespace
