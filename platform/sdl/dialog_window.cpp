/*
 * Provides the drawing and window tools of the engine-drawn dialogs. Canvas keeps an ARGB picture
 * with clipped fills, frames and anti-aliased text. Label and wrap_text prepare button captions
 * and paragraphs. Deferred collects events seen while a dialog runs and puts them back at the
 * front of SDL's queue afterwards. DialogWindow opens a hidden window with a software renderer and
 * a streaming texture, then copies each finished Canvas to the screen.
 */
#include "platform/sdl/dialog_window.h"

#include <algorithm>
#include <cstdio>

namespace tr::platform::sdl {

// Every pixel starts as the dialog face colour.
Canvas::Canvas(int width, int height) : w(width), h(height), pixels(static_cast<std::size_t>(width) * height, kFace) {}

void Canvas::fill(Box b, std::uint32_t colour) {
  // The box is clipped to the canvas, so a box partly outside draws its inside part, and an empty
  // or off-canvas box draws nothing.
  const int x0 = std::max(b.x, 0), x1 = std::min(b.x + b.w, w);
  for (int y = std::max(b.y, 0); y < std::min(b.y + b.h, h); ++y) {
    for (int x = x0; x < x1; ++x) pixels[static_cast<std::size_t>(y) * w + x] = colour;
  }
}

void Canvas::frame(Box b, std::uint32_t colour) {
  // One-pixel strips along each edge. The clipping in fill keeps a frame that reaches past the
  // canvas in bounds.
  fill(Box{b.x, b.y, b.w, 1}, colour);
  fill(Box{b.x, b.y + b.h - 1, b.w, 1}, colour);
  fill(Box{b.x, b.y, 1, b.h}, colour);
  fill(Box{b.x + b.w - 1, b.y, 1, b.h}, colour);
}

void Canvas::dotted_frame(Box b, std::uint32_t colour) {
  auto dot = [&](int x, int y) {
    // Only pixels whose x + y is even are set, which gives a checkerboard of dots; on row 4, for
    // example, x = 4, 6, 8 and so on.
    if (x >= 0 && x < w && y >= 0 && y < h && ((x + y) & 1) == 0) pixels[static_cast<std::size_t>(y) * w + x] = colour;
  };
  for (int x = b.x; x < b.x + b.w; ++x) {
    dot(x, b.y);
    dot(x, b.y + b.h - 1);
  }
  for (int y = b.y; y < b.y + b.h; ++y) {
    dot(b.x, y);
    dot(b.x + b.w - 1, y);
  }
}

// Nothing here checks bounds, so callers must pass a pixel inside the canvas, as draw_text does.
void Canvas::blend(int x, int y, std::uint32_t colour, unsigned coverage) {
  std::uint32_t& p = pixels[static_cast<std::size_t>(y) * w + x];
  std::uint32_t out = 0xFF000000u;
  // Mixes the blue, green and red bytes and forces alpha to 255. Example: background 240, ink 0,
  // coverage 128 gives (240·127 + 127) / 255 = 120.
  for (int shift = 0; shift <= 16; shift += 8) {
    const unsigned d = (p >> shift) & 0xFF, s = (colour >> shift) & 0xFF;
    out |= ((d * (255 - coverage) + s * coverage + 127) / 255) << shift;
  }
  p = out;
}

void Canvas::draw_text(text::Font& font, std::u32string_view text, int x, int baseline, std::uint32_t colour, Box clip) {
  for (char32_t cp : text) {
    const text::GlyphCell& g = font.glyph(cp);
    for (int gy = 0; gy < g.rows; ++gy) {
      // The glyph's rows begin g.top pixels above the baseline.
      const int py = baseline - g.top + gy;
      // Rows outside the clip box or the canvas are skipped, which keeps blend in bounds.
      if (py < clip.y || py >= clip.y + clip.h || py < 0 || py >= h) continue;
      for (int gx = 0; gx < g.width; ++gx) {
        const int px = x + g.left + gx;
        if (px < clip.x || px >= clip.x + clip.w || px < 0 || px >= w) continue;
        const unsigned v = g.coverage[static_cast<std::size_t>(gy) * g.width + gx];
        if (v) blend(px, py, colour, v);
      }
    }
    // The pen advances even for clipped glyphs, so the characters after them keep their places.
    x += g.advance;
  }
}

Label Label::parse(std::string_view utf8) {
  Label l;
  const std::u32string raw = text::decode_utf8(utf8);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A lone "&" at the very end is kept as text. Only the first mnemonic counts. "終了(&X)" gives
    // text "終了(X)", mnemonic 3 and key 'X'.
    if (raw[i] == U'&' && i + 1 < raw.size()) {
      ++i;
      if (raw[i] != U'&' && l.mnemonic < 0) {
        l.mnemonic = static_cast<int>(l.text.size());
        // Only ASCII lower-case letters are upper-cased.
        l.key = raw[i] >= U'a' && raw[i] <= U'z' ? raw[i] - U'a' + U'A' : raw[i];
      }
    }
    l.text += raw[i];
  }
  return l;
}

void draw_button(Canvas& c, text::Font& font, Box b, const Label& label, bool is_default, bool focused, bool pressed,
                 bool enabled) {
  c.fill(b, pressed ? kButtonPressed : kButtonFace);
  c.frame(b, is_default && enabled ? kDefaultBorder : kButtonBorder);
  // An enabled default button gets a two-pixel blue frame.
  if (is_default && enabled) c.frame(Box{b.x + 1, b.y + 1, b.w - 2, b.h - 2}, kDefaultBorder);
  const int width = font.measure(label.text);
  const int x = b.x + (b.w - width) / 2;
  // Centres the line height in the button, then moves down by the ascent to reach the baseline.
  const int baseline = b.y + (b.h - font.line_height()) / 2 + font.ascent();
  const std::uint32_t ink = enabled ? kInk : kGreyInk;
  c.draw_text(font, label.text, x, baseline, ink, b);
  if (label.mnemonic >= 0) {
    // The underline starts after the text before the mnemonic, is as wide as that glyph's advance
    // and lies two pixels below the baseline.
    const int ux = x + font.measure(std::u32string_view(label.text).substr(0, static_cast<std::size_t>(label.mnemonic)));
    const int uw = font.glyph(label.text[static_cast<std::size_t>(label.mnemonic)]).advance;
    c.fill(Box{ux, baseline + 2, uw, 1}, ink);
  }
  if (focused) c.dotted_frame(Box{b.x + 3, b.y + 3, b.w - 6, b.h - 6}, kInk);
}

std::vector<std::u32string> wrap_text(text::Font& font, std::u32string_view text, int width) {
  std::vector<std::u32string> lines(1);
  int line_width = 0;
  for (char32_t cp : text) {
    // CR is dropped, so a CR LF pair makes one break.
    if (cp == U'\r') continue;
    if (cp == U'\n') {
      lines.emplace_back();
      line_width = 0;
      continue;
    }
    const int advance = font.glyph(cp).advance;
    std::u32string& line = lines.back();
    // A space never forces a break, so it stays at the end of its line. A line's first character
    // is never moved.
    if (line_width + advance > width && !line.empty() && cp != U' ') {
      const std::size_t space = line.rfind(U' ');
      std::u32string carried;
      // The text after the last space moves to the new line, and the space itself is dropped. With
      // no space, or a space at the end, the new line starts empty. Example: "ab cd" with an
      // overflowing 'e' becomes "ab" and "cde".
      if (space != std::u32string::npos && space + 1 < line.size()) {
        carried = line.substr(space + 1);
        line.resize(space);
      }
      lines.push_back(std::move(carried));
      line_width = font.measure(lines.back());
    }
    lines.back() += cp;
    line_width += advance;
  }
  return lines;
}

Deferred::Deferred() {
  int count = 0;
  const Uint8* keys = SDL_GetKeyboardState(&count);
  // A snapshot of the keys and buttons held when the dialog opens. Only their releases are
  // deferred.
  held_keys_.assign(keys, keys + count);
  held_buttons_ = SDL_GetMouseState(nullptr, nullptr);
}

void Deferred::key_up(const SDL_Event& ev) {
  const int scancode = ev.key.keysym.scancode;
  // Releases of keys that were not held are dropped, and each held key's release is kept at most
  // once.
  if (scancode >= 0 && scancode < static_cast<int>(held_keys_.size()) && held_keys_[static_cast<std::size_t>(scancode)]) {
    held_keys_[static_cast<std::size_t>(scancode)] = 0;
    events_.push_back(ev);
  }
}

void Deferred::button_up(const SDL_Event& ev) {
  const Uint32 mask = SDL_BUTTON(ev.button.button);
  if (held_buttons_ & mask) {
    held_buttons_ &= ~mask;
    events_.push_back(ev);
  }
}

// SDL_PeepEvents adds the events without running event filters a second time.
void Deferred::restore() {
  // Drains the whole queue, appends what was there after the kept events, then adds them all back,
  // so the kept events come first.
  std::vector<SDL_Event> later;
  SDL_Event ev;
  while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) later.push_back(ev);
  events_.insert(events_.end(), later.begin(), later.end());
  for (SDL_Event& e : events_) SDL_PeepEvents(&e, 1, SDL_ADDEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
  events_.clear();
}

bool is_window_state_event(const SDL_Event& ev) {
  // Close requests are left out.
  return ev.type == SDL_WINDOWEVENT && ev.window.event != SDL_WINDOWEVENT_CLOSE;
}

bool is_device_or_system_event(Uint32 type) {
  switch (type) {
    case SDL_DISPLAYEVENT:
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEREMAPPED:
    case SDL_AUDIODEVICEADDED:
    case SDL_AUDIODEVICEREMOVED:
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
    case SDL_KEYMAPCHANGED:
    case SDL_CLIPBOARDUPDATE:
    case SDL_APP_TERMINATING:
    case SDL_APP_LOWMEMORY:
    case SDL_APP_WILLENTERBACKGROUND:
    case SDL_APP_DIDENTERBACKGROUND:
    case SDL_APP_WILLENTERFOREGROUND:
    case SDL_APP_DIDENTERFOREGROUND:
    case SDL_LOCALECHANGED: return true;
    // Also keeps every user-registered event type.
    default: return type >= SDL_USEREVENT && type < SDL_LASTEVENT;
  }
}

DialogWindow::~DialogWindow() { close(); }

// Destroys the texture, then the renderer, then the window. Nulling the pointers makes a second
// call do nothing.
void DialogWindow::close() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
}

bool DialogWindow::open(const std::string& caption_utf8, int width, int height, SDL_Window* owner, const char* what) {
  // Centred over the owner as a Windows dialog is, else on the screen.
  int x = static_cast<int>(SDL_WINDOWPOS_CENTERED), y = static_cast<int>(SDL_WINDOWPOS_CENTERED);
  if (owner) {
    int ox = 0, oy = 0, ow = 0, oh = 0;
    SDL_GetWindowPosition(owner, &ox, &oy);
    SDL_GetWindowSize(owner, &ow, &oh);
    x = ox + (ow - width) / 2;
    y = oy + (oh - height) / 2;
    SDL_Rect bounds{};
    const int display = SDL_GetWindowDisplayIndex(owner);
    if (display >= 0 && SDL_GetDisplayUsableBounds(display, &bounds) == 0) {
      // Keeps the window inside the usable area. When the dialog is larger than that area, max
      // pins it to the left or top edge.
      x = std::clamp(x, bounds.x, std::max(bounds.x, bounds.x + bounds.w - width));
      y = std::clamp(y, bounds.y, std::max(bounds.y, bounds.y + bounds.h - height));
    }
  }
  // The window stays hidden until everything it needs exists.
  window_ = SDL_CreateWindow(caption_utf8.c_str(), x, y, width, height, SDL_WINDOW_HIDDEN);
  // The dialog is small and drawn rarely: SDL's software renderer does, whatever the
  // engine's windows use.
  if (window_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_) {
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
  }
  // A failure at any of the three steps leaves texture_ null. Whatever was made is freed by close
  // or the destructor.
  if (!texture_) {
    std::fprintf(stderr, "%s: %s\n", what, SDL_GetError());
    return false;
  }
  if (owner) SDL_SetWindowModalFor(window_, owner);
  SDL_ShowWindow(window_);
  SDL_RaiseWindow(window_);
  // The id lets the dialog's event loop pick out its own window's events.
  id_ = SDL_GetWindowID(window_);
  return true;
}

void DialogWindow::present(const Canvas& c) {
  // Copies the whole canvas with a pitch of four bytes a pixel, so the canvas must have the size
  // given to open.
  SDL_UpdateTexture(texture_, nullptr, c.pixels.data(), c.w * 4);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

}  // namespace tr::platform::sdl
