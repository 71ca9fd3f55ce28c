// The image command's box blur and composition against pixman on the same 1280 x 720
// image, in one run. The blur is measured at radii 1, 8 and 32 to show that its time does
// not depend on the radius (running sums); pixman's reference is its separable-convolution
// filter built as the same (2r + 1)-pixel box (an impulse reconstruction sampled by a box
// of that width). The composition draws a semi-transparent image with fx_compose (source-over
// onto a destination with alpha) against pixman's OVER of a8r8g8b8 onto a8r8g8b8. The
// kernel forms are the ones start-up would choose (TR_DISABLE_SIMD=1 measures the scalar
// ones). After the runs a summary prints each of ours as a ratio of pixman's CPU time.
//
//   fx_bench                                   all benchmarks and the summary
//   fx_bench --benchmark_filter=blur/8         radius 8 only
//   fx_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "graphics/kernels.h"
#include "imaging/fx_kernels.h"

namespace {

constexpr int kW = 1280;
constexpr int kH = 720;

struct Image {
  int w = 0, h = 0;
  std::vector<std::uint32_t> px;
  Image(int w_, int h_) : w(w_), h(h_), px(static_cast<std::size_t>(w_) * h_) {}
  tr::imaging::FxImage view() { return {reinterpret_cast<std::uint8_t*>(px.data()), w, h}; }
  pixman_image_t* pixman() {
    return pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, px.data(), w * 4);
  }
};

/// A picture-like image (gradients with noise); alpha 255 or, when `translucent`, a
/// varying alpha as in a soft-edged character layer.
Image test_image(unsigned seed, bool translucent) {
  Image im(kW, kH);
  std::mt19937 rng(seed);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const std::uint32_t b = (x + (rng() & 15)) & 255, g = (y + (rng() & 15)) & 255, r = (x ^ y) & 255;
      const std::uint32_t a = translucent ? ((x / 4 + y / 3) & 255) : 255;
      im.px[static_cast<std::size_t>(y) * kW + x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  return im;
}

/// CPU seconds per iteration of each benchmark, for the summary (CPU time, because the
/// machines these run on are often shared).
std::map<std::string, double>& timings() {
  static std::map<std::string, double> t;
  return t;
}

class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        timings()[r.benchmark_name()] = r.cpu_accumulated_time / static_cast<double>(r.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

void use_start_up_set() {
  tr::imaging::fx_use_routines(tr::graphics::kernels::select_routines(true, true));
  tr::graphics::kernels::build_blend_tables();
}

void BM_FxBlur(benchmark::State& state, tr::imaging::BlurKind kind) {
  use_start_up_set();
  Image src = test_image(1, true), out(kW, kH);
  const int radius = static_cast<int>(state.range(0));
  for (auto _ : state) {
    tr::imaging::fx_box_blur(src.view(), tr::imaging::FxRect{0, 0, kW - 1, kH - 1}, out.view(), radius, kind, true);
    benchmark::DoNotOptimize(out.px.data());
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

void BM_PixmanBoxBlur(benchmark::State& state) {
  Image src = test_image(1, true), out(kW, kH);
  const int radius = static_cast<int>(state.range(0));
  int n_values = 0;
  const pixman_fixed_t size = pixman_double_to_fixed(2 * radius + 1);
  pixman_fixed_t* params = pixman_filter_create_separable_convolution(
      &n_values, size, size, PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 0, 0);
  pixman_image_t* s = src.pixman();
  pixman_image_t* d = out.pixman();
  pixman_image_set_filter(s, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n_values);
  pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::DoNotOptimize(out.px.data());
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
  pixman_image_unref(s);
  pixman_image_unref(d);
  free(params);
}

void BM_FxCompose(benchmark::State& state) {
  use_start_up_set();
  Image src = test_image(2, true), dst = test_image(3, true);
  for (auto _ : state) {
    tr::imaging::fx_compose(src.view(), 256, dst.view(), 0, 0);
    benchmark::DoNotOptimize(dst.px.data());
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

void BM_PixmanOver(benchmark::State& state) {
  Image src = test_image(2, true), dst = test_image(3, true);
  pixman_image_t* s = src.pixman();
  pixman_image_t* d = dst.pixman();
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::DoNotOptimize(dst.px.data());
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
  pixman_image_unref(s);
  pixman_image_unref(d);
}

void register_all() {
  for (int r : {1, 8, 32}) {
    benchmark::RegisterBenchmark("fx_blur_both", BM_FxBlur, tr::imaging::BlurKind::kBoth)->Arg(r)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("fx_blur_two_pass", BM_FxBlur, tr::imaging::BlurKind::kTwoPass)->Arg(r)->Unit(benchmark::kMillisecond);
    // pixman's convolution costs (2r + 1)^2 taps a pixel (about 20 CPU seconds a pass at
    // radius 32), so it is measured at radii 1 and 8 only.
    if (r <= 8) benchmark::RegisterBenchmark("pixman_box_blur", BM_PixmanBoxBlur)->Arg(r)->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("fx_compose", BM_FxCompose)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("pixman_over", BM_PixmanOver)->Unit(benchmark::kMillisecond);
}

void summary() {
  const auto& t = timings();
  // Names may carry suffixes such as "/iterations:1".
  auto find = [&](const std::string& name) {
    for (auto it = t.begin(); it != t.end(); ++it) {
      if (it->first == name || it->first.rfind(name + "/", 0) == 0) return it;
    }
    return t.end();
  };
  auto ratio = [&](const std::string& ours, const std::string& theirs) {
    const auto a = find(ours), b = find(theirs);
    if (a == t.end() || b == t.end()) return;
    std::printf("  %-24s %8.2f ms   %-22s %9.2f ms   pixman / ours = %.2f\n", ours.c_str(), a->second * 1e3,
                theirs.c_str(), b->second * 1e3, b->second / a->second);
  };
  std::printf("\nSummary (%dx%d, kernel forms: %s):\n", kW, kH,
              tr::graphics::kernels::select_routines(true, true).name);
  for (const char* r : {"1", "8"}) {
    ratio(std::string("fx_blur_both/") + r, std::string("pixman_box_blur/") + r);
    ratio(std::string("fx_blur_two_pass/") + r, std::string("pixman_box_blur/") + r);
  }
  for (const char* kind : {"fx_blur_both/", "fx_blur_two_pass/"}) {
    const auto r1 = find(std::string(kind) + "1"), r32 = find(std::string(kind) + "32");
    if (r1 != t.end() && r32 != t.end()) {
      std::printf("  %-24s radius 32 / radius 1 = %.2f\n", kind, r32->second / r1->second);
    }
  }
  ratio("fx_compose", "pixman_over");
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Recorder reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  summary();
  benchmark::Shutdown();
  return 0;
}
