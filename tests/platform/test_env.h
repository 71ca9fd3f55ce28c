#pragma once
// Small helpers shared by the platform tests: a scratch folder and environment overrides
// that are undone when the test ends.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/project_fixture.h"

namespace tr::platform::testing {

class ScratchDir {
 public:
  const std::string& path() const { return path_; }

 private:
  tr::test::TempDir dir_{"tr-platform"};
  std::string path_ = dir_.path().string();
};

/// Sets (or with nullopt unsets) an environment variable for the life of the object.
class EnvOverride {
 public:
  EnvOverride(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~EnvOverride() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace tr::platform::testing
