/*
 * Runs a modal SDL event loop for a dialog made of push buttons and optional content drawn by the
 * caller, and returns the index of the chosen button. Keyboard focus moves over position -1 (the
 * content, present only when content_input is set) and positions 0 and up for the buttons;
 * next_focus steps through them and skips disabled buttons. Each pass redraws the whole canvas
 * when it is dirty, then waits for one event. Events the engine still needs are kept in a Deferred
 * and given back after the window closes.
 */
#include "platform/sdl/button_dialog.h"

namespace tr::platform::sdl {
namespace {

// Focus positions: -1 is the content, 0.. the buttons.
int next_focus(const ButtonDialog& d, int focus, int step) {
  // Positions run from first to count-1, a cycle of span entries. With 3 buttons and content, span
  // is 4: from focus 2 with step 1 the formula gives ((2+1+1)%4+4)%4-1 = -1, the content. The
  // extra +span keeps negative steps in range. The content is always accepted. When every
  // candidate is a disabled button, or span is 0, the focus stays as it was.
  const int count = static_cast<int>(d.buttons.size());
  const int first = d.content_input ? -1 : 0;
  const int span = count - first;
  for (int k = 1; k <= span; ++k) {
    const int at = ((focus - first + step * k) % span + span) % span + first;
    if (at < 0 || d.buttons[static_cast<std::size_t>(at)].enabled) return at;
  }
  return focus;
}

}  // namespace

// Returns -1 when the window cannot be opened. The loop runs until result holds a button index.
int run_button_dialog(ButtonDialog& d, text::Font& font, SDL_Window* owner, int initial_focus, const char* what) {
  DialogWindow window;
  if (!window.open(d.caption_utf8, d.width, d.height, owner, what)) return -1;
  const Uint32 dialog_id = window.id();
  Deferred deferred;
  Canvas canvas(d.width, d.height);
  int focus = initial_focus;
  int pressed = -1;              // button the left mouse button went down on
  bool pointer_inside = false;   // while pressed: the pointer is over that button
  bool dirty = true;
  int result = -1;
  // Out-of-range indexes, such as a default_button of -1, and disabled buttons are ignored. A
  // choose callback that returns false keeps the dialog open.
  auto choose = [&](int button) {
    if (button < 0 || button >= static_cast<int>(d.buttons.size())) return;
    if (!d.buttons[static_cast<std::size_t>(button)].enabled) return;
    if (!d.choose || d.choose(button)) result = button;
    dirty = true;  // the dialog stays: draw it again (the editor may have covered it)
  };
  while (result < 0) {
    if (dirty) {
      canvas.fill(Box{0, 0, canvas.w, canvas.h}, kFace);
      if (d.paint) d.paint(canvas, focus < 0);
      for (std::size_t i = 0; i < d.buttons.size(); ++i) {
        const ButtonDialog::Button& b = d.buttons[i];
        const int index = static_cast<int>(i);
        // The focused button is the one Enter chooses, so it wears the default frame.
        const bool is_default = focus >= 0 ? focus == index : d.default_button == index;
        draw_button(canvas, font, b.box, b.label, is_default, focus == index, pressed == index && pointer_inside,
                    b.enabled);
      }
      window.present(canvas);
      dirty = false;
    }
    SDL_Event ev;
    // Wakes every 500 ms even when no event arrives.
    if (!SDL_WaitEventTimeout(&ev, 500)) {
      dirty = true;  // a quiet moment: draw again in case an exposure went unreported
      continue;
    }
    switch (ev.type) {
      case SDL_QUIT:
        deferred.keep(ev);  // the engine still has to learn that it is asked to end
        // Set directly, without going through choose, so neither the callback nor the enabled
        // check can keep the dialog open on a quit request.
        result = d.escape_button;
        break;
      case SDL_WINDOWEVENT:
        if (ev.window.windowID == dialog_id) {
          // Goes through choose, so a disabled escape button or a veto from the callback leaves
          // the window open.
          if (ev.window.event == SDL_WINDOWEVENT_CLOSE) choose(d.escape_button);
          dirty = true;
        } else if (is_window_state_event(ev)) {
          // State changes of other windows belong to the engine.
          deferred.keep(ev);
        }
        break;
      // Keys go to the dialog whichever window has the keyboard: it alone takes input.
      case SDL_KEYDOWN: {
        const SDL_Keycode key = ev.key.keysym.sym;
        const bool shift = (ev.key.keysym.mod & KMOD_SHIFT) != 0;
        if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
          choose(focus >= 0 ? focus : d.default_button);
        } else if (key == SDLK_SPACE && focus >= 0) {
          choose(focus);
        } else if (key == SDLK_ESCAPE) {
          choose(d.escape_button);
        } else if (key == SDLK_TAB) {
          // Tab's cycle includes the content; the arrow keys below do not.
          focus = next_focus(d, focus, shift ? -1 : 1);
          dirty = true;
        } else if ((key == SDLK_LEFT || key == SDLK_RIGHT) && focus >= 0) {
          focus = next_focus(d, focus, key == SDLK_LEFT ? -1 : 1);
          // Landing on the content takes one more step, so the arrows cycle over the buttons only.
          // With 2 buttons and focus 0, Left gives -1 and then 1.
          if (focus < 0) focus = next_focus(d, focus, key == SDLK_LEFT ? -1 : 1);
          dirty = true;
        } else if (focus < 0 && d.content_input && d.content_input(ev)) {
          dirty = true;
        } else if (key >= SDLK_a && key <= SDLK_z) {
          // Keycodes a..z map to 'A'..'Z' and are compared with each label's key. Modifiers are
          // not checked, so Alt+letter works too. The first matching button wins.
          const char32_t letter = static_cast<char32_t>(key - SDLK_a) + U'A';
          for (std::size_t i = 0; i < d.buttons.size(); ++i) {
            if (d.buttons[i].label.key == letter) {
              choose(static_cast<int>(i));
              break;
            }
          }
        }
        break;
      }
      case SDL_KEYUP: deferred.key_up(ev); break;
      case SDL_MOUSEWHEEL:
        if (ev.wheel.windowID == dialog_id && d.content_input && d.content_input(ev)) dirty = true;
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (ev.button.windowID != dialog_id || ev.button.button != SDL_BUTTON_LEFT) break;
        // There is no break, so where boxes overlap the last enabled button under the pointer is
        // the one pressed.
        for (std::size_t i = 0; i < d.buttons.size(); ++i) {
          if (d.buttons[i].enabled && d.buttons[i].box.contains(ev.button.x, ev.button.y)) {
            pressed = static_cast<int>(i);
            pointer_inside = true;
            focus = pressed;
            dirty = true;
          }
        }
        // A click on the content moves the focus there. The dialog redraws whatever content_input
        // returns.
        if (pressed < 0 && d.content_input && d.content_box.contains(ev.button.x, ev.button.y)) {
          focus = -1;
          d.content_input(ev);
          dirty = true;
        }
        break;
      case SDL_MOUSEMOTION:
        if (pressed >= 0 && ev.motion.windowID == dialog_id) {
          // The pressed look is drawn only while the pointer stays over the pressed button.
          const bool inside = d.buttons[static_cast<std::size_t>(pressed)].box.contains(ev.motion.x, ev.motion.y);
          if (inside != pointer_inside) dirty = true;
          pointer_inside = inside;
        }
        break;
      case SDL_MOUSEBUTTONUP:
        if (ev.button.windowID != dialog_id) {
          // A release in another window goes to the Deferred for the engine.
          deferred.button_up(ev);
        } else if (ev.button.button == SDL_BUTTON_LEFT && pressed >= 0) {
          // A button acts when released over it, as a push button does.
          const int released = pressed;
          pressed = -1;
          pointer_inside = false;
          dirty = true;
          if (d.buttons[static_cast<std::size_t>(released)].box.contains(ev.button.x, ev.button.y)) choose(released);
        }
        break;
      // There is no text field, so text input is dropped.
      case SDL_TEXTINPUT: break;
      case SDL_DROPFILE:
      // The dropped string belongs to the receiver and must be freed here.
      case SDL_DROPTEXT: SDL_free(ev.drop.file); break;
      default:
        if (is_device_or_system_event(ev.type)) deferred.keep(ev);
        break;
    }
  }
  window.close();
  // The window closes first, so the restored events reach the engine only after the dialog is
  // gone.
  deferred.restore();
  return result;
}

}  // namespace tr::platform::sdl
