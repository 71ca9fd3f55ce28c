// The SDL backend's menus: a MenuView per window with a menu bar, the events that open the
// bar (a click on the strip, Alt or F10, Alt with an access key), the window's system menu
// (Alt+Space) with "ウィンドウサイズ初期化", and popups at desktop positions.

#include <SDL.h>

#include "platform/sdl/menu_view.h"
#include "platform/sdl/sdl_backend.h"

namespace tr::platform::sdl {

namespace {

// The system menu: the engine's own item above a separator, then closing the window.
constexpr std::int64_t kResetWindowSize = 30001;
constexpr std::int64_t kCloseWindow = 0xF060;  // the system's close command

MenuTree system_menu() {
  MenuTree t;
  MenuEntry reset;
  reset.text_utf8 = "ウィンドウサイズ初期化";
  reset.command = kResetWindowSize;
  MenuEntry sep;
  sep.separator = true;
  MenuEntry close;
  close.text_utf8 = "閉じる(&C)\tAlt+F4";
  close.command = kCloseWindow;
  t.menus = {{reset, sep, close}};
  return t;
}

}  // namespace

int SdlBackend::menuStrip(WindowId w) const {
  auto it = menus_.find(w);
  return it == menus_.end() ? 0 : it->second->strip_height();
}

void SdlBackend::set_menu_bar(WindowId w, const MenuTree* bar) {
  Window* win = find(w);
  if (!win) return;
  // The client area keeps its size: the window grows or shrinks by the strip.
  const Size client = client_size(w);
  int x = 0, y = 0;
  position(w, x, y);
  auto& view = menus_[w];
  if (!view) view = std::make_unique<MenuView>();
  view->set_bar(bar);
  if (!win->sdl_fullscreen && !win->placement.active()) {
    SDL_SetWindowSize(win->window, std::max(client.width, 1), std::max(client.height, 1) + view->strip_height());
    SDL_SetWindowPosition(win->window, x, y - view->strip_height());
  }
  present(w, nullptr, 0, 0, 0, {});
}

void SdlBackend::set_menu_bar_overlay(WindowId w, bool overlay, bool shown) {
  auto it = menus_.find(w);
  if (it == menus_.end()) return;
  it->second->set_overlay(overlay, shown);
  present(w, nullptr, 0, 0, 0, {});
}

void SdlBackend::drawMenus(WindowId w, int width, int height) {
  auto it = menus_.find(w);
  if (it == menus_.end()) return;
  Window* win = find(w);
  if (win) it->second->draw(win->renderer, width, height);
}

std::int64_t SdlBackend::track_popup_menu(WindowId w, const MenuTree& menu, int x, int y) {
  Window* win = find(w);
  if (!win) return 0;
  auto& view = menus_[w];
  if (!view) view = std::make_unique<MenuView>();
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(win->window, &wx, &wy);
  MenuView::Host host;
  host.window_id = SDL_GetWindowID(win->window);
  host.redraw = [this, w] { present(w, nullptr, 0, 0, 0, {}); };
  host.output_size = [win](int& ow, int& oh) { SDL_GetRendererOutputSize(win->renderer, &ow, &oh); };
  return view->track_popup(menu, x - wx, y - wy, host);
}

bool SdlBackend::menuInput(const SDL_Event& ev) {
  if (menu_reentry_) return false;
  WindowId w = kNoWindow;
  if (ev.type == SDL_MOUSEBUTTONDOWN) w = fromSdlId(ev.button.windowID);
  else if (ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP) w = fromSdlId(ev.key.windowID);
  else return false;
  Window* win = find(w);
  if (!win) return false;
  auto it = menus_.find(w);
  MenuView* view = it == menus_.end() ? nullptr : it->second.get();
  MenuView::Host host;
  host.window_id = SDL_GetWindowID(win->window);
  host.redraw = [this, w] { present(w, nullptr, 0, 0, 0, {}); };
  host.output_size = [win](int& ow, int& oh) { SDL_GetRendererOutputSize(win->renderer, &ow, &oh); };
  const auto deliver = [this, w](EventType type, std::int64_t command) {
    if (command == 0) return;
    if (type == EventType::SystemCommand && command == kCloseWindow) {
      push(EventType::Close, w);
      return;
    }
    push(type, w, static_cast<int>(command));
  };

  if (ev.type == SDL_MOUSEBUTTONDOWN) {
    if (!view || ev.button.button != SDL_BUTTON_LEFT) return false;
    const int item = view->bar_item_at(ev.button.x, ev.button.y);
    if (item < 0) return view->strip_height() > 0 && ev.button.y < view->strip_height();  // the strip is no picture
    deliver(EventType::MenuCommand, view->track_bar(item, true, host));
    return true;
  }
  const SDL_Keycode k = ev.key.keysym.sym;
  const bool alt = (ev.key.keysym.mod & KMOD_ALT) != 0;
  // Alt+Space: the system menu at the top-left corner of the picture.
  if (ev.type == SDL_KEYDOWN && alt && k == SDLK_SPACE) {
    if (!view) {
      menus_[w] = std::make_unique<MenuView>();
      view = menus_[w].get();
    }
    deliver(EventType::SystemCommand, view->track_popup(system_menu(), 0, view->strip_height(), host));
    return true;
  }
  if (!view || !view->has_bar()) return false;
  // Alt with an access key drops that item's menu at once.
  if (ev.type == SDL_KEYDOWN && alt && !ev.key.repeat && ((k >= 'a' && k <= 'z') || (k >= '0' && k <= '9'))) {
    deliver(EventType::MenuCommand, view->track_bar_key(static_cast<char32_t>(k), host));
    return true;
  }
  // F10 on its press, Alt on its release when no other key came in between. The engine
  // sees the key first, as it would without a menu bar.
  const bool alt_key = k == SDLK_LALT || k == SDLK_RALT;
  bool activate = false;
  if (ev.type == SDL_KEYDOWN) {
    alt_alone_ = alt_key && !ev.key.repeat;
    activate = k == SDLK_F10 && !ev.key.repeat;
  } else if (alt_key && alt_alone_) {
    alt_alone_ = false;
    activate = true;
  }
  if (!activate) return false;
  menu_reentry_ = true;
  translate(ev);
  menu_reentry_ = false;
  deliver(EventType::MenuCommand, view->track_bar(0, false, host));
  return true;
}

}  // namespace tr::platform::sdl
