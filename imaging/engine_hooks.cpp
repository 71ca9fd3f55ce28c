// The one file of imaging/ that sees the engine object: the names its reports quote.

#include <cstddef>

#include "host/engine.h"
#include "imaging/imaging.h"
#include "script/command_table.h"
#include "script/runtime.h"

namespace tr::imaging {

// Prefers the name from the loaded script program; with no runtime, or an empty name from it, the
// built-in command table answers for ids in range, and anything else gives an empty name.
std::string_view command_name(Engine& e, int cmd) {
  std::string_view n = e.script ? e.script->program.command_name(cmd) : std::string_view();
  if (n.empty() && cmd >= 0 && cmd < script::kCommandCount) n = script::kCommandTable[static_cast<std::size_t>(cmd)].name;
  return n;
}

// Same order as command_name, but the table is used only when the program has no such argument; an
// out-of-range command or argument index gives an empty name.
std::string_view argument_name(Engine& e, int cmd, int arg) {
  if (e.script)
    if (const auto* d = e.script->program.argument(cmd, arg)) return d->name;
  if (cmd < 0 || cmd >= script::kCommandCount) return {};
  const auto& args = script::kCommandTable[static_cast<std::size_t>(cmd)].args;
  return arg >= 0 && static_cast<std::size_t>(arg) < args.size() ? args[static_cast<std::size_t>(arg)].name
                                                                  : std::string_view();
}

}  // namespace tr::imaging
