// Menus of the headless backend: menu bars kept per window, popups answered from the
// timeline's queue, and the check that a timeline menu choice names an item a person could
// choose there.

#include <cstdio>

#include "platform/headless/headless.h"
#include "platform/menu_nav.h"

namespace tr::platform {

namespace {

// "A|B|-|C": the popup's items as its line shows them (a separator is "-", a grayed item
// is put in brackets, a submenu ends in ">", a checked item starts with "*").
std::string item_list(const MenuTree& menu) {
  std::string out;
  if (menu.root < 0 || static_cast<std::size_t>(menu.root) >= menu.menus.size()) return out;
  bool first = true;
  for (const MenuEntry& e : menu.menus[static_cast<std::size_t>(menu.root)]) {
    if (!first) out += '|';
    first = false;
    if (e.separator) {
      out += '-';
      continue;
    }
    std::string t = e.checked ? "*" + e.text_utf8 : e.text_utf8;
    if (e.submenu >= 0) t += '>';
    out += e.grayed ? "[" + t + "]" : t;
  }
  return out;
}

std::string escaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\t') {
      out += "\\t";
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

void HeadlessBackend::set_menu_bar(WindowId w, const MenuTree* bar) {
  std::lock_guard lock(mutex_);
  Window* win = find(w);
  if (!win) return;
  win->has_menu_bar = bar != nullptr;
  win->menu_bar = bar ? *bar : MenuTree{};
}

void HeadlessBackend::set_menu_bar_overlay(WindowId w, bool overlay, bool shown) {
  std::lock_guard lock(mutex_);
  if (Window* win = find(w)) {
    win->menu_overlay = overlay;
    win->menu_overlay_shown = overlay && shown;
  }
}

std::int64_t HeadlessBackend::track_popup_menu(WindowId, const MenuTree& menu, int x, int y) {
  std::lock_guard lock(mutex_);
  std::int64_t answer = 0;
  if (!popup_answers_.empty()) {
    answer = popup_answers_.front();
    popup_answers_.pop_front();
    // Only an item a person could choose from this popup is chosen; any other answer
    // dismisses the popup.
    if (answer != 0 && !menu::has_command(menu, menu.root, answer)) answer = 0;
  }
  PopupRecord rec;
  rec.menu = menu;
  rec.x = x;
  rec.y = y;
  rec.answer = answer;
  rec.line = "POPUPMENU x=" + std::to_string(x) + " y=" + std::to_string(y) + " items=\"" +
             escaped(item_list(menu)) + "\" answer=" + std::to_string(answer);
  if (message_out_) {
    std::fprintf(message_out_, "%s\n", rec.line.c_str());
    std::fflush(message_out_);
  }
  popup_log_.push_back(std::move(rec));
  return answer;
}

std::vector<HeadlessBackend::PopupRecord> HeadlessBackend::popup_log() const {
  std::lock_guard lock(mutex_);
  return popup_log_;
}

bool HeadlessBackend::menu_bar(WindowId w, MenuTree& out) const {
  std::lock_guard lock(mutex_);
  const Window* win = find(w);
  if (!win || !win->has_menu_bar) return false;
  out = win->menu_bar;
  return true;
}

bool HeadlessBackend::menu_bar_overlay(WindowId w, bool& shown) const {
  std::lock_guard lock(mutex_);
  const Window* win = find(w);
  shown = win && win->menu_overlay_shown;
  return win && win->menu_overlay;
}

void HeadlessBackend::queue_popup_answer(std::int64_t command) {
  std::lock_guard lock(mutex_);
  popup_answers_.push_back(command);
}

// Called with the lock held, from the release of a timeline action.
bool HeadlessBackend::menuChoiceAllowed(const Event& e) {
  const Window* win = find(e.window);
  bool ok = false;
  if (win && e.type == EventType::MenuCommand) {
    ok = win->has_menu_bar && menu::has_command(win->menu_bar, 0, e.x);
  } else if (win && e.type == EventType::SystemCommand) {
    // The main window's system menu holds "ウィンドウサイズ初期化".
    ok = e.window == mainWindow() && e.x == 30001;
  }
  if (!ok && message_out_) {
    std::fprintf(message_out_, "%s command=%d: no such item to choose\n",
                 e.type == EventType::MenuCommand ? "MENU" : "SYSMENU", e.x);
    std::fflush(message_out_);
  }
  return ok;
}

}  // namespace tr::platform
