// The main program of every test binary. Each test runs in a private world: its own HOME,
// XDG_RUNTIME_DIR (where the engine's single-instance locks live) and XDG data, config,
// cache and state folders, made fresh before the test and removed after it. Engines a test
// starts in-process or as child programs therefore never meet another test's locks,
// settings or saves, and nothing is written to the real home folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "tests/support/project_fixture.h"

namespace tr::test {
namespace {

namespace fs = std::filesystem;

class PrivateFolders : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    root_ = std::make_unique<TempDir>("tr_home");
    const fs::path& r = root_->path();
    const std::pair<const char*, const char*> folders[] = {
        {"HOME", "home"},          {"XDG_RUNTIME_DIR", "run"},    {"XDG_CONFIG_HOME", "config"},
        {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"},   {"XDG_STATE_HOME", "state"},
    };
    for (const auto& [name, sub] : folders) {
      fs::create_directories(r / sub);
      // The runtime folder must be private to its user, as a login session's is.
      fs::permissions(r / sub, fs::perms::owner_all, fs::perm_options::replace);
      ::setenv(name, (r / sub).c_str(), 1);
    }
  }
  void OnTestEnd(const ::testing::TestInfo&) override { root_.reset(); }

  std::unique_ptr<TempDir> root_;
};

}  // namespace
}  // namespace tr::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new tr::test::PrivateFolders);
  return RUN_ALL_TESTS();
}
