// The millisecond clock (the multimedia timer's stand-in) and sleeping, with a fake clock
// that tests drive by hand.

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/platform.h"

namespace tr::platform {
namespace {

// The fake clock is process-wide like the real one: every caller must see the same time.
std::atomic<bool> gFakeOn{false};
std::atomic<std::uint64_t> gFakeMs{0};

}  // namespace

std::uint64_t tick_ms64() {
  if (gFakeOn.load(std::memory_order_acquire)) return gFakeMs.load(std::memory_order_acquire);
  // The steady clock counts from boot on Linux, like the multimedia timer on Windows.
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Wraps after 49.7 days exactly as timeGetTime does; callers subtract in unsigned 32 bits.
std::uint32_t tick_ms() { return static_cast<std::uint32_t>(tick_ms64()); }

void sleep_ms(std::uint32_t ms) {
  if (gFakeOn.load(std::memory_order_acquire)) {
    gFakeMs.fetch_add(ms, std::memory_order_acq_rel);
    return;
  }
  if (ms == 0) {
    std::this_thread::yield();  // Sleep(0): give up the rest of the time slice
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void set_fake_clock(bool on, std::uint64_t start_ms) {
  gFakeMs.store(start_ms, std::memory_order_release);
  gFakeOn.store(on, std::memory_order_release);
}

void advance_fake_clock(std::uint32_t ms) { gFakeMs.fetch_add(ms, std::memory_order_acq_rel); }

bool fake_clock_on() { return gFakeOn.load(std::memory_order_acquire); }

}  // namespace tr::platform
