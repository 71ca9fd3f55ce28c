#pragma once
// The registry as a key/value file: "$XDG_CONFIG_HOME/tavren/registry.ini", one section a
// key, named by its full path from the root key, and one "name=value" line a value:
//
//   [HKEY_CURRENT_USER\Software\VORLACK\pelloravin]
//   Dir=/home/player/games/pelloravin/
//
// Key paths and value names compare without regard to ASCII case, and "/" in a key path
// reads as "\". A value may be written in double quotes to keep blanks at its ends. Lines
// starting with ';' or '#' are comments.

#include <optional>
#include <string>
#include <string_view>

namespace tr::platform {

/// The registry file's path.
std::string registry_file();

/// True when the key (full path, root key first) has a section in the registry file.
bool registry_key_exists(std::string_view key);

/// The value `name` of `key`; nothing when the key or the value is missing.
std::optional<std::string> registry_read(std::string_view key, std::string_view name);

/// Sets the value `name` of `key`, adding the key when it is missing; the file is replaced
/// atomically. False when it cannot be written.
bool registry_write(std::string_view key, std::string_view name, std::string_view value);

}  // namespace tr::platform
