// Kept apart from the backend: Xlib's headers define names (Window, None, Status) that
// would collide with the backend's own.

#include "platform/sdl/window_manager.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace tr::platform::sdl {

#if defined(SDL_VIDEO_DRIVER_X11) && defined(TR_HAVE_X11)

namespace {

// One WINDOW value of a root or manager property; 0 when it is missing.
::Window window_property(Display* display, ::Window of, Atom property) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  ::Window value = 0;
  if (XGetWindowProperty(display, of, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
          Success &&
      data && type == XA_WINDOW && format == 32 && count == 1)
    value = *reinterpret_cast<::Window*>(data);
  if (data) XFree(data);
  return value;
}

}  // namespace

bool window_manager_running(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  Display* display = info.info.x11.display;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  const ::Window manager = window_property(display, DefaultRootWindow(display), check);
  return manager != 0 && window_property(display, manager, check) == manager;
}

bool window_manager_does_fullscreen(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  Display* display = info.info.x11.display;
  const ::Window root = DefaultRootWindow(display);
  // A running EWMH manager names its check window on the root, and the check window names
  // itself (a stale root property left by a manager that has ended does not).
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  const ::Window manager = window_property(display, root, check);
  if (manager == 0 || window_property(display, manager, check) != manager) return false;
  const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
  const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, root, supported, 0, 4096, False, XA_ATOM, &type, &format, &count, &after, &data) ==
          Success &&
      data && type == XA_ATOM && format == 32) {
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == fullscreen;
  }
  if (data) XFree(data);
  return found;
}

#else

bool window_manager_does_fullscreen(SDL_Window*) { return true; }
bool window_manager_running(SDL_Window*) { return false; }

#endif

}  // namespace tr::platform::sdl
