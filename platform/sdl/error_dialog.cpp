// The error dialog: the report in a read-only, scrollable text box, with Edit (the
// editor jump) and Exit below it. Laid out in the dialog units of the engine's dialog
// template (198 x 185 units, its font 9-point proportional Gothic).

#include <algorithm>
#include <cstdio>

#include "platform/sdl/button_dialog.h"
#include "platform/sdl/dialogs.h"

namespace tr::platform::sdl {
namespace {

constexpr int kFontPixels = 14;

constexpr Box kDialog = dialog_units(0, 0, 198, 185);
constexpr Box kText = dialog_units(4, 4, 189, 151);
constexpr Box kEdit = dialog_units(90, 162, 50, 16);
constexpr Box kExit = dialog_units(144, 162, 50, 16);
constexpr int kPadding = 4;     // between the text box's frame and its text
constexpr int kScrollBar = 17;  // width of the vertical scroll bar
constexpr std::uint32_t kTrack = 0xFFE8E8E8;
constexpr std::uint32_t kThumb = 0xFFC2C2C2;

// The report's lines and how far they are scrolled.
struct TextBox {
  std::vector<std::u32string> lines;
  int first = 0;    // top visible line
  int visible = 1;  // lines that fit
  bool scrolls() const { return static_cast<int>(lines.size()) > visible; }
  int last_first() const { return std::max(0, static_cast<int>(lines.size()) - visible); }
  bool scroll_to(int line) {
    const int to = std::clamp(line, 0, last_first());
    const bool moved = to != first;
    first = to;
    return moved;
  }
};

}  // namespace

bool run_error_dialog(const ErrorDialog& dialog, SDL_Window* owner) {
  auto font = text::Font::open("ＭＳ Ｐゴシック", kFontPixels);
  if (!font) {
    std::fprintf(stderr, "error dialog: no usable font\n");
    return false;
  }
  text::Font& f = *font;
  const Box inner{kText.x + kPadding, kText.y + 2, kText.w - 2 * kPadding, kText.h - 4};
  TextBox box;
  box.visible = std::max(1, inner.h / f.line_height());
  const std::u32string report = text::decode_utf8(dialog.text_utf8);
  box.lines = wrap_text(f, report, inner.w);
  if (box.scrolls()) box.lines = wrap_text(f, report, inner.w - kScrollBar);  // room for the bar

  ButtonDialog d;
  d.caption_utf8 = dialog.caption_utf8;
  d.width = kDialog.w;
  d.height = kDialog.h;
  int exit = 0;
  if (dialog.edit != ErrorDialog::Edit::Absent) {
    d.buttons.push_back({Label::parse("編集(&E)"), kEdit, dialog.edit == ErrorDialog::Edit::Enabled});
    exit = 1;
  }
  d.buttons.push_back({Label::parse("終了(&X)"), kExit, true});
  // Edit is the default button and has the focus when it can be pressed, else Exit.
  d.default_button = dialog.edit == ErrorDialog::Edit::Enabled ? 0 : exit;
  d.escape_button = exit;
  d.content_box = kText;
  d.choose = [&](int button) {
    if (button == exit) return true;
    if (dialog.on_edit) dialog.on_edit();
    return false;  // Edit leaves the dialog open
  };
  d.content_input = [&box](const SDL_Event& ev) {
    if (ev.type == SDL_MOUSEWHEEL) return box.scroll_to(box.first - ev.wheel.y * 3);
    if (ev.type == SDL_MOUSEBUTTONDOWN) {
      // A click on the scroll bar's track pages towards it.
      if (!box.scrolls() || ev.button.x < kText.x + kText.w - 1 - kScrollBar) return false;
      const int thumb_y = kText.y + 1 + (kText.h - 2) * box.first / static_cast<int>(box.lines.size());
      return box.scroll_to(box.first + (ev.button.y < thumb_y ? -box.visible : box.visible));
    }
    if (ev.type != SDL_KEYDOWN) return false;
    switch (ev.key.keysym.sym) {
      case SDLK_UP: return box.scroll_to(box.first - 1);
      case SDLK_DOWN: return box.scroll_to(box.first + 1);
      case SDLK_PAGEUP: return box.scroll_to(box.first - box.visible);
      case SDLK_PAGEDOWN: return box.scroll_to(box.first + box.visible);
      case SDLK_HOME: return box.scroll_to(0);
      case SDLK_END: return box.scroll_to(box.last_first());
      default: return false;
    }
  };
  d.paint = [&](Canvas& c, bool focused) {
    c.fill(kText, kFieldBack);
    c.frame(kText, focused ? kDefaultBorder : kFieldBorder);
    int baseline = inner.y + f.ascent();
    const int end = std::min(static_cast<int>(box.lines.size()), box.first + box.visible);
    for (int i = box.first; i < end; ++i) {
      c.draw_text(f, box.lines[static_cast<std::size_t>(i)], inner.x, baseline, kInk, inner);
      baseline += f.line_height();
    }
    if (box.scrolls()) {
      const Box track{kText.x + kText.w - 1 - kScrollBar, kText.y + 1, kScrollBar, kText.h - 2};
      c.fill(track, kTrack);
      const int total = static_cast<int>(box.lines.size());
      const int thumb_h = std::max(12, track.h * box.visible / total);
      const int thumb_y = track.y + (track.h - thumb_h) * box.first / std::max(1, box.last_first());
      c.fill(Box{track.x + 2, thumb_y, track.w - 4, thumb_h}, kThumb);
    }
  };
  // The person must be able to reach the buttons even when the game hid the pointer.
  SDL_ShowCursor(SDL_ENABLE);
  return run_button_dialog(d, f, owner, d.default_button, "error dialog") >= 0;
}

}  // namespace tr::platform::sdl
