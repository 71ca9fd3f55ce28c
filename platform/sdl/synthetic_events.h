#pragma once
// Input put into SDL's event queue as if the user had typed it, for tests that drive the
// backend's own loops (the input dialog reads the queue itself). Callers need no SDL
// headers. Each returns false when SDL did not take the event.

#include <string_view>

namespace tr::platform::sdl {

/// Text as the input method delivers it (UTF-8), in as many events as SDL needs.
bool push_text_input(std::string_view utf8);
/// A key press, named by its virtual-key code (the key table's row for it).
bool push_key_down(int virtual_key);
/// The program's quit request (what SIGTERM or the desktop's session end give).
bool push_quit();

}  // namespace tr::platform::sdl
