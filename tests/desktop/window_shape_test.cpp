// The window shape from a layer: runs of non-black pixels, row by row, at most 1999, and
// where they land in a scaled client area. Small hand-made pictures.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/display.h"

namespace tr::desktop {
namespace {

// A picture from rows of characters: '.' black (B = G = R = 0), 'a' black but opaque
// (alpha 255), 'r' / 'g' / 'b' a single channel at 1, '#' white, 't' the transparent fill
// colour 0x00808080 (alpha 0).
std::vector<std::uint8_t> picture(const std::vector<std::string>& rows) {
  std::vector<std::uint8_t> px;
  for (const std::string& row : rows)
    for (char c : row) {
      std::uint8_t b = 0, g = 0, r = 0, a = 0;
      switch (c) {
        case 'a': a = 255; break;
        case 'r': r = 1; break;
        case 'g': g = 1; break;
        case 'b': b = 1; break;
        case '#': b = g = r = a = 255; break;
        case 't': b = g = r = 0x80; break;
        default: break;
      }
      px.insert(px.end(), {b, g, r, a});
    }
  return px;
}

std::vector<ShapeRun> runs_of(const std::vector<std::string>& rows) {
  const std::vector<std::uint8_t> px = picture(rows);
  const auto w = static_cast<std::int32_t>(rows[0].size());
  std::vector<ShapeRun> out;
  EXPECT_TRUE(window_shape_runs(px.data(), w, static_cast<std::int32_t>(rows.size()), static_cast<std::size_t>(w) * 4, out));
  return out;
}

TEST(WindowShape, RunsOfNonBlackPixelsRowByRow) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    std::vector<ShapeRun> runs;
  };
  const Case cases[] = {
      {"black border is cut away", {"....", ".##.", ".##.", "...."}, {{1, 1, 3}, {1, 2, 3}}},
      {"two runs in one row", {"#.##.#"}, {{0, 0, 1}, {2, 0, 4}, {5, 0, 6}}},
      {"alpha plays no part", {"aa#a", "t..t"}, {{2, 0, 3}, {0, 1, 1}, {3, 1, 4}}},
      {"one channel is enough", {"r.g.b"}, {{0, 0, 1}, {2, 0, 3}, {4, 0, 5}}},
      {"all black gives nothing", {"...", "..."}, {}},
      {"full rows", {"###", "###"}, {{0, 0, 3}, {0, 1, 3}}},
  };
  for (const Case& c : cases) EXPECT_EQ(runs_of(c.rows), c.runs) << c.name;
}

// Rows of a wider buffer: the stride, not the width, steps from row to row.
TEST(WindowShape, StrideIsHonoured) {
  const std::vector<std::uint8_t> px = picture({"#..##", "..#.."});
  std::vector<ShapeRun> out;
  ASSERT_TRUE(window_shape_runs(px.data(), 3, 2, 5 * 4, out));
  EXPECT_EQ(out, (std::vector<ShapeRun>{{0, 0, 1}, {2, 1, 3}}));
}

TEST(WindowShape, AtMost1999Rectangles) {
  // Alternating pixels: w / 2 runs a row. 1999 fit; one more fails and leaves nothing.
  auto striped = [](int runs) {
    std::string row;
    for (int i = 0; i < runs; ++i) row += "#.";
    return picture({row});
  };
  std::vector<ShapeRun> out;
  std::vector<std::uint8_t> ok = striped(1999), too_many = striped(2000);
  EXPECT_TRUE(window_shape_runs(ok.data(), 3998, 1, 3998 * 4, out));
  EXPECT_EQ(out.size(), 1999u);
  EXPECT_FALSE(window_shape_runs(too_many.data(), 4000, 1, 4000 * 4, out));
  EXPECT_TRUE(out.empty());
}

TEST(WindowShape, RunsPlacedInTheScaledClient) {
  const std::vector<ShapeRun> runs = {{1, 1, 3}, {0, 3, 4}};
  struct Case {
    const char* name;
    Extent logical, displayed, margin;
    std::vector<ShapeRect> rects;
  };
  const Case cases[] = {
      {"one to one", {4, 4}, {4, 4}, {0, 0}, {{1, 1, 3, 2}, {0, 3, 4, 4}}},
      {"doubled with margins", {4, 4}, {8, 8}, {10, 5}, {{12, 7, 16, 9}, {10, 11, 18, 13}}},
      {"halved", {4, 4}, {2, 2}, {0, 0}, {{0, 0, 1, 1}, {0, 1, 2, 2}}},
      {"quartered: a run that shrinks to nothing goes", {4, 4}, {1, 1}, {0, 0}, {{0, 0, 1, 1}}},
      {"no displayed size keeps the pixels", {4, 4}, {0, 0}, {0, 0}, {{1, 1, 3, 2}, {0, 3, 4, 4}}},
  };
  for (const Case& c : cases) EXPECT_EQ(scale_shape(runs, c.logical, c.displayed, c.margin), c.rects) << c.name;
}

}  // namespace
}  // namespace tr::desktop
