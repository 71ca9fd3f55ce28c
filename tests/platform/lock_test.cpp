#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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
  EXPECT_TRUE(other.acquire(name + "/other"));
  first.release();
  EXPECT_TRUE(second.acquire(name));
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
