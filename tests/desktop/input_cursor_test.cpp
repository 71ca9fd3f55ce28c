// The mouse command's cursors: the system shape numbers and how a layer becomes a cursor
// picture (its size and hot spot).

#include <gtest/gtest.h>

#include <cstdint>

#include "desktop/input.h"

namespace tr::desktop {
namespace {

TEST(InputCursor, ShapeNumbers) {
  // 1..13 name their shapes; 0, negative and larger numbers are the arrow.
  const std::int64_t numbers[] = {-1, 0, 1, 7, 13, 14, 0x10000 + 1};
  const std::int32_t shapes[] = {0, 0, 1, 7, 13, 0, 0};
  for (std::size_t i = 0; i < std::size(numbers); ++i) EXPECT_EQ(system_cursor_shape(numbers[i]), shapes[i]) << numbers[i];
}

TEST(InputCursor, LayerCursorPlan) {
  struct Case {
    const char* name;
    std::int32_t w, h;
    std::int64_t hx, hy;
    bool possible;
    std::int32_t hot_x, hot_y;
  };
  const Case cases[] = {
      {"hot spot inside", 32, 32, 5, 7, true, 5, 7},
      {"hot spot at the last pixel", 32, 16, 31, 15, true, 31, 15},
      {"hot spot beyond the picture is kept inside", 32, 16, 40, 99, true, 31, 15},
      {"only the low 16 bits count", 32, 32, 0x10003, 0x20004, true, 3, 4},
      {"a value that is negative in 16 bits is far right", 32, 32, -1, -2, true, 31, 31},
      {"a one-pixel layer", 1, 1, 9, 9, true, 0, 0},
      {"no pixels: no picture", 0, 0, 0, 0, false, 0, 0},
      {"no rows: no picture", 16, 0, 0, 0, false, 0, 0},
      {"wider than any layer", 8193, 1, 0, 0, false, 0, 0},
      {"widest layer", 8192, 1, 0, 0, true, 0, 0},
  };
  for (const Case& c : cases) {
    const LayerCursorPlan p = plan_layer_cursor(c.w, c.h, c.hx, c.hy);
    EXPECT_EQ(p.picture_possible, c.possible) << c.name;
    if (c.possible) {
      EXPECT_EQ(p.hot_x, c.hot_x) << c.name;
      EXPECT_EQ(p.hot_y, c.hot_y) << c.name;
    }
  }
}

}  // namespace
}  // namespace tr::desktop
