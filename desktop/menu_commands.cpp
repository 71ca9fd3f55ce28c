// The menu commands: MENU makes and changes nodes of the "M0" tree, MENUPOPUP asks for a
// popup menu, MENUDEL deletes nodes and MENUINFO reads them. System variable 131 is the
// current menu directory the paths are resolved against.

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "core/sjis.h"
#include "desktop/desktop.h"
#include "desktop/desktop_internal.h"
#include "desktop/menu.h"
#include "script/command_table.h"
#include "script/commands.h"
#include "script/runtime.h"

namespace tr::desktop {

namespace {

using i64 = std::int64_t;

// Thin wrappers over the script argument accessors, keyed by the argument id of the running
// command.
bool given(const Engine& e, int id) { return script::arg_given(e, id); }
i64 value(const Engine& e, int id) { return script::arg_int(e, id); }
std::string_view name_of(int command) { return script::kCommandTable[static_cast<std::size_t>(command)].name; }

// An assignment operator applied to a current value: "=", "+", "-", "*" (wrapping) and
// "/" (truncating; a division by zero keeps the value).
i64 combine(i64 current, i64 v, int op) {
  // Going through unsigned makes "+", "-" and "*" wrap instead of overflowing a signed value, e.g.
  // combine(INT64_MAX, 1, 1) gives INT64_MIN.
  const auto u = [](i64 x) { return static_cast<std::uint64_t>(x); };
  switch (op) {
    case 1: return static_cast<i64>(u(current) + u(v));
    case 2: return static_cast<i64>(u(current) - u(v));
    case 3: return static_cast<i64>(u(current) * u(v));
    case 4:
      if (v == 0) return current;
      // Division by -1 is done as an unsigned negation so that INT64_MIN / -1, which would
      // overflow, wraps back to INT64_MIN.
      if (v == -1) return static_cast<i64>(0 - u(current));
      return current / v;
    default: return v;
  }
}

// Cuts a CP932 text to `limit` characters.
std::string cut_text(std::string_view text, int limit) {
  std::size_t end = 0;
  // Counts whole characters by their CP932 length; a lead byte in the last place can push end past
  // the text, which the min below catches.
  for (int n = 0; n < limit && end < text.size(); ++n) end += sjis::char_length(text, end);
  return std::string(text.substr(0, std::min(end, text.size())));
}

// Resolves argument `id` against the current menu directory. Leaf or Group; Invalid after
// the report.
PathKind resolve(Engine& e, int id, std::string& path) {
  // The path is normalized even when it turns out invalid, so the report shows the resolved text.
  const PathKind k = normalize_path(menus_of(e)->current_dir, script::arg_text(e, id), path);
  if (k == PathKind::Invalid) errors_of(e).report_script_fmt(100242, true, std::string_view(path));
  return k;
}

MenuNode* lookup(Engine& e, std::string_view path, PathKind kind) {
  return static_cast<MenuNode*>(
      find_path(&menus_of(e)->root, path, kind == PathKind::Group ? FindKind::Group : FindKind::Leaf));
}

// Children go first, depth first; next is read before each recursion because the child is unlinked
// and deleted there.
void delete_node(MenuNode* node) {
  for (NamedNode* c = node->first_child; c;) {
    NamedNode* next = c->next;
    delete_node(static_cast<MenuNode*>(c));
    c = next;
  }
  // The node leaves its parent's child list before it is deleted.
  unlink_child(node);
  delete node;
}

int menu_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdMenu) < 0) return -1;
  std::string path;
  const PathKind kind = resolve(e, 0, path);
  if (kind == PathKind::Invalid) return -1;
  MenuNode* node = lookup(e, path, kind);
  // A missing node is made only when both its text (argument 1) and its order (argument 2) are
  // given; otherwise 100260 or 100240 is reported.
  if (!node) {
    if (!given(e, 1)) {
      errors_of(e).report_script_fmt(100260, true, name_of(script::kCmdMenu), std::string_view(path));
      return -1;
    }
    if (!given(e, 2)) {
      errors_of(e).report_script_fmt(100240, true, name_of(script::kCmdMenu), std::string_view(path));
      return -1;
    }
    std::string missing;
    // The group that would hold the new node; when a group on the way is absent, `missing` names
    // it for error 100230.
    NamedNode* parent = find_parent_of(&menus_of(e)->root, path, &missing);
    if (!parent) {
      errors_of(e).report_script_fmt(100230, true, std::string_view(missing));
      return -1;
    }
    node = new (std::nothrow) MenuNode;
    if (!node) {
      errors_of(e).report_script_fmt(100010, true);
      return -1;
    }
    node->set_name(last_component(path), kind == PathKind::Group);
    // A new node's order applies the operator to 1: "=3" gives 3, "+3" gives 4.
    insert_child(parent, node, combine(1, value(e, 2), script::arg_operator(e, 2)));
    node->item.text = cut_text(script::arg_text(e, 1), kMaxMenuText);
  } else {
    if (given(e, 1)) node->item.text = cut_text(script::arg_text(e, 1), kMaxMenuText);
    // An existing node's order applies the operator to its current key: key 5 with "-2" moves it
    // to 3.
    if (given(e, 2)) reorder(node, combine(node->order_key, value(e, 2), script::arg_operator(e, 2)));
  }
  MenuItem& item = node->item;
  // These apply to new and existing nodes alike, and the casts truncate: visible 256 becomes 0 and
  // hides the item, enabled 65536 becomes 0 and grays it.
  if (given(e, 3)) item.visible = static_cast<std::uint8_t>(value(e, 3));
  if (given(e, 4)) item.enabled = static_cast<std::uint16_t>(value(e, 4));
  if (given(e, 5)) item.checked = static_cast<std::uint8_t>(value(e, 5));
  if (given(e, 6)) item.command = value(e, 6);
  return 0;
}

int menupopup_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdMenuPopup) < 0) return -1;
  // Any value of argument 1 other than 1 leaves the popup unrequested.
  if (value(e, 1) != 1) return 0;
  std::string path;
  if (normalize_path(menus_of(e)->current_dir, script::arg_text(e, 0), path) == PathKind::Invalid) {
    errors_of(e).report_script_fmt(100242, true, std::string_view(path));
    return -1;
  }
  // Unlike MENU, a missing group is passed over silently; build_menu_set resolves the same raw
  // text again.
  if (!find_path(&menus_of(e)->root, path, FindKind::Group)) return 0;
  if (build_menu_set(e, kMenuSetPopup, script::arg_text(e, 0)) != 1) return 0;
  request_popup_at_cursor(e, kMenuSetPopup);
  return 0;
}

int menudel_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdMenuDel) < 0) return -1;
  std::string path;
  const PathKind kind = resolve(e, 0, path);
  if (kind == PathKind::Invalid) return -1;
  MenuNode* node = lookup(e, path, kind);
  // A missing node is ignored and the tree root itself is never deleted.
  if (!node || node == &menus_of(e)->root) return 0;
  delete_node(node);
  return 0;
}

int menuinfo_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdMenuInfo) < 0) return -1;
  // Argument 0 is the output variable; the path is argument 1.
  constexpr int kOut = 0;
  std::string path;
  const PathKind kind = resolve(e, 1, path);
  if (kind == PathKind::Invalid) return -1;
  const MenuNode* node = lookup(e, path, kind);
  const int type = script::arg_var_type(e, kOut);
  // The first selector given decides what is read.
  static constexpr int kSelectors[] = {3, 5, 6, 4, 7, 8, 2};
  int selector = -1;
  for (int s : kSelectors) {
    if (given(e, s)) {
      selector = s;
      break;
    }
  }
  // With no selector the output variable is left untouched.
  if (selector < 0) return 0;
  // A missing node stores an empty or zero value matching the variable's type (3 text, 2 float).
  if (!node) {
    if (type == 3) return script::store_text(e, kOut, "") < 0 ? -1 : 0;
    if (type == 2) return script::store_float(e, kOut, 0.0) < 0 ? -1 : 0;
    return script::store_int(e, kOut, 0) < 0 ? -1 : 0;
  }
  const MenuItem& item = node->item;
  i64 result = 0;
  switch (selector) {
    case 2:
      // The text goes only into a text variable; any other type stores nothing.
      if (type != 3) return 0;  // only into a text variable
      return script::store_text(e, kOut, item.text) < 0 ? -1 : 0;
    case 3:
      // Selector 3 reports that the node exists; every other numeric selector goes through
      // store_int whatever the variable type.
      if (type == 2) return script::store_float(e, kOut, 1.0) < 0 ? -1 : 0;
      result = 1;
      break;
    case 4: result = node->order_key; break;
    case 5: result = item.visible; break;
    case 6: result = item.enabled; break;
    case 7: result = item.checked; break;
    case 8: result = item.command; break;
    default: break;
  }
  return script::store_int(e, kOut, result) < 0 ? -1 : 0;
}

// System variable 131, the current menu directory: up to 255 bytes, a longer text is cut
// before the character that would pass them.
void menu_dir_get(Engine& e, int, std::int64_t, std::string& out) { out = menus_of(e)->current_dir; }

int menu_dir_set(Engine& e, int, std::int64_t, const script::SysValue& v, int) {
  // Only a text value (kind 3) may be assigned; anything else reports 101140.
  if (v.kind != 3) {
    errors_of(e).report_script_fmt(101140, true);
    return -1;
  }
  // Grows by whole characters while the total stays within 255 bytes: 254 one-byte characters
  // followed by a two-byte one stop at 254.
  std::size_t keep = 0;
  while (keep < v.text.size() && keep + sjis::char_length(v.text, keep) <= 255) keep += sjis::char_length(v.text, keep);
  menus_of(e)->current_dir.assign(v.text.substr(0, keep));
  return 0;
}

}  // namespace

void create_menu_tree(Engine& engine) {
  MenuState* m = menus_of(engine);
  if (!m) return;
  // The tree root has no name; "M0" is the group under it that paths start from.
  if (!find_path(&m->root, "M0", FindKind::Group)) {
    auto* top = new MenuNode;
    top->set_name("M0", true);
    insert_child(&m->root, top, 1);
  }
  m->current_dir = "M0";
  // The handlers for variable 131 are registered only when the engine has a script runtime.
  if (script::runtime_of(engine)) {
    script::set_sysvar_text_getter(engine, 131, &menu_dir_get);
    script::set_sysvar_setter(engine, 131, &menu_dir_set);
  }
}

std::span<const script::CommandBinding> menu_command_bindings() {
  // A static table, so the returned span stays valid after the call.
  static constexpr script::CommandBinding kBindings[] = {
      {script::kCmdMenu, &menu_command},
      {script::kCmdMenuPopup, &menupopup_command},
      {script::kCmdMenuDel, &menudel_command},
      {script::kCmdMenuInfo, &menuinfo_command},
  };
  return kBindings;
}

}  // namespace tr::desktop
