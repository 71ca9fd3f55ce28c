// The text service on fontconfig (finding faces) and FreeType (rasterising them).

#include "platform/text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>

#include "core/sjis.h"

namespace tr::platform::text {
namespace {

// FcInit loads the configuration once for the process (FreeType libraries are per font);
// FcFini at exit hands back what fontconfig keeps, so leak checkers see a clean end.
bool fontconfig_ready() {
  static const bool ready = [] {
    if (FcInit() == FcFalse) return false;
    std::atexit(FcFini);
    return true;
  }();
  return ready;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The installed file of a family whose name (any of its names) equals `family` ignoring
// ASCII case, with the family's first name; false when there is none. fontconfig answers
// every request with its nearest font, so the match is checked by name.
bool find_family(std::string_view family, std::string& file, int& index, std::string& name) {
  if (family.empty() || !fontconfig_ready()) return false;
  const std::string wanted = lower_ascii(family);
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(std::string(family).c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  bool found = false;
  FcChar8* value = nullptr;
  for (int i = 0; !found && FcPatternGetString(match, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
    found = lower_ascii(reinterpret_cast<const char*>(value)) == wanted;
  }
  FcChar8* path = nullptr;
  if (found && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
    file = reinterpret_cast<const char*>(path);
    index = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcChar8* first = nullptr;
    name = FcPatternGetString(match, FC_FAMILY, 0, &first) == FcResultMatch ? reinterpret_cast<const char*>(first)
                                                                              : std::string(family);
  } else {
    found = false;
  }
  FcPatternDestroy(match);
  return found;
}

// The IPA families to try for a name that is not installed, best first.
std::vector<std::string_view> stand_ins(std::string_view family) {
  const std::string lower = lower_ascii(family);
  const bool mincho = family.find("明朝") != std::string_view::npos || lower.find("mincho") != std::string::npos;
  const bool proportional = family.find("Ｐ") != std::string_view::npos || lower.find("pgothic") != std::string::npos ||
                            lower.find("pmincho") != std::string::npos || lower.find("p gothic") != std::string::npos;
  std::vector<std::string_view> out;
  if (mincho) {
    if (proportional) out.push_back("IPAPMincho");
    out.push_back("IPAMincho");
  } else if (proportional) {
    out.push_back("IPAPGothic");
  }
  for (std::string_view f : {"IPAGothic", "IPAPGothic", "IPAMincho"}) {
    if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
  }
  return out;
}

// Any Japanese face fontconfig offers, when no IPA font is installed.
bool find_any_japanese(std::string& file, int& index, std::string& name) {
  if (!fontconfig_ready()) return false;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=ja"));
  if (!pattern) return false;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* path = nullptr;
  FcChar8* family = nullptr;
  const bool found = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch;
  if (found) {
    file = reinterpret_cast<const char*>(path);
    index = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    name = FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch ? reinterpret_cast<const char*>(family)
                                                                               : std::string();
  }
  FcPatternDestroy(match);
  return found;
}

int round_26_6(FT_Pos v) { return static_cast<int>((v + 32) >> 6); }

}  // namespace

struct Font::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~Impl() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

Font::~Font() = default;

std::vector<FaceInfo> list_faces() {
  std::vector<FaceInfo> out;
  if (!fontconfig_ready()) return out;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_SPACING, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern, objects);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  if (!set) return out;
  for (int i = 0; i < set->nfont; ++i) {
    FcChar8* family = nullptr;
    if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) continue;
    int spacing = FC_PROPORTIONAL;
    FcPatternGetInteger(set->fonts[i], FC_SPACING, 0, &spacing);
    FaceInfo info{reinterpret_cast<const char*>(family), spacing == FC_MONO || spacing == FC_CHARCELL};
    auto same = std::find_if(out.begin(), out.end(), [&](const FaceInfo& f) { return f.family == info.family; });
    // A family is fixed-pitch only when every style of it is.
    if (same == out.end()) out.push_back(std::move(info));
    else same->fixed_pitch = same->fixed_pitch && info.fixed_pitch;
  }
  FcFontSetDestroy(set);
  std::sort(out.begin(), out.end(), [](const FaceInfo& a, const FaceInfo& b) { return a.family < b.family; });
  return out;
}

std::unique_ptr<Font> Font::open(std::string_view family_utf8, int pixel_size) {
  if (pixel_size <= 0) return nullptr;
  std::string file, name;
  int index = 0;
  bool fell_back = false;
  if (!find_family(family_utf8, file, index, name)) {
    fell_back = true;
    bool found = false;
    for (std::string_view f : stand_ins(family_utf8)) {
      if ((found = find_family(f, file, index, name))) break;
    }
    if (!found && !find_any_japanese(file, index, name)) return nullptr;
  }
  std::unique_ptr<Font> font(new Font());
  font->impl_ = std::make_unique<Impl>();
  Impl& impl = *font->impl_;
  if (FT_Init_FreeType(&impl.library) != 0) return nullptr;
  if (FT_New_Face(impl.library, file.c_str(), index, &impl.face) != 0) {
    impl.face = nullptr;
    return nullptr;
  }
  if (FT_Set_Pixel_Sizes(impl.face, 0, static_cast<FT_UInt>(pixel_size)) != 0) return nullptr;
  const FT_Size_Metrics& m = impl.face->size->metrics;
  font->family_ = name;
  font->fell_back_ = fell_back;
  font->pixel_size_ = pixel_size;
  font->ascent_ = round_26_6(m.ascender);
  font->descent_ = -round_26_6(m.descender);
  font->line_height_ = std::max(round_26_6(m.height), font->ascent_ + font->descent_);
  return font;
}

const GlyphCell& Font::glyph(char32_t cp) {
  auto it = cells_.find(cp);
  if (it != cells_.end()) return it->second;
  GlyphCell g;
  FT_Face face = impl_->face;
  if (FT_Load_Char(face, cp, FT_LOAD_RENDER) == 0) {
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int>(bm.width);
    g.rows = static_cast<int>(bm.rows);
    g.advance = round_26_6(slot->advance.x);
    g.coverage.resize(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.rows));
    for (int y = 0; y < g.rows; ++y) {
      const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
      for (int x = 0; x < g.width; ++x) {
        // Embedded bitmaps come one bit a pixel; outlines in grey levels.
        const unsigned v =
            bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255u : row[x];
        g.coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(g.width) + static_cast<std::size_t>(x)] =
            static_cast<std::uint8_t>(v);
      }
    }
  }
  return cells_.emplace(cp, std::move(g)).first->second;
}

const GlyphCell& Font::glyph_cp932(std::uint16_t code) {
  std::string bytes;
  if (code > 0xFF) bytes.push_back(static_cast<char>(code >> 8));
  bytes.push_back(static_cast<char>(code & 0xFF));
  const std::u32string cps = decode_cp932(bytes);
  return glyph(cps.size() == 1 ? cps[0] : U'\uFFFD');
}

int Font::measure(std::u32string_view text) {
  int width = 0;
  for (char32_t cp : text) width += glyph(cp).advance;
  return width;
}

int Font::measure_cp932(std::string_view cp932) { return measure(decode_cp932(cp932)); }

std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    bool valid = true;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((d & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (!valid) {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    out += cp;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

std::u32string decode_cp932(std::string_view cp932) {
  std::u32string out;
  for (std::size_t i = 0; i < cp932.size();) {
    const std::size_t n = std::min(sjis::char_length(cp932, i), cp932.size() - i);
    const std::optional<std::string> utf8 = sjis::to_utf8(cp932.substr(i, n));
    const std::u32string cps = utf8 ? decode_utf8(*utf8) : std::u32string();
    out += cps.size() == 1 ? cps : std::u32string(1, U'\uFFFD');
    i += n;
  }
  return out;
}

}  // namespace tr::platform::text
