// Writes seed inputs for fuzz_frame_file (<folder>/frames) and fuzz_emote_input
// (<folder>/emote) with the engine's own frame-file writer.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/frame_file.h"

namespace {

// A file that cannot be opened is skipped without any message.
void save(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

tr::graphics::PixelBuffer picture(int w, int h, std::uint32_t seed) {
  tr::graphics::PixelBuffer b;
  b.allocate(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The multiplication wraps modulo 2^32; the value goes into 4 bytes per pixel at x*4 in the
      // row.
      const std::uint32_t c = seed * 2654435761u + static_cast<std::uint32_t>(x * 37 + y * 91);
      std::memcpy(b.row(y) + x * 4, &c, 4);
    }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tr::graphics;
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_frame_seeds FOLDER\n");
    return 2;
  }
  const std::string dir = argv[1];
  // Both folders are made with mkdir -p through the shell, each path in single quotes; a non-zero
  // status ends the run with 1.
  std::string cmd = "mkdir -p '" + dir + "/frames' '" + dir + "/emote'";
  if (std::system(cmd.c_str()) != 0) return 1;
  struct Seed {
    const char* name;
    int frames;
    bool alpha;
    int w, h;
    int quality;
  };
  const Seed seeds[] = {{"one", 1, false, 8, 8, 50}, {"three_alpha", 3, true, 16, 8, 75}, {"odd_sizes", 2, true, 13, 7, 30},
                        {"grey", 1, false, 9, 9, 60}};
  int k = 0;
  for (const Seed& s : seeds) {
    std::vector<FrameImages> frames;
    for (int i = 0; i < s.frames; ++i) {
      // Each further frame is one pixel wider, so three_alpha has frames 16, 17 and 18 wide; k
      // counts across all seeds, so every picture gets a different seed.
      const PixelBuffer p = picture(s.w + i, s.h, static_cast<std::uint32_t>(++k));
      FrameImages f;
      // For "grey", the colour image is encoded with the alpha encoder.
      f.colour = std::string(s.name) == "grey" ? encode_jpeg_alpha(p, s.quality) : encode_jpeg_colour(p, s.quality);
      if (s.alpha) f.alpha = encode_jpeg_alpha(p, s.quality);
      frames.push_back(std::move(f));
    }
    save(dir + "/frames/" + s.name + ".frm", write_frame_file(frames, {s.alpha ? 1 : 0, 1, 2, 3}));
  }
  const char* texts[] = {"a\x81\x92" "1500\x81\x92" "b\x81\x92-250\x81\x92", "\x83\x41\x81\x92" "7\x81\x92",
                         "x\x81\x92" "99999999999999999999\x81\x92", "open\x81\x92" "1"};
  int n = 0;
  // The files are named by their index: 0, 1, 2 and 3.
  for (const char* t : texts) save(dir + "/emote/" + std::to_string(n++), std::vector<std::uint8_t>(t, t + std::strlen(t)));
  return 0;
}
