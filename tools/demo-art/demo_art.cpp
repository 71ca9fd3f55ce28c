// demo-art IMAGEDIR [SETTINGSFILE]: draws the pictures of the bundled demo game as PNG
// files, and writes its settings file when asked.
//
//   bg.png     800 x 600, opaque: a night sky (plain at the top corners), a moon, stars,
//              hills and a floor band.
//   chara.png  96 x 128, with per-pixel alpha: a small round character with a soft edge.
//   title.png  800 x 600, opaque: the title screen, a dusk sky over a lake with a sun disc.
//   rule.png   800 x 600, grey: the rule image of the wipe from the title to the story. Its
//              value rises from the top-left corner to the bottom-right one, with ripples
//              round the screen's centre, so the story's picture grows in diagonally.
//   button.png 240 x 44, with alpha: a translucent rounded button; button_on.png the same,
//              lighter (the button under the mouse).
//   slot.png   560 x 132, with alpha: the frame of a save slot on the save/load screen.
//   trcfg.dat  the engine's settings file (32 little-endian words). Every word holds a value
//              the engine does not list, so it changes nothing, except word 6 = 1: start in
//              a window rather than in full screen (the F key switches at run time).
//
// The colours the demo test checks are kDemoSky (top-left corner of the background),
// kDemoBody (the character's body), the title's top row and the floor square at the
// bottom-right corner; keep them in step with tests/demo/demo_play_test.cpp.

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Rgba { std::uint8_t r, g, b, a; };

constexpr Rgba kDemoSky{24, 36, 88, 255};
constexpr Rgba kDemoBody{240, 128, 48, 255};

struct Picture {
  int width, height;
  std::vector<Rgba> px;
  Picture(int w, int h, Rgba fill) : width(w), height(h), px(static_cast<std::size_t>(w) * h, fill) {}
  Rgba& at(int x, int y) { return px[static_cast<std::size_t>(y) * width + x]; }
};

// Coverage of a disc of radius r at (cx, cy) for the pixel (x, y): 1 inside, 0 outside,
// a one-pixel ramp on the edge (a soft edge for the alpha channel).
double disc(double x, double y, double cx, double cy, double r) {
  const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
  return std::clamp(r - d + 0.5, 0.0, 1.0);
}

Rgba mix(Rgba a, Rgba b, double t) {
  auto m = [t](std::uint8_t p, std::uint8_t q) {
    return static_cast<std::uint8_t>(std::lround(p + (q - p) * t));
  };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

bool write_png(const Picture& p, const std::filesystem::path& path) {
  FILE* f = std::fopen(path.string().c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < p.height; ++y) {
    const Rgba* row = &p.px[static_cast<std::size_t>(y) * p.width];
    png_write_row(png, reinterpret_cast<png_const_bytep>(row));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

Picture background() {
  Picture p(800, 600, kDemoSky);
  // Sky: plain at the top, lighter towards the horizon (row 200 and below).
  for (int y = 200; y < 480; ++y)
    for (int x = 0; x < 800; ++x) p.at(x, y) = mix(kDemoSky, {70, 90, 150, 255}, (y - 200) / 280.0);
  // Stars: a fixed scatter (a small linear congruential sequence), away from the corners.
  std::uint32_t s = 12345;
  for (int i = 0; i < 120; ++i) {
    s = s * 1103515245u + 12345u;
    const int x = 16 + static_cast<int>((s >> 8) % 768);
    s = s * 1103515245u + 12345u;
    const int y = 16 + static_cast<int>((s >> 8) % 300);
    p.at(x, y) = {230, 230, 200, 255};
  }
  // Moon.
  for (int y = 40; y < 160; ++y)
    for (int x = 560; x < 680; ++x) p.at(x, y) = mix(p.at(x, y), {250, 240, 190, 255}, disc(x, y, 620, 100, 48));
  // Hills, then the floor band the character walks on (rows 480..599).
  for (int x = 0; x < 800; ++x) {
    const int top = 400 + static_cast<int>(30 * std::sin(x / 90.0));
    for (int y = std::max(top, 0); y < 480; ++y) p.at(x, y) = {30, 80, 50, 255};
    for (int y = 480; y < 600; ++y) p.at(x, y) = ((x / 40 + y / 40) % 2) ? Rgba{90, 70, 50, 255} : Rgba{110, 86, 60, 255};
  }
  return p;
}

Picture character() {
  Picture p(96, 128, {0, 0, 0, 0});  // fully transparent outside the figure
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 96; ++x) {
      // Body: a disc; head: a smaller disc above it. Coverage becomes alpha.
      const double body = disc(x, y, 48, 84, 40);
      const double head = disc(x, y, 48, 30, 26);
      Rgba c = kDemoBody;
      double a = body;
      if (head > 0) {
        c = mix(kDemoBody, {255, 220, 180, 255}, head);
        a = std::max(a, head);
      }
      // Eyes.
      if (disc(x, y, 38, 28, 4) > 0.5 || disc(x, y, 58, 28, 4) > 0.5) c = {20, 20, 30, 255};
      c.a = static_cast<std::uint8_t>(std::lround(a * 255));
      p.at(x, y) = c;
    }
  // A translucent shadow under the feet (half alpha).
  for (int y = 120; y < 128; ++y)
    for (int x = 16; x < 80; ++x)
      if (p.at(x, y).a == 0) p.at(x, y) = {0, 0, 0, 96};
  return p;
}

Picture title() {
  Picture p(800, 600, {0, 0, 0, 255});
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) {
      if (y < 380) {
        // Sky: deep violet at the top to orange at the horizon.
        p.at(x, y) = mix({40, 24, 72, 255}, {236, 138, 74, 255}, y / 380.0);
      } else {
        // The lake mirrors the sky, darker, with faint horizontal ripples.
        const double t = (y - 380) / 220.0;
        Rgba c = mix({150, 84, 70, 255}, {24, 18, 48, 255}, t);
        if ((y / 3) % 5 == 0) c = mix(c, {250, 190, 120, 255}, 0.12 * (1 - t));
        p.at(x, y) = c;
      }
    }
  // The sun half sunk into the horizon, and its reflection.
  for (int y = 250; y < 380; ++y)
    for (int x = 300; x < 500; ++x) p.at(x, y) = mix(p.at(x, y), {255, 214, 120, 255}, disc(x, y, 400, 380, 90));
  for (int y = 382; y < 470; y += 6)
    for (int x = 400 - (470 - y); x < 400 + (470 - y); ++x) p.at(x, y) = mix(p.at(x, y), {255, 214, 120, 255}, 0.5);
  // Hills on both sides, sinking to the horizon towards the sun.
  for (int x = 0; x < 800; ++x) {
    const double side = std::clamp((std::abs(x - 400) - 110) / 160.0, 0.0, 1.0);
    const double height = side * side * (3 - 2 * side) * (70 + 25 * std::cos(x / 70.0) + 12 * std::sin(x / 23.0));
    for (int y = 380 - static_cast<int>(height); y < 380; ++y) p.at(x, y) = {30, 20, 40, 255};
  }
  return p;
}

Picture rule() {
  Picture p(800, 600, {0, 0, 0, 255});
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) {
      const double diag = (x / 800.0 + y / 600.0) / 2;  // 0 top-left .. 1 bottom-right
      const double ripple = 0.06 * std::sin(std::hypot(x - 400.0, y - 300.0) / 14.0);
      const auto v = static_cast<std::uint8_t>(std::lround(std::clamp(diag + ripple, 0.0, 1.0) * 255));
      p.at(x, y) = {v, v, v, 255};
    }
  return p;
}

// A rounded rectangle of the given fill with a one-pixel lighter border; soft corners.
Picture panel(int w, int h, Rgba fill, Rgba border, double radius) {
  Picture p(w, h, {0, 0, 0, 0});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Distance inside the rounded rectangle, positive inside.
      const double cx = std::clamp(x + 0.5, radius, w - radius), cy = std::clamp(y + 0.5, radius, h - radius);
      const double inside = radius - std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      const double cover = std::clamp(inside + 0.5, 0.0, 1.0);
      if (cover <= 0) continue;
      Rgba c = inside < 2.0 ? border : fill;
      c.a = static_cast<std::uint8_t>(std::lround(c.a * cover));
      p.at(x, y) = c;
    }
  return p;
}

bool write_settings(const std::filesystem::path& path) {
  std::uint8_t bytes[32 * 4];
  for (int i = 0; i < 32; ++i) {
    const std::uint32_t word = i == 6 ? 1u : 0xFFFFFFFFu;
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<std::uint8_t>(word >> (8 * b));
  }
  FILE* f = std::fopen(path.string().c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: demo-art IMAGEDIR [SETTINGSFILE]\n");
    return 2;
  }
  const std::filesystem::path out(argv[1]);
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (!write_png(background(), out / "bg.png") || !write_png(character(), out / "chara.png") ||
      !write_png(title(), out / "title.png") || !write_png(rule(), out / "rule.png") ||
      !write_png(panel(240, 44, {20, 28, 64, 200}, {200, 210, 255, 255}, 12), out / "button.png") ||
      !write_png(panel(240, 44, {70, 90, 170, 230}, {255, 255, 255, 255}, 12), out / "button_on.png") ||
      !write_png(panel(560, 132, {16, 20, 40, 220}, {180, 190, 230, 255}, 10), out / "slot.png")) {
    std::fprintf(stderr, "demo-art: cannot write into %s\n", out.string().c_str());
    return 1;
  }
  if (argc == 3 && !write_settings(argv[2])) {
    std::fprintf(stderr, "demo-art: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
