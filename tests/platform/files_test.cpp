// File services: atomic replacement keeps the old file through every failure and leaves
// no temporary file behind; listings, status queries and path arithmetic.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/platform/test_env.h"

namespace tr::platform {
namespace {

// Turns text into the byte vector that the file functions take.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

void put(const std::string& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A failed read yields a marker no test writes, so it can never be mistaken for an empty file
// (compare the empty write at 53).
std::string content(const std::string& path) {
  const auto data = read_file(path);
  return data ? std::string(data->begin(), data->end()) : std::string("<unreadable>");
}

// Sorted so listings compare without depending on directory order; a missing or unlistable folder
// gives an empty list instead of failing.
std::vector<std::string> names(const std::string& folder) {
  std::vector<std::string> out;
  for (const DirEntry& e : list_directory(folder).value_or(std::vector<DirEntry>{})) out.push_back(e.name);
  std::sort(out.begin(), out.end());
  return out;
}

// Each test gets a fresh scratch folder, and `at` builds paths inside it.
class Files : public ::testing::Test {
 protected:
  testing::ScratchDir dir;
  std::string at(const std::string& name) const { return dir.path() + "/" + name; }
};

TEST_F(Files, AtomicWriteMakesAndReplacesFiles) {
  const std::string path = at("save.dat");
  ASSERT_TRUE(write_file_atomic(path, bytes("first")));
  EXPECT_EQ(content(path), "first");
  ASSERT_TRUE(write_file_atomic(path, bytes("second, longer")));
  EXPECT_EQ(content(path), "second, longer");
  // Even an empty write must leave a zero-length file, not remove the old one.
  ASSERT_TRUE(write_file_atomic(path, bytes("")));
  EXPECT_EQ(content(path), "");
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"save.dat"});  // no temporary file left
}

TEST_F(Files, AtomicWriteKeepsThePermissionsOfTheReplacedFile) {
  const std::string path = at("settings.ini");
  put(path, "old");
  // The mode is set explicitly so the check can tell a copied mode from whatever mode a newly
  // created file would get.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ASSERT_TRUE(write_file_atomic(path, bytes("new")));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Masking with 0777 drops the file-type bits of `st_mode`, leaving only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Files, AtomicWriteFailureLeavesTheOldStateAndNoTemporaryFile) {
  // A missing folder: nothing can be made.
  std::string error;
  // The error text must be filled, and the missing folder must not be created as a side effect.
  EXPECT_FALSE(write_file_atomic(at("missing/save.dat"), bytes("x"), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(exists(at("missing")));

  // The target is a folder: the data is written, the rename fails, the temporary goes.
  ASSERT_TRUE(make_directories(at("folder/inner")));
  // A non-empty directory cannot be replaced by a file, so only the final step can fail here.
  EXPECT_FALSE(write_file_atomic(at("folder"), bytes("x")));
  EXPECT_TRUE(is_directory(at("folder/inner")));
  // Only "folder" remains, which shows the temporary written beside it was removed.
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"folder"});

  // The disk refuses the data half-way (a file-size limit stands in for a full disk).
  const std::string path = at("save.dat");
  put(path, "the old save");
  {
    // SIGXFSZ is ignored so that writing past the limit returns an error instead of killing the
    // test process.
    struct sigaction ignore {}, old_action {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old_action);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    // A 16-byte limit against a 4096-byte write makes the write fail part-way through the data.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit and the signal handler are restored right after the call, before any expectation,
    // so later steps run normally.
    const bool written = write_file_atomic(path, std::vector<std::uint8_t>(4096, 'n'), &error);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::sigaction(SIGXFSZ, &old_action, nullptr);
    EXPECT_FALSE(written);
  }
  // The old content survives and no partial temporary stays beside it.
  EXPECT_EQ(content(path), "the old save");
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"folder", "save.dat"}));

  // A read-only folder (root writes anyway, so only for other users).
  if (::geteuid() != 0) {
    ASSERT_TRUE(make_directories(at("locked")));
    put(at("locked/save.dat"), "kept");
    // Mode 0500 takes write permission away from the folder, so no temporary can be created next
    // to the target.
    ASSERT_EQ(::chmod(at("locked").c_str(), 0500), 0);
    // The write is expected to fail; 108 and 109 then check that the old file is untouched.
    EXPECT_FALSE(write_file_atomic(at("locked/save.dat"), bytes("lost")));
    ::chmod(at("locked").c_str(), 0700);
    EXPECT_EQ(content(at("locked/save.dat")), "kept");
    EXPECT_EQ(names(at("locked")), std::vector<std::string>{"save.dat"});
  }
}

TEST_F(Files, ReadsWholeFilesAndHeads) {
  // The length argument keeps the embedded NUL, showing that reads are byte-exact and do not stop
  // at zero.
  put(at("data.bin"), std::string("ab\0cd", 5));
  EXPECT_EQ(read_file(at("data.bin")), (std::vector<std::uint8_t>{'a', 'b', 0, 'c', 'd'}));
  EXPECT_EQ(read_file_head(at("data.bin"), 2), bytes("ab"));
  // A head longer than the file returns the whole 5 bytes instead of failing.
  EXPECT_EQ(read_file_head(at("data.bin"), 100)->size(), 5u);
  EXPECT_FALSE(read_file(at("nothing")).has_value());
}

TEST_F(Files, StatusListingAndRemoval) {
  put(at("a.txt"), "12345");
  ASSERT_TRUE(make_directories(at("sub/deeper")));
  put(at("sub/deeper/b.txt"), "x");
  // The link points at nothing, so its status follows the missing target; 142 expects Missing for
  // it.
  ASSERT_EQ(::symlink("gone", at("dangling").c_str()), 0);

  const FileStatus file = file_status(at("a.txt"));
  EXPECT_EQ(file.kind, FileKind::File);
  EXPECT_EQ(file.size, 5u);
  EXPECT_GT(file.modified_ns, 0);
  EXPECT_EQ(file_status(at("sub")).kind, FileKind::Directory);
  EXPECT_EQ(file_status(at("none")).kind, FileKind::Missing);
  // An empty path counts as missing instead of being an error.
  EXPECT_EQ(file_status("").kind, FileKind::Missing);

  auto listing = list_directory(dir.path());
  ASSERT_TRUE(listing.has_value());
  // Sorted by name so the index checks below do not depend on directory order.
  std::sort(listing->begin(), listing->end(), [](const DirEntry& x, const DirEntry& y) { return x.name < y.name; });
  ASSERT_EQ(listing->size(), 3u);  // no "." or ".."
  EXPECT_EQ((*listing)[0].name, "a.txt");
  EXPECT_EQ((*listing)[0].kind, FileKind::File);
  EXPECT_EQ((*listing)[1].name, "dangling");
  EXPECT_EQ((*listing)[1].kind, FileKind::Missing);
  EXPECT_EQ((*listing)[2].name, "sub");
  EXPECT_EQ((*listing)[2].kind, FileKind::Directory);
  EXPECT_FALSE(list_directory(at("none")).has_value());
  // Listing a regular file fails just as listing a missing folder does.
  EXPECT_FALSE(list_directory(at("a.txt")).has_value());

  // A non-empty folder is refused by `remove_file`; only `remove_all` takes the whole tree.
  EXPECT_FALSE(remove_file(at("sub")));  // not empty
  EXPECT_TRUE(remove_all(at("sub")));
  EXPECT_TRUE(remove_file(at("a.txt")));
  // Removing a file that is already gone still reports success.
  EXPECT_TRUE(remove_file(at("a.txt")));  // already gone is gone
  // The dangling link is the only entry left because no removal step targets it.
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"dangling"});
}

TEST(Paths, NormalisesLexically) {
  struct Case {
    const char* in;
    const char* out;
  };
  // "a/../.." ends as "..": a relative path keeps the `..` that climbs above its start, while "/"
  // and "" stay as they are.
  for (const Case& c : {Case{"/a/./b//c/", "/a/b/c"}, Case{"/a/b/../c", "/a/c"}, Case{"a/../..", ".."},
                        Case{"/", "/"}, Case{"./x", "x"}, Case{"", ""}}) {
    EXPECT_EQ(normal_path(c.in), c.out) << c.in;
  }
  const std::string cwd = current_directory();
  ASSERT_FALSE(cwd.empty());
  // When the working directory is the root, the result is "/y", not "//y".
  EXPECT_EQ(absolute_path("x/../y"), cwd == "/" ? "/y" : cwd + "/y");
  EXPECT_EQ(absolute_path("/abs/./p"), "/abs/p");
}

}  // namespace
}  // namespace tr::platform
