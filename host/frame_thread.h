#pragma once
// The optional frame thread: runs the frame turns (input poll, frame step, event drain)
// back to back until the run ends, while the main thread keeps the backend. The main
// thread pumps backend events into a hand-over list that the frame thread takes at the
// end of each turn, and runs the backend calls the frame thread posts to it.

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace tr {

class Engine;

class FrameThread {
 public:
  /// Starts the thread and marks it running; it waits for go() before its first turn.
  explicit FrameThread(Engine& engine);
  /// Joins the thread; shutdown has seen it finish (or ends it through go() after a quit).
  ~FrameThread();
  FrameThread(const FrameThread&) = delete;
  FrameThread& operator=(const FrameThread&) = delete;

  /// Lets the thread run (the main loop calls this once start-up is complete).
  void go();

  /// Main thread: moves every pending backend event to the hand-over list.
  void pump_events();
  /// Frame thread: every event pumped so far, oldest first. The pump and the hand-over
  /// run on the main thread, so the list is never touched by two threads.
  std::vector<platform::Event> take_events();

 private:
  void run();

  Engine& engine_;
  std::mutex gate_mutex_;
  std::condition_variable gate_;
  bool go_ = false;
  std::vector<platform::Event> events_;  // main thread only
  std::thread thread_;
};

}  // namespace tr
