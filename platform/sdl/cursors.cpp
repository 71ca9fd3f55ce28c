/*
 * Maps the backend's cursor shapes onto SDL system cursors and turns BGRA pictures into SDL colour
 * cursors. Each system cursor is made the first time its shape is asked for and kept in a slot
 * indexed by the shape, for reuse. A new picture cursor replaces the old one only once SDL shows
 * it. The destructor puts SDL's default cursor back before freeing the cursors this object made.
 */
#include "platform/sdl/cursors.h"

#include <SDL.h>

namespace tr::platform::sdl {
namespace {

SDL_SystemCursor sdl_shape(Backend::SystemCursor shape) {
  using S = Backend::SystemCursor;
  switch (shape) {
    case S::IBeam: return SDL_SYSTEM_CURSOR_IBEAM;
    case S::Wait: return SDL_SYSTEM_CURSOR_WAIT;
    case S::Cross: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case S::SizeNWSE: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case S::SizeNESW: return SDL_SYSTEM_CURSOR_SIZENESW;
    case S::SizeWE: return SDL_SYSTEM_CURSOR_SIZEWE;
    case S::SizeNS: return SDL_SYSTEM_CURSOR_SIZENS;
    case S::SizeAll: return SDL_SYSTEM_CURSOR_SIZEALL;
    case S::No: return SDL_SYSTEM_CURSOR_NO;
    case S::Hand: return SDL_SYSTEM_CURSOR_HAND;
    case S::AppStarting: return SDL_SYSTEM_CURSOR_WAITARROW;
    // These three fall through to the arrow returned below.
    case S::Arrow:
    case S::UpArrow:
    case S::Help: break;
  }
  return SDL_SYSTEM_CURSOR_ARROW;
}

// Pictures arrive as bytes B, G, R, A: one 32-bit ARGB word on a little-endian machine.
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
constexpr Uint32 kPictureFormat = SDL_PIXELFORMAT_ARGB8888;
#else
constexpr Uint32 kPictureFormat = SDL_PIXELFORMAT_BGRA8888;
#endif

}  // namespace

Cursors::~Cursors() {
  // The default cursor goes back in place before ours are freed.
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetCursor(SDL_GetDefaultCursor());
  for (SDL_Cursor*& c : system_) {
    if (c) SDL_FreeCursor(c);
    c = nullptr;
  }
  if (image_) SDL_FreeCursor(image_);
  image_ = nullptr;
}

void Cursors::set_system(Backend::SystemCursor shape) {
  const auto i = static_cast<std::size_t>(shape);
  // Shape values at or past kShapes are ignored.
  if (i >= kShapes) return;
  if (!system_[i]) system_[i] = SDL_CreateSystemCursor(sdl_shape(shape));
  // If SDL cannot make the shape, the default cursor is shown. The slot stays null, so the next
  // call tries again.
  SDL_SetCursor(system_[i] ? system_[i] : SDL_GetDefaultCursor());
}

bool Cursors::set_image(const std::uint8_t* bgra, int width, int height, int stride, int hot_x, int hot_y) {
  // A stride narrower than four bytes a pixel is rejected.
  if (!bgra || width <= 0 || height <= 0 || stride < width * 4) return false;
  // SDL copies the pixels into the cursor, so the surface can borrow the caller's rows.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(bgra), width, height, 32,
                                                            stride, kPictureFormat);
  if (!surface) return false;
  SDL_Cursor* cursor = SDL_CreateColorCursor(surface, hot_x, hot_y);
  SDL_FreeSurface(surface);
  if (!cursor) return false;
  SDL_SetCursor(cursor);
  // The old picture cursor is freed only after the new one is current, so SDL never holds a freed
  // cursor.
  if (image_) SDL_FreeCursor(image_);
  image_ = cursor;
  return true;
}

// Turns false once set_system puts a system shape in place, even though the picture cursor is
// kept.
bool Cursors::image_shown() const { return image_ && SDL_GetCursor() == image_; }

}  // namespace tr::platform::sdl
