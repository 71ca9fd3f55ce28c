#pragma once
// Graphics: layer tree, composition on the render workers, kernels, image loading,
// presentation. Start-up and the frame step call the hooks below.

#include <memory>

namespace tr {
class Engine;
}

namespace tr::graphics {

class Graphics {
 public:
  virtual ~Graphics() = default;
};

std::unique_ptr<Graphics> create_graphics(Engine& engine);

/// Chooses the scalar or SIMD routine set (settings may switch SIMD off).
void select_routines(Engine& engine);
/// Blend difference tables, the blit-routine table, the path special characters (once).
void build_tables(Engine& engine);
/// Creates the layer tree root and the root set "W0" with the main window's size.
void create_layer_tree(Engine& engine);
/// Loads the optional image plug-ins (WebP is built in; the animation driver is optional).
void load_image_plugins(Engine& engine);
/// Starts the render workers (the count of the kernel settings, at most 64).
void start_render_workers(Engine& engine);
/// Frame step: apply pending visibility and alpha.
void update_layer_tree(Engine& engine);
/// Frame step: compose screen `index`; 0 ok, -1 failure.
int compose_screen(Engine& engine, int index);
/// Frame step: reset the per-frame dirty state of the whole tree.
void reset_frame_state(Engine& engine);
/// Shutdown: stop the render workers and release every layer.
void shutdown_graphics(Engine& engine);

}  // namespace tr::graphics
