// The layer commands. Each handler evaluates its arguments first, then reads them by id
// (the numbers of the command definitions) and acts on the layer tree.

#include "graphics/layer_commands.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "core/sjis.h"
#include "devsupport/errors.h"
#include "graphics/compose.h"
#include "graphics/emote.h"
#include "graphics/graphics.h"
#include "graphics/image_load.h"
#include "graphics/layer_rules.h"
#include "script/command_table.h"
#include "script/commands.h"

namespace tr::graphics {

namespace {

using i64 = std::int64_t;
constexpr i64 kMax = std::numeric_limits<i64>::max();

// Multiplies through unsigned 64-bit so an overflowing product wraps instead of being undefined;
// it keeps x100 and y100 in step with x and y, e.g. x = 7 gives x100 = 700.
i64 wrap_mul(i64 a, i64 b) { return static_cast<i64>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b)); }

using sjis::cp932;  // core/sjis.h

bool given(const Engine& e, int id) { return script::arg_given(e, id); }
i64 value(const Engine& e, int id) { return script::arg_int(e, id); }
int op_of(const Engine& e, int id) { return script::arg_operator(e, id); }

// Applies the argument's operator to the current value with wrapping arithmetic: 1 adds, 2
// subtracts, 3 multiplies, 4 divides (a zero divisor keeps the current value), and any other
// operator assigns the argument.
i64 plain(const Engine& e, int id, i64 current) { return apply_plain(current, value(e, id), op_of(e, id)); }
// Like plain, but the four arithmetic operators saturate and then clamp to [lo, hi], e.g. current
// 200 plus 100 with hi 256 gives 256.
i64 bounded(const Engine& e, int id, i64 current, i64 lo, i64 hi) {
  return apply_bounded(current, value(e, id), op_of(e, id), lo, hi);
}

// Name building of commands 1, 3 and 4: argument 0, with argument 1 as a "." suffix.
// A suffixed name always addresses a layer. Error: already reported.
LayerKind build_name(Engine& e, int name_id, int suffix_id, std::string& path) {
  std::string name(script::arg_text(e, name_id));
  const bool suffixed = given(e, suffix_id);
  if (suffixed) {
    // Appended piece by piece: GCC 12's -Wrestrict misfires on `"." + std::to_string(...)`
    // appended to a string in optimised builds.
    name += '.';
    name += std::to_string(value(e, suffix_id));
  }
  // The resolver writes the full layer path into `path`; the returned kind tells a layer from a
  // set or an already reported error.
  LayerKind kind = resolve_layer_path(*graphics_of(e), name, path);
  if (kind != LayerKind::Error && suffixed) kind = LayerKind::Layer;
  return kind;
}

// Old or new area of a node in its parent (and wherever its record is shown as well).
void mark_area(Graphics& g, LayerNode* node, bool is_set) {
  // A set marks only its own chain; a layer's record may be shared by several nodes (argument 34
  // of LAYER), so its area is marked through mark_changed_everywhere.
  if (is_set) mark_self_and_ancestors(node);
  else mark_changed_everywhere(g, node);
}

// Loads an image file into a layer record: the layer keeps its new size when the file's
// size was read, and is left without pixels on failure.
int load_into(Engine& e, Layer& l, std::string_view file) {
  Graphics& g = *graphics_of(e);
  ImageLoad load;
  LoadOptions options;
  // The loader receives the layer's current saturation, which is why LAYER applies argument 27
  // before loading.
  options.saturation = static_cast<int>(l.gpu.saturation);
  options.render_workers = g.band_count();
  // The unique_ptr owns the target while `options` holds only its raw pointer, so it must outlive
  // the load_image call.
  const std::unique_ptr<AnimationTarget> animation = animation_target(g, l);
  options.animation = animation.get();
  // The old buffer goes to the loader; the layer holds no pixels until the result is moved back,
  // or the buffer is emptied on failure.
  load.image.pixels = std::move(l.pixels);
  const int r = load_image(e, file, load, options);
  // On failure the pixels and GIF frames are dropped, and the size is taken only when the loader
  // read a positive width and height.
  if (r != 0) {
    l.pixels = PixelBuffer{};
    l.gif_frames.reset();
    if (load.image.width > 0 && load.image.height > 0) {
      l.width = load.image.width;
      l.height = load.image.height;
    }
    // Raises the engine's quit flag before returning -1.
    quit_flag(e) = 1;
    return -1;
  }
  l.pixels = std::move(load.image.pixels);
  l.width = load.image.width;
  l.height = load.image.height;
  l.has_alpha = load.image.has_alpha ? 1 : 0;
  l.source_file = load.source_name;
  l.gif_frames = std::move(load.image.gif);
  // The load time is recorded only when the loader timed the load.
  if (load.timed) g.last_image_load_time = load.load_time;
  // An animation load marks the layer as kind 2; a plain image on a kind-2 layer calls the release
  // hook only when both a player and the hook exist.
  if (load.animation) {
    l.gpu.kind = 2;
  } else if (l.gpu.kind == 2) {
    // A plain image ends the layer's life as an animation sprite: it is composed again.
    if (l.gpu.player && graphics_of(e)->release_player) graphics_of(e)->release_player(l);
    l.gpu.kind = 0;
  }
  return 0;
}

// Re-framing a loaded image: a new buffer of the new size in opaque black with the
// top-left overlap of the old picture.
bool reframe(Graphics& g, Layer& l, std::int32_t w, std::int32_t h, std::string_view name) {
  // The old buffer is moved out first so allocate_pixels can give the layer a fresh one while the
  // old picture stays readable for the copy.
  PixelBuffer old = std::move(l.pixels);
  if (!allocate_pixels(g, l, w, h, name)) return false;
  kernels::scalar_routines().fill32(l.pixels.data.get(), static_cast<std::size_t>(w) * h * 4, 0xFF000000u);
  if (!old.empty()) {
    // Only the overlap is copied: an old 640x480 picture reframed to 800x400 copies 640 pixels of
    // each of the first 400 rows.
    const std::int32_t cw = std::min(w, old.width), ch = std::min(h, old.height);
    for (std::int32_t y = 0; y < ch; ++y) std::memcpy(l.pixels.row(y), old.row(y), static_cast<std::size_t>(cw) * 4);
  }
  l.width = w;
  l.height = h;
  return true;
}

// Compares after casting to the field's type, so a value that narrows to the stored one counts as
// unchanged; true only on a real change, which feeds the caller's `changed`.
template <class T>
bool set_if_changed(T& field, i64 v) {
  const T nv = static_cast<T>(v);
  if (field == nv) return false;
  field = nv;
  return true;
}

}  // namespace

// ---- NOP0, NOP7: the argument check only ----

int nop0_command(Engine& e) { return script::evaluate_arguments(e, script::kCmdNop0) < 0 ? -1 : 0; }
// Like NOP0: the arguments are evaluated and checked, and nothing else happens.
int nop7_command(Engine& e) { return script::evaluate_arguments(e, script::kCmdNop7) < 0 ? -1 : 0; }

// ---- LAYER ----

int layer_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdLayer) < 0) return -1;
  Graphics& g = *graphics_of(e);
  std::string path;
  const LayerKind kind = build_name(e, 0, 1, path);
  if (kind == LayerKind::Error) return -1;
  const bool is_set = kind == LayerKind::Set;
  bool reported = false;
  // With is_set the lookup searches sets. `reported` is set only when the lookup itself failed; a
  // null node just means that no such layer exists yet.
  LayerNode* node = find_layer(g, path, is_set ? 1 : 0, &reported);
  if (reported) return -1;

  // Arguments 7 and 8 are width and height, read by both the set path and the layer-resize path.
  const bool has_w = given(e, 7), has_h = given(e, 8);
  bool changed = false;

  // Order key: at least 1; a new node starts from 1.
  i64 key = 1;
  // For an existing node the operator works on its key and the result is floored at 1, e.g. key 3
  // minus 5 gives 1.
  if (given(e, 6)) {
    key = apply_at_least(node ? node->order_key : 1, value(e, 6), op_of(e, 6), 1);
    if (node) {
      // An existing node is reordered at once; a new node gets `key` when it is created below.
      reorder(node, key);
      changed = true;
    }
  }

  if (!node) {
    if (!is_set) {
      // A missing layer named without an image (33) or source (34) is skipped silently, unless
      // LAYER warnings are on, in which case it is reported with its path.
      if (!given(e, 33) && !given(e, 34)) {
        if (warnings_on(e, script::kCmdLayer)) {
          errors_of(e).report_script_fmt(101230, true, std::string_view(path));
          return -1;
        }
        return 0;
      }
      // A new layer cannot be created without an order key.
      if (!given(e, 6)) {
        errors_of(e).report_script_fmt(100240, true);
        return -1;
      }
      Layer* shared = nullptr;
      // When an image file is given, the source layer is not used; the file is loaded further
      // down.
      if (!given(e, 33)) {
        // A node made from a source layer shares its record: position, pixels and
        // every property.
        std::string source;
        if (resolve_layer_path(g, script::arg_text(e, 34), source) == LayerKind::Error) return -1;
        LayerNode* src = find_layer(g, source, 0, &reported);
        if (reported) return -1;
        if (!src || !src->layer) {
          errors_of(e).report_script_fmt(101250, true, std::string_view(source));
          return -1;
        }
        shared = src->layer;
      }
      // A null `shared` gives the node a record of its own.
      node = create_layer_node(g, path, key, false, shared);
      if (!node) return -1;
    } else {
      // Sets take neither an image file nor a source layer.
      if (given(e, 33) || given(e, 34)) {
        errors_of(e).report_script_fmt(101280, true);
        return -1;
      }
      // A new set is made only with a key and both sizes; without them, or with a size of zero or
      // less, the command returns 0 and does nothing.
      if (!given(e, 6) || !has_w || !has_h) return 0;
      const i64 w = value(e, 7), h = value(e, 8);
      if (w <= 0 || h <= 0) return 0;  // a canvas needs a positive size
      // kMax >> 33 is 2^30 - 1 = 1073741823, so the capped size always fits in int32_t.
      node = create_layer_set(g, path, static_cast<std::int32_t>(std::min<i64>(w, kMax >> 33)),
                              static_cast<std::int32_t>(std::min<i64>(h, kMax >> 33)), key);
      if (!node) return -1;
    }
  }
  // From here the node exists, whether it was found or just created.
  Layer& l = *node->layer;

  if (given(e, 27)) changed |= set_if_changed(l.gpu.saturation, bounded(e, 27, l.gpu.saturation, 0, 256));

  // This check covers existing sets; a new set with argument 33 was already rejected above.
  if (given(e, 33)) {
    if (is_set) {
      errors_of(e).report_script_fmt(101280, true);
      return -1;
    }
    // The old area is marked before loading, because the load can change the layer's size.
    mark_changed_everywhere(g, node);
    if (load_into(e, l, script::arg_text(e, 33)) != 0) return -1;
    changed = true;
  }

  // Argument 35 is ignored for sets. A missing mask, or a mask sharing the same record, is skipped
  // without error.
  if (given(e, 35) && !is_set) {
    std::string mask_path;
    if (resolve_layer_path(g, script::arg_text(e, 35), mask_path) == LayerKind::Error) return -1;
    LayerNode* mask = find_layer(g, mask_path, 0, &reported);
    if (reported) return -1;
    if (mask && mask->layer && mask->layer != &l) {
      const Layer& m = *mask->layer;
      // Sizes must match exactly: a message box is shown, the quit flag is raised, and -1 is
      // returned.
      if (m.width != l.width || m.height != l.height) {
        errors_of(e).message_box(nullptr, cp932("レイヤ画像とマスクレイヤ画像のサイズが異なります。"));
        quit_flag(e) = 1;
        return -1;
      }
      if (!l.pixels.empty() && !m.pixels.empty()) {
        const std::size_t n = static_cast<std::size_t>(l.width) * l.height;
        const std::uint8_t* s = m.pixels.data.get();
        std::uint8_t* d = l.pixels.data.get();
        // Byte 0 of each mask pixel becomes the alpha byte (offset 3) of the layer pixel, e.g.
        // pixel 2 copies mask byte 8 into layer byte 11.
        for (std::size_t i = 0; i < n; ++i) d[i * 4 + 3] = s[i * 4];
      }
      // has_alpha is set even when either buffer is empty and nothing was copied.
      l.has_alpha = 1;
      changed = true;  // the picture changed: it must be redrawn
    }
  }

  if (given(e, 38)) {
    std::string rule(script::arg_text(e, 38));
    if (given(e, 39)) {
      rule += '.';  // piece by piece, as in build_name (GCC 12 -Wrestrict)
      rule += std::to_string(value(e, 39));
    }
    // Truncated to 260 bytes before the comparison, so giving the same over-long name again counts
    // as unchanged.
    if (rule.size() > 260) rule.resize(260);
    if (rule != l.rule_layer_name) {
      l.rule_layer_name = std::move(rule);
      changed = true;
    }
  }

  // Visibility and alpha take effect at the next layer-tree update.
  if (given(e, 2)) {
    // Only the low byte of the argument is kept.
    l.pending_visible = static_cast<std::uint8_t>(value(e, 2) & 0xFF);
    l.pending_visible_set = true;
  }
  if (given(e, 3)) {
    // The operator works on the current alpha, not on a pending one: with alpha 100, two "+50"
    // calls before an update leave 150 pending, not 200.
    l.pending_alpha = static_cast<std::uint16_t>(bounded(e, 3, l.alpha, 0, 256));
    l.pending_alpha_set = true;
  }

  // Position: X, X x 100, Y, Y x 100, in this order; the partner value follows.
  struct Axis { int id; bool hundredths; i64* pos; i64* pos100; };
  // X and X x 100 both write x: with X = 3 and X x 100 = 450 (assigned), x ends at 4 and x100 at
  // 450.
  const Axis axes[] = {{4, false, &l.x, &l.x100}, {15, true, &l.x, &l.x100},
                       {5, false, &l.y, &l.y100}, {16, true, &l.y, &l.y100}};
  for (const Axis& a : axes) {
    if (!given(e, a.id)) continue;
    i64& field = a.hundredths ? *a.pos100 : *a.pos;
    const i64 nv = plain(e, a.id, field);
    // An unchanged value skips both the marking and the update of the partner value.
    if (nv == field) continue;
    // The old area is marked before the position moves.
    mark_area(g, node, is_set);
    field = nv;
    // The whole-pixel value comes from truncating division: 250 gives 2 and -250 gives -2.
    if (a.hundredths) *a.pos = *a.pos100 / 100;
    else *a.pos100 = wrap_mul(*a.pos, 100);
    changed = true;
  }

  // A set resizes in place: the buffer is allocated again, the tree is updated, and the set is
  // composed into its new buffer; a size of zero or less changes the fields but nothing else.
  if (is_set && (has_w || has_h)) {
    if (has_w) l.width = static_cast<std::int32_t>(plain(e, 7, l.width));
    if (has_h) l.height = static_cast<std::int32_t>(plain(e, 8, l.height));
    if (l.width > 0 && l.height > 0) {
      mark_whole_canvas(l);
      if (!allocate_pixels(g, l, l.width, l.height, node->name)) return -1;
      mark_self_and_ancestors(node);
      update_layer_tree(g);
      if (compose_set(g, node, true) != 0) return -1;
    }
  } else if (!is_set && (has_w || has_h)) {
    // A layer can be resized only together with an image file (33), and only with both sizes
    // given.
    if (!given(e, 33)) {
      errors_of(e).report_script_fmt(100244, true);
      return -1;
    }
    if (!has_w || !has_h) {
      errors_of(e).report_script_fmt(100243, true);
      return -1;
    }
    // The new size applies the operators to the current size, which is already the freshly loaded
    // image's size.
    const i64 w = plain(e, 7, l.width), h = plain(e, 8, l.height);
    mark_changed_everywhere(g, node);
    // The range check makes the int32_t casts below exact.
    if (w <= 0 || h <= 0 || w > std::numeric_limits<std::int32_t>::max() ||
        h > std::numeric_limits<std::int32_t>::max()) {
      // No buffer of that size can exist: the same failure as a refused allocation.
      errors_of(e).report_script_fmt(104030, true, std::string_view(node->name), w, h);
      return -1;
    }
    // The loaded image is kept in the top-left corner of the new black frame.
    if (!reframe(g, l, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), node->name)) return -1;
    mark_changed_everywhere(g, node);
    changed = true;
  }

  if (given(e, 37)) changed |= set_if_changed(l.rule_progress, bounded(e, 37, l.rule_progress, 0, 256));
  if (given(e, 40)) changed |= set_if_changed(l.rule_sharpness, value(e, 40));
  if (given(e, 41)) changed |= set_if_changed(l.blend_mode, value(e, 41) & 0xFF);

  // GPU-sprite and animation properties: stored here, given meaning by the GPU side.
  GpuProperties& gp = l.gpu;
  // Stored one lower than given: a script value of 1 is stored as 0.
  if (given(e, 11)) changed |= set_if_changed(gp.texture_group, value(e, 11) - 1);
  // Argument 12 equal to 1 promotes a kind-0 layer to kind 1 (an animation sprite keeps kind 2),
  // then calls the sprite hook if one is set.
  if (given(e, 12) && value(e, 12) == 1 && g.second_gpu_switch) {
    if (gp.kind == 0) gp.kind = 1;
    if (g.make_gpu_sprite) g.make_gpu_sprite(l);
    changed = true;
  }
  // A value of 1 makes this node the capture layer; any other value clears it.
  if (given(e, 13) && g.set_capture_layer) {
    g.set_capture_layer(value(e, 13) == 1 ? node : nullptr);
    changed = true;
  }
  if (given(e, 17)) changed |= set_if_changed(gp.zoom_x, plain(e, 17, gp.zoom_x));
  if (given(e, 18)) changed |= set_if_changed(gp.zoom_y, plain(e, 18, gp.zoom_y));
  for (int k = 0; k < 3; ++k) {
    if (!given(e, 19 + k)) continue;
    // The angle goes through i64 so the operators work on integers; a fractional part of the
    // stored float is dropped before the operator is applied.
    const float nv = static_cast<float>(plain(e, 19 + k, static_cast<i64>(gp.angles[static_cast<std::size_t>(k)])));
    if (nv != gp.angles[static_cast<std::size_t>(k)]) {
      gp.angles[static_cast<std::size_t>(k)] = nv;
      changed = true;
    }
  }
  if (given(e, 22)) changed |= set_if_changed(gp.center_x, plain(e, 22, gp.center_x));
  if (given(e, 23)) changed |= set_if_changed(gp.center_y, plain(e, 23, gp.center_y));
  if (given(e, 24)) changed |= set_if_changed(gp.offset_p, plain(e, 24, gp.offset_p));
  if (given(e, 25)) changed |= set_if_changed(gp.offset_q, plain(e, 25, gp.offset_q));
  if (given(e, 26)) changed |= set_if_changed(gp.script_value, plain(e, 26, gp.script_value));
  // Bounded to 0 through 0x1000000 inclusive.
  if (given(e, 28)) changed |= set_if_changed(gp.background, bounded(e, 28, gp.background, 0, 0x1000000));
  if (given(e, 29)) changed |= set_if_changed(gp.kept_byte, value(e, 29) & 0xFF);
  if (given(e, 30)) {
    std::string tex(script::arg_text(e, 30));
    if (tex.size() > 260) tex.resize(260);
    if (tex != gp.second_texture) {
      gp.second_texture = std::move(tex);
      changed = true;
    }
  }
  if (given(e, 31)) changed |= set_if_changed(gp.crossfade, bounded(e, 31, gp.crossfade, 0, 256));
  if (given(e, 32)) changed |= set_if_changed(gp.shrink_flag, bounded(e, 32, gp.shrink_flag, 0, 1));
  // The scene is drawn immediately; this alone does not set `changed`.
  if (given(e, 14) && g.second_gpu_switch && g.draw_gpu_scene) g.draw_gpu_scene();
  // Script values are stored without setting `changed`, so they cause no redraw.
  if (given(e, 43)) l.script_values[0] = plain(e, 43, l.script_values[0]);
  if (given(e, 44)) l.script_values[1] = plain(e, 44, l.script_values[1]);

  // Every recorded change sets the GPU redraw flag and marks the node's area wherever its record
  // is shown.
  if (changed) {
    g.gpu_redraw = true;
    mark_changed_everywhere(g, node);
  }
  return 0;
}

// ---- LAYERDEL ----

int layerdel_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdLayerDel) < 0) return -1;
  Graphics& g = *graphics_of(e);
  std::string path;
  const LayerKind kind = build_name(e, 0, 1, path);
  if (kind == LayerKind::Error) return -1;
  bool reported = false;
  LayerNode* node = find_layer(g, path, kind == LayerKind::Set ? 1 : 0, &reported);
  if (reported) return -1;
  // Deleting a layer that does not exist is not an error.
  if (!node || !node->layer) return 0;
  // The area is marked before the node disappears, so the place it covered is redrawn.
  mark_changed(node);
  // For a set the subtree goes first, then the set node itself.
  if (kind == LayerKind::Set) delete_subtree(g, node);
  delete_node(g, node);
  return 0;
}

// ---- LAYERINFO ----

namespace {

// Argument 30 receives the result; 31 and 32 are point coordinates, and 31 also chooses the edge.
constexpr int kOut = 30, kPx = 31, kPy = 32;

// Pixel of a layer at (x, y) of its own buffer, or none.
const std::uint8_t* pixel_at(const Layer& l, i64 x, i64 y) {
  // Checked against the buffer's own size, not the layer's width and height.
  if (l.pixels.empty() || x < 0 || y < 0 || x >= l.pixels.width || y >= l.pixels.height) return nullptr;
  return l.pixels.row(static_cast<std::int32_t>(y)) + x * 4;
}

// Bytes 0, 1 and 2 are packed with byte 0 lowest, e.g. 10, 20, 30 gives 1971210; alpha is left
// out.
i64 colour_of(const std::uint8_t* p) { return p[0] + 256 * p[1] + 65536 * p[2]; }

i64 screen_point_query(Engine& e, const LayerNode* node, int selector) {
  Graphics& g = *graphics_of(e);
  // The selector argument's value picks the screen, clamped to 0 through 3; the point defaults to
  // the mouse position unless 31 or 32 override it.
  const int screen = static_cast<int>(std::clamp<i64>(value(e, selector), 0, 3));
  i64 px = 0, py = 0;
  if (g.mouse_position) g.mouse_position(screen, px, py);
  if (given(e, kPx)) px = value(e, kPx);
  if (given(e, kPy)) py = value(e, kPy);
  i64 sw = 0, sh = 0;
  if (g.screen_size) {
    g.screen_size(screen, sw, sh);
  } else if (const LayerNode* root = g.screens[static_cast<std::size_t>(screen)].root) {
    sw = root->layer->width;
    sh = root->layer->height;
  }
  // A point outside the screen, or a screen of unknown size (0 x 0), gives -1.
  if (px < 0 || py < 0 || px >= sw || py >= sh) return -1;
  i64 ax, ay;
  // The screen point is turned into a buffer coordinate by subtracting the node's absolute
  // position.
  absolute_position(node, ax, ay);
  const std::uint8_t* p = pixel_at(*node->layer, px - ax, py - ay);
  if (!p) return -1;
  switch (selector) {
    case 23: return colour_of(p);
    case 24: return p[3];
    default: {
      // Selector 25 packs all four bytes and returns them signed, so an alpha of 128 or more gives
      // a negative result.
      const std::uint32_t v = static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
                              static_cast<std::uint32_t>(p[1]) << 8 | p[0];
      return static_cast<std::int32_t>(v);
    }
  }
}

// Scans every pixel with nonzero alpha: if only (5,2) and (9,7) are opaque, top is 2, bottom 7,
// left 5 and right 9. A choice outside 1 to 4 gives 0; no opaque pixel gives -1.
i64 edge_query(Engine& e, const Layer& l) {
  const i64 which = value(e, kPx);
  if (which < 1 || which > 4) return 0;
  i64 top = -1, bottom = -1, left = -1, right = -1;
  for (std::int32_t y = 0; !l.pixels.empty() && y < l.pixels.height; ++y) {
    const std::uint8_t* row = l.pixels.row(y);
    for (std::int32_t x = 0; x < l.pixels.width; ++x) {
      if (row[x * 4 + 3] == 0) continue;
      if (top < 0) top = y;
      bottom = y;
      if (left < 0 || x < left) left = x;
      if (x > right) right = x;
    }
  }
  if (top < 0) return -1;
  switch (which) {
    case 1: return top;
    case 2: return bottom;
    case 3: return left;
    default: return right;
  }
}

}  // namespace

int layerinfo_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdLayerInfo) < 0) return -1;
  Graphics& g = *graphics_of(e);
  std::string path;
  const LayerKind kind = build_name(e, 0, 1, path);
  if (kind == LayerKind::Error) return -1;
  bool reported = false;
  LayerNode* node = find_layer(g, path, kind == LayerKind::Set ? 1 : 0, &reported);
  if (reported) return -1;
  // Without a layer, a text variable receives an empty string and any other variable receives 0.
  if (!node || !node->layer) {
    if (script::arg_var_type(e, kOut) == 3) return script::store_text(e, kOut, "") < 0 ? -1 : 0;
    return script::store_int(e, kOut, 0) < 0 ? -1 : 0;
  }
  const Layer& l = *node->layer;
  const GpuProperties& gp = l.gpu;
  // The first selector given in this order decides.
  static constexpr int kOrder[] = {2, 3, 4, 9, 10, 11, 5, 6, 7, 12, 13, 14, 15, 16, 17,
                                   18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
  int selector = 0;
  for (int id : kOrder) {
    if (given(e, id)) {
      selector = id;
      break;
    }
  }
  i64 result = 0;
  switch (selector) {
    case 0: result = 0; break;
    // Selector 2 only confirms that the layer exists.
    case 2: result = 1; break;
    case 3: result = l.visible; break;
    case 4: result = l.alpha; break;
    case 9: result = l.rule_progress; break;
    case 10: return script::store_text(e, kOut, l.rule_layer_name) < 0 ? -1 : 0;
    case 11: result = l.rule_sharpness; break;
    case 5: result = l.x; break;
    case 6: result = l.y; break;
    case 7: result = node->order_key; break;
    case 12: result = l.blend_mode; break;
    case 13: result = l.width; break;
    case 14: result = l.height; break;
    case 15: result = l.x100; break;
    case 16: result = l.y100; break;
    case 17: result = gp.zoom_x; break;
    case 18: result = gp.zoom_y; break;
    case 19: result = gp.offset_p; break;
    case 20: result = gp.offset_q; break;
    case 21: result = gp.script_value; break;
    case 22: result = gp.kind; break;
    case 23:
    case 24:
    case 25: result = screen_point_query(e, node, selector); break;
    case 26: {
      // Selector 26 reads buffer coordinates directly, without any screen conversion, and needs
      // both of them.
      if (!given(e, kPx) || !given(e, kPy)) {
        errors_of(e).report_script_fmt(101295, true);
        return -1;
      }
      const std::uint8_t* p = pixel_at(l, value(e, kPx), value(e, kPy));
      result = p ? colour_of(p) : -1;
      break;
    }
    case 27: result = edge_query(e, l); break;
    case 28: result = l.script_values[0]; break;
    case 29: result = l.script_values[1]; break;
    default: break;
  }
  return script::store_int(e, kOut, result) < 0 ? -1 : 0;
}

namespace {

// System variable 128, the current layer directory: scripts read it and replace it. It
// holds up to 255 bytes; a longer text is cut before the character that would pass them.
void layer_dir_get(Engine& e, int, std::int64_t, std::string& out) { out = graphics_of(e)->current_dir; }

int layer_dir_set(Engine& e, int, std::int64_t, const script::SysValue& value, int) {
  // Only a text value (kind 3) is accepted; any other value is reported as an error.
  if (value.kind != 3) {
    errors_of(e).report_script_fmt(101140, true);
    return -1;
  }
  const std::string_view text = value.text;
  std::size_t keep = 0;
  while (keep < text.size() && keep + sjis::char_length(text, keep) <= 255) keep += sjis::char_length(text, keep);
  graphics_of(e)->current_dir.assign(text.substr(0, keep));
  return 0;
}

}  // namespace

std::span<const script::CommandBinding> command_bindings() {
  // Static storage, so the returned span stays valid after the call.
  static constexpr script::CommandBinding kBindings[] = {
      {script::kCmdNop0, &nop0_command},
      {script::kCmdLayer, &layer_command},
      {script::kCmdLayerDel, &layerdel_command},
      {script::kCmdLayerInfo, &layerinfo_command},
      {script::kCmdNop7, &nop7_command},
  };
  return kBindings;
}

void install_layer_variables(Engine& engine) {
  // Variable 128 gets both a text getter and a setter, so scripts can read and replace the
  // directory.
  script::set_sysvar_text_getter(engine, 128, &layer_dir_get);
  script::set_sysvar_setter(engine, 128, &layer_dir_set);
}

}  // namespace tr::graphics
