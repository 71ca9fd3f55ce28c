// The message box: an icon, the text wrapped to a readable width, and a row of buttons.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/sdl/button_dialog.h"
#include "platform/sdl/dialogs.h"

namespace tr::platform::sdl {
namespace {

// Builds and runs a message box as a custom dialog. It wraps the text to a maximum width, sizes
// the window from that text block, the optional icon and the widest button label, and lays the
// buttons out in a right-aligned row. The layout and a paint callback go to run_button_dialog. A
// return of -1 means no font could be opened, so the caller must fall back to another box.
constexpr int kFontPixels = 15;
constexpr int kMargin = 16;
constexpr int kIconSize = 32;
constexpr int kMaxTextWidth = 440;
constexpr int kButtonWidth = 90, kButtonHeight = 28, kButtonGap = 8;

// A round badge with a sign on it, the stand-in for the system's icons.
void draw_icon(Canvas& c, text::Font& font, MessageBoxIcon icon, int x, int y) {
  std::uint32_t colour = 0;
  char32_t sign = 0;
  switch (icon) {
    case MessageBoxIcon::Error: colour = 0xFFE81123, sign = U'×'; break;
    case MessageBoxIcon::Warning: colour = 0xFFF2B200, sign = U'!'; break;
    case MessageBoxIcon::Information: colour = 0xFF0063B1, sign = U'i'; break;
    case MessageBoxIcon::Question: colour = 0xFF0063B1, sign = U'?'; break;
    case MessageBoxIcon::None: return;
  }
  // Each pixel's coverage is its centre's distance inside the circle plus half a pixel. With r =
  // 16, a centre exactly on the rim covers 0.5 and blends at alpha 128.
  const double r = kIconSize / 2.0;
  for (int py = 0; py < kIconSize; ++py) {
    for (int px = 0; px < kIconSize; ++px) {
      const double d = std::hypot(px + 0.5 - r, py + 0.5 - r);
      const double cover = std::clamp(r - d + 0.5, 0.0, 1.0);  // a one-pixel soft edge
      if (cover > 0) c.blend(x + px, y + py, colour, static_cast<unsigned>(cover * 255 + 0.5));
    }
  }
  const std::u32string s(1, sign);
  const text::GlyphCell& g = font.glyph(sign);
  // Centres the glyph's ink vertically in the badge: g.top lies above the baseline and rows - top
  // below it. For top 10 and rows 10, the baseline is y + 21, so the ink spans y + 11 to y + 21.
  const int baseline = y + (kIconSize + g.top - (g.rows - g.top)) / 2;
  c.draw_text(font, s, x + (kIconSize - g.advance) / 2, baseline, 0xFFFFFFFF, Box{x, y, kIconSize, kIconSize});
}

}  // namespace

int run_message_box(const MessageBox& box, SDL_Window* owner) {
  const std::string caption = box.caption_utf8.empty() ? "Error" : box.caption_utf8;  // Windows' default
  auto font = text::Font::open("IPAPGothic", kFontPixels);
  if (!font) {
    std::fprintf(stderr, "message box: no usable font\n");
    return -1;
  }
  std::vector<std::string> labels = box.buttons;
  // With no labels given, the box still gets one button, so count is never zero below.
  if (labels.empty()) labels.push_back("OK");
  const int count = static_cast<int>(labels.size());

  const std::vector<std::u32string> lines = wrap_text(*font, text::decode_utf8(box.text_utf8), kMaxTextWidth);
  int text_width = 0;
  for (const std::u32string& l : lines) text_width = std::max(text_width, font->measure(l));
  const int text_height = static_cast<int>(lines.size()) * font->line_height();
  const bool has_icon = box.icon != MessageBoxIcon::None;
  const int text_x = kMargin + (has_icon ? kIconSize + kMargin : 0);

  ButtonDialog d;
  d.caption_utf8 = caption;
  int button_width = kButtonWidth;
  // Every button shares one width: the widest label plus 24 pixels of padding, but never under
  // kButtonWidth.
  for (const std::string& l : labels) button_width = std::max(button_width, font->measure(Label::parse(l).text) + 24);
  const int row_width = count * button_width + (count - 1) * kButtonGap;
  // Example: text 200 wide with an icon gives 16 + 32 + 16 + 200 + 16 = 280. Two buttons need 2·90
  // + 8 + 32 = 220. The floor is 240, so the width is 280.
  d.width = std::max({text_x + text_width + kMargin, row_width + 2 * kMargin, 240});
  const int body_height = std::max(text_height, has_icon ? kIconSize : 0);
  d.height = kMargin + body_height + kMargin + kButtonHeight + kMargin;
  const int row_y = d.height - kMargin - kButtonHeight;
  int x = d.width - kMargin - row_width;  // right-aligned, as on current desktops
  for (const std::string& l : labels) {
    d.buttons.push_back({Label::parse(l), Box{x, row_y, button_width, kButtonHeight}, true});
    x += button_width + kButtonGap;
  }
  d.default_button = box.default_button >= 0 && box.default_button < count ? box.default_button : 0;
  // An out-of-range escape index falls back to the last button and a default index to the first,
  // matching the fallback box.
  d.escape_button = box.escape_button >= 0 && box.escape_button < count ? box.escape_button : count - 1;
  text::Font& f = *font;
  // When the icon is taller than the text, the text is centred against it.
  const int text_y = kMargin + (body_height - text_height) / 2;
  // The callback captures locals by reference, so it must not run after this function returns.
  d.paint = [&](Canvas& c, bool) {
    // The message sits on white above the grey strip of buttons.
    c.fill(Box{0, 0, c.w, row_y - kMargin / 2}, kFieldBack);
    if (has_icon) draw_icon(c, f, box.icon, kMargin, kMargin + (body_height - kIconSize) / 2);
    int baseline = text_y + f.ascent();
    for (const std::u32string& l : lines) {
      c.draw_text(f, l, text_x, baseline, kInk, Box{0, 0, c.w, c.h});
      baseline += f.line_height();
    }
  };
  return run_button_dialog(d, f, owner, d.default_button, "message box");
}

}  // namespace tr::platform::sdl
