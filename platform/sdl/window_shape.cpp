// Kept apart from the backend: Xlib's headers define names (Window, None, Status) that
// would collide with the backend's own.

#include "platform/sdl/window_shape.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include "platform/sdl/window_manager.h"

#if defined(SDL_VIDEO_DRIVER_X11) && defined(TR_HAVE_X11)
#include <X11/Xatom.h>
#if defined(TR_HAVE_XSHAPE)
#include <X11/extensions/shape.h>
#endif
#endif

namespace tr::platform::sdl {

#if defined(SDL_VIDEO_DRIVER_X11) && defined(TR_HAVE_X11)

namespace {

struct X11Window {
  Display* display = nullptr;
  ::Window window = 0;
};

bool x11_window(SDL_Window* window, X11Window& out) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  out.display = info.info.x11.display;
  out.window = info.info.x11.window;
  return true;
}

}  // namespace

bool shape_window(SDL_Window* window, const std::vector<Rect>& rects) {
#if defined(TR_HAVE_XSHAPE)
  X11Window x;
  if (!x11_window(window, x)) return false;
  int event_base = 0, error_base = 0;
  if (!XShapeQueryExtension(x.display, &event_base, &error_base)) return false;
  if (rects.empty()) {
    XShapeCombineMask(x.display, x.window, ShapeBounding, 0, 0, 0 /* None */, ShapeSet);
  } else {
    std::vector<XRectangle> xr;
    xr.reserve(rects.size());
    for (const Rect& r : rects) {
      if (r.width() <= 0 || r.height() <= 0) continue;
      xr.push_back(XRectangle{static_cast<short>(r.left), static_cast<short>(r.top),
                              static_cast<unsigned short>(r.width()), static_cast<unsigned short>(r.height())});
    }
    // Rows from the top, runs from the left within a row: the order YXBanded promises.
    XShapeCombineRectangles(x.display, x.window, ShapeBounding, 0, 0, xr.data(), static_cast<int>(xr.size()),
                            ShapeSet, YXBanded);
  }
  XFlush(x.display);
  return true;
#else
  (void)window;
  (void)rects;
  return false;
#endif
}

bool restack_below(SDL_Window* window, SDL_Window* sibling) {
  X11Window x, s;
  if (!x11_window(window, x)) return false;
  if (sibling && !x11_window(sibling, s)) return false;
  if (window_manager_running(window)) {
    // The manager owns the stacking of framed windows: ask it (a pager's request, so
    // that it is not refused as a program's).
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = x.window;
    ev.xclient.message_type = XInternAtom(x.display, "_NET_RESTACK_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;
    ev.xclient.data.l[1] = static_cast<long>(sibling ? s.window : 0);
    ev.xclient.data.l[2] = Below;
    XSendEvent(x.display, DefaultRootWindow(x.display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &ev);
  } else if (sibling) {
    XWindowChanges changes{};
    changes.sibling = s.window;
    changes.stack_mode = Below;
    XConfigureWindow(x.display, x.window, CWSibling | CWStackMode, &changes);
  } else {
    XLowerWindow(x.display, x.window);
  }
  XFlush(x.display);
  return true;
}

bool set_maximize_button(SDL_Window* window, bool shown) {
  X11Window x;
  if (!x11_window(window, x)) return false;
  // The Motif hints that managers read for the buttons and functions of a frame. With the
  // "all" bit set, the bits beside it name what is taken away.
  constexpr unsigned long kHintsFunctions = 1, kHintsDecorations = 2;
  constexpr unsigned long kFuncAll = 1, kFuncMaximize = 16;
  constexpr unsigned long kDecorAll = 1, kDecorMaximize = 64;
  const bool bordered = (SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS) == 0;
  struct {
    unsigned long flags, functions, decorations;
    long input_mode;
    unsigned long status;
  } hints{kHintsFunctions | kHintsDecorations, shown ? kFuncAll : kFuncAll | kFuncMaximize,
          bordered ? (shown ? kDecorAll : kDecorAll | kDecorMaximize) : 0, 0, 0};
  const Atom motif = XInternAtom(x.display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(x.display, x.window, motif, motif, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&hints),
                  5);
  XFlush(x.display);
  return true;
}

#else

bool shape_window(SDL_Window*, const std::vector<Rect>&) { return false; }
bool restack_below(SDL_Window*, SDL_Window*) { return false; }
bool set_maximize_button(SDL_Window*, bool) { return false; }

#endif

}  // namespace tr::platform::sdl
