#pragma once
// Window shapes and stacking that SDL has no call for, done with the window system's own
// requests (X11: the SHAPE extension and restacking). Kept apart from the backend, whose
// names would collide with Xlib's.

#include <vector>

#include "platform/platform.h"

struct SDL_Window;

namespace tr::platform::sdl {

/// Cuts `window` to the union of `rects` (client coordinates); an empty list removes the
/// shape. False when the window system offers no shapes.
bool shape_window(SDL_Window* window, const std::vector<Rect>& rects);

/// Puts `window` below every other window (`sibling` null) or directly below `sibling`.
/// With a window manager the request goes to it; without one the server restacks at once.
/// False when the window system has no such request.
bool restack_below(SDL_Window* window, SDL_Window* sibling);

/// Shows or takes away the maximize button (and the maximize function) of the frame that
/// the window manager draws. False when the window system has no such hint.
bool set_maximize_button(SDL_Window* window, bool shown);

}  // namespace tr::platform::sdl
