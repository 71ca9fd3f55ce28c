// The author's guide keeps its examples honest: every fenced block in docs/authoring/
// whose info word is `trs` is compiled by our compiler, and a failure names the Markdown
// file and the line of the block. Blocks whose info carries a file name as well
// (```trs main.trs, ```trp project.trp) are the files of the tutorial's finished game:
// they are put together into one project (blocks of the same name joined in page order),
// compiled, linted, run headless to their end, and shipped as a pack and a single file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/image_builders.h"
#include "tests/support/project_fixture.h"
#include "tests/support/sound_builders.h"

namespace tr::test {
namespace {

namespace fs = std::filesystem;

struct Block {
  std::string file;    // the Markdown file, relative to the source folder
  int line = 0;        // line of the opening fence, counting from 1
  std::string lang;    // first word of the info string ("trs", "trp", ...)
  std::string target;  // second word: a file of the tutorial project, or empty
  std::string text;
};

struct Extracted {
  std::vector<Block> blocks;  // only `trs` and `trp` blocks
  std::string error;          // "file:line: text" for an unterminated fence
};

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Fences are lines of three or more backticks (indentation allowed, as inside list
// items); the closing fence is a line of backticks alone. Blocks of other languages are
// walked over too, so a ```trs line quoted inside a ```text block is not an example.
Extracted extract_blocks(const std::string& markdown, const std::string& file) {
  Extracted out;
  std::istringstream in(markdown);
  std::string raw;
  int number = 0;
  bool inside = false;
  Block current;
  while (std::getline(in, raw)) {
    ++number;
    const std::string line = trim(raw);
    const bool fence = line.rfind("```", 0) == 0;
    if (!inside) {
      if (!fence) continue;
      inside = true;
      current = Block{file, number, "", "", ""};
      std::istringstream info(line.substr(line.find_first_not_of('`') == std::string::npos
                                              ? line.size()
                                              : line.find_first_not_of('`')));
      info >> current.lang >> current.target;
      continue;
    }
    if (fence && line.find_first_not_of('`') == std::string::npos) {
      inside = false;
      if (current.lang == "trs" || current.lang == "trp") out.blocks.push_back(current);
      continue;
    }
    // Blocks inside list items are indented; the compiler ignores leading blanks anyway,
    // and a project file's keys are trimmed, so the line is kept as written.
    current.text += raw + "\n";
  }
  if (inside) out.error = file + ":" + std::to_string(current.line) + ": code block is never closed";
  return out;
}

fs::path source_dir() {
  const char* s = std::getenv("TR_SOURCE_DIR");
  return fs::path(s && *s ? s : ".");
}

std::string read_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Every Markdown page of the guide, in path order.
std::vector<Block> guide_blocks() {
  std::vector<fs::path> pages;
  const fs::path root = source_dir() / "docs" / "authoring";
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && e.path().extension() == ".md") pages.push_back(e.path());
  std::sort(pages.begin(), pages.end());
  std::vector<Block> all;
  for (const auto& p : pages) {
    const auto x = extract_blocks(read_text(p), fs::relative(p, source_dir()).generic_string());
    if (!x.error.empty()) ADD_FAILURE() << x.error;
    all.insert(all.end(), x.blocks.begin(), x.blocks.end());
  }
  return all;
}

// The extractor itself: what counts as an example, and the line it is reported at.
TEST(GuideExamples, ExtractorFindsTaggedBlocksWithTheirLines) {
  struct Case {
    const char* name;
    const char* markdown;
    std::vector<std::pair<int, std::string>> blocks;  // line, lang + " " + target
    bool error;
  };
  const std::vector<Case> cases = {
      {"plain example", "text\n```trs\n:WAIT frames=1\n```\n", {{2, "trs "}}, false},
      {"tutorial file and project", "```trp project.trp\nwidth = 640\n```\n\n```trs main.trs\nHi\n```\n",
       {{1, "trp project.trp"}, {5, "trs main.trs"}}, false},
      {"other languages are skipped, also a trs fence quoted inside them",
       "```\ntrcom game\n```\n````text\n```trs\n````\n```sh\nls\n```\n", {}, false},
      {"indented block in a list item", "1. Type:\n\n   ```trs\n   :WAIT frames=1\n   ```\n", {{3, "trs "}}, false},
      {"unterminated block", "```trs\n:WAIT frames=1\n", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto x = extract_blocks(c.markdown, "page.md");
    EXPECT_EQ(!x.error.empty(), c.error) << x.error;
    std::vector<std::pair<int, std::string>> got;
    for (const auto& b : x.blocks) got.emplace_back(b.line, b.lang + " " + b.target);
    if (!c.error) {
      EXPECT_EQ(got, c.blocks);
    }
  }
}

// Every standalone example of every page compiles on its own, as the only script of a
// default project (a ```trp example as the project file of a one-line game). The guide has examples on every page, so an extractor that finds
// nothing cannot pass unnoticed.
TEST(GuideExamples, EveryExampleCompiles) {
  const auto blocks = guide_blocks();
  std::map<std::string, int> per_page;
  for (const auto& b : blocks) {
    if (!b.target.empty()) continue;
    ++per_page[b.file];
    // A project-file example is the project file of a one-line game.
    const bool script = b.lang == "trs";
    TempProject p({{"main.trs", script ? b.text : std::string(":label SYSTEM_START\n:END\n")}},
                  script ? std::string(kDefaultProject) : b.text);
    const auto r = p.compile();
    if (r.exit_code != 0) ADD_FAILURE_AT(b.file.c_str(), b.line) << "example does not compile:\n" << r.output;
  }
  for (const char* page : {"docs/authoring/tutorial.md", "docs/authoring/reference/layers.md",
                           "docs/authoring/reference/text.md", "docs/authoring/reference/sound.md",
                           "docs/authoring/reference/input.md", "docs/authoring/reference/saves.md",
                           "docs/authoring/reference/menus-and-windows.md", "docs/authoring/reference/tasks.md",
                           "docs/authoring/reference/files.md", "docs/authoring/reference/effects.md",
                           "docs/authoring/reference/script.md",
                           "docs/authoring/reference/tools.md"})
    EXPECT_GT(per_page[page], 0) << page << " has no compiled example";
}

// The tutorial's finished game, built exactly from the blocks the tutorial tells the
// author to type, with a picture and a music file made here (the guide tells authors to
// bring their own).
class TutorialGame : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& b : guide_blocks())
      if (b.file == "docs/authoring/tutorial.md" && !b.target.empty()) files_[b.target] += b.text;
    ASSERT_TRUE(files_.count("project.trp")) << "the tutorial shows no ```trp project.trp block";
    ASSERT_TRUE(files_.count("main.trs")) << "the tutorial shows no ```trs main.trs block";
    for (const auto& [name, text] : files_) {
      fs::create_directories((game() / name).parent_path());
      std::ofstream(game() / name, std::ios::binary) << text;
    }
    graphics::test::PngSpec bg;
    bg.width = 800;
    bg.height = 600;
    bg.sample = [](int x, int y, int c) -> std::uint32_t {
      return c == 0 ? 40 + y / 4 : c == 1 ? 60 + x / 8 : 120;
    };
    write_bytes(game() / "image" / "bg.png", graphics::test::make_png(bg));
    write_bytes(game() / "sound" / "theme.wav",
                sound::test::make_pcm_wav(2, 22050, 16, sound::test::to_bytes(sound::test::sine(2, 22050, 22050, 440))));
  }
  fs::path game() const { return dir_.path() / "mygame"; }

  // Enter pressed and released every eight frames: goes through every message (the first
  // press of a message shows it whole, the next one goes on). The popup takes choice 2.
  std::string input_file() const {
    std::string t = "0 popup 2\n";
    for (int f = 20; f < 600; f += 8)
      t += std::to_string(f) + " key down VK_RETURN\n" + std::to_string(f + 2) + " key up VK_RETURN\n";
    const fs::path p = dir_.path() / "input.txt";
    std::ofstream(p) << t;
    return p.string();
  }

  TempDir dir_{"tr_tutorial"};
  std::map<std::string, std::string> files_;
};

TEST_F(TutorialGame, CompilesCleanlyRunsToItsEndAndShips) {
  const auto compiled = compile_folder(game());
  ASSERT_EQ(compiled.exit_code, 0) << compiled.output;
  EXPECT_EQ(compiled.output, "");  // no warnings either
  const auto lint = run_command(shell_quote(bin_path("trcom").string()) + " --check " + shell_quote(game().string()));
  EXPECT_EQ(lint.exit_code, 0) << lint.output;
  EXPECT_EQ(lint.output.find("warning:"), std::string::npos) << lint.output;

  // The game saves, answers the "saved" box, loads and ends with END: status 0 long before
  // the frame bound.
  const std::string options = "--no-audio-device --input " + shell_quote(input_file());
  const auto run = run_engine_program(game(), 900, options);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("MESSAGEBOX caption=\"Saved\""), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("POPUPMENU"), std::string::npos) << run.output;
  EXPECT_TRUE(fs::exists(game() / "save" / "tutorial.sd"));
  // No error on the way: an error shows a dialog, which a headless run writes as one more
  // MESSAGEBOX line; the game's own "Saved" box is the only one.
  const auto no_error = [](const std::string& out) {
    std::size_t boxes = 0;
    for (auto at = out.find("MESSAGEBOX"); at != std::string::npos; at = out.find("MESSAGEBOX", at + 1)) ++boxes;
    return boxes == 1;
  };
  EXPECT_TRUE(no_error(run.output)) << run.output;

  // Shipping as a pack, as the tutorial does it: the folder holds the pack alone.
  const fs::path ship = dir_.path() / "ship";
  fs::create_directories(ship);
  const auto pack = run_command(shell_quote(bin_path("trpack").string()) + " create --exclude 'save/*' --exclude trcfg.dat " +
                                shell_quote((ship / "data.tpf").string()) + " " + shell_quote(game().string()));
  ASSERT_EQ(pack.exit_code, 0) << pack.output;
  const auto shipped = run_engine_program(ship, 900, options);
  EXPECT_EQ(shipped.exit_code, 0) << shipped.output;
  EXPECT_NE(shipped.output.find("MESSAGEBOX caption=\"Saved\""), std::string::npos) << shipped.output;
  EXPECT_TRUE(fs::exists(ship / "save" / "tutorial.sd"));
  EXPECT_TRUE(no_error(shipped.output)) << shipped.output;

  // Shipping as one program file that carries the pack.
  const fs::path single_dir = dir_.path() / "single";
  fs::create_directories(single_dir);
  const fs::path single = single_dir / "mygame";
  const auto appended = run_command(shell_quote(bin_path("trpack").string()) + " append " +
                                    shell_quote(bin_path("engine").string()) + " " +
                                    shell_quote((ship / "data.tpf").string()) + " " + shell_quote(single.string()));
  ASSERT_EQ(appended.exit_code, 0) << appended.output;
  const auto alone = run_command(shell_quote(single.string()) + " --headless --no-pacing --frames 900 " + options);
  EXPECT_EQ(alone.exit_code, 0) << alone.output;
  EXPECT_NE(alone.output.find("MESSAGEBOX caption=\"Saved\""), std::string::npos) << alone.output;
  EXPECT_TRUE(fs::exists(single_dir / "save" / "tutorial.sd"));  // saves go beside the program
  EXPECT_TRUE(no_error(alone.output)) << alone.output;
}

}  // namespace
}  // namespace tr::test
