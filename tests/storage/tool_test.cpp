// The pack tool end to end: create, list, extract, verify and append, read back by the
// engine's storage.
#include "tests/storage/fixture.h"
#include "tests/support/project_fixture.h"

namespace tr::storage::test {
namespace {

// Runs the built trpack binary through the shell, against files that GameFolder keeps under root.
struct Tool : GameFolder {
  // Runs trpack; returns its exit status and keeps its output.
  int run(const std::string& args) {
    // Only the program path is quoted here; callers quote their own path arguments with q().
    const auto r = tr::test::run_command(tr::test::shell_quote(tr::test::bin_path("trpack").string()) + " " + args);
    output = r.output;
    return r.exit_code;
  }
  // Single quotes keep paths with spaces or Japanese characters together as one shell argument.
  std::string q(const std::string& rel) const { return "'" + (root / rel).string() + "'"; }

  // A folder of mixed files: compressible, incompressible, empty, nested, Japanese names.
  void make_source() {
    write("src/a.txt", text(30000));
    write("src/cg/bg01.png", noise(5000, 1));
    write("src/cg/big.bin", noise(70000, 2));
    write("src/empty.dat", {});
    write("src/ボイス/声01.ogg", noise(3000, 3));
    write("src/deep/er/still/x.wav", text(1234));
  }
  std::string output;
};

TEST_F(Tool, CreateExtractVerifyRoundTripByteForByte) {
  make_source();
  // create exits with 1 while the output folder does not exist, so the folder is made before the
  // second try.
  ASSERT_EQ(run("create " + q("game/data.tpf") + " " + q("src")), 1) << "no output folder yet: " << output;
  fs::create_directories(root / "game");
  ASSERT_EQ(run("create " + q("game/data.tpf") + " " + q("src")), 0) << output;
  ASSERT_EQ(run("verify " + q("game/data.tpf")), 0) << output;
  ASSERT_EQ(run("list " + q("game/data.tpf")), 0) << output;
  // a.txt is repetitive text, so at least one entry must be listed as deflated.
  EXPECT_NE(output.find("deflate"), std::string::npos);
  // Entry names are listed with backslash separators even though the source used '/'.
  EXPECT_NE(output.find("ボイス\\声01.ogg"), std::string::npos);
  ASSERT_EQ(run("extract " + q("game/data.tpf") + " " + q("ex")), 0) << output;
  std::size_t files = 0;
  // Every extracted file must match its source byte for byte, including the empty one.
  for (const auto& e : fs::recursive_directory_iterator(root / "src")) {
    if (!e.is_regular_file()) continue;
    ++files;
    const auto rel = fs::relative(e.path(), root / "src").string();
    EXPECT_EQ(read("ex/" + rel), read("src/" + rel)) << rel;
  }
  EXPECT_EQ(files, 6u);
  // The engine reads the same pack.
  fs::remove_all(root / "src");
  fs::remove_all(root / "ex");
  auto s = std::make_unique<Storage>(errors);
  // The game folder is given with a trailing slash.
  s->set_game_folder((root / "game").string() + "/");
  ASSERT_EQ(s->build_pack_index(), 0);
  ResourceRef ref;
  ASSERT_EQ(load(*s, "cg\\big.bin", ref), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(ref.data.get(), ref.data.get() + ref.size), noise(70000, 2));
  // The type follows the entry name: big.bin gives 0, while bg01.png gives kTypePng even though
  // its bytes are noise.
  EXPECT_EQ(ref.type, 0);
  ASSERT_EQ(s->find_resource(ref, "cg\\bg01.png"), kPackEntry);
  EXPECT_EQ(ref.type, kTypePng);
}

// One flipped byte in an entry's stored bytes: verify reports it, extract mends it with
// the recovery record; without records neither can.
struct FlippedByteCase {
  // Used as the test name suffix.
  const char* name;
  std::vector<std::uint8_t> (*content)();
  std::uint8_t compression;
};

class ToolFlippedByte : public Tool, public ::testing::WithParamInterface<FlippedByteCase> {};

TEST_P(ToolFlippedByte, RepairedOnExtractAndReportedByVerify) {
  const auto content = GetParam().content();
  write("src/stored.bin", content);
  ASSERT_EQ(run("create " + q("p.tpf") + " " + q("src")), 0) << output;
  auto bytes = read("p.tpf");
  pack::Header h;
  std::vector<pack::Entry> entries;
  ASSERT_TRUE(pack::read_table(bytes, h, entries));
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_EQ(entries[0].compression, GetParam().compression);
  // Aims at the middle of the entry's stored bytes; for a raw 10000-byte entry that is offset +
  // 5000.
  const std::uint64_t at = entries[0].offset + entries[0].stored_size / 2;
  // Flips one bit, so the stored bytes no longer match what was packed.
  bytes[at] ^= 0x10;
  write("p.tpf", bytes);
  // verify still exits 0 when every fault it finds can be repaired.
  EXPECT_EQ(run("verify " + q("p.tpf")), 0) << output;
  EXPECT_NE(output.find("stored.bin: damaged, can be repaired"), std::string::npos) << output;
  // The engine's own log prefix must not leak into the tool's output.
  EXPECT_EQ(output.find("[engine]"), std::string::npos) << "the tool speaks in its own words:\n" << output;
  ASSERT_EQ(run("extract " + q("p.tpf") + " " + q("ex")), 0) << output;
  EXPECT_EQ(read("ex/stored.bin"), content);

  // Without recovery records the same damage cannot be mended.
  ASSERT_EQ(run("create --no-recovery " + q("n.tpf") + " " + q("src")), 0) << output;
  bytes = read("n.tpf");
  ASSERT_TRUE(pack::read_table(bytes, h, entries));
  // Same flip at the middle of the entry in the pack built without recovery records.
  bytes[entries[0].offset + entries[0].stored_size / 2] ^= 0x10;
  write("n.tpf", bytes);
  // Damage that cannot be repaired makes both verify and extract exit with 1.
  EXPECT_EQ(run("verify " + q("n.tpf")), 1) << output;
  EXPECT_NE(output.find("cannot be repaired"), std::string::npos) << output;
  EXPECT_EQ(run("extract " + q("n.tpf") + " " + q("ex2")), 1) << output;
}

// Runs the flip test once for each compression kind and names each run after
// FlippedByteCase::name.
INSTANTIATE_TEST_SUITE_P(
    Entries, ToolFlippedByte,
    ::testing::Values(FlippedByteCase{"Raw", [] { return noise(10000, 5); }, pack::kRaw},
                      FlippedByteCase{"Deflate", [] { return text(30000); }, pack::kDeflate}),
    [](const auto& info) { return std::string(info.param.name); });

// append joins the engine program and a pack into one file that the storage can open as a
// single-file game.
TEST_F(Tool, AppendMakesASingleFileGame) {
  make_source();
  write("engine", noise(4096, 11));
  ASSERT_EQ(run("create " + q("d.tpf") + " " + q("src")), 0) << output;
  // Argument order is program, pack, output file.
  ASSERT_EQ(run("append " + q("engine") + " " + q("d.tpf") + " " + q("game")), 0) << output;
  // Appending again to the result replaces the carried pack rather than stacking one.
  ASSERT_EQ(run("append " + q("game") + " " + q("d.tpf") + " " + q("game2")), 0) << output;
  // The result is identical, so the carried pack was replaced, not added to.
  EXPECT_EQ(read("game"), read("game2"));
  EXPECT_EQ(run("verify " + q("game")), 0) << output;
  // A loose a.txt with other content sits beside the game, yet the load below must still return
  // the packed text(30000).
  write("a.txt", bytes_of("loose file"));
  auto s = open_storage(false);
  // The storage looks for the pack inside this program file rather than in a .tpf.
  s->set_program_file((root / "game").string());
  ASSERT_EQ(s->check_appended_pack(), 0);
  ASSERT_TRUE(s->appended());
  ASSERT_EQ(s->build_pack_index(), 0);
  ResourceRef ref;
  ASSERT_EQ(load(*s, "a.txt", ref), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(ref.data.get(), ref.data.get() + ref.size), text(30000));
  EXPECT_EQ(s->program_resource_size(), 4);
}

// Sources stay out of a pack unless asked for; --exclude leaves out more by path or name.
TEST_F(Tool, CreateLeavesSourcesOutAndHonoursExcludes) {
  // The two .trs files and the .trp file are the sources that a default create leaves out, which
  // gives "3 files left out".
  write("src/main.trs", bytes_of(":label SYSTEM_START"));
  write("src/scenes/a.trs", bytes_of(":END"));
  write("src/project.trp", bytes_of("caption = x"));
  write("src/trbin/tre.tbn", text(100));
  write("src/cg/bg.png", noise(100, 1));
  write("src/cg/bg.psd", noise(100, 2));
  write("src/notes/todo.txt", text(10));
  const auto names = [&](const std::string& pack) {
    std::vector<std::uint8_t> bytes = read(pack);
    pack::Header h;
    std::vector<pack::Entry> entries;
    EXPECT_TRUE(pack::read_table(bytes, h, entries));
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
  };
  using Names = std::vector<std::string>;
  ASSERT_EQ(run("create " + q("a.tpf") + " " + q("src")), 0) << output;
  // In this case the expected names come out in path order.
  EXPECT_EQ(names("a.tpf"), (Names{"cg\\bg.png", "cg\\bg.psd", "notes\\todo.txt", "trbin\\tre.tbn"}));
  EXPECT_NE(output.find("3 files left out"), std::string::npos) << output;
  ASSERT_EQ(run("create --exclude '*.psd' --exclude 'notes/*' " + q("b.tpf") + " " + q("src")), 0) << output;
  EXPECT_EQ(names("b.tpf"), (Names{"cg\\bg.png", "trbin\\tre.tbn"}));
  ASSERT_EQ(run("create --include-sources " + q("c.tpf") + " " + q("src")), 0) << output;
  // --include-sources packs all seven files.
  EXPECT_EQ(names("c.tpf").size(), 7u);
  // --exclude with no pattern is a usage error.
  EXPECT_EQ(run("create --exclude"), 2);
}

TEST_F(Tool, UsageErrors) {
  // Usage mistakes exit with 2, --help with 0, and failures on real input such as a missing file
  // with 1.
  const std::pair<const char*, int> cases[] = {
      {"", 2}, {"frobnicate", 2}, {"create only-one", 2}, {"list", 2}, {"--help", 0},
      {"list /nonexistent/x.tpf", 1}, {"create --bogus a b", 2},
  };
  for (auto [args, status] : cases) EXPECT_EQ(run(args), status) << args << "\n" << output;
  write("nopack", bytes_of("hello"));
  // A file without pack structure is rejected by verify with exit status 1 and a clear message.
  EXPECT_EQ(run("verify " + q("nopack")), 1);
  EXPECT_NE(output.find("is not a pack file"), std::string::npos);
}

}  // namespace
}  // namespace tr::storage::test
