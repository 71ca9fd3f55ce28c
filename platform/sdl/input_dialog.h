#pragma once
// The one-line text input dialog of the SDL backend, drawn by the backend itself (SDL has
// no such dialog): a prompt, an edit field and a default "OK" button.

#include <optional>
#include <string>

#include "platform/platform.h"

struct SDL_Window;

namespace tr::platform::sdl {

/// Shows the dialog modally over `owner` (may be null) and runs its own event loop until
/// OK, Enter, Escape, the window's close button or a quit request; each of them answers
/// the field's text. Null only when the dialog cannot be shown.
std::optional<std::string> run_input_dialog(const InputDialog& dialog, SDL_Window* owner);

}  // namespace tr::platform::sdl
