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

}  // namespace tr::platform
