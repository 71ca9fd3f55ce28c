// What a backend does when it has nothing better of its own.

#include "platform/platform.h"

namespace tr::platform {

MessageBox error_dialog_box(const ErrorDialog& dialog) {
  MessageBox box;
  box.caption_utf8 = dialog.caption_utf8;
  box.text_utf8 = dialog.text_utf8;
  const bool editable = dialog.edit == ErrorDialog::Edit::Enabled;
  if (editable) box.buttons = {"編集(&E)", "終了(&X)"};
  else box.buttons = {"終了(&X)"};
  box.icon = MessageBoxIcon::Error;
  box.owner = dialog.owner;
  box.default_button = 0;  // Edit when it is there, else Exit
  box.escape_button = static_cast<int>(box.buttons.size()) - 1;
  return box;
}

void Backend::error_dialog(const ErrorDialog& dialog) {
  const MessageBox box = error_dialog_box(dialog);
  const bool editable = dialog.edit == ErrorDialog::Edit::Enabled;
  // Edit keeps the dialog open: the author fixes the script and may look again.
  while (message_box(box) == 0 && editable) {
    if (dialog.on_edit) dialog.on_edit();
  }
}

}  // namespace tr::platform
