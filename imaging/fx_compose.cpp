// Composition operations of the image command. The target T is placed at (x, y) of the
// image that receives the pixels; the drawn area is the part of T that lands inside it.
// The other images read (the result R and the rule V of cross-fade and rule transition)
// are read at the target's own coordinates: pixel (tx, ty) of T meets pixel (tx, ty) of R
// and V and lands on (x + tx, y + ty). Where R or V is smaller than that area the area is
// cut to them as well, so nothing is read or written outside an image.

#include <algorithm>
#include <initializer_list>

#include "graphics/kernels.h"
#include "imaging/fx_kernels.h"
#include "imaging/fx_kernels_impl.h"

namespace tr::imaging {

namespace {

using fx::u8;

struct Area {
  std::int64_t tx0 = 0, ty0 = 0, tx1 = 0, ty1 = 0;  // target coordinates, end exclusive
  bool empty() const { return tx1 <= tx0 || ty1 <= ty0; }
  std::size_t bytes() const { return static_cast<std::size_t>(tx1 - tx0) * 4; }
};

/// The part of `target` placed at (x, y) inside `receiver`, cut to every image of `same`.
Area drawn_area(const FxImage& target, const FxImage& receiver, std::int64_t x, std::int64_t y,
                std::initializer_list<const FxImage*> same = {}) {
  Area a;
  a.tx0 = std::max<std::int64_t>(0, -x);
  a.ty0 = std::max<std::int64_t>(0, -y);
  a.tx1 = std::min<std::int64_t>(target.width, receiver.width - x);
  a.ty1 = std::min<std::int64_t>(target.height, receiver.height - y);
  for (const FxImage* im : same) {
    a.tx1 = std::min<std::int64_t>(a.tx1, im->width);
    a.ty1 = std::min<std::int64_t>(a.ty1, im->height);
  }
  if (!target.pixels || !receiver.pixels) a.tx1 = a.tx0;
  for (const FxImage* im : same) {
    if (!im->pixels) a.tx1 = a.tx0;
  }
  return a;
}

u8* at(const FxImage& im, std::int64_t x, std::int64_t y) {
  return im.row(static_cast<std::int32_t>(y)) + static_cast<std::size_t>(x) * 4;
}

/// Calls row(receiver row, target row, ty) over the area.
template <class F>
void each_row(const Area& a, const FxImage& target, const FxImage& receiver, std::int64_t x,
              std::int64_t y, F row) {
  if (a.empty()) return;
  for (std::int64_t ty = a.ty0; ty < a.ty1; ++ty) row(at(receiver, a.tx0 + x, ty + y), at(target, a.tx0, ty), ty);
}

}  // namespace

void fx_compose(const FxImage& target, int target_opacity, const FxImage& result, int x, int y) {
  const auto& set = fx::active_routines();
  const auto wide_over = fx::active_rows().over;
  const Area a = drawn_area(target, result, x, y);
  const int alpha = std::clamp(target_opacity, 0, 256);
  each_row(a, target, result, x, y, [&](u8* d, const u8* s, std::int64_t) {
    if (alpha >= 256 && wide_over) {
      wide_over(d, s, a.bytes() / 4);
    } else if (alpha >= 256) {
      set.over(d, s, a.bytes());
    } else {
      set.over_alpha(d, s, alpha, a.bytes());
    }
  });
}

void fx_compose_both(const FxImage& target, int target_opacity, const FxImage& result,
                     int result_opacity, int x, int y) {
  // The result's opacity scales the alpha already in the result (the first factor of the
  // routines); the target's opacity is the constant alpha of the drawing, as in fx_compose.
  const auto& set = fx::active_routines();
  const Area a = drawn_area(target, result, x, y);
  const int alpha = std::clamp(target_opacity, 0, 256);
  const int own = std::clamp(result_opacity, 0, 256);
  each_row(a, target, result, x, y, [&](u8* d, const u8* s, std::int64_t) {
    if (alpha >= 256) {
      set.over_scaled_dst(d, s, own, a.bytes());
    } else {
      set.over_two_factor(d, s, own, alpha, a.bytes());
    }
  });
}

void fx_cross_fade(const FxImage& target, const FxImage& result, const FxImage& out, int x, int y,
                   int a) {
  const auto& set = fx::active_routines();
  const Area area = drawn_area(target, out, x, y, {&result});
  const int w = std::clamp(a, -1, 255) + 1;
  each_row(area, target, out, x, y, [&](u8* d, const u8* t, std::int64_t ty) {
    set.cross_fade(d, t, at(result, area.tx0, ty), w, area.bytes());
  });
}

void fx_rule_transition(const FxImage& target, const FxImage& result, const FxImage& rule,
                        const FxImage& out, int x, int y, int a, int b) {
  const auto& set = fx::active_routines();
  if (a <= 0) {  // copies T
    const Area area = drawn_area(target, out, x, y);
    each_row(area, target, out, x, y, [&](u8* d, const u8* t, std::int64_t) { set.copy(d, t, area.bytes()); });
    return;
  }
  if (a >= 255) {  // copies R
    const Area area = drawn_area(target, out, x, y, {&result});
    each_row(area, target, out, x, y, [&](u8* d, const u8*, std::int64_t ty) {
      set.copy(d, at(result, area.tx0, ty), area.bytes());
    });
    return;
  }
  graphics::kernels::RuleWeights weights;
  graphics::kernels::build_rule_weights(weights, 256 - a, b, 256);
  const Area area = drawn_area(target, out, x, y, {&result, &rule});
  each_row(area, target, out, x, y, [&](u8* d, const u8* t, std::int64_t ty) {
    const u8* rr = at(result, area.tx0, ty);
    const u8* v = at(rule, area.tx0, ty);
    for (std::size_t i = 0; i < area.bytes(); i += 4) {
      const int w = weights.of(v[i]);
      for (std::size_t k = 0; k < 4; ++k) {
        d[i + k] = w > 1 ? static_cast<u8>(rr[i + k] - ((w * (rr[i + k] - t[i + k])) >> 8)) : rr[i + k];
      }
    }
  });
}

void fx_difference(const FxImage& target, const FxImage& result, int x, int y) {
  const auto row = fx::active_rows().difference;
  const Area a = drawn_area(target, result, x, y);
  each_row(a, target, result, x, y, [&](u8* d, const u8* t, std::int64_t) { row(d, t, a.bytes() / 4); });
}

void fx_intersection(const FxImage& target, const FxImage& result, int x, int y) {
  const auto row = fx::active_rows().intersection;
  const Area a = drawn_area(target, result, x, y);
  each_row(a, target, result, x, y, [&](u8* d, const u8* t, std::int64_t) { row(d, t, a.bytes() / 4); });
}

}  // namespace tr::imaging
