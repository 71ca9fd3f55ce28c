#include "graphics/workers.h"

#include <algorithm>

#include "graphics/kernels.h"

namespace tr::graphics {

RenderWorkers::~RenderWorkers() { stop(); }

void RenderWorkers::start(int count) {
  if (!workers_.empty()) return;
  count = std::clamp(count, 1, kernels::kMaxRenderWorkers);
  quit_.store(false);
  workers_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto w = std::make_unique<Worker>();
    Worker& ref = *w;
    w->thread = std::thread([&ref, this] { loop(ref, quit_); });
    workers_.push_back(std::move(w));
  }
}

void RenderWorkers::stop() {
  if (workers_.empty()) return;
  // The worker leaves its loop when it finds the stop flag after a start signal. The
  // flag is the workers' own, not the engine's quit flag: a fatal report in the middle
  // of a frame must not take the workers away from a blit that is still being handed out.
  quit_.store(true);
  for (auto& w : workers_) w->start.release();
  for (auto& w : workers_) {
    if (w->thread.joinable()) w->thread.join();
  }
  workers_.clear();
}

void RenderWorkers::loop(Worker& w, const std::atomic<bool>& quit) {
  for (;;) {
    w.start.acquire();
    w.ack.release();
    if (quit.load()) {
      w.done.release();
      return;
    }
    for (int b = w.first_band; b < w.bands; b += w.band_step) (*w.job)(b);
    w.done.release();
  }
}

void RenderWorkers::run(int bands, const std::function<void(int)>& job) {
  if (bands <= 0) return;
  if (workers_.empty()) {
    for (int b = 0; b < bands; ++b) job(b);
    return;
  }
  const int n = std::min(count(), bands);
  for (int i = 0; i < n; ++i) {
    Worker& w = *workers_[static_cast<std::size_t>(i)];
    w.job = &job;
    w.first_band = i;
    w.band_step = n;
    w.bands = bands;
    w.start.release();
    w.ack.acquire();
  }
  for (int i = 0; i < n; ++i) workers_[static_cast<std::size_t>(i)]->done.acquire();
}

}  // namespace tr::graphics
