// A save that is killed half-way: a child process rewrites two save files over and over
// the way DATASAVE does (the new file built in memory from the old one, then replaced
// atomically) and is killed at an arbitrary moment. Afterwards every save file is one of
// the versions the child wrote completely, never a mix of two.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "savedata/save_format.h"
#include "savedata/save_store.h"
#include "tests/support/project_fixture.h"

namespace tr::savedata {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Version `k` of the data staged under DNO `dno`: an integer array whose size and values
// change with k, so that consecutive versions differ in length and content.
Bytes staged(int dno, int k) {
  std::vector<std::int64_t> values(static_cast<std::size_t>(200 + (k % 7) * 300));
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::int64_t>(i * 2654435761u) ^ (k * 97 + dno);
  const std::uint32_t size[1] = {static_cast<std::uint32_t>(values.size())};
  VariableView v{1, 1, size, values.size(), values.data(), nullptr, nullptr};
  Bytes raw, block;
  serialise_variable(v, true, 0, raw);
  append_chunk(block, kVariableChunk, 1000, raw);
  return block;
}

// The file after save number `k` into it: DNO 1 and 2 hold version k, DNO 3 version 0.
Bytes file_after(int k) {
  SaveStore s;
  s.blocks[1] = staged(1, k);
  s.blocks[2] = staged(2, k);
  s.blocks[3] = staged(3, 0);
  Bytes out;
  s.build_file({}, out);
  return out;
}

// One save: DNO 1 and 2 staged again and written over the old file.
bool save(const std::string& path, int k) {
  SaveStore s;
  s.blocks[1] = staged(1, k);
  s.blocks[2] = staged(2, k);
  const Bytes old = platform::read_file(path).value_or(Bytes{});
  Bytes out;
  if (s.build_file(old, out).result != FileBuild::Ok) return false;
  return platform::write_file_atomic(path, out);
}

TEST(SaveCrash, AKilledSaveLeavesTheOldFileOrTheNewOne) {
  test::TempDir dir("save_crash");
  const std::vector<std::string> paths = {(dir.path() / "one.sd").string(), (dir.path() / "two.sd").string()};
  constexpr int kVersions = 24;
  std::vector<Bytes> versions;
  for (int k = 0; k < kVersions; ++k) versions.push_back(file_after(k));
  for (const auto& p : paths) ASSERT_TRUE(platform::write_file_atomic(p, versions[0]));

  for (int round = 0; round < 6; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      // Save forever, one file after the other; after the first few saves tell the
      // parent that saves are under way.
      for (int n = 1;; ++n) {
        const int k = (n + round * 5) % kVersions;
        for (const auto& p : paths) {
          if (!save(p, k)) ::_exit(3);
        }
        if (n == 3) {
          const char c = 'r';
          if (::write(ready[1], &c, 1) != 1) ::_exit(4);
        }
      }
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);  // the child has saved three times and goes on
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself with " << WEXITSTATUS(status);

    for (const auto& p : paths) {
      const Bytes now = platform::read_file(p).value_or(Bytes{});
      bool whole = false;
      for (const Bytes& v : versions) whole |= now == v;
      EXPECT_TRUE(whole) << p << " after round " << round << " is no complete version (" << now.size() << " bytes)";
      ASSERT_EQ(check_container(now), ContainerFault::None);
      EXPECT_EQ(get_u32(now.data() + 8), 3u);
    }
  }
}

}  // namespace
}  // namespace tr::savedata
