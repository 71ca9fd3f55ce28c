#include "graphics/layer.h"

#include <new>

#include "core/sjis.h"
#include "devsupport/errors.h"
#include "graphics/graphics.h"

namespace tr::graphics {

namespace {

using sjis::cp932;  // core/sjis.h

}  // namespace

LayerKind resolve_layer_path(Graphics& g, std::string_view name, std::string& out) {
  switch (normalize_path(g.current_dir, name, out)) {
    case PathKind::Leaf: return LayerKind::Layer;
    case PathKind::Group: return LayerKind::Set;
    case PathKind::Invalid: break;
  }
  g.errors.report_script_fmt(100242, true, std::string_view(out));
  return LayerKind::Error;
}

LayerNode* find_layer(Graphics& g, std::string_view path, int kind, bool* reported) {
  if (reported) *reported = false;
  const FindKind k = kind == 0 ? FindKind::Leaf : (kind == 1 ? FindKind::Group : FindKind::Any);
  std::string missing;
  if (!find_parent_of(&g.root, path, &missing)) {
    g.errors.report_script_fmt(100230, true, std::string_view(missing));
    if (reported) *reported = true;
    return nullptr;
  }
  return static_cast<LayerNode*>(find_path(&g.root, path, k));
}

bool allocate_pixels(Graphics& g, Layer& layer, std::int32_t width, std::int32_t height,
                     std::string_view name) {
  layer.pixels = PixelBuffer{};
  if (width > kMaxImageWidth) {
    g.errors.message_box(nullptr, cp932("ＣＧサイズが大きすぎます。X=%d, Y=%d"), std::int64_t{width},
                         std::int64_t{height});
    g.errors.report_script_fmt(100010, true);
    return false;
  }
  if (!layer.pixels.allocate(width, height)) {
    g.errors.report_script_fmt(104030, true, name, std::int64_t{width}, std::int64_t{height});
    return false;
  }
  return true;
}

LayerNode* create_layer_node(Graphics& g, std::string_view path, std::int64_t key, bool is_set,
                             Layer* record) {
  std::string missing;
  NamedNode* parent = find_parent_of(&g.root, path, &missing);
  if (!parent) {
    g.errors.report_script_fmt(100230, true, std::string_view(missing));
    return nullptr;
  }
  auto* node = new (std::nothrow) LayerNode;
  Layer* rec = record;
  if (!rec) rec = new (std::nothrow) Layer;
  if (!node || !rec) {
    delete node;
    if (!record) delete rec;
    g.errors.report_script_fmt(100010, true);
    return nullptr;
  }
  if (record) ++record->ref_count;
  node->set_name(last_component(path), is_set);
  node->layer = rec;
  insert_child(parent, node, key);
  return node;
}

LayerNode* create_layer_set(Graphics& g, std::string_view path, std::int32_t width,
                            std::int32_t height, std::int64_t key) {
  LayerNode* node = create_layer_node(g, path, key, true);
  if (!node) return nullptr;
  Layer& s = *node->layer;
  s.width = width;
  s.height = height;
  if (!allocate_pixels(g, s, width, height, node->name)) return nullptr;
  s.dirty = s.canvas();
  s.dirty_count = 1;
  s.needs_compose = 1;
  s.whole_area = 1;
  mark_self_and_ancestors(node);
  return node;
}

namespace {

void release_record(Graphics& g, Layer* rec) {
  if (--rec->ref_count > 0) return;
  if (rec->gpu.tiles && g.release_gpu_sprite) g.release_gpu_sprite(*rec);
  if (g.animation_driver_loaded) {
    if (rec->gpu.player && g.release_player) g.release_player(*rec);
    g.gpu_redraw = true;
  }
  delete rec;
}

}  // namespace

void delete_node(Graphics& g, LayerNode* node) {
  for (const auto& forget : g.node_deleted) forget(node);
  Layer* rec = node->layer;
  if (rec) {
    if (rec->is_screen_root) {
      rec->is_screen_root = 0;
      for (int i = 0; i < kScreenCount; ++i) {
        ScreenLink& s = g.screens[static_cast<std::size_t>(i)];
        if (s.root != node) continue;
        s.root = nullptr;
        // The screen record keeps its own pointer to the set: it must forget it too.
        if (g.screen_root_deleted) g.screen_root_deleted(i);
      }
    }
    if (rec->message_layer) {
      rec->message_layer = 0;
      if (g.message_layer_deleted) g.message_layer_deleted();
    }
  }
  unlink_child(node);
  if (rec) release_record(g, rec);
  delete node;
}

void delete_subtree(Graphics& g, LayerNode* set) {
  for (LayerNode* c = set->first(); c;) {
    LayerNode* next = c->next_node();
    if (c->is_group) delete_subtree(g, c);
    delete_node(g, c);
    c = next;
  }
}

void mark_changed(LayerNode* node) {
  for (LayerNode* n = node; n && n->layer; n = n->parent_node()) {
    LayerNode* parent = n->parent_node();
    if (!parent || !parent->layer) break;
    Layer& p = *parent->layer;
    const Rect r = n->layer->rect();
    // A rectangle wholly outside the parent's canvas marks nothing there, but the walk
    // goes on: the ancestors still receive the rectangle of the node below them.
    if (r.left >= p.width || r.top >= p.height || r.right < 0 || r.bottom < 0) continue;
    p.changed = 1;
    p.needs_compose = 1;
    if (p.dirty_count == 0) p.dirty = r;
    else p.dirty.merge(r);
    ++p.dirty_count;
  }
}

void mark_self_and_ancestors(LayerNode* node) {
  // Each set on the way up recomposes its whole canvas. (Merging a set's rectangle in
  // its parent's coordinates into its own canvas, as a position would suggest, mixes two
  // coordinate systems: a set away from (0, 0) would then miss the area it had to redraw.)
  for (LayerNode* n = node; n && n->layer; n = n->parent_node()) {
    Layer& s = *n->layer;
    s.changed = 1;
    s.needs_compose = 1;
    if (s.dirty_count == 0) s.dirty = s.canvas();
    else s.dirty.merge(s.canvas());
    ++s.dirty_count;
  }
}

namespace {

void mark_holders(LayerNode* parent, const Layer* rec, const LayerNode* except) {
  for (LayerNode* c = parent->first(); c; c = c->next_node()) {
    if (c->layer == rec && c != except) mark_changed(c);
    if (c->is_group) mark_holders(c, rec, except);
  }
}

}  // namespace

void mark_changed_everywhere(Graphics& g, LayerNode* node) {
  mark_changed(node);
  if (node->layer && node->layer->ref_count > 1) mark_holders(&g.root, node->layer, node);
}

void update_layer_tree(Graphics& g, LayerNode* parent) {
  if (!parent) parent = &g.root;
  for (LayerNode* c = parent->first(); c; c = c->next_node()) {
    if (Layer* r = c->layer) {
      bool changed = false;
      if (r->pending_visible_set) {
        r->pending_visible_set = false;
        if (r->pending_visible != r->visible) {
          r->visible = r->pending_visible;
          changed = true;
        }
      }
      if (r->pending_alpha_set) {
        r->pending_alpha_set = false;
        if (r->pending_alpha != r->alpha) {
          r->alpha = r->pending_alpha;
          changed = true;
        }
      }
      if (changed) {
        g.gpu_redraw = true;
        mark_changed_everywhere(g, c);
      }
    }
    if (c->is_group) update_layer_tree(g, c);
  }
}

void reset_frame_state(Graphics& g, LayerNode* parent) {
  if (!parent) parent = &g.root;
  for (LayerNode* c = parent->first(); c; c = c->next_node()) {
    if (Layer* r = c->layer) {
      // A set that was marked but not composed this frame (hidden behind an opaque start
      // child, or on a screen that was not composed) keeps its pending dirty state, so
      // that its canvas is brought up to date when it is composed again.
      if (!r->needs_compose) {
        r->dirty_count = 0;
        r->changed = 0;
      }
      r->update = Rect::empty_rect();
    }
    if (c->is_group) reset_frame_state(g, c);
  }
}

void absolute_position(const LayerNode* node, std::int64_t& x, std::int64_t& y) {
  x = y = 0;
  for (const LayerNode* n = node; n && n->layer; n = n->parent_node()) {
    x += n->layer->x;
    y += n->layer->y;
  }
}

}  // namespace tr::graphics
