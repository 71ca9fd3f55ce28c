/*
 * Drives keyboard and mouse navigation through a MenuTree, whose menus are addressed by index and
 * whose entries may name a submenu index. A State starts from open_popup (at tree.root) or
 * activate_bar (menu 0 as a bar). Then press, hover, click and click_outside change it until done
 * is set. Its levels form a stack from the outermost menu to the deepest open one, each with its
 * highlighted item or -1. finish records the chosen command (0 for none) and empties the stack,
 * which turns every later event into a no-op.
 */
#include "platform/menu_nav.h"

#include "platform/text.h"

namespace tr::platform::menu {

namespace {

// Any index outside the tree, including -1 for no submenu, yields nullptr, so entry and count
// accept unchecked indices.
const std::vector<MenuEntry>* items_of(const MenuTree& tree, int menu) {
  if (menu < 0 || static_cast<std::size_t>(menu) >= tree.menus.size()) return nullptr;
  return &tree.menus[static_cast<std::size_t>(menu)];
}

const MenuEntry* entry(const MenuTree& tree, int menu, int item) {
  const auto* items = items_of(tree, menu);
  if (!items || item < 0 || static_cast<std::size_t>(item) >= items->size()) return nullptr;
  return &(*items)[static_cast<std::size_t>(item)];
}

int count(const MenuTree& tree, int menu) {
  const auto* items = items_of(tree, menu);
  return items ? static_cast<int>(items->size()) : 0;
}

bool opens_submenu(const MenuEntry& e, const MenuTree& tree) {
  return !e.grayed && e.submenu >= 0 && static_cast<std::size_t>(e.submenu) < tree.menus.size();
}

// The next selectable item from `from` in direction `step` (wrapping), -1 when none.
int step_from(const MenuTree& tree, int menu, int from, int step) {
  // Adding n before the modulus keeps a step back from 0 non-negative: n=4, from 0, step -1 gives
  // 3. The n tries end back on from itself, so only a menu of all separators gives -1. Grayed
  // items count as selectable.
  const int n = count(tree, menu);
  if (n == 0) return -1;
  int i = from;
  for (int k = 0; k < n; ++k) {
    i = (i + step + n) % n;
    if (i < 0) i = n - 1;
    if (selectable(tree, menu, i)) return i;
  }
  return -1;
}

int first_selectable(const MenuTree& tree, int menu) { return step_from(tree, menu, -1, 1); }
int last_selectable(const MenuTree& tree, int menu) { return step_from(tree, menu, count(tree, menu), -1); }

void finish(State& s, std::int64_t command) {
  s.done = true;
  s.chosen = command;
  s.levels.clear();
}

// Opens the submenu of the hot item of the deepest level, its first item highlighted when
// `highlight`.
bool open_hot(State& s, const MenuTree& tree, bool highlight) {
  // Needs at least one level. Leaves the levels unchanged when the hot item is missing, grayed or
  // has no valid submenu.
  const Level& top = s.levels.back();
  const MenuEntry* e = entry(tree, top.menu, top.hot);
  if (!e || !opens_submenu(*e, tree)) return false;
  s.levels.push_back(Level{e->submenu, highlight ? first_selectable(tree, e->submenu) : -1});
  return true;
}

// Enter on the hot item of the deepest level: choose it or open its submenu.
void activate_hot(State& s, const MenuTree& tree) {
  const Level& top = s.levels.back();
  const MenuEntry* e = entry(tree, top.menu, top.hot);
  if (!e || e->separator || e->grayed) return;
  if (e->submenu >= 0) {
    open_hot(s, tree, true);
    return;
  }
  finish(s, e->command);
}

// Moves the bar's highlight by `step` and, when a menu was dropped down, drops the new
// item's menu instead.
void move_on_bar(State& s, const MenuTree& tree, int step) {
  const bool dropped = s.levels.size() > 1;
  // If no other bar item is selectable, step_from comes back to the current one and the highlight
  // stays.
  s.levels.resize(1);
  const int next = step_from(tree, s.levels[0].menu, s.levels[0].hot, step);
  if (next >= 0) s.levels[0].hot = next;
  if (dropped) open_hot(s, tree, true);
}

}  // namespace

// "Save &As\tCtrl+S" gives text "Save As", mnemonic 5, key 'A' and shortcut "Ctrl+S". "&&" adds a
// literal '&', a trailing '&' is kept, only the first tab switches to the shortcut, only the first
// mnemonic counts, and only ASCII letters are uppercased.
Caption parse_caption(std::string_view utf8) {
  Caption c;
  const std::u32string raw = text::decode_utf8(utf8);
  std::u32string* out = &c.text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char32_t ch = raw[i];
    if (ch == U'\t' && out == &c.text) {
      out = &c.shortcut;
      continue;
    }
    if (ch == U'&' && i + 1 < raw.size()) {
      ++i;
      ch = raw[i];
      if (ch != U'&' && out == &c.text && c.mnemonic < 0) {
        c.mnemonic = static_cast<int>(c.text.size());
        c.key = ch >= U'a' && ch <= U'z' ? ch - U'a' + U'A' : ch;
      }
    }
    *out += ch;
  }
  return c;
}

// Separators, grayed entries and everything below grayed entries are skipped. Submenu entries are
// searched rather than compared, so only reachable, enabled leaf commands count.
bool has_command(const MenuTree& tree, int menu, std::int64_t command) {
  // Each menu is looked at once, so a submenu index that points back up cannot loop.
  std::vector<bool> seen(tree.menus.size(), false);
  std::vector<int> todo{menu};
  while (!todo.empty()) {
    const int m = todo.back();
    todo.pop_back();
    const auto* items = items_of(tree, m);
    if (!items || seen[static_cast<std::size_t>(m)]) continue;
    seen[static_cast<std::size_t>(m)] = true;
    for (const MenuEntry& e : *items) {
      if (e.separator || e.grayed) continue;
      if (e.submenu >= 0) todo.push_back(e.submenu);
      else if (e.command == command) return true;
    }
  }
  return false;
}

bool selectable(const MenuTree& tree, int menu, int item) {
  const MenuEntry* e = entry(tree, menu, item);
  return e && !e->separator;
}

State open_popup(const MenuTree& tree) {
  State s;
  s.levels.push_back(Level{tree.root, -1});
  return s;
}

State activate_bar(const MenuTree& tree, int item, bool dropped) {
  State s;
  s.bar = true;
  // An unselectable requested item falls back to the first selectable one; a bar with none ends
  // the state at once with 0.
  s.levels.push_back(Level{0, selectable(tree, 0, item) ? item : first_selectable(tree, 0)});
  if (s.levels[0].hot < 0) {
    finish(s, 0);
    return s;
  }
  if (dropped) open_hot(s, tree, false);
  return s;
}

void press(State& s, const MenuTree& tree, Key key, char32_t ch) {
  if (s.done || s.levels.empty()) return;
  Level& top = s.levels.back();
  const bool on_bar = s.bar && s.levels.size() == 1;
  // The first dropped-down level of a bar: Left and Right move along the bar.
  const bool under_bar = s.bar && s.levels.size() == 2;
  switch (key) {
    case Key::Up:
    case Key::Down:
      // On the bar, Down drops the item's menu at its first item and Up at its last; an item
      // without a submenu does nothing.
      if (on_bar) {
        open_hot(s, tree, true);
        if (key == Key::Up && s.levels.size() > 1) s.levels.back().hot = last_selectable(tree, s.levels.back().menu);
        return;
      }
      // With nothing highlighted, Down starts from -1 and lands on the first item, while Up starts
      // from 0 and wraps, giving item 4 when n=5.
      top.hot = step_from(tree, top.menu, top.hot < 0 && key == Key::Up ? 0 : top.hot, key == Key::Down ? 1 : -1);
      return;
    case Key::Home: top.hot = first_selectable(tree, top.menu); return;
    case Key::End: top.hot = last_selectable(tree, top.menu); return;
    case Key::Right:
      if (on_bar) {
        move_on_bar(s, tree, 1);
        return;
      }
      // Inside a menu, Right opens the hot item's submenu. Failing that, a bar moves to its next
      // item and drops that item's menu; a popup stays put.
      if (open_hot(s, tree, true)) return;
      if (s.bar) move_on_bar(s, tree, 1);
      return;
    case Key::Left:
      // s.bar holds in both cases, so Left moves along the bar. Deeper levels close one at a time,
      // and a popup's root ignores Left.
      if (on_bar || under_bar) {
        if (s.bar) move_on_bar(s, tree, -1);
        return;
      }
      if (s.levels.size() > 1) s.levels.pop_back();
      return;
    case Key::Enter:
      if (on_bar) {
        const MenuEntry* e = entry(tree, top.menu, top.hot);
        if (e && !e->grayed && e->submenu < 0 && !e->separator) finish(s, e->command);
        else open_hot(s, tree, true);
        return;
      }
      activate_hot(s, tree);
      return;
    case Key::Escape:
      // On a bar with a dropped menu, the first Escape leaves the bar item highlighted and the
      // second dismisses.
      if (s.levels.size() > 1) {
        s.levels.pop_back();
        return;
      }
      finish(s, 0);
      return;
    case Key::MenuKey: finish(s, 0); return;
    case Key::Char: {
      // A zero character matches nothing. Grayed items can match and be highlighted, but
      // activating them does nothing.
      const char32_t want = ch >= U'a' && ch <= U'z' ? ch - U'a' + U'A' : ch;
      const int n = count(tree, top.menu);
      std::vector<int> matches;
      for (int i = 0; i < n; ++i) {
        const MenuEntry* e = entry(tree, top.menu, i);
        if (!e->separator && parse_caption(e->text_utf8).key == want && want != 0) matches.push_back(i);
      }
      if (matches.empty()) return;
      if (matches.size() > 1) {
        // Several items share the key: each press highlights the next of them.
        int next = matches.front();
        // Matches {1, 4, 6} with hot 4 move to 6; with hot 6 no match lies beyond, so the
        // highlight wraps to 1.
        for (int m : matches)
          if (m > top.hot) {
            next = m;
            break;
          }
        top.hot = next;
        return;
      }
      top.hot = matches.front();
      if (on_bar) {
        const MenuEntry* e = entry(tree, top.menu, top.hot);
        if (e->submenu >= 0) {
          open_hot(s, tree, true);
          return;
        }
      }
      activate_hot(s, tree);
      return;
    }
  }
}

void hover(State& s, const MenuTree& tree, int level, int item) {
  if (s.done || level < 0 || static_cast<std::size_t>(level) >= s.levels.size()) return;
  const bool bar_level = s.bar && level == 0;
  if (bar_level) {
    // Along the bar the highlight follows the mouse; a dropped menu follows it too.
    if (!selectable(tree, 0, item) || s.levels[0].hot == item) return;
    const bool dropped = s.levels.size() > 1;
    s.levels.resize(1);
    s.levels[0].hot = item;
    if (dropped) open_hot(s, tree, false);
    return;
  }
  // Pointing into a level closes every level below it. An unselectable item clears the highlight,
  // and a hovered submenu item opens at once.
  s.levels.resize(static_cast<std::size_t>(level) + 1);
  s.levels.back().hot = selectable(tree, s.levels.back().menu, item) ? item : -1;
  open_hot(s, tree, false);
}

void click(State& s, const MenuTree& tree, int level, int item) {
  if (s.done || level < 0 || static_cast<std::size_t>(level) >= s.levels.size()) return;
  if (s.bar && level == 0) {
    const MenuEntry* e = entry(tree, 0, item);
    if (!e || e->separator) return;
    if (s.levels[0].hot == item && s.levels.size() > 1) {
      // A second click on the open item folds its menu up and leaves the bar.
      finish(s, 0);
      return;
    }
    s.levels.resize(1);
    s.levels[0].hot = item;
    if (e->grayed) return;
    if (e->submenu < 0) {
      finish(s, e->command);
      return;
    }
    open_hot(s, tree, false);
    return;
  }
  // Deeper levels close even when the clicked item turns out to be a separator, grayed or out of
  // range.
  s.levels.resize(static_cast<std::size_t>(level) + 1);
  const MenuEntry* e = entry(tree, s.levels.back().menu, item);
  if (!e || e->separator || e->grayed) return;
  s.levels.back().hot = item;
  if (e->submenu >= 0) {
    open_hot(s, tree, false);
    return;
  }
  finish(s, e->command);
}

void click_outside(State& s) {
  // A command chosen earlier is kept.
  if (!s.done) finish(s, 0);
}

}  // namespace tr::platform::menu
