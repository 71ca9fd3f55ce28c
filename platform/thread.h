#pragma once
// Threads for subsystem code that needs one helper thread for a moment (a second
// decompression stream), and the processor count that sizes worker pools.

#include <functional>
#include <memory>

namespace tr::platform {

/// Logical processors the program may use; at least 1.
int processor_count();

/// Runs a function on a new thread; join waits for it (the destructor joins too).
class Thread {
 public:
  Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();
  /// Starts `fn` on a new thread; false when no thread can be had (then `fn` has not run).
  bool start(std::function<void()> fn);
  void join();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tr::platform
