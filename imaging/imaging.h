#pragma once
// Image processing and files: the command tables this subsystem offers. Start-up installs
// them with every other subsystem's (host/command_wiring.cpp).

#include <span>
#include <string_view>

#include "script/commands.h"

namespace tr {
class Engine;
}

namespace tr::imaging {

/// FILEOP and FILEINFO: preloading, saving layers as image files, copying, deleting,
/// folders, opening files with their programs, and questions about files.
std::span<const script::CommandBinding> file_command_bindings();

/// LAYERFX: the image command (filters, geometry, resampling, compositions, text).
std::span<const script::CommandBinding> layerfx_command_bindings();

// ---- The engine as imaging sees it ------------------------------------------------------
// imaging/engine_hooks.cpp is the one file of imaging/ that sees the engine object.

/// A command's name and one of its argument names, for numbered reports (the loaded
/// command definitions, else the built-in table).
std::string_view command_name(Engine& engine, int command);
std::string_view argument_name(Engine& engine, int command, int argument);

}  // namespace tr::imaging
