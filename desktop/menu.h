#pragma once
// Menus: the "M0" menu tree that scripts build with MENU and MENUDEL, the three menu sets
// built from its groups (0 the menu bar of the main window, 1 the popup of MENUPOPUP,
// 2 the tray-icon menu), the pending popup that the frame step shows, and the menu
// command that reaches the scripts (system variable 132).
//
// Other desktop services use two entry points:
//   build_menu_set(engine, kMenuSetTray, group_path)   // TRAY's menu group
//   request_popup_at_cursor(engine, kMenuSetTray)       // the tray icon was clicked
// The popup is shown at the end of the frame step (show_pending_popup); the chosen
// command is delivered like any menu command.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/named_tree.h"
#include "platform/platform.h"
#include "script/commands.h"

namespace tr {
class Engine;
}

namespace tr::desktop {

/// What a node of the menu tree carries.
struct MenuItem {
  std::string text;            // CP932, up to 260 characters; empty: a separator
  std::uint8_t visible = 1;    // 0: left out of built menus
  std::uint16_t enabled = 256; // 0: grayed and disabled
  std::uint8_t checked = 0;    // 1: shown with a check mark
  std::int64_t command = 0;    // the command number delivered when chosen
};

/// A node of the "M0" tree: a group is a submenu, a leaf an item.
struct MenuNode : NamedNode {
  MenuItem item;
};

inline constexpr int kMenuSetBar = 0;    // the menu bar of the main window
inline constexpr int kMenuSetPopup = 1;  // the popup menu of MENUPOPUP
inline constexpr int kMenuSetTray = 2;   // the tray-icon menu
inline constexpr int kMenuSets = 3;
/// Menus one set may hold; building stops at the limit.
inline constexpr int kMaxMenusPerSet = 127;
/// Text limit of an item, in characters.
inline constexpr int kMaxMenuText = 260;
/// The system-menu command "ウィンドウサイズ初期化".
inline constexpr std::int64_t kResetWindowSizeCommand = 30001;

/// A built set: menus[0] is the top-level menu. For the popup sets it holds one item
/// "MENUSET" (command 1) whose submenu is what the popup shows.
struct MenuSet {
  platform::MenuTree tree;  // texts in UTF-8 for the platform
  bool built = false;
};

/// A popup waiting for the frame step: the set and its position (desktop coordinates).
struct PendingPopup {
  std::int32_t set = -1;  // -1: none
  std::int32_t x = 0, y = 0;
};

/// Menu state of the desktop.
struct MenuState {
  MenuState();
  ~MenuState();  // frees the tree
  MenuState(const MenuState&) = delete;
  MenuState& operator=(const MenuState&) = delete;
  MenuNode root;                      // "M0"
  std::string current_dir = "M0";     // system variable 131, CP932
  std::array<MenuSet, kMenuSets> sets;
  PendingPopup popup;
  std::int32_t bar_screen = -1;       // the screen whose window holds set 0, -1 none
  bool overlay = false, overlay_shown = false;  // what the backend was last told
};

/// The menu state of an engine (made at start-up with the desktop; null before).
MenuState* menus_of(Engine& engine);

// ---- Start-up and the frame step ----

/// Makes the empty "M0" tree and registers system variables 131 and 132.
void create_menu_tree(Engine& engine);
/// Shows a requested popup (if any) and clears the request; the chosen command (0 when
/// nothing was chosen) is delivered as a menu command. Call at the end of each frame step.
void show_pending_popup(Engine& engine);
/// A menu command (menu bar or popup): system variable 132 takes its low 16 bits.
void deliver_menu_command(Engine& engine, std::int64_t command);
/// A command of the main window's system menu: 30001 ("ウィンドウサイズ初期化") asks for
/// a Direct3D reset and is delivered as a menu command; others are ignored.
void deliver_system_command(Engine& engine, std::int64_t command);
/// Events of the window code for menus (MenuCommand, SystemCommand).
void handle_menu_event(Engine& engine, const platform::Event& event);
/// Keeps the full-screen menu-bar popup in step with the auto-show state.
void sync_menu_bar_overlay(Engine& engine);
/// Destroys every built set and detaches the menu bar (shutdown, window destroyed).
void destroy_menu_sets(Engine& engine);

// ---- Operations for other desktop services ----

/// Builds set `set` (0..2) from the group at `group_path` (resolved against the current
/// menu directory). Returns 1 built, 0 when the group does not exist (the set is left as
/// it was), -1 when the path is invalid.
int build_menu_set(Engine& engine, int set, std::string_view group_path);
/// Asks for the popup of set `set` (1 or 2) at a position (see PendingPopup).
void request_popup(Engine& engine, int set, int x, int y);
/// Asks for the popup of set `set` at the cursor position.
void request_popup_at_cursor(Engine& engine, int set);
/// The menu bar of a screen (SCREEN argument 22): an empty path removes it; otherwise set
/// 0 is built from the group and attached. 0 ok, -1 after error 101250 for a missing group.
int attach_menu_bar(Engine& engine, int screen, std::string_view group_path);

/// MENU, MENUPOPUP, MENUDEL and MENUINFO.
std::span<const script::CommandBinding> menu_command_bindings();

// ---- Pure parts, tested on their own ----

/// Builds a platform menu tree from a group. `popup` wraps the group's items in the
/// "MENUSET" item. Menus beyond kMaxMenusPerSet are left out (their item stays without a
/// submenu). Texts are converted from CP932 to UTF-8.
platform::MenuTree build_menu_tree(const MenuNode& group, bool popup);

}  // namespace tr::desktop
