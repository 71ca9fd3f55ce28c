#pragma once
// What the window system around an SDL window can do, asked outside SDL (SDL does not say).

struct SDL_Window;

namespace tr::platform::sdl {

/// Whether something will act on SDL's full-screen request for `window`. On X11 the request
/// is a message to the window manager; with no manager running, or one that does not
/// support the full-screen state, nobody moves the window and the backend has to place it
/// itself. Other window systems honour the request on their own.
bool window_manager_does_fullscreen(SDL_Window* window);

/// Whether an EWMH window manager runs on the display of `window` (X11 only; false
/// elsewhere and for windows of other window systems).
bool window_manager_running(SDL_Window* window);

}  // namespace tr::platform::sdl
