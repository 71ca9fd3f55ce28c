#pragma once
// The program's cursor in the SDL backend: SDL's system cursors for the system shapes,
// and colour cursors made from pictures. Owns every SDL cursor it made.

#include <array>
#include <cstdint>

#include "platform/platform.h"

struct SDL_Cursor;

namespace tr::platform::sdl {

class Cursors {
 public:
  Cursors() = default;
  Cursors(const Cursors&) = delete;
  Cursors& operator=(const Cursors&) = delete;
  ~Cursors();

  /// Sets a system shape. SDL has no up arrow and no help cursor: both show the arrow.
  void set_system(Backend::SystemCursor shape);
  /// Makes a colour cursor of a BGRA picture and sets it; the previous picture cursor is
  /// freed once the new one is in place. False (the cursor unchanged) when SDL cannot make
  /// it; the hot spot must lie inside the picture.
  bool set_image(const std::uint8_t* bgra, int width, int height, int stride, int hot_x, int hot_y);
  /// Whether the cursor shown is the last picture set (tests).
  bool image_shown() const;

 private:
  static constexpr std::size_t kShapes = 14;
  std::array<SDL_Cursor*, kShapes> system_{};
  SDL_Cursor* image_ = nullptr;
};

}  // namespace tr::platform::sdl
