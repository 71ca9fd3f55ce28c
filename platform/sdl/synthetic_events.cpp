/*
 * Builds SDL events by hand and pushes them onto SDL's queue: text in UTF-8 chunks, a key press
 * found in the key table by virtual-key code, and a quit request.
 */
#include "platform/sdl/synthetic_events.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/sdl/keymap.h"

namespace tr::platform::sdl {

bool push_text_input(std::string_view utf8) {
  // An event carries at most 31 bytes; longer text is split between whole characters.
  constexpr std::size_t kRoom = sizeof(SDL_TextInputEvent::text) - 1;
  while (!utf8.empty()) {
    std::size_t n = std::min(utf8.size(), kRoom);
    while (n < utf8.size() && n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
    // Only continuation bytes before n leave it at 0; cutting at full room still lets the loop
    // advance.
    if (n == 0) n = std::min(utf8.size(), kRoom);
    SDL_Event ev{};
    ev.type = SDL_TEXTINPUT;
    std::memcpy(ev.text.text, utf8.data(), n);
    if (SDL_PushEvent(&ev) != 1) return false;
    utf8.remove_prefix(n);
  }
  return true;
}

bool push_key_down(int virtual_key) {
  for (const KeyMapping& row : key_mappings()) {
    if (row.vk != virtual_key) continue;
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.state = SDL_PRESSED;
    ev.key.keysym.scancode = static_cast<SDL_Scancode>(row.scancode);
    ev.key.keysym.sym = SDL_GetKeyFromScancode(ev.key.keysym.scancode);
    return SDL_PushEvent(&ev) == 1;
  }
  return false;
}

bool push_quit() {
  SDL_Event ev{};
  ev.type = SDL_QUIT;
  return SDL_PushEvent(&ev) == 1;
}

}  // namespace tr::platform::sdl
