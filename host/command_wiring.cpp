#include "host/command_wiring.h"

#include "desktop/desktop.h"
#include "graphics/graphics.h"
#include "script/runtime.h"

namespace tr {

std::span<const SubsystemCommands> command_tables() {
  // Sound, save data and image processing offer no commands yet; their tables join here.
  static const SubsystemCommands kTables[] = {
      {"script", script::command_bindings()},
      {"graphics", graphics::command_bindings()},
      {"desktop", desktop::command_bindings()},
  };
  return kTables;
}

void install_all_commands(Engine& engine) {
  for (const SubsystemCommands& table : command_tables()) script::install_commands(engine, table.bindings);
}

}  // namespace tr
