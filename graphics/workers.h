#pragma once
// The render workers: threads that run the row bands of one blit in parallel while the
// composing thread waits. Each worker owns three events (start, acknowledge, done): the
// composing thread hands a worker its band, signals start and waits for the
// acknowledgement before it starts the next one, then waits for every done. A worker
// touches only the rows of its own band, so no locking is needed inside a blit, and the
// semaphores order every write of the composing thread before the worker's reads.

#include <atomic>
#include <functional>
#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

namespace tr::graphics {

class RenderWorkers {
 public:
  RenderWorkers() = default;
  ~RenderWorkers();
  RenderWorkers(const RenderWorkers&) = delete;
  RenderWorkers& operator=(const RenderWorkers&) = delete;

  /// Starts `count` workers (clamped to 1..64). Does nothing when workers already run.
  void start(int count);
  /// Signals every worker to leave its loop and joins them all. Safe to call twice.
  void stop();
  /// Workers running (0 before `start`; bands then run on the calling thread).
  int count() const { return static_cast<int>(workers_.size()); }
  /// How many bands a blit is split into: the worker count, at least 1.
  int band_count() const { return workers_.empty() ? 1 : count(); }

  /// Runs `job(band)` for band = 0 .. bands - 1 and returns when all have finished.
  /// Worker i runs bands i, i + n, i + 2n ... (one band each when bands = n). Must be
  /// called from one thread at a time (the composing thread).
  void run(int bands, const std::function<void(int band)>& job);

 private:
  struct Worker {
    std::binary_semaphore start{0};
    std::binary_semaphore ack{0};
    std::binary_semaphore done{0};
    // The job block, written by the composing thread before `start` is released.
    const std::function<void(int)>* job = nullptr;
    int first_band = 0;
    int band_step = 1;
    int bands = 0;
    std::thread thread;
  };
  static void loop(Worker& w, const std::atomic<bool>& quit);

  std::vector<std::unique_ptr<Worker>> workers_;
  std::atomic<bool> quit_{false};
};

/// Rows of band i of n over `height` rows: [i * height / n, (i + 1) * height / n).
inline int band_first_row(int i, int n, int height) {
  return static_cast<int>(static_cast<long long>(i) * height / n);
}

}  // namespace tr::graphics
