/*
 * Runs the interactive editor: a fixed Layout places one row per item, the save-folder line and
 * the OK and cancel buttons; draw repaints the whole canvas from the words being edited.
 * run_window owns SDL for the length of the call, edits a copy of the words and copies it back
 * only when the result is Accepted. Each loop pass redraws, presents and then blocks for one
 * event, so any event, even an ignored one, causes a full repaint before the next wait. Keys and
 * left clicks move the selection or step the selected item through its choices with step_choice.
 */
#include "tools/settings/settings_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

#include "platform/sdl/dialog_window.h"
#include "platform/text.h"

namespace tr::settings {
namespace {

using platform::sdl::Box;
using platform::sdl::Canvas;
namespace text = platform::text;

constexpr int kFontPixels = 15;
constexpr int kMargin = 16;
constexpr int kRowHeight = 26;
constexpr int kLabelWidth = 250;
constexpr int kValueWidth = 330;
constexpr int kArrowWidth = 28;
constexpr int kButtonWidth = 100, kButtonHeight = 28, kButtonGap = 8;
// 16 + 250 + 330 + 16 = 612 pixels wide.
constexpr int kWidth = kMargin + kLabelWidth + kValueWidth + kMargin;
constexpr std::uint32_t kSelected = 0xFFCCE4F7;

// All geometry derives from the row count; with the 14 items, folder_y is 16 + 14 * 26 + 10 = 390
// and height is 390 + 52 + 28 + 16 = 486.
struct Layout {
  int rows;
  Box row(int i) const { return Box{kMargin, kMargin + i * kRowHeight, kLabelWidth + kValueWidth, kRowHeight}; }
  // Inset 2 pixels above and below inside its row, beginning where the label column ends.
  Box value(int i) const { return Box{kMargin + kLabelWidth, kMargin + i * kRowHeight + 2, kValueWidth, kRowHeight - 4}; }
  int folder_y() const { return kMargin + rows * kRowHeight + 10; }
  // Leaves two row heights for the save-folder line and the gap above the buttons.
  int height() const { return folder_y() + 2 * kRowHeight + kButtonHeight + kMargin; }
  // With height 486 the OK box sits at x 612 - 16 - 200 - 8 = 388, y 442, and cancel at x 496.
  Box ok() const { return Box{kWidth - kMargin - 2 * kButtonWidth - kButtonGap, height() - kMargin - kButtonHeight, kButtonWidth, kButtonHeight}; }
  Box cancel() const { return Box{kWidth - kMargin - kButtonWidth, height() - kMargin - kButtonHeight, kButtonWidth, kButtonHeight}; }
};

// Moves an item to its next (step 1) or previous (step -1) choice; a value that is none
// of the choices moves to the first or the last.
void step_choice(SettingsWords& words, const Item& item, int step) {
  const int n = static_cast<int>(item.choices.size());
  int c = words.choice(item);
  // Wraps both ways: with four choices, current index 3 and step 1 gives (3 + 1 + 4) % 4 = 0, and
  // index 0 with step -1 gives 3.
  c = c < 0 ? (step > 0 ? 0 : n - 1) : (c + step + n) % n;
  words.word(item) = item.choices[c].value;
}

void draw(Canvas& canvas, text::Font& font, const SettingsWords& words, const std::string& folder, const Layout& l,
          int selected, int pressed_button) {
  // Paints every pixel on each call; nothing from the previous frame is kept.
  canvas.fill(Box{0, 0, canvas.w, canvas.h}, platform::sdl::kFace);
  // Baseline offset that centres a line of this font within a 26-pixel row, from its ascent and
  // descent.
  const int text_offset = (kRowHeight + font.ascent() - font.descent()) / 2;
  const auto& all = items();
  for (int i = 0; i < l.rows; ++i) {
    const Item& item = all[i];
    const Box row = l.row(i);
    if (i == selected) canvas.fill(row, kSelected);
    canvas.draw_text(font, text::decode_utf8(item.label), row.x + 6, row.y + text_offset, platform::sdl::kInk, row);
    const Box v = l.value(i);
    canvas.fill(v, platform::sdl::kFieldBack);
    canvas.frame(v, i == selected ? platform::sdl::kDefaultBorder : platform::sdl::kFieldBorder);
    const int c = words.choice(item);
    // A value outside the choices shows "(既定)", the same text print_list uses.
    const std::u32string value = text::decode_utf8(c >= 0 ? item.choices[c].label : "(既定)");
    const int value_width = font.measure(value);
    const int baseline = row.y + text_offset;
    canvas.draw_text(font, U"◀", v.x + 8, baseline, platform::sdl::kGreyInk, v);
    canvas.draw_text(font, U"▶", v.x + v.w - 8 - font.measure(U"▶"), baseline, platform::sdl::kGreyInk, v);
    // The arrows sit 8 pixels in from each edge and the value is centred; all three are clipped to
    // the value box.
    canvas.draw_text(font, value, v.x + (v.w - value_width) / 2, baseline, platform::sdl::kInk, v);
  }
  // The folder the save scheme gives.
  const std::uint32_t scheme = words.word(*find_item("save_folder"));
  const Box line{kMargin, l.folder_y(), kWidth - 2 * kMargin, kRowHeight};
  canvas.draw_text(font, text::decode_utf8("保存先: " + save_folder_text(folder, scheme)), line.x + 6,
                   line.y + text_offset, platform::sdl::kInk, line);
  using platform::sdl::Label;
  // Each button is drawn pressed only while the mouse holds it down (pressed 0 for OK, 1 for
  // cancel).
  platform::sdl::draw_button(canvas, font, l.ok(), Label::parse("OK"), true, false, pressed_button == 0, true);
  platform::sdl::draw_button(canvas, font, l.cancel(), Label::parse("キャンセル"), false, false, pressed_button == 1,
                             true);
}

}  // namespace

WindowResult run_window(SettingsWords& words, const std::string& folder) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "settings: no display (%s)\n", SDL_GetError());
    return WindowResult::Failed;
  }
  // Opened after SDL_Init; every failure after SDL_Init calls SDL_Quit before returning Failed.
  auto font = text::Font::open("IPAPGothic", kFontPixels);
  if (!font) {
    std::fprintf(stderr, "settings: no usable font\n");
    SDL_Quit();
    return WindowResult::Failed;
  }
  // One row per item, so both the drawing and the key wrap-around follow the table's length.
  const Layout layout{static_cast<int>(items().size())};
  Canvas canvas(kWidth, layout.height());
  // Stays Failed when SDL_WaitEvent reports an error and the loop ends by break.
  WindowResult result = WindowResult::Failed;
  {
    platform::sdl::DialogWindow window;
    if (!window.open("エンジン設定", kWidth, layout.height(), nullptr, "settings")) {
      SDL_Quit();
      return WindowResult::Failed;
    }
    // All edits go to this copy, so cancelling or closing leaves the caller's words exactly as
    // passed in.
    SettingsWords edited = words;
    int selected = 0;
    int pressed = -1;  // the button held down by the mouse
    bool done = false;
    while (!done) {
      draw(canvas, *font, edited, folder, layout, selected, pressed);
      window.present(canvas);
      SDL_Event ev;
      if (!SDL_WaitEvent(&ev)) break;
      switch (ev.type) {
        case SDL_QUIT: result = WindowResult::Cancelled; done = true; break;
        case SDL_WINDOWEVENT:
          if (ev.window.event == SDL_WINDOWEVENT_CLOSE) {
            result = WindowResult::Cancelled;
            done = true;
          }
          break;
        case SDL_KEYDOWN: {
          // Taken before the key is handled, so left and right act on the row already selected.
          const Item& item = items()[selected];
          switch (ev.key.keysym.sym) {
            // Wraps: Up from row 0 selects row 13 of 14, Down from 13 selects 0.
            case SDLK_UP: selected = (selected + layout.rows - 1) % layout.rows; break;
            case SDLK_DOWN: case SDLK_TAB: selected = (selected + 1) % layout.rows; break;
            case SDLK_LEFT: step_choice(edited, item, -1); break;
            case SDLK_RIGHT: case SDLK_SPACE: step_choice(edited, item, 1); break;
            case SDLK_RETURN: case SDLK_KP_ENTER: result = WindowResult::Accepted; done = true; break;
            case SDLK_ESCAPE: result = WindowResult::Cancelled; done = true; break;
            default: break;
          }
          break;
        }
        case SDL_MOUSEBUTTONDOWN: {
          if (ev.button.button != SDL_BUTTON_LEFT) break;
          const int x = ev.button.x, y = ev.button.y;
          // Pressing a button only arms it; the choice happens on release over the same button.
          if (layout.ok().contains(x, y)) pressed = 0;
          else if (layout.cancel().contains(x, y)) pressed = 1;
          // A click anywhere in a row selects it; only a click inside its value box also steps the
          // value.
          for (int i = 0; i < layout.rows; ++i) {
            if (!layout.row(i).contains(x, y)) continue;
            selected = i;
            const Box v = layout.value(i);
            // The left 28 pixels of the value box, the ◀ arrow, step back; any other point in the
            // box steps forward.
            if (v.contains(x, y)) step_choice(edited, items()[i], x < v.x + kArrowWidth ? -1 : 1);
          }
          break;
        }
        case SDL_MOUSEBUTTONUP: {
          if (ev.button.button != SDL_BUTTON_LEFT) break;
          const int x = ev.button.x, y = ev.button.y;
          if (pressed == 0 && layout.ok().contains(x, y)) {
            result = WindowResult::Accepted;
            done = true;
          } else if (pressed == 1 && layout.cancel().contains(x, y)) {
            result = WindowResult::Cancelled;
            done = true;
          }
          // Any left release disarms the button, so dragging off a button and releasing does
          // nothing.
          pressed = -1;
          break;
        }
        default: break;
      }
    }
    // Only OK or Enter copies the edited words back to the caller.
    if (result == WindowResult::Accepted) words = edited;
  }
  SDL_Quit();
  return result;
}

}  // namespace tr::settings
