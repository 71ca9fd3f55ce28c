#pragma once
// The one place that wires script commands: every subsystem's table of (command id,
// handler), installed by start-up in one step.

#include <span>
#include <string_view>

#include "script/commands.h"

namespace tr {

class Engine;

/// One subsystem's command handlers.
struct SubsystemCommands {
  std::string_view subsystem;  // the folder that owns the handlers
  std::span<const script::CommandBinding> bindings;
};

/// Every subsystem's command table, in installation order. Each named command slot is in
/// exactly one of them or on the not-yet-built list (script/command_table.h).
std::span<const SubsystemCommands> command_tables();

/// Installs every subsystem's handlers into the command table. Start-up calls it once the
/// script runtime exists and before the first script body loads (bodies bind their
/// instructions to the table as they load).
void install_all_commands(Engine& engine);

}  // namespace tr
