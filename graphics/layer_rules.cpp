#include "graphics/layer_rules.h"

#include <algorithm>
#include <limits>

namespace tr::graphics {

namespace {

using i64 = std::int64_t;
constexpr i64 kMin = std::numeric_limits<i64>::min();
constexpr i64 kMax = std::numeric_limits<i64>::max();

// 64-bit arithmetic wraps like the machine's; saturating forms feed the clamped rules.
i64 wrap_add(i64 a, i64 b) { return static_cast<i64>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b)); }
i64 wrap_sub(i64 a, i64 b) { return static_cast<i64>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)); }
i64 wrap_mul(i64 a, i64 b) { return static_cast<i64>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b)); }
i64 trunc_div(i64 a, i64 b) { return (a == kMin && b == -1) ? kMin : a / b; }

i64 sat_add(i64 a, i64 b) {
  i64 r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
  return r;
}
i64 sat_sub(i64 a, i64 b) {
  i64 r;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMax : kMin;
  return r;
}
i64 sat_mul(i64 a, i64 b) {
  i64 r;
  if (__builtin_mul_overflow(a, b, &r)) return ((a < 0) != (b < 0)) ? kMin : kMax;
  return r;
}

}  // namespace

std::int64_t apply_plain(std::int64_t c, std::int64_t v, int op) {
  switch (op) {
    case 1: return wrap_add(c, v);
    case 2: return wrap_sub(c, v);
    case 3: return wrap_mul(c, v);
    case 4: return v == 0 ? c : trunc_div(c, v);
    default: return v;
  }
}

std::int64_t apply_bounded(std::int64_t c, std::int64_t v, int op, std::int64_t lo, std::int64_t hi) {
  // Adding and subtracting clamp at both ends as well: with the argument's declared
  // range the other end can never be reached, and a stored property never leaves its
  // range.
  switch (op) {
    case 1: return std::clamp(sat_add(c, v), lo, hi);
    case 2: return std::clamp(sat_sub(c, v), lo, hi);
    case 3: return std::clamp(sat_mul(c, v), lo, hi);
    case 4: return v == 0 ? c : std::clamp(trunc_div(c, v), lo, hi);
    default: return v;
  }
}

std::int64_t apply_at_least(std::int64_t c, std::int64_t v, int op, std::int64_t lo) {
  switch (op) {
    case 1: return sat_add(c, v);
    case 2: return std::max(sat_sub(c, v), lo);
    case 3: return std::max(sat_mul(c, v), lo);
    case 4: return v == 0 ? c : std::max(trunc_div(c, v), lo);
    default: return v;
  }
}

}  // namespace tr::graphics
