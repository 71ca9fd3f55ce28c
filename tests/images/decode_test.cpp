// Decoders on hand-made files of every format and bit depth, pixel-exact.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <random>

#include "graphics/image_load.h"
#include "tests/support/image_builders.h"
#include "tests/support/pixels.h"

namespace tr::graphics {
namespace {

using test::Bytes;

// Pixel (x, y) as 0xAARRGGBB.
std::uint32_t px(const DecodedImage& img, int x, int y) { return tr::test::argb(img.pixels, x, y); }

// Wraps decode_image so each test can pass a byte vector: the span covers exactly b.data() for
// b.size() bytes, and `o` falls back to a default-built DecodeOptions when a test does not set
// fill, parallel or webp_available.
ImageFailure decode(const Bytes& b, ImageType type, DecodedImage& out, DecodeOptions o = {}) {
  return decode_image(std::span<const std::uint8_t>(b.data(), b.size()), type, out, o);
}

// ---------------------------------------------------------------- types and errors

TEST(ImageType, FromEnding) {
  // The ending is matched without regard to case ("A.PNG", "x.WebP"), and a backslash in the path
  // does not stop it being read.
  EXPECT_EQ(image_type_of("a.bmp"), ImageType::Bmp);
  EXPECT_EQ(image_type_of("A.PNG"), ImageType::Png);
  EXPECT_EQ(image_type_of("x\\y.jpg"), ImageType::Jpeg);
  EXPECT_EQ(image_type_of("x.gif"), ImageType::Gif);
  EXPECT_EQ(image_type_of("x.psd"), ImageType::Psd);
  EXPECT_EQ(image_type_of("x.tcg"), ImageType::Tcg);
  EXPECT_EQ(image_type_of("x.psb"), ImageType::Psb);
  EXPECT_EQ(image_type_of("x.WebP"), ImageType::Webp);
  // Only the three-letter "jpg" ending maps to Jpeg, so "x.jpeg" gives Unknown, the same as an
  // unrelated ending or an empty name.
  EXPECT_EQ(image_type_of("x.jpeg"), ImageType::Unknown);
  EXPECT_EQ(image_type_of("x.ogg"), ImageType::Unknown);
  EXPECT_EQ(image_type_of(""), ImageType::Unknown);
}

TEST(Decode, PsdRefusedPsbPlaceholderUnknownRefused) {
  DecodedImage img;
  Bytes junk = {1, 2, 3};
  // The three junk bytes are never looked at for these types: Psd and Unknown are refused on their
  // type alone, and Psb succeeds with a fixed 2 x 2 picture.
  EXPECT_EQ(decode(junk, ImageType::Psd, img), ImageFailure::Psd);
  EXPECT_EQ(decode(junk, ImageType::Unknown, img), ImageFailure::UnknownType);
  // ASSERT rather than EXPECT, because the size, alpha flag and pixels read below are only
  // meaningful after a successful decode.
  ASSERT_EQ(decode(junk, ImageType::Psb, img), ImageFailure::None);
  EXPECT_EQ(img.width, 2);
  EXPECT_EQ(img.height, 2);
  EXPECT_TRUE(img.has_alpha);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(px(img, x, y), 0u);
}

// ---------------------------------------------------------------- fill and saturation

TEST(TransparentFill, OnlyZeroAlphaPixels) {
  PixelBuffer p;
  ASSERT_TRUE(p.allocate(3, 1));
  // Three pixels: alpha 0, alpha 1 and opaque black; 12 bytes is 3 pixels of 4 bytes.
  const std::uint32_t in[3] = {0x00123456u, 0x01123456u, 0xFF000000u};
  std::memcpy(p.data.get(), in, 12);
  apply_transparent_fill(p);
  std::uint32_t out[3];
  std::memcpy(out, p.data.get(), 12);
  // Only the pixel whose alpha is exactly 0 has its colour replaced (by mid grey, alpha still 0);
  // alpha 1 is nearly invisible but keeps its colour.
  EXPECT_EQ(out[0], 0x00808080u);
  EXPECT_EQ(out[1], 0x01123456u);
  EXPECT_EQ(out[2], 0xFF000000u);
  // The spare row is not touched.
  EXPECT_EQ(p.data[12], 0);
}

// The saturation formulas written out plainly, one channel at a time.
void reference_saturate(std::uint8_t* p, int s) {
  // Channels 0..2 are changed and p[3] is left alone. g is the integer mean; below 128 each
  // channel moves toward g by (128 - s)/128, so s = 0 lands on g exactly: v = 10, g = 80 gives 10
  // + ((70 * 128) >> 7) = 80.
  int c[3] = {p[0], p[1], p[2]};
  int g = (c[0] + c[1] + c[2]) / 3;
  if (s < 128) {
    for (int& v : c) v = v + (((g - v) * (128 - s)) >> 7);
  } else {
    // At 128 and above each channel moves away from g by f/128, and f is first lowered until no
    // channel would leave 0..255. Example v = 200, g = 80, s = 255: f = 127 would give 319, so f
    // becomes 55 * 128 / 120 = 58 and v becomes 200 + (6960 >> 7) = 254.
    int f = s - 128;
    // f is lowered in place, so a later channel is checked against the already reduced f; the
    // final pass then applies one shared f to all three channels.
    for (int v : c) {
      if (v + (((v - g) * f) >> 7) > 255) f = std::min(f, (255 - v) * 128 / (v - g));
      else if (v + (((v - g) * f) >> 7) < 0) f = std::min(f, v * 128 / (g - v));
    }
    for (int& v : c) v = v + (((v - g) * f) >> 7);
  }
  for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(c[k]);
}

TEST(Saturation, MatchesFormulasAndStaysInRange) {
  // A fixed seed makes any failing pixel repeat on every run.
  std::mt19937 rng(1234);
  // The values straddle the 127/128 switch between the two formulas, and 256 lies past 255 (f =
  // 128, doubling each distance from grey).
  for (int s : {0, 1, 64, 127, 128, 129, 200, 255, 256}) {
    for (int n = 0; n < 2000; ++n) {
      std::uint8_t a[4], b[4];
      for (auto& v : a) v = static_cast<std::uint8_t>(rng());
      std::memcpy(b, a, 4);
      // saturate_row works on one 4-byte pixel here; the fourth random byte checks that alpha
      // comes out unchanged.
      saturate_row(a, 1, s);
      reference_saturate(b, s);
      ASSERT_EQ(std::memcmp(a, b, 4), 0) << "s=" << s;
    }
  }
  // Two pixels: (10, 200, 30) with alpha 77, then an already grey (50, 50, 50) with alpha 9.
  std::uint8_t grey[8] = {10, 200, 30, 77, 50, 50, 50, 9};
  saturate_row(grey, 2, 0);
  EXPECT_EQ(grey[0], 80);  // (10 + 200 + 30) / 3
  EXPECT_EQ(grey[1], 80);
  EXPECT_EQ(grey[2], 80);
  EXPECT_EQ(grey[3], 77);  // A untouched
  EXPECT_EQ(grey[4], 50);
}

// ---------------------------------------------------------------- BMP

test::BmpSpec palette_bmp(int bits, int w, int h) {
  // Builds a palette BMP of 2^bits entries; each entry is i * 0x010305 + 0x102030 cut to 24 bits,
  // and pixel (x, y) picks index (x * 3 + y * 5) % n, e.g. at 1 bit pixel (1, 1) picks 8 % 2 = 0.
  test::BmpSpec s;
  s.width = w;
  s.height = h;
  s.bits = bits;
  const int n = 1 << bits;
  for (int i = 0; i < n; ++i) s.palette.push_back(static_cast<std::uint32_t>(i * 0x010305 + 0x102030) & 0xFFFFFF);
  s.pixel = [n](int x, int y) { return static_cast<std::uint32_t>((x * 3 + y * 5) % n); };
  return s;
}

TEST(Bmp, PaletteDepths) {
  for (int bits : {1, 4, 8}) {
    // These widths make rows that end inside a byte at 1 and 4 bits and rows that need padding to
    // 4 bytes: 1-bit width 9 uses 2 bytes padded to 4, 4-bit width 13 uses 7 padded to 8, 8-bit
    // width 13 uses 13 padded to 16.
    for (int w : {1, 7, 9, 13}) {
      auto s = palette_bmp(bits, w, 3);
      DecodedImage img;
      ASSERT_EQ(decode(test::make_bmp(s), ImageType::Bmp, img), ImageFailure::None) << bits;
      ASSERT_EQ(img.width, w);
      ASSERT_EQ(img.height, 3);
      EXPECT_FALSE(img.has_alpha);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < w; ++x) EXPECT_EQ(px(img, x, y), 0xFF000000u | s.palette[s.pixel(x, y)]) << bits << " " << x << "," << y;
    }
  }
}

TEST(Bmp, ColoursUsedShortPaletteIsOpaqueBlackBeyond) {
  auto s = palette_bmp(8, 4, 1);
  // Only two entries are written and colours_used says so; pixels 2 and 3 point past them and must
  // come out opaque black rather than reading whatever follows.
  s.palette.resize(2);
  s.colours_used = 2;
  s.pixel = [](int x, int) { return static_cast<std::uint32_t>(x); };
  DecodedImage img;
  ASSERT_EQ(decode(test::make_bmp(s), ImageType::Bmp, img), ImageFailure::None);
  EXPECT_EQ(px(img, 0, 0), 0xFF000000u | s.palette[0]);
  EXPECT_EQ(px(img, 1, 0), 0xFF000000u | s.palette[1]);
  EXPECT_EQ(px(img, 2, 0), 0xFF000000u);
  EXPECT_EQ(px(img, 3, 0), 0xFF000000u);
}

TEST(Bmp, ColoursUsedAboveFullReadsOnlyFull) {
  auto s = palette_bmp(1, 2, 1);
  // 300 is far more than the two entries a 1-bit picture can use; the decoder still takes only
  // those two, and the pixels still decode against them.
  s.colours_used = 300;
  DecodedImage img;
  ASSERT_EQ(decode(test::make_bmp(s), ImageType::Bmp, img), ImageFailure::None);
  EXPECT_EQ(px(img, 0, 0), 0xFF000000u | s.palette[0]);
  EXPECT_EQ(px(img, 1, 0), 0xFF000000u | s.palette[1]);
}

TEST(Bmp, Rgb24OddWidthPaddedRowsOpaque) {
  test::BmpSpec s;
  // Width 5 at 24 bits is 15 bytes a row, padded to 16, so each row's spare byte must be skipped.
  s.width = 5;
  s.height = 3;
  s.bits = 24;
  // For example (4, 2) is 0x050A0F + 0x202020 = 0x252A2F, which the decoder must return as
  // 0xFF252A2F.
  s.pixel = [](int x, int y) { return static_cast<std::uint32_t>(0x00010203 * (x + 1) + 0x101010 * y); };
  DecodedImage img;
  ASSERT_EQ(decode(test::make_bmp(s), ImageType::Bmp, img), ImageFailure::None);
  EXPECT_FALSE(img.has_alpha);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(px(img, x, y), 0xFF000000u | s.pixel(x, y));
}

TEST(Bmp, Rgb32CopiesAlphaAndSetsHasAlpha) {
  test::BmpSpec s;
  s.width = 3;
  s.height = 2;
  s.bits = 32;
  // At 32 bits the fourth byte is copied as alpha, so the expected value is s.pixel itself, e.g.
  // (2, 1) = 0x336699CC + 0x40 = 0x33669A0C.
  s.pixel = [](int x, int y) { return static_cast<std::uint32_t>(0x11223344u * (x + 1) + 0x40u * y); };
  DecodedImage img;
  ASSERT_EQ(decode(test::make_bmp(s), ImageType::Bmp, img), ImageFailure::None);
  EXPECT_TRUE(img.has_alpha);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(px(img, x, y), s.pixel(x, y));
}

TEST(Bmp, Rgb16FiveFiveFiveAndBitFields) {
  test::BmpSpec s;
  s.width = 3;
  s.height = 1;
  s.bits = 16;
  // Without bit fields 16 bits are read as 5-5-5: 0x7C00 is full red, 0x03E0 full green, and
  // 0x0421 holds the value 1 in each of the three fields.
  s.pixel = [](int x, int) { return x == 0 ? 0x7C00u : x == 1 ? 0x03E0u : 0x0421u; };
  DecodedImage img;
  ASSERT_EQ(decode(test::make_bmp(s), ImageType::Bmp, img), ImageFailure::None);
  EXPECT_EQ(px(img, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(px(img, 1, 0), 0xFF00FF00u);
  EXPECT_EQ(px(img, 2, 0), 0xFF080808u);  // 1/31 of 255, rounded
  // Compression 3 takes the masks from the file; 5-6-5 masks give green six bits, and each
  // channel's full value still maps to 255.
  s.compression = 3;
  s.masks = {0xF800, 0x07E0, 0x001F};
  s.pixel = [](int x, int) { return x == 0 ? 0xF800u : x == 1 ? 0x07E0u : 0x001Fu; };
  ASSERT_EQ(decode(test::make_bmp(s), ImageType::Bmp, img), ImageFailure::None);
  EXPECT_EQ(px(img, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(px(img, 1, 0), 0xFF00FF00u);
  EXPECT_EQ(px(img, 2, 0), 0xFF0000FFu);
}

TEST(Bmp, LongerHeaderPaletteFollowsIt) {
  auto s = palette_bmp(8, 4, 2);
  // With a 124-byte info header the palette starts after 14 + 124 bytes, not 14 + 40.
  s.header_size = 124;
  DecodedImage img;
  ASSERT_EQ(decode(test::make_bmp(s), ImageType::Bmp, img), ImageFailure::None);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(px(img, x, y), 0xFF000000u | s.palette[s.pixel(x, y)]);
}

TEST(Bmp, OtherDepthSetsSizeOnly) {
  test::BmpSpec s;
  s.width = 4;
  s.height = 2;
  // Two bits per pixel is not decoded: the call still succeeds and sets the size, and the pixels
  // read 0.
  s.bits = 2;
  Bytes b = test::make_bmp(s);
  DecodedImage img;
  ASSERT_EQ(decode(b, ImageType::Bmp, img), ImageFailure::None);
  EXPECT_EQ(img.width, 4);
  EXPECT_EQ(img.height, 2);
  EXPECT_EQ(px(img, 0, 0), 0u);
}

TEST(Bmp, Errors) {
  auto base = palette_bmp(8, 4, 2);
  DecodedImage img;
  Bytes b = test::make_bmp(base);
  // Breaking the "BM" signature, or a file too short to hold a header, both give BmpSignature.
  b[0] = 'X';
  EXPECT_EQ(decode(b, ImageType::Bmp, img), ImageFailure::BmpSignature);
  EXPECT_EQ(decode(Bytes{'B', 'M', 0}, ImageType::Bmp, img), ImageFailure::BmpSignature);
  b = test::make_bmp(base);
  // A pixel data offset of 10 points back into the headers and is refused.
  test::put32(b, 10, 10);
  EXPECT_EQ(decode(b, ImageType::Bmp, img), ImageFailure::BmpOffset);
  b = test::make_bmp(base);
  // Byte 30 is the compression field; 8-bit RLE is refused, and so is 4-bit RLE (compression 2)
  // below.
  test::put32(b, 30, 1);  // RLE8
  EXPECT_EQ(decode(b, ImageType::Bmp, img), ImageFailure::BmpCompressed);
  auto four = palette_bmp(4, 4, 2);
  four.compression = 2;
  EXPECT_EQ(decode(test::make_bmp(four), ImageType::Bmp, img), ImageFailure::BmpCompressed);
  auto wide = base;
  // A width of 8193 is refused whether it comes from the builder or is written straight into the
  // height field at byte 22.
  wide.width = 8193;
  wide.height = 1;
  EXPECT_EQ(decode(test::make_bmp(wide), ImageType::Bmp, img), ImageFailure::TooLarge);
  b = test::make_bmp(base);
  test::put32(b, 22, 8193);
  EXPECT_EQ(decode(b, ImageType::Bmp, img), ImageFailure::TooLarge);
  auto down = base;
  // A negative height marks a top-down picture, which is refused with its own failure.
  down.height = -2;
  EXPECT_EQ(decode(test::make_bmp(down), ImageType::Bmp, img), ImageFailure::BmpTopDown);
  b = test::make_bmp(base);
  // Dropping 5 bytes leaves the pixel data shorter than the header promises; this is reported as
  // BmpOffset, like an offset far past the end.
  b.resize(b.size() - 5);  // the top row is cut
  EXPECT_EQ(decode(b, ImageType::Bmp, img), ImageFailure::BmpOffset);
  b = test::make_bmp(base);
  test::put32(b, 10, 0x7FFFFFF0);
  EXPECT_EQ(decode(b, ImageType::Bmp, img), ImageFailure::BmpOffset);
  // After a failed decode the pixel buffer is left empty.
  EXPECT_TRUE(img.pixels.empty());
}

TEST(Bmp, OneBitCompressionFieldIsNotChecked) {
  auto s = palette_bmp(1, 9, 2);
  // An unknown compression value passes at 1 bit per pixel, where the field is not checked.
  s.compression = 5;
  DecodedImage img;
  EXPECT_EQ(decode(test::make_bmp(s), ImageType::Bmp, img), ImageFailure::None);
}

TEST(Bmp, ReusesBufferOfSameSize) {
  auto s = palette_bmp(8, 4, 2);
  DecodedImage img;
  ASSERT_EQ(decode(test::make_bmp(s), ImageType::Bmp, img), ImageFailure::None);
  // Decoding the same size again keeps the same allocation: the data pointer is compared before
  // and after.
  const std::uint8_t* before = img.pixels.data.get();
  ASSERT_EQ(decode(test::make_bmp(s), ImageType::Bmp, img), ImageFailure::None);
  EXPECT_EQ(img.pixels.data.get(), before);
}

// ---------------------------------------------------------------- PNG

// Expected B, G, R, A of a PNG sample set the way the loader asks libpng to convert.
struct PngCase {
  // PNG colour type (0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA) and bits per sample.
  int colour_type, depth;
};

// Turns a sample of the given depth into 0..255 the way the expected pixels are built: 16 bits
// keep the high byte (0x1234 gives 0x12), 8 bits stay, lower depths scale by 255/max and round
// down (depth 2, value 1 gives 85; depth 4, value 7 gives 119).
std::uint32_t scale8(std::uint32_t v, int depth) {
  if (depth == 16) return v >> 8;
  if (depth == 8) return v;
  const std::uint32_t max = (1u << depth) - 1;
  return v * 255 / max;
}

TEST(Png, EveryColourTypeAndDepth) {
  // Every colour type and depth pair the PNG format allows, each decoded both plain and
  // Adam7-interlaced.
  const PngCase cases[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1}, {3, 2},
                           {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
  for (const auto& c : cases) {
    for (bool interlaced : {false, true}) {
      test::PngSpec s;
      s.width = 11;
      s.height = 9;
      s.colour_type = c.colour_type;
      s.bit_depth = c.depth;
      s.interlaced = interlaced;
      // The largest sample at this depth: 1 at 1 bit, 255 at 8, 65535 at 16.
      const std::uint32_t max = c.depth == 16 ? 65535 : (1u << c.depth) - 1;
      if (c.colour_type == 3) {
        // A palette entry for every possible index, so any sample can be looked up; at 8 bits that
        // is 256 entries.
        for (std::uint32_t i = 0; i <= max; ++i) s.palette.push_back((i * 0x1F3D5B) & 0xFFFFFF);
      }
      // A spread of deterministic samples per x, y and channel, kept in 0..max by the modulo.
      s.sample = [max](int x, int y, int ch) { return static_cast<std::uint32_t>(x * 7919 + y * 104729 + ch * 31) % (max + 1); };
      DecodedImage img;
      ASSERT_EQ(decode(test::make_png(s), ImageType::Png, img), ImageFailure::None) << c.colour_type << "/" << c.depth;
      ASSERT_EQ(img.width, 11);
      ASSERT_EQ(img.height, 9);
      // Only the types that carry an alpha channel report has_alpha; without a tRNS chunk grey,
      // RGB and palette pictures are opaque.
      EXPECT_EQ(img.has_alpha, c.colour_type == 4 || c.colour_type == 6);
      for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 11; ++x) {
          std::uint32_t r, g, b, a = 255;
          switch (c.colour_type) {
            case 0: r = g = b = scale8(s.sample(x, y, 0), c.depth); break;
            case 2:
              r = scale8(s.sample(x, y, 0), c.depth);
              g = scale8(s.sample(x, y, 1), c.depth);
              b = scale8(s.sample(x, y, 2), c.depth);
              break;
            // Palette entries are already 8-bit 0xRRGGBB values, so they are split into channels
            // without scaling.
            case 3: {
              const std::uint32_t p = s.palette[s.sample(x, y, 0)];
              r = p >> 16, g = (p >> 8) & 255, b = p & 255;
              break;
            }
            case 4:
              r = g = b = scale8(s.sample(x, y, 0), c.depth);
              a = scale8(s.sample(x, y, 1), c.depth);
              break;
            default:
              r = scale8(s.sample(x, y, 0), c.depth);
              g = scale8(s.sample(x, y, 1), c.depth);
              b = scale8(s.sample(x, y, 2), c.depth);
              a = scale8(s.sample(x, y, 3), c.depth);
              break;
          }
          // Expected pixel packed as 0xAARRGGBB, the same order px reads.
          ASSERT_EQ(px(img, x, y), (a << 24) | (r << 16) | (g << 8) | b)
              << c.colour_type << "/" << c.depth << " i=" << interlaced << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(Png, PaletteTransparencyExpandsToAlpha) {
  test::PngSpec s;
  s.width = 4;
  s.height = 1;
  s.colour_type = 3;
  s.bit_depth = 8;
  s.palette = {0x112233, 0x445566, 0x778899, 0xAABBCC};
  // tRNS covers only indices 0 and 1 (alpha 0 and 128); indices 2 and 3 have no entry and come out
  // opaque.
  s.trns = {0, 128};
  s.sample = [](int x, int, int) { return static_cast<std::uint32_t>(x); };
  DecodedImage img;
  ASSERT_EQ(decode(test::make_png(s), ImageType::Png, img), ImageFailure::None);
  EXPECT_TRUE(img.has_alpha);
  // The fully transparent pixel keeps its palette colour: no fill happens unless DecodeOptions
  // asks for it.
  EXPECT_EQ(px(img, 0, 0), 0x00112233u);
  EXPECT_EQ(px(img, 1, 0), 0x80445566u);
  EXPECT_EQ(px(img, 2, 0), 0xFF778899u);
  EXPECT_EQ(px(img, 3, 0), 0xFFAABBCCu);
}

TEST(Png, RgbTransparencyColour) {
  test::PngSpec s;
  s.width = 2;
  s.height = 1;
  s.colour_type = 2;
  s.trns_colour = true;
  s.trns_r = 1, s.trns_g = 2, s.trns_b = 3;
  // Pixel 0 has samples 1, 2, 3, matching the tRNS colour, so it becomes transparent with its
  // colour kept; pixel 1 (9, 9, 9) does not match and stays opaque.
  s.sample = [](int x, int, int c) { return static_cast<std::uint32_t>(x == 0 ? c + 1 : 9); };
  DecodedImage img;
  ASSERT_EQ(decode(test::make_png(s), ImageType::Png, img), ImageFailure::None);
  EXPECT_TRUE(img.has_alpha);
  EXPECT_EQ(px(img, 0, 0), 0x00010203u);
  EXPECT_EQ(px(img, 1, 0), 0xFF090909u);
}

TEST(Png, GammaChunkCorrectsToScreenGamma) {
  test::PngSpec s;
  s.width = 3;
  s.height = 1;
  s.colour_type = 0;
  s.gamma = 1.0;  // linear file shown on a 2.2 screen: values rise
  s.sample = [](int x, int, int) { return static_cast<std::uint32_t>(x == 0 ? 0 : x == 1 ? 64 : 255); };
  DecodedImage img;
  ASSERT_EQ(decode(test::make_png(s), ImageType::Png, img), ImageFailure::None);
  EXPECT_EQ(px(img, 0, 0) & 0xFF, 0u);
  // For sample 64 the expected value is 255 * (64/255)^(1/2.2), about 136, with a tolerance of 1;
  // 0 and 255 must not move.
  const int mid = static_cast<int>(px(img, 1, 0) & 0xFF);
  EXPECT_NEAR(mid, 255.0 * std::pow(64 / 255.0, 1 / 2.2), 1.0);
  EXPECT_EQ(px(img, 2, 0) & 0xFF, 255u);
}

TEST(Png, Errors) {
  test::PngSpec s;
  s.width = 8193;
  s.height = 1;
  s.colour_type = 0;
  s.sample = [](int, int, int) { return 0u; };
  DecodedImage img;
  // Either side above 8192 is refused, checked one axis at a time.
  EXPECT_EQ(decode(test::make_png(s), ImageType::Png, img), ImageFailure::TooLarge);
  s.width = 1;
  s.height = 8193;
  EXPECT_EQ(decode(test::make_png(s), ImageType::Png, img), ImageFailure::TooLarge);
  s.width = 16;
  s.height = 16;
  s.sample = [](int x, int y, int) { return static_cast<std::uint32_t>((x * 131 + y * 71) ^ (x * y)) & 255; };
  Bytes good = test::make_png(s);
  // Half a file fails inside libpng; the header had already been read, so the width stays 16 while
  // the pixels are emptied.
  Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  EXPECT_EQ(decode(cut, ImageType::Png, img), ImageFailure::PngReader);
  EXPECT_TRUE(img.pixels.empty());
  EXPECT_EQ(img.width, 16);  // the size read stays
  // Nine bytes that are not a PNG signature, and an empty input, fail the same way.
  EXPECT_EQ(decode(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}, ImageType::Png, img), ImageFailure::PngReader);
  EXPECT_EQ(decode(Bytes{}, ImageType::Png, img), ImageFailure::PngReader);
  Bytes bad = good;
  bad[bad.size() - 20] ^= 0x55;  // damage the image data (its CRC no longer matches)
  EXPECT_EQ(decode(bad, ImageType::Png, img), ImageFailure::PngReader);
}

// ---------------------------------------------------------------- JPEG

// libjpeg's own decode of the same bytes, as R, G, B (or grey) samples.
std::vector<std::uint8_t> libjpeg_decode(const Bytes& b, int& w, int& h, int& comps) {
  // Reference decode with libjpeg's default settings; the standard error manager ends the process
  // on a fatal error, so it is only given files that decode.
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, b.data(), static_cast<unsigned long>(b.size()));
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  w = static_cast<int>(d.output_width);
  h = static_cast<int>(d.output_height);
  comps = d.output_components;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * comps);
  // One scanline per call, written at its row's offset in `out`, until all output rows are read.
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = out.data() + static_cast<std::size_t>(d.output_scanline) * w * comps;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

TEST(Jpeg, ColourAndGreyMatchLibjpeg) {
  for (int comps : {3, 1}) {
    for (bool progressive : {false, true}) {
      // 37 x 21 is not a multiple of 8 in either direction, so the right and bottom blocks are
      // partial.
      const int w = 37, h = 21;
      std::vector<std::uint8_t> samples(static_cast<std::size_t>(w) * h * comps);
      for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 3));
      Bytes file = test::make_jpeg(w, h, comps, samples, 85, progressive);
      DecodedImage img;
      ASSERT_EQ(decode(file, ImageType::Jpeg, img), ImageFailure::None);
      int rw, rh, rc;
      auto ref = libjpeg_decode(file, rw, rh, rc);
      ASSERT_EQ(img.width, rw);
      ASSERT_EQ(img.height, rh);
      EXPECT_FALSE(img.has_alpha);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const std::uint8_t* s = ref.data() + (static_cast<std::size_t>(y) * w + x) * rc;
          // A grey reference has one sample per pixel, which is repeated into R, G and B.
          const std::uint32_t r = s[0], g = rc == 3 ? s[1] : s[0], b = rc == 3 ? s[2] : s[0];
          // The decoder must match libjpeg exactly, with alpha forced to 0xFF.
          ASSERT_EQ(px(img, x, y), 0xFF000000u | (r << 16) | (g << 8) | b) << comps << " " << x << "," << y;
        }
      }
    }
  }
}

TEST(Jpeg, GreyGivesEqualChannels) {
  std::vector<std::uint8_t> samples(64);
  for (int i = 0; i < 64; ++i) samples[i] = static_cast<std::uint8_t>(i * 4);
  DecodedImage img;
  ASSERT_EQ(decode(test::make_jpeg(8, 8, 1, samples), ImageType::Jpeg, img), ImageFailure::None);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const std::uint32_t v = px(img, x, y);
      EXPECT_EQ(v & 0xFF, (v >> 8) & 0xFF);
      EXPECT_EQ(v & 0xFF, (v >> 16) & 0xFF);
      EXPECT_EQ(v >> 24, 255u);
    }
  }
}

TEST(Jpeg, Errors) {
  DecodedImage img;
  std::vector<std::uint8_t> samples(8193 * 3, 100);
  // 8193 samples wide is refused before any pixel data is used.
  EXPECT_EQ(decode(test::make_jpeg(8193, 1, 3, samples), ImageType::Jpeg, img), ImageFailure::TooLarge);
  // A marker byte that is not valid after the start marker, an empty input and three junk bytes
  // all give the Jpeg failure.
  EXPECT_EQ(decode(Bytes{0xFF, 0xD8, 0xFF, 0x00, 1, 2}, ImageType::Jpeg, img), ImageFailure::Jpeg);
  EXPECT_EQ(decode(Bytes{}, ImageType::Jpeg, img), ImageFailure::Jpeg);
  EXPECT_EQ(decode(Bytes{1, 2, 3}, ImageType::Jpeg, img), ImageFailure::Jpeg);
  // A file cut short decodes what it has (the rest is grey) without failing.
  std::vector<std::uint8_t> s2(64 * 64 * 3);
  for (std::size_t i = 0; i < s2.size(); ++i) s2[i] = static_cast<std::uint8_t>(i);
  Bytes file = test::make_jpeg(64, 64, 3, s2);
  // Keeping two thirds of the bytes still succeeds with the full size reported.
  file.resize(file.size() * 2 / 3);
  EXPECT_EQ(decode(file, ImageType::Jpeg, img), ImageFailure::None);
  EXPECT_EQ(img.width, 64);
}

// ---------------------------------------------------------------- GIF

std::vector<std::uint32_t> grey_palette(int n) {
  std::vector<std::uint32_t> p;
  // Each entry is i * 0x030507 + 0x0A0B0C cut to 24 bits.
  for (int i = 0; i < n; ++i) p.push_back(static_cast<std::uint32_t>((i * 0x030507 + 0x0A0B0C) & 0xFFFFFF));
  return p;
}

std::vector<std::uint8_t> pattern(int w, int h, int colours, int seed = 0) {
  std::vector<std::uint8_t> v(static_cast<std::size_t>(w) * h);
  // Index for pixel i is (i * 7 + i / 5 + seed) % colours, e.g. i = 6 with 16 colours gives 43 %
  // 16 = 11; the seed shifts the pattern so two frames can differ.
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>((i * 7 + i / 5 + seed) % colours);
  return v;
}

TEST(Gif, SingleImageGlobalPalette) {
  test::GifSpec s;
  s.width = 10;
  s.height = 6;
  s.global_palette = grey_palette(16);
  test::GifImageSpec im;
  im.width = 10;
  im.height = 6;
  im.indices = pattern(10, 6, 16);
  s.images.push_back(im);
  DecodedImage img;
  ASSERT_EQ(decode(test::make_gif(s), ImageType::Gif, img), ImageFailure::None);
  EXPECT_EQ(img.width, 10);
  EXPECT_EQ(img.height, 6);
  EXPECT_FALSE(img.has_alpha);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(px(img, x, y), 0xFF000000u | s.global_palette[im.indices[y * 10 + x]]);
  // The frame's indices are kept in img.gif besides the drawn picture.
  ASSERT_TRUE(img.gif);
  EXPECT_EQ(img.gif->frames.size(), 1u);
}

TEST(Gif, InterlacedLocalPaletteAndOffset) {
  // These heights leave some interlace passes empty or partly filled: height 1 holds only a
  // first-pass row, while 17 fills all four passes.
  for (int h : {1, 2, 3, 5, 8, 9, 17}) {
    test::GifSpec s;
    s.width = 12;
    // The screen is 3 rows taller than the frame, which sits at (2, 3), so the frame ends at the
    // bottom edge.
    s.height = h + 3;
    s.global_palette = grey_palette(4);
    test::GifImageSpec im;
    im.left = 2;
    im.top = 3;
    im.width = 7;
    im.height = h;
    im.interlaced = true;
    im.local_palette = grey_palette(64);
    // Flipping the green bits makes the local palette differ from the global one, so using the
    // wrong palette shows.
    for (auto& c : im.local_palette) c ^= 0x00FF00;
    im.indices = pattern(7, h, 64, h);
    s.images.push_back(im);
    DecodedImage img;
    ASSERT_EQ(decode(test::make_gif(s), ImageType::Gif, img), ImageFailure::None);
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        const bool inside = x >= 2 && x < 9 && y >= 3;
        // Pixels outside the frame stay 0, fully transparent black.
        const std::uint32_t want = inside ? 0xFF000000u | im.local_palette[im.indices[(y - 3) * 7 + (x - 2)]] : 0u;
        ASSERT_EQ(px(img, x, y), want) << "h=" << h << " " << x << "," << y;
      }
    }
  }
}

TEST(Gif, FirstImageTransparencyAndClipping) {
  test::GifSpec s;
  s.width = 4;
  s.height = 4;
  s.global_palette = grey_palette(4);
  test::GifImageSpec im;
  im.left = 2;
  im.top = 2;
  // Placed at (2, 2) on a 4 x 4 screen, only the frame's top-left 2 x 2 block is drawn.
  im.width = 4;  // reaches beyond the screen: clipped
  im.height = 4;
  im.indices = pattern(4, 4, 4);
  im.control = true;
  im.transparent = true;
  im.transparent_index = 1;
  s.images.push_back(im);
  DecodedImage img;
  ASSERT_EQ(decode(test::make_gif(s), ImageType::Gif, img), ImageFailure::None);
  EXPECT_TRUE(img.has_alpha);
  for (int y = 2; y < 4; ++y) {
    for (int x = 2; x < 4; ++x) {
      const std::uint8_t i = im.indices[(y - 2) * 4 + (x - 2)];
      const std::uint32_t colour = s.global_palette[i];
      // Index 1 is transparent and keeps its palette colour with alpha 0; the rest are opaque.
      EXPECT_EQ(px(img, x, y), i == 1 ? colour : (0xFF000000u | colour));
    }
  }
  EXPECT_EQ(px(img, 0, 0), 0u);
}

TEST(Gif, LaterTransparencyGivesHasAlphaWithOpaquePixels) {
  test::GifSpec s;
  s.width = 3;
  s.height = 2;
  s.global_palette = grey_palette(4);
  // Loop extension with count 7 and a comment block, which the decoder must pass over.
  s.loop = true;
  s.loop_count = 7;
  s.comment = true;
  test::GifImageSpec a;
  a.width = 3;
  a.height = 2;
  a.indices = pattern(3, 2, 4);
  a.control = true;
  a.delay = 10;
  s.images.push_back(a);
  test::GifImageSpec b = a;
  b.transparent = true;
  b.transparent_index = 0;
  b.disposal = 2;
  b.indices = pattern(3, 2, 4, 1);
  s.images.push_back(b);
  DecodedImage img;
  ASSERT_EQ(decode(test::make_gif(s), ImageType::Gif, img), ImageFailure::None);
  // has_alpha is set because the second frame is transparent, even though the first frame, the one
  // drawn, is fully opaque.
  EXPECT_TRUE(img.has_alpha);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(px(img, x, y) >> 24, 255u);
  ASSERT_TRUE(img.gif);
  ASSERT_EQ(img.gif->frames.size(), 2u);
  EXPECT_TRUE(img.gif->has_loop_count);
  EXPECT_EQ(img.gif->loop_count, 7);
  EXPECT_EQ(img.gif->frames[0].delay, 10);
  EXPECT_FALSE(img.gif->frames[0].transparent);
  EXPECT_TRUE(img.gif->frames[1].transparent);
  EXPECT_EQ(img.gif->frames[1].disposal, 2);
  EXPECT_EQ(img.gif->frames[1].indices, b.indices);
  // A later frame drawn the same way as the first.
  PixelBuffer p;
  ASSERT_TRUE(p.allocate(3, 2));
  // draw_gif_frame draws a stored frame into a separate buffer, the same way as the first frame is
  // drawn while decoding.
  draw_gif_frame(img.gif->frames[1], p);
  std::uint32_t v;
  std::memcpy(&v, p.row(0), 4);
  // Index 0 is the second frame's transparent index, so it gives the palette colour without alpha.
  EXPECT_EQ(v, b.indices[0] == 0 ? s.global_palette[0] : 0xFF000000u | s.global_palette[b.indices[0]]);
}

TEST(Gif, LzwFullTableAndEveryCodeWidth) {
  // Noise over 256 colours fills the 4096-entry table several times.
  const int w = 300, h = 200;
  std::mt19937 rng(7);
  test::GifSpec s;
  s.width = w;
  s.height = h;
  s.global_palette = grey_palette(256);
  test::GifImageSpec im;
  im.width = w;
  im.height = h;
  im.indices.resize(static_cast<std::size_t>(w) * h);
  // 60,000 indices, about a third random and the rest 5; the random share keeps new strings coming
  // so the code table fills and restarts.
  for (auto& v : im.indices) v = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() : 5);
  s.images.push_back(im);
  DecodedImage img;
  ASSERT_EQ(decode(test::make_gif(s), ImageType::Gif, img), ImageFailure::None);
  ASSERT_EQ(img.gif->frames[0].indices, im.indices);
  // Two colours with the smallest code size, runs that make the KwKwK case.
  test::GifImageSpec runs;
  runs.width = 64;
  runs.height = 1;
  // 64 equal indices with 2-bit minimum codes build ever longer runs, each needing a code that is
  // being defined at that moment.
  runs.indices.assign(64, 1);
  runs.min_code_size = 2;
  s.width = 64;
  s.height = 1;
  s.global_palette = grey_palette(2);
  s.images = {runs};
  ASSERT_EQ(decode(test::make_gif(s), ImageType::Gif, img), ImageFailure::None);
  EXPECT_EQ(img.gif->frames[0].indices, runs.indices);
}

TEST(Gif, Errors) {
  test::GifSpec s;
  s.width = 4;
  s.height = 4;
  s.global_palette = grey_palette(4);
  test::GifImageSpec im;
  im.width = 4;
  im.height = 4;
  im.indices = pattern(4, 4, 4);
  s.images.push_back(im);
  Bytes good = test::make_gif(s);
  DecodedImage img;
  Bytes bad = good;
  // The last byte is the ';' trailer; replacing it leaves a block byte the decoder does not know.
  bad.back() = 'x';  // a block byte that is none of ',', '!', ';'
  EXPECT_EQ(decode(bad, ImageType::Gif, img), ImageFailure::Gif);
  EXPECT_TRUE(img.pixels.empty());
  // A file holding only "GIF" fails.
  EXPECT_EQ(decode(Bytes{'G', 'I', 'F'}, ImageType::Gif, img), ImageFailure::Gif);
  s.width = 8193;
  EXPECT_EQ(decode(test::make_gif(s), ImageType::Gif, img), ImageFailure::TooLarge);
  s.width = 4;
  s.height = 8193;
  EXPECT_EQ(decode(test::make_gif(s), ImageType::Gif, img), ImageFailure::TooLarge);
  // Cut inside the image data: what was decoded stays, the file loads.
  Bytes cut(good.begin(), good.end() - 4);
  // The cut removes the trailer and the end of the data; the decoder keeps what it has and reports
  // success.
  EXPECT_EQ(decode(cut, ImageType::Gif, img), ImageFailure::None);
  // No trailer at all.
  s.height = 4;
  s.trailer = false;
  EXPECT_EQ(decode(test::make_gif(s), ImageType::Gif, img), ImageFailure::None);
  EXPECT_EQ(img.gif->frames.size(), 1u);
}

TEST(Gif, InterlacedRowOrder) {
  GifFrame f;
  f.interlaced = true;
  f.height = 10;
  // Height 10: pass 1 gives rows 0 and 8, pass 2 row 4, pass 3 rows 2 and 6, pass 4 the odd rows;
  // image_row(n) turns the n-th stored row into its picture row.
  const int want[10] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
  for (int n = 0; n < 10; ++n) EXPECT_EQ(f.image_row(n), want[n]);
}

// ---------------------------------------------------------------- .tcg

Bytes random_pixels(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n * 4);
  // Mostly i / 16, so each byte value repeats over four pixels, with one random byte in about
  // seven, giving data with some runs and some noise.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(rng() % 7 == 0 ? rng() : i / 16);
  return b;
}

TEST(Tcg, RawCopiesPixelsAndHasAlpha) {
  const Bytes pixels = random_pixels(5 * 3, 1);
  DecodedImage img;
  // Type 0 stores the pixels uncompressed; the buffer must equal the input byte for byte, and the
  // picture is reported with alpha.
  ASSERT_EQ(decode(test::make_tcg(5, 3, pixels, 0), ImageType::Tcg, img), ImageFailure::None);
  EXPECT_TRUE(img.has_alpha);
  EXPECT_EQ(img.width, 5);
  EXPECT_EQ(img.height, 3);
  EXPECT_EQ(std::memcmp(img.pixels.data.get(), pixels.data(), pixels.size()), 0);
}

TEST(Tcg, TwoPartsSameWithOneOrTwoThreads) {
  const Bytes pixels = random_pixels(64 * 48, 2);
  // 12,288 pixel bytes split at 0, 4, 6,147 and the end; 0 and the end leave one part empty, and
  // 6,147 is not a multiple of 4, so one pixel straddles both parts.
  for (std::size_t split : {std::size_t{0}, std::size_t{4}, pixels.size() / 2 + 3, pixels.size()}) {
    const Bytes file = test::make_tcg(64, 48, pixels, 1, split);
    DecodedImage one, two;
    DecodeOptions serial;
    serial.parallel = false;
    ASSERT_EQ(decode(file, ImageType::Tcg, one, serial), ImageFailure::None);
    ASSERT_EQ(decode(file, ImageType::Tcg, two), ImageFailure::None);
    // The serial decode and the default one must both rebuild every byte.
    EXPECT_EQ(std::memcmp(one.pixels.data.get(), pixels.data(), pixels.size()), 0) << split;
    EXPECT_EQ(std::memcmp(two.pixels.data.get(), pixels.data(), pixels.size()), 0) << split;
  }
}

TEST(Tcg, Errors) {
  const Bytes pixels = random_pixels(8 * 8, 3);
  DecodedImage img;
  Bytes b = test::make_tcg(8, 8, pixels, 1, 100);
  // A broken signature, or a file of only 4 bytes, fails the file check.
  b[0] = 'X';
  EXPECT_EQ(decode(b, ImageType::Tcg, img), ImageFailure::FileCheck);
  EXPECT_EQ(decode(Bytes{'T', 'C', 'G', 0}, ImageType::Tcg, img), ImageFailure::FileCheck);
  EXPECT_EQ(decode(test::make_tcg(8193, 1, {}, 0), ImageType::Tcg, img), ImageFailure::TooLarge);
  EXPECT_EQ(decode(test::make_tcg(1, 8193, {}, 0), ImageType::Tcg, img), ImageFailure::TooLarge);
  // A width of 0 is refused with TooLarge, like 8193 on either axis.
  EXPECT_EQ(decode(test::make_tcg(0, 1, {}, 0), ImageType::Tcg, img), ImageFailure::TooLarge);
  // Raw data cut short.
  Bytes raw = test::make_tcg(8, 8, pixels, 0);
  raw.pop_back();
  // Raw data one byte short of 8 * 8 * 4 fails the file check.
  EXPECT_EQ(decode(raw, ImageType::Tcg, img), ImageFailure::FileCheck);
  // Each damaged case must give the same failure whether the parts are decoded serially or in
  // parallel.
  for (bool parallel : {false, true}) {
    DecodeOptions o;
    o.parallel = parallel;
    b = test::make_tcg(8, 8, pixels, 1, 100);
    b[56 + 3] ^= 0xFF;  // damage part 1's stream
    EXPECT_EQ(decode(b, ImageType::Tcg, img, o), ImageFailure::Uncompress1);
    b = test::make_tcg(8, 8, pixels, 1, 100);
    b[b.size() - 2] ^= 0xFF;  // damage part 2's checksum
    EXPECT_EQ(decode(b, ImageType::Tcg, img, o), ImageFailure::Uncompress2);
    b = test::make_tcg(8, 8, pixels, 1, 100);
    b.resize(b.size() - 6);  // part 2 cut short
    EXPECT_EQ(decode(b, ImageType::Tcg, img, o), ImageFailure::Uncompress2);
  }
  // Parts that would decompress outside the image.
  b = test::make_tcg(8, 8, pixels, 1, 100);
  // 257 is one more than the 256 bytes of an 8 x 8 picture, so writing it into the field at byte
  // 32 is refused.
  test::put32(b, 32, 8 * 8 * 4 + 1);
  EXPECT_EQ(decode(b, ImageType::Tcg, img), ImageFailure::FileCheck);
  b = test::make_tcg(8, 8, pixels, 1, 100);
  // The same holds for 256 written at byte 48, and for 2 at byte 16.
  test::put32(b, 48, 8 * 8 * 4);
  EXPECT_EQ(decode(b, ImageType::Tcg, img), ImageFailure::FileCheck);
  b = test::make_tcg(8, 8, pixels, 1, 100);
  test::put32(b, 16, 2);
  EXPECT_EQ(decode(b, ImageType::Tcg, img), ImageFailure::FileCheck);
}

// ---------------------------------------------------------------- WebP

TEST(Webp, LosslessExactAndHasAlpha) {
  Bytes bgra = random_pixels(9 * 7, 4);
  for (std::size_t i = 3; i < bgra.size(); i += 4) {
    // Pixels with alpha 0 are also skipped when comparing below.
    if (bgra[i] == 0) bgra[i - 1] = bgra[i - 2] = bgra[i - 3] = 0;  // colour under A = 0 is not kept
  }
  const Bytes file = test::make_webp_lossless(9, 7, bgra);
  DecodedImage img;
  ASSERT_EQ(decode(file, ImageType::Webp, img), ImageFailure::None);
  EXPECT_TRUE(img.has_alpha);
  EXPECT_EQ(img.width, 9);
  EXPECT_EQ(img.height, 7);
  for (std::size_t i = 0; i < bgra.size(); i += 4) {
    if (bgra[i + 3] == 0) continue;
    // The decoded bytes are compared in the order they were given, so the buffer's 4-byte layout
    // matches the builder's.
    EXPECT_EQ(std::memcmp(img.pixels.data.get() + i, bgra.data() + i, 4), 0) << i;
  }
}

TEST(Webp, UnsupportedBadMagicTooLarge) {
  const Bytes file = test::make_webp_lossless(2, 2, Bytes(16, 200));
  DecodedImage img;
  DecodeOptions absent;
  // With WebP support turned off, even a valid file gives WebpUnsupported.
  absent.webp_available = false;
  EXPECT_EQ(decode(file, ImageType::Webp, img, absent), ImageFailure::WebpUnsupported);
  Bytes bad = file;
  // Bytes 8 to 11 of a RIFF WebP file hold "WEBP" and bytes 0 to 3 "RIFF"; breaking either, or
  // giving only "RIFF", fails the file check.
  bad[8] = 'X';
  EXPECT_EQ(decode(bad, ImageType::Webp, img), ImageFailure::FileCheck);
  bad = file;
  bad[0] = 'X';
  EXPECT_EQ(decode(bad, ImageType::Webp, img), ImageFailure::FileCheck);
  EXPECT_EQ(decode(Bytes{'R', 'I', 'F', 'F'}, ImageType::Webp, img), ImageFailure::FileCheck);
  // 8193 pixels wide is refused.
  Bytes wide = test::make_webp_lossless(8193, 1, Bytes(8193 * 4, 9));
  EXPECT_EQ(decode(wide, ImageType::Webp, img), ImageFailure::TooLarge);
}

}  // namespace
}  // namespace tr::graphics

namespace tr::graphics {
namespace {

// The fill done while decoding equals a pass over the decoded picture, for every format.
TEST(Fill, DuringDecodeEqualsAPassAfterwards) {
  std::vector<std::pair<Bytes, ImageType>> files;
  for (bool interlaced : {false, true}) {
    test::PngSpec s;
    s.width = 13;
    s.height = 11;
    s.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
    s.interlaced = interlaced;
    // PNG pixels with alpha 0 wherever (x + y) % 3 == 0 and 200 elsewhere, tried plain and
    // interlaced.
    s.sample = [](int x, int y, int c) { return static_cast<std::uint32_t>(c == 3 ? ((x + y) % 3 ? 200 : 0) : x * 9 + y + c); };
    files.emplace_back(test::make_png(s), ImageType::Png);
  }
  Bytes tcg_pixels(6 * 4 * 4);
  // Every fifth byte is zero, so some alpha bytes are 0 (byte 15, for example) and their pixels
  // must be filled.
  for (std::size_t i = 0; i < tcg_pixels.size(); ++i) tcg_pixels[i] = static_cast<std::uint8_t>(i % 5 ? i : 0);
  files.emplace_back(test::make_tcg(6, 4, tcg_pixels, 0), ImageType::Tcg);
  test::BmpSpec b;
  b.width = 3;
  b.height = 3;
  b.bits = 32;
  // 32-bit BMP whose diagonal has alpha 0.
  b.pixel = [](int x, int y) { return static_cast<std::uint32_t>(x == y ? 0x00123456 : 0x80654321); };
  files.emplace_back(test::make_bmp(b), ImageType::Bmp);
  for (const auto& [file, type] : files) {
    DecodedImage plain, filled;
    ASSERT_EQ(decode(file, type, plain), ImageFailure::None);
    // A plain decode leaves the filled flag clear; the fill is then applied afterwards to compare.
    EXPECT_FALSE(plain.filled);
    apply_transparent_fill(plain.pixels);
    DecodeOptions o;
    o.fill = true;
    ASSERT_EQ(decode(file, type, filled, o), ImageFailure::None);
    EXPECT_TRUE(filled.filled);
    // byte_size includes the spare row, so the compare also checks that both decodes leave it the
    // same.
    ASSERT_EQ(std::memcmp(plain.pixels.data.get(), filled.pixels.data.get(),
                          PixelBuffer::byte_size(plain.width, plain.height)),
              0);
  }
}

// A reused buffer holds nothing of the previous picture, and its spare row stays zero.
TEST(Fill, ReusedBufferIsFullyRewritten) {
  test::BmpSpec a;
  a.width = 4;
  a.height = 2;
  a.bits = 32;
  a.pixel = [](int, int) { return 0xFFFFFFFFu; };
  test::BmpSpec b = a;
  // Same size as `a`, so the buffer is reused; at 2 bits nothing is decoded, and the white left by
  // `a` must not show through.
  b.bits = 2;  // not decoded: the pixels must read 0
  DecodedImage img;
  ASSERT_EQ(decode(test::make_bmp(a), ImageType::Bmp, img), ImageFailure::None);
  ASSERT_EQ(decode(test::make_bmp(b), ImageType::Bmp, img), ImageFailure::None);
  for (std::size_t i = 0; i < PixelBuffer::byte_size(4, 2); ++i) ASSERT_EQ(img.pixels.data[i], 0) << i;
  ASSERT_EQ(decode(test::make_bmp(a), ImageType::Bmp, img), ImageFailure::None);
  // From byte 32, just past the 4 x 2 pixels, is the spare row, which must still read zero after
  // decoding `a` again.
  for (std::size_t i = 4 * 4 * 2; i < PixelBuffer::byte_size(4, 2); ++i) ASSERT_EQ(img.pixels.data[i], 0) << i;
}

}  // namespace
}  // namespace tr::graphics

namespace tr::graphics {
namespace {

// A frame that declares 65535 x 65535 pixels but carries a few bytes keeps only what it
// decoded: memory follows the data, not the declared size.
TEST(Gif, HugeFrameWithLittleDataStaysSmall) {
  test::GifSpec s;
  s.width = 4;
  s.height = 4;
  s.global_palette = grey_palette(4);
  test::GifImageSpec im;
  im.width = 4;
  im.height = 1;
  im.indices = {1, 2, 3, 0};
  s.images.push_back(im);
  Bytes b = test::make_gif(s);
  // The image descriptor's width and height (after 13 header bytes, 12 palette bytes,
  // ',' and left/top).
  const std::size_t at = 13 + 12 + 1 + 4;
  // The frame now claims 65535 x 65535 while its data still holds just the 4 indices.
  test::put16(b, at, 65535);
  test::put16(b, at + 2, 65535);
  DecodedImage img;
  ASSERT_EQ(decode(b, ImageType::Gif, img), ImageFailure::None);
  ASSERT_TRUE(img.gif);
  EXPECT_EQ(img.gif->frames[0].width, 65535);
  // The declared width stays on the frame, but only the 4 indices that were decoded are stored.
  EXPECT_EQ(img.gif->frames[0].indices.size(), 4u);
  EXPECT_EQ(px(img, 0, 0), 0xFF000000u | s.global_palette[1]);
  EXPECT_EQ(px(img, 3, 0), 0xFF000000u | s.global_palette[0]);
  // Row 1 of the screen had no data and stays 0.
  EXPECT_EQ(px(img, 0, 1), 0u);
}

// Indices beyond a short palette are opaque black; an image with no palette at all too.
TEST(Gif, IndicesBeyondThePaletteAreBlack) {
  test::GifSpec s;
  s.width = 3;
  s.height = 1;
  test::GifImageSpec im;
  im.width = 3;
  im.height = 1;
  im.local_palette = {0x123456, 0x654321};
  // A minimum code size of 2 lets index 3 be coded although the palette has only two entries.
  im.min_code_size = 2;
  im.indices = {0, 1, 3};
  s.images.push_back(im);
  DecodedImage img;
  ASSERT_EQ(decode(test::make_gif(s), ImageType::Gif, img), ImageFailure::None);
  EXPECT_EQ(px(img, 0, 0), 0xFF123456u);
  EXPECT_EQ(px(img, 1, 0), 0xFF654321u);
  EXPECT_EQ(px(img, 2, 0), 0xFF000000u);
  // With the local palette gone and no global one, even index 0 comes out opaque black.
  s.images[0].local_palette.clear();
  ASSERT_EQ(decode(test::make_gif(s), ImageType::Gif, img), ImageFailure::None);
  EXPECT_EQ(px(img, 0, 0), 0xFF000000u);
}

// A damaged LZW stream keeps the pixels before the damage.
TEST(Gif, BadCodeEndsTheImageThere) {
  // 3-bit codes clear, 1, 6 ("11", the code being defined), 2, then 4-bit code 15, which
  // cannot exist yet (the next free code is 8).
  const Bytes damaged = {0x8C, 0xF5, 0x0F};
  test::GifSpec s;
  s.width = 8;
  // The 8-pixel screen is wider than the four indices the damaged data can produce.
  s.height = 1;
  s.global_palette = grey_palette(4);
  Bytes b = test::make_gif(s);
  b.pop_back();  // the trailer
  // Image descriptor at (0, 0), 8 x 1, no local palette or interlace, then a minimum code size of
  // 2.
  const Bytes descriptor = {',', 0, 0, 0, 0, 8, 0, 1, 0, 0, 2};
  b.insert(b.end(), descriptor.begin(), descriptor.end());
  // One data sub-block of 3 bytes, then the 0 that ends the blocks and the ';' trailer.
  b.push_back(static_cast<std::uint8_t>(damaged.size()));
  b.insert(b.end(), damaged.begin(), damaged.end());
  b.push_back(0);
  b.push_back(';');
  DecodedImage img;
  ASSERT_EQ(decode(b, ImageType::Gif, img), ImageFailure::None);
  // The four indices decoded before the bad code are kept: 1, then "11" from code 6, then 2.
  EXPECT_EQ(img.gif->frames[0].indices, (std::vector<std::uint8_t>{1, 1, 1, 2}));
  EXPECT_EQ(px(img, 3, 0), 0xFF000000u | grey_palette(4)[2]);
  // The pixel after the last decoded index is never drawn and stays 0.
  EXPECT_EQ(px(img, 4, 0), 0u);
}

}  // namespace
}  // namespace tr::graphics
