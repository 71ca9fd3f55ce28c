#pragma once
// The modal loop of the SDL backend's button dialogs (message box, error dialog): push
// buttons along with content drawn by the caller, keyboard focus, mnemonics, default and
// escape buttons.

#include <functional>
#include <string>
#include <vector>

#include "platform/sdl/dialog_window.h"

namespace tr::platform::sdl {

struct ButtonDialog {
  struct Button {
    Label label;
    Box box;
    bool enabled = true;
  };
  std::string caption_utf8;
  int width = 0, height = 0;
  std::vector<Button> buttons;
  int default_button = -1;  // what Enter chooses when no button has the focus; -1 none
  int escape_button = 0;    // what Escape and the window's close button choose
  /// Draws everything but the buttons (the face is already filled). `content_focused`: the
  /// content holds the keyboard focus.
  std::function<void(Canvas&, bool content_focused)> paint;
  /// Input for the content (keys while it has the focus, the wheel and clicks over it);
  /// true when the picture changed. Null: the content takes no focus.
  std::function<bool(const SDL_Event&)> content_input;
  Box content_box;  // where clicks and the wheel go to content_input
  /// A button was chosen; true ends the dialog with it, false keeps the dialog open.
  std::function<bool(int button)> choose;
};

/// Runs the dialog until a button ends it and returns that button; -1 when the dialog
/// cannot be shown. Keys: Enter chooses the focused button (else the default one), Space
/// the focused one, Escape the escape button, Tab and Shift+Tab move the focus, a button's
/// mnemonic letter (with or without Alt) chooses it. A quit request chooses the escape
/// button and stays in the queue for the engine.
int run_button_dialog(ButtonDialog& dialog, text::Font& font, SDL_Window* owner, int initial_focus, const char* what);

}  // namespace tr::platform::sdl
