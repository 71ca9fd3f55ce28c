// The `Graphics` state: the layer tree root, the root set "W0" and the render workers.
// (Kept apart from the engine hooks so that the layer tree builds and tests on its own.)

#include "graphics/graphics.h"

namespace tr::graphics {

Graphics::Graphics(devsupport::ErrorReporter& reporter, const std::atomic<std::uint8_t>& quit_flag)
    : errors(reporter), quit(quit_flag), routines(&kernels::scalar_routines()) {}

Graphics::~Graphics() {
  workers.stop();
  destroy_tree();
}

void Graphics::create_tree(std::int32_t width, std::int32_t height) {
  if (w0()) return;
  LayerNode* node = create_layer_set(*this, "W0", width, height, 0);
  current_dir = "W0";
  if (!node) return;
  node->layer->is_screen_root = 1;
  screens[0].root = node;
  screens[0].visible = true;
}

void Graphics::destroy_tree() {
  delete_subtree(*this, &root);
}

LayerNode* Graphics::w0() const {
  return static_cast<LayerNode*>(find_path(&root, "W0", FindKind::Group));
}

}  // namespace tr::graphics
