// Saving a 1280 x 720 layer as PNG and JPEG through the engine's writers, against bare
// libpng and libjpeg-turbo on the same pixels with the same settings, in one run. The
// engine's save builds the file in memory and replaces the target atomically (temporary
// file, flush to disk, rename); the bare references write straight into the file with
// stdio, as a program that does not care about half-written files would; their Flushed
// forms also flush the file to the disk before closing it, which is most of what the
// atomic replacement costs. The Encode rows show the writers without the file, to
// separate coding from the disk.

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/image_writers.h"

namespace {

using tr::imaging::ImageView;
using tr::imaging::SaveFormat;

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kPngLevel = 5;      // FILEOP's default
constexpr int kJpegQuality = 90;  // FILEOP's default

// A game screen stand-in: smooth gradients (backgrounds), a band of fine detail (text and
// line art) and a little noise, so that neither coder meets a trivial picture.
const std::vector<std::uint8_t>& screen() {
  static const std::vector<std::uint8_t> pixels = [] {
    std::vector<std::uint8_t> p(static_cast<std::size_t>(kWidth) * kHeight * 4);
    std::uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        seed = seed * 1103515245u + 12345u;
        const int noise = static_cast<int>((seed >> 16) & 7);
        std::uint8_t* q = p.data() + (static_cast<std::size_t>(y) * kWidth + x) * 4;
        const bool detail = y > 500 && y < 680 && ((x / 3 + y / 4) % 5 == 0);
        q[0] = static_cast<std::uint8_t>(detail ? 250 : (x * 200 / kWidth + noise));
        q[1] = static_cast<std::uint8_t>(detail ? 250 : (y * 180 / kHeight + noise));
        q[2] = static_cast<std::uint8_t>(detail ? 250 : ((x + y) * 100 / (kWidth + kHeight) + 60));
        q[3] = 255;
      }
    }
    return p;
  }();
  return pixels;
}

ImageView view() { return {screen().data(), kWidth, kHeight, static_cast<std::size_t>(kWidth) * 4}; }

std::string target(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/tr_save_bench_" + std::to_string(::getpid()) + "_" + name;
}

void BM_PngSave_Engine(benchmark::State& state) {
  const std::string path = target("engine.png");
  for (auto _ : state) {
    if (tr::imaging::save_image(SaveFormat::Png, view(), kPngLevel, path) != tr::imaging::SaveStatus::Ok)
      state.SkipWithError("save failed");
  }
  std::remove(path.c_str());
}

template <bool Flushed>
void BM_PngSave_BareLibpng(benchmark::State& state) {
  const std::string path = target("bare.png");
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
      state.SkipWithError("libpng error");
      png_destroy_write_struct(&png, &info);
      std::fclose(f);
      break;
    }
    png_init_io(png, f);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_compression_level(png, kPngLevel);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_gAMA_fixed(png, info, 45455);
    png_write_info(png, info);
    png_set_bgr(png);
    for (int y = 0; y < kHeight; ++y) png_write_row(png, screen().data() + static_cast<std::size_t>(y) * kWidth * 4);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (Flushed) {
      std::fflush(f);
      ::fsync(::fileno(f));
    }
    std::fclose(f);
  }
  std::remove(path.c_str());
}

void BM_PngEncode_Engine(benchmark::State& state) {
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    tr::imaging::encode_png(view(), kPngLevel, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}

void BM_JpegSave_Engine(benchmark::State& state) {
  const std::string path = target("engine.jpg");
  for (auto _ : state) {
    if (tr::imaging::save_image(SaveFormat::Jpeg, view(), kJpegQuality, path) != tr::imaging::SaveStatus::Ok)
      state.SkipWithError("save failed");
  }
  std::remove(path.c_str());
}

template <bool Flushed>
void BM_JpegSave_BareLibjpeg(benchmark::State& state) {
  const std::string path = target("bare.jpg");
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = 4;
    c.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, kJpegQuality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      JSAMPROW row = const_cast<JSAMPROW>(screen().data() + static_cast<std::size_t>(c.next_scanline) * kWidth * 4);
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    if (Flushed) {
      std::fflush(f);
      ::fsync(::fileno(f));
    }
    std::fclose(f);
  }
  std::remove(path.c_str());
}

void BM_JpegEncode_Engine(benchmark::State& state) {
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    tr::imaging::encode_jpeg(view(), kJpegQuality, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}

BENCHMARK(BM_PngSave_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngSave_BareLibpng<false>)->Name("BM_PngSave_BareLibpng")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngSave_BareLibpng<true>)->Name("BM_PngSave_BareLibpngFlushed")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncode_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegSave_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegSave_BareLibjpeg<false>)->Name("BM_JpegSave_BareLibjpeg")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegSave_BareLibjpeg<true>)->Name("BM_JpegSave_BareLibjpegFlushed")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegEncode_Engine)->Unit(benchmark::kMillisecond);

}  // namespace
