#pragma once
// Full screen that the backend does itself when no window manager acts on the request:
// the window loses its frame and covers the display; going back puts it where it was.
// Pure bookkeeping, so that the rectangles can be checked without a display.

#include "platform/platform.h"

namespace tr::platform::sdl {

class FullscreenPlacement {
 public:
  bool active() const { return active_; }

  /// Entering: remembers the window's client rectangle and frame (once: a second request
  /// while covering the display keeps the windowed rectangle) and returns the rectangle
  /// to take, the display's.
  Rect enter(Rect client, bool bordered, Rect display) {
    if (!active_) {
      saved_ = client;
      saved_bordered_ = bordered;
      active_ = true;
    }
    return display;
  }

  /// Leaving: the windowed rectangle to go back to. Only meaningful while active().
  Rect leave() {
    active_ = false;
    return saved_;
  }
  bool saved_bordered() const { return saved_bordered_; }

 private:
  bool active_ = false;
  Rect saved_;
  bool saved_bordered_ = true;
};

}  // namespace tr::platform::sdl
