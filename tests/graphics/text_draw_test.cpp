// Text rendering without an engine: glyph drawing from hand-made 1-bit cells checked pixel
// by pixel against hand-worked numbers, line breaking, the font list, and real glyphs of
// the IPA fonts (a dependency, so their cells are stable).

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/sjis.h"
#include "devsupport/errors.h"
#include "graphics/layer.h"
#include "graphics/text.h"

namespace tr::graphics {
namespace {

std::string sj(std::string_view utf8) { return sjis::cp932(utf8); }

// A layer of w x h pixels, every pixel `fill` (0xAARRGGBB).
Layer make_layer(int w, int h, std::uint32_t fill = 0) {
  Layer l;
  l.width = w;
  l.height = h;
  EXPECT_TRUE(l.pixels.allocate(w, h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) std::memcpy(l.pixels.row(y) + x * 4, &fill, 4);
  }
  return l;
}

std::uint32_t pixel(const Layer& l, int x, int y) {
  std::uint32_t v;
  std::memcpy(&v, l.pixels.row(y) + x * 4, 4);
  return v;
}

// A cell of side 64 with ink where `ink(x, y)` says.
template <class F>
GlyphBits make_cell(F ink, std::int32_t side = 64) {
  GlyphBits c;
  c.clear(side);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      if (ink(x, y)) c.set_ink(x, y);
    }
  }
  return c;
}

GlyphBits full_cell() {
  return make_cell([](int, int) { return true; });
}

GlyphPaint plain_paint(int size, int lh) {
  GlyphPaint p;
  p.size = size;
  p.line_height = lh;
  p.smooth = 0;
  return p;
}

// ---- Colours ---------------------------------------------------------------------------------

// c1 and c2 chosen so that the halves and thirds truncate toward zero differently from
// rounding down: red 10 -> 5, green 100 -> 200, blue 0 -> 255. Their middle m is 8, 150, 127.
constexpr std::uint32_t kC1 = 0x0A6400, kC2 = 0x05C8FF, kM = 0x08967F;
constexpr std::uint32_t kOpaque = 0xFF000000u;

TEST(TextDraw, CornerColoursOfEveryDirection) {
  struct Case {
    std::uint8_t d;
    std::uint32_t tl, tr, bl, br;
  };
  const Case cases[] = {
      {0, kC1, kC1, kC1, kC1}, {1, kC1, kC1, kC2, kC2}, {2, kC2, kC2, kC1, kC1},
      {3, kC1, kC2, kC1, kC2}, {4, kC2, kC1, kC2, kC1}, {5, kC1, kM, kM, kC2},
      {6, kM, kC1, kC2, kM},   {7, kC2, kM, kM, kC1},   {8, kM, kC2, kC1, kM},
      {9, kC1, kC1, kC1, kC1},  // above 8: colour 1 alone
  };
  const GlyphBits cell = full_cell();
  for (const Case& c : cases) {
    Layer l = make_layer(8, 8);
    GlyphPaint p = plain_paint(5, 4);
    p.colour1 = kC1;
    p.colour2 = kC2;
    p.style1 = c.d;
    p.x = 1;
    p.y = 2;
    EXPECT_TRUE(draw_cell(cell, p, l));
    EXPECT_EQ(pixel(l, 1, 2), kOpaque | c.tl) << "direction " << int(c.d);
    EXPECT_EQ(pixel(l, 5, 2), kOpaque | c.tr) << "direction " << int(c.d);
    EXPECT_EQ(pixel(l, 1, 5), kOpaque | c.bl) << "direction " << int(c.d);
    EXPECT_EQ(pixel(l, 5, 5), kOpaque | c.br) << "direction " << int(c.d);
    EXPECT_EQ(l.has_alpha, 1);
  }
}

TEST(TextDraw, RowsThenColumnsInterpolateTruncatingTowardZero) {
  // Direction 5 in a 5 x 4 box: top-left c1, top-right m, bottom-left m, bottom-right c2.
  // Row 1: left = c1 + (m - c1) * 1 / 3, right = m + (c2 - m) * 1 / 3, per channel:
  //   red   10 + (8 - 10) / 3 = 10,   8 + (5 - 8) / 3 = 7
  //   green 100 + 50 / 3 = 116,       150 + 50 / 3 = 166
  //   blue  0 + 127 / 3 = 42,         127 + 128 / 3 = 169
  // Column 2 of row 1: left + (right - left) * 2 / 4:
  //   red 10 + (-3) * 2 / 4 = 9 (not 8), green 116 + 50 / 2 = 141, blue 42 + 127 / 2 = 105.
  Layer l = make_layer(5, 4);
  GlyphPaint p = plain_paint(5, 4);
  p.colour1 = kC1;
  p.colour2 = kC2;
  p.style1 = 5;
  draw_cell(full_cell(), p, l);
  EXPECT_EQ(pixel(l, 0, 1), kOpaque | 0x0A742A);
  EXPECT_EQ(pixel(l, 4, 1), kOpaque | 0x07A6A9);
  EXPECT_EQ(pixel(l, 2, 1), kOpaque | 0x098D69);
}

TEST(TextDraw, TurnedGlyphsLandTurnedAndKeepTheScreenGradient) {
  // One ink pixel at glyph row 0, column 0 of a 4 x 3 box (size 4, line height 3), drawn
  // over a cleared layer at (2, 1) with a left-to-right gradient (direction 3). The pixel
  // lands in the box's turned top-left corner, and its colour is that of the screen
  // gradient there: c1 on the left, c2 on the right.
  const GlyphBits cell = make_cell([](int x, int y) { return x == 0 && y == 0; });
  struct Case {
    std::uint8_t orientation;
    int x, y;
    std::uint32_t colour;
  };
  const Case cases[] = {
      {0, 2, 1, kC1},      // unturned: top-left
      {1, 2 + 2, 1, kC2},  // 90 degrees: top-right of a 3 x 4 box
      {2, 2 + 3, 1 + 2, kC2},  // 180 degrees: bottom-right
      {3, 2, 1 + 3, kC1},  // 270 degrees: bottom-left of a 3 x 4 box
      {7, 2, 1, kC1},      // above 3: unturned
  };
  for (const Case& c : cases) {
    Layer l = make_layer(10, 10);
    GlyphPaint p = plain_paint(4, 3);
    p.colour1 = kC1;
    p.colour2 = kC2;
    p.style1 = 3;
    p.style2 = c.orientation;
    p.style3 = 1;
    p.x = 2;
    p.y = 1;
    draw_cell(cell, p, l);
    int lit = 0;
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 10; ++x) lit += pixel(l, x, y) != 0;
    }
    EXPECT_EQ(lit, 1) << "orientation " << int(c.orientation);
    EXPECT_EQ(pixel(l, c.x, c.y), kOpaque | c.colour) << "orientation " << int(c.orientation);
  }
}

TEST(TextDraw, TurnedGradientDirectionsFollowTheRemapTable) {
  // A full box: the turned box's screen corners must show the remapped direction's colours,
  // e.g. orientation 1 turns direction 1 (top c1, bottom c2) into 3 (left c1, right c2) in
  // glyph terms, which on the screen is top c1, bottom c2 again.
  for (std::uint8_t o = 1; o <= 3; ++o) {
    for (std::uint8_t d = 1; d <= 4; ++d) {
      Layer l = make_layer(6, 6);
      GlyphPaint p = plain_paint(6, 6);
      p.colour1 = kC1;
      p.colour2 = kC2;
      p.style1 = d;
      p.style2 = o;
      draw_cell(full_cell(), p, l);
      Layer straight = make_layer(6, 6);
      p.style2 = 0;
      draw_cell(full_cell(), p, straight);
      // A square box with a two-colour gradient looks the same turned or not. (Exactly so
      // here: every channel difference of c1 and c2 divides by 5, the box's last index.)
      EXPECT_EQ(0, std::memcmp(l.pixels.data.get(), straight.pixels.data.get(), 6 * 6 * 4))
          << "orientation " << int(o) << " direction " << int(d);
    }
  }
}

// ---- Smooth glyphs and drawing modes ---------------------------------------------------------

// A cell whose 4 x 4 block at output pixel (col, 0) has its first n pixels inked.
GlyphBits cell_with_coverage(int col, int n) {
  return make_cell([=](int x, int y) { return y < 4 && x >= col * 4 && x < col * 4 + 4 && (y * 4 + x - col * 4) < n; });
}

TEST(TextDraw, SmoothCoverageBecomesAlpha) {
  struct Case {
    int n;
    std::uint32_t alpha;
  };
  const Case cases[] = {{0, 0}, {1, 18}, {7, 126}, {14, 252}, {15, 255}, {16, 255}};
  for (int col : {0, 1}) {  // both nibbles of a cell byte
    for (const Case& c : cases) {
      Layer l = make_layer(4, 2, 0x12345678u);
      GlyphPaint p;
      p.size = 4;
      p.line_height = 2;
      p.colour1 = 0x336699;
      p.style1 = 0;
      p.smooth = 1;
      draw_cell(cell_with_coverage(col, c.n), p, l);
      // Drawing mode 0 writes the whole box: (alpha, colour), even without coverage.
      EXPECT_EQ(pixel(l, col, 0), c.alpha << 24 | 0x336699u) << "n " << c.n;
      EXPECT_EQ(pixel(l, 3, 1), 0x00336699u);
    }
  }
}

TEST(TextDraw, SmoothCoverageFollowsTheTurnAndTheClipping) {
  // A 3 x 2 box whose six output pixels have coverage 1..6 (glyph row r, column c has
  // 1 + r * 3 + c inked cell pixels in its 4 x 4 block). Drawn turned and partly outside
  // the layer, every pixel that lands inside shows its own alpha, 18 x coverage.
  const GlyphBits cell = make_cell([](int x, int y) {
    const int r = y / 4, c = x / 4;
    if (r > 1 || c > 2) return false;
    return (y % 4) * 4 + (x % 4) < 1 + r * 3 + c;
  });
  struct Case {
    std::uint8_t orientation;
    std::int64_t x, y;
  };
  const Case cases[] = {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {0, -1, 0},
                        {1, 0, -1}, {2, -2, 0}, {3, -1, -2}, {1, 3, 2}, {2, 3, 3}};
  for (const Case& k : cases) {
    Layer l = make_layer(5, 5, 0x01020304u);
    GlyphPaint p;
    p.size = 3;
    p.line_height = 2;
    p.colour1 = 0x0000FF;
    p.style1 = 0;
    p.style2 = k.orientation;
    p.x = k.x;
    p.y = k.y;
    draw_cell(cell, p, l);
    std::set<std::pair<int, int>> written;
    for (int r = 0; r < 2; ++r) {
      for (int c = 0; c < 3; ++c) {
        std::int64_t X = 0, Y = 0;
        switch (k.orientation) {
          case 0: X = k.x + c; Y = k.y + r; break;
          case 1: X = k.x + 2 - 1 - r; Y = k.y + c; break;
          case 2: X = k.x + 3 - 1 - c; Y = k.y + 2 - 1 - r; break;
          default: X = k.x + r; Y = k.y + 3 - 1 - c; break;
        }
        if (X < 0 || Y < 0 || X >= 5 || Y >= 5) continue;
        written.insert({static_cast<int>(X), static_cast<int>(Y)});
        const std::uint32_t alpha = 18u * static_cast<std::uint32_t>(1 + r * 3 + c);
        EXPECT_EQ(pixel(l, static_cast<int>(X), static_cast<int>(Y)), alpha << 24 | 0x0000FFu)
            << "orientation " << int(k.orientation) << " at " << k.x << "," << k.y << " glyph " << r << "," << c;
      }
    }
    // Everything else keeps its pixel.
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 5; ++x) {
        if (!written.count({x, y})) {
          EXPECT_EQ(pixel(l, x, y), 0x01020304u) << x << "," << y;
        }
      }
    }
  }
}

TEST(TextDraw, DrawingOverComposesByCoverage) {
  // Mode 1: w = a + 1, A = Ad + w - ((Ad * w) >> 8) - 1, C = Cd + (Cs - Cd) * w / (A + 1).
  struct Case {
    int n;               // coverage of the block
    std::uint32_t dest;  // existing pixel
    std::uint32_t want;
  };
  const Case cases[] = {
      // Full coverage on a transparent pixel: the glyph colour, opaque.
      {16, 0x00000000u, 0xFF6464FAu},
      // n 4 (a 72, w 73) over A 128: A = 201 - 36 - 1 = 164; blue 200 + (250 - 200) * 73 / 165 = 222,
      // green 0 + 100 * 73 / 165 = 44, red 255 + (100 - 255) * 73 / 165 = 187 (255 - 68.57 -> -68).
      {4, 0x80FF00C8u, 0xA4BB2CDEu},
      // n 8 (a 144, w 145) over an opaque pixel: A stays 255; blue 10 + 240 * 145 / 256 = 145,
      // green 100 + 0 = 100, red 10 + 90 * 145 / 256 = 60.
      {8, 0xFF0A640Au, 0xFF3C6491u},
      // No coverage: drawn over, the pixel stays as it was.
      {0, 0x80FF00C8u, 0x80FF00C8u},
  };
  for (const Case& c : cases) {
    Layer l = make_layer(4, 1, c.dest);
    GlyphPaint p;
    p.size = 4;
    p.line_height = 1;
    p.colour1 = 0x6464FA;
    p.smooth = 1;
    p.style3 = 1;
    draw_cell(cell_with_coverage(0, c.n), p, l);
    EXPECT_EQ(pixel(l, 0, 0), c.want) << "n " << c.n;
    EXPECT_EQ(pixel(l, 1, 0), c.dest) << "n " << c.n;  // uncovered neighbour
  }
}

TEST(TextDraw, PlainGlyphsByDrawingMode) {
  const GlyphBits cell = make_cell([](int x, int y) { return x == 1 && y == 0; });
  for (std::uint8_t mode : {0, 1, 2}) {
    Layer l = make_layer(3, 2, 0x11223344u);
    GlyphPaint p = plain_paint(3, 2);
    p.colour1 = 0xABCDEF;
    p.style3 = mode;
    draw_cell(cell, p, l);
    EXPECT_EQ(pixel(l, 1, 0), 0xFFABCDEFu);
    // Mode 0 makes the rest of the box opaque black; the others leave it.
    EXPECT_EQ(pixel(l, 0, 0), mode == 0 ? 0xFF000000u : 0x11223344u);
    EXPECT_EQ(pixel(l, 2, 1), mode == 0 ? 0xFF000000u : 0x11223344u);
  }
}

// ---- Edge copies and clipping ------------------------------------------------------------------

std::set<std::pair<int, int>> lit_pixels(const Layer& l) {
  std::set<std::pair<int, int>> out;
  for (int y = 0; y < l.pixels.height; ++y) {
    for (int x = 0; x < l.pixels.width; ++x) {
      if (pixel(l, x, y) != 0) out.insert({x, y});
    }
  }
  return out;
}

TEST(TextDraw, EdgeValuesDrawCopies) {
  // One ink pixel at the box's top-left, drawn over at (10, 10).
  const GlyphBits cell = make_cell([](int x, int y) { return x == 0 && y == 0; });
  using Set = std::set<std::pair<int, int>>;
  struct Case {
    std::int32_t edge;
    Set want;
  };
  const Case cases[] = {
      {0, {{10, 10}}},
      {-3, {{10, 10}}},
      {2, {{8, 8}, {10, 8}, {12, 8}, {8, 10}, {10, 10}, {12, 10}, {8, 12}, {10, 12}, {12, 12}}},
      {10, {{0, 0}, {10, 0}, {20, 0}, {0, 10}, {10, 10}, {20, 10}, {0, 20}, {10, 20}, {20, 20}}},
      // 11 and above: three copies at +s, and none at (x, y).
      {12, {{12, 10}, {10, 12}, {12, 12}}},
  };
  for (const Case& c : cases) {
    Layer l = make_layer(24, 24);
    GlyphPaint p = plain_paint(3, 3);
    p.style3 = 1;
    p.edge = c.edge;
    p.x = 10;
    p.y = 10;
    draw_cell(cell, p, l);
    EXPECT_EQ(lit_pixels(l), c.want) << "edge " << c.edge;
  }
}

TEST(TextDraw, EdgeCopiesReplaceInOrderEndingBottomLeft) {
  // Mode 0 writes each copy's whole box, so later copies cover earlier ones. Copies go row
  // by row from the top, each row right to left: the last is (x - e, y + e).
  const GlyphBits cell = make_cell([](int x, int y) { return x == 0 && y == 0; });
  Layer l = make_layer(16, 16);
  GlyphPaint p = plain_paint(3, 3);
  p.colour1 = 0xFFFFFF;
  p.edge = 1;
  p.x = 5;
  p.y = 5;
  draw_cell(cell, p, l);
  EXPECT_EQ(pixel(l, 4, 6), 0xFFFFFFFFu);  // the last copy's ink
  EXPECT_EQ(pixel(l, 4, 5), 0xFFFFFFFFu);  // the middle row's last copy (x - 1, y)
  EXPECT_EQ(pixel(l, 5, 5), kOpaque);      // the centre's ink, covered by (x - 1, y)'s box
  EXPECT_EQ(pixel(l, 6, 6), kOpaque);      // (x + 1, y + 1)'s ink, covered by later boxes
  EXPECT_EQ(pixel(l, 6, 4), kOpaque);      // the first copy's ink, covered by its row
  EXPECT_EQ(pixel(l, 4, 4), 0xFFFFFFFFu);  // the first row's last copy (x - 1, y - 1)
}

TEST(TextDraw, ClipsAtEveryEdgeOfTheLayer) {
  const GlyphBits cell = full_cell();
  struct Case {
    std::int64_t x, y;
    std::uint8_t orientation;
    int lit;
  };
  const Case cases[] = {
      {-2, -2, 0, 4},  {-2, -2, 1, 4},  {4, 4, 2, 4},   {4, 4, 3, 4},  {-4, 0, 0, 0},
      {6, 0, 0, 0},    {0, 6, 0, 0},    {INT64_MIN / 2, 0, 0, 0},      {INT64_MAX / 2, INT64_MAX / 2, 1, 0},
  };
  for (const Case& c : cases) {
    Layer l = make_layer(6, 6);
    GlyphPaint p = plain_paint(4, 4);
    p.colour1 = 0xFFFFFF;
    p.style2 = c.orientation;
    p.x = c.x;
    p.y = c.y;
    const bool drawn = draw_cell(cell, p, l);
    EXPECT_EQ(static_cast<int>(lit_pixels(l).size()), c.lit) << c.x << "," << c.y;
    EXPECT_EQ(drawn, c.lit > 0);
  }
}

TEST(TextDraw, RandomPaintsStayInsideTheLayerAndTheirBoxes) {
  // Seeded random glyphs, sizes, positions (many partly or wholly outside), orientations,
  // modes and edges on a small layer: nothing is written outside the pixel buffer (the
  // sanitizer run checks that) and no pixel outside every copy's box changes.
  std::mt19937 rng(1234);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 400; ++round) {
    const int density = pick(0, 3);
    const GlyphBits cell = make_cell([&](int, int) { return pick(0, 3) < density; });
    Layer l = make_layer(pick(1, 12), pick(1, 12), 0x5A5A5A5Au);
    GlyphPaint p;
    p.size = pick(-1, 20);
    p.line_height = pick(-1, 20);
    p.smooth = static_cast<std::uint8_t>(pick(0, 1));
    p.style1 = static_cast<std::uint8_t>(pick(0, 10));
    p.style2 = static_cast<std::uint8_t>(pick(0, 5));
    p.style3 = static_cast<std::uint8_t>(pick(0, 1));
    p.colour1 = pick(0, 0xFFFFFF);
    p.colour2 = pick(0, 0xFFFFFF);
    p.edge = pick(-2, 14);
    p.x = pick(-25, 15);
    p.y = pick(-25, 15);
    draw_cell(cell, p, l);
    // The copies' boxes (turned boxes swap width and height).
    const bool turned = p.style2 == 1 || p.style2 == 3;
    const int bw = turned ? p.line_height : p.size, bh = turned ? p.size : p.line_height;
    std::vector<std::pair<int, int>> origins;
    const int e = p.edge;
    if (e <= 0) origins = {{0, 0}};
    else if (e <= 10) origins = {{-e, -e}, {0, -e}, {e, -e}, {-e, 0}, {0, 0}, {e, 0}, {-e, e}, {0, e}, {e, e}};
    else origins = {{e - 10, 0}, {0, e - 10}, {e - 10, e - 10}};
    for (int y = 0; y < l.pixels.height; ++y) {
      for (int x = 0; x < l.pixels.width; ++x) {
        bool inside = false;
        for (auto [dx, dy] : origins) {
          const std::int64_t ox = p.x + dx, oy = p.y + dy;
          inside = inside || (x >= ox && x < ox + bw && y >= oy && y < oy + bh);
        }
        if (!inside) {
          EXPECT_EQ(pixel(l, x, y), 0x5A5A5A5Au) << "round " << round << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(TextDraw, SizeOrLineHeightOfOneTakesTheTopLeftColour) {
  for (auto [size, lh] : {std::pair{1, 1}, std::pair{1, 3}, std::pair{3, 1}}) {
    Layer l = make_layer(4, 4);
    GlyphPaint p = plain_paint(size, lh);
    p.colour1 = kC1;
    p.colour2 = kC2;
    p.style1 = 5;
    draw_cell(full_cell(), p, l);
    EXPECT_EQ(pixel(l, 0, 0), kOpaque | kC1);
    // A 1-high box has one row (the top colours left to right); a 1-wide box one column.
    if (size > 1) {
      EXPECT_EQ(pixel(l, size - 1, 0), kOpaque | kM);
    }
    if (lh > 1) {
      EXPECT_EQ(pixel(l, 0, lh - 1), kOpaque | kM);
    }
  }
  // Zero or negative sizes draw nothing.
  Layer l = make_layer(4, 4);
  EXPECT_FALSE(draw_cell(full_cell(), plain_paint(0, 4), l));
  EXPECT_FALSE(draw_cell(full_cell(), plain_paint(4, -1), l));
  EXPECT_TRUE(lit_pixels(l).empty());
}

// ---- Line breaking -----------------------------------------------------------------------------

TEST(TextBreak, JapaneseRules) {
  const std::string a = sj("あ"), excl = sj("！"), q = sj("？"), open = sj("「"), open2 = sj("『"),
                    paren = sj("（"), stop = sj("。"), small_tsu = sj("ッ"), close = sj("』");
  struct Case {
    const char* what;
    std::int32_t x, y;
    std::string ch, next;
    std::int32_t next_lh;
    int result;
    BreakAction action;
    std::int32_t want_x, want_y;
  };
  // A 100 x 100 layer, characters 20 wide, lines 20 high. From x, g = x + 2.
  const Case cases[] = {
      {"plenty of room", 0, 0, a, a, 20, 0, BreakAction::Draw, 0, 0},
      {"single-byte near the edge", 40, 0, "A", "B", 20, 0, BreakAction::Draw, 40, 0},
      {"single-byte that does not fit", 78, 0, "A", "B", 20, 0, BreakAction::Draw, 0, 20},
      {"does not fit: new line", 78, 0, a, a, 20, 0, BreakAction::Draw, 0, 20},
      {"two to four widths: draw", 40, 0, a, a, 20, 0, BreakAction::Draw, 40, 0},
      {"！？ stays together", 40, 0, excl, q, 20, -1, BreakAction::DrawPair, 40, 0},
      {"！ alone", 40, 0, excl, a, 20, 0, BreakAction::Draw, 40, 0},
      {"「 moves on", 40, 0, open, a, 20, 0, BreakAction::Draw, 0, 20},
      {"『 moves on", 40, 0, open2, a, 20, 0, BreakAction::Draw, 0, 20},
      {"（ moves on", 40, 0, paren, a, 20, 0, BreakAction::Draw, 0, 20},
      {"。 hangs", 60, 0, stop, a, 20, -1, BreakAction::DrawHanging, 60, 0},
      {"ッ hangs", 60, 0, small_tsu, a, 20, -1, BreakAction::DrawHanging, 60, 0},
      {"』 hangs", 60, 0, close, "", 20, -1, BreakAction::DrawHanging, 60, 0},
      {"less than two widths: new line", 60, 0, a, a, 20, 0, BreakAction::Draw, 0, 20},
      {"！？ with less than two widths", 60, 0, excl, q, 20, 0, BreakAction::Draw, 0, 20},
      {"the bottom ends the text", 0, 78, a, a, 20, -1, BreakAction::End, 0, 78},
      {"last line that fits", 0, 77, a, a, 20, 0, BreakAction::Draw, 0, 77},
      {"new line past the bottom", 90, 50, a, a, 30, -1, BreakAction::End, 0, 70},
      {"new line just fits", 90, 50, a, a, 27, 0, BreakAction::Draw, 0, 70},
  };
  for (const Case& c : cases) {
    const LineBreak b = break_line(100, 100, c.x, c.y, 20, 20, c.ch, c.next, c.next_lh);
    EXPECT_EQ(b.result, c.result) << c.what;
    EXPECT_EQ(b.action, c.action) << c.what;
    EXPECT_EQ(b.x, c.want_x) << c.what;
    EXPECT_EQ(b.y, c.want_y) << c.what;
  }
  // Extreme positions do not overflow.
  const LineBreak far = break_line(100, 100, INT32_MAX, 0, INT32_MAX, 20, a, a, 20);
  EXPECT_EQ(far.action, BreakAction::Draw);
  EXPECT_EQ(far.x, 0);
  EXPECT_EQ(break_line(100, 100, 0, INT32_MAX, 20, INT32_MAX, a, a, 20).action, BreakAction::End);
}

// ---- Font list -----------------------------------------------------------------------------------

TEST(TextFonts, ListOrderFlagsAliasesAndDefaultFace) {
  TextState t;
  build_font_list(t, {
                         {{"DejaVu Sans"}, false, -1},
                         {{"IPAGothic", "IPAゴシック"}, true, 90},
                         {{"IPAPGothic"}, true, 0},
                         {{"Mono"}, false, 100},
                         {{"Odd"}, false, 50},
                     });
  std::vector<std::string> names;
  for (const FontFace& f : t.fonts) names.push_back(f.name);
  // Installed families in the given order, then the Windows faces whose target is there.
  const std::vector<std::string> want = {
      "DejaVu Sans", "IPAGothic", "IPAPGothic", "Mono", "Odd",
      sj("ＭＳ ゴシック"), sj("ＭＳ Ｐゴシック"), sj("標準ゴシック"), "MS Gothic", "MS PGothic",
      "MS UI Gothic", sj("メイリオ"), "Meiryo", "Meiryo UI", sj("游ゴシック"), "Yu Gothic",
      "Arial", "Tahoma", "Verdana", "Segoe UI", "Courier New"};
  EXPECT_EQ(names, want);
  struct Flags {
    std::string name;
    int japanese, proportional;
    std::string family;
  };
  for (const Flags& f : {Flags{"DejaVu Sans", 1, 1, "DejaVu Sans"}, Flags{"IPAGothic", 0, 0, "IPAGothic"},
                         Flags{"IPAPGothic", 0, 1, "IPAPGothic"}, Flags{"Mono", 1, 0, "Mono"},
                         Flags{"Odd", 1, 255, "Odd"}, Flags{sj("ＭＳ ゴシック"), 0, 0, "IPAGothic"},
                         Flags{sj("ＭＳ Ｐゴシック"), 0, 1, "IPAPGothic"}, Flags{"Arial", 1, 1, "IPAPGothic"},
                         Flags{"Courier New", 1, 0, "IPAGothic"}}) {
    const std::int32_t i = find_face(t, f.name);
    ASSERT_GE(i, 0) << f.family;
    EXPECT_EQ(t.fonts[i].japanese, f.japanese) << f.family;
    EXPECT_EQ(t.fonts[i].proportional, f.proportional) << f.family;
    EXPECT_EQ(t.fonts[i].family, f.family);
  }
  // Every slot starts on "ＭＳ ゴシック".
  for (const TextStyle& s : t.styles) EXPECT_EQ(s.face, 5);

  // Choosing a face: by number, by listed name, by a family's other name; unknown names
  // and numbers out of range leave it unchanged.
  select_style_slot(t, 3);
  EXPECT_TRUE(select_face_by_name(t, sj("IPAゴシック")));
  EXPECT_EQ(t.styles[3].face, 1);
  EXPECT_TRUE(select_face_by_name(t, sj("ＭＳ Ｐゴシック")));
  EXPECT_EQ(t.styles[3].face, 6);
  EXPECT_FALSE(select_face_by_name(t, sj("ＭＳ ゴシック ")));
  EXPECT_FALSE(select_face_by_name(t, "ipagothic"));  // names compare byte for byte
  EXPECT_FALSE(select_face(t, 21));
  EXPECT_FALSE(select_face(t, -1));
  EXPECT_EQ(t.styles[3].face, 6);
  EXPECT_TRUE(select_face(t, 20));
  EXPECT_EQ(t.styles[3].face, 20);
  EXPECT_EQ(t.styles[0].face, 5);
  select_style_slot(t, 8);  // not a slot: ignored
  EXPECT_EQ(t.current_slot, 3);
}

TEST(TextFonts, DefaultFaceIsTheLastOfTheFallbacks) {
  struct Case {
    std::vector<InstalledFamily> installed;
    std::string want;
  };
  const Case cases[] = {
      // No IPAGothic: "ＭＳ Ｐゴシック", "ＭＳ 明朝" and "標準明朝" are listed; the last wins.
      {{{{"IPAPGothic"}, true, 0}, {{"IPAMincho"}, true, 90}}, sj("標準明朝")},
      {{{{"IPAPGothic"}, true, 0}}, sj("ＭＳ Ｐゴシック")},
      // No Japanese face at all: the first face.
      {{{{"DejaVu Sans"}, false, -1}, {{"Mono"}, false, 100}}, "DejaVu Sans"},
  };
  for (const Case& c : cases) {
    TextState t;
    build_font_list(t, c.installed);
    ASSERT_FALSE(t.fonts.empty());
    EXPECT_EQ(t.fonts[t.styles[7].face].name, c.want);
  }
}

// ---- Real glyphs ------------------------------------------------------------------------------------

// The cell as text art: '#' ink, '.' background, rows trimmed to `cols`.
std::string art(const GlyphBits& c, int rows, int cols) {
  std::string out;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) out += c.ink(x, y) ? '#' : '.';
    out += '\n';
  }
  return out;
}

std::uint32_t fnv1a(const std::vector<std::uint8_t>& b) {
  std::uint32_t h = 2166136261u;
  for (std::uint8_t v : b) h = (h ^ v) * 16777619u;
  return h;
}

struct RealFonts : ::testing::Test {
  std::uint8_t quit = 0;
  devsupport::ErrorReporter errors{&quit};
  TextState t;
  void SetUp() override {
    build_font_list(t);
    t.errors = &errors;
  }
  void use(std::string_view face_utf8) { ASSERT_TRUE(select_face_by_name(t, sj(face_utf8))) << face_utf8; }
};

TEST_F(RealFonts, InstalledIpaFacesAreListedWithTheirFlags) {
  for (auto [name, japanese, proportional] :
       {std::tuple{"IPAGothic", 0, 0}, std::tuple{"IPAPGothic", 0, 1}, std::tuple{"IPAMincho", 0, 0},
        std::tuple{"ＭＳ ゴシック", 0, 0}, std::tuple{"ＭＳ 明朝", 0, 0}, std::tuple{"IPAゴシック", 0, 0}}) {
    const std::int32_t i = find_face(t, sj(name));
    ASSERT_GE(i, 0) << name;
    EXPECT_EQ(t.fonts[i].japanese, japanese) << name;
    EXPECT_EQ(t.fonts[i].proportional, proportional) << name;
  }
  EXPECT_EQ(t.fonts[t.styles[0].face].name, sj("ＭＳ ゴシック"));
}

TEST_F(RealFonts, GoldenPlainGlyphs) {
  use("IPAGothic");
  GlyphMetrics m;
  const GlyphBits* a = rasterize_glyph(t, "A", 12, 14, 0, 0, m);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->side, 96);
  EXPECT_EQ(m.width, 6);  // fixed pitch: half the size for a single-byte character
  EXPECT_EQ(m.height, 14);
  EXPECT_EQ(art(*a, 12, 8),
            "........\n"
            "........\n"
            "..#.....\n"
            "..##....\n"
            ".#.#....\n"
            ".#.#....\n"
            ".####...\n"
            ".#..#...\n"
            "#...#...\n"
            "........\n"
            "........\n"
            "........\n");
  const GlyphBits* hira = rasterize_glyph(t, sj("あ"), 12, 14, 0, 0, m);
  ASSERT_NE(hira, nullptr);
  EXPECT_EQ(m.width, 12);
  EXPECT_EQ(art(*hira, 12, 12),
            "............\n"
            "....#.......\n"
            "....#..#....\n"
            "..#####.....\n"
            "...#..#.....\n"
            "...######...\n"
            "..##.#...#..\n"
            ".#.#.#...#..\n"
            ".#.##....#..\n"
            ".##.#.###...\n"
            "............\n"
            "............\n");
}

TEST_F(RealFonts, GoldenSmoothAndBoldCells) {
  struct Case {
    const char* face;
    const char* ch;
    std::uint8_t bold;
    std::int32_t width, height;
    std::uint32_t hash;
  };
  const Case cases[] = {
      {"IPAGothic", "あ", 0, 16, 16, 3747212633u},
      {"IPAGothic", "A", 1, 8, 16, 1167170609u},
      // Proportional: the rightmost ink column / 4 + 4, within the size.
      {"IPAPGothic", "A", 0, 13, 16, 3950741673u},
      {"IPAPGothic", "あ", 1, 16, 16, 329742156u},
      {"IPAMincho", "漢", 0, 16, 16, 3164951166u},
  };
  for (const Case& c : cases) {
    use(c.face);
    GlyphMetrics m;
    const GlyphBits* cell = rasterize_glyph(t, sj(c.ch), 16, 16, c.bold, 1, m);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->side, 128);
    EXPECT_EQ(m.width, c.width) << c.face << " " << c.ch;
    EXPECT_EQ(m.height, c.height) << c.face << " " << c.ch;
    EXPECT_EQ(fnv1a(cell->bits), c.hash) << c.face << " " << c.ch;
  }
}

TEST_F(RealFonts, CachedAndUncachedPagesDrawTheSameBytes) {
  const std::string page = sj("吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。ABC123!?　吾輩は猫");
  auto draw_page = [&](bool cache, Layer& l) {
    t.cache_enabled = cache;
    std::int64_t x = 0, y = 0;
    for (std::size_t i = 0; i < page.size();) {
      const std::size_t n = sjis::char_length(page, i);
      x += draw_glyph(t, std::string_view(page).substr(i, n), 0xFF8040, 0x2040FF, 5, 0, 1, 18, 20, 0, 1, 0, x, y, l);
      if (x > 180) {
        x = 0;
        y += 20;
      }
      i += n;
    }
  };
  for (const std::string_view face : {"IPAPGothic", "IPAMincho"}) {
    use(face);
    Layer cached = make_layer(200, 100, 0x40102030u), uncached = make_layer(200, 100, 0x40102030u);
    t.clear_cache();
    const std::uint64_t before = t.rasterised_count();
    draw_page(true, cached);
    const std::uint64_t distinct = t.rasterised_count() - before;
    draw_page(true, cached);  // a second pass over the same layer hits the cache only
    EXPECT_EQ(t.rasterised_count() - before, distinct);
    draw_page(false, uncached);
    draw_page(false, uncached);
    EXPECT_GT(t.rasterised_count() - before, 2 * distinct);
    EXPECT_EQ(0, std::memcmp(cached.pixels.data.get(), uncached.pixels.data.get(), 200 * 100 * 4)) << face;
    EXPECT_FALSE(lit_pixels(cached).empty());
  }
}

TEST_F(RealFonts, CacheKeepsCellsApartByEveryAttribute) {
  // With the cache on, asking again for a character with one attribute changed must give
  // that attribute's cell: the same bytes as rasterising it afresh without the cache.
  struct Ask {
    const char* face;
    const char* ch;
    std::int32_t size;
    std::uint8_t bold, smooth;
  };
  const Ask asks[] = {
      {"IPAGothic", "あ", 16, 0, 1}, {"IPAMincho", "あ", 16, 0, 1}, {"IPAGothic", "あ", 17, 0, 1},
      {"IPAGothic", "あ", 16, 1, 1}, {"IPAGothic", "あ", 16, 0, 0}, {"IPAGothic", "い", 16, 0, 1},
      {"IPAGothic", "A", 16, 0, 1},  {"IPAGothic", "あ", 16, 0, 1},
  };
  std::vector<std::vector<std::uint8_t>> seen;
  for (const Ask& a : asks) {
    use(a.face);
    GlyphMetrics m, fresh_m;
    t.cache_enabled = true;
    const GlyphBits* cached = rasterize_glyph(t, sj(a.ch), a.size, 20, a.bold, a.smooth, m);
    ASSERT_NE(cached, nullptr);
    const std::vector<std::uint8_t> bits = cached->bits;
    t.cache_enabled = false;
    const GlyphBits* fresh = rasterize_glyph(t, sj(a.ch), a.size, 20, a.bold, a.smooth, fresh_m);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(bits, fresh->bits) << a.face << " " << a.ch << " " << a.size << " " << int(a.bold) << int(a.smooth);
    EXPECT_EQ(m.width, fresh_m.width);
    seen.push_back(bits);
  }
  // Every changed attribute changed the cell; the last ask repeats the first.
  for (std::size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_NE(seen[i], seen[0]) << i;
  EXPECT_EQ(seen.back(), seen.front());
}

TEST_F(RealFonts, PlainProportionalGlyphsMeasureInGlyphPixels) {
  // Smooth off, a proportional face measures from the plain cell itself: the rightmost ink
  // column + 4 (within the size), the first ink row measured up from the cell's bottom + 4
  // (within the line height). "i" is narrow, "W" reaches the size; the line height caps
  // the height.
  use("IPAPGothic");
  struct Case {
    const char* ch;
    std::int32_t width;
  };
  for (const Case& c : {Case{"i", 7}, Case{"W", 20}, Case{"あ", 19}}) {
    GlyphMetrics m;
    const GlyphBits* cell = rasterize_glyph(t, sj(c.ch), 20, 24, 0, 0, m);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(m.width, c.width) << c.ch;
    EXPECT_EQ(m.height, 24) << c.ch;
  }
  // A blank glyph of a proportional face measures as a fixed-pitch one.
  GlyphMetrics m;
  ASSERT_NE(rasterize_glyph(t, sj("　"), 20, 24, 0, 0, m), nullptr);
  EXPECT_EQ(m.width, 20);
  ASSERT_NE(rasterize_glyph(t, " ", 20, 24, 0, 1, m), nullptr);
  EXPECT_EQ(m.width, 10);
}

TEST_F(RealFonts, DrawingMarksTheLayerChanged) {
  // A set with a layer inside: drawing into the layer marks its rectangle in the set.
  LayerNode set_node, layer_node;
  Layer set = make_layer(100, 100), child = make_layer(40, 30);
  child.x = 5;
  child.y = 6;
  set_node.layer = &set;
  layer_node.layer = &child;
  layer_node.parent = &set_node;
  EXPECT_EQ(draw_glyph(t, "\x82", 0xFFFFFF, 0xFFFFFF, 1, 0, 0, 20, 20, 0, 1, 0, 0, 0, child, &layer_node), 0);
  EXPECT_EQ(set.dirty_count, 0);  // nothing drawn, nothing marked
  EXPECT_EQ(draw_glyph(t, sj("あ"), 0xFFFFFF, 0xFFFFFF, 1, 0, 0, 20, 20, 0, 1, 0, 100, 0, child, &layer_node), 20);
  EXPECT_EQ(set.dirty_count, 0);  // wholly outside the layer
  EXPECT_EQ(draw_glyph(t, sj("あ"), 0xFFFFFF, 0xFFFFFF, 1, 0, 0, 20, 20, 0, 1, 0, 2, 2, child, &layer_node), 20);
  EXPECT_EQ(set.dirty_count, 1);
  EXPECT_EQ(set.dirty, (Rect{5, 6, 44, 35}));
  EXPECT_EQ(child.has_alpha, 1);
}

TEST_F(RealFonts, BadCharactersAndSizesAreReportedAndDrawNothing) {
  struct Case {
    std::string ch;
    std::int32_t size;
    int number;
  };
  const Case cases[] = {
      {"\x82", 20, 102050},           // a lead byte at the end of a text
      {"\x82\x20", 20, 102050},       // a trail byte that is not one
      {"AB", 20, 102050},             // two single-byte characters
      {"", 20, 102050},               // nothing
      {sj("あ"), 0, 102040},           // no font of height 0
      {sj("あ"), -5, 102040},
      {sj("あ"), 100000, 100010},      // a cell that cannot be made
  };
  for (const Case& c : cases) {
    Layer l = make_layer(8, 8);
    const int before = errors.report_count();
    EXPECT_EQ(draw_glyph(t, c.ch, 0xFFFFFF, 0xFFFFFF, 1, 0, 0, c.size, 20, 0, 1, 0, 0, 0, l), 0);
    EXPECT_EQ(errors.report_count(), before + 1);
    EXPECT_EQ(errors.last_number(), c.number);
    EXPECT_TRUE(lit_pixels(l).empty());
  }
  // A face number out of the list (a state not made by the list) is a font failure.
  t.styles[0].face = static_cast<std::int32_t>(t.fonts.size());
  GlyphMetrics m{5, 5};
  EXPECT_EQ(rasterize_glyph(t, "A", 20, 20, 0, 1, m), nullptr);
  EXPECT_EQ(errors.last_number(), 102040);
  EXPECT_EQ(m.width, 0);
}

}  // namespace
}  // namespace tr::graphics
