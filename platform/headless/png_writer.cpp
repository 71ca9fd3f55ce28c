// Writing a window's picture as PNG. libpng's simplified interface keeps setjmp out of our
// code: it reports failures through the image's return value.

#include <png.h>

#include "platform/headless/headless.h"

namespace tr::platform {

bool HeadlessBackend::write_png(WindowId w, const std::string& path) const {
  std::vector<std::uint8_t> rgb;
  int width = 0, height = 0;
  {
    std::lock_guard lock(mutex_);
    const Window* win = find(w);
    if (!win || win->frame.width <= 0 || win->frame.height <= 0) return false;
    width = win->frame.width;
    height = win->frame.height;
    const HeadlessFrame f = shown(*win);
    const std::vector<std::uint8_t>& bgra = f.bgra;
    rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (std::size_t i = 0, o = 0; i < bgra.size(); i += 4, o += 3) {
      rgb[o] = bgra[i + 2];
      rgb[o + 1] = bgra[i + 1];
      rgb[o + 2] = bgra[i];
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  const int ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
  png_image_free(&image);
  return ok != 0;
}

}  // namespace tr::platform
