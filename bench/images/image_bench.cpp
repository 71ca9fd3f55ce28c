// PNG and JPEG loading (decode + transparent fill, as a layer load does) against the bare
// library decoding the same bytes into B, G, R, A rows. Goal: within 1.1x of the library.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTR_BENCH=ON -DTR_TESTS=OFF
//   ninja -C build-bench bench_images && build-bench/bin/bench_images

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <random>

#include "graphics/image_load.h"
#include "tests/support/image_builders.h"

namespace {

using tr::graphics::test::Bytes;

// Both sizes also give the output buffers and the bytes reported, and the bare readers write rows
// kWidth * 4 bytes apart, so the generated files must keep exactly these dimensions.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Picture-like content: smooth gradients with some noise, so that the files compress
// like real game pictures rather than like flat colour.
std::uint32_t sample(int x, int y, int c) {
  // One generator is shared by every call, so the noise depends on call order: each file built
  // afterwards continues the same sequence and gets different noise from the one built before it.
  static std::mt19937 rng(42);
  // Gradient plus a 40-level checker of 40 x 30 cells; e.g. x = 100, y = 60, c = 0 gives 16 + 45 +
  // 0 = 61, then noise of -4..+4 is added and clamped to 0..255.
  const int base = (x * (c + 1) / 6 + y * (3 - c) / 4 + ((x / 40 + y / 30) % 2) * 40) & 255;
  return static_cast<std::uint32_t>(std::clamp(base + static_cast<int>(rng() % 9) - 4, 0, 255));
}

// Files are built once and cached: RGBA in one slot, every other colour type in the other, so the
// first non-RGBA type requested decides that slot's content.
const Bytes& png_file(int colour_type) {
  static Bytes rgba, rgb;
  Bytes& b = colour_type == PNG_COLOR_TYPE_RGB_ALPHA ? rgba : rgb;
  if (b.empty()) {
    tr::graphics::test::PngSpec s;
    s.width = kWidth;
    s.height = kHeight;
    s.colour_type = colour_type;
    // The alpha channel marks 64 x 64 tiles as fully transparent when (x/64 + y/64) % 5 == 0, e.g.
    // tiles (0,0) and (4,1), and opaque otherwise, so the fill step has both kinds of pixel to
    // handle.
    s.sample = [](int x, int y, int c) { return c == 3 ? ((x / 64 + y / 64) % 5 == 0 ? 0u : 255u) : sample(x, y, c); };
    b = tr::graphics::test::make_png(s);
  }
  return b;
}

const Bytes& jpeg_file() {
  static Bytes b;
  if (b.empty()) {
    // Interleaved R, G, B samples, three bytes a pixel, row after row.
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c) samples[(static_cast<std::size_t>(y) * kWidth + x) * 3 + c] = static_cast<std::uint8_t>(sample(x, y, c));
    b = tr::graphics::test::make_jpeg(kWidth, kHeight, 3, samples, 90);
  }
  return b;
}

void load(benchmark::State& state, const Bytes& file, tr::graphics::ImageType type) {
  tr::graphics::DecodedImage img;
  tr::graphics::DecodeOptions options;
  options.fill = true;  // as the load by name asks
  for (auto _ : state) {
    if (tr::graphics::decode_image(file, type, img, options) != tr::graphics::ImageFailure::None) {
      state.SkipWithError("decode");
    }
    // Keeps the decoded buffer observable so the decode is not optimised away.
    benchmark::DoNotOptimize(img.pixels.data.get());
  }
  // Throughput is counted in decoded 4-byte pixels, not compressed bytes, so load and bare rates
  // compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

// libpng's simplified reader straight into B, G, R, A.
void bare_png(benchmark::State& state, const Bytes& file) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(kWidth) * kHeight * 4);
  for (auto _ : state) {
    // A fresh zeroed png_image each pass, so header parsing is timed like in the load path.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, file.data(), file.size());
    image.format = PNG_FORMAT_BGRA;
    // A row stride of 0 lets libpng use the packed stride, width * 4 bytes for BGRA.
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

void bare_jpeg(benchmark::State& state, const Bytes& file) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(kWidth) * kHeight * 4);
  for (auto _ : state) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&d, TRUE);
    // Set after reading the header and before starting decompression so that libjpeg-turbo writes
    // four bytes a pixel straight into the buffer.
    d.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = out.data() + static_cast<std::size_t>(d.output_scanline) * kWidth * 4;
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    // Creating and destroying the decompressor inside the loop keeps its setup cost in every timed
    // pass.
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

// Each Load/Bare pair reads the same cached bytes; the first call builds them before the timed
// loop starts.
void BM_PngRgbaLoad(benchmark::State& s) { load(s, png_file(PNG_COLOR_TYPE_RGB_ALPHA), tr::graphics::ImageType::Png); }
void BM_PngRgbaBare(benchmark::State& s) { bare_png(s, png_file(PNG_COLOR_TYPE_RGB_ALPHA)); }
void BM_PngRgbLoad(benchmark::State& s) { load(s, png_file(PNG_COLOR_TYPE_RGB), tr::graphics::ImageType::Png); }
void BM_PngRgbBare(benchmark::State& s) { bare_png(s, png_file(PNG_COLOR_TYPE_RGB)); }
void BM_JpegLoad(benchmark::State& s) { load(s, jpeg_file(), tr::graphics::ImageType::Jpeg); }
void BM_JpegBare(benchmark::State& s) { bare_jpeg(s, jpeg_file()); }

BENCHMARK(BM_PngRgbaLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRgbaBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRgbLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRgbBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegBare)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
