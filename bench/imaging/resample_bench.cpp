// Bilinear downscale of a 1280 x 720 picture to 640 x 360: LAYERFX's bilinear resampling
// (method 21: scalar reference, SSE2 rows, SSE2 rows in two bands on render workers)
// against pixman's bilinear filter with a scaling transform, composited with SRC. Same
// picture, same run. At this exact factor of 2 our samples fall on whole pixels (pixman
// samples between them); "HalfPixel" shifts the source by half a pixel so that both of our
// interpolation steps run on every pixel, the fair comparison of the arithmetic.
//
//   build-bench/bench/imaging/resample_bench --benchmark_min_time=0.5

#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <pixman.h>

#include "graphics/workers.h"
#include "imaging/fx_geometry.h"

namespace {

constexpr int kSrcW = 1280, kSrcH = 720, kDstW = 640, kDstH = 360;

std::vector<std::uint32_t>& source() {
  static std::vector<std::uint32_t> pixels = [] {
    std::vector<std::uint32_t> p(static_cast<std::size_t>(kSrcW) * kSrcH);
    std::mt19937 rng(1);
    for (auto& v : p) v = rng();
    return p;
  }();
  return pixels;
}

// The whole picture, or (offset) the picture shifted by half a pixel so that every sample
// falls between pixels and both interpolation steps run.
tr::imaging::ResampleRect rect_of(bool offset) {
  const std::int64_t o = offset ? 50 : 0;
  return tr::imaging::ResampleRect{o, o, (kSrcW - 1) * 100 + o, (kSrcH - 1) * 100 + o};
}

void ours(benchmark::State& state, bool simd, int bands, bool offset = false) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(kDstW) * kDstH);
  const tr::imaging::FxImage src{reinterpret_cast<std::uint8_t*>(source().data()), kSrcW, kSrcH};
  const tr::imaging::FxImage dst{reinterpret_cast<std::uint8_t*>(out.data()), kDstW, kDstH};
  const tr::imaging::ResampleRect rect = rect_of(offset);
  tr::graphics::RenderWorkers workers;
  if (bands > 1) workers.start(bands);
  const tr::imaging::BandRunner run = [&](int n, const std::function<void(int)>& job) { workers.run(n, job); };
  for (auto _ : state) {
    tr::imaging::fx_resample(src, rect, dst, tr::imaging::kBilinear, simd, bands, run);
    benchmark::DoNotOptimize(out.data());
  }
  workers.stop();
  state.SetItemsProcessed(state.iterations() * kDstW * kDstH);
}

void BM_LayerFxBilinearScalar(benchmark::State& state) { ours(state, false, 1); }
void BM_LayerFxBilinearSse2(benchmark::State& state) { ours(state, true, 1); }
void BM_LayerFxBilinearSse2TwoBands(benchmark::State& state) { ours(state, true, 2); }
void BM_LayerFxBilinearSse2HalfPixel(benchmark::State& state) { ours(state, true, 1, true); }

void BM_PixmanBilinear(benchmark::State& state) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(kDstW) * kDstH);
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSrcW, kSrcH, source().data(), kSrcW * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kDstW, kDstH, out.data(), kDstW * 4);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(static_cast<double>(kSrcW) / kDstW),
                              pixman_double_to_fixed(static_cast<double>(kSrcH) / kDstH));
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kDstW, kDstH);
    benchmark::DoNotOptimize(out.data());
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  state.SetItemsProcessed(state.iterations() * kDstW * kDstH);
}

BENCHMARK(BM_PixmanBilinear)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayerFxBilinearScalar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayerFxBilinearSse2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayerFxBilinearSse2HalfPixel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayerFxBilinearSse2TwoBands)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
