#pragma once
// Text rendering: the font list, the eight text styles, glyph rasterisation into 1-bit
// cells, glyph drawing into a layer's pixels (gradients, smoothing, orientation, edges),
// Japanese line breaking, and the commands TEXTSTYLE and TEXTINFO.
//
// Characters are Shift-JIS (CP932): one byte, or a lead byte and a trail byte. Glyph shapes
// come from the platform text service (fontconfig + FreeType); everything after the 1-bit
// cell is this engine's own arithmetic.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "script/commands.h"

namespace tr {
class Engine;
}
namespace tr::devsupport {
class ErrorReporter;
}

namespace tr::graphics {

struct Layer;
struct LayerNode;

/// The message window's current text attributes. TEXTSTYLE writes them whenever it edits
/// style slot 0; TEXTINFO reads them back; the message window captures them per character
/// (style3 and smooth are read when a character is drawn).
struct MessageAttributes {
  std::int32_t size = 20;
  std::int32_t line_height = 20;
  std::int32_t colour1 = 0xFFFFFF;
  std::int32_t colour2 = -1;  // 0xFFFFFFFF
  std::uint8_t style1 = 1;    // gradient direction
  std::uint8_t style2 = 0;    // orientation
  std::uint8_t bold = 0;
  std::uint8_t style3 = 0;    // drawing mode
  std::uint8_t smooth = 1;
};

/// One entry of the font list.
struct FontFace {
  std::string name;                      // CP932, as scripts see and give it
  std::uint8_t japanese = 1;             // 0 when the family supports Japanese, else 1
  std::uint8_t proportional = 1;         // 1 default or variable pitch, 0 fixed, 255 other
  std::string family;                    // UTF-8 family the text service opens
  std::vector<std::string> other_names;  // CP932: further names the family answers to
};

/// One of the eight text style slots.
struct TextStyle {
  std::int32_t face = 0;  // index into the font list (0-based)
  std::int32_t size = 20;
  std::int32_t line_height = 20;
  std::int32_t colour1 = 0xFFFFFF;
  std::int32_t colour2 = 0xFFFFFF;
  std::uint8_t bold = 0;
  std::uint8_t smooth = 1;
  std::uint8_t style1 = 1;  // gradient direction 0..8
  std::uint8_t style2 = 0;  // orientation 0..3 (clockwise quarter turns)
  std::uint8_t style3 = 0;  // drawing mode: 0 replaces the glyph box, else draws over
};

constexpr int kStyleSlots = 8;

/// A square 1-bit glyph cell, top row first, `side / 8` bytes a row, leftmost pixel in the
/// high bit. Bit 1 is background (white), bit 0 is ink (black).
struct GlyphBits {
  std::int32_t side = 0;
  std::vector<std::uint8_t> bits;

  std::int32_t stride() const { return side / 8; }
  /// Resizes to `s` x `s` (s a multiple of 8) and fills with background.
  void clear(std::int32_t s);
  bool ink(std::int32_t x, std::int32_t y) const {
    return (bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride()) + static_cast<std::size_t>(x >> 3)] &
            (0x80u >> (x & 7))) == 0;
  }
  void set_ink(std::int32_t x, std::int32_t y) {
    bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride()) + static_cast<std::size_t>(x >> 3)] &=
        static_cast<std::uint8_t>(~(0x80u >> (x & 7)));
  }
};

/// Side of the glyph cell for a glyph size: 4 x size rounded down to a multiple of 32,
/// plus 64 (the same for smooth and plain glyphs).
std::int32_t glyph_cell_side(std::int32_t size);

/// Advance width and height of a rasterised glyph.
struct GlyphMetrics {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

class GlyphStore;  // faces opened per slot and the cache of rasterised cells (text_glyphs.cpp)

/// Everything text rendering keeps for the run; graphics::Graphics holds one.
class TextState {
 public:
  TextState();
  ~TextState();
  TextState(const TextState&) = delete;
  TextState& operator=(const TextState&) = delete;

  devsupport::ErrorReporter* errors = nullptr;  // receives 100010 and 102040 (null: none)
  std::vector<FontFace> fonts;
  std::array<TextStyle, kStyleSlots> styles{};
  std::int32_t current_slot = 0;
  MessageAttributes message;
  /// Rasterised cells are kept and reused; off, every glyph is rasterised again (the
  /// bytes drawn are the same either way).
  bool cache_enabled = true;

  /// Forgets every cached cell.
  void clear_cache();
  /// Closes the opened faces (they are opened again when needed).
  void close_fonts();
  /// Number of cells rasterised by FreeType since start (cache hits do not count).
  std::uint64_t rasterised_count() const;

  std::unique_ptr<GlyphStore> store;
};

/// The text state of the engine (graphics/graphics.cpp).
TextState& text_state(Engine& engine);

// ---- Fonts ---------------------------------------------------------------------------------

/// One installed family as the platform reports it (the font list is built from these).
struct InstalledFamily {
  std::vector<std::string> names;  // UTF-8, first name first
  bool japanese = false;           // the family covers Japanese
  int spacing = -1;                // fontconfig spacing (0 proportional, 90 dual, 100 mono,
                                   // 110 charcell); -1 when the family does not say
};

/// One row of the Windows face table: the name a script may ask for and the installed
/// family that stands in for it.
struct FaceAlias {
  std::string_view windows_name;  // UTF-8
  std::string_view family;        // UTF-8
  std::uint8_t japanese;          // the font-list flags the Windows face has
  std::uint8_t proportional;
};
/// The one table mapping Windows default faces onto installed families.
std::span<const FaceAlias> face_aliases();

/// Builds the font list from the installed families (in the order given: the platform
/// enumerates them sorted by name) and then appends each alias whose family is installed;
/// sets every slot's face by the default-face rule.
void build_font_list(TextState& state, const std::vector<InstalledFamily>& installed);
/// The same from the platform text service (start-up).
void build_font_list(TextState& state);

/// Changes the current slot (0..7; other values are ignored).
void select_style_slot(TextState& state, std::int32_t slot);
/// Sets the current slot's face to font-list index `index` (0-based); false when out of
/// range (the face is unchanged).
bool select_face(TextState& state, std::int32_t index);
/// Sets the current slot's face to the face named `name_cp932` (a listed name, an alias or
/// any of a family's other names); false when unknown (the face is unchanged).
bool select_face_by_name(TextState& state, std::string_view name_cp932);
/// Index of the face named `name_cp932`, -1 when unknown.
std::int32_t find_face(const TextState& state, std::string_view name_cp932);

// ---- Glyphs --------------------------------------------------------------------------------

/// Renders one character (1 or 2 Shift-JIS bytes) with the current slot's face into a cell
/// at (0, 0) and measures it. Returns the cell (owned by the state, valid until the next
/// rasterisation or cache clear) and fills `metrics`; null after a report (100010 cell,
/// 102040 font), with metrics 0 x 0. Invalid characters (a lone lead byte, no such
/// character) render as the face's missing-glyph box.
const GlyphBits* rasterize_glyph(TextState& state, std::string_view character, std::int32_t size,
                                 std::int32_t line_height, std::uint8_t bold, std::uint8_t smooth,
                                 GlyphMetrics& metrics);

/// How one glyph is drawn.
struct GlyphPaint {
  std::int32_t colour1 = 0xFFFFFF;  // 0xRRGGBB (higher bits ignored)
  std::int32_t colour2 = 0xFFFFFF;
  std::uint8_t style1 = 1;  // gradient direction
  std::uint8_t style2 = 0;  // orientation
  std::uint8_t style3 = 0;  // drawing mode
  std::int32_t size = 20;
  std::int32_t line_height = 20;
  std::uint8_t smooth = 1;
  std::int32_t edge = 0;  // 0 once, 1..10 nine copies, 11+ three copies
  std::int64_t x = 0, y = 0;
};

/// Draws a given 1-bit cell into a layer's pixels by `paint` (the glyph box is size x line
/// height; smooth reads the cell as 4 x 4 blocks). Pixels beyond the layer are not written.
/// The layer's has-alpha becomes 1. Returns true when any pixel was written.
bool draw_cell(const GlyphBits& cell, const GlyphPaint& paint, Layer& layer);

/// Rasterises `character` (1 or 2 Shift-JIS bytes) and draws it into `layer` at (x, y);
/// returns its advance width (0 when nothing could be rasterised). When `node` is given
/// and a pixel was written, `mark_changed` runs on it.
std::int32_t draw_glyph(TextState& state, std::string_view character, std::int32_t colour1,
                        std::int32_t colour2, std::uint8_t style1, std::uint8_t style2,
                        std::uint8_t style3, std::int32_t size, std::int32_t line_height,
                        std::uint8_t bold, std::uint8_t smooth, std::int32_t edge, std::int64_t x,
                        std::int64_t y, Layer& layer, LayerNode* node = nullptr);

// ---- Line breaking -------------------------------------------------------------------------

/// What the message drawing step does with the character it asked about.
enum class BreakAction {
  Draw,         // draw it at the returned (x, y) (maybe the start of a new line); result 0
  DrawPair,     // "！" followed by "？": draw both at (x, y) one after the other and advance
                // past both positions; result -1
  DrawHanging,  // a character that may not begin a line: draw it at (x, y), past the
                // right edge; result -1
  End,          // the text reached the bottom: skip the rest of the stream; result -1
};

struct LineBreak {
  int result = 0;  // 0 draw here, -1 the line was broken or the text ended
  BreakAction action = BreakAction::Draw;
  std::int32_t x = 0, y = 0;  // the drawing position to use (and keep)
};

/// The line-breaking check run before every character of the message stream. A pure
/// function of the layer's width `w` and height `h`, the drawing position (`x`, `y`), the
/// character's advance `advance`, the line height `line_height`, the character and the
/// next one (each 1 or 2 Shift-JIS bytes; `next` empty at the end of the text) and the
/// height of the line that a new line would start (`next_line_height`).
LineBreak break_line(std::int32_t w, std::int32_t h, std::int32_t x, std::int32_t y, std::int32_t advance,
                     std::int32_t line_height, std::string_view character, std::string_view next,
                     std::int32_t next_line_height);

// ---- Commands ------------------------------------------------------------------------------

/// TEXTSTYLE (27) and TEXTINFO (28).
std::span<const script::CommandBinding> text_command_bindings();

}  // namespace tr::graphics
