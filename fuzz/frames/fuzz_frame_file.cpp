// A frame file over arbitrary bytes: opening (header, tables, unscrambling), then every
// frame's colour image decoded into a buffer and its alpha image into the A bytes. Nothing
// may read or write outside the file or the buffer, crash or hang.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/frame_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tr::graphics;
  FrameFile f;
  if (!open_frame_file(std::vector<std::uint8_t>(data, data + size), f)) return 0;
  PixelBuffer pixels;
  const std::int32_t frames = f.frame_count < 16 ? f.frame_count : 16;
  for (std::int32_t i = 0; i < frames; ++i) {
    const FrameDecode r = decode_frame_colour(f.colour(i), [&](std::int32_t w, std::int32_t h) -> PixelBuffer* {
      // A few header bytes may ask for a huge picture; such frames only measure memset.
      if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > (1u << 20)) return nullptr;
      if (pixels.width != w || pixels.height != h) pixels.allocate(w, h);
      return &pixels;
    });
    if (r != FrameDecode::Refused && f.alpha_word != 0 && !pixels.empty()) decode_frame_alpha(f.alpha(i), pixels);
  }
  return 0;
}
