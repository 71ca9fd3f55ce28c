// The three operator rules of the layer commands.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "graphics/layer_rules.h"

namespace tr::graphics::test {
namespace {

// Checks the three operator rules against a table. For each current value c, operand v and
// operator, apply_plain, apply_bounded with range 0 to 256 and apply_at_least with floor 1 must
// give the listed results. A second test feeds the int64 limits and expects the results to wrap or
// clamp rather than trap.
enum Op { kSet = 0, kAdd = 1, kSub = 2, kMul = 3, kDiv = 4 };

struct RuleCase {
  std::int64_t c, v;
  int op;
  std::int64_t plain, bounded, at_least;  // bounded [0, 256], at least 1
};

TEST(LayerRules, Table) {
  const RuleCase cases[] = {
      {100, 300, kSet, 300, 300, 300},  // "=" is never clamped
      {100, -5, kSet, -5, -5, -5},
      {200, 100, kAdd, 300, 256, 300},
      {10, 30, kSub, -20, 0, 1},
      {3, 100, kMul, 300, 256, 300},
      {-7, 2, kDiv, -3, 0, 1},          // truncation toward zero
      {7, -2, kDiv, -3, 0, 1},
      {300, 2, kDiv, 150, 150, 150},
      {42, 0, kDiv, 42, 42, 42},        // dividing by 0 keeps the value
      {5, 0, kMul, 0, 0, 1},
  };
  // Example row {5, 0, kMul}: 5 * 0 is 0 plain and stays 0 inside [0, 256], but the at-least-1
  // rule raises it to 1.
  for (const RuleCase& r : cases) {
    EXPECT_EQ(apply_plain(r.c, r.v, r.op), r.plain) << r.c << " op" << r.op << " " << r.v;
    EXPECT_EQ(apply_bounded(r.c, r.v, r.op, 0, 256), r.bounded) << r.c << " op" << r.op << " " << r.v;
    EXPECT_EQ(apply_at_least(r.c, r.v, r.op, 1), r.at_least) << r.c << " op" << r.op << " " << r.v;
  }
}

TEST(LayerRules, NoOverflowTraps) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(apply_plain(kMax, 1, kAdd), kMin);  // wraps like the machine
  EXPECT_EQ(apply_plain(kMin, -1, kDiv), kMin);
  // The product kMax * kMax is far outside [0, 256], yet the bounded rule must still end at the
  // upper bound 256.
  EXPECT_EQ(apply_bounded(kMax, kMax, kMul, 0, 256), 256);
  EXPECT_EQ(apply_at_least(kMin, kMax, kSub, 1), 1);
  EXPECT_EQ(apply_at_least(kMax, 5, kAdd, 1), kMax);
}

}  // namespace
}  // namespace tr::graphics::test
