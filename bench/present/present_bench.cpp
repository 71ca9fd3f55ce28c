// Presentation scaling of a 1280x720 canvas to 1920x1080: the engine's nearest and
// sharpened-bilinear routines (one band, and four bands on threads) against SDL's
// SDL_BlitScaled (nearest) and SDL_SoftStretchLinear (bilinear) on the same pixels.

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <random>
#include <thread>
#include <vector>

#include "graphics/present.h"

namespace {

using tr::graphics::PixelBuffer;

// Both axes scale by the same factor of 1.5 (1280 × 1.5 = 1920, 720 × 1.5 = 1080), so every row
// reports 1920 × 1080 = 2,073,600 output pixels per iteration.
constexpr int kSrcW = 1280, kSrcH = 720, kDstW = 1920, kDstH = 1080;

// Built once, on the first call, and shared by the engine and SDL rows; the generator's fixed seed
// gives the same bytes on every run, and each row is filled as kSrcW × 4 bytes, four per pixel.
PixelBuffer& source() {
  static PixelBuffer b = [] {
    PixelBuffer p;
    p.allocate(kSrcW, kSrcH);
    std::mt19937 rng(1);
    for (int y = 0; y < kSrcH; ++y)
      for (int x = 0; x < kSrcW * 4; ++x) p.row(y)[x] = static_cast<std::uint8_t>(rng());
    return p;
  }();
  return b;
}

void engine_scale(benchmark::State& state, bool bilinear, int bands) {
  PixelBuffer out;
  out.allocate(kDstW, kDstH);
  // Band 0 runs on the calling thread and bands 1 to n − 1 on new threads, all joined before
  // returning; the threads are created inside each timed iteration, so their start-up is measured,
  // and with one band no thread is created.
  tr::graphics::BandRunner threads = [](int n, const std::function<void(int)>& job) {
    std::vector<std::thread> t;
    for (int b = 1; b < n; ++b) t.emplace_back(job, b);
    job(0);
    for (auto& th : t) th.join();
  };
  const PixelBuffer& src = source();
  for (auto _ : state) {
    tr::graphics::scale_image(tr::graphics::view(src), tr::graphics::view(out), bilinear, bands, threads);
    benchmark::DoNotOptimize(out.data.get());
  }
  state.SetItemsProcessed(state.iterations() * kDstW * kDstH);
}

void sdl_scale(benchmark::State& state, bool bilinear) {
  PixelBuffer& src = source();
  // Wraps the shared source pixels in place with a pitch of four bytes per pixel, so SDL reads the
  // same bytes as the engine rows.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(src.data.get(), kSrcW, kSrcH, 32, kSrcW * 4, SDL_PIXELFORMAT_ARGB8888);
  SDL_Surface* d = SDL_CreateRGBSurfaceWithFormat(0, kDstW, kDstH, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
  for (auto _ : state) {
    if (bilinear) SDL_SoftStretchLinear(s, nullptr, d, nullptr);
    else SDL_BlitScaled(s, nullptr, d, nullptr);
    benchmark::DoNotOptimize(d->pixels);
  }
  state.SetItemsProcessed(state.iterations() * kDstW * kDstH);
  SDL_FreeSurface(d);
  SDL_FreeSurface(s);
}

void BM_EngineNearest(benchmark::State& s) { engine_scale(s, false, 1); }
void BM_SdlBlitScaled(benchmark::State& s) { sdl_scale(s, false); }
void BM_EngineBilinear(benchmark::State& s) { engine_scale(s, true, 1); }
void BM_SdlSoftStretchLinear(benchmark::State& s) { sdl_scale(s, true); }
void BM_EngineNearest4Bands(benchmark::State& s) { engine_scale(s, false, 4); }
void BM_EngineBilinear4Bands(benchmark::State& s) { engine_scale(s, true, 4); }

BENCHMARK(BM_EngineNearest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdlBlitScaled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineBilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdlSoftStretchLinear)->Unit(benchmark::kMillisecond);
// Real time for the banded rows, because the main thread's processor time alone would leave out
// the work done on the other threads.
BENCHMARK(BM_EngineNearest4Bands)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineBilinear4Bands)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
