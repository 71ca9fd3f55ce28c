// The "M0" menu tree, the menu sets built from it, the menu bar of a screen, the pending
// popup and the menu command that reaches the scripts.

#include "desktop/menu.h"

#include <string>

#include "core/sjis.h"
#include "desktop/desktop.h"
#include "desktop/desktop_internal.h"
#include "script/command_table.h"
#include "script/commands.h"

namespace tr::desktop {

namespace {

void free_children(NamedNode* group) {
  for (NamedNode* c = group->first_child; c;) {
    NamedNode* next = c->next;
    free_children(c);
    delete static_cast<MenuNode*>(c);
    c = next;
  }
  group->first_child = group->last_child = nullptr;
  group->child_count = 0;
}

// Fills menu `index` of `tree` with the visible children of `group`; `count` is the number
// of menus the set holds. False once the set is full: building stops there.
bool fill_menu(platform::MenuTree& tree, std::size_t index, const NamedNode& group, int& count) {
  for (const NamedNode* c = group.first_child; c; c = c->next) {
    const MenuItem& item = static_cast<const MenuNode*>(c)->item;
    if (!item.visible) continue;
    platform::MenuEntry entry;
    entry.command = item.command;
    entry.separator = item.text.empty();
    if (!entry.separator) entry.text_utf8 = utf8(item.text);
    entry.grayed = item.enabled == 0;
    entry.checked = item.checked == 1;
    if (c->is_group && c->first_child) {
      if (count >= kMaxMenusPerSet) return false;
      ++count;
      const std::size_t sub = tree.menus.size();
      tree.menus.emplace_back();
      entry.submenu = static_cast<int>(sub);
      tree.menus[index].push_back(entry);
      if (!fill_menu(tree, sub, *c, count)) return false;
      continue;
    }
    tree.menus[index].push_back(entry);
  }
  return true;
}

platform::WindowId screen_window(Engine& engine, int screen) {
  if (screen < 0 || screen >= kScreens) return platform::kNoWindow;
  return desktop_of(engine)->screens[static_cast<std::size_t>(screen)].window;
}

}  // namespace

MenuState::MenuState() { root.is_group = 1; }
MenuState::~MenuState() { free_children(&root); }

MenuState* menus_of(Engine& engine) {
  Desktop* d = desktop_of(engine);
  return d ? &d->menus : nullptr;
}

platform::MenuTree build_menu_tree(const MenuNode& group, bool popup) {
  platform::MenuTree tree;
  tree.menus.emplace_back();
  int count = 1;
  if (!popup) {
    fill_menu(tree, 0, group, count);
    return tree;
  }
  // The popup sets hold one item "MENUSET" whose submenu is what the popup shows.
  platform::MenuEntry holder;
  holder.text_utf8 = "MENUSET";
  holder.command = 1;
  if (count < kMaxMenusPerSet) {
    ++count;
    holder.submenu = 1;
    tree.menus.emplace_back();
    tree.root = 1;
  }
  tree.menus[0].push_back(holder);
  if (holder.submenu == 1) fill_menu(tree, 1, group, count);
  return tree;
}

int build_menu_set(Engine& engine, int set, std::string_view group_path) {
  MenuState* m = menus_of(engine);
  if (!m || set < 0 || set >= kMenuSets) return 0;
  std::string path;
  if (normalize_path(m->current_dir, group_path, path) == PathKind::Invalid) {
    errors_of(engine).report_script_fmt(100242, true, std::string_view(path));
    return -1;
  }
  const NamedNode* group = find_path(&m->root, path, FindKind::Group);
  if (!group) return 0;
  MenuSet& s = m->sets[static_cast<std::size_t>(set)];
  s.tree = build_menu_tree(*static_cast<const MenuNode*>(group), set != kMenuSetBar);
  s.built = true;
  return 1;
}

void request_popup(Engine& engine, int set, int x, int y) {
  MenuState* m = menus_of(engine);
  if (!m || (set != kMenuSetPopup && set != kMenuSetTray)) return;
  m->popup = PendingPopup{set, x, y};
}

void request_popup_at_cursor(Engine& engine, int set) {
  // At the cursor itself: taking the picture's margins off as well would move the popup
  // away from the cursor by the black bars of a letterboxed picture.
  int x = 0, y = 0;
  if (platform::Backend* b = backend_of(engine)) b->cursor_position(x, y);
  request_popup(engine, set, x, y);
}

void show_pending_popup(Engine& engine) {
  MenuState* m = menus_of(engine);
  if (!m) return;
  sync_menu_bar_overlay(engine);
  if (m->popup.set < 0) return;
  const PendingPopup p = m->popup;
  m->popup = PendingPopup{};
  const MenuSet& s = m->sets[static_cast<std::size_t>(p.set)];
  platform::Backend* b = backend_of(engine);
  std::int64_t chosen = 0;
  if (b && s.built && s.tree.root > 0) chosen = b->track_popup_menu(desktop_of(engine)->main_window, s.tree, p.x, p.y);
  deliver_menu_command(engine, chosen);
}

void deliver_menu_command(Engine& engine, std::int64_t command) {
  // The window message carries the command in the low word of its parameter.
  set_window_value(engine, 132, command & 0xFFFF);
}

void deliver_system_command(Engine& engine, std::int64_t command) {
  if (command != kResetWindowSizeCommand) return;
  request_gpu_reset(engine);
  deliver_menu_command(engine, command);
}

void handle_menu_event(Engine& engine, const platform::Event& event) {
  if (event.type == platform::EventType::MenuCommand) deliver_menu_command(engine, event.x);
  else if (event.type == platform::EventType::SystemCommand) deliver_system_command(engine, event.x);
}

void sync_menu_bar_overlay(Engine& engine) {
  Desktop* d = desktop_of(engine);
  platform::Backend* b = backend_of(engine);
  if (!d || !b || d->menus.bar_screen != 0 || d->main_window == platform::kNoWindow) return;
  const bool overlay = d->display.fullscreen != 0;
  const bool shown = overlay && d->input.menu_popup_shown != 0;
  MenuState& m = d->menus;
  if (overlay == m.overlay && shown == m.overlay_shown) return;
  m.overlay = overlay;
  m.overlay_shown = shown;
  b->set_menu_bar_overlay(d->main_window, overlay, shown);
}

int attach_menu_bar(Engine& engine, int screen, std::string_view group_path) {
  MenuState* m = menus_of(engine);
  if (!m || screen < 0 || screen >= kScreens) return 0;
  platform::Backend* b = backend_of(engine);
  Screen& s = desktop_of(engine)->screens[static_cast<std::size_t>(screen)];
  if (group_path.empty()) {
    s.menu_path.clear();
    if (m->bar_screen == screen) {
      if (b && s.window != platform::kNoWindow) b->set_menu_bar(s.window, nullptr);
      m->bar_screen = -1;
      m->sets[kMenuSetBar] = MenuSet{};
    }
    return 0;
  }
  std::string path;
  if (normalize_path(m->current_dir, group_path, path) == PathKind::Invalid) {
    errors_of(engine).report_script_fmt(100242, true, std::string_view(path));
    return -1;
  }
  if (!find_path(&m->root, path, FindKind::Group)) {
    errors_of(engine).report_script_fmt(101250, true, script::kCommandTable[script::kCmdScreen].name,
                                        std::string_view(path));
    return -1;
  }
  build_menu_set(engine, kMenuSetBar, group_path);
  s.menu_path = std::string(group_path);
  // One menu bar: a bar moved to another screen leaves the one it was on.
  if (m->bar_screen >= 0 && m->bar_screen != screen && b) {
    const platform::WindowId old = screen_window(engine, m->bar_screen);
    if (old != platform::kNoWindow) b->set_menu_bar(old, nullptr);
    desktop_of(engine)->screens[static_cast<std::size_t>(m->bar_screen)].menu_path.clear();
  }
  m->bar_screen = screen;
  if (b && s.window != platform::kNoWindow) {
    b->set_menu_bar(s.window, &m->sets[kMenuSetBar].tree);
    // In full screen the bar belongs to the popup at the top edge.
    m->overlay = m->overlay_shown = false;
    if (screen == 0) sync_menu_bar_overlay(engine);
  }
  return 0;
}

void destroy_menu_sets(Engine& engine) {
  MenuState* m = menus_of(engine);
  if (!m) return;
  if (m->bar_screen >= 0) {
    const platform::WindowId w = screen_window(engine, m->bar_screen);
    if (w != platform::kNoWindow && backend_of(engine)) backend_of(engine)->set_menu_bar(w, nullptr);
  }
  m->bar_screen = -1;
  for (MenuSet& s : m->sets) s = MenuSet{};
  m->popup = PendingPopup{};
}

}  // namespace tr::desktop
