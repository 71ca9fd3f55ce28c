#pragma once
// Layer frame files: LAYERFRAME attaches a frame file (graphics/frame_file.h) to a layer
// and shows any of its frames, decoded straight into the layer's pixels; LAYERFRAMEDEL
// detaches it; LAYERFRAMEINFO reports its frame count and the three header values.

#include <cstdint>
#include <span>

#include "script/commands.h"

namespace tr::graphics {

class Graphics;
struct LayerNode;

/// Shows frame `k` of the node's frame file (clamped to the file's frames); nothing
/// happens without a frame file or frames. Reallocates the layer's pixels when the frame's
/// size differs (with the allocation rule's reports) and marks the layer changed.
void show_layer_frame(Graphics& g, LayerNode& node, std::int64_t k);

/// The command handlers LAYERFRAME, LAYERFRAMEDEL and LAYERFRAMEINFO.
std::span<const script::CommandBinding> frame_command_bindings();

}  // namespace tr::graphics
