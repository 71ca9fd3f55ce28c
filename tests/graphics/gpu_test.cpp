// The software GPU device: the tiling rule, tile contents, sampling, the blend states,
// the two effect passes and sprite placement with zoom and rotation.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "graphics/gpu.h"
#include "tests/support/pixels.h"

namespace tr::graphics::gpu {
namespace {

PixelBuffer picture(int w, int h, std::uint32_t seed, bool random_alpha = true) {
  PixelBuffer b;
  EXPECT_TRUE(b.allocate(w, h));
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = b.row(y) + x * 4;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(rng());
      p[3] = random_alpha ? static_cast<std::uint8_t>(rng()) : 255;
    }
  return b;
}

std::uint32_t pixel(const PixelBuffer& b, int x, int y) { return tr::test::argb(b, x, y); }

TEST(Tiling, RuleTable) {
  const struct {
    int length;
    std::initializer_list<std::int32_t> limits;
    std::vector<std::int32_t> out;
  } table[] = {
      {800, {8192, 512, 0, 512}, {512, 512}},
      {600, {8192, 256, 0, 256}, {256, 256, 128}},
      {10, {8192, 512}, {16}},
      {16, {8192, 512}, {16}},
      {17, {8192, 512}, {32}},
      {300, {0}, {512}},
      {1000, {0}, {1024}},
      {1000, {256}, {256, 256, 256, 256}},
      {1000, {8192, 512, 512, 512}, {512, 512}},
      {9000, {0}, {8192, 1024}},
      {0, {512}, {}},
  };
  for (const auto& t : table) EXPECT_EQ(tile_lengths(t.length, t.limits), t.out) << t.length;
}

TEST(Tiling, Sprite800x600IsTwoColumnsOfThreeRows) {
  PixelBuffer p = picture(800, 600, 1);
  TileSet t;
  ASSERT_EQ(cut_tiles(t, p, false, 8192, 8192, 512, 256, 512, 256), 0);
  EXPECT_EQ(t.widths, (std::vector<std::int32_t>{512, 512}));
  EXPECT_EQ(t.heights, (std::vector<std::int32_t>{256, 256, 128}));
  ASSERT_EQ(t.tiles.size(), 6u);
  // Tile (row 2, column 1) starts at image (512, 512); beyond the image it is transparent black.
  const Texture& last = t.tile(2, 1);
  EXPECT_EQ(last.width, 512);
  EXPECT_EQ(last.height, 128);
  EXPECT_EQ(last.at(0, 0), pixel(p, 512, 512));
  EXPECT_EQ(last.at(287, 87), pixel(p, 799, 599));
  EXPECT_EQ(last.at(288, 0), 0u);
  EXPECT_EQ(last.at(0, 88), 0u);
  // Without the settings file the caller's limits still apply; the device's count too.
  ASSERT_EQ(cut_tiles(t, p, false, 256, 8192, 0, 0, 512, 256), 0);
  EXPECT_EQ(t.widths, (std::vector<std::int32_t>{256, 256, 256, 32}));
  // The render-target limits are the settings' tile limits: without the settings file
  // and without a caller's limit only the device's maximum applies.
  ASSERT_EQ(cut_tiles(t, p, false, 8192, 8192, 0, 0, 0, 0), 0);
  EXPECT_EQ(t.widths, (std::vector<std::int32_t>{1024}));
  EXPECT_EQ(t.heights, (std::vector<std::int32_t>{1024}));
  ASSERT_EQ(cut_tiles(t, p, false, 8192, 8192, 512, 256, 0, 0), 0);
  EXPECT_EQ(t.widths, (std::vector<std::int32_t>{512, 512}));
  EXPECT_EQ(t.heights, (std::vector<std::int32_t>{256, 256, 128}));
}

TEST(Tiling, OpaqueLayersGetOpaqueTexels) {
  PixelBuffer p = picture(20, 10, 2);
  TileSet t;
  ASSERT_EQ(cut_tiles(t, p, true, 8192, 8192, 0, 0, 512, 256), 0);
  EXPECT_EQ(t.tile(0, 0).at(3, 3), pixel(p, 3, 3) | 0xFF000000u);
  EXPECT_EQ(t.tile(0, 0).at(25, 3), 0u);  // beyond the image stays transparent
}

TEST(Tiling, TooManyTiles) {
  PixelBuffer wide;
  ASSERT_TRUE(wide.allocate(16 * 33, 4));
  TileSet t;
  EXPECT_EQ(cut_tiles(t, wide, false, 16, 8192, 0, 0, 0, 0), 1);
  PixelBuffer tall;
  ASSERT_TRUE(tall.allocate(4, 16 * 35));
  std::int32_t rest = 0;
  EXPECT_EQ(cut_tiles(t, tall, false, 8192, 16, 0, 0, 0, 0, &rest), 2);
  EXPECT_EQ(rest, 16 * 3);
}

TEST(Sampling, TexelCentresAreExactAndEdgesClamp) {
  Texture t;
  t.allocate(2, 2);
  t.texels = {0xFF000000u, 0xFF0000FFu, 0xFFFF0000u, 0xFFFFFFFFu};
  EXPECT_EQ(sample_bilinear(t, 0.5, 0.5), 0xFF000000u);
  EXPECT_EQ(sample_bilinear(t, 1.5, 1.5), 0xFFFFFFFFu);
  EXPECT_EQ(sample_bilinear(t, -3.0, 0.5), 0xFF000000u);
  EXPECT_EQ(sample_bilinear(t, 9.0, 0.5), 0xFF0000FFu);
  // Half-way between the two texels of row 0: (0 * 128 + 255 * 128) >> 8 = 127.
  EXPECT_EQ(sample_bilinear(t, 1.0, 0.5), 0xFF00007Fu);
}

TEST(Blend, StatesByMode) {
  const struct {
    int mode;
    BlendState state;
    std::uint32_t diffuse_alpha_200;
  } table[] = {
      {0, BlendState::Normal, 0xC8C8C8C8u},      {1, BlendState::Add, 0xC8C8C8C8u},
      {2, BlendState::RevSubtract, 0xC8C8C8C8u}, {3, BlendState::Multiply, 0xC8C8C8C8u},
      {4, BlendState::Normal, 0xFF000000u},      {5, BlendState::Screen, 0xC8C8C8C8u},
      {6, BlendState::Max, 0xC8C8C8C8u},         {7, BlendState::Min, 0xC8C8C8C8u},
      {8, BlendState::Normal, 0xFF000000u},      {9, BlendState::Exclusion, 0xC8C8C8C8u},
      {12, BlendState::Normal, 0xFF000000u},     {98, BlendState::Normal, 0xC8C8C8C8u},
      {100, BlendState::Normal, 0xC8C8C8C8u},
  };
  for (auto t : table) {
    EXPECT_EQ(blend_state_for(t.mode), t.state) << t.mode;
    EXPECT_EQ(diffuse_for(t.mode, 200), t.diffuse_alpha_200) << t.mode;
  }
  EXPECT_EQ(diffuse_for(0, 256), 0xFFFFFFFFu);  // alpha clamped to 255
  // One channel (B) of an opaque source over a destination.
  const struct {
    BlendState state;
    std::uint32_t src, dst, out;
  } px[] = {
      {BlendState::Normal, 0xFF000064u, 0xFF0000C8u, 0xFF000064u},
      {BlendState::Normal, 0x00000064u, 0xFF0000C8u, 0xFF0000C8u},
      {BlendState::Add, 0xFF000064u, 0xFF0000C8u, 0xFF0000FFu},
      {BlendState::RevSubtract, 0xFF000064u, 0xFF0000C8u, 0x00000064u},  // destination minus source
      {BlendState::Multiply, 0xFF000080u, 0xFF0000C8u, 0xFF000064u},
      {BlendState::Max, 0xFF000064u, 0xFF0000C8u, 0xFF0000C8u},
      {BlendState::Min, 0xFF000064u, 0xFF0000C8u, 0xFF000064u},
  };
  for (auto p : px) EXPECT_EQ(blend_pixel(p.state, p.src, p.dst), p.out) << static_cast<int>(p.state);
}

TEST(Sprite, UnzoomedUnrotatedMatchesCpuComposition) {
  // A sprite with alpha over a background, the way composition's normal blend with the
  // source's alpha draws it: out = (d * (256 - a) + s * (a + 1)) >> 8, all four bytes.
  PixelBuffer img = picture(300, 70, 5);
  TileSet tiles;
  ASSERT_EQ(cut_tiles(tiles, img, false, 8192, 8192, 0, 0, 128, 32), 0);  // many tiles
  Texture frame;
  frame.allocate(400, 120);
  std::mt19937 rng(9);
  for (auto& t : frame.texels) t = rng();
  const Texture before = frame;
  SpriteDraw s;
  s.tiles = &tiles;
  s.x = 37;
  s.y = 21;
  draw_sprite(frame, s);
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      const std::uint32_t d = before.at(x, y);
      std::uint32_t expect = d;
      if (x >= 37 && x < 337 && y >= 21 && y < 91) {
        const std::uint32_t src = pixel(img, x - 37, y - 21), a = src >> 24;
        expect = 0;
        for (int c = 0; c < 4; ++c) {
          const std::uint32_t sc = (src >> (8 * c)) & 255, dc = (d >> (8 * c)) & 255;
          expect |= ((dc * (256 - a) + sc * (a + 1)) >> 8) << (8 * c);
        }
      }
      ASSERT_EQ(frame.at(x, y), expect) << x << "," << y;
    }
}

TEST(Sprite, ZoomAndRotationPlacement) {
  PixelBuffer img = picture(4, 2, 6, false);
  TileSet tiles;
  ASSERT_EQ(cut_tiles(tiles, img, true, 8192, 8192, 0, 0, 512, 256), 0);
  // Zoom 200 %: each texel covers 2 x 2 pixels; the centres of those sample between
  // texels, so check the corners that sit on texel centres' quarter points by ranges.
  SpriteDraw s;
  s.tiles = &tiles;
  s.x = 10;
  s.y = 10;
  s.zoom_x = 2;
  s.zoom_y = 2;
  const auto k = tile_corners(s, 0, 0, 4, 2);
  EXPECT_DOUBLE_EQ(k[0].x, 9.5);
  EXPECT_DOUBLE_EQ(k[3].x, 17.5);
  EXPECT_DOUBLE_EQ(k[3].y, 13.5);
  Texture frame;
  frame.allocate(40, 40);
  draw_sprite(frame, s);
  int covered = 0;
  for (auto t : frame.texels) covered += t != 0;
  EXPECT_EQ(covered, 8 * 4);
  EXPECT_EQ(frame.at(10, 10), pixel(img, 0, 0) | 0xFF000000u);  // clamped edge sample
  // Roll 90 degrees about the sprite's top-left corner: (x, y) -> (-y, x). The corners are
  // offset by half a pixel before they are turned, so texel (tx, ty), whose centre sits
  // at (20 + tx, 20 + ty) after the offset, lands on pixel (20 - ty, 20 + tx).
  SpriteDraw r;
  r.tiles = &tiles;
  r.x = 20;
  r.y = 20;
  r.degrees = {0, 0, 90};
  r.center_x = 20;
  r.center_y = 20;
  Texture f2;
  f2.allocate(40, 40);
  draw_sprite(f2, r);
  for (int ty = 0; ty < 2; ++ty)
    for (int tx = 0; tx < 4; ++tx) EXPECT_EQ(f2.at(20 - ty, 20 + tx), pixel(img, tx, ty) | 0xFF000000u) << tx << "," << ty;
  // Yaw 180 degrees mirrors x about the centre; pitch 180 mirrors y.
  SpriteDraw m = r;
  m.degrees = {180, 0, 0};
  Texture f3;
  f3.allocate(40, 40);
  draw_sprite(f3, m);
  EXPECT_EQ(f3.at(20, 20), pixel(img, 0, 0) | 0xFF000000u);
  EXPECT_EQ(f3.at(17, 21), pixel(img, 3, 1) | 0xFF000000u);
}

TEST(Sprite, EffectPasses) {
  PixelBuffer a = picture(8, 8, 11, false), b = picture(8, 8, 12, false);
  TileSet ta, tb;
  ASSERT_EQ(cut_tiles(ta, a, true, 8192, 8192, 0, 0, 512, 256), 0);
  ASSERT_EQ(cut_tiles(tb, b, true, 8192, 8192, 0, 0, 512, 256), 0);
  auto draw = [&](SpriteDraw s) {
    Texture f;
    f.allocate(8, 8);
    s.tiles = &ta;
    draw_sprite(f, s);
    return f;
  };
  // Pass 0: cross-fade amount 0 shows the sprite, 256 the second texture.
  SpriteDraw x;
  x.second = &tb;
  x.crossfade = 0;
  EXPECT_EQ(draw(x).at(3, 4), pixel(a, 3, 4) | 0xFF000000u);
  x.crossfade = 256;
  EXPECT_EQ(draw(x).at(3, 4), pixel(b, 3, 4) | 0xFF000000u);
  // Half-way on one opaque texel: a * (1 - F) + b * F rounded once, B (255, 0) -> 127.5
  // -> 128, G (0, 101) -> 50.5 -> 51, R (10, 10) -> 10.
  {
    PixelBuffer one_a, one_b;
    ASSERT_TRUE(one_a.allocate(1, 1));
    ASSERT_TRUE(one_b.allocate(1, 1));
    const std::uint8_t pa[4] = {255, 0, 10, 255}, pb[4] = {0, 101, 10, 255};
    std::memcpy(one_a.row(0), pa, 4);
    std::memcpy(one_b.row(0), pb, 4);
    TileSet t1, t2;
    ASSERT_EQ(cut_tiles(t1, one_a, false, 8192, 8192, 0, 0, 512, 256), 0);
    ASSERT_EQ(cut_tiles(t2, one_b, false, 8192, 8192, 0, 0, 512, 256), 0);
    SpriteDraw h;
    h.tiles = &t1;
    h.second = &t2;
    h.crossfade = 128;
    Texture f;
    f.allocate(2, 1);
    draw_sprite(f, h);
    EXPECT_EQ(f.at(0, 0), 0xFF0A3380u);
    EXPECT_EQ(f.at(1, 0), 0u);
  }
  // Pass 1 with a hard rule (sharpness 256): progress 256 shows everything, 0 nothing.
  PixelBuffer rule;
  ASSERT_TRUE(rule.allocate(8, 8));
  for (int y = 0; y < 8; ++y)
    for (int xx = 0; xx < 8; ++xx) rule.row(y)[xx * 4 + 2] = static_cast<std::uint8_t>(xx * 32);
  TileSet tr;
  ASSERT_EQ(cut_tiles(tr, rule, true, 8192, 8192, 0, 0, 512, 256), 0);
  SpriteDraw r;
  r.rule = &tr;
  r.rule_sharpness = 256;
  r.rule_progress = 256;
  const Texture all = draw(r);
  r.rule_progress = 0;
  const Texture none = draw(r);
  for (int xx = 0; xx < 8; ++xx) {
    EXPECT_EQ(all.at(xx, 2), pixel(a, xx, 2) | 0xFF000000u) << xx;
    EXPECT_EQ(none.at(xx, 2), 0u) << xx;
  }
  // Half-way: F = 128 * 129 / 65536 = 0.252; rule red below about 0.5 shows.
  r.rule_progress = 128;
  const Texture half = draw(r);
  EXPECT_EQ(half.at(0, 2) >> 24, 255u);
  EXPECT_EQ(half.at(7, 2), 0u);
}

TEST(SystemFacts, VersionCodes) {
  // What this engine reports: an unknown newer system.
  EXPECT_EQ(version_code_for_build(0), 255);
  // Only the build number's low word is read: a service-pack word above it changes nothing.
  for (std::uint32_t build = 0; build < 0x10000; ++build) {
    const int code = version_code_for_build(build);
    ASSERT_EQ(version_code_for_build(build + 0x10000), code) << build;
    ASSERT_EQ(version_code_for_build(build + 0xABCD0000u), code) << build;
  }
}

TEST(SystemFacts, DirectXVersionIsTheMajorNumber) {
  // (major * 256 + minor) * 256 + letter, shifted down 16 bits: the letter and the minor
  // number never reach the result.
  for (int major = 0; major < 16; ++major)
    for (int minor = 0; minor < 256; minor += 15)
      for (char letter : {'\0', 'a', 'c', 'z', 'A'}) ASSERT_EQ(directx_version_value(major, minor, letter), major);
}

}  // namespace
}  // namespace tr::graphics::gpu
