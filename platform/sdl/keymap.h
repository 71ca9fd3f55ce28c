#pragma once
// SDL scancodes to Windows virtual-key codes. The table itself is keymap_table.inc.

#include <span>
#include <string_view>

namespace tr::platform::sdl {

struct KeyMapping {
  int scancode;                 // SDL scancode (USB HID usage number)
  std::string_view sdl_name;    // "SDL_SCANCODE_A"
  std::string_view vk_name;     // "VK_A"
  int vk;                       // 0x41
};

/// Every row of the key table, in table order.
std::span<const KeyMapping> key_mappings();

/// The virtual-key code of an SDL scancode; 0 for a key the table does not list.
int windows_vk_from_sdl_scancode(int scancode);

}  // namespace tr::platform::sdl
