// trframes: builds a layer frame file (for LAYERFRAME) from PNG images, one frame each,
// in the order given. Colour goes into a JPEG image; when any image has an alpha channel,
// every frame also gets a greyscale JPEG of its alpha (255 for images without one) and the
// file is marked as having alpha.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/frame_file.h"
#include "graphics/image_load.h"

namespace {

// Printed on every usage error, which exits with status 2; errors reading, decoding, encoding or
// writing exit with status 1 instead.
constexpr const char* kUsage =
    "usage: trframes [--quality N] [--values A,B,C] [--alpha-word N] OUT FRAME.png...\n"
    "\n"
    "Builds a frame file OUT from the PNG images, one frame each, in order.\n"
    "  --quality N     JPEG quality 1..100 (default 90)\n"
    "  --values A,B,C  the three values LAYERFRAMEINFO reports (default 0,0,0)\n"
    "  --alpha-word N  the header's alpha word (default: 1 when any image has alpha,\n"
    "                  else 0; 1 gives the layer its alpha flag)\n";

// Reads the whole file in binary mode into out. It returns false only when the file cannot be
// opened, so an empty file gives true and an empty vector.
bool read_file(const std::string& path, std::vector<std::uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tr::graphics;
  int quality = 90;
  FrameFileHeader header;
  bool alpha_word_given = false;
  int i = 1;
  // Options are taken while arguments start with "--", and the first other argument is OUT. Every
  // option takes a value, so an option standing last with no value after it is a usage error.
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    const std::string opt = argv[i];
    if (i + 1 >= argc) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    const char* v = argv[++i];
    if (opt == "--quality") {
      quality = std::atoi(v);
    } else if (opt == "--values") {
      // All three numbers must parse: "3,0,12" fills the three header values, while "3,0" stops
      // the tool with status 2.
      if (std::sscanf(v, "%d,%d,%d", &header.value_a, &header.value_b, &header.value_c) != 3) {
        std::fprintf(stderr, "trframes: --values needs A,B,C\n");
        return 2;
      }
    } else if (opt == "--alpha-word") {
      header.alpha_word = std::atoi(v);
      // Remembers that the word was set by hand, so the default chosen from the images further
      // down does not replace it.
      alpha_word_given = true;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (argc - i < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string out_path = argv[i++];
  std::vector<DecodedImage> images;
  bool any_alpha = false;
  // Every image is decoded before any is encoded, because whether frames get an alpha JPEG depends
  // on all of them. One image with alpha among ten gives all ten frames an alpha image.
  for (; i < argc; ++i) {
    std::vector<std::uint8_t> bytes;
    if (!read_file(argv[i], bytes)) {
      std::fprintf(stderr, "trframes: cannot read %s\n", argv[i]);
      return 1;
    }
    DecodedImage img;
    // The name must say PNG and the bytes must decode as PNG; either failure stops the tool before
    // anything is written.
    if (image_type_of(argv[i]) != ImageType::Png || decode_image(bytes, ImageType::Png, img) != ImageFailure::None) {
      std::fprintf(stderr, "trframes: %s is not a PNG image\n", argv[i]);
      return 1;
    }
    any_alpha = any_alpha || img.has_alpha;
    images.push_back(std::move(img));
  }
  if (!alpha_word_given) header.alpha_word = any_alpha ? 1 : 0;
  std::vector<FrameImages> frames;
  for (DecodedImage& img : images) {
    FrameImages f;
    f.colour = encode_jpeg_colour(img.pixels, quality);
    if (any_alpha) {
      if (!img.has_alpha) {
        // Pixels are four bytes each with alpha last. Setting that byte to 255 makes an image
        // without alpha fully opaque in its alpha JPEG.
        for (std::int32_t y = 0; y < img.pixels.height; ++y)
          for (std::int32_t x = 0; x < img.pixels.width; ++x) img.pixels.row(y)[x * 4 + 3] = 255;
      }
      f.alpha = encode_jpeg_alpha(img.pixels, quality);
    }
    // An empty result from either encoder counts as failure, and OUT is then never created.
    if (f.colour.empty() || (any_alpha && f.alpha.empty())) {
      std::fprintf(stderr, "trframes: cannot encode a frame\n");
      return 1;
    }
    frames.push_back(std::move(f));
  }
  const std::vector<std::uint8_t> file = write_frame_file(frames, header);
  std::ofstream out(out_path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  // A stream that failed to open also fails the write, so this one check covers both opening and
  // writing.
  if (!out) {
    std::fprintf(stderr, "trframes: cannot write %s\n", out_path.c_str());
    return 1;
  }
  std::printf("%s: %zu frames%s\n", out_path.c_str(), frames.size(), any_alpha ? " with alpha" : "");
  return 0;
}
