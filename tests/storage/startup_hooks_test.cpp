// The storage hooks as start-up calls them, on a real engine context.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "host/engine.h"
#include "storage/pack_writer.h"
#include "storage/plugins.h"
#include "storage/storage.h"
#include "tests/support/project_fixture.h"

namespace tr::storage {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary folder as root. write() creates any missing parent folders, and
// make_engine() builds a headless engine whose game folder is root and whose program path is
// root/engine.
struct EngineHooks : ::testing::Test {
  void write(const std::string& rel, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::unique_ptr<Engine> make_engine() {
    EngineOptions o;
    o.game_dir = root.string();
    o.headless = true;
    o.program = (root / "engine").string();
    return std::make_unique<Engine>(o);
  }
  tr::test::TempDir temp{"tr_storage_engine"};
  // root refers into temp, so temp must stay declared first; members are initialised in
  // declaration order.
  const fs::path& root = temp.path();
};

TEST_F(EngineHooks, StartUpOrderFindsPackedData) {
  const std::string cfg = "cfg bytes";
  write("pac/data.tpf", pack::build_pack({{"trbin\\trcfg.tbn", {cfg.begin(), cfg.end()}}}));
  auto e = make_engine();
  ASSERT_EQ(check_appended_pack(*e), 0);  // the test program carries no pack
  EXPECT_EQ(e->host.single_file, 0);
  auto* before = e->storage.get();
  e->storage = create_storage(*e);  // start-up makes it again: the object is kept
  EXPECT_EQ(e->storage.get(), before);
  load_codecs(*e);
  ASSERT_EQ(build_pack_index(*e), 0);
  EXPECT_TRUE(data_is_packed(*e));
  // The value 4 is the same one tool_test expects from program_resource_size() on an appended
  // game.
  EXPECT_EQ(check_program_resource(*e), 4);
  ResourceRef ref;
  ASSERT_EQ(load_resource(*e, "trbin\\trcfg.tbn", ref), 0);
  EXPECT_EQ(ref.text(), cfg);
  // A name missing from the pack fails with -1, records error 104060 and sets host.quit, as the
  // next two checks expect.
  EXPECT_EQ(load_resource(*e, "trbin\\none.tbn", ref), -1);
  EXPECT_EQ(e->errors.last_number(), 104060);
  EXPECT_EQ(e->host.quit, 1);
}

TEST_F(EngineHooks, AbsentPlugInsChangeNothing) {
  auto e = make_engine();
  e->storage = create_storage(*e);
  // With no plug-in libraries present, load_optional_libraries must leave this setting at 1 and
  // still report the webp codec.
  e->settings.gpu_drawing = 1;
  load_optional_libraries(*e);
  EXPECT_FALSE(e->storage->plugins().animation.loaded());
  EXPECT_FALSE(e->storage->plugins().companion.loaded());
  EXPECT_EQ(e->settings.gpu_drawing, 1);
  EXPECT_TRUE(e->storage->codecs().webp);
}

TEST_F(EngineHooks, MissingSnpCodecStopsStartUp) {
  auto e = make_engine();
  e->storage = create_storage(*e);
  // With the snp codec flag cleared, the pack index cannot be built and start-up gets -1.
  e->storage->codecs().snp = false;
  EXPECT_EQ(build_pack_index(*e), -1);
}

}  // namespace
}  // namespace tr::storage
