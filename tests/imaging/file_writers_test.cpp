// The image writers on small hand-made images: the BMP layout byte for byte, every format
// read back by our own decoders, the clamping and defaults of the quality argument, the
// ending rule, and failures that leave no half file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/image_load.h"
#include "imaging/image_writers.h"
#include "platform/files.h"
#include "tests/support/project_fixture.h"

namespace tr::imaging {
namespace {

namespace fs = std::filesystem;

// A W x H picture in B, G, R, A with a distinct value in every byte.
struct Picture {
  std::int32_t width, height;
  std::vector<std::uint8_t> bgra;
  ImageView view() const { return {bgra.data(), width, height, static_cast<std::size_t>(width) * 4}; }
  const std::uint8_t* at(std::int32_t x, std::int32_t y) const { return bgra.data() + (y * width + x) * 4; }
};

Picture pattern(std::int32_t w, std::int32_t h, bool opaque) {
  Picture p{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      std::uint8_t* q = p.bgra.data() + (y * w + x) * 4;
      q[0] = static_cast<std::uint8_t>(x * 37 + y * 11 + 1);
      q[1] = static_cast<std::uint8_t>(x * 5 + y * 53 + 2);
      q[2] = static_cast<std::uint8_t>(x * 91 + y * 7 + 3);
      q[3] = opaque ? 255 : static_cast<std::uint8_t>(x * 29 + y * 71);
    }
  }
  return p;
}

// A smooth picture (what lossy coders are made for): gentle ramps around mid-grey.
Picture smooth(std::int32_t w, std::int32_t h) {
  Picture p{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      std::uint8_t* q = p.bgra.data() + (y * w + x) * 4;
      q[0] = static_cast<std::uint8_t>(64 + x * 4);
      q[1] = static_cast<std::uint8_t>(96 + y * 3);
      q[2] = static_cast<std::uint8_t>(128 + (x + y));
      q[3] = 255;
    }
  }
  return p;
}

graphics::DecodedImage decode(const std::vector<std::uint8_t>& file, graphics::ImageType type) {
  graphics::DecodedImage out;
  EXPECT_EQ(graphics::decode_image(file, type, out), graphics::ImageFailure::None);
  return out;
}

// Largest difference of B, G and R (and A when asked) between a picture and a decode.
int max_difference(const Picture& p, const graphics::DecodedImage& d, bool with_alpha) {
  int worst = 0;
  for (std::int32_t y = 0; y < p.height; ++y) {
    for (std::int32_t x = 0; x < p.width; ++x) {
      const std::uint8_t* a = p.at(x, y);
      const std::uint8_t* b = d.pixels.row(y) + x * 4;
      for (int c = 0; c < (with_alpha ? 4 : 3); ++c) worst = std::max(worst, std::abs(a[c] - b[c]));
    }
  }
  return worst;
}

std::uint32_t le32(const std::vector<std::uint8_t>& f, std::size_t at) {
  return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (std::uint32_t{f[at + 3]} << 24);
}
std::uint16_t le16(const std::vector<std::uint8_t>& f, std::size_t at) {
  return static_cast<std::uint16_t>(f[at] | (f[at + 1] << 8));
}

TEST(ImageWriters, BmpOfThreeByTwoHasPaddedBottomUpRows) {
  const Picture p = pattern(3, 2, false);
  std::vector<std::uint8_t> f;
  ASSERT_TRUE(encode_bmp(p.view(), f));
  ASSERT_EQ(f.size(), 54u + 24u);  // two rows of 9 data bytes and 3 pad bytes
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[1], 'M');
  struct Field {
    std::size_t offset;
    int width;
    std::uint32_t value;
  } fields[] = {
      {2, 4, 78}, {6, 4, 0}, {10, 4, 54}, {14, 4, 40}, {18, 4, 3}, {22, 4, 2}, {26, 2, 1}, {28, 2, 24},
      {30, 4, 0}, {34, 4, 0}, {38, 4, 0}, {42, 4, 0}, {46, 4, 0}, {50, 4, 0},
  };
  for (const Field& fd : fields) {
    SCOPED_TRACE(fd.offset);
    EXPECT_EQ(fd.width == 4 ? le32(f, fd.offset) : le16(f, fd.offset), fd.value);
  }
  // File row 0 is the picture's bottom row; A is dropped; the pads are zero.
  for (int file_row = 0; file_row < 2; ++file_row) {
    const std::size_t base = 54 + file_row * 12;
    for (int x = 0; x < 3; ++x) {
      const std::uint8_t* src = p.at(x, 1 - file_row);
      for (int c = 0; c < 3; ++c) EXPECT_EQ(f[base + x * 3 + c], src[c]) << file_row << "," << x << "," << c;
    }
    for (int pad = 9; pad < 12; ++pad) EXPECT_EQ(f[base + pad], 0);
  }
}

TEST(ImageWriters, LosslessFormatsReadBackExactly) {
  struct Case {
    const char* what;
    SaveFormat format;
    int quality;
    graphics::ImageType type;
    bool alpha_kept;  // false: the reader gives A = 255 (24-bit BMP)
  } cases[] = {
      {"BMP", SaveFormat::Bmp, 0, graphics::ImageType::Bmp, false},
      {"PNG level 0", SaveFormat::Png, 0, graphics::ImageType::Png, true},
      {"PNG level 9", SaveFormat::Png, 9, graphics::ImageType::Png, true},
      {"WebP lossless", SaveFormat::Webp, kWebpLossless, graphics::ImageType::Webp, true},
  };
  // Odd widths exercise row padding; A = 0 pixels keep their colour in every format.
  for (const Picture& p : {pattern(5, 3, false), pattern(1, 1, false), pattern(7, 4, true)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(p.width) + "x" + std::to_string(p.height));
      std::vector<std::uint8_t> f;
      switch (c.format) {
        case SaveFormat::Bmp: ASSERT_TRUE(encode_bmp(p.view(), f)); break;
        case SaveFormat::Png: ASSERT_TRUE(encode_png(p.view(), c.quality, f)); break;
        case SaveFormat::Webp: ASSERT_TRUE(encode_webp(p.view(), c.quality, f)); break;
        case SaveFormat::Jpeg: FAIL();
      }
      const graphics::DecodedImage d = decode(f, c.type);
      ASSERT_EQ(d.width, p.width);
      ASSERT_EQ(d.height, p.height);
      EXPECT_EQ(max_difference(p, d, c.alpha_kept), 0);
      if (!c.alpha_kept) {
        for (std::int32_t y = 0; y < p.height; ++y)
          for (std::int32_t x = 0; x < p.width; ++x) EXPECT_EQ(d.pixels.row(y)[x * 4 + 3], 255);
      }
    }
  }
}

TEST(ImageWriters, PngHeaderIsEightBitRgbaWithGamma) {
  const Picture p = pattern(4, 2, false);
  std::vector<std::uint8_t> f;
  ASSERT_TRUE(encode_png(p.view(), 5, f));
  // IHDR follows the signature: length, "IHDR", width, height, depth, colour type, ...
  EXPECT_EQ(std::string(f.begin() + 12, f.begin() + 16), "IHDR");
  EXPECT_EQ(f[24], 8);
  EXPECT_EQ(f[25], 6);
  EXPECT_EQ(f[28], 0);  // not interlaced
  const std::string s(f.begin(), f.end());
  const std::size_t gama = s.find("gAMA");
  ASSERT_NE(gama, std::string::npos);
  EXPECT_EQ((std::uint32_t{f[gama + 4]} << 24) | (f[gama + 5] << 16) | (f[gama + 6] << 8) | f[gama + 7], 45455u);
}

TEST(ImageWriters, LossyFormatsStayCloseAndFollowTheirQuality) {
  const Picture p = smooth(32, 24);
  struct Case {
    const char* what;
    SaveFormat format;
    graphics::ImageType type;
    int high, low;
    int tolerance;  // largest channel difference allowed at the high quality
  } cases[] = {
      {"JPEG", SaveFormat::Jpeg, graphics::ImageType::Jpeg, 95, 5, 6},
      {"WebP", SaveFormat::Webp, graphics::ImageType::Webp, 95, 5, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> high, low;
    auto encode = [&](int q, std::vector<std::uint8_t>& out) {
      return c.format == SaveFormat::Jpeg ? encode_jpeg(p.view(), q, out) : encode_webp(p.view(), q, out);
    };
    ASSERT_TRUE(encode(c.high, high));
    ASSERT_TRUE(encode(c.low, low));
    const graphics::DecodedImage dh = decode(high, c.type);
    const graphics::DecodedImage dl = decode(low, c.type);
    ASSERT_EQ(dh.width, p.width);
    ASSERT_EQ(dh.height, p.height);
    EXPECT_LE(max_difference(p, dh, false), c.tolerance);
    EXPECT_LT(low.size(), high.size());
    EXPECT_GE(max_difference(p, dl, false), max_difference(p, dh, false));
  }
}

TEST(ImageWriters, QualityIsClampedPerFormatWithItsDefault) {
  struct Case {
    SaveFormat format;
    std::optional<std::int64_t> requested;
    int expected;
  } cases[] = {
      {SaveFormat::Png, std::nullopt, 5}, {SaveFormat::Png, -3, 0},      {SaveFormat::Png, 12, 9},
      {SaveFormat::Png, 7, 7},            {SaveFormat::Jpeg, std::nullopt, 90}, {SaveFormat::Jpeg, 0, 1},
      {SaveFormat::Jpeg, 250, 100},       {SaveFormat::Jpeg, 55, 55},    {SaveFormat::Webp, std::nullopt, 90},
      {SaveFormat::Webp, 101, 101},       {SaveFormat::Webp, 150, 101},  {SaveFormat::Webp, -1, 0},
      {SaveFormat::Bmp, 50, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(extension_of(c.format)) + " " + (c.requested ? std::to_string(*c.requested) : "none"));
    EXPECT_EQ(effective_quality(c.format, c.requested), c.expected);
  }
}

TEST(ImageWriters, EndingIsAppendedOnlyWhenMissing) {
  struct Case {
    const char* path;
    SaveFormat format;
    const char* expected;
  } cases[] = {
      {"shot", SaveFormat::Jpeg, "shot.jpg"},          {"shot.jpg", SaveFormat::Jpeg, "shot.jpg"},
      {"shot.JPG", SaveFormat::Jpeg, "shot.JPG"},      {"shot.png", SaveFormat::Jpeg, "shot.png.jpg"},
      {"a\\b.webp", SaveFormat::Webp, "a\\b.webp"},    {"pic", SaveFormat::Bmp, "pic.bmp"},
      {"", SaveFormat::Png, ".png"},                   {"webp", SaveFormat::Webp, "webp.webp"},
  };
  for (const Case& c : cases) EXPECT_EQ(with_extension(c.path, c.format), c.expected) << c.path;
}

TEST(ImageWriters, FailedSavesLeaveNoHalfFile) {
  tr::test::TempDir dir("tr_writers");
  const std::string folder = dir.path().string();
  // A libpng error (an image wider than libpng writes) fails the encode: the old file
  // stays as it was and nothing else appears in the folder.
  const std::string old_path = folder + "/old.png";
  platform::write_file_atomic(old_path, std::vector<std::uint8_t>{'o', 'l', 'd'});
  std::vector<std::uint8_t> wide(std::size_t{1000001} * 4, 0x7F);
  const ImageView too_wide{wide.data(), 1000001, 1, wide.size()};
  std::string detail;
  std::vector<std::uint8_t> f;
  EXPECT_FALSE(encode_png(too_wide, 5, f, &detail));
  EXPECT_FALSE(detail.empty());
  EXPECT_TRUE(f.empty());
  EXPECT_EQ(save_image(SaveFormat::Png, too_wide, 5, old_path, &detail), SaveStatus::EncodeFailed);
  EXPECT_EQ(platform::read_file(old_path), (std::vector<std::uint8_t>{'o', 'l', 'd'}));

  // A target whose folder is a regular file cannot be written (also as root).
  const Picture p = pattern(2, 2, true);
  for (SaveFormat format : {SaveFormat::Bmp, SaveFormat::Png, SaveFormat::Jpeg, SaveFormat::Webp}) {
    SCOPED_TRACE(std::string(extension_of(format)));
    const std::string target = old_path + "/shot" + std::string(extension_of(format));
    EXPECT_EQ(save_image(format, p.view(), effective_quality(format, std::nullopt), target, &detail),
              SaveStatus::CannotWrite);
  }
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);

  // A save over an existing file replaces it whole.
  ASSERT_EQ(save_image(SaveFormat::Bmp, p.view(), 0, old_path, &detail), SaveStatus::Ok) << detail;
  EXPECT_EQ(platform::read_file(old_path)->size(), 54u + 2 * 8);
}

}  // namespace
}  // namespace tr::imaging
