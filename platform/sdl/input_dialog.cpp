#include "platform/sdl/input_dialog.h"

#include <SDL.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/sdl/input_field.h"

namespace tr::platform::sdl {
namespace {

// The engine's dialog is laid out in dialog units; two pixels a unit gives it about the
// size it has on a Windows desktop with its 10-point Gothic font.
constexpr int kScale = 2;
constexpr int kFontPixels = 15;

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};
constexpr Box dialogUnits(int x, int y, int w, int h) { return Box{x * kScale, y * kScale, w * kScale, h * kScale}; }

constexpr Box kDialog = dialogUnits(0, 0, 155, 84);
constexpr Box kPrompt = dialogUnits(7, 7, 141, 24);   // centred static text
constexpr Box kEdit = dialogUnits(7, 41, 141, 14);
constexpr Box kButton = dialogUnits(51, 63, 50, 14);  // default push button "OK"
constexpr int kEditPadding = 4;

// Colours as 0xAARRGGBB, those of a light system dialog.
constexpr std::uint32_t kFace = 0xFFF0F0F0;
constexpr std::uint32_t kInk = 0xFF000000;
constexpr std::uint32_t kFieldBack = 0xFFFFFFFF;
constexpr std::uint32_t kFieldBorder = 0xFF7A7A7A;
constexpr std::uint32_t kButtonFace = 0xFFE1E1E1;
constexpr std::uint32_t kButtonPressed = 0xFFCCE4F7;
constexpr std::uint32_t kDefaultBorder = 0xFF0078D7;  // the default button's frame

// UTF-8 to code points; a byte that starts no valid sequence becomes U+FFFD.
std::u32string decodeUtf8(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    bool valid = true;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((d & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (!valid) {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    out += cp;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// The dialog's picture: 32-bit ARGB pixels, drawn into and then handed to a texture.
struct Canvas {
  int w, h;
  std::vector<std::uint32_t> pixels;
  Canvas(int width, int height) : w(width), h(height), pixels(static_cast<std::size_t>(width) * height, kFace) {}

  void fill(Box b, std::uint32_t colour) {
    const int x0 = std::max(b.x, 0), x1 = std::min(b.x + b.w, w);
    for (int y = std::max(b.y, 0); y < std::min(b.y + b.h, h); ++y) {
      for (int x = x0; x < x1; ++x) pixels[static_cast<std::size_t>(y) * w + x] = colour;
    }
  }
  void frame(Box b, std::uint32_t colour) {
    fill(Box{b.x, b.y, b.w, 1}, colour);
    fill(Box{b.x, b.y + b.h - 1, b.w, 1}, colour);
    fill(Box{b.x, b.y, 1, b.h}, colour);
    fill(Box{b.x + b.w - 1, b.y, 1, b.h}, colour);
  }
  // Mixes `colour` into the pixel by `coverage` (0..255), the glyph's grey level.
  void blend(int x, int y, std::uint32_t colour, unsigned coverage) {
    std::uint32_t& p = pixels[static_cast<std::size_t>(y) * w + x];
    std::uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
      const unsigned d = (p >> shift) & 0xFF, s = (colour >> shift) & 0xFF;
      out |= ((d * (255 - coverage) + s * coverage + 127) / 255) << shift;
    }
    p = out;
  }
};

struct Glyph {
  int left = 0, top = 0, width = 0, rows = 0, advance = 0;
  std::vector<std::uint8_t> coverage;  // width x rows grey levels
};

// One face found by fontconfig, rendered by FreeType in grey levels, glyphs kept once drawn.
class Font {
 public:
  Font() = default;
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  ~Font() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }

  // Opens a font that covers `needed`: IPA's proportional Gothic (the nearest to the
  // proportional Gothic the engine's dialog names), its fixed-pitch one, any Japanese
  // sans-serif face, else whatever fontconfig offers.
  bool open(const std::u32string& needed) {
    std::string file;
    int index = 0;
    if (!find(needed, file, index)) return false;
    if (FT_Init_FreeType(&library_) != 0) return false;
    if (FT_New_Face(library_, file.c_str(), index, &face_) != 0) {
      face_ = nullptr;
      return false;
    }
    if (FT_Set_Pixel_Sizes(face_, 0, kFontPixels) != 0) return false;
    const FT_Size_Metrics& m = face_->size->metrics;
    ascent_ = static_cast<int>((m.ascender + 63) >> 6);
    line_height_ = std::max(static_cast<int>((m.height + 63) >> 6), kFontPixels + 2);
    return true;
  }

  int ascent() const { return ascent_; }
  int lineHeight() const { return line_height_; }

  const Glyph& glyph(char32_t cp) {
    auto it = glyphs_.find(cp);
    if (it != glyphs_.end()) return it->second;
    Glyph g;
    if (FT_Load_Char(face_, cp, FT_LOAD_RENDER) == 0) {
      const FT_GlyphSlot slot = face_->glyph;
      const FT_Bitmap& bm = slot->bitmap;
      g.left = slot->bitmap_left;
      g.top = slot->bitmap_top;
      g.width = static_cast<int>(bm.width);
      g.rows = static_cast<int>(bm.rows);
      g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
      g.coverage.resize(static_cast<std::size_t>(g.width) * g.rows);
      for (int y = 0; y < g.rows; ++y) {
        const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
        for (int x = 0; x < g.width; ++x) {
          // Embedded bitmaps come one bit a pixel; outlines in grey levels.
          const unsigned v = bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255u
                                                                 : row[x];
          g.coverage[static_cast<std::size_t>(y) * g.width + x] = static_cast<std::uint8_t>(v);
        }
      }
    }
    return glyphs_.emplace(cp, std::move(g)).first->second;
  }

  int measure(const std::u32string& text) {
    int width = 0;
    for (char32_t cp : text) width += glyph(cp).advance;
    return width;
  }

  // Draws `text` from pen position x on `baseline`, leaving the pixels outside `clip` alone.
  void draw(Canvas& c, const std::u32string& text, int x, int baseline, std::uint32_t colour, Box clip) {
    for (char32_t cp : text) {
      const Glyph& g = glyph(cp);
      for (int gy = 0; gy < g.rows; ++gy) {
        const int py = baseline - g.top + gy;
        if (py < clip.y || py >= clip.y + clip.h || py < 0 || py >= c.h) continue;
        for (int gx = 0; gx < g.width; ++gx) {
          const int px = x + g.left + gx;
          if (px < clip.x || px >= clip.x + clip.w || px < 0 || px >= c.w) continue;
          const unsigned v = g.coverage[static_cast<std::size_t>(gy) * g.width + gx];
          if (v) c.blend(px, py, colour, v);
        }
      }
      x += g.advance;
    }
  }

 private:
  static bool find(const std::u32string& needed, std::string& file, int& index) {
    if (!FcInit()) return false;
    bool found = false;
    for (const char* name : {"IPAPGothic", "IPAGothic", "sans-serif:lang=ja", "sans-serif"}) {
      FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name));
      if (!pattern) continue;
      FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
      FcDefaultSubstitute(pattern);
      FcResult result = FcResultNoMatch;
      FcPattern* match = FcFontMatch(nullptr, pattern, &result);
      FcPatternDestroy(pattern);
      if (!match) continue;
      FcChar8* path = nullptr;
      int face_index = 0;
      FcCharSet* charset = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
        FcPatternGetInteger(match, FC_INDEX, 0, &face_index);
        // fontconfig answers every request with its nearest font; the first that has all
        // the characters to show is taken, else the first found.
        bool covers = FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) == FcResultMatch;
        for (char32_t cp : needed) {
          if (!covers) break;
          covers = FcCharSetHasChar(charset, cp) != FcFalse;
        }
        if (!found || covers) {
          file = reinterpret_cast<const char*>(path);
          index = face_index;
          found = true;
        }
        if (covers) {
          FcPatternDestroy(match);
          return true;
        }
      }
      FcPatternDestroy(match);
    }
    return found;
  }

  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  int ascent_ = 0;
  int line_height_ = 0;
  std::unordered_map<char32_t, Glyph> glyphs_;
};

// Breaks the prompt into lines that fit `width`: at its own line breaks, after the last
// space that fits, or between any two characters (Japanese has no spaces).
std::vector<std::u32string> wrap(Font& font, const std::u32string& text, int width) {
  std::vector<std::u32string> lines(1);
  int line_width = 0;
  for (char32_t cp : text) {
    if (cp == U'\r') continue;
    if (cp == U'\n') {
      lines.emplace_back();
      line_width = 0;
      continue;
    }
    const int advance = font.glyph(cp).advance;
    std::u32string& line = lines.back();
    if (line_width + advance > width && !line.empty() && cp != U' ') {
      const std::size_t space = line.rfind(U' ');
      std::u32string carried;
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

struct DialogState {
  std::vector<std::u32string> prompt;
  std::string field;
  bool button_down = false;    // pressed on the button and not yet released
  bool pointer_inside = false; // while pressed: the pointer is over the button
};

void paint(Canvas& c, Font& font, const DialogState& s) {
  c.fill(Box{0, 0, c.w, c.h}, kFace);
  const int line_height = font.lineHeight();
  int baseline = kPrompt.y + font.ascent();
  for (const std::u32string& line : s.prompt) {
    const int x = kPrompt.x + (kPrompt.w - font.measure(line)) / 2;
    font.draw(c, line, x, baseline, kInk, kPrompt);
    baseline += line_height;
  }

  c.fill(kEdit, kFieldBack);
  c.frame(kEdit, kFieldBorder);
  const Box inner{kEdit.x + kEditPadding, kEdit.y + 1, kEdit.w - 2 * kEditPadding, kEdit.h - 2};
  const std::u32string text = decodeUtf8(s.field);
  const int text_width = font.measure(text);
  // The caret stays at the end: a long text scrolls left to keep it in view.
  const int x = inner.x - std::max(0, text_width + 1 - inner.w);
  const int top = kEdit.y + (kEdit.h - line_height) / 2;
  font.draw(c, text, x, top + font.ascent(), kInk, inner);
  c.fill(Box{x + text_width, top + 1, 1, line_height - 2}, kInk);

  const bool pressed = s.button_down && s.pointer_inside;
  c.fill(kButton, pressed ? kButtonPressed : kButtonFace);
  c.frame(kButton, kDefaultBorder);
  const std::u32string ok = U"OK";
  font.draw(c, ok, kButton.x + (kButton.w - font.measure(ok)) / 2,
            kButton.y + (kButton.h - line_height) / 2 + font.ascent(), kInk, kButton);
}

struct SdlDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
  void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
  void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};

// Events the engine must still see after the dialog: a quit request, what happened to its
// windows (exposure, focus, moves), devices coming and going, and the release of keys and
// buttons that were held when the dialog opened, so that the engine does not believe them
// still down. Clicks and keys meant for other windows are dropped: the dialog is modal.
class Deferred {
 public:
  Deferred() {
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    held_keys_.assign(keys, keys + count);
    held_buttons_ = SDL_GetMouseState(nullptr, nullptr);
  }

  void keep(const SDL_Event& ev) { events_.push_back(ev); }

  void keyUp(const SDL_Event& ev) {
    const int scancode = ev.key.keysym.scancode;
    if (scancode >= 0 && scancode < static_cast<int>(held_keys_.size()) && held_keys_[static_cast<std::size_t>(scancode)]) {
      held_keys_[static_cast<std::size_t>(scancode)] = 0;
      events_.push_back(ev);
    }
  }

  void buttonUp(const SDL_Event& ev) {
    const Uint32 mask = SDL_BUTTON(ev.button.button);
    if (held_buttons_ & mask) {
      held_buttons_ &= ~mask;
      events_.push_back(ev);
    }
  }

  // Puts the kept events back in front of those that arrived after the dialog's last read,
  // in their order. SDL_PeepEvents adds them without running event filters a second time.
  void restore() {
    std::vector<SDL_Event> later;
    SDL_Event ev;
    while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) later.push_back(ev);
    events_.insert(events_.end(), later.begin(), later.end());
    for (SDL_Event& e : events_) SDL_PeepEvents(&e, 1, SDL_ADDEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    events_.clear();
  }

 private:
  std::vector<SDL_Event> events_;
  std::vector<Uint8> held_keys_;
  Uint32 held_buttons_ = 0;
};

bool isWindowStateEvent(const SDL_Event& ev) { return ev.type == SDL_WINDOWEVENT && ev.window.event != SDL_WINDOWEVENT_CLOSE; }

bool isDeviceOrSystemEvent(Uint32 type) {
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
    default: return type >= SDL_USEREVENT && type < SDL_LASTEVENT;
  }
}

}  // namespace

std::optional<std::string> run_input_dialog(const InputDialog& dialog, SDL_Window* owner) {
  DialogState state;
  InputField field(dialog.initial_utf8, dialog.max_length);
  state.field = field.text();
  Font font;
  if (!font.open(decodeUtf8(dialog.text_utf8 + field.text() + "OK"))) {
    std::fprintf(stderr, "input dialog: no usable font\n");
    return std::nullopt;
  }
  state.prompt = wrap(font, decodeUtf8(dialog.text_utf8), kPrompt.w);

  // Centred over the owner as a Windows dialog is, else on the screen.
  int x = static_cast<int>(SDL_WINDOWPOS_CENTERED), y = static_cast<int>(SDL_WINDOWPOS_CENTERED);
  if (owner) {
    int ox = 0, oy = 0, ow = 0, oh = 0;
    SDL_GetWindowPosition(owner, &ox, &oy);
    SDL_GetWindowSize(owner, &ow, &oh);
    x = ox + (ow - kDialog.w) / 2;
    y = oy + (oh - kDialog.h) / 2;
    SDL_Rect bounds{};
    const int display = SDL_GetWindowDisplayIndex(owner);
    if (display >= 0 && SDL_GetDisplayUsableBounds(display, &bounds) == 0) {
      x = std::clamp(x, bounds.x, std::max(bounds.x, bounds.x + bounds.w - kDialog.w));
      y = std::clamp(y, bounds.y, std::max(bounds.y, bounds.y + bounds.h - kDialog.h));
    }
  }
  std::unique_ptr<SDL_Window, SdlDeleter> window(
      SDL_CreateWindow(dialog.caption_utf8.c_str(), x, y, kDialog.w, kDialog.h, SDL_WINDOW_HIDDEN));
  if (!window) {
    std::fprintf(stderr, "input dialog: %s\n", SDL_GetError());
    return std::nullopt;
  }
  // The dialog is small and drawn rarely: SDL's software renderer does, whatever the
  // engine's windows use.
  std::unique_ptr<SDL_Renderer, SdlDeleter> renderer(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE));
  std::unique_ptr<SDL_Texture, SdlDeleter> texture;
  if (renderer) {
    texture.reset(SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    kDialog.w, kDialog.h));
  }
  if (!texture) {
    std::fprintf(stderr, "input dialog: %s\n", SDL_GetError());
    return std::nullopt;
  }
  if (owner) SDL_SetWindowModalFor(window.get(), owner);
  SDL_ShowWindow(window.get());
  SDL_RaiseWindow(window.get());
  const Uint32 dialog_id = SDL_GetWindowID(window.get());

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
      SDL_UpdateTexture(texture.get(), nullptr, canvas.pixels.data(), canvas.w * 4);
      SDL_RenderCopy(renderer.get(), texture.get(), nullptr, nullptr);
      SDL_RenderPresent(renderer.get());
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
        } else if (isWindowStateEvent(ev)) {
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
      case SDL_KEYUP: deferred.keyUp(ev); break;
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
          deferred.buttonUp(ev);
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
        if (isDeviceOrSystemEvent(ev.type)) deferred.keep(ev);
        break;
    }
  }

  if (!text_input_was_on) SDL_StopTextInput();
  texture.reset();
  renderer.reset();
  window.reset();
  deferred.restore();
  return field.text();
}

}  // namespace tr::platform::sdl
