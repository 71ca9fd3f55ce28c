#include "platform/sdl/input_dialog.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/sdl/dialog_window.h"
#include "platform/sdl/input_field.h"

namespace tr::platform::sdl {
namespace {

// The input dialog's template, in dialog units; its font is 10-point Gothic.
constexpr int kFontPixels = 15;

constexpr Box kDialog = dialog_units(0, 0, 155, 84);
constexpr Box kPrompt = dialog_units(7, 7, 141, 24);   // centred static text
constexpr Box kEdit = dialog_units(7, 41, 141, 14);
constexpr Box kButton = dialog_units(51, 63, 50, 14);  // default push button "OK"
constexpr int kEditPadding = 4;

struct DialogState {
  std::vector<std::u32string> prompt;
  std::string field;
  bool button_down = false;    // pressed on the button and not yet released
  bool pointer_inside = false; // while pressed: the pointer is over the button
};

void paint(Canvas& c, text::Font& font, const DialogState& s) {
  c.fill(Box{0, 0, c.w, c.h}, kFace);
  const int line_height = font.line_height();
  int baseline = kPrompt.y + font.ascent();
  for (const std::u32string& line : s.prompt) {
    const int x = kPrompt.x + (kPrompt.w - font.measure(line)) / 2;
    c.draw_text(font, line, x, baseline, kInk, kPrompt);
    baseline += line_height;
  }

  c.fill(kEdit, kFieldBack);
  c.frame(kEdit, kFieldBorder);
  const Box inner{kEdit.x + kEditPadding, kEdit.y + 1, kEdit.w - 2 * kEditPadding, kEdit.h - 2};
  const std::u32string text = text::decode_utf8(s.field);
  const int text_width = font.measure(text);
  // The caret stays at the end: a long text scrolls left to keep it in view.
  const int x = inner.x - std::max(0, text_width + 1 - inner.w);
  const int top = kEdit.y + (kEdit.h - line_height) / 2;
  c.draw_text(font, text, x, top + font.ascent(), kInk, inner);
  c.fill(Box{x + text_width, top + 1, 1, line_height - 2}, kInk);

  const bool pressed = s.button_down && s.pointer_inside;
  c.fill(kButton, pressed ? kButtonPressed : kButtonFace);
  c.frame(kButton, kDefaultBorder);
  const std::u32string ok = U"OK";
  c.draw_text(font, ok, kButton.x + (kButton.w - font.measure(ok)) / 2,
              kButton.y + (kButton.h - line_height) / 2 + font.ascent(), kInk, kButton);
}

}  // namespace

std::optional<std::string> run_input_dialog(const InputDialog& dialog, SDL_Window* owner) {
  DialogState state;
  InputField field(dialog.initial_utf8, dialog.max_length);
  state.field = field.text();
  // The proportional Gothic the engine's dialog names stands in as IPA's.
  auto opened = text::Font::open("ＭＳ Ｐゴシック", kFontPixels);
  if (!opened) {
    std::fprintf(stderr, "input dialog: no usable font\n");
    return std::nullopt;
  }
  text::Font& font = *opened;
  state.prompt = wrap_text(font, text::decode_utf8(dialog.text_utf8), kPrompt.w);

  DialogWindow window;
  if (!window.open(dialog.caption_utf8, kDialog.w, kDialog.h, owner, "input dialog")) return std::nullopt;
  const Uint32 dialog_id = window.id();

  const bool text_input_was_on = SDL_IsTextInputActive() == SDL_TRUE;
  SDL_StartTextInput();
  SDL_Rect field_rect{kEdit.x, kEdit.y, kEdit.w, kEdit.h};
  SDL_SetTextInputRect(&field_rect);  // the input method's window goes near the field

  Deferred deferred;
  Canvas canvas(kDialog.w, kDialog.h);
  bool dirty = true, done = false;
  while (!done) {
    if (dirty) {
      state.field = field.text();
      paint(canvas, font, state);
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
        done = true;
        break;
      case SDL_WINDOWEVENT:
        if (ev.window.windowID == dialog_id) {
          if (ev.window.event == SDL_WINDOWEVENT_CLOSE) done = true;
          dirty = true;
        } else if (is_window_state_event(ev)) {
          deferred.keep(ev);
        }
        break;
      // Keys and text go to the dialog whichever window the desktop gave the keyboard to:
      // while it is open, the dialog is the only thing that takes input.
      case SDL_KEYDOWN: {
        const SDL_Keycode key = ev.key.keysym.sym;
        const bool ctrl = (ev.key.keysym.mod & KMOD_CTRL) != 0, shift = (ev.key.keysym.mod & KMOD_SHIFT) != 0;
        if (key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_ESCAPE) {
          done = true;
        } else if (key == SDLK_BACKSPACE) {
          if (field.backspace()) dirty = true;
        } else if ((ctrl && key == SDLK_v) || (shift && key == SDLK_INSERT)) {
          if (char* clip = SDL_GetClipboardText()) {
            field.insert(clip);
            SDL_free(clip);
            dirty = true;
          }
        }
        break;
      }
      case SDL_KEYUP: deferred.key_up(ev); break;
      case SDL_TEXTINPUT:
        field.insert(ev.text.text);
        dirty = true;
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (ev.button.windowID == dialog_id && ev.button.button == SDL_BUTTON_LEFT &&
            kButton.contains(ev.button.x, ev.button.y)) {
          state.button_down = state.pointer_inside = true;
          dirty = true;
        }
        break;
      case SDL_MOUSEMOTION:
        if (state.button_down && ev.motion.windowID == dialog_id) {
          const bool inside = kButton.contains(ev.motion.x, ev.motion.y);
          if (inside != state.pointer_inside) dirty = true;
          state.pointer_inside = inside;
        }
        break;
      case SDL_MOUSEBUTTONUP:
        if (ev.button.windowID != dialog_id) {
          deferred.button_up(ev);
        } else if (ev.button.button == SDL_BUTTON_LEFT && state.button_down) {
          // A button acts when released over it, as a push button does.
          done = kButton.contains(ev.button.x, ev.button.y);
          state.button_down = state.pointer_inside = false;
          dirty = true;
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
  return field.text();
}

}  // namespace tr::platform::sdl
