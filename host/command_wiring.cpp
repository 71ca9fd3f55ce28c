/*
 * Collects each subsystem's script command tables into one fixed list and installs them in list
 * order. command_tables builds the list once and returns a view of it; install_all_commands walks
 * that view and passes each table's bindings to script::install_commands.
 */
#include "host/command_wiring.h"

#include "desktop/desktop.h"
#include "graphics/emote.h"
#include "graphics/graphics.h"
#include "graphics/layer_frames.h"
#include "imaging/imaging.h"
#include "savedata/save_commands.h"
#include "script/runtime.h"
#include "sound/movie.h"
#include "sound/sound.h"

namespace tr {

std::span<const SubsystemCommands> command_tables() {
  // The function-local static is built on the first call and lives until the program ends, so the
  // returned span never dangles. A subsystem name may appear on several rows, one for each of its
  // binding tables.
  static const SubsystemCommands kTables[] = {
      {"script", script::command_bindings()},
      {"script", script::info_command_bindings()},
      {"graphics", graphics::command_bindings()},
      {"graphics", graphics::text_command_bindings()},
      {"graphics", graphics::frame_command_bindings()},
      {"graphics", graphics::emote_command_bindings()},
      {"desktop", desktop::command_bindings()},
      {"savedata", savedata::command_bindings()},
      {"sound", sound::command_bindings()},
      {"sound", sound::movie_command_bindings()},
      {"imaging", imaging::layerfx_command_bindings()},
      {"desktop", desktop::message_command_bindings()},
      {"desktop", desktop::services_command_bindings()},
      {"imaging", imaging::file_command_bindings()},
      {"desktop", desktop::menu_command_bindings()},
  };
  return kTables;
}

void install_all_commands(Engine& engine) {
  for (const SubsystemCommands& table : command_tables()) script::install_commands(engine, table.bindings);
}

}  // namespace tr
