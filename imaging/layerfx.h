#pragma once
// The image command LAYERFX: one image operation on a layer of the layer tree, chosen by
// the first selector argument given in a fixed order.

namespace tr {
class Engine;
}

namespace tr::imaging {

/// The handler of command 2. 0 on success (a missing target layer is a quiet success),
/// -1 after a reported failure.
int layerfx_command(Engine& engine);

}  // namespace tr::imaging
