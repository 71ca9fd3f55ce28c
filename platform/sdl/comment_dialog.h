#pragma once
// The comment dialog of the SDL backend, drawn by the backend itself (SDL has no such
// dialog): a multi-line edit field over a default "OK" button and a cancel button.

#include <string>

#include "platform/platform.h"

struct SDL_Window;

namespace tr::platform::sdl {

/// Shows the dialog modally over `owner` (may be null) and runs its own event loop. OK
/// (the button, or Enter while a button other than cancel has the focus) puts the field's
/// text into `text_utf8`; the cancel button, Escape and a quit request cancel. Enter in the
/// field starts a new line; the window's close button does nothing, as the dialog has no
/// Close item. Unavailable when the dialog cannot be shown.
DialogAnswer run_comment_dialog(const CommentDialog& dialog, SDL_Window* owner, std::string& text_utf8);

}  // namespace tr::platform::sdl
