// Opening files with their associated program: parameter splitting without a shell, and
// the program and command line found through a stand-in xdg-mime and desktop entry (so the
// test needs no desktop and never starts a real program).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/files.h"
#include "platform/open_with.h"
#include "tests/support/project_fixture.h"

namespace tr::platform {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

TEST(OpenWith, ParametersSplitLikeACommandLineWithoutAShell) {
  struct Case {
    const char* text;
    Words words;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"one two", {"one", "two"}},
      {"  one\t two  ", {"one", "two"}},
      {"\"two words\" x", {"two words", "x"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\"", {""}},
      {"\"say \\\"hi\\\"\"", {"say \"hi\""}},
      {";rm -rf $HOME *", {";rm", "-rf", "$HOME", "*"}},
      {"back\\slash", {"back\\slash"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_parameters(c.text), c.words) << c.text;
}

class OpenWithDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    root = temp.path();
    fs::create_directories(root / "bin");
    fs::create_directories(root / "share/applications");
    // xdg-mime stand-in: every file is text/plain, whose default is viewer.desktop.
    write_program("bin/xdg-mime",
                  "#!/bin/sh\nif [ \"$2\" = filetype ]; then echo text/plain; else echo viewer.desktop; fi\n");
    write_program("bin/fake-viewer", "#!/bin/sh\n");
    std::ofstream(root / "share/applications/viewer.desktop")
        << "[Desktop Entry]\nType=Application\nName=Viewer\nExec=fake-viewer --page \"1 2\" %f --icon %i 100%%\n";
    std::ofstream(root / "doc.txt") << "text";
    old_path = getenv("PATH").value_or("");
    set_env("PATH", (root / "bin").string() + ":" + old_path);
    set_env("XDG_DATA_DIRS", (root / "share").string());
  }
  void TearDown() override { set_env("PATH", old_path); }

  void write_program(const std::string& rel, const std::string& text) {
    std::ofstream(root / rel) << text;
    fs::permissions(root / rel, fs::perms::owner_all, fs::perm_options::add);
  }

  tr::test::TempDir temp{"tr_open"};
  fs::path root;
  std::string old_path;
};

TEST_F(OpenWithDesktop, ADocumentOpensWithTheDefaultApplicationsCommand) {
  const std::string doc = (root / "doc.txt").string();
  EXPECT_EQ(associated_program(doc), absolute_path((root / "bin/fake-viewer").string()));
  // The file goes where %f stands, %i drops out, "%%" is "%", parameters follow.
  EXPECT_EQ(associated_command(doc, {"-x", "two words"}),
            (Words{"fake-viewer", "--page", "1 2", absolute_path(doc), "--icon", "100%", "-x", "two words"}));
}

TEST_F(OpenWithDesktop, AProgramFileIsItsOwnProgram) {
  const std::string tool = (root / "bin/fake-viewer").string();
  EXPECT_EQ(associated_program(tool), absolute_path(tool));
  EXPECT_EQ(associated_command(tool, {"a"}), (Words{absolute_path(tool), "a"}));
}

TEST_F(OpenWithDesktop, NothingForAMissingFileOrAnUnnamedApplication) {
  EXPECT_EQ(associated_program((root / "missing.txt").string()), std::nullopt);
  EXPECT_EQ(associated_command((root / "missing.txt").string(), {}), std::nullopt);
  // No desktop entry of that name anywhere: no program.
  fs::remove(root / "share/applications/viewer.desktop");
  EXPECT_EQ(associated_program((root / "doc.txt").string()), std::nullopt);
}

TEST_F(OpenWithDesktop, WaitingRunsTheProgramToItsEnd) {
  // The viewer records its arguments; with wait, they are there when the call returns.
  write_program("bin/fake-viewer", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$(dirname \"$0\")/../args.txt\"\n");
  ASSERT_TRUE(open_with_associated_program((root / "doc.txt").string(), "\"p q\" r", true));
  const auto args = read_file((root / "args.txt").string());
  ASSERT_TRUE(args.has_value());
  EXPECT_EQ(std::string(args->begin(), args->end()),
            "--page\n1 2\n" + absolute_path((root / "doc.txt").string()) + "\n--icon\n100%\np q\nr\n");
}

}  // namespace
}  // namespace tr::platform
