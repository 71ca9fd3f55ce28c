// Pixel kernel benchmarks. Every figure is quoted against a reference measured in the same
// run: memcpy of the same rows (the bandwidth limit) and pixman's nearest operation. The
// routine set is the one start-up would choose (TR_DISABLE_SIMD=1 measures the scalar set).
// After the runs a summary prints each kernel's rate as a ratio of its references.
//
//   graphics_bench                                  all benchmarks and the summary
//   graphics_bench --benchmark_filter=scene         the 1920x1080 scene only
//   graphics_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//                                                   medians of five runs (a loaded machine)

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "graphics/kernels.h"

namespace k = tr::graphics::kernels;

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;

const k::Routines& set() {
  static const k::Routines& r = k::select_routines(true, true);
  return r;
}

/// A W x H image of 32-bit pixels (B, G, R, A in memory; a8r8g8b8 for pixman).
struct Image {
  int w = 0, h = 0;
  std::vector<std::uint32_t> px;
  Image(int w_, int h_) : w(w_), h(h_), px(static_cast<std::size_t>(w_) * h_ + 1) {}
  std::uint8_t* row(int y) { return reinterpret_cast<std::uint8_t*>(px.data() + static_cast<std::size_t>(y) * w); }
  std::size_t stride() const { return static_cast<std::size_t>(w) * 4; }
};

Image opaque_image(int w, int h, unsigned seed) {
  Image im(w, h);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint32_t b = (x + (rng() & 15)) & 255, g = (y + (rng() & 15)) & 255, r = (x ^ y) & 255;
      im.px[static_cast<std::size_t>(y) * w + x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  }
  return im;
}

/// Character sprites: an opaque ellipse per 960-pixel column block with a 4-pixel soft edge,
/// transparent (the engine's 0x00808080 fill) around it.
Image sprite_image(int w, int h, unsigned seed) {
  Image im = opaque_image(w, h, seed);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double cx = (x % 960) - 480.0, cy = y - 540.0;
      const double r = std::sqrt(cx * cx / (380.0 * 380.0) + cy * cy / (520.0 * 520.0));
      const double edge = (1.0 - r) * 400.0;  // about pixels inside the rim
      std::uint32_t& p = im.px[static_cast<std::size_t>(y) * w + x];
      if (edge <= 0) {
        p = 0x00808080u;
      } else if (edge < 4) {
        p = (p & 0x00FFFFFFu) | static_cast<std::uint32_t>(edge * 63.75) << 24;
      }
    }
  }
  return im;
}

/// The same image premultiplied, as pixman expects.
Image premultiplied(const Image& in) {
  Image out = in;
  for (auto& p : out.px) {
    const std::uint32_t a = p >> 24;
    std::uint32_t q = a << 24;
    for (int c = 0; c < 3; ++c) q |= (((p >> (8 * c)) & 255) * a / 255) << (8 * c);
    p = q;
  }
  return out;
}

pixman_image_t* wrap(Image& im) {
  return pixman_image_create_bits(PIXMAN_a8r8g8b8, im.w, im.h, im.px.data(), static_cast<int>(im.stride()));
}

struct Frames {
  Image bg = opaque_image(kW, kH, 1);
  Image sprite = sprite_image(kW, kH, 2);
  Image sprite_pm = premultiplied(sprite);
  Image rule = opaque_image(kW, kH, 3);
  Image dst = opaque_image(kW, kH, 4);
};

Frames& frames() {
  static Frames f;
  return f;
}

// -----------------------------------------------------------------------------------------
// Row kernels

void BM_memcpy(benchmark::State& state) {
  Frames& f = frames();
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y) std::memcpy(f.dst.row(y), f.bg.row(y), f.dst.stride());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_memcpy)->Name("memcpy");

/// A blend kernel over a whole frame, row by row. The source of kinds 103 and 104 is the
/// sprite sheet (transparent, opaque and soft-edged pixels), of 101 and 102 an opaque image.
void BM_kernel(benchmark::State& state, int kind, int mode, int alpha) {
  Frames& f = frames();
  Image& src = (kind == k::kJobAlpha || kind == k::kJobAlphaRule) ? f.sprite : f.bg;
  k::RuleWeights weights;
  k::build_rule_weights(weights, 128, 64, alpha);
  k::BlendArgs args;
  args.alpha = alpha;
  args.weights = &weights;
  const k::BlendKernel kernel = k::blend_kernel(set(), kind, mode, alpha);
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y) kernel(f.dst.row(y), src.row(y), f.rule.row(y), args, f.dst.stride());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

/// A routine slot over a whole frame.
void BM_slot(benchmark::State& state, const std::function<void(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::size_t)>& fn,
             bool sprite) {
  Frames& f = frames();
  Image& src = sprite ? f.sprite : f.bg;
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y) {
      fn(f.dst.row(y), src.row(y), f.rule.row(y), f.dst.stride());
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

/// pixman_image_composite32 of a whole frame.
void BM_pixman(benchmark::State& state, pixman_op_t op, bool sprite) {
  Frames& f = frames();
  pixman_image_t* src = wrap(sprite ? f.sprite_pm : f.bg);
  pixman_image_t* dst = wrap(f.dst);
  for (auto _ : state) {
    pixman_image_composite32(op, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

void register_kernels() {
  static const char* kKind[] = {"opaque", "opaque_rule", "alpha", "alpha_rule"};
  for (int kind = 101; kind <= 104; ++kind) {
    for (int mode = 0; mode < k::kBlendModeCount; ++mode) {
      for (int alpha : {256, 128}) {
        if ((kind == 102 || kind == 104) && alpha != 256) continue;
        const std::string name = std::string("kernel/") + kKind[kind - 101] + "/mode" + std::to_string(mode) +
                                 "/a" + std::to_string(alpha);
        benchmark::RegisterBenchmark(name.c_str(), BM_kernel, kind, mode, alpha);
      }
    }
  }
  using S = const std::uint8_t*;
  const auto& r = set();
  auto slot = [](const char* name, auto fn, bool sprite) {
    benchmark::RegisterBenchmark(name, BM_slot, std::function<void(std::uint8_t*, S, S, std::size_t)>(fn), sprite);
  };
  slot("slot/fill32", [&r](std::uint8_t* d, S, S, std::size_t n) { r.fill32(d, n, 0xFF336699u); }, false);
  slot("slot/zero", [&r](std::uint8_t* d, S, S, std::size_t n) { r.zero(d, n); }, false);
  slot("slot/add", [&r](std::uint8_t* d, S s, S, std::size_t n) { r.add(d, s, n); }, false);
  slot("slot/copy", [&r](std::uint8_t* d, S s, S, std::size_t n) { r.copy(d, s, n); }, false);
  slot("slot/cross_fade", [&r](std::uint8_t* d, S s, S b, std::size_t n) { r.cross_fade(d, s, b, 100, n); }, false);
  slot("slot/box_average", [&r](std::uint8_t* d, S s, S, std::size_t n) { r.box_average(d, s, n / 2, n / 2); }, false);
  slot("slot/over", [&r](std::uint8_t* d, S s, S, std::size_t n) { r.over(d, s, n); }, true);
  slot("slot/over_alpha", [&r](std::uint8_t* d, S s, S, std::size_t n) { r.over_alpha(d, s, 200, n); }, true);
  slot("slot/over_scaled_dst", [&r](std::uint8_t* d, S s, S, std::size_t n) { r.over_scaled_dst(d, s, 200, n); }, true);
  slot("slot/over_two_factor", [&r](std::uint8_t* d, S s, S, std::size_t n) { r.over_two_factor(d, s, 200, 150, n); }, true);

  benchmark::RegisterBenchmark("pixman/SRC", BM_pixman, PIXMAN_OP_SRC, false);
  benchmark::RegisterBenchmark("pixman/OVER", BM_pixman, PIXMAN_OP_OVER, true);
  benchmark::RegisterBenchmark("pixman/ADD", BM_pixman, PIXMAN_OP_ADD, false);
  benchmark::RegisterBenchmark("pixman/MULTIPLY", BM_pixman, PIXMAN_OP_MULTIPLY, false);
  benchmark::RegisterBenchmark("pixman/SCREEN", BM_pixman, PIXMAN_OP_SCREEN, false);
  // With the sprite sheet as source: the counterparts of the kinds with per-pixel alpha
  benchmark::RegisterBenchmark("pixman/ADD_alpha", BM_pixman, PIXMAN_OP_ADD, true);
  benchmark::RegisterBenchmark("pixman/MULTIPLY_alpha", BM_pixman, PIXMAN_OP_MULTIPLY, true);
  benchmark::RegisterBenchmark("pixman/SCREEN_alpha", BM_pixman, PIXMAN_OP_SCREEN, true);
}

// -----------------------------------------------------------------------------------------
// Scene: opaque background, three half-screen characters with per-pixel alpha, a message
// window at alpha 200; the whole frame dirty.

struct Scene {
  Image bg = opaque_image(kW, kH, 11);
  Image chr = sprite_image(kW / 2, kH, 12);
  Image chr_pm = premultiplied(chr);
  Image window = opaque_image(kW, 300, 13);
  Image canvas = Image(kW, kH);
};

Scene& scene() {
  static Scene s;
  return s;
}

/// One layer of the scene drawn into rows [y0, y1) of the canvas.
struct Blit {
  Image* src;
  int x, y;
  int kind, alpha;
};

std::vector<Blit> scene_blits(Scene& s) {
  return {{&s.bg, 0, 0, k::kJobOpaque, 256},
          {&s.chr, 0, 0, k::kJobAlpha, 256},
          {&s.chr, kW / 4, 0, k::kJobAlpha, 256},
          {&s.chr, kW / 2, 0, k::kJobAlpha, 256},
          {&s.window, 0, kH - 300, k::kJobOpaque, 200}};
}

void draw_band(Scene& s, const Blit& b, int band, int bands) {
  const int h = b.src->h;
  const int from = band * h / bands, to = (band + 1) * h / bands;
  k::BlendArgs args;
  args.alpha = b.alpha;
  const k::BlendKernel kernel = k::blend_kernel(set(), b.kind, 0, b.alpha);
  for (int y = from; y < to; ++y) {
    kernel(s.canvas.row(b.y + y) + static_cast<std::size_t>(b.x) * 4, b.src->row(y), nullptr, args,
           b.src->stride());
  }
}

void BM_scene(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  Scene& s = scene();
  const std::vector<Blit> blits = scene_blits(s);
  // Workers 1.. wait at the barrier for each blit, draw their band, meet again: the same
  // hand-over as the engine's bands (every band of a blit ends before the next blit).
  std::barrier sync(threads);
  const Blit* current = nullptr;
  bool quit = false;
  std::vector<std::thread> workers;
  for (int t = 1; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (;;) {
        sync.arrive_and_wait();
        if (quit) return;
        draw_band(s, *current, t, threads);
        sync.arrive_and_wait();
      }
    });
  }
  for (auto _ : state) {
    for (const Blit& b : blits) {
      current = &b;
      sync.arrive_and_wait();
      draw_band(s, b, 0, threads);
      sync.arrive_and_wait();
    }
    benchmark::ClobberMemory();
  }
  quit = true;
  sync.arrive_and_wait();
  for (auto& w : workers) w.join();
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_scene)->Name("scene/kernels")->Arg(1)->Arg(2)->UseRealTime();

void BM_scene_pixman(benchmark::State& state) {
  Scene& s = scene();
  pixman_image_t* bg = wrap(s.bg);
  pixman_image_t* chr = wrap(s.chr_pm);
  pixman_image_t* window = wrap(s.window);
  pixman_image_t* canvas = wrap(s.canvas);
  const pixman_color_t alpha200 = {0, 0, 0, 200 * 257};
  pixman_image_t* mask = pixman_image_create_solid_fill(&alpha200);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, bg, nullptr, canvas, 0, 0, 0, 0, 0, 0, kW, kH);
    for (int x : {0, kW / 4, kW / 2}) {
      pixman_image_composite32(PIXMAN_OP_OVER, chr, nullptr, canvas, 0, 0, 0, 0, x, 0, kW / 2, kH);
    }
    pixman_image_composite32(PIXMAN_OP_OVER, window, mask, canvas, 0, 0, 0, 0, 0, kH - 300, kW, 300);
    benchmark::ClobberMemory();
  }
  for (pixman_image_t* im : {bg, chr, window, canvas, mask}) pixman_image_unref(im);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_scene_pixman)->Name("scene/pixman")->UseRealTime();

/// The scene on a loaded machine: each round draws one frame with pixman, with our kernels
/// on one thread and on two, back to back, and the fastest frame of each is kept, which
/// filters out rounds in which the process lost its processor. Counters: the best frame
/// times in ms and pixman's best time over ours.
void BM_scene_paired(benchmark::State& state) {
  Scene& s = scene();
  const std::vector<Blit> blits = scene_blits(s);
  pixman_image_t* bg = wrap(s.bg);
  pixman_image_t* chr = wrap(s.chr_pm);
  pixman_image_t* window = wrap(s.window);
  pixman_image_t* canvas = wrap(s.canvas);
  const pixman_color_t alpha200 = {0, 0, 0, 200 * 257};
  pixman_image_t* mask = pixman_image_create_solid_fill(&alpha200);
  std::barrier sync(2);
  const Blit* current = nullptr;
  bool quit = false;
  std::thread worker([&] {
    for (;;) {
      sync.arrive_and_wait();
      if (quit) return;
      draw_band(s, *current, 1, 2);
      sync.arrive_and_wait();
    }
  });
  using Clock = std::chrono::steady_clock;
  double best_pixman = 1e9, best_one = 1e9, best_two = 1e9;
  auto ms = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
  for (auto _ : state) {
    auto t0 = Clock::now();
    pixman_image_composite32(PIXMAN_OP_SRC, bg, nullptr, canvas, 0, 0, 0, 0, 0, 0, kW, kH);
    for (int x : {0, kW / 4, kW / 2}) {
      pixman_image_composite32(PIXMAN_OP_OVER, chr, nullptr, canvas, 0, 0, 0, 0, x, 0, kW / 2, kH);
    }
    pixman_image_composite32(PIXMAN_OP_OVER, window, mask, canvas, 0, 0, 0, 0, 0, kH - 300, kW, 300);
    auto t1 = Clock::now();
    for (const Blit& b : blits) draw_band(s, b, 0, 1);
    auto t2 = Clock::now();
    for (const Blit& b : blits) {
      current = &b;
      sync.arrive_and_wait();
      draw_band(s, b, 0, 2);
      sync.arrive_and_wait();
    }
    auto t3 = Clock::now();
    best_pixman = std::min(best_pixman, ms(t0, t1));
    best_one = std::min(best_one, ms(t1, t2));
    best_two = std::min(best_two, ms(t2, t3));
    benchmark::ClobberMemory();
  }
  quit = true;
  sync.arrive_and_wait();
  worker.join();
  for (pixman_image_t* im : {bg, chr, window, canvas, mask}) pixman_image_unref(im);
  state.counters["pixman_ms"] = best_pixman;
  state.counters["ours1_ms"] = best_one;
  state.counters["ours2_ms"] = best_two;
  state.counters["speedup1"] = best_pixman / best_one;
  state.counters["speedup2"] = best_pixman / best_two;
}
BENCHMARK(BM_scene_paired)->Name("scene/paired")->Iterations(200)->UseRealTime();

// -----------------------------------------------------------------------------------------
// Summary: ratios against the references of the same run

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With --benchmark_repetitions the median is quoted, else the single run
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type != Run::RT_Iteration && !median) continue;
      auto it = r.counters.find("items_per_second");
      if (it == r.counters.end()) continue;
      std::string name = r.run_name.str();
      if (median || !rate.count(name)) rate[name] = it->second.value / 1e6;
    }
  }
  std::map<std::string, double> rate;  // Mpixels/s
};

double find(const std::map<std::string, double>& m, const std::string& prefix) {
  for (const auto& [name, v] : m) {
    if (name.rfind(prefix, 0) == 0) return v;
  }
  return 0;
}

void summary(const std::map<std::string, double>& rate) {
  const double mem = find(rate, "memcpy");
  // Nearest pixman operation of each kernel
  const std::map<std::string, std::string> counterpart = {
      {"kernel/opaque/mode0/a256", "pixman/SRC"},     {"slot/copy", "pixman/SRC"},
      {"kernel/alpha/mode0/a256", "pixman/OVER"},     {"kernel/opaque/mode1/a256", "pixman/ADD"},
      {"kernel/opaque/mode3/a256", "pixman/MULTIPLY"}, {"kernel/opaque/mode5/a256", "pixman/SCREEN"},
      {"kernel/alpha/mode1/a256", "pixman/ADD_alpha"}, {"kernel/alpha/mode3/a256", "pixman/MULTIPLY_alpha"},
      {"kernel/alpha/mode5/a256", "pixman/SCREEN_alpha"}, {"slot/over", "pixman/OVER"},
      {"slot/add", "pixman/ADD"}};
  std::printf("\nSummary (routine set: %s; Mpixels/s; ratio = this / reference)\n", set().name);
  std::printf("%-34s %10s %10s %18s %10s\n", "benchmark", "Mpix/s", "/memcpy", "pixman op", "/pixman");
  for (const auto& [name, v] : rate) {
    if (name.rfind("kernel/", 0) != 0 && name.rfind("slot/", 0) != 0) continue;
    auto c = counterpart.find(name);
    if (c != counterpart.end()) {
      const double p = find(rate, c->second);
      std::printf("%-34s %10.0f %10.2f %18s %10.2f\n", name.c_str(), v, mem > 0 ? v / mem : 0, c->second.c_str(),
                  p > 0 ? v / p : 0);
    } else {
      std::printf("%-34s %10.0f %10.2f\n", name.c_str(), v, mem > 0 ? v / mem : 0);
    }
  }
  const double px = find(rate, "scene/pixman");
  for (const char* n : {"scene/kernels/1", "scene/kernels/2"}) {
    const double v = find(rate, n);
    if (v > 0) std::printf("%-34s %10.0f %10s %18s %10.2f\n", n, v, "", "scene/pixman", px > 0 ? v / px : 0);
  }
  if (px > 0) std::printf("%-34s %10.0f\n", "scene/pixman", px);
}

}  // namespace

int main(int argc, char** argv) {
  register_kernels();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  summary(reporter.rate);
  benchmark::Shutdown();
  return 0;
}
