#pragma once
// The text service: fonts found through fontconfig and rasterised by FreeType. Text comes
// in as CP932 (the engine's own encoding) or UTF-8 (dialogs); glyphs come out as 8-bit
// coverage cells. The message window, LAYERFX text, menus and the engine-drawn dialogs all
// draw with it, in both backends.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tr::platform::text {

/// One installed font family.
struct FaceInfo {
  std::string family;  // UTF-8, the family's first (usually Latin) name
  bool fixed_pitch = false;
};

/// The families fontconfig knows, each once, sorted by name.
std::vector<FaceInfo> list_faces();

/// One rasterised character.
struct GlyphCell {
  int width = 0, rows = 0;  // size of `coverage`; 0 x 0 for a blank such as a space
  int left = 0;             // from the pen position to the cell's first column
  int top = 0;              // from the baseline up to the cell's first row
  int advance = 0;          // from this pen position to the next, in pixels
  std::vector<std::uint8_t> coverage;  // width x rows, top row first, 0 (none) .. 255 (full)
};

/// A face opened at one pixel size. Glyphs are kept once rasterised. Not thread-safe: each
/// user keeps its own Font.
class Font {
 public:
  /// Opens the family `family_utf8` at `pixel_size` (the em height in pixels). When no
  /// installed family has that name (the game asked for a Windows font, or for nothing),
  /// IPA fonts stand in: Mincho for a name with "明朝" or "Mincho", proportional for a
  /// name with "Ｐ" or a "P" before the style, else IPA Gothic. Null only when no font at all
  /// can be opened.
  static std::unique_ptr<Font> open(std::string_view family_utf8, int pixel_size);

  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  /// The family actually opened, and whether it stands in for the one asked for.
  const std::string& family() const { return family_; }
  bool fell_back() const { return fell_back_; }
  int pixel_size() const { return pixel_size_; }
  int ascent() const { return ascent_; }       // baseline to the top of the tallest glyph
  int descent() const { return descent_; }     // baseline to the bottom, positive
  int line_height() const { return line_height_; }

  /// The cell of a Unicode character (the face's missing-glyph box when it has none).
  const GlyphCell& glyph(char32_t cp);
  /// The cell of a CP932 character: one byte, or a lead byte and a trail byte.
  const GlyphCell& glyph_cp932(std::uint16_t code);
  /// The advance of a run of characters, kerning aside.
  int measure(std::u32string_view text);
  int measure_cp932(std::string_view cp932);

 private:
  Font() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string family_;
  bool fell_back_ = false;
  int pixel_size_ = 0, ascent_ = 0, descent_ = 0, line_height_ = 0;
  std::unordered_map<char32_t, GlyphCell> cells_;
};

/// One installed family with everything the engine's font list records.
struct FamilyInfo {
  std::vector<std::string> names;  // UTF-8, the family's first name first, each once
  bool japanese = false;           // some style of the family covers Japanese
  int spacing = -1;                // fontconfig spacing (0 proportional, 90 dual width,
                                   // 100 mono, 110 charcell); -1 when the family leaves it out
};

/// The families fontconfig knows, each once, sorted by first name (byte order).
std::vector<FamilyInfo> list_families();

/// A face opened for 1-bit glyph cells, the way the engine's text drawing wants them: one
/// character drawn in ink (bit 0) on background (bit 1) with the top-left corner of its
/// character cell at (0, 0), the baseline `ascent()` rows down. Not thread-safe.
class MonoFont {
 public:
  /// Opens the installed family named `family_utf8` (any of its names, ASCII case ignored;
  /// no stand-in) so that its character cell, ascent plus descent, is `cell_height` pixels
  /// high. Null when the family is not installed or cannot be opened at that height.
  static std::unique_ptr<MonoFont> open(std::string_view family_utf8, int cell_height);

  ~MonoFont();
  MonoFont(const MonoFont&) = delete;
  MonoFont& operator=(const MonoFont&) = delete;

  int ascent() const { return ascent_; }

  /// Draws `cp` into a 1-bit buffer of `side` x `side` pixels, `stride` bytes a row, high
  /// bit leftmost; only ink is written (cleared bits), whatever falls outside is dropped.
  /// `bold` thickens the outline (the weight-700 look of a face without a bold style). A
  /// character the face has not gets its missing-glyph box. False when FreeType fails.
  bool draw(char32_t cp, bool bold, std::uint8_t* bits, int side, int stride);

 private:
  MonoFont() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int ascent_ = 0;
};

/// UTF-8 to code points; a byte that starts no valid sequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view utf8);
/// CP932 to code points; an unmapped character becomes U+FFFD.
std::u32string decode_cp932(std::string_view cp932);

}  // namespace tr::platform::text
