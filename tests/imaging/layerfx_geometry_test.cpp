// The geometry and resampling operations of LAYERFX on small hand-made images, checked
// against hand-worked pixels, and the SSE2 rows against the scalar reference on seeded
// random images.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/fx_geometry.h"

namespace tr::imaging {
namespace {

// A w x h image whose pixels are 32-bit values 0xAARRGGBB (B is the first byte).
struct Img {
  // Width and height in pixels; bytes holds w * h * 4 bytes row after row with no padding, so
  // pixel (x, y) starts at byte (y * w + x) * 4.
  std::int32_t w = 0, h = 0;
  std::vector<std::uint8_t> bytes;
  // Zero-fills w * h pixels, then writes values in row order. Values past w * h are ignored, and a
  // short list leaves the remaining pixels at 0: a 2 x 2 image built from {1, 2, 3} keeps pixel
  // (1, 1) at 0.
  Img(std::int32_t w_, std::int32_t h_, std::vector<std::uint32_t> values = {}) : w(w_), h(h_), bytes(static_cast<std::size_t>(w_) * h_ * 4) {
    for (std::size_t i = 0; i < values.size() && i < static_cast<std::size_t>(w) * h; ++i) set(static_cast<std::int32_t>(i % w), static_cast<std::int32_t>(i / w), values[i]);
  }
  // Builds the view from a pointer to this Img's buffer, so fx_ calls that write through the view
  // change the bytes read back with at() and values().
  FxImage view() { return FxImage{bytes.data(), w, h}; }
  std::uint32_t at(std::int32_t x, std::int32_t y) const {
    const std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * w + x) * 4];
    // Reads the bytes back in little-endian order: byte 0 becomes bits 0..7 (B) and byte 3 becomes
    // bits 24..31 (A). The A byte is widened to uint32_t before the shift, so 0x80 or more never
    // reaches an int's sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  }
  void set(std::int32_t x, std::int32_t y, std::uint32_t v) {
    std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * w + x) * 4];
    // Stores the low byte first, the inverse of at(), so set(x, y, v) followed by at(x, y) returns
    // v.
    for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
  // Lists the pixels in the same row order the constructor reads, so an expected result can be
  // written like a source list.
  std::vector<std::uint32_t> values() const {
    std::vector<std::uint32_t> v;
    for (std::int32_t y = 0; y < h; ++y)
      for (std::int32_t x = 0; x < w; ++x) v.push_back(at(x, y));
    return v;
  }
};

Img random_image(std::mt19937& rng, std::int32_t w, std::int32_t h) {
  Img img(w, h);
  // Every byte, alpha included, is the low 8 bits of one draw, so a fixed seed gives the same
  // image on every run.
  for (auto& b : img.bytes) b = static_cast<std::uint8_t>(rng());
  return img;
}

// Grey-ish pixels: the same byte in B, G, R and A, so one number states the pixel.
std::uint32_t grey(std::uint32_t v) { return v * 0x01010101u; }

// ---- Resampling --------------------------------------------------------------------------------

TEST(LayerFxResample, MethodsMatchTheirFormulas) {
  // Each case gives one grey level per pixel for the source and the expected output; the loop
  // widens both with grey() so all four bytes of a pixel agree. rect is passed to fx_resample
  // unchanged.
  struct Case {
    const char* what;
    int method;
    std::int32_t sw, sh;
    std::vector<std::uint32_t> src;  // grey levels
    ResampleRect rect;
    std::int32_t dw, dh;
    std::vector<std::uint32_t> expected;  // grey levels
  } cases[] = {
      {"nearest halves: columns 0 and 2", kNearest, 4, 1, {10, 20, 30, 40}, {0, 0, 300, 0}, 2, 1, {10, 30}},
      {"nearest doubles", kNearest, 2, 1, {10, 20}, {0, 0, 100, 0}, 4, 1, {10, 10, 20, 20}},
      {"nearest rectangle beyond the left edge repeats the edge", kNearest, 2, 1, {10, 20}, {-200, 0, 100, 0}, 4, 1,
       {10, 10, 10, 20}},
      // Positions 0, 128, 256, 384 / 256: the right neighbour of the last pixel is itself.
      {"bilinear doubles", kBilinear, 2, 1, {0, 200}, {0, 0, 100, 0}, 4, 1, {0, 100, 200, 200}},
      // Position 1/100 = 2/256: 200 + ((0 - 200) * 2 >> 8) = 200 - 2 (the shift floors).
      {"bilinear falling edge floors", kBilinear, 2, 1, {200, 0}, {1, 0, 1, 0}, 1, 1, {198}},
      // Vertical after horizontal: rows 0/100 and 100/200 at fraction 128 of the column.
      {"bilinear in both directions", kBilinear, 2, 2, {0, 100, 100, 200}, {50, 50, 50, 50}, 1, 1, {100}},
      // The 2 x 2 sub-samples fall on the four pixels: (10 + 20 + 30 + 41 + 2) >> 2.
      {"method 41 averages its four samples", kSharpBilinear, 2, 2, {10, 20, 30, 41}, {0, 0, 100, 100}, 1, 1, {25}},
      // Sub-samples at 0, 85, 170, 256 / 256; fractions 85 and 170 sharpen to 75 and 180:
      // samples 0, 58, 140, 200; (0 + 58) * 2 + 2 >> 2 = 29, (140 + 200) * 2 + 2 >> 2 = 170.
      {"method 41 sharpens the fractions", kSharpBilinear, 2, 1, {0, 200}, {0, 0, 100, 0}, 2, 1, {29, 170}},
      // Taps at distances 384, 128, 128, 384 weigh -32, 160, 160, -32 (of 256): the
      // midpoint is 100, and past the last pixel the kernel overshoots to 225.
      {"bicubic midpoint and overshoot", kBicubic, 2, 1, {0, 200}, {0, 0, 100, 0}, 4, 1, {0, 100, 200, 225}},
      {"bicubic at whole pixels copies", kBicubic, 3, 1, {7, 250, 3}, {0, 0, 200, 0}, 3, 1, {7, 250, 3}},
      // Same size: the centre tap weighs 65536, the others 0: v * 65536 / 65537 per pass.
      {"lanczos at the same size", kLanczos, 3, 1, {255, 200, 0}, {0, 0, 0, 0}, 3, 1, {254, 199, 0}},
      // A one-pixel source is copied along that axis (no weights of 0).
      {"lanczos from one pixel", kLanczos, 1, 1, {77}, {0, 0, 0, 0}, 3, 2, {77, 77, 77, 77, 77, 77}},
      {"unknown method leaves the output", 99, 2, 1, {10, 20}, {0, 0, 100, 0}, 2, 1, {5, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint32_t> src;
    for (std::uint32_t v : c.src) src.push_back(grey(v));
    Img in(c.sw, c.sh, src);
    // The output starts as grey 5 so that a method which writes nothing shows up: the
    // unknown-method case expects exactly these 5s.
    Img out(c.dw, c.dh, std::vector<std::uint32_t>(static_cast<std::size_t>(c.dw) * c.dh, grey(5)));
    // Both runs share out, so the SIMD run starts from the scalar result rather than from grey 5
    // and both must leave the expected values.
    for (bool simd : {false, true}) {
      fx_resample(in.view(), c.rect, out.view(), c.method, simd);
      std::vector<std::uint32_t> want;
      for (std::uint32_t v : c.expected) want.push_back(grey(v));
      EXPECT_EQ(out.values(), want) << (simd ? "simd" : "scalar");
    }
  }
}

TEST(LayerFxResample, SimdRowsAndBandsGiveTheReferenceBytes) {
  // A fixed seed makes any failing round reproducible, and the round number in the message finds
  // it again.
  std::mt19937 rng(20261214);
  // Runs the bands one after another on this thread, last band first. The banded result must equal
  // the unbanded bytes, so it cannot depend on the order of the bands.
  const BandRunner loop = [](int bands, const std::function<void(int)>& job) {
    for (int b = bands - 1; b >= 0; --b) job(b);  // any order gives the same picture
  };
  for (int round = 0; round < 400; ++round) {
    // Source sizes run from 1 to 40 by 1 to 30 and output sizes from 1 to 50 by 1 to 30, so
    // one-pixel rows and columns occur.
    const std::int32_t sw = 1 + static_cast<std::int32_t>(rng() % 40), sh = 1 + static_cast<std::int32_t>(rng() % 30);
    std::int32_t dw = 1 + static_cast<std::int32_t>(rng() % 50);
    const std::int32_t dh = 1 + static_cast<std::int32_t>(rng() % 30);
    Img in = random_image(rng, sw, sh);
    // Each coordinate is drawn from [-100 * size, 200 * size], so a rectangle can reach a whole
    // image past either edge, and x1 can come out below x0.
    auto coord = [&](std::int32_t size) { return static_cast<std::int64_t>(rng() % (size * 300 + 1)) - size * 100; };
    ResampleRect r{coord(sw), coord(sh), coord(sw), coord(sh)};
    if (round % 4 == 0) {
      // One round in four: whole-pixel columns (integer factors), random rows.
      dw = sw / (1 + static_cast<std::int32_t>(rng() % 2));
      // Odd widths, and sw = 1 (where sw / 2 is 0), fall back to dw = sw. For example, sw = 6 with
      // a draw of 1 gives dw = 3, an exact factor of 2.
      if (dw < 1 || sw % dw != 0) dw = sw;
      // x0 = 0 and x1 = (sw - 1) * 100 fix the columns to the span used by the "doubles" and
      // "halves" cases above. The rows keep their random rectangle.
      r.x0 = 0;
      r.x1 = (sw - 1) * 100;
    }
    // Only these three methods are compared between scalar and SIMD here. Bicubic and Lanczos are
    // checked only in the hand-worked cases above.
    for (int method : {kNearest, kBilinear, kSharpBilinear}) {
      Img ref(dw, dh), fast(dw, dh), banded(dw, dh);
      fx_resample(in.view(), r, ref.view(), method, false);
      fx_resample(in.view(), r, fast.view(), method, true);
      // The band count of 1 to 5 is drawn anew for each method, so band splits also vary within a
      // round.
      fx_resample(in.view(), r, banded.view(), method, true, 1 + static_cast<int>(rng() % 5), loop);
      // ASSERT stops at the first differing image, and the message names the method and round that
      // produced it.
      ASSERT_EQ(fast.bytes, ref.bytes) << "method " << method << " round " << round;
      ASSERT_EQ(banded.bytes, ref.bytes) << "method " << method << " round " << round;
    }
  }
}

// ---- Rotation ----------------------------------------------------------------------------------

TEST(LayerFxRotate, QuarterTurnsAndHalfTurn) {
  // The source values are the pixel numbers 1..9 in row order, so each expected list shows which
  // source pixel landed where.
  const std::vector<std::uint32_t> nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Case {
    const char* what;
    std::int32_t w, h;
    std::vector<std::uint32_t> src;
    // Angles outside 0..359 are reduced: -270 gives the 90 result and 360 the plain copy.
    std::int64_t degrees;
    // The listed routines are each run on a fresh output, and all of them must give the same
    // expected pixels.
    std::vector<int> routines;
    std::vector<std::uint32_t> expected;
  } cases[] = {
      {"90 clockwise", 3, 3, nine, 90, {2}, {7, 4, 1, 8, 5, 2, 9, 6, 3}},
      {"-270 is 90", 3, 3, nine, -270, {2}, {7, 4, 1, 8, 5, 2, 9, 6, 3}},
      {"270", 3, 3, nine, 270, {2}, {3, 6, 9, 2, 5, 8, 1, 4, 7}},
      {"0 copies", 3, 3, nine, 360, {1, 2}, nine},
      // About x = 4 / 2 = 2: column 0 takes column 4, which is outside.
      {"180 of an even width", 4, 1, {1, 2, 3, 4}, 180, {1, 2}, {0, 4, 3, 2}},
      {"90 of a wide image keeps its size", 4, 2, {1, 2, 3, 4, 5, 6, 7, 8}, 90, {2}, {0, 0, 6, 2, 0, 0, 7, 3}},
      {"an unknown routine clears", 3, 3, nine, 45, {3}, std::vector<std::uint32_t>(9, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Img in(c.w, c.h, c.src);
    for (int routine : c.routines) {
      // The output is prefilled with 99. Expected lists show 0 where no source pixel maps, so a
      // routine must write every output pixel, including those outside the turned image.
      Img out(c.w, c.h, std::vector<std::uint32_t>(static_cast<std::size_t>(c.w) * c.h, 99));
      fx_rotate(in.view(), out.view(), c.degrees, routine);
      EXPECT_EQ(out.values(), c.expected) << "routine " << routine;
    }
  }
}

TEST(LayerFxRotate, BothRoutinesAgreeAtEveryOtherAngle) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    const std::int32_t w = 1 + static_cast<std::int32_t>(rng() % 33), h = 1 + static_cast<std::int32_t>(rng() % 33);
    std::int64_t deg = static_cast<std::int64_t>(rng() % 2000) - 1000;
    // Angles run from -1000 to 999; multiples of 90 are moved by one degree so that every round
    // uses an angle other than the quarter and half turns checked above.
    if (deg % 90 == 0) ++deg;
    Img in = random_image(rng, w, h), a(w, h), b(w, h);
    // Routines 1 and 2 must agree byte for byte, in pixels whose source falls outside the image as
    // well.
    fx_rotate(in.view(), a.view(), deg, 1);
    fx_rotate(in.view(), b.view(), deg, 2);
    ASSERT_EQ(a.bytes, b.bytes) << w << "x" << h << " at " << deg;
  }
}

// ---- Flip, mirror, mosaic ------------------------------------------------------------------------

TEST(LayerFxGeometry, FlipMirrorAndMosaic) {
  const std::vector<std::uint32_t> nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  {
    SCOPED_TRACE("flip of rows 1..2");
    Img in(3, 3, nine), out(3, 2);
    // FxRect corners are inclusive: {0, 1, 2, 2} covers columns 0..2 and rows 1..2, a 3 x 2 block
    // matching out, which receives row 2 first and then row 1.
    fx_flip(in.view(), FxRect{0, 1, 2, 2}, out.view());
    EXPECT_EQ(out.values(), (std::vector<std::uint32_t>{7, 8, 9, 4, 5, 6}));
  }
  {
    SCOPED_TRACE("mirror reads from the layer's right edge");
    Img in(3, 3, nine), out(2, 2);
    // Row 1 of the layer is 4, 5, 6, and the rectangle's columns 1..2 come out reversed as 6, 5;
    // row 2 likewise gives 9, 8.
    fx_mirror(in.view(), FxRect{1, 1, 2, 2}, out.view());
    EXPECT_EQ(out.values(), (std::vector<std::uint32_t>{6, 5, 9, 8}));
  }
  // Each case is a single row and only B differs between pixels. Block averages floor: (0x10 +
  // 0x20) / 2 = 0x18 and (0x30 + 0x41) / 2 = 0x71 / 2 = 0x38, while the one-pixel last block keeps
  // 0x50.
  struct Mosaic {
    const char* what;
    std::int32_t w;
    std::vector<std::uint32_t> src;
    int block;
    std::vector<std::uint32_t> expected;
  } mosaics[] = {
      // Grid through x = 2: blocks [0, 1], [2, 3], [4]; alpha bytes (0xA0 + i) stay.
      {"grid through the centre", 5, {0xA0000010, 0xA1000020, 0xA2000030, 0xA3000041, 0xA4000050}, 2,
       {0xA0000018, 0xA1000018, 0xA2000038, 0xA3000038, 0xA4000050}},
      // Grid through x = 2 with blocks of 3: [-1, 1] cut to [0, 1], then [2, 3].
      {"blocks cut by the edge", 4, {0x10, 0x20, 0x30, 0x40}, 3, {0x18, 0x18, 0x38, 0x38}},
      {"block 1 changes nothing", 3, {1, 2, 3}, 1, {1, 2, 3}},
  };
  for (const Mosaic& m : mosaics) {
    SCOPED_TRACE(m.what);
    Img img(m.w, 1, m.src);
    // Mosaic works in place on the image it is given; there is no separate output.
    fx_mosaic(img.view(), m.block);
    EXPECT_EQ(img.values(), m.expected);
  }
}

// ---- Diffusion -----------------------------------------------------------------------------------

TEST(LayerFxGeometry, DiffusionPermutesBlockColoursByTheTable) {
  // 2 x 2, one pass: the top-left grid draws 0 (order 3 2 1 0), the bottom-right grid
  // draws 23 (identity): the colours end reversed, the alphas stay.
  Img img(2, 2, {0x11000001, 0x22000002, 0x33000003, 0x44000004});
  // The draws are read with at(), so asking for more draws than listed throws and fails the test.
  // next counts how many were taken.
  std::vector<std::uint32_t> draws = {0, 23};
  std::size_t next = 0;
  fx_diffuse(img.view(), 3, [&] { return draws.at(next++); });
  // Strength 3 on a 2 x 2 image asks for exactly two draws, one per grid named in the comment
  // above.
  EXPECT_EQ(next, 2u);
  EXPECT_EQ(img.values(), (std::vector<std::uint32_t>{0x11000004, 0x22000003, 0x33000002, 0x44000001}));

  // Order 9 (0 3 2 1) then 24 + 23 (identity modulo 24).
  Img two(2, 2, {1, 2, 3, 4});
  draws = {9, 47};
  next = 0;
  fx_diffuse(two.view(), 2, [&] { return draws.at(next++); });
  EXPECT_EQ(two.values(), (std::vector<std::uint32_t>{1, 4, 3, 2}));

  // Strength below 2: no pass. 3 x 3 with strength 4: two passes of one block per grid.
  Img none(2, 2, {1, 2, 3, 4});
  // With strength 1 no pass runs, so whatever the generator returns leaves the image as it was.
  fx_diffuse(none.view(), 1, [] { return 0u; });
  EXPECT_EQ(none.values(), (std::vector<std::uint32_t>{1, 2, 3, 4}));
  std::mt19937 rng(3);
  Img three = random_image(rng, 3, 3);
  int calls = 0;
  // The counter records how many numbers fx_diffuse asked for; the test expects 4 on a 3 x 3 image
  // at strength 5.
  fx_diffuse(three.view(), 5, [&] { return static_cast<std::uint32_t>(++calls); });
  EXPECT_EQ(calls, 4);
}

TEST(LayerFxGeometry, DiffusionIsReproducibleAndKeepsEveryColour) {
  std::mt19937 rng(11);
  const Img original = random_image(rng, 17, 12);
  // a and b start from identical copies and use generators with the same seed, so their draws are
  // identical.
  Img a = original, b = original;
  std::mt19937 ra(5), rb(5);
  fx_diffuse(a.view(), 9, [&] { return static_cast<std::uint32_t>(ra()); });
  fx_diffuse(b.view(), 9, [&] { return static_cast<std::uint32_t>(rb()); });
  EXPECT_EQ(a.bytes, b.bytes);
  // At strength 9 with these seeds at least one pixel moves, so the reproducibility check above is
  // not trivially true.
  EXPECT_NE(a.bytes, original.bytes);
  std::vector<std::uint32_t> colours_before, colours_after;
  for (std::int32_t y = 0; y < 12; ++y) {
    for (std::int32_t x = 0; x < 17; ++x) {
      // Alpha stays at each position; only the colour bytes move.
      EXPECT_EQ(a.at(x, y) >> 24, original.at(x, y) >> 24);
      colours_before.push_back(original.at(x, y) & 0xFFFFFF);
      colours_after.push_back(a.at(x, y) & 0xFFFFFF);
    }
  }
  // After sorting, the two lists hold the same colours with the same counts, so diffusion only
  // permutes RGB values between positions.
  std::sort(colours_before.begin(), colours_before.end());
  std::sort(colours_after.begin(), colours_after.end());
  EXPECT_EQ(colours_before, colours_after);
}

// ---- Waves and swirl -------------------------------------------------------------------------------

TEST(LayerFxGeometry, WavesAndSwirl) {
  // Columns numbered 0..4 in B, rows 0..4 in G.
  Img grid(5, 5);
  // B holds the column and G the row of each source pixel, so any output pixel shows which source
  // position it was read from.
  for (std::int32_t y = 0; y < 5; ++y)
    for (std::int32_t x = 0; x < 5; ++x) grid.set(x, y, static_cast<std::uint32_t>(x | y << 8));
  // For row y of img, lists the source column each output pixel came from.
  auto cols = [](const Img& img, std::int32_t y) {
    std::vector<std::uint32_t> v;
    for (std::int32_t x = 0; x < img.w; ++x) v.push_back(img.at(x, y) & 0xFF);
    return v;
  };
  // For column x of img, lists the source row each output pixel came from.
  auto rows = [](const Img& img, std::int32_t x) {
    std::vector<std::uint32_t> v;
    for (std::int32_t y = 0; y < img.h; ++y) v.push_back((img.at(x, y) >> 8) & 0xFF);
    return v;
  };
  // Inclusive corners, so this covers the whole 5 x 5 grid.
  const FxRect whole{0, 0, 4, 4};
  {
    SCOPED_TRACE("horizontal: 3 sin 45 deg = 2.12 -> 2; beyond x1 reads x1 - 1");
    Img out(5, 5);
    fx_wave(grid.view(), whole, out.view(), WaveKind::kHorizontal, 3, 45);
    EXPECT_EQ(cols(out, 0), (std::vector<std::uint32_t>{2, 3, 4, 3, 3}));
    // A negative amplitude shifts the other way and clamps at column 0: the reads are x - 2
    // limited to 0, giving 0, 0, 0, 1, 2.
    fx_wave(grid.view(), whole, out.view(), WaveKind::kHorizontal, -3, 45);
    EXPECT_EQ(cols(out, 0), (std::vector<std::uint32_t>{0, 0, 0, 1, 2}));
  }
  {
    SCOPED_TRACE("vertical: 3 cos 45 deg -> 2 on column 0, 3 cos 49 deg = 1.97 -> 1 on column 4");
    Img out(5, 5);
    fx_wave(grid.view(), whole, out.view(), WaveKind::kVertical, 3, 45);
    EXPECT_EQ(rows(out, 0), (std::vector<std::uint32_t>{2, 3, 4, 3, 3}));
    EXPECT_EQ(rows(out, 4), (std::vector<std::uint32_t>{1, 2, 3, 4, 3}));
  }
  {
    SCOPED_TRACE("amplitude 0 copies the rectangle");
    for (WaveKind k : {WaveKind::kHorizontal, WaveKind::kVertical, WaveKind::kBoth}) {
      Img out(3, 2);
      // Columns 1..3 and rows 2..3 of the grid; each value is y << 8 | x, e.g. 0x203 is column 3
      // of row 2.
      fx_wave(grid.view(), FxRect{1, 2, 3, 3}, out.view(), k, 0, 77);
      EXPECT_EQ(out.values(), (std::vector<std::uint32_t>{0x201, 0x202, 0x203, 0x301, 0x302, 0x303}));
    }
  }
  {
    SCOPED_TRACE("swirl 0 copies, swirl 180 deg turns the ring at distance 1 by 120 deg");
    Img out(3, 3);
    // Angle 0 gives a plain copy of the 3 x 3 rectangle starting at (1, 1).
    fx_swirl(grid.view(), FxRect{1, 1, 3, 3}, out.view(), 0);
    EXPECT_EQ(out.values(), (std::vector<std::uint32_t>{0x101, 0x102, 0x103, 0x201, 0x202, 0x203, 0x301, 0x302, 0x303}));
    // Three steps: 180, 120, 60 degrees; (0, 1) and (0, 0) lie at distance 1 (120 deg:
    // cos x 256 = -127, sin x 256 = 221): (0, 1) reads (1, 0), (0, 0) reads (2, 0).
    fx_swirl(grid.view(), FxRect{0, 0, 2, 2}, out.view(), 1800);
    EXPECT_EQ(out.at(0, 1), 0x001u);
    EXPECT_EQ(out.at(0, 0), 0x002u);
    // The pixel at (1, 1), at distance 0, keeps its own position whatever the angle.
    EXPECT_EQ(out.at(1, 1), 0x101u);
  }
}

// ---- Content box and margins -----------------------------------------------------------------------

TEST(LayerFxGeometry, ContentBoxAndMargins) {
  // Only two pixels have non-zero alpha: (1, 1) with 1 and (2, 2) with 255. A box that includes
  // (1, 1) shows that any non-zero alpha counts as content.
  Img img(4, 4);
  img.set(1, 1, 0x01000000);
  img.set(2, 2, 0xFF000000);
  struct Case {
    int mask;
    FxRect box;
  } cases[] = {{15, {1, 1, 2, 2}}, {8, {0, 1, 3, 3}}, {1 | 4, {1, 0, 3, 2}}, {2, {0, 0, 2, 3}}, {0, {0, 0, 3, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    FxRect box;
    ASSERT_TRUE(fx_content_box(img.view(), c.mask, box));
    EXPECT_EQ((std::vector<int>{box.x0, box.y0, box.x1, box.y1}), (std::vector<int>{c.box.x0, c.box.y0, c.box.x1, c.box.y1}));
  }
  Img empty(3, 3);
  FxRect box;
  // With no non-zero alpha at all, fx_content_box reports failure for the full mask.
  EXPECT_FALSE(fx_content_box(empty.view(), 15, box));

  // Left 1, right -1 (cut), top 1, bottom 0: 2 x 2 -> 2 x 3.
  Img src(2, 2, {1, 2, 3, 4}), out(2, 3);
  // The colour fills every margin pixel, alpha included. Row 0 and column 0 are 0x808080, and the
  // source's right column (2 and 4) drops off the 2-wide output.
  fx_margins(src.view(), out.view(), 1, 1, 0x00808080u);
  EXPECT_EQ(out.values(), (std::vector<std::uint32_t>{0x808080, 0x808080, 0x808080, 1, 0x808080, 3}));
}

}  // namespace
}  // namespace tr::imaging
