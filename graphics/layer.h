#pragma once
// The layer tree "W0": `Layer` records hanging under `NamedNode`s, the path rules that
// scripts use to name them, creation and deletion, and the change marking that tells
// composition which rectangles to redraw.
//
// Coordinates are 64-bit and rectangles are inclusive (left, top, right, bottom), the way
// scripts see them. A record may hang under several nodes (a layer made from a source
// layer shares its record), so records are reference counted by hand: the count is part
// of what scripts can observe (deleting one name keeps the picture of the other).

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "core/named_tree.h"
#include "graphics/pixel_buffer.h"

namespace tr::graphics {

class Graphics;
struct FrameFile;
struct GifAnimation;

/// Inclusive rectangle. The empty rectangle has left > right; merging into it with
/// minimum/maximum then gives the merged rectangle exactly.
struct Rect {
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;

  static constexpr Rect empty_rect() {
    // Far enough from every real coordinate, near enough to 0 that width and height
    // arithmetic on it cannot overflow.
    return Rect{std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(),
                std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min()};
  }
  bool empty() const { return left > right || top > bottom; }
  std::int64_t width() const { return empty() ? 0 : right - left + 1; }
  std::int64_t height() const { return empty() ? 0 : bottom - top + 1; }
  void merge(const Rect& r) {
    if (r.left < left) left = r.left;
    if (r.top < top) top = r.top;
    if (r.right > right) right = r.right;
    if (r.bottom > bottom) bottom = r.bottom;
  }
  bool operator==(const Rect&) const = default;
};

/// GPU-sprite and animation properties. Composition only reads `kind` (a GPU sprite is not
/// drawn on the CPU); presentation and the animation player give the rest their meaning.
struct GpuProperties {
  std::uint8_t kind = 0;             // 0 none, 1 texture sprite, 2 animation-driver sprite
  std::int64_t texture_group = 0;    // command 1 argument 11 (the value - 1)
  std::int64_t zoom_x = 10000;       // hundredths of a percent
  std::int64_t zoom_y = 10000;
  std::array<float, 3> angles{};     // hundredths of a degree
  std::int64_t center_x = 0;         // rotation centre, hundredths of a pixel
  std::int64_t center_y = 0;
  std::int64_t offset_p = 0;         // animation position offsets
  std::int64_t offset_q = 0;
  std::int64_t script_value = 0;     // command 1 argument 26
  std::int64_t saturation = 128;     // 0..256, 128 = unchanged
  std::int64_t background = 0x808080;
  std::uint8_t kept_byte = 0;        // command 1 argument 29
  std::string second_texture;        // command 1 argument 30
  std::int64_t crossfade = 0;        // 0..256
  std::int64_t shrink_flag = 0;      // 0..1, read by the resizing of the image command
  std::array<float, 3> reals{1.0f, 1.0f, 1.0f};
  std::uint8_t extra_byte = 1;
  void* tiles = nullptr;             // owned by the GPU side; released through its hook
  void* player = nullptr;            // animation player handle
};

/// What a layer keeps for its animation player (EMOTE): the last values sent, the
/// timelines played, and the driver variables captured across a device reset.
struct AnimationFields {
  std::array<float, 3> settings{};   // EMOTE arguments 5, 6, 7, each 0..1
  std::uint8_t flag = 0;             // EMOTE argument 2, 0 or 1
  std::string main_timeline;         // empty: none (at most 511 bytes)
  std::string blended_timeline;
  float blend_ratio = 0.0f;
  std::string captured;              // variables text, only across a device reset
  bool has_captured = false;
};

/// One image or layer-set canvas. Created with the initial values below; `ref_count`
/// nodes hold it.
struct Layer {
  std::uint8_t is_screen_root = 0;   // a screen shows this record's node
  std::uint8_t message_layer = 0;    // the message window's text layer
  std::int32_t dirty_count = 0;      // rectangles merged this frame; 0 = dirty empty
  Rect update = Rect::empty_rect();  // changed since the last presentation
  Rect dirty{};                      // to recompose (valid while dirty_count > 0)
  std::uint8_t needs_compose = 0;
  std::uint8_t whole_area = 0;       // next composition declares the whole canvas updated
  std::uint8_t changed = 0;          // something in this set changed; presentation reads it
  std::uint8_t drawn = 0;            // this layer was drawn into its parent
  std::string rule_layer_name;       // resolved at every composition
  std::int64_t ref_count = 1;
  std::array<std::int64_t, 2> script_values{};  // command 1 arguments 43 and 44
  std::int64_t x = 0, y = 0;         // top-left in the parent's canvas
  std::int32_t width = 1, height = 1;
  std::uint16_t alpha = 256;         // 0..256
  std::uint16_t rule_progress = 256; // 0..256
  std::uint16_t rule_sharpness = 0;  // 0..256
  std::uint8_t has_alpha = 0;
  std::uint8_t blend_mode = 0;       // 0..18
  std::uint8_t visible = 1;
  std::uint8_t pending_visible = 0;
  bool pending_visible_set = false;
  std::uint16_t pending_alpha = 0;
  bool pending_alpha_set = false;
  PixelBuffer pixels;                // empty: the layer is skipped by composition
  std::string source_file;           // image file last loaded (reloaded after a GPU reset)
  GpuProperties gpu;
  std::int64_t x100 = 0, y100 = 0;   // position in hundredths of a pixel
  AnimationFields animation;         // meaningful while gpu.player is set
  // The frame file attached by LAYERFRAME (freed with the record or by LAYERFRAMEDEL).
  std::shared_ptr<FrameFile> frame_file;
  // Every image of the GIF file last loaded into the layer (null for other formats).
  std::shared_ptr<const GifAnimation> gif_frames;

  /// The rectangle the record covers in its parent's canvas.
  Rect rect() const { return Rect{x, y, x + width - 1, y + height - 1}; }
  /// The record's own canvas.
  Rect canvas() const { return Rect{0, 0, std::int64_t{width} - 1, std::int64_t{height} - 1}; }
};

/// A node of the layer tree. The tree root has no record; every other node has one.
struct LayerNode : NamedNode {
  Layer* layer = nullptr;
  LayerNode* parent_node() const { return static_cast<LayerNode*>(parent); }
  LayerNode* first() const { return static_cast<LayerNode*>(first_child); }
  LayerNode* last() const { return static_cast<LayerNode*>(last_child); }
  LayerNode* next_node() const { return static_cast<LayerNode*>(next); }
  LayerNode* prev_node() const { return static_cast<LayerNode*>(prev); }
};

/// Result of `resolve_layer_path`.
enum class LayerKind { Layer = 0, Set = 1, Error = -1 };

/// Normalises a script-given layer name against the current layer directory. A space in
/// a component reports 100242 with the full text.
LayerKind resolve_layer_path(Graphics& g, std::string_view name, std::string& out);

/// Looks up a resolved path from the tree root. kind 0 finds only layers, 1 only layer
/// sets, anything else either. A missing intermediate component reports 100230.
/// `reported` (when given) tells whether that report was made.
LayerNode* find_layer(Graphics& g, std::string_view path, int kind, bool* reported = nullptr);

/// Creates a node for `path` (its parent must exist) holding `record` (a fresh record
/// when null; a shared one gains a reference). Null after a report.
LayerNode* create_layer_node(Graphics& g, std::string_view path, std::int64_t key, bool is_set,
                             Layer* record = nullptr);

/// Creates a layer set with a cleared canvas of width x height and marks it for a full
/// composition. Null after a report (the node may exist without pixels when only the
/// canvas failed; see the return of `allocate_canvas`).
LayerNode* create_layer_set(Graphics& g, std::string_view path, std::int32_t width,
                            std::int32_t height, std::int64_t key);

/// Gives a record a zeroed buffer of width x height, enforcing the width limit with its
/// message (then 100010) and reporting 104030 when memory runs out. On failure the record
/// is left without pixels. `name` is used in the message.
bool allocate_pixels(Graphics& g, Layer& layer, std::int32_t width, std::int32_t height,
                     std::string_view name);

/// Unlinks and frees a node; the record dies with its last node.
void delete_node(Graphics& g, LayerNode* node);
/// Deletes every descendant of a set (the caller deletes the set node itself).
void delete_subtree(Graphics& g, LayerNode* set);

/// Records the node's rectangle in the dirty rectangle of every ancestor set.
void mark_changed(LayerNode* node);
/// `mark_changed` for the node and for every other node that shares its record: a
/// record shown under two names must be redrawn in both places.
void mark_changed_everywhere(Graphics& g, LayerNode* node);
/// Marks a set itself and its ancestors for recomposition of their whole canvases.
void mark_self_and_ancestors(LayerNode* node);

/// Applies pending visibility and alpha below `parent` (the tree root when null).
void update_layer_tree(Graphics& g, LayerNode* parent = nullptr);

/// End of frame: clears the per-frame dirty state below `parent` (the tree root when
/// null). A set that was marked but not composed keeps its pending dirty state.
void reset_frame_state(Graphics& g, LayerNode* parent = nullptr);

/// Sum of X and Y over the node and its ancestors below the tree root.
void absolute_position(const LayerNode* node, std::int64_t& x, std::int64_t& y);

}  // namespace tr::graphics
