// Choosing the backend: SDL when a display can be opened, headless otherwise.

#include "platform/headless/headless.h"
#include "platform/sdl/sdl_backend.h"

namespace tr::platform {

std::unique_ptr<Backend> create_backend(bool want_headless, std::string& reason) {
  reason.clear();
  if (want_headless) return std::make_unique<HeadlessBackend>();
  if (!display_available()) {
    reason = "No display is available (DISPLAY and WAYLAND_DISPLAY are not set); running without a window.";
    return std::make_unique<HeadlessBackend>();
  }
  std::string error;
  if (auto sdl = sdl::SdlBackend::create(error)) return sdl;
  reason = "The display could not be opened (" + error + "); running without a window.";
  return std::make_unique<HeadlessBackend>();
}

}  // namespace tr::platform
