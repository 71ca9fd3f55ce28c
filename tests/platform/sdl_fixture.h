#pragma once
// A real SDL backend for the display tests. The test command runs them under Xvfb
// (label "display") with TR_REQUIRE_DISPLAY=1, where a missing display is a failure;
// elsewhere they are skipped without one.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/platform.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// SDL's video start-up loads libdbus and the X server's OpenGL driver, which keep blocks
// until the process ends and are unloaded before the leak check can name them. Their
// allocations are not ours: the SDL tests make their calls with leak tracking off.
using LeakTrackingOff = __lsan::ScopedDisabler;
#else
struct LeakTrackingOff {};
#endif

namespace tr::platform {

class SdlFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* require = std::getenv("TR_REQUIRE_DISPLAY");
    const bool required = require && *require == '1';
    if (!display_available()) {
      if (required) FAIL() << "no display, though TR_REQUIRE_DISPLAY=1";
      GTEST_SKIP() << "no display";
    }
    std::string reason;
    b = create_backend(false, reason);
    if (b->is_headless()) {
      if (required) FAIL() << reason;
      GTEST_SKIP() << reason;
    }
  }

  [[maybe_unused]] LeakTrackingOff leak_tracking_off;
  std::unique_ptr<Backend> b;
};

}  // namespace tr::platform
