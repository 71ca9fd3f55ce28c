#pragma once
// How a person moves through the engine's menus, kept apart from drawing: the open chain of
// menus, the highlighted item in each, and what arrows, Enter, Escape, Alt/F10, access keys
// and the mouse do to them, as a Windows user expects. Both the menu bar and popup menus
// use it; the backends draw whatever state it holds.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tr::platform::menu {

/// An item's caption split into what is shown: "&" marks the access key ("&&" is a plain
/// "&"), a tab starts the right-aligned shortcut text.
struct Caption {
  std::u32string text;      // without the marks
  std::u32string shortcut;  // after the tab
  int mnemonic = -1;        // index in `text` of the underlined character, -1 none
  char32_t key = 0;         // that character in upper case (ASCII letters), 0 none
};
Caption parse_caption(std::string_view utf8);

/// Whether `command` names an item that can be chosen from menu `menu`: not grayed, not a
/// separator, no submenu, reached through submenus that are not grayed.
bool has_command(const MenuTree& tree, int menu, std::int64_t command);

enum class Key : std::uint8_t { Left, Right, Up, Down, Home, End, Enter, Escape, MenuKey, Char };

/// One open menu: which menu of the tree, and its highlighted item (-1 none).
struct Level {
  int menu = 0;
  int hot = -1;
};

struct State {
  bool bar = false;          // levels[0] is the menu bar
  std::vector<Level> levels; // levels[0] the bar or the popup's root; deeper: open submenus
  bool done = false;         // the menu is finished (chosen or dismissed)
  std::int64_t chosen = 0;   // the command chosen (valid when done; 0 none)
  bool mouse_pressed = false;  // the button went down on the bar (a click opens and closes)
};

/// A popup menu showing `tree.menus[tree.root]`, nothing highlighted.
State open_popup(const MenuTree& tree);
/// The menu bar made active from the keyboard (Alt or F10): its first item highlighted,
/// nothing dropped down. `dropped` opens the item's menu at once (a click on the bar).
State activate_bar(const MenuTree& tree, int item = 0, bool dropped = false);

/// A key. For Key::Char `ch` is the character typed (access keys, any case).
void press(State& s, const MenuTree& tree, Key key, char32_t ch = 0);

/// The mouse moved over item `item` of open level `level` (hot tracking); a submenu item
/// opens its submenu, deeper levels close.
void hover(State& s, const MenuTree& tree, int level, int item);
/// A click (button released) on item `item` of level `level`: chooses it, opens its
/// submenu, or on the bar drops its menu down (or folds it up again).
void click(State& s, const MenuTree& tree, int level, int item);
/// A click outside every open menu: dismissed.
void click_outside(State& s);

/// Whether item `item` of menu `menu` can be highlighted (separators cannot).
bool selectable(const MenuTree& tree, int menu, int item);

}  // namespace tr::platform::menu
