/*
 * Reads and sets process environment variables through std::getenv and setenv, and checks for root
 * by the effective user id.
 */
#include "platform/env.h"

#include <unistd.h>

#include <cstdlib>

namespace tr::platform {

std::optional<std::string> getenv(const char* name) {
  if (const char* value = std::getenv(name)) return std::string(value);
  return std::nullopt;
}

bool env_flag(const char* name) {
  const char* value = std::getenv(name);
  // "", "0" and "07" all read as off, while "1" or "no" read as on.
  return value && *value && *value != '0';
}

bool running_as_administrator() { return ::geteuid() == 0; }

void set_env(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

}  // namespace tr::platform
