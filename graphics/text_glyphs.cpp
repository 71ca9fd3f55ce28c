// Glyphs: rasterising a character into a 1-bit cell (through the text service), measuring
// it, keeping cells for reuse, and drawing a cell into a layer's pixels with the colour
// gradient, smoothing, drawing mode, orientation and edge copies.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/sjis.h"
#include "devsupport/errors.h"
#include "graphics/layer.h"
#include "graphics/text.h"
#include "platform/text.h"

namespace tr::graphics {

namespace {

using i64 = std::int64_t;

// Largest glyph size that gets a cell: a glyph box wider than the widest layer could show
// no more of itself, and the cell of a larger size would not fit in memory anyway.
constexpr i64 kMaxGlyphSize = 8192;
// Cached cells are dropped all at once when they pass this many bytes.
constexpr std::size_t kCacheLimitBytes = 32u << 20;
// Opened faces kept at once (one per face, height and slot use).
constexpr std::size_t kOpenFontLimit = 16;

// Coverage of one cell byte: its zero bits (ink) in the high nibble x 256 plus those in
// the low nibble. Two neighbouring output pixels of a smooth glyph share one cell byte.
constexpr std::array<std::uint16_t, 256> make_coverage_table() {
  std::array<std::uint16_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    int high = 0, low = 0;
    for (int k = 0; k < 4; ++k) {
      if (((b >> (4 + k)) & 1) == 0) ++high;
      if (((b >> k) & 1) == 0) ++low;
    }
    t[static_cast<std::size_t>(b)] = static_cast<std::uint16_t>(high * 256 + low);
  }
  return t;
}
constexpr std::array<std::uint16_t, 256> kCoverage = make_coverage_table();

// Coverage count (0..16, up to 31 read) to alpha.
constexpr std::array<std::uint8_t, 32> make_alpha_table() {
  std::array<std::uint8_t, 32> t{};
  for (int n = 0; n < 32; ++n) t[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(std::min(n * 18, 255));
  return t;
}
constexpr std::array<std::uint8_t, 32> kAlpha = make_alpha_table();

// Character as a cache key: the bytes, high byte first.
std::uint16_t char_code(std::string_view ch) {
  if (ch.size() >= 2) return static_cast<std::uint16_t>((static_cast<unsigned char>(ch[0]) << 8) | static_cast<unsigned char>(ch[1]));
  return ch.empty() ? 0 : static_cast<unsigned char>(ch[0]);
}

// The one code point of a Shift-JIS character, or nothing when the bytes are not one valid
// character (a lone lead byte, a bad trail byte, an unmapped code).
std::optional<char32_t> decode_character(std::string_view ch) {
  if (ch.empty() || ch.size() > 2) return std::nullopt;
  const bool lead = sjis::is_lead_byte(static_cast<unsigned char>(ch[0]));
  if (lead != (ch.size() == 2)) return std::nullopt;
  const std::optional<std::string> utf8 = sjis::to_utf8(ch);
  if (!utf8) return std::nullopt;
  const std::u32string cps = platform::text::decode_utf8(*utf8);
  if (cps.size() != 1 || cps[0] == U'\uFFFD') return std::nullopt;
  return cps[0];
}

std::string hex_bytes(std::string_view ch) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : ch) {
    const auto b = static_cast<unsigned char>(c);
    if (!out.empty()) out += ' ';
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

struct Rgb {
  i64 r = 0, g = 0, b = 0;
};
Rgb rgb(std::int32_t c) {
  const auto u = static_cast<std::uint32_t>(c);
  return Rgb{(u >> 16) & 255, (u >> 8) & 255, u & 255};
}
// a + (b - a) * num / den per channel, truncating toward zero; den 0 keeps a.
Rgb lerp(const Rgb& a, const Rgb& b, i64 num, i64 den) {
  if (den == 0) return a;
  return Rgb{a.r + (b.r - a.r) * num / den, a.g + (b.g - a.g) * num / den, a.b + (b.b - a.b) * num / den};
}

// The four corner colours (top-left, top-right, bottom-left, bottom-right) of a direction.
std::array<Rgb, 4> corner_colours(std::uint8_t direction, std::int32_t colour1, std::int32_t colour2) {
  const Rgb c1 = rgb(colour1), c2 = rgb(colour2);
  const Rgb m = lerp(c1, c2, 1, 2);
  switch (direction) {
    case 1: return {c1, c1, c2, c2};
    case 2: return {c2, c2, c1, c1};
    case 3: return {c1, c2, c1, c2};
    case 4: return {c2, c1, c2, c1};
    case 5: return {c1, m, m, c2};
    case 6: return {m, c1, c2, m};
    case 7: return {c2, m, m, c1};
    case 8: return {m, c2, c1, m};
    default: return {c1, c1, c1, c1};  // 0, and directions above 8
  }
}

// A turned glyph's direction, so that its gradient keeps its direction on the screen.
std::uint8_t turned_direction(std::uint8_t direction, std::uint8_t orientation) {
  static constexpr std::uint8_t kTurned[3][8] = {
      {3, 4, 2, 1, 8, 5, 6, 7},
      {2, 1, 4, 3, 7, 8, 5, 6},
      {4, 3, 1, 2, 6, 7, 8, 5},
  };
  if (orientation < 1 || orientation > 3 || direction < 1 || direction > 8) return direction;
  return kTurned[orientation - 1][direction - 1];
}

// Draws one copy of the glyph box with its top-left at (x0, y0).
bool draw_copy(const GlyphBits& cell, const GlyphPaint& p, const std::array<Rgb, 4>& corners, std::uint8_t orientation,
               i64 x0, i64 y0, PixelBuffer& px) {
  const i64 size = p.size, lh = p.line_height;
  if (size <= 0 || lh <= 0) return false;
  const bool turned = orientation == 1 || orientation == 3;
  const i64 box_w = turned ? lh : size, box_h = turned ? size : lh;
  // The box in the layer, clipped: nothing below the last row or beyond the right edge,
  // and nothing above or left of the first.
  const i64 left = std::max<i64>(x0, 0), top = std::max<i64>(y0, 0);
  const i64 right = std::min<i64>(x0 + box_w, px.width), bottom = std::min<i64>(y0 + box_h, px.height);
  if (left >= right || top >= bottom) return false;

  const i64 side = cell.side, stride = cell.stride();
  const bool smooth = p.smooth != 0;
  const bool replace = p.style3 == 0;
  // The edge colours of the glyph rows that land in the layer, worked out once a row.
  i64 r_first = 0, r_last = 0;
  switch (orientation) {
    case 1: r_first = x0 + lh - right; r_last = x0 + lh - 1 - left; break;
    case 2: r_first = y0 + lh - bottom; r_last = y0 + lh - 1 - top; break;
    case 3: r_first = left - x0; r_last = right - 1 - x0; break;
    default: r_first = top - y0; r_last = bottom - 1 - y0; break;
  }
  struct RowColours {
    Rgb left, right;
    bool uniform;
  };
  i64 c_first = 0, c_last = 0;
  switch (orientation) {
    case 1: c_first = top - y0; c_last = bottom - 1 - y0; break;
    case 2: c_first = x0 + size - right; c_last = x0 + size - 1 - left; break;
    case 3: c_first = y0 + size - bottom; c_last = y0 + size - 1 - top; break;
    default: c_first = left - x0; c_last = right - 1 - x0; break;
  }
  const i64 cols = c_last - c_first + 1;
  std::vector<RowColours> rows(static_cast<std::size_t>(r_last - r_first + 1));
  for (i64 r = r_first; r <= r_last; ++r) {
    RowColours& rc = rows[static_cast<std::size_t>(r - r_first)];
    rc.left = lerp(corners[0], corners[2], r, lh - 1);
    rc.right = lerp(corners[1], corners[3], r, lh - 1);
    rc.uniform = rc.left.r == rc.right.r && rc.left.g == rc.right.g && rc.left.b == rc.right.b;
  }

  // Coverage (smooth: ink pixels of the 4 x 4 block, 0..16) or ink (plain: 0 or 1) of the
  // glyph pixels that land in the layer. A smooth cell byte holds the blocks of two
  // neighbouring pixels: one table lookup gives both counts. Beyond the cell: no ink.
  std::vector<std::uint8_t> coverage(rows.size() * static_cast<std::size_t>(cols), 0);
  for (i64 r = r_first; r <= r_last; ++r) {
    std::uint8_t* out = coverage.data() + static_cast<std::size_t>((r - r_first) * cols);
    if (smooth) {
      for (i64 byte = c_first >> 1; byte <= (c_last >> 1) && byte < stride; ++byte) {
        int high = 0, low = 0;
        for (i64 k = r * 4; k < r * 4 + 4 && k < side; ++k) {
          const std::uint16_t t = kCoverage[cell.bits[static_cast<std::size_t>(k * stride + byte)]];
          high += t >> 8;
          low += t & 0xFF;
        }
        if (byte * 2 >= c_first) out[byte * 2 - c_first] = static_cast<std::uint8_t>(high);
        if (byte * 2 + 1 <= c_last) out[byte * 2 + 1 - c_first] = static_cast<std::uint8_t>(low);
      }
    } else if (r < side) {
      for (i64 c = c_first; c <= c_last && c < side; ++c) {
        out[c - c_first] = cell.ink(static_cast<std::int32_t>(c), static_cast<std::int32_t>(r)) ? 1 : 0;
      }
    }
  }

  for (i64 Y = top; Y < bottom; ++Y) {
    std::uint8_t* row = px.row(static_cast<std::int32_t>(Y));
    for (i64 X = left; X < right; ++X) {
      // The glyph pixel that lands here.
      i64 r = 0, c = 0;
      switch (orientation) {
        case 1: r = x0 + lh - 1 - X; c = Y - y0; break;
        case 2: r = y0 + lh - 1 - Y; c = x0 + size - 1 - X; break;
        case 3: r = X - x0; c = y0 + size - 1 - Y; break;
        default: r = Y - y0; c = X - x0; break;
      }
      const int n = coverage[static_cast<std::size_t>((r - r_first) * cols + (c - c_first))];
      std::uint8_t* d = row + X * 4;
      if (!smooth) {
        if (n == 0) {
          if (replace) {
            d[0] = d[1] = d[2] = 0;
            d[3] = 255;
          }
          continue;
        }
      } else if (n == 0 && !replace) {
        // Drawn over the existing pixels, a pixel the glyph does not cover stays as it was.
        continue;
      }
      const RowColours& rc = rows[static_cast<std::size_t>(r - r_first)];
      const Rgb s = rc.uniform ? rc.left : lerp(rc.left, rc.right, c, size - 1);
      if (!smooth) {
        d[0] = static_cast<std::uint8_t>(s.b);
        d[1] = static_cast<std::uint8_t>(s.g);
        d[2] = static_cast<std::uint8_t>(s.r);
        d[3] = 255;
        continue;
      }
      const i64 a = kAlpha[static_cast<std::size_t>(std::min(n, 31))];
      if (replace) {
        d[0] = static_cast<std::uint8_t>(s.b);
        d[1] = static_cast<std::uint8_t>(s.g);
        d[2] = static_cast<std::uint8_t>(s.r);
        d[3] = static_cast<std::uint8_t>(a);
        continue;
      }
      const i64 ad = d[3];
      const i64 w = a + 1;
      const i64 A = ad + w - ((ad * w) >> 8) - 1;
      d[0] = static_cast<std::uint8_t>(d[0] + (s.b - d[0]) * w / (A + 1));
      d[1] = static_cast<std::uint8_t>(d[1] + (s.g - d[1]) * w / (A + 1));
      d[2] = static_cast<std::uint8_t>(d[2] + (s.r - d[2]) * w / (A + 1));
      d[3] = static_cast<std::uint8_t>(A);
    }
  }
  return true;
}

}  // namespace

// ---- Glyph store -----------------------------------------------------------------------------

class GlyphStore {
 public:
  struct Key {
    std::int32_t face;
    std::int32_t size;
    std::uint8_t bold;
    std::uint8_t smooth;
    std::uint16_t code;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      std::uint64_t h = static_cast<std::uint32_t>(k.face);
      h = h * 0x9E3779B97F4A7C15ull + static_cast<std::uint32_t>(k.size);
      h = h * 0x9E3779B97F4A7C15ull + (static_cast<std::uint32_t>(k.code) << 2 | k.bold << 1 | (k.smooth ? 1 : 0));
      return static_cast<std::size_t>(h ^ (h >> 29));
    }
  };
  // A rasterised cell and the scan that measuring reads.
  struct Entry {
    GlyphBits cell;
    bool has_ink = false;
    std::int32_t rightmost_column = 0;
    std::int32_t first_row = 0;
  };

  std::unordered_map<Key, Entry, KeyHash> cache;
  std::size_t cache_bytes = 0;
  Entry scratch;  // the cell when the cache is off
  std::map<std::pair<std::int32_t, std::int32_t>, std::unique_ptr<platform::text::MonoFont>> fonts;
  std::uint64_t rasterised = 0;

  platform::text::MonoFont* font(const FontFace& face, std::int32_t face_index, std::int32_t height) {
    const auto key = std::make_pair(face_index, height);
    if (auto it = fonts.find(key); it != fonts.end()) return it->second.get();
    if (fonts.size() >= kOpenFontLimit) fonts.clear();
    auto opened = platform::text::MonoFont::open(face.family, height);
    if (!opened) return nullptr;
    return fonts.emplace(key, std::move(opened)).first->second.get();
  }
};

void GlyphBits::clear(std::int32_t s) {
  side = s;
  bits.assign(static_cast<std::size_t>(s) * static_cast<std::size_t>(s / 8), 0xFF);
}

std::int32_t glyph_cell_side(std::int32_t size) {
  const i64 four = std::max<i64>(i64{size} * 4, 0);
  return static_cast<std::int32_t>((four / 32) * 32 + 64);
}

TextState::TextState() : store(std::make_unique<GlyphStore>()) {}
TextState::~TextState() = default;

void TextState::clear_cache() {
  store->cache.clear();
  store->cache_bytes = 0;
}

void TextState::close_fonts() { store->fonts.clear(); }

std::uint64_t TextState::rasterised_count() const { return store->rasterised; }

const GlyphBits* rasterize_glyph(TextState& state, std::string_view character, std::int32_t size,
                                 std::int32_t line_height, std::uint8_t bold, std::uint8_t smooth,
                                 GlyphMetrics& metrics) {
  metrics = GlyphMetrics{};
  auto report = [&](int number, auto... args) {
    if (state.errors) state.errors->report_script_fmt(number, true, args...);
  };
  // One character: one byte, or a lead byte and one more. (Whether the bytes make a real
  // character is asked only when the cell is not cached: the cache holds only real ones.)
  const bool lead = !character.empty() && sjis::is_lead_byte(static_cast<unsigned char>(character[0]));
  if (character.empty() || character.size() != (lead ? 2u : 1u)) {
    report(102050, std::string_view(hex_bytes(character)));
    return nullptr;
  }
  const TextStyle& style = state.styles[static_cast<std::size_t>(state.current_slot)];
  if (style.face < 0 || static_cast<std::size_t>(style.face) >= state.fonts.size() || size <= 0) {
    report(102040);
    return nullptr;
  }
  const FontFace& face = state.fonts[static_cast<std::size_t>(style.face)];
  GlyphStore& store = *state.store;
  const GlyphStore::Key key{style.face, size, bold ? std::uint8_t{1} : std::uint8_t{0},
                            smooth ? std::uint8_t{1} : std::uint8_t{0}, char_code(character)};

  GlyphStore::Entry* entry = nullptr;
  if (state.cache_enabled) {
    if (auto it = store.cache.find(key); it != store.cache.end()) entry = &it->second;
  }
  if (!entry) {
    const std::optional<char32_t> cp = decode_character(character);
    if (!cp) {
      report(102050, std::string_view(hex_bytes(character)));
      return nullptr;
    }
    if (size > kMaxGlyphSize) {
      report(100010);
      return nullptr;
    }
    const std::int32_t side = glyph_cell_side(size);
    GlyphStore::Entry fresh;
    try {
      fresh.cell.clear(side);
    } catch (const std::bad_alloc&) {
      report(100010);
      return nullptr;
    }
    platform::text::MonoFont* font = store.font(face, style.face, smooth ? size * 4 : size);
    if (!font || !font->draw(*cp, bold != 0, fresh.cell.bits.data(), side, fresh.cell.stride())) {
      report(102040);
      return nullptr;
    }
    ++store.rasterised;
    // The scan that measuring reads: the rightmost column and the first row with ink.
    const std::int32_t stride = fresh.cell.stride();
    for (std::int32_t y = 0; y < side; ++y) {
      const std::uint8_t* row = fresh.cell.bits.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
      for (std::int32_t b = stride - 1; b >= 0; --b) {
        if (row[b] == 0xFF) continue;
        if (!fresh.has_ink) fresh.first_row = y;
        fresh.has_ink = true;
        const int bit = std::countr_one(static_cast<unsigned>(row[b]));  // lowest ink bit
        fresh.rightmost_column = std::max(fresh.rightmost_column, b * 8 + 7 - bit);
        break;
      }
    }
    const std::size_t bytes = fresh.cell.bits.size() + sizeof(GlyphStore::Entry);
    // A cell too large for the cache (a glyph hundreds of pixels high) is not kept.
    if (state.cache_enabled && bytes <= kCacheLimitBytes / 4) {
      if (store.cache_bytes + bytes > kCacheLimitBytes) {
        store.cache.clear();
        store.cache_bytes = 0;
      }
      store.cache_bytes += bytes;
      entry = &store.cache.emplace(key, std::move(fresh)).first->second;
    } else {
      store.scratch = std::move(fresh);
      entry = &store.scratch;
    }
  }

  // Measuring. A fixed-pitch face: the full size for a double-byte character, half of it
  // for a single-byte one. A proportional face: from the ink, in glyph pixels (a smooth
  // cell is four times larger), the rightmost ink column + 4 and the first ink row
  // measured up from the cell's bottom + 4, within size and line height. A blank glyph of
  // a proportional face measures as a fixed-pitch one.
  const bool double_byte = character.size() == 2;
  if (face.proportional == 1 && entry->has_ink) {
    const std::int32_t side = entry->cell.side;
    const std::int32_t scale = smooth ? 4 : 1;
    metrics.width = std::min<std::int32_t>(size, entry->rightmost_column / scale + 4);
    metrics.height = std::min<std::int32_t>(line_height, (side - entry->first_row) / scale + 4);
  } else {
    metrics.width = double_byte ? size : size / 2;
    metrics.height = line_height;
  }
  return &entry->cell;
}

bool draw_cell(const GlyphBits& cell, const GlyphPaint& paint, Layer& layer) {
  PixelBuffer& px = layer.pixels;
  if (px.empty()) return false;
  layer.has_alpha = 1;
  // Orientations above 3 draw unturned; directions above 8 draw in colour 1 alone.
  const std::uint8_t orientation = paint.style2 <= 3 ? paint.style2 : 0;
  const std::array<Rgb, 4> corners =
      corner_colours(turned_direction(paint.style1, orientation), paint.colour1, paint.colour2);
  bool drawn = false;
  const i64 e = paint.edge;
  if (e <= 0) {
    drawn = draw_copy(cell, paint, corners, orientation, paint.x, paint.y, px);
  } else if (e <= 10) {
    // Nine copies, row by row from the top, each row from right to left, so that the last
    // one lands at (x - e, y + e).
    for (const i64 dy : {-e, i64{0}, e}) {
      for (const i64 dx : {e, i64{0}, -e}) {
        drawn = draw_copy(cell, paint, corners, orientation, paint.x + dx, paint.y + dy, px) || drawn;
      }
    }
  } else {
    const i64 s = e - 10;
    drawn = draw_copy(cell, paint, corners, orientation, paint.x + s, paint.y, px) || drawn;
    drawn = draw_copy(cell, paint, corners, orientation, paint.x, paint.y + s, px) || drawn;
    drawn = draw_copy(cell, paint, corners, orientation, paint.x + s, paint.y + s, px) || drawn;
  }
  return drawn;
}

std::int32_t draw_glyph(TextState& state, std::string_view character, std::int32_t colour1, std::int32_t colour2,
                        std::uint8_t style1, std::uint8_t style2, std::uint8_t style3, std::int32_t size,
                        std::int32_t line_height, std::uint8_t bold, std::uint8_t smooth, std::int32_t edge,
                        std::int64_t x, std::int64_t y, Layer& layer, LayerNode* node) {
  GlyphMetrics metrics;
  const GlyphBits* cell = rasterize_glyph(state, character, size, line_height, bold, smooth, metrics);
  if (!cell) return 0;
  GlyphPaint paint;
  paint.colour1 = colour1;
  paint.colour2 = colour2;
  paint.style1 = style1;
  paint.style2 = style2;
  paint.style3 = style3;
  paint.size = size;
  paint.line_height = line_height;
  paint.smooth = smooth;
  paint.edge = edge;
  paint.x = x;
  paint.y = y;
  if (draw_cell(*cell, paint, layer) && node) mark_changed(node);
  return metrics.width;
}

}  // namespace tr::graphics
