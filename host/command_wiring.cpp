#include "host/command_wiring.h"

#include "desktop/desktop.h"
#include "graphics/graphics.h"
#include "savedata/save_commands.h"
#include "script/runtime.h"

namespace tr {

std::span<const SubsystemCommands> command_tables() {
  // Sound and image processing offer no commands yet; their tables join here.
  static const SubsystemCommands kTables[] = {
      {"script", script::command_bindings()},
      {"graphics", graphics::command_bindings()},
      {"graphics", graphics::text_command_bindings()},
      {"desktop", desktop::command_bindings()},
      {"savedata", savedata::command_bindings()},
      {"desktop", desktop::message_command_bindings()},
  };
  return kTables;
}

void install_all_commands(Engine& engine) {
  for (const SubsystemCommands& table : command_tables()) script::install_commands(engine, table.bindings);
}

}  // namespace tr
