#include "host/frame_thread.h"

#include "host/engine.h"

namespace tr {

FrameThread::FrameThread(Engine& engine) : engine_(engine) {
  // Marked running before the thread exists, so that shutdown always waits for it.
  engine_.set_thread_status(engine_.host.frame_thread_status, kThreadRunning);
  thread_ = std::thread([this] { run(); });
}

FrameThread::~FrameThread() {
  go();
  if (thread_.joinable()) thread_.join();
}

void FrameThread::go() {
  std::lock_guard lock(gate_mutex_);
  go_ = true;
  gate_.notify_one();
}

void FrameThread::pump_events() {
  platform::Event event;
  while (engine_.backend->poll_event(event)) events_.push_back(std::move(event));
}

std::vector<platform::Event> FrameThread::take_events() {
  return engine_.main_thread.call([this] {
    pump_events();
    std::vector<platform::Event> taken;
    taken.swap(events_);
    return taken;
  });
}

void FrameThread::run() {
  {
    std::unique_lock lock(gate_mutex_);
    gate_.wait(lock, [this] { return go_; });
  }
  // The same turns the main loop runs without this thread, until the run is asked to end.
  std::uint64_t steps = 0;
  engine_.drain_events();
  while (!engine_.host.close_requested) engine_.frame_turn(steps);
  engine_.request_quit();
  engine_.set_thread_status(engine_.host.frame_thread_status, kThreadFinished);
}

}  // namespace tr
