#pragma once
// What the engine-drawn dialogs of the SDL backend share: a picture to draw into with the
// text service, a modal SDL window over the owner, and the events that must reach the
// engine after the dialog has closed. SDL's own message boxes cannot show Japanese under
// X11, so every dialog is drawn here.

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace tr::platform::sdl {

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// The engine's dialogs are laid out in dialog units; two pixels a unit gives them about the
// size they have on a Windows desktop with their Gothic fonts.
inline constexpr int kDialogUnitPixels = 2;
constexpr Box dialog_units(int x, int y, int w, int h) {
  return Box{x * kDialogUnitPixels, y * kDialogUnitPixels, w * kDialogUnitPixels, h * kDialogUnitPixels};
}

// Colours as 0xAARRGGBB, those of a light system dialog.
inline constexpr std::uint32_t kFace = 0xFFF0F0F0;
inline constexpr std::uint32_t kInk = 0xFF000000;
inline constexpr std::uint32_t kGreyInk = 0xFF8C8C8C;
inline constexpr std::uint32_t kFieldBack = 0xFFFFFFFF;
inline constexpr std::uint32_t kFieldBorder = 0xFF7A7A7A;
inline constexpr std::uint32_t kButtonFace = 0xFFE1E1E1;
inline constexpr std::uint32_t kButtonBorder = 0xFFADADAD;
inline constexpr std::uint32_t kButtonPressed = 0xFFCCE4F7;
inline constexpr std::uint32_t kDefaultBorder = 0xFF0078D7;  // the default button's frame

/// The dialog's picture: 32-bit ARGB pixels, drawn into and then handed to a texture.
struct Canvas {
  int w, h;
  std::vector<std::uint32_t> pixels;
  Canvas(int width, int height);
  void fill(Box b, std::uint32_t colour);
  void frame(Box b, std::uint32_t colour);
  /// A dotted frame, the focus mark of a control.
  void dotted_frame(Box b, std::uint32_t colour);
  /// Mixes `colour` into the pixel by `coverage` (0..255).
  void blend(int x, int y, std::uint32_t colour, unsigned coverage);
  /// Draws `text` from pen position x on `baseline`, leaving the pixels outside `clip` alone.
  void draw_text(text::Font& font, std::u32string_view text, int x, int baseline, std::uint32_t colour, Box clip);
};

/// A push-button label: "&" marks the mnemonic letter ("終了(&X)"), "&&" is a plain "&".
struct Label {
  std::u32string text;       // without the marks
  int mnemonic = -1;         // index in `text` of the underlined letter, or -1
  char32_t key = 0;          // the mnemonic letter in upper case, or 0
  static Label parse(std::string_view utf8);
};

/// Draws a push button: its face, frame (blue when it is the default), label and focus mark.
void draw_button(Canvas& c, text::Font& font, Box b, const Label& label, bool is_default, bool focused,
                 bool pressed, bool enabled);

/// Breaks text into lines that fit `width`: at its own line breaks, after the last space
/// that fits, or between any two characters (Japanese has no spaces).
std::vector<std::u32string> wrap_text(text::Font& font, std::u32string_view text, int width);

/// Events the engine must still see after the dialog: a quit request, what happened to its
/// windows, devices coming and going, and the release of keys and buttons that were held
/// when the dialog opened. Clicks and keys meant for other windows are dropped.
class Deferred {
 public:
  Deferred();
  void keep(const SDL_Event& ev) { events_.push_back(ev); }
  void key_up(const SDL_Event& ev);
  void button_up(const SDL_Event& ev);
  /// Puts the kept events back in front of those that arrived since, in their order.
  void restore();

 private:
  std::vector<SDL_Event> events_;
  std::vector<Uint8> held_keys_;
  Uint32 held_buttons_ = 0;
};

bool is_window_state_event(const SDL_Event& ev);
bool is_device_or_system_event(Uint32 type);

/// A hidden-then-shown modal window of a fixed size, centred over `owner` (or the screen),
/// drawn with SDL's software renderer.
class DialogWindow {
 public:
  DialogWindow() = default;
  DialogWindow(const DialogWindow&) = delete;
  DialogWindow& operator=(const DialogWindow&) = delete;
  ~DialogWindow();
  /// False (with the reason on standard error) when the window cannot be made.
  bool open(const std::string& caption_utf8, int width, int height, SDL_Window* owner, const char* what);
  void present(const Canvas& c);
  /// Destroys the window (the destructor does too).
  void close();
  Uint32 id() const { return id_; }

 private:
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  Uint32 id_ = 0;
};

}  // namespace tr::platform::sdl
