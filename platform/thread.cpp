/*
 * Wraps one std::thread so a helper can be started and joined through a single object, and reports
 * the hardware thread count, giving 1 when the library reports 0.
 */
#include "platform/thread.h"

#include <system_error>
#include <thread>

namespace tr::platform {

int processor_count() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

struct Thread::Impl {
  std::thread thread;
};

Thread::Thread() : impl_(std::make_unique<Impl>()) {}
Thread::~Thread() { join(); }

bool Thread::start(std::function<void()> fn) {
  // A thread still running from an earlier start is waited for first.
  join();
  try {
    impl_->thread = std::thread(std::move(fn));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void Thread::join() {
  if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace tr::platform
