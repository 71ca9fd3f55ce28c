// The text service on fontconfig (finding faces) and FreeType (rasterising them).

#include "platform/text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdlib>

#include "core/sjis.h"

namespace tr::platform::text {
namespace {

// FcInit loads the configuration once for the process (FreeType libraries are per font);
// FcFini at exit hands back what fontconfig keeps, so leak checkers see a clean end.
bool fontconfig_ready() {
  // The lambda runs once, on the first call, and C++ runs that first initialisation of a
  // function-local static only once even when several threads race to it. A failed FcInit is
  // remembered as false and never retried, so every later fontconfig lookup in this file returns
  // empty or false.
  static const bool ready = [] {
    if (FcInit() == FcFalse) return false;
    std::atexit(FcFini);
    return true;
  }();
  return ready;
}

// Only the bytes 'A' to 'Z' change; every other byte, including each byte of a multibyte UTF-8
// sequence, is copied as it is. For example, "IPAGothic" becomes "ipagothic", while non-ASCII
// family names must match byte for byte.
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
  // The temporary std::string lives until the end of this full expression, so the pointer stays
  // valid for the whole FcPatternAddString call.
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(std::string(family).c_str()));
  // FcFontMatch expects a pattern that has been through both the configuration substitutions and
  // the default fill-in; without them the nearest-font scoring works on an incomplete request.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  // Only the request pattern is freed here. The match is a separate pattern owned by this function
  // and is destroyed at the end, after its strings have been copied into the out parameters.
  FcPatternDestroy(pattern);
  if (!match) return false;
  bool found = false;
  FcChar8* value = nullptr;
  // This walks every family name of the matched font (index 0, 1, ...) until one equals the
  // request in ASCII-lowercase form or fontconfig runs out of names. A substitute font that
  // fontconfig chose instead therefore fails here.
  for (int i = 0; !found && FcPatternGetString(match, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
    found = lower_ascii(reinterpret_cast<const char*>(value)) == wanted;
  }
  FcChar8* path = nullptr;
  if (found && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
    file = reinterpret_cast<const char*>(path);
    index = 0;
    // A font with no FC_INDEX entry leaves `index` at 0, the first face of the file; a collection
    // file stores its face number here.
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcChar8* first = nullptr;
    name = FcPatternGetString(match, FC_FAMILY, 0, &first) == FcResultMatch ? reinterpret_cast<const char*>(first)
                                                                              : std::string(family);
  } else {
    // A family-name match whose font has no file path still counts as not found, so the out
    // parameters are only meaningful when true is returned.
    found = false;
  }
  FcPatternDestroy(match);
  return found;
}

// The IPA families to try for a name that is not installed, best first.
std::vector<std::string_view> stand_ins(std::string_view family) {
  const std::string lower = lower_ascii(family);
  // Both tests run on the raw bytes and on the ASCII-lowercased copy, so the Japanese marker and
  // any case of "Mincho" are both recognised.
  const bool mincho = family.find("明朝") != std::string_view::npos || lower.find("mincho") != std::string::npos;
  const bool proportional = family.find("Ｐ") != std::string_view::npos || lower.find("pgothic") != std::string::npos ||
                            lower.find("pmincho") != std::string::npos || lower.find("p gothic") != std::string::npos;
  std::vector<std::string_view> out;
  // For example, "Foo PMincho" is both Mincho and proportional and gives IPAPMincho, IPAMincho,
  // IPAGothic, IPAPGothic. "Sans" is neither, so the list starts straight from the loop below:
  // IPAGothic, IPAPGothic, IPAMincho.
  if (mincho) {
    if (proportional) out.push_back("IPAPMincho");
    out.push_back("IPAMincho");
  } else if (proportional) {
    out.push_back("IPAPGothic");
  }
  // The loop appends whichever of the three families are not yet listed, so every result holds all
  // three, each once, with the choices made above at the front.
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
  // Success depends only on the file path. A face without a family name still opens, and its
  // reported name is then empty.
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

// The value is 26.6 fixed point, so adding 32 (half of 64) before shifting rounds to the nearest
// pixel. For example, 832 gives 13, and 800 (12.5 px) becomes 832 and also gives 13.
int round_26_6(FT_Pos v) { return static_cast<int>((v + 32) >> 6); }

}  // namespace

// Each Font owns its own FreeType library and one face from it. The destructor frees the face
// before the library because the face belongs to that library.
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
  // Only family and spacing are fetched, so FcFontList returns one pattern per distinct
  // combination of those values. The loop below merges these by first family name.
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_SPACING, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern, objects);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  if (!set) return out;
  for (int i = 0; i < set->nfont; ++i) {
    FcChar8* family = nullptr;
    if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) continue;
    // A style that leaves spacing out counts as proportional, which by the merge rule below makes
    // its whole family not fixed pitch.
    int spacing = FC_PROPORTIONAL;
    FcPatternGetInteger(set->fonts[i], FC_SPACING, 0, &spacing);
    FaceInfo info{reinterpret_cast<const char*>(family), spacing == FC_MONO || spacing == FC_CHARCELL};
    auto same = std::find_if(out.begin(), out.end(), [&](const FaceInfo& f) { return f.family == info.family; });
    // A family is fixed-pitch only when every style of it is.
    if (same == out.end()) out.push_back(std::move(info));
    else same->fixed_pitch = same->fixed_pitch && info.fixed_pitch;
  }
  FcFontSetDestroy(set);
  // std::string's operator< compares byte by byte, so UTF-8 names sort by their encoded bytes
  // rather than by any locale order.
  std::sort(out.begin(), out.end(), [](const FaceInfo& a, const FaceInfo& b) { return a.family < b.family; });
  return out;
}

std::vector<FamilyInfo> list_families() {
  std::vector<FamilyInfo> out;
  if (!fontconfig_ready()) return out;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_SPACING, FC_LANG, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern, objects);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  if (!set) return out;
  // Per family: its names, the Japanese flag and the spacing of its styles. A family whose
  // styles disagree about their spacing (or one that leaves it out) says nothing (-1).
  struct Pending {
    FamilyInfo info;
    bool spacing_seen = false;
  };
  std::vector<Pending> families;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* font = set->fonts[i];
    FcChar8* value = nullptr;
    std::vector<std::string> names;
    // Every family name of this style is collected. The first one is the key that identifies the
    // family across styles.
    for (int k = 0; FcPatternGetString(font, FC_FAMILY, k, &value) == FcResultMatch; ++k) {
      names.emplace_back(reinterpret_cast<const char*>(value));
    }
    if (names.empty()) continue;
    int spacing = -1;
    if (FcPatternGetInteger(font, FC_SPACING, 0, &spacing) != FcResultMatch) spacing = -1;
    FcLangSet* langs = nullptr;
    // The style counts as Japanese only when its language set reports "ja" as an exact FcLangEqual
    // match.
    const bool japanese = FcPatternGetLangSet(font, FC_LANG, 0, &langs) == FcResultMatch &&
                          FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) == FcLangEqual;
    // This is a linear search over the families gathered so far, so the whole listing is quadratic
    // in the number of distinct families.
    auto same = std::find_if(families.begin(), families.end(),
                             [&](const Pending& p) { return p.info.names.front() == names.front(); });
    if (same == families.end()) {
      // A new family takes this style's Japanese flag and spacing as they are; later styles can
      // only set the flag or turn the spacing into -1.
      families.push_back(Pending{FamilyInfo{{names.front()}, japanese, spacing}, true});
      same = families.end() - 1;
    } else {
      same->info.japanese = same->info.japanese || japanese;
      // Once two styles disagree, the spacing stays -1, because any later comparison against -1
      // also sets -1. For example, styles with 100, 100 and 0 end at -1, while 100 and 100 keep
      // 100.
      if (same->info.spacing != spacing) same->info.spacing = -1;
    }
    for (const std::string& n : names) {
      if (std::find(same->info.names.begin(), same->info.names.end(), n) == same->info.names.end()) {
        same->info.names.push_back(n);
      }
    }
  }
  FcFontSetDestroy(set);
  out.reserve(families.size());
  for (Pending& p : families) out.push_back(std::move(p.info));
  std::sort(out.begin(), out.end(),
            [](const FamilyInfo& a, const FamilyInfo& b) { return a.names.front() < b.names.front(); });
  return out;
}

struct MonoFont::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~Impl() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

MonoFont::~MonoFont() = default;

std::unique_ptr<MonoFont> MonoFont::open(std::string_view family_utf8, int cell_height) {
  if (cell_height <= 0) return nullptr;
  std::string file, name;
  int index = 0;
  if (!find_family(family_utf8, file, index, name)) return nullptr;
  std::unique_ptr<MonoFont> font(new MonoFont());
  font->impl_ = std::make_unique<Impl>();
  Impl& impl = *font->impl_;
  // Returning null here destroys `font`, and with it the Impl, which frees the library already
  // created.
  if (FT_Init_FreeType(&impl.library) != 0) return nullptr;
  if (FT_New_Face(impl.library, file.c_str(), index, &impl.face) != 0) {
    // The handle is cleared so that the Impl destructor frees only a face that was actually
    // opened.
    impl.face = nullptr;
    return nullptr;
  }
  FT_Face face = impl.face;
  // The character cell is what a Windows font height measures: the Windows ascent plus
  // descent of the OS/2 table when there is one, else the face's own ascender and descender.
  long ascent = face->ascender, descent = -face->descender;
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
    // FreeType marks an absent or unusable OS/2 table with version 0xFFFF. A zero Windows ascent
    // plus descent also falls back to the face's own metrics.
    if (os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
      ascent = os2->usWinAscent;
      descent = os2->usWinDescent;
    }
  }
  // If even the face metrics give no positive height, the em itself is used as the cell, which
  // keeps the division below away from zero.
  if (ascent + descent <= 0) {
    ascent = face->units_per_EM;
    descent = 0;
  }
  const long cell = ascent + descent;
  // Char size in 26.6 points at 72 dpi is the em size in 26.6 pixels.
  const FT_F26Dot6 em = static_cast<FT_F26Dot6>((static_cast<long long>(cell_height) * 64 * face->units_per_EM +
                                                 cell / 2) / cell);
  // At 72 dpi one point is one pixel, so the em value is used directly as the pixel size.
  if (em <= 0 || FT_Set_Char_Size(face, 0, em, 72, 72) != 0) return nullptr;
  // The ascent is scaled the same way and rounded. With the numbers above and an ascent of 1000,
  // (16*1000 + 625) / 1250 = 13 rows from the top of the cell to the baseline.
  font->ascent_ = static_cast<int>((static_cast<long long>(cell_height) * ascent + cell / 2) / cell);
  return font;
}

bool MonoFont::draw(char32_t cp, bool bold, std::uint8_t* bits, int side, int stride) {
  FT_Face face = impl_->face;
  // A character missing from the face maps to glyph 0, the face's missing-glyph shape, which is
  // then drawn like any other.
  const FT_UInt glyph = FT_Get_Char_Index(face, cp);
  // FT_LOAD_NO_BITMAP forces the outline even when the face has embedded bitmaps, so emboldening
  // and mono rendering always start from an outline when the face has one.
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  if (bold && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    // FreeType's own synthetic-bold strength: 1/24 of the em.
    const FT_Pos strength = FT_MulFix(face->units_per_EM, face->size->metrics.y_scale) / 24;
    FT_Outline_EmboldenXY(&slot->outline, strength, strength);
  }
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return false;
  const FT_Bitmap& bm = slot->bitmap;
  // This shifts from baseline coordinates to cell rows. For example, with an ascent of 13 and a
  // bitmap_top of 10, the glyph's first row lands on row 3.
  const int top = ascent_ - slot->bitmap_top;
  const int left = slot->bitmap_left;
  for (int y = 0; y < static_cast<int>(bm.rows); ++y) {
    const int dy = top + y;
    if (dy < 0 || dy >= side) continue;
    // A negative pitch means FreeType stored the rows bottom-up, so row y is read from the
    // mirrored position to keep top-first order.
    const unsigned char* row = bm.pitch >= 0 ? bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch
                                             : bm.buffer + static_cast<std::ptrdiff_t>(bm.rows - 1 - y) * -bm.pitch;
    std::uint8_t* out = bits + static_cast<std::ptrdiff_t>(dy) * stride;
    for (int x = 0; x < static_cast<int>(bm.width); ++x) {
      // A 1-bit bitmap is read most significant bit first. Any other pixel mode is treated as
      // grey, where 128 or more counts as ink.
      const bool ink = bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0
                                                           : row[x] >= 128;
      const int dx = left + x;
      if (!ink || dx < 0 || dx >= side) continue;
      // Ink clears the bit and the high bit is the leftmost pixel. For example, dx = 10 clears
      // mask 0x20 in byte 1. `bits` must hold `side` rows of `stride` bytes, with stride at least
      // (side + 7) / 8.
      out[dx >> 3] = static_cast<std::uint8_t>(out[dx >> 3] & ~(0x80u >> (dx & 7)));
    }
  }
  return true;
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
  // A width of 0 tells FreeType to use the same value as the height.
  if (FT_Set_Pixel_Sizes(impl.face, 0, static_cast<FT_UInt>(pixel_size)) != 0) return nullptr;
  const FT_Size_Metrics& m = impl.face->size->metrics;
  font->family_ = name;
  font->fell_back_ = fell_back;
  font->pixel_size_ = pixel_size;
  font->ascent_ = round_26_6(m.ascender);
  font->descent_ = -round_26_6(m.descender);
  // The line height is at least ascent plus descent, so lines never overlap when a face's stated
  // line gap is too small.
  font->line_height_ = std::max(round_26_6(m.height), font->ascent_ + font->descent_);
  return font;
}

// Cells are cached per code point. unordered_map keeps references valid across rehashing, so a
// returned reference lasts as long as the Font.
const GlyphCell& Font::glyph(char32_t cp) {
  auto it = cells_.find(cp);
  if (it != cells_.end()) return it->second;
  GlyphCell g;
  FT_Face face = impl_->face;
  // A failed load still stores an empty cell with advance 0, so the failure is cached and not
  // retried.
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
  // Codes above 0xFF are split lead byte first. For example, 0x82A0 becomes the bytes 0x82, 0xA0,
  // and 0x41 stays one byte.
  if (code > 0xFF) bytes.push_back(static_cast<char>(code >> 8));
  bytes.push_back(static_cast<char>(code & 0xFF));
  const std::u32string cps = decode_cp932(bytes);
  // Anything that does not decode to exactly one code point draws as U+FFFD.
  return glyph(cps.size() == 1 ? cps[0] : U'\uFFFD');
}

// Every character is rasterised and cached as a side effect, because the advance comes from its
// cell.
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
    // The lead byte gives the number of continuation bytes. A stray continuation byte (0x80 to
    // 0xBF) or a byte of 0xF8 or above gives -1.
    const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    // For a truncated sequence only the lead byte is replaced and skipped, so the bytes after it
    // are examined again as possible new leads.
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07. For example, E3 81 82
    // gives 0x3, then 0xC1, then 0x3042.
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    bool valid = true;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((d & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // One bad continuation byte makes the whole sequence one U+FFFD, but only the lead is
    // consumed, and decoding resumes at the next byte.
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
    // The character length is clipped to the bytes left, so a lead byte at the very end is
    // converted alone.
    const std::size_t n = std::min(sjis::char_length(cp932, i), cp932.size() - i);
    const std::optional<std::string> utf8 = sjis::to_utf8(cp932.substr(i, n));
    const std::u32string cps = utf8 ? decode_utf8(*utf8) : std::u32string();
    // Each character yields exactly one code point, either its mapping or U+FFFD, so the output
    // length equals the CP932 character count.
    out += cps.size() == 1 ? cps : std::u32string(1, U'\uFFFD');
    i += n;
  }
  return out;
}

}  // namespace tr::platform::text
