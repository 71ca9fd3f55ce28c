#pragma once
// The layer commands: NOP0 (0), LAYER (1), LAYERDEL (3), LAYERINFO (4) and NOP7 (7).
// Each is a script command handler: 0 done, -1 failed (reported) or stopped.

namespace tr {
class Engine;
}

namespace tr::graphics {

int nop0_command(Engine& engine);
int layer_command(Engine& engine);
int layerdel_command(Engine& engine);
int layerinfo_command(Engine& engine);
int nop7_command(Engine& engine);

}  // namespace tr::graphics
