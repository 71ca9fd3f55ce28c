#pragma once
// The save-data commands DATASAVE, DATALOAD, DATACLEAR and DATANOP (savedata/engine_hooks.cpp),
// and the engine's save store they work on.

#include <span>

namespace tr {
class Engine;
}
namespace tr::script {
struct CommandBinding;
}

namespace tr::savedata {

class SaveStore;

/// The save-data command handlers; start-up installs them with every other subsystem's
/// (host/command_wiring.cpp).
std::span<const script::CommandBinding> command_bindings();

/// The engine's staged blocks and memory slots (made on first use).
SaveStore& save_store(Engine& engine);

}  // namespace tr::savedata
