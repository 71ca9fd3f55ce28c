#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/platform.h"
#include "tests/platform/test_env.h"

namespace tr::platform {
namespace {

using testing::EnvOverride;
using testing::ScratchDir;

class InstanceLockTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  EnvOverride runtime{"XDG_RUNTIME_DIR", dir.path()};
  const std::string name = "/games/some game/engine";

  // Runs `body` in a forked child and returns its exit code (the body's result).
  template <typename F>
  static int inChild(F body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());  // no destructors or gtest machinery in the child
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::size_t filesInRuntimeDir() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++n;
    return n;
  }
};

TEST_F(InstanceLockTest, SecondCopyIsKeptOutUntilRelease) {
  InstanceLock lock;
  ASSERT_TRUE(lock.acquire(name));
  EXPECT_TRUE(lock.held());
  const auto childAcquires = [this] {
    return inChild([this] {
      InstanceLock other;
      return other.acquire(name) ? 1 : 0;
    });
  };
  EXPECT_EQ(childAcquires(), 0);
  lock.release();
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(childAcquires(), 1);
}

TEST_F(InstanceLockTest, SameProcessAndOtherNames) {
  InstanceLock first, second, other;
  ASSERT_TRUE(first.acquire(name));
  EXPECT_FALSE(second.acquire(name));
  EXPECT_FALSE(second.held());
  EXPECT_TRUE(second.held_elsewhere());
  EXPECT_TRUE(other.acquire(name + "/other"));
  first.release();
  EXPECT_TRUE(second.acquire(name));
}

// The files are named after the 64-bit FNV-1a hash of the name, as documented.
std::string documentedBase(const std::string& dir, std::string_view name) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : name) h = (h ^ c) * 0x100000001B3ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return dir + "/tavren-" + hex;
}

TEST_F(InstanceLockTest, FileNamesAndAnUnusableLockFile) {
  {
    InstanceLock lock;
    ASSERT_TRUE(lock.acquire(name));
    EXPECT_TRUE(std::filesystem::exists(documentedBase(dir.path(), name) + ".lock"));
    EXPECT_TRUE(std::filesystem::is_socket(documentedBase(dir.path(), name) + ".sock"));
  }
  // A lock file that cannot be opened is a failure, but no sign of a running copy.
  std::filesystem::create_directory(documentedBase(dir.path(), name) + ".lock");
  InstanceLock lock;
  EXPECT_FALSE(lock.acquire(name));
  EXPECT_FALSE(lock.held_elsewhere());
}

TEST_F(InstanceLockTest, ReleaseRemovesItsFiles) {
  {
    InstanceLock lock;
    ASSERT_TRUE(lock.acquire(name));
    EXPECT_EQ(filesInRuntimeDir(), 2u);  // the lock file and the raise socket
  }
  EXPECT_EQ(filesInRuntimeDir(), 0u);
}

TEST_F(InstanceLockTest, RaiseRequestRoundTrip) {
  EXPECT_FALSE(InstanceLock::ask_running_copy_to_raise(name));  // nobody is running
  InstanceLock lock;
  ASSERT_TRUE(lock.acquire(name));
  EXPECT_FALSE(lock.raise_requested());
  // The second copy is another process.
  EXPECT_EQ(inChild([this] { return InstanceLock::ask_running_copy_to_raise(name) ? 1 : 0; }), 1);
  EXPECT_TRUE(lock.raise_requested());
  EXPECT_FALSE(lock.raise_requested());  // once per request
  EXPECT_TRUE(InstanceLock::ask_running_copy_to_raise(name));
  EXPECT_TRUE(InstanceLock::ask_running_copy_to_raise(name));
  EXPECT_TRUE(lock.raise_requested());  // two waiting requests are one answer
  EXPECT_FALSE(lock.raise_requested());
  EXPECT_FALSE(InstanceLock::ask_running_copy_to_raise(name + "x"));
  lock.release();
  EXPECT_FALSE(InstanceLock::ask_running_copy_to_raise(name));
}

}  // namespace
}  // namespace tr::platform
