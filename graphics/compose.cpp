#include "graphics/compose.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "devsupport/errors.h"
#include "graphics/graphics.h"
#include "graphics/kernels.h"

namespace tr::graphics {

void mark_whole_canvas(Layer& set) {
  set.whole_area = 1;
  set.needs_compose = 1;
  set.changed = 1;
  if (set.dirty_count == 0) set.dirty = set.canvas();
  else set.dirty.merge(set.canvas());
  ++set.dirty_count;
}

int compose_screen(Graphics& g, int screen) {
  if (screen < 0 || screen >= kScreenCount) return g.quit;
  ScreenLink& link = g.screens[static_cast<std::size_t>(screen)];
  link.composed = false;
  if (!link.root || !link.root->layer || !link.visible || !link.root->layer->visible) return g.quit;
  Layer& root = *link.root->layer;
  if (screen == 0 && g.second_gpu_switch && g.gpu_redraw) {
    g.gpu_redraw = false;
    mark_whole_canvas(root);
    update_layer_tree(g);
    if (g.draw_gpu_scene) g.draw_gpu_scene();
  }
  link.composed = true;
  if (root.changed && compose_set(g, link.root, false) != 0) return -1;
  return 0;
}

void run_bands(Graphics& g, int kind, Layer& dst, const Layer& src, const Layer* rule,
               const std::uint8_t* rule_pixels, const Blit& blit) {
  const kernels::Routines& set = g.routines ? *g.routines : kernels::scalar_routines();
  // The kernel is looked up once per blit; every band calls it once per row.
  const kernels::BlendKernel kernel = kernels::blend_kernel(set, kind, src.blend_mode, src.alpha);
  kernels::BlendArgs args;
  args.alpha = src.alpha;
  args.weights = &g.rule_weights;
  const bool with_rule = kind == kernels::kJobOpaqueRule || kind == kernels::kJobAlphaRule;
  const std::size_t bytes = static_cast<std::size_t>(blit.width) * 4;
  const std::size_t src_stride = src.pixels.stride();
  const int n = g.workers.band_count();
  const std::function<void(int)> band = [&](int i) {
    const std::int32_t first = band_first_row(i, n, blit.height);
    const std::int32_t end = band_first_row(i + 1, n, blit.height);
    for (std::int32_t r = first; r < end; ++r) {
      std::uint8_t* d = dst.pixels.row(static_cast<std::int32_t>(blit.dst_y + r)) + blit.dst_x * 4;
      const std::size_t offset = static_cast<std::size_t>(blit.src_y + r) * src_stride +
                                 static_cast<std::size_t>(blit.src_x) * 4;
      const std::uint8_t* s = src.pixels.data.get() + offset;
      const std::uint8_t* rr = with_rule && rule_pixels ? rule_pixels + offset : nullptr;
      kernel(d, s, rr, args, bytes);
    }
  };
  (void)rule;
  g.workers.run(n, band);
}

namespace {

bool contains(const Rect& outer, const Rect& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

// The front-most child that hides everything below it within `dirty`: shown, opaque
// (normal mode, full alpha, no alpha channel, no wipe in progress) and covering the
// whole rectangle. It must also be drawn by this composition, which a layer without
// pixels or a GPU sprite is not: skipping the layers below those would leave stale
// pixels in the canvas.
LayerNode* find_start_child(LayerNode* set, const Rect& dirty) {
  for (LayerNode* c = set->last(); c; c = c->prev_node()) {
    const Layer* r = c->layer;
    if (!r) continue;
    if (r->visible == 1 && r->blend_mode == 0 && r->alpha == 256 && r->has_alpha == 0 &&
        (r->rule_layer_name.empty() || r->rule_progress == 256) && !r->pixels.empty() &&
        r->gpu.kind == 0 && contains(r->rect(), dirty)) {
      return c;
    }
  }
  return nullptr;
}

std::int64_t clamp64(std::int64_t v, std::int64_t lo, std::int64_t hi) { return std::min(std::max(v, lo), hi); }

// Draws one child into the set's canvas over `dirty`. 0, or -1 after a report.
int draw_child(Graphics& g, Layer& canvas, LayerNode* child, const Rect& dirty) {
  Layer& c = *child->layer;
  if (c.visible == 0 || c.alpha == 0) return 0;
  if (!c.rule_layer_name.empty() && c.rule_progress == 0) return 0;
  if (c.gpu.kind != 0 || c.pixels.empty()) return 0;
  if (c.blend_mode >= kernels::kBlendModeCount) return 0;  // no kernel: not drawn
  const Rect r = c.rect();
  Rect cut{std::max(r.left, dirty.left), std::max(r.top, dirty.top), std::min(r.right, dirty.right),
           std::min(r.bottom, dirty.bottom)};
  if (cut.empty()) return 0;

  // The rule layer is looked up by name at every composition, so that it may be
  // replaced or deleted at any time; a name that finds nothing draws without it.
  const Layer* rule = nullptr;
  if (!c.rule_layer_name.empty()) {
    std::string path;
    if (resolve_layer_path(g, c.rule_layer_name, path) == LayerKind::Error) return -1;
    bool reported = false;
    LayerNode* rn = find_layer(g, path, 0, &reported);
    if (reported) return -1;  // a missing intermediate set
    if (rn && rn->layer && c.rule_progress < 256) {
      const Layer& rl = *rn->layer;
      if (rl.width != c.width || rl.height != c.height) {
        g.errors.report_script_fmt(100310, true, std::string_view(child->name), std::int64_t{c.width},
                                   std::int64_t{c.height}, std::string_view(rn->name),
                                   std::int64_t{rl.width}, std::int64_t{rl.height});
        return -1;
      }
      if (!rl.pixels.empty()) rule = &rl;
    }
  }

  int kind;
  if (c.has_alpha == 0) kind = rule ? kernels::kJobOpaqueRule : kernels::kJobOpaque;
  else kind = rule ? kernels::kJobAlphaRule : kernels::kJobAlpha;
  if (rule) kernels::build_rule_weights(g.rule_weights, c.rule_progress, c.rule_sharpness, c.alpha);

  Blit b;
  b.width = static_cast<std::int32_t>(cut.width());
  b.height = static_cast<std::int32_t>(cut.height());
  b.dst_x = cut.left;
  b.dst_y = cut.top;
  b.src_x = cut.left - c.x;
  b.src_y = cut.top - c.y;
  run_bands(g, kind, canvas, c, rule, rule ? rule->pixels.data.get() : nullptr, b);
  c.drawn = 1;
  return 0;
}

}  // namespace

int compose_set(Graphics& g, LayerNode* node, bool nested) {
  Layer& s = *node->layer;
  // A root set counts as having alpha; a nested set is drawn into its parent as an
  // opaque image.
  s.has_alpha = nested ? 0 : 1;
  if (s.pixels.empty() || !s.needs_compose) return 0;

  const std::int64_t w = s.pixels.width, h = s.pixels.height;
  Rect dirty = s.dirty_count > 0 ? s.dirty : Rect::empty_rect();
  if (!dirty.empty()) {
    dirty.left = clamp64(dirty.left, 0, w - 1);
    dirty.top = clamp64(dirty.top, 0, h - 1);
    dirty.right = clamp64(dirty.right, 0, w - 1);
    dirty.bottom = clamp64(dirty.bottom, 0, h - 1);
    s.dirty = dirty;
    s.update.merge(dirty);
  }
  if (s.whole_area) {
    s.whole_area = 0;
    s.update = s.canvas();
  }

  if (!dirty.empty()) {
    LayerNode* start = find_start_child(node, dirty);
    if (!start) {
      const std::size_t bytes = static_cast<std::size_t>(dirty.right - dirty.left + 1) * 4;
      for (std::int64_t y = dirty.top; y <= dirty.bottom; ++y) {
        std::memset(s.pixels.row(static_cast<std::int32_t>(y)) + dirty.left * 4, 0, bytes);
      }
      start = node->first();
    }
    for (LayerNode* c = start; c; c = c->next_node()) {
      if (!c->layer) continue;
      if (c->is_group && compose_set(g, c, true) != 0) return -1;
      if (draw_child(g, s, c, dirty) != 0) return -1;
    }
  }
  // Composed: the pending dirty state is used up. (Sets that were skipped keep theirs
  // until they are composed; see reset_frame_state.)
  s.needs_compose = 0;
  return 0;
}

}  // namespace tr::graphics
