#include "platform/env.h"

#include <cstdlib>

namespace tr::platform {

std::optional<std::string> getenv(const char* name) {
  if (const char* value = std::getenv(name)) return std::string(value);
  return std::nullopt;
}

bool env_flag(const char* name) {
  const char* value = std::getenv(name);
  return value && *value && *value != '0';
}

}  // namespace tr::platform
