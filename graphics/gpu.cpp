// The software GPU device: tiling, sampling, the blend states, the two effect passes and
// the quad rasteriser. The engine-facing side (start-up, scene, capture) is gpu_scene.cpp.

#include "graphics/gpu.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tr::graphics::gpu {
namespace {

inline std::uint32_t ch(std::uint32_t p, int c) { return (p >> (8 * c)) & 0xFFu; }
inline std::uint32_t pack(const std::uint32_t c[4]) { return c[0] | c[1] << 8 | c[2] << 16 | c[3] << 24; }

inline std::uint32_t lerp_pixel(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
  const std::uint32_t iw = 256 - w;
  const std::uint32_t rb = (((a & 0x00FF00FFu) * iw + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
  const std::uint32_t ag = (((a >> 8) & 0x00FF00FFu) * iw + ((b >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
  return rb | ag;
}

// Sub-texel positions are kept to 1/256 texel, as texture units do; this also makes a
// sample at a texel centre return that texel exactly.
inline std::int64_t to_fixed(double v) { return std::llround(v * 256.0); }

}  // namespace

std::uint32_t sample_bilinear(const Texture& t, double u, double v) {
  if (t.width <= 0 || t.height <= 0) return 0;
  const std::int64_t fu = to_fixed(u - 0.5), fv = to_fixed(v - 0.5);
  const std::int64_t iu = fu >> 8, iv = fv >> 8;
  const auto wu = static_cast<std::uint32_t>(fu & 255), wv = static_cast<std::uint32_t>(fv & 255);
  auto cx = [&](std::int64_t x) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(x, 0, t.width - 1)); };
  auto cy = [&](std::int64_t y) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(y, 0, t.height - 1)); };
  const std::int32_t x0 = cx(iu), x1 = cx(iu + 1), y0 = cy(iv), y1 = cy(iv + 1);
  const std::uint32_t top = lerp_pixel(t.at(x0, y0), t.at(x1, y0), wu);
  if (wv == 0) return top;
  const std::uint32_t bottom = lerp_pixel(t.at(x0, y1), t.at(x1, y1), wu);
  return lerp_pixel(top, bottom, wv);
}

std::vector<std::int32_t> tile_lengths(std::int32_t length, std::initializer_list<std::int32_t> limits) {
  std::vector<std::int32_t> out;
  std::int32_t rest = length;
  while (rest > 0) {
    std::int32_t size = 16;
    while (size < rest && size < 8192) size <<= 1;
    for (std::int32_t l : limits)
      if (l > 0) size = std::min(size, l);
    if (size <= 0) break;
    out.push_back(size);
    rest -= size;
  }
  return out;
}

int cut_tiles(TileSet& out, const PixelBuffer& px, bool opaque, std::int32_t dev_w, std::int32_t dev_h,
              std::int32_t set_w, std::int32_t set_h, std::int32_t call_w, std::int32_t call_h,
              std::int32_t* rows_left) {
  out.tiles.clear();
  out.image_width = px.width;
  out.image_height = px.height;
  // The settings' tile limits are the render-target limits (512 x 256 once the settings
  // file was read, none without it).
  out.widths = tile_lengths(px.width, {dev_w, set_w, call_w});
  out.heights = tile_lengths(px.height, {dev_h, set_h, call_h});
  if (out.widths.size() > 32) return 1;
  if (out.heights.size() > 32) {
    if (rows_left) {
      std::int32_t rest = px.height;
      for (std::size_t r = 0; r < 32; ++r) rest -= out.heights[r];
      *rows_left = rest;
    }
    return 2;
  }
  out.tiles.resize(out.widths.size() * out.heights.size());
  std::int32_t ty = 0;
  for (std::size_t r = 0; r < out.heights.size(); ++r) {
    std::int32_t tx = 0;
    for (std::size_t c = 0; c < out.widths.size(); ++c) {
      Texture& t = out.tiles[r * out.widths.size() + c];
      t.allocate(out.widths[c], out.heights[r]);
      const std::int32_t w = std::min(out.widths[c], px.width - tx);
      const std::int32_t h = std::min(out.heights[r], px.height - ty);
      for (std::int32_t y = 0; y < h; ++y) {
        std::uint32_t* dst = t.texels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(t.width);
        std::memcpy(dst, px.row(ty + y) + static_cast<std::size_t>(tx) * 4, static_cast<std::size_t>(w) * 4);
        if (opaque)
          for (std::int32_t x = 0; x < w; ++x) dst[x] |= 0xFF000000u;
      }
      tx += out.widths[c];
    }
    ty += out.heights[r];
  }
  return 0;
}

BlendState blend_state_for(int mode) {
  switch (mode) {
    case 1: return BlendState::Add;
    case 2: return BlendState::RevSubtract;
    case 3: return BlendState::Multiply;
    case 5: return BlendState::Screen;
    case 6: return BlendState::Max;
    case 7: return BlendState::Min;
    case 9: return BlendState::Exclusion;
    default: return BlendState::Normal;
  }
}

std::uint32_t diffuse_for(int mode, int alpha) {
  switch (mode) {
    case 0: case 1: case 2: case 3: case 5: case 6: case 7: case 9: case 98: case 100: {
      const auto a = static_cast<std::uint32_t>(std::clamp(alpha, 0, 255));
      return a * 0x01010101u;
    }
    default: return 0xFF000000u;
  }
}

std::uint32_t blend_pixel(BlendState state, std::uint32_t src, std::uint32_t dst) {
  const std::uint32_t a = src >> 24;
  std::uint32_t o[4];
  for (int c = 0; c < 4; ++c) {
    const std::uint32_t s = ch(src, c), d = ch(dst, c);
    switch (state) {
      case BlendState::Normal: o[c] = (d * (256 - a) + s * (a + 1)) >> 8; break;
      case BlendState::Add: o[c] = std::min<std::uint32_t>(255, d + ((s * (a + 1)) >> 8)); break;
      case BlendState::RevSubtract: {
        const std::uint32_t t = (s * (a + 1)) >> 8;
        o[c] = d > t ? d - t : 0;
        break;
      }
      case BlendState::Multiply: o[c] = d * s / 255; break;
      case BlendState::Screen: o[c] = std::min<std::uint32_t>(255, d + s * (255 - d) / 255); break;
      case BlendState::Max: o[c] = std::max(s, d); break;
      case BlendState::Min: o[c] = std::min(s, d); break;
      case BlendState::Exclusion: o[c] = std::min<std::uint32_t>(255, s * (255 - d) / 255 + d * (255 - s) / 255); break;
    }
  }
  return pack(o);
}

namespace {

// The fixed-function texture stage: the texture modulated by the diffuse alpha, shaped
// for the blend state so that a fading sprite fades towards "no change" under each one.
std::uint32_t texture_stage(std::uint32_t tex, std::uint32_t diffuse, BlendState state) {
  const std::uint32_t da = diffuse >> 24;
  const std::uint32_t k = (ch(tex, 3) * (da + 1)) >> 8;  // coverage 0..255
  std::uint32_t o[4] = {ch(tex, 0), ch(tex, 1), ch(tex, 2), k};
  switch (state) {
    case BlendState::Normal:
    case BlendState::Add:
    case BlendState::RevSubtract: break;  // the blend factors carry the coverage
    case BlendState::Multiply:
    case BlendState::Min:  // identity is white
      for (int c = 0; c < 3; ++c) o[c] = 255 - (((255 - o[c]) * (k + 1)) >> 8);
      break;
    case BlendState::Screen:
    case BlendState::Max:
    case BlendState::Exclusion:  // identity is black
      for (int c = 0; c < 3; ++c) o[c] = (o[c] * (k + 1)) >> 8;
      break;
  }
  return pack(o);
}

// Effect pass 0: colour = a * (1 - F) + b * F on all four channels, then alpha * AlphaVal,
// with F = fade / 256 and AlphaVal = alpha / 256. The exact value is rounded to the
// nearest byte once, as the render target stores the shader's result (pass 1 likewise).
std::uint32_t pass_crossfade(std::uint32_t a, std::uint32_t b, std::int32_t fade256, std::int32_t alpha256) {
  const auto f = static_cast<std::uint32_t>(fade256), al = static_cast<std::uint32_t>(alpha256);
  std::uint32_t o[4];
  for (int c = 0; c < 4; ++c) {
    const std::uint32_t v = ch(a, c) * (256 - f) + ch(b, c) * f;  // colour x 256
    o[c] = c < 3 ? (v + 128) >> 8 : (v * al + 32768) >> 16;
  }
  return pack(o);
}

// Effect pass 1: w = saturate((F - 0.5 * rule.red) * F2); alpha * w * AlphaVal.
std::uint32_t pass_rule(std::uint32_t sprite, std::uint32_t rule, double fade, double sharp, double alpha) {
  const double red = ch(rule, 2) / 255.0;
  const double w = std::clamp((fade - 0.5 * red) * sharp, 0.0, 1.0);
  const double a = ch(sprite, 3) / 255.0 * w * alpha;
  const auto out_a = static_cast<std::uint32_t>(std::lround(std::clamp(a, 0.0, 1.0) * 255.0));
  return (sprite & 0x00FFFFFFu) | out_a << 24;
}

// The rotation matrix of yaw (about y), pitch (about x) and roll (about z), applied to
// the row vector (x, y, 0): roll first, then pitch, then yaw. Depth is dropped.
Corner rotate(double x, double y, const std::array<double, 3>& degrees) {
  const double k = std::numbers::pi / 180.0;
  const double yaw = degrees[0] * k, pitch = degrees[1] * k, roll = degrees[2] * k;
  // roll about z
  double x1 = x * std::cos(roll) - y * std::sin(roll);
  double y1 = x * std::sin(roll) + y * std::cos(roll);
  double z1 = 0;
  // pitch about x
  const double y2 = y1 * std::cos(pitch) - z1 * std::sin(pitch);
  const double z2 = y1 * std::sin(pitch) + z1 * std::cos(pitch);
  // yaw about y
  const double x3 = x1 * std::cos(yaw) + z2 * std::sin(yaw);
  return {x3, y2};
}

struct Vertex {
  double x, y, u, v;
};

// Rasterises one triangle with pixel centres at integer coordinates (Direct3D 9) and a
// top-left fill rule, calling `shade(px, py, u, v)` for every covered pixel.
template <class F>
void raster_triangle(const Vertex& a, const Vertex& b, const Vertex& c, std::int32_t w, std::int32_t h, F&& shade) {
  const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  if (area == 0 || !std::isfinite(area)) return;
  const double sign = area > 0 ? 1.0 : -1.0;
  const auto minx = static_cast<std::int32_t>(std::max(0.0, std::ceil(std::min({a.x, b.x, c.x}))));
  const auto maxx = static_cast<std::int32_t>(std::min<double>(w - 1, std::floor(std::max({a.x, b.x, c.x}))));
  const auto miny = static_cast<std::int32_t>(std::max(0.0, std::ceil(std::min({a.y, b.y, c.y}))));
  const auto maxy = static_cast<std::int32_t>(std::min<double>(h - 1, std::floor(std::max({a.y, b.y, c.y}))));
  auto edge = [](const Vertex& p, const Vertex& q, double x, double y) {
    return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
  };
  // An edge is "top-left" when pixels exactly on it belong to this triangle.
  auto top_left = [&](const Vertex& p, const Vertex& q) {
    const double dx = (q.x - p.x) * sign, dy = (q.y - p.y) * sign;
    return (dy == 0 && dx > 0) || dy < 0;
  };
  const bool tl0 = top_left(b, c), tl1 = top_left(c, a), tl2 = top_left(a, b);
  for (std::int32_t py = miny; py <= maxy; ++py) {
    for (std::int32_t px = minx; px <= maxx; ++px) {
      const double w0 = edge(b, c, px, py) * sign, w1 = edge(c, a, px, py) * sign, w2 = edge(a, b, px, py) * sign;
      if (w0 < 0 || w1 < 0 || w2 < 0) continue;
      if ((w0 == 0 && !tl0) || (w1 == 0 && !tl1) || (w2 == 0 && !tl2)) continue;
      const double s = w0 + w1 + w2;
      const double l0 = w0 / s, l1 = w1 / s, l2 = w2 / s;
      shade(px, py, l0 * a.u + l1 * b.u + l2 * c.u, l0 * a.v + l1 * b.v + l2 * c.v);
    }
  }
}

}  // namespace

std::array<Corner, 4> tile_corners(const SpriteDraw& s, double tx, double ty, double tw, double th) {
  const double xs[2] = {s.x + tx * s.zoom_x, s.x + (tx + tw) * s.zoom_x};
  const double ys[2] = {s.y + ty * s.zoom_y, s.y + (ty + th) * s.zoom_y};
  std::array<Corner, 4> out{};
  const bool rotated = s.degrees[0] != 0 || s.degrees[1] != 0 || s.degrees[2] != 0;
  for (int i = 0; i < 4; ++i) {
    // The half-pixel offset belongs to the placed corner, so a rotation turns it too.
    double x = xs[i & 1] - 0.5, y = ys[i >> 1] - 0.5;
    if (rotated) {
      const Corner r = rotate(x - s.center_x, y - s.center_y, s.degrees);
      x = r.x + s.center_x;
      y = r.y + s.center_y;
    }
    out[static_cast<std::size_t>(i)] = {x, y};
  }
  return out;
}

void draw_sprite(Texture& target, const SpriteDraw& s) {
  if (!s.tiles || target.width <= 0 || target.height <= 0) return;
  const TileSet& ts = *s.tiles;
  const BlendState state = blend_state_for(s.blend_mode);
  const std::uint32_t diffuse = diffuse_for(s.blend_mode, s.alpha);
  const bool use_rule = s.rule && s.rule_sharpness >= 1 && s.rule->columns() == ts.columns() && s.rule->rows() == ts.rows();
  const bool use_second = !use_rule && s.second && s.second->columns() == ts.columns() && s.second->rows() == ts.rows();
  const double rule_fade =
      s.rule_sharpness >= 1 ? s.rule_progress * static_cast<double>(256 / s.rule_sharpness + 128) / 65536.0 : 0.0;
  double ty = 0;
  for (std::int32_t r = 0; r < ts.rows(); ++r) {
    double tx = 0;
    const double th = std::min<double>(ts.heights[static_cast<std::size_t>(r)], ts.image_height - ty);
    for (std::int32_t c = 0; c < ts.columns(); ++c) {
      const double tw = std::min<double>(ts.widths[static_cast<std::size_t>(c)], ts.image_width - tx);
      const Texture& tex = ts.tile(r, c);
      const std::array<Corner, 4> k = tile_corners(s, tx, ty, tw, th);
      // Texture coordinates, nudged by a quarter of each corner's sub-pixel remainder (its
      // distance from the nearest whole pixel, so that rounding noise of an exact corner
      // moves nothing).
      Vertex v[4];
      for (int i = 0; i < 4; ++i) {
        const double px = k[static_cast<std::size_t>(i)].x + 0.5, py = k[static_cast<std::size_t>(i)].y + 0.5;
        double rx = px - std::round(px), ry = py - std::round(py);
        if (std::abs(rx) < 1e-9) rx = 0;
        if (std::abs(ry) < 1e-9) ry = 0;
        v[i] = {k[static_cast<std::size_t>(i)].x, k[static_cast<std::size_t>(i)].y, (i & 1 ? tw : 0.0) + rx / 4,
                (i >> 1 ? th : 0.0) + ry / 4};
      }
      const Texture* rule_tex = use_rule ? &s.rule->tile(r, c) : nullptr;
      const Texture* second_tex = use_second ? &s.second->tile(r, c) : nullptr;
      auto shade = [&](std::int32_t px, std::int32_t py, double u, double vv) {
        const std::uint32_t t = sample_bilinear(tex, u, vv);
        std::uint32_t src;
        if (rule_tex) {
          src = pass_rule(t, sample_bilinear(*rule_tex, u, vv), rule_fade, s.rule_sharpness, s.alpha / 256.0);
          src = texture_stage(src, 0xFF000000u, state);
        } else if (second_tex) {
          src = pass_crossfade(t, sample_bilinear(*second_tex, u, vv), std::clamp(s.crossfade, 0, 256),
                               std::clamp(s.alpha, 0, 256));
          src = texture_stage(src, 0xFF000000u, state);
        } else {
          src = texture_stage(t, diffuse, state);
        }
        std::uint32_t& d = target.texels[static_cast<std::size_t>(py) * static_cast<std::size_t>(target.width) +
                                         static_cast<std::size_t>(px)];
        d = blend_pixel(state, src, d);
      };
      // The strip (top-left, top-right, bottom-left, bottom-right) as two triangles.
      raster_triangle(v[0], v[1], v[2], target.width, target.height, shade);
      raster_triangle(v[1], v[3], v[2], target.width, target.height, shade);
      tx += ts.widths[static_cast<std::size_t>(c)];
    }
    ty += ts.heights[static_cast<std::size_t>(r)];
  }
}

std::uint8_t version_code_for_build(std::uint32_t build) {
  switch (build & 0xFFFFu) {
    case 950: return 1;
    case 1111: return 2;
    case 1212: return 3;
    case 1214: return 4;
    case 1057: return 12;
    case 1381: return 13;
    case 1998: return 20;
    case 2222: return 21;
    case 3000: return 30;
    case 2195: return 40;
    case 2211: case 2223: case 2239: case 2247: case 2250: case 2257: return 45;
    case 2600: return 50;
    case 3790: return 60;
    case 5219: case 5260: case 5270: case 5381: case 5384: case 5536: case 5568: case 5600: case 5743: return 65;
    case 6000: case 6001: case 6002: return 70;
    case 6801: case 7000: case 7100: case 7600: return 80;
    case 8158: case 8250: case 8375: case 9200: return 90;
    case 9374: case 9600: return 91;
    default: return 255;
  }
}

std::int32_t directx_version_value(int major, int minor, char letter) {
  std::uint32_t v = (static_cast<std::uint32_t>(major) * 256 + static_cast<std::uint32_t>(minor)) * 256;
  if (letter >= 'a' && letter <= 'z') v += static_cast<std::uint32_t>(letter - 'a' + 1);
  return static_cast<std::int32_t>(v >> 16);
}

}  // namespace tr::graphics::gpu
