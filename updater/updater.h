#pragma once
// The updater: applies an update package to an installed game. It finds the installation
// through the registry, checks that the game is not running and that the package is
// whole, asks twice, copies the package's files over the installed ones and deletes the
// old save files. Every interaction is a message box of the backend it is given.

#include <string>
#include <vector>

#include "platform/platform.h"

namespace tr::updater {

/// One file of the package: `source` relative to the package folder, `target` relative to
/// the install folder; both with '/' separators.
struct PackageFile {
  std::string source;
  std::string target;
};

/// The fixed values of one update package (compiled in; see updater_config.h.in).
struct UpdaterConfig {
  std::string title;            // the game's title in messages
  std::string registry_key;     // full key path, root key first
  std::string registry_value;   // the value holding the install folder
  std::string program_name;     // the engine's program file in the install folder
  std::string version;          // the version the package brings, in messages
  std::string save_extension;   // save files to delete, compared without regard to case
  std::string instance_name;    // the updater's own single-instance lock
  std::vector<PackageFile> files;
};

/// The configuration this program was built with.
UpdaterConfig built_in_config();

/// How a run ended (the program's exit code is 0 whatever it is).
enum class Outcome {
  AlreadyRunning,   // another copy of the updater holds the lock: no message
  NotInstalled,     // registry key, value or installed files missing
  GameRunning,
  PackageIncomplete,
  Cancelled,
  Failed,           // a copy failed: the installation and the saves are as they were
  Updated,
};

/// Runs the updater once. `package_folder` is where the package's files are (normally the
/// current folder), with a trailing '/'.
Outcome run_updater(const UpdaterConfig& config, platform::Backend& backend, const std::string& package_folder);

/// The lock name that the engine running from `install_folder` holds: the folder's
/// absolute path with a trailing '/', ASCII letters lowered, every separator made ':'.
std::string game_lock_name(const std::string& install_folder);

}  // namespace tr::updater
