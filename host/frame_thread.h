#pragma once
// The optional frame thread: runs the frame step back to back (pacing is the frame
// step's own) until it reports close, while the main thread only handles events.

#include <atomic>
#include <thread>

#include "host/engine.h"

namespace tr {

class FrameThread {
 public:
  explicit FrameThread(Engine& engine)
      : thread_([this, &engine] {
          while (!stop_.load() && engine.frame_step() == 0) {
          }
          finished_.store(true);
        }) {}
  ~FrameThread() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  FrameThread(const FrameThread&) = delete;
  FrameThread& operator=(const FrameThread&) = delete;

  bool finished() const { return finished_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace tr
