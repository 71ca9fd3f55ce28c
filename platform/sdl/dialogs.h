#pragma once
// The message box and the error dialog of the SDL backend, drawn by the engine with the
// text service (SDL's X11 message boxes show Japanese as mojibake).

#include "platform/platform.h"

struct SDL_Window;

namespace tr::platform::sdl {

/// Shows the box modally over `owner` (may be null) and returns the chosen button; the
/// window's close button chooses the escape button. -1 when the box cannot be shown.
int run_message_box(const MessageBox& box, SDL_Window* owner);

/// Shows the error dialog modally until Exit; false when it cannot be shown.
bool run_error_dialog(const ErrorDialog& dialog, SDL_Window* owner);

}  // namespace tr::platform::sdl
