#pragma once
// Environment variables.

#include <optional>
#include <string>

namespace tr::platform {

/// The value of environment variable `name`, or nothing when it is not set.
std::optional<std::string> getenv(const char* name);

/// True when `name` is set and neither empty nor starting with '0' (the engine's on/off
/// switches such as TR_QUIET).
bool env_flag(const char* name);

/// Whether the program runs with administrator rights (effective user id 0).
bool running_as_administrator();

/// Sets environment variable `name` for this process and the programs it starts.
void set_env(const char* name, const std::string& value);

}  // namespace tr::platform
