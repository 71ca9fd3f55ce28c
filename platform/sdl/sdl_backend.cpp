#include "platform/sdl/sdl_backend.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

#include "platform/sdl/dialogs.h"
#include "platform/sdl/input_dialog.h"
#include "platform/sdl/comment_dialog.h"
#include "platform/sdl/joystick_scale.h"
#include "platform/sdl/keymap.h"
#include "platform/sdl/menu_view.h"
#include "platform/sdl/window_manager.h"
#include "platform/sdl/window_shape.h"
#include "platform/vk.h"

namespace tr::platform::sdl {
namespace {

static_assert(SDL_HAT_UP == 1 && SDL_HAT_RIGHT == 2 && SDL_HAT_DOWN == 4 && SDL_HAT_LEFT == 8,
              "windows_pov_from_sdl_hat assumes SDL's hat bits");

// Pictures arrive as bytes B, G, R, A: one 32-bit ARGB word on a little-endian machine.
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
constexpr Uint32 kTextureFormat = SDL_PIXELFORMAT_ARGB8888;
#else
constexpr Uint32 kTextureFormat = SDL_PIXELFORMAT_BGRA8888;
#endif

// Windows button labels carry "&" before the keyboard mnemonic ("終了(&X)"); SDL shows
// labels as they are, so the marks go ("&&" is a literal "&").
std::string withoutMnemonics(const std::string& label) {
  std::string out;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '&') {
      if (i + 1 < label.size() && label[i + 1] == '&') out += '&', ++i;
      continue;
    }
    out += label[i];
  }
  return out;
}

int ourMouseButton(Uint8 sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return -1;
  }
}

}  // namespace

std::unique_ptr<SdlBackend> SdlBackend::create(std::string& error) {
  // The engine decides what closing the last window means (it may ask first), and a click
  // that activates a window is also a click, as on Windows.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");  // the engine paces its own frames
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = SDL_GetError();
    return nullptr;
  }
  std::unique_ptr<SdlBackend> backend(new SdlBackend());
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  SDL_EventState(SDL_DROPBEGIN, SDL_ENABLE);
  SDL_EventState(SDL_DROPCOMPLETE, SDL_ENABLE);
  // Joysticks are optional: without them the engine runs without joystick input.
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0) {
    backend->joystick_subsystem_ = true;
    // Devices present now are opened at once, so that start-up sees them before the first
    // event drain; their "added" events are then ignored.
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i) backend->openJoystick(i, false);
  }
  return backend;
}

SdlBackend::~SdlBackend() {
  close_audio();
  cursors_.reset();
  for (auto& [id, win] : windows_) {
    if (win.texture) SDL_DestroyTexture(win.texture);
    if (win.renderer) SDL_DestroyRenderer(win.renderer);
    if (win.window) SDL_DestroyWindow(win.window);
  }
  for (SDL_Joystick*& j : joysticks_) {
    if (j) SDL_JoystickClose(j);
    j = nullptr;
  }
  if (joystick_subsystem_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // The last user of SDL also lets it release what it keeps process-wide (its D-Bus
  // connection among others).
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

SdlBackend::Window* SdlBackend::find(WindowId w) {
  auto it = windows_.find(w);
  return it == windows_.end() ? nullptr : &it->second;
}

const SdlBackend::Window* SdlBackend::find(WindowId w) const {
  auto it = windows_.find(w);
  return it == windows_.end() ? nullptr : &it->second;
}

SDL_Window* SdlBackend::sdlWindow(WindowId w) const {
  const Window* win = find(w);
  return win ? win->window : nullptr;
}

WindowId SdlBackend::fromSdlId(unsigned sdl_id) const {
  for (const auto& [id, win] : windows_) {
    if (SDL_GetWindowID(win.window) == sdl_id) return id;
  }
  return kNoWindow;
}

WindowId SdlBackend::create_window(const WindowDesc& desc) {
  Uint32 flags = desc.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
  if (desc.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (desc.borderless) flags |= SDL_WINDOW_BORDERLESS;
  if (desc.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  const int x = desc.x == -1 ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : desc.x;
  const int y = desc.y == -1 ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : desc.y;
  SDL_Window* window = SDL_CreateWindow(desc.caption_utf8.c_str(), x, y, std::max(desc.client_width, 1),
                                        std::max(desc.client_height, 1), flags);
  if (!window) {
    std::fprintf(stderr, "window creation failed: %s\n", SDL_GetError());
    return kNoWindow;
  }
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) {
    std::fprintf(stderr, "renderer creation failed: %s\n", SDL_GetError());
    SDL_DestroyWindow(window);
    return kNoWindow;
  }
  const WindowId id = next_id_++;
  windows_[id] = Window{window, renderer, nullptr, 0, 0, desc.fullscreen, {}};
  return id;
}

void SdlBackend::destroy_window(WindowId w) {
  auto it = windows_.find(w);
  if (it == windows_.end()) return;
  if (it->second.texture) SDL_DestroyTexture(it->second.texture);
  if (it->second.renderer) SDL_DestroyRenderer(it->second.renderer);
  SDL_DestroyWindow(it->second.window);
  windows_.erase(it);
  menus_.erase(w);
}

void SdlBackend::set_caption(WindowId w, std::string_view utf8) {
  if (SDL_Window* win = sdlWindow(w)) SDL_SetWindowTitle(win, std::string(utf8).c_str());
}

void SdlBackend::show_window(WindowId w, bool shown) {
  SDL_Window* win = sdlWindow(w);
  if (!win) return;
  if (shown) SDL_ShowWindow(win);
  else SDL_HideWindow(win);
}

void SdlBackend::set_client_size(WindowId w, int width, int height) {
  if (SDL_Window* win = sdlWindow(w)) SDL_SetWindowSize(win, std::max(width, 1), std::max(height, 1) + menuStrip(w));
}

Size SdlBackend::client_size(WindowId w) const {
  Size s;
  if (SDL_Window* win = sdlWindow(w)) SDL_GetWindowSize(win, &s.width, &s.height);
  s.height -= menuStrip(w);  // the menu bar's strip is no part of the client area
  return s;
}

void SdlBackend::set_position(WindowId w, int x, int y) {
  if (SDL_Window* win = sdlWindow(w)) SDL_SetWindowPosition(win, x, y - menuStrip(w));
}

void SdlBackend::position(WindowId w, int& x, int& y) const {
  x = y = 0;
  if (SDL_Window* win = sdlWindow(w)) SDL_GetWindowPosition(win, &x, &y);
  y += menuStrip(w);
}

// Full screen is the desktop's own mode over the whole monitor; the engine scales its
// picture itself, so no display-mode change is needed. SDL's request goes through the
// window manager; where none acts on it (X11 without a manager), SDL would still report
// the display's size for a window that kept its old one, and the picture would be cut.
// There the backend takes the window's frame off and covers the display itself, and going
// back restores the rectangle and frame the window had.
void SdlBackend::set_fullscreen(WindowId w, bool fullscreen) {
  Window* win = find(w);
  if (!win) return;
  SDL_Window* sw = win->window;
  if (fullscreen) {
    if (win->sdl_fullscreen || win->placement.active()) return;
    if (window_manager_does_fullscreen(sw)) {
      win->sdl_fullscreen = SDL_SetWindowFullscreen(sw, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
      if (win->sdl_fullscreen) return;
    }
    int display = SDL_GetWindowDisplayIndex(sw);
    SDL_Rect bounds{};
    if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) return;
    Rect client;
    SDL_GetWindowPosition(sw, &client.left, &client.top);
    int cw = 0, ch = 0;
    SDL_GetWindowSize(sw, &cw, &ch);
    client.right = client.left + cw;
    client.bottom = client.top + ch;
    const bool bordered = (SDL_GetWindowFlags(sw) & SDL_WINDOW_BORDERLESS) == 0;
    const Rect r = win->placement.enter(client, bordered, Rect{bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h});
    SDL_SetWindowBordered(sw, SDL_FALSE);
    SDL_SetWindowPosition(sw, r.left, r.top);
    SDL_SetWindowSize(sw, r.width(), r.height());
    SDL_RaiseWindow(sw);
    return;
  }
  if (win->sdl_fullscreen) {
    SDL_SetWindowFullscreen(sw, 0);
    win->sdl_fullscreen = false;
  }
  if (win->placement.active()) {
    const Rect r = win->placement.leave();
    SDL_SetWindowSize(sw, std::max(r.width(), 1), std::max(r.height(), 1));
    SDL_SetWindowPosition(sw, r.left, r.top);
    SDL_SetWindowBordered(sw, win->placement.saved_bordered() ? SDL_TRUE : SDL_FALSE);
  }
}

void SdlBackend::set_resizable(WindowId w, bool resizable) {
  if (SDL_Window* win = sdlWindow(w)) SDL_SetWindowResizable(win, resizable ? SDL_TRUE : SDL_FALSE);
}

void SdlBackend::set_topmost(WindowId w, bool topmost) {
  if (SDL_Window* win = sdlWindow(w)) SDL_SetWindowAlwaysOnTop(win, topmost ? SDL_TRUE : SDL_FALSE);
}

void SdlBackend::flash_window(WindowId w, int count, int /*interval_ms*/) {
  // SDL asks the desktop for attention; it cannot count flashes or set their pace.
  if (SDL_Window* win = sdlWindow(w)) SDL_FlashWindow(win, count > 0 ? SDL_FLASH_BRIEFLY : SDL_FLASH_CANCEL);
}

void SdlBackend::set_opacity(WindowId w, int alpha) {
  // Without a compositor SDL reports a failure and the window stays opaque.
  if (SDL_Window* win = sdlWindow(w)) SDL_SetWindowOpacity(win, static_cast<float>(std::clamp(alpha, 0, 255)) / 255.0f);
}

float SdlBackend::window_opacity(WindowId w) const {
  SDL_Window* win = sdlWindow(w);
  float opacity = -1.0f;
  if (win && SDL_GetWindowOpacity(win, &opacity) != 0) return -1.0f;
  return opacity;
}

bool SdlBackend::set_shape(WindowId w, const std::vector<Rect>& rects) {
  // SDL shapes only windows made as shaped windows; the window system shapes any window.
  SDL_Window* win = sdlWindow(w);
  return win && shape_window(win, rects);
}

void SdlBackend::lower_window(WindowId w) {
  if (SDL_Window* win = sdlWindow(w)) restack_below(win, nullptr);
}

void SdlBackend::place_below(WindowId w, WindowId above) {
  SDL_Window* win = sdlWindow(w);
  SDL_Window* sibling = sdlWindow(above);
  if (win && sibling && win != sibling) restack_below(win, sibling);
}

void SdlBackend::set_maximize_box(WindowId w, bool shown) {
  if (SDL_Window* win = sdlWindow(w)) set_maximize_button(win, shown);
}

void SdlBackend::set_size_limits(WindowId w, Size minimum, Size maximum) {
  SDL_Window* win = sdlWindow(w);
  if (!win) return;
  // SDL takes positive sizes only: no minimum is 1 x 1, no maximum the largest window.
  constexpr int kLargest = 16384;
  SDL_SetWindowMinimumSize(win, std::max(minimum.width, 1), std::max(minimum.height, 1));
  SDL_SetWindowMaximumSize(win, maximum.width > 0 ? maximum.width : kLargest,
                           maximum.height > 0 ? maximum.height : kLargest);
}

// The window follows the mouse from the event pump until the left button comes up. The
// engine decides in its own frame step that a click drags (the pixels of its drag layer),
// so the move starts from there rather than from a hit test inside the pump, which would
// read the layers from the main thread while a frame thread draws them.
void SdlBackend::begin_window_drag(WindowId w) {
  SDL_Window* win = sdlWindow(w);
  if (!win) return;
  int mx = 0, my = 0;
  if ((SDL_GetGlobalMouseState(&mx, &my) & SDL_BUTTON_LMASK) == 0) return;  // already let go
  drag_.window = w;
  drag_.mouse_x = mx;
  drag_.mouse_y = my;
  SDL_GetWindowPosition(win, &drag_.window_x, &drag_.window_y);
}

void SdlBackend::followDrag() {
  if (drag_.window == kNoWindow) return;
  SDL_Window* win = sdlWindow(drag_.window);
  int mx = 0, my = 0;
  if (!win || (SDL_GetGlobalMouseState(&mx, &my) & SDL_BUTTON_LMASK) == 0) {
    drag_.window = kNoWindow;
    return;
  }
  SDL_SetWindowPosition(win, drag_.window_x + mx - drag_.mouse_x, drag_.window_y + my - drag_.mouse_y);
}

void SdlBackend::raise_window(WindowId w) {
  if (SDL_Window* win = sdlWindow(w)) SDL_RaiseWindow(win);
}

void SdlBackend::minimize_window(WindowId w) {
  if (SDL_Window* win = sdlWindow(w)) SDL_MinimizeWindow(win);
}

void SdlBackend::maximize_window(WindowId w) {
  if (SDL_Window* win = sdlWindow(w)) SDL_MaximizeWindow(win);
}

void SdlBackend::restore_window(WindowId w) {
  if (SDL_Window* win = sdlWindow(w)) SDL_RestoreWindow(win);
}

bool SdlBackend::is_minimized(WindowId w) const {
  SDL_Window* win = sdlWindow(w);
  return win && (SDL_GetWindowFlags(win) & SDL_WINDOW_MINIMIZED) != 0;
}

// The texture has the client area's size and holds what the window shows; a new one
// starts black.
bool SdlBackend::ensureTexture(Window& win, int width, int height) {
  if (win.texture && win.texture_w == width && win.texture_h == height) return true;
  if (win.texture) SDL_DestroyTexture(win.texture);
  win.texture = SDL_CreateTexture(win.renderer, kTextureFormat, SDL_TEXTUREACCESS_STREAMING, width, height);
  win.texture_w = win.texture_h = 0;
  if (!win.texture) return false;
  SDL_SetTextureBlendMode(win.texture, SDL_BLENDMODE_NONE);
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(win.texture, nullptr, &pixels, &pitch) == 0) {
    for (int y = 0; y < height; ++y) {
      Uint32* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(pixels) + static_cast<std::ptrdiff_t>(y) * pitch);
      std::fill(row, row + width, 0xFF000000u);
    }
    SDL_UnlockTexture(win.texture);
  }
  win.texture_w = width;
  win.texture_h = height;
  return true;
}

void SdlBackend::present(WindowId w, const std::uint8_t* bgra, int width, int height, int stride, Rect update,
                         int dst_x, int dst_y) {
  Window* win = find(w);
  if (!win) return;
  int cw = 0, ch = 0;
  SDL_GetRendererOutputSize(win->renderer, &cw, &ch);
  const int strip = menuStrip(w);  // the picture sits below the menu bar
  ch -= strip;
  if (cw <= 0 || ch <= 0 || !ensureTexture(*win, cw, ch)) return;
  if (bgra) {
    int left = std::max({update.left, 0, -dst_x}), top = std::max({update.top, 0, -dst_y});
    int right = std::min({update.right, width, cw - dst_x}), bottom = std::min({update.bottom, height, ch - dst_y});
    if (left < right && top < bottom) {
      const SDL_Rect rect{left + dst_x, top + dst_y, right - left, bottom - top};
      const std::uint8_t* src = bgra + static_cast<std::ptrdiff_t>(top) * stride + static_cast<std::ptrdiff_t>(left) * 4;
      SDL_UpdateTexture(win->texture, &rect, src, stride);
    }
  }
  const SDL_Rect picture{0, strip, cw, ch};
  SDL_RenderCopy(win->renderer, win->texture, nullptr, &picture);
  if (win->overlay) {
    const SDL_Rect dst{win->overlay_dst.left, win->overlay_dst.top + strip, win->overlay_dst.right - win->overlay_dst.left,
                       win->overlay_dst.bottom - win->overlay_dst.top};
    SDL_RenderCopy(win->renderer, win->overlay, nullptr, &dst);
  }
  drawMenus(w, cw, ch + strip);
  SDL_RenderPresent(win->renderer);
}

void SdlBackend::present_overlay(WindowId w, const std::uint8_t* bgra, int width, int height, int stride, Rect dst) {
  Window* win = find(w);
  if (!win) return;
  if (!bgra || width <= 0 || height <= 0) {
    if (win->overlay) SDL_DestroyTexture(win->overlay);
    win->overlay = nullptr;
    win->overlay_w = win->overlay_h = 0;
  } else {
    if (!win->overlay || win->overlay_w != width || win->overlay_h != height) {
      if (win->overlay) SDL_DestroyTexture(win->overlay);
      win->overlay =
          SDL_CreateTexture(win->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
      if (!win->overlay) return;
      SDL_SetTextureBlendMode(win->overlay, SDL_BLENDMODE_NONE);
      win->overlay_w = width;
      win->overlay_h = height;
    }
    SDL_UpdateTexture(win->overlay, nullptr, bgra, stride);
    win->overlay_dst = dst;
  }
  // Show it at once over the last picture (the layers are not presented meanwhile).
  present(w, nullptr, 0, 0, 0, {});
}

void SdlBackend::push(EventType type, WindowId w, int x, int y) {
  Event e;
  e.type = type;
  e.window = w;
  e.x = x;
  e.y = y;
  pending_.push_back(std::move(e));
}

void SdlBackend::openJoystick(int device_index, bool announce) {
  const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(device_index);
  int free_slot = -1;
  for (int i = 0; i < kMaxJoysticks; ++i) {
    if (joysticks_[i] && SDL_JoystickInstanceID(joysticks_[i]) == instance) return;  // already open
    if (!joysticks_[i] && free_slot < 0) free_slot = i;
  }
  if (free_slot < 0) return;  // at most 16 devices, as the multimedia joystick driver
  SDL_Joystick* j = SDL_JoystickOpen(device_index);
  if (!j) return;
  joysticks_[free_slot] = j;
  joystick_slots_ = std::max(joystick_slots_, free_slot + 1);
  if (announce) {
    Event e;
    e.type = EventType::JoyAdded;
    e.joystick = free_slot;
    pending_.push_back(std::move(e));
  }
}

void SdlBackend::translate(const SDL_Event& ev) {
  if (menuInput(ev)) return;
  switch (ev.type) {
    case SDL_QUIT: push(EventType::Quit, kNoWindow); break;
    case SDL_WINDOWEVENT: {
      const WindowId w = fromSdlId(ev.window.windowID);
      if (w == kNoWindow) break;
      switch (ev.window.event) {
        case SDL_WINDOWEVENT_CLOSE: push(EventType::Close, w); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: push(EventType::Activate, w); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: push(EventType::Deactivate, w); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: push(EventType::Resized, w, ev.window.data1, ev.window.data2 - menuStrip(w)); break;
        case SDL_WINDOWEVENT_MOVED: push(EventType::Moved, w, ev.window.data1, ev.window.data2); break;
        case SDL_WINDOWEVENT_MINIMIZED: push(EventType::Minimized, w); break;
        case SDL_WINDOWEVENT_MAXIMIZED: push(EventType::Maximized, w); break;
        case SDL_WINDOWEVENT_RESTORED: push(EventType::Restored, w); break;
        case SDL_WINDOWEVENT_EXPOSED: push(EventType::Expose, w); break;
        default: break;
      }
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      int key = windows_vk_from_sdl_scancode(ev.key.keysym.scancode);
      // Ctrl+Pause is the Break key, which Windows reports as VK_CANCEL.
      if (key == vk::kPause && (ev.key.keysym.mod & KMOD_CTRL)) key = vk::kCancel;
      if (key == 0) break;
      Event e;
      e.type = ev.type == SDL_KEYDOWN ? EventType::KeyDown : EventType::KeyUp;
      e.window = fromSdlId(ev.key.windowID);
      e.key = key;
      e.repeat = ev.key.repeat != 0;
      pending_.push_back(std::move(e));
      break;
    }
    case SDL_TEXTINPUT: {
      Event e;
      e.type = EventType::TextInput;
      e.window = fromSdlId(ev.text.windowID);
      e.text = ev.text.text;
      pending_.push_back(std::move(e));
      break;
    }
    case SDL_MOUSEMOTION:
      push(EventType::MouseMove, fromSdlId(ev.motion.windowID), ev.motion.x, ev.motion.y - menuStrip(fromSdlId(ev.motion.windowID)));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const int button = ourMouseButton(ev.button.button);
      if (button < 0) break;
      Event e;
      e.type = ev.type == SDL_MOUSEBUTTONDOWN ? EventType::MouseDown : EventType::MouseUp;
      e.window = fromSdlId(ev.button.windowID);
      e.x = ev.button.x;
      e.y = ev.button.y - menuStrip(e.window);
      e.button = button;
      pending_.push_back(e);
      // The second press of a double click is a press as well, followed by the double click.
      if (ev.type == SDL_MOUSEBUTTONDOWN && ev.button.clicks == 2) {
        e.type = EventType::MouseDoubleClick;
        pending_.push_back(std::move(e));
      }
      break;
    }
    case SDL_MOUSEWHEEL: {
      int notches = ev.wheel.y;
      if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
      if (notches == 0) break;  // horizontal scrolling only
      Event e;
      e.type = EventType::Wheel;
      e.window = fromSdlId(ev.wheel.windowID);
      e.wheel = notches;
      pending_.push_back(std::move(e));
      break;
    }
    case SDL_DROPBEGIN:
      in_drop_ = true;
      drop_window_ = fromSdlId(ev.drop.windowID);
      drop_files_.clear();
      break;
    case SDL_DROPFILE: {
      std::string file = ev.drop.file ? ev.drop.file : "";
      SDL_free(ev.drop.file);
      if (file.empty()) break;
      if (in_drop_) {
        drop_files_.push_back(std::move(file));
        break;
      }
      Event e;  // a drop without its bracket: one file on its own
      e.type = EventType::DropFiles;
      e.window = fromSdlId(ev.drop.windowID);
      e.files.push_back(std::move(file));
      pending_.push_back(std::move(e));
      break;
    }
    case SDL_DROPTEXT:
      SDL_free(ev.drop.file);
      break;
    case SDL_DROPCOMPLETE:
      if (in_drop_ && !drop_files_.empty()) {
        Event e;
        e.type = EventType::DropFiles;
        e.window = drop_window_;
        e.files = std::move(drop_files_);
        pending_.push_back(std::move(e));
      }
      drop_files_.clear();
      in_drop_ = false;
      break;
    case SDL_JOYDEVICEADDED: openJoystick(ev.jdevice.which, true); break;
    case SDL_JOYDEVICEREMOVED:
      for (int i = 0; i < kMaxJoysticks; ++i) {
        if (joysticks_[i] && SDL_JoystickInstanceID(joysticks_[i]) == ev.jdevice.which) {
          SDL_JoystickClose(joysticks_[i]);
          joysticks_[i] = nullptr;
          Event e;
          e.type = EventType::JoyRemoved;
          e.joystick = i;
          pending_.push_back(std::move(e));
        }
      }
      break;
    default: break;
  }
}

bool SdlBackend::poll_event(Event& out) {
  followDrag();
  SDL_Event ev;
  while (pending_.empty() && SDL_PollEvent(&ev)) translate(ev);
  if (pending_.empty()) return false;
  out = std::move(pending_.front());
  pending_.pop_front();
  return true;
}

int SdlBackend::message_box(const MessageBox& box) {
  // The engine draws its own box; SDL's is the way out when that cannot be shown.
  if (const int chosen = run_message_box(box, sdlWindow(box.owner)); chosen >= 0) return chosen;
  std::vector<std::string> labels;
  for (const std::string& b : box.buttons) labels.push_back(withoutMnemonics(b));
  if (labels.empty()) labels.push_back("OK");
  const int count = static_cast<int>(labels.size());
  const int escape = box.escape_button >= 0 && box.escape_button < count ? box.escape_button : count - 1;
  const int def = box.default_button >= 0 && box.default_button < count ? box.default_button : 0;
  std::vector<SDL_MessageBoxButtonData> buttons(labels.size());
  for (int i = 0; i < count; ++i) {
    Uint32 flags = 0;
    if (i == def) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (i == escape) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    buttons[static_cast<std::size_t>(i)] = SDL_MessageBoxButtonData{flags, i, labels[static_cast<std::size_t>(i)].c_str()};
  }
  Uint32 flags = SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  switch (box.icon) {
    case MessageBoxIcon::Error: flags |= SDL_MESSAGEBOX_ERROR; break;
    case MessageBoxIcon::Warning: flags |= SDL_MESSAGEBOX_WARNING; break;
    case MessageBoxIcon::Information:
    case MessageBoxIcon::Question: flags |= SDL_MESSAGEBOX_INFORMATION; break;
    case MessageBoxIcon::None: break;
  }
  // An empty caption is the system's default one, which Windows calls "Error".
  const std::string title = box.caption_utf8.empty() ? "Error" : box.caption_utf8;
  SDL_MessageBoxData data{flags, sdlWindow(box.owner), title.c_str(), box.text_utf8.c_str(), count,
                          buttons.data(), nullptr};
  int chosen = -1;
  if (SDL_ShowMessageBox(&data, &chosen) != 0) {
    // No way to ask: say so on the terminal and take what Enter would have chosen.
    std::fprintf(stderr, "%s: %s\n", title.c_str(), box.text_utf8.c_str());
    return def;
  }
  return chosen >= 0 && chosen < count ? chosen : escape;  // closing the box is Escape
}

std::optional<std::string> SdlBackend::input_dialog(const InputDialog& dialog) {
  return run_input_dialog(dialog, sdlWindow(dialog.owner));
}

DialogAnswer SdlBackend::comment_dialog(const CommentDialog& dialog, std::string& text_utf8) {
  return run_comment_dialog(dialog, sdlWindow(dialog.owner), text_utf8);
}

void SdlBackend::error_dialog(const ErrorDialog& dialog) {
  if (!run_error_dialog(dialog, sdlWindow(dialog.owner))) Backend::error_dialog(dialog);
}

int SdlBackend::display_count() const { return std::max(SDL_GetNumVideoDisplays(), 0); }

Rect SdlBackend::display_bounds(int display) const {
  SDL_Rect r{};
  if (SDL_GetDisplayBounds(display, &r) != 0) return {};
  return Rect{r.x, r.y, r.x + r.w, r.y + r.h};
}

Rect SdlBackend::display_work_area(int display) const {
  SDL_Rect r{};
  if (SDL_GetDisplayUsableBounds(display, &r) != 0) return display_bounds(display);
  return Rect{r.x, r.y, r.x + r.w, r.y + r.h};
}

int SdlBackend::window_display(WindowId w) const {
  SDL_Window* win = sdlWindow(w);
  return win ? SDL_GetWindowDisplayIndex(win) : -1;
}

// A 24-bit X visual stores its pixels in 32-bit words, which is what Windows calls a
// 32-bit desktop.
int SdlBackend::display_bits_per_pixel(int display) const {
  SDL_DisplayMode mode{};
  if (SDL_GetDesktopDisplayMode(display, &mode) != 0) return 0;
  const int bits = static_cast<int>(SDL_BITSPERPIXEL(mode.format));
  return bits == 24 ? 32 : bits;
}

int SdlBackend::display_refresh_rate(int display) const {
  SDL_DisplayMode mode{};
  if (SDL_GetDesktopDisplayMode(display, &mode) != 0) return 0;
  return mode.refresh_rate;
}

std::string SdlBackend::display_name(int display) const {
  const char* name = SDL_GetDisplayName(display);
  return name ? name : "";
}

std::vector<Backend::DisplayMode> SdlBackend::display_modes(int display) const {
  std::vector<DisplayMode> modes;
  const int count = SDL_GetNumDisplayModes(display);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode{};
    if (SDL_GetDisplayMode(display, i, &mode) != 0) continue;
    const int bits = static_cast<int>(SDL_BITSPERPIXEL(mode.format));
    modes.push_back({mode.w, mode.h, bits == 24 ? 32 : bits, mode.refresh_rate});
  }
  return modes;
}

// The device list needs the audio subsystem; it is held only while asking.
std::vector<Backend::AudioDeviceInfo> SdlBackend::audio_devices(bool capture) const {
  std::vector<AudioDeviceInfo> devices;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return devices;
  const int count = SDL_GetNumAudioDevices(capture ? 1 : 0);
  for (int i = 0; i < count; ++i) {
    AudioDeviceInfo info;
    if (const char* name = SDL_GetAudioDeviceName(i, capture ? 1 : 0)) info.name = name;
    SDL_AudioSpec spec{};
    if (SDL_GetAudioDeviceSpec(i, capture ? 1 : 0, &spec) == 0) {
      info.rate = spec.freq;
      info.channels = spec.channels;
      info.bits = static_cast<int>(SDL_AUDIO_BITSIZE(spec.format));
    }
    devices.push_back(std::move(info));
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return devices;
}

void SdlBackend::cursor_position(int& x, int& y) const { SDL_GetGlobalMouseState(&x, &y); }

void SdlBackend::set_cursor_position(int x, int y) { SDL_WarpMouseGlobal(x, y); }

void SdlBackend::show_cursor(bool shown) { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }

void SdlBackend::set_system_cursor(SystemCursor shape) {
  if (!cursors_) cursors_ = std::make_unique<Cursors>();
  cursors_->set_system(shape);
}

bool SdlBackend::set_cursor_image(const std::uint8_t* bgra, int width, int height, int stride, int hot_x, int hot_y) {
  if (!cursors_) cursors_ = std::make_unique<Cursors>();
  return cursors_->set_image(bgra, width, height, stride, hot_x, hot_y);
}

bool SdlBackend::cursor_image_shown() const { return cursors_ && cursors_->image_shown(); }

// SDL keeps the screen saver off while video runs, which is the engine's default.
void SdlBackend::allow_screen_saver(bool allowed) {
  if (allowed) SDL_EnableScreenSaver();
  else SDL_DisableScreenSaver();
}

int SdlBackend::joystick_count() const { return joystick_slots_; }

JoystickState SdlBackend::joystick(int index) const {
  JoystickState s;
  if (index < 0 || index >= kMaxJoysticks || !joysticks_[index]) return s;
  SDL_Joystick* j = joysticks_[index];
  if (!SDL_JoystickGetAttached(j)) return s;
  s.connected = true;
  const int axes = SDL_JoystickNumAxes(j);
  for (int a = 0; a < 6; ++a) s.axes[a] = a < axes ? windows_axis_from_sdl(SDL_JoystickGetAxis(j, a)) : 32767;
  const int buttons = std::min(SDL_JoystickNumButtons(j), 32);
  for (int b = 0; b < buttons; ++b) {
    if (SDL_JoystickGetButton(j, b)) s.buttons |= 1u << b;
  }
  s.pov = SDL_JoystickNumHats(j) > 0 ? windows_pov_from_sdl_hat(SDL_JoystickGetHat(j, 0)) : -1;
  return s;
}

std::optional<std::string> SdlBackend::clipboard_text() const {
  if (!SDL_HasClipboardText()) return std::nullopt;
  char* text = SDL_GetClipboardText();
  if (!text) return std::nullopt;
  std::string out(text);
  SDL_free(text);
  return out;
}

void SdlBackend::set_clipboard_text(std::string_view utf8) { SDL_SetClipboardText(std::string(utf8).c_str()); }

// SDL's text input is one switch for the whole program; the window only matters to the
// input method's placement.
void SdlBackend::enable_text_input(WindowId, bool on) {
  if (on) SDL_StartTextInput();
  else SDL_StopTextInput();
}

// ---- Audio ----

void SdlBackend::audioCallback(void* self, unsigned char* stream, int len) {
  auto* backend = static_cast<SdlBackend*>(self);
  const int frames = len / (2 * backend->audio_channels_);
  backend->audio_fill_(reinterpret_cast<std::int16_t*>(stream), frames);
}

bool SdlBackend::open_audio(const AudioFormat& wanted, AudioFill fill, AudioFormat& obtained) {
  if (audio_device_ != 0 || !fill) return false;
  audio_failure_ = AudioFailure::kNoDevice;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "audio: %s\n", SDL_GetError());
    return false;
  }
  audio_fill_ = std::move(fill);
  audio_channels_ = std::clamp(wanted.channels, 1, 2);
  SDL_AudioSpec want{};
  want.freq = wanted.rate > 0 ? wanted.rate : 44100;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(audio_channels_);
  want.samples = static_cast<Uint16>(std::clamp(wanted.buffer_frames, 64, 8192));
  want.callback = &SdlBackend::audioCallback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // SDL converts format and channels for us; rate and buffer size are taken as the device
  // offers them, so that no resampling happens on the way.
  const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(
      nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (dev == 0) {
    std::fprintf(stderr, "audio: %s\n", SDL_GetError());
    // Output devices that exist but did not open are held by someone else.
    if (SDL_GetNumAudioDevices(0) > 0) audio_failure_ = AudioFailure::kBusy;
    audio_fill_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  audio_device_ = dev;
  obtained.rate = have.freq;
  obtained.channels = audio_channels_;
  obtained.buffer_frames = have.samples;
  return true;
}

void SdlBackend::pause_audio(bool paused) {
  if (audio_device_ != 0) SDL_PauseAudioDevice(audio_device_, paused ? 1 : 0);
}

// SDL_CloseAudioDevice waits for a callback in progress, so `fill` is not used afterwards.
void SdlBackend::close_audio() {
  if (audio_device_ == 0) return;
  SDL_CloseAudioDevice(audio_device_);
  audio_device_ = 0;
  audio_fill_ = nullptr;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace tr::platform::sdl
