#include "platform/sdl/keymap.h"

#include <SDL_scancode.h>

#include <array>


namespace tr::platform::sdl {
namespace {

// The numbers in the table are SDL's own: a mismatch is a compile error.
#define TR_KEY(name, number, vk_name, code) static_assert(SDL_SCANCODE_##name == (number));
#include "platform/sdl/keymap_table.inc"
#undef TR_KEY

constexpr KeyMapping kMappings[] = {
#define TR_KEY(name, number, vk_name, code) {number, "SDL_SCANCODE_" #name, #vk_name, code},
#include "platform/sdl/keymap_table.inc"
#undef TR_KEY
};

// Direct lookup by scancode, built once.
const std::array<unsigned char, SDL_NUM_SCANCODES>& lookup() {
  static const auto table = [] {
    std::array<unsigned char, SDL_NUM_SCANCODES> t{};
    for (const KeyMapping& m : kMappings) t[static_cast<std::size_t>(m.scancode)] = static_cast<unsigned char>(m.vk);
    return t;
  }();
  return table;
}

}  // namespace

std::span<const KeyMapping> key_mappings() { return kMappings; }

int windows_vk_from_sdl_scancode(int scancode) {
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return 0;
  return lookup()[static_cast<std::size_t>(scancode)];
}

}  // namespace tr::platform::sdl
