#include "platform/sdl/comment_dialog.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/sdl/comment_field.h"
#include "platform/sdl/dialog_window.h"

namespace tr::platform::sdl {
namespace {

// The dialog's template, in dialog units; its font is the 9-point fixed-pitch Gothic.
constexpr int kFontPixels = 14;

constexpr Box kDialog = dialog_units(0, 0, 250, 156);
constexpr Box kEdit = dialog_units(7, 7, 236, 118);      // multi-line edit field
constexpr Box kOk = dialog_units(69, 133, 50, 14);       // default push button
constexpr Box kCancel = dialog_units(131, 133, 50, 14);  // cancel push button
constexpr int kEditPadding = 4;
constexpr Box kInner{kEdit.x + kEditPadding, kEdit.y + kEditPadding, kEdit.w - 2 * kEditPadding,
                     kEdit.h - 2 * kEditPadding};

// Keyboard focus: the field, then the two buttons (Tab goes round in this order).
enum Focus { kField = 0, kOkButton = 1, kCancelButton = 2 };

struct View {
  std::size_t top_line = 0;  // first line shown
  int x_offset = 0;          // pixels the text is scrolled left by
};

int caret_x(text::Font& font, const CommentField& f) {
  const std::u32string& line = f.lines()[f.caret_line()];
  return font.measure(std::u32string_view(line).substr(0, f.caret_column()));
}

// Scrolls the view so that the caret is inside the field.
void follow_caret(text::Font& font, const CommentField& f, View& v) {
  const std::size_t rows = static_cast<std::size_t>(std::max(1, kInner.h / font.line_height()));
  if (f.caret_line() < v.top_line) v.top_line = f.caret_line();
  if (f.caret_line() >= v.top_line + rows) v.top_line = f.caret_line() + 1 - rows;
  const int x = caret_x(font, f);
  if (x < v.x_offset) v.x_offset = std::max(0, x - kInner.w / 4);
  if (x - v.x_offset > kInner.w - 2) v.x_offset = x - kInner.w + 2 + kInner.w / 4;
}

// The caret position nearest to a click inside the field.
void place_caret(text::Font& font, CommentField& f, const View& v, int px, int py) {
  const int row = std::max(0, (py - kInner.y) / font.line_height());
  const std::size_t line = std::min(v.top_line + static_cast<std::size_t>(row), f.lines().size() - 1);
  const std::u32string& text = f.lines()[line];
  const int target = px - kInner.x + v.x_offset;
  std::size_t column = 0;
  int x = 0;
  while (column < text.size()) {
    const int advance = font.glyph(text[column]).advance;
    if (x + advance / 2 > target) break;
    x += advance;
    ++column;
  }
  f.set_caret(line, column);
}

void paint(Canvas& c, text::Font& font, const CommentField& f, const View& v, int focus, int pressed,
           bool pointer_inside, const Label& ok, const Label& cancel) {
  c.fill(Box{0, 0, c.w, c.h}, kFace);
  c.fill(kEdit, kFieldBack);
  c.frame(kEdit, kFieldBorder);
  const int line_height = font.line_height();
  const auto& lines = f.lines();
  for (std::size_t k = v.top_line; k < lines.size(); ++k) {
    const int top = kInner.y + static_cast<int>(k - v.top_line) * line_height;
    if (top >= kInner.y + kInner.h) break;
    c.draw_text(font, lines[k], kInner.x - v.x_offset, top + font.ascent(), kInk, kInner);
  }
  if (focus == kField) {
    const int top = kInner.y + static_cast<int>(f.caret_line() - v.top_line) * line_height;
    const int x = kInner.x + caret_x(font, f) - v.x_offset;
    if (x >= kInner.x && x < kInner.x + kInner.w) c.fill(Box{x, top, 1, std::min(line_height, kInner.y + kInner.h - top)}, kInk);
  }
  // The focused button is the one Enter chooses, so it wears the default frame; with the
  // focus in the field that is OK.
  draw_button(c, font, kOk, ok, focus != kCancelButton, focus == kOkButton, pressed == kOkButton && pointer_inside, true);
  draw_button(c, font, kCancel, cancel, focus == kCancelButton, focus == kCancelButton,
              pressed == kCancelButton && pointer_inside, true);
}

}  // namespace

DialogAnswer run_comment_dialog(const CommentDialog& dialog, SDL_Window* owner, std::string& text_utf8) {
  // The fixed-pitch Gothic the engine's dialog names stands in as IPA's.
  auto opened = text::Font::open("ＭＳ ゴシック", kFontPixels);
  if (!opened) {
    std::fprintf(stderr, "comment dialog: no usable font\n");
    return DialogAnswer::Unavailable;
  }
  text::Font& font = *opened;
  const Label ok = Label::parse(dialog.ok_label_utf8);
  const Label cancel = Label::parse(dialog.cancel_label_utf8);
  CommentField field(dialog.initial_utf8, dialog.max_length);
  View view;
  follow_caret(font, field, view);

  DialogWindow window;
  if (!window.open(dialog.caption_utf8, kDialog.w, kDialog.h, owner, "comment dialog")) {
    return DialogAnswer::Unavailable;
  }
  const Uint32 dialog_id = window.id();
  const bool text_input_was_on = SDL_IsTextInputActive() == SDL_TRUE;
  SDL_StartTextInput();
  SDL_Rect field_rect{kEdit.x, kEdit.y, kEdit.w, kEdit.h};
  SDL_SetTextInputRect(&field_rect);  // the input method's window goes near the field

  Deferred deferred;
  Canvas canvas(kDialog.w, kDialog.h);
  int focus = kField;
  int pressed = -1;             // button the left mouse button went down on
  bool pointer_inside = false;  // while pressed: the pointer is over that button
  bool dirty = true;
  DialogAnswer answer = DialogAnswer::Unavailable;
  auto edited = [&](bool changed) {
    if (!changed) return;
    follow_caret(font, field, view);
    dirty = true;
  };
  auto button_at = [](int x, int y) { return kOk.contains(x, y) ? kOkButton : kCancel.contains(x, y) ? kCancelButton : -1; };
  auto choose = [&](int button) { answer = button == kOkButton ? DialogAnswer::Ok : DialogAnswer::Cancel; };

  while (answer == DialogAnswer::Unavailable) {
    if (dirty) {
      paint(canvas, font, field, view, focus, pressed, pointer_inside, ok, cancel);
      window.present(canvas);
      dirty = false;
    }
    SDL_Event ev;
    if (!SDL_WaitEventTimeout(&ev, 500)) {
      dirty = true;  // a quiet moment: draw again in case an exposure went unreported
      continue;
    }
    switch (ev.type) {
      case SDL_QUIT:
        deferred.keep(ev);  // the engine still has to learn that it is asked to end
        choose(kCancelButton);
        break;
      case SDL_WINDOWEVENT:
        // The close button is ignored: the dialog's system menu has no Close item.
        if (ev.window.windowID == dialog_id) dirty = true;
        else if (is_window_state_event(ev)) deferred.keep(ev);
        break;
      // Keys and text go to the dialog whichever window has the keyboard: while it is open,
      // the dialog is the only thing that takes input.
      case SDL_KEYDOWN: {
        const SDL_Keycode key = ev.key.keysym.sym;
        const bool ctrl = (ev.key.keysym.mod & KMOD_CTRL) != 0, shift = (ev.key.keysym.mod & KMOD_SHIFT) != 0;
        if (key == SDLK_ESCAPE) {
          choose(kCancelButton);
        } else if (key == SDLK_TAB && !ctrl) {
          focus = (focus + (shift ? 2 : 1)) % 3;
          dirty = true;
        } else if (focus != kField) {
          if (key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_SPACE) choose(focus);
        } else if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
          edited(field.new_line());
        } else if (key == SDLK_BACKSPACE) {
          edited(field.backspace());
        } else if (key == SDLK_DELETE) {
          edited(field.erase_forward());
        } else if (key == SDLK_LEFT) {
          edited(field.left());
        } else if (key == SDLK_RIGHT) {
          edited(field.right());
        } else if (key == SDLK_UP) {
          edited(field.up());
        } else if (key == SDLK_DOWN) {
          edited(field.down());
        } else if (key == SDLK_HOME) {
          edited(ctrl ? field.set_caret(0, 0) : field.home());
        } else if (key == SDLK_END) {
          edited(ctrl ? field.set_caret(field.lines().size() - 1, SIZE_MAX) : field.end());
        } else if ((ctrl && key == SDLK_v) || (shift && key == SDLK_INSERT)) {
          if (char* clip = SDL_GetClipboardText()) {
            field.insert(clip);
            SDL_free(clip);
            edited(true);
          }
        }
        break;
      }
      case SDL_KEYUP: deferred.key_up(ev); break;
      case SDL_TEXTINPUT:
        if (focus == kField) {
          field.insert(ev.text.text);
          edited(true);
        }
        break;
      case SDL_MOUSEWHEEL:
        if (ev.wheel.windowID == dialog_id && ev.wheel.y != 0) {
          const int step = ev.wheel.y > 0 ? -3 : 3;
          const std::size_t last = field.lines().size() - 1;
          view.top_line = static_cast<std::size_t>(
              std::clamp<long long>(static_cast<long long>(view.top_line) + step, 0, static_cast<long long>(last)));
          dirty = true;
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (ev.button.windowID != dialog_id || ev.button.button != SDL_BUTTON_LEFT) break;
        if (const int b = button_at(ev.button.x, ev.button.y); b >= 0) {
          pressed = focus = b;
          pointer_inside = true;
        } else if (kEdit.contains(ev.button.x, ev.button.y)) {
          focus = kField;
          place_caret(font, field, view, ev.button.x, ev.button.y);
        }
        dirty = true;
        break;
      case SDL_MOUSEMOTION:
        if (pressed >= 0 && ev.motion.windowID == dialog_id) {
          const bool inside = button_at(ev.motion.x, ev.motion.y) == pressed;
          if (inside != pointer_inside) dirty = true;
          pointer_inside = inside;
        }
        break;
      case SDL_MOUSEBUTTONUP:
        if (ev.button.windowID != dialog_id) {
          deferred.button_up(ev);
        } else if (ev.button.button == SDL_BUTTON_LEFT && pressed >= 0) {
          // A button acts when released over it, as a push button does.
          const int released = pressed;
          pressed = -1;
          pointer_inside = false;
          dirty = true;
          if (button_at(ev.button.x, ev.button.y) == released) choose(released);
        }
        break;
      case SDL_DROPFILE:
      case SDL_DROPTEXT: SDL_free(ev.drop.file); break;
      default:
        if (is_device_or_system_event(ev.type)) deferred.keep(ev);
        break;
    }
  }

  if (!text_input_was_on) SDL_StopTextInput();
  window.close();
  deferred.restore();
  if (answer == DialogAnswer::Ok) text_utf8 = field.text();
  return answer;
}

}  // namespace tr::platform::sdl
