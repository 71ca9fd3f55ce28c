#include "graphics/graphics.h"

#include "host/engine.h"

namespace tr::graphics {

// Start-up and frame hooks; the graphics subsystem fills them in.
std::unique_ptr<Graphics> create_graphics(Engine&) { return std::make_unique<Graphics>(); }
void select_routines(Engine&) {}
void build_tables(Engine&) {}
void create_layer_tree(Engine&) {}
void load_image_plugins(Engine&) {}
void start_render_workers(Engine&) {}
void update_layer_tree(Engine&) {}
int compose_screen(Engine&, int) { return 0; }
void reset_frame_state(Engine&) {}
void shutdown_graphics(Engine&) {}

}  // namespace tr::graphics
