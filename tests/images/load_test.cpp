// Loading by name through the storage layer: the extension fall-back, the empty and the
// missing image, the transparent fill, and every reported failure.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/sjis.h"
#include "devsupport/errors.h"
#include "graphics/image_load.h"
#include "storage/storage.h"
#include "tests/support/image_builders.h"
#include "tests/support/pixels.h"
#include "tests/support/project_fixture.h"

namespace tr::graphics {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Reads one pixel as a 32-bit value with A in the top byte, then R, G, B. For example, PNG
// channels R=10, G=11, B=12, A=255 read back as 0xFF0A0B0C.
std::uint32_t px(const DecodedImage& img, int x, int y) { return tr::test::argb(img.pixels, x, y); }

// Each test gets a fresh temporary folder, used both as the game folder and as the home of the
// debug log. The test also gets a Storage whose error reporter writes the run-ending flag into
// quit_.
class LoadTest : public ::testing::Test {
 protected:
  // The game folder is given with a trailing slash because the storage layer takes names relative
  // to it.
  void SetUp() override {
    log_ = dir_ / "debug.log";
    devsupport::set_debug_log_file(log_.string());
    storage_ = std::make_unique<storage::Storage>(errors_);
    storage_->set_game_folder(dir_.string() + "/");
  }
  // Clears the debug log path so logging stops writing into this test's temporary folder, then
  // releases the storage.
  void TearDown() override {
    devsupport::set_debug_log_file("");
    storage_.reset();
  }
  // Creates parent folders first, so nested names such as "img/a.png" or "Sys/Frame.TCG" need only
  // one call. The bytes are written unchanged in binary mode.
  void write(const std::string& name, const Bytes& b) {
    fs::path p = dir_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  // Message-box lines of the debug log, as UTF-8.
  std::string log() const {
    // Reads the whole log on every call, so text from earlier loads in the same test is still
    // present when a later find runs.
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Returns load_image's status, which these tests expect to be 0 on success and -1 on failure.
  int load(std::string_view name, ImageLoad& out, const LoadOptions& o = {}) {
    return load_image(*storage_, name, out, o);
  }

  tr::test::TempDir temp_{"tr_images"};
  // Binds a reference to temp_'s path, so temp_ must be declared above it; members initialise in
  // declaration order.
  const fs::path& dir_ = temp_.path();
  fs::path log_;
  // The reporter sets this to 1 when a report ends the run, and tests read it directly.
  std::uint8_t quit_ = 0;
  // Holds a pointer to quit_, which is why quit_ is declared first.
  devsupport::ErrorReporter errors_{&quit_};
  std::unique_ptr<storage::Storage> storage_;
};

// The sample callback receives x, y and a channel index c from 0 to 3 (R, G, B, A in PNG RGBA
// order) and returns that channel's value.
Bytes rgba_png(int w, int h, std::function<std::uint32_t(int, int, int)> sample) {
  test::PngSpec s;
  s.width = static_cast<std::uint32_t>(w);
  s.height = static_cast<std::uint32_t>(h);
  s.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
  s.sample = std::move(sample);
  return test::make_png(s);
}

// A 3 x 2, 24-bit picture where pixel (x, y) is 0x102030 + x + 16y. For example, (2, 1) gives
// 0x102042.
test::BmpSpec small_bmp() {
  test::BmpSpec s;
  s.width = 3;
  s.height = 2;
  s.bits = 24;
  s.pixel = [](int x, int y) { return static_cast<std::uint32_t>(0x102030 + x + y * 16); };
  return s;
}

// Pixel 0 has every channel 0, so its alpha is 0 and it takes the fill 0x00808080 with A kept at
// 0. Pixel 1 comes through as 0xFF0A0B0C. The resolved name uses backslash separators, while
// source_name keeps the text as given.
TEST_F(LoadTest, AlphaZeroPixelGetsTheFillColour) {
  write("img/a.png", rgba_png(2, 1, [](int x, int, int c) { return x == 0 ? 0u : static_cast<std::uint32_t>(c == 3 ? 255 : 10 + c); }));
  ImageLoad out;
  ASSERT_EQ(load("img/a.png", out), 0);
  EXPECT_EQ(out.image.width, 2);
  EXPECT_TRUE(out.image.has_alpha);
  EXPECT_EQ(px(out.image, 0, 0), 0x00808080u);
  EXPECT_EQ(px(out.image, 1, 0), 0xFF0A0B0Cu);
  EXPECT_EQ(out.source_name, "img/a.png");
  EXPECT_EQ(out.resolved_name, "img\\a.png");
  EXPECT_FALSE(out.animation);
  EXPECT_EQ(errors_.report_count(), 0);
}

TEST_F(LoadTest, EmptyNameIsOneClearPixel) {
  ImageLoad out;
  ASSERT_EQ(load("", out), 0);
  EXPECT_EQ(out.image.width, 1);
  EXPECT_EQ(out.image.height, 1);
  EXPECT_FALSE(out.image.has_alpha);
  EXPECT_EQ(px(out.image, 0, 0), 0u);
  EXPECT_EQ(out.source_name, "");
}

// has_alpha is set beforehand to show that the load resets it. A missing file is not an error:
// there is no report and quit_ stays 0.
TEST_F(LoadTest, MissingFileIsOneClearPixel) {
  ImageLoad out;
  out.image.has_alpha = true;
  ASSERT_EQ(load("nothing/here", out), 0);
  EXPECT_EQ(out.image.width, 1);
  EXPECT_EQ(out.image.height, 1);
  EXPECT_FALSE(out.image.has_alpha);
  EXPECT_EQ(px(out.image, 0, 0), 0u);
  EXPECT_EQ(errors_.report_count(), 0);
  EXPECT_EQ(quit_, 0);
}

// "PIC" in upper case still finds "pic.bmp", and the resolved name comes back in lower case.
TEST_F(LoadTest, ExtensionFallBackFollowsTheImageOrder) {
  write("pic.bmp", test::make_bmp(small_bmp()));
  write("pic.gif", Bytes{'x'});
  ImageLoad out;
  ASSERT_EQ(load("PIC", out), 0);  // ".png" first, then ".bmp"
  EXPECT_EQ(out.resolved_name, "pic.bmp");
  EXPECT_EQ(out.image.width, 3);
  EXPECT_EQ(px(out.image, 0, 0), 0xFF102030u);
  EXPECT_EQ(px(out.image, 2, 1), 0xFF102042u);  // the file's first row is the bottom one
  // With this image order, the one-byte "pic.gif" is tried before "pic.bmp". It fails with report
  // 100215, the same number the GifCut case expects, and that report sets quit_.
  storage_->set_extension_orders({4, 2, 0, 0, 0, 0, 0}, storage::kDefaultSoundOrder);
  EXPECT_EQ(load("pic", out), -1);  // the broken ".gif" comes first now
  EXPECT_EQ(errors_.last_number(), 100215);
  EXPECT_EQ(quit_, 1);
}

// The name is given with a backslash and different case from "Sys/Frame.TCG", and the resolved
// name is the lower-cased request.
TEST_F(LoadTest, TcgFoundByItsOwnName) {
  Bytes pixels(4 * 4 * 4);
  // i * 3 + 1 wraps modulo 256, so neighbouring bytes differ across the whole buffer and any
  // reordering would show up in the memcmp.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 3 + 1);
  pixels[3] = 0;  // pixel 0 transparent
  write("Sys/Frame.TCG", test::make_tcg(4, 4, pixels, 1, 30));
  // Both worker counts must give the same bytes.
  for (int workers : {1, 4}) {
    ImageLoad out;
    LoadOptions o;
    o.render_workers = workers;
    ASSERT_EQ(load("sys\\frame.tcg", out, o), 0);
    EXPECT_EQ(out.resolved_name, "sys\\frame.tcg");
    EXPECT_TRUE(out.image.has_alpha);
    EXPECT_EQ(px(out.image, 0, 0), 0x00808080u);
    // Skips the first 4 bytes, since pixel 0 was replaced by the fill. Every other byte must equal
    // the source byte at the same offset.
    EXPECT_EQ(std::memcmp(out.image.pixels.data.get() + 4, pixels.data() + 4, pixels.size() - 4), 0);
  }
}

// Each damaged file, loaded by name, reports its own number and ends the run.
struct DamagedFile {
  // Used by the instantiation's naming lambda below.
  const char* name;  // also the test's name, without the ending
  const char* file;
  // Builds the file content fresh for each instantiated test.
  Bytes (*bytes)();
  // The report number the load must leave as the last one.
  int number;
};

// Builds the standard small BMP and then damages it in place.
Bytes bmp_with(void (*damage)(Bytes&)) {
  Bytes b = test::make_bmp(small_bmp());
  damage(b);
  return b;
}

const DamagedFile kDamaged[] = {
    {"BmpSignature", "bad.bmp", [] { return bmp_with([](Bytes& b) { b[1] = 'X'; }); }, 100070},
    {"BmpPixelOffsetPastTheEnd", "bad.bmp", [] { return bmp_with([](Bytes& b) { test::put32(b, 10, 0x7FFFFFF0); }); },
     100080},
    {"BmpRunLengthCompressed",
     "rle.bmp",
     [] {
       // An 8-bit picture whose header says RLE8.
       test::BmpSpec s;
       s.width = 2;
       s.height = 2;
       s.bits = 8;
       s.palette = {0x000000, 0xFFFFFF};
       s.pixel = [](int x, int) { return static_cast<std::uint32_t>(x & 1); };
       Bytes b = test::make_bmp(s);
       // Offset 30 is the BITMAPINFOHEADER compression field. Writing 1 marks RLE8 while the pixel
       // data stays uncompressed.
       test::put32(b, 30, 1);
       return b;
     },
     100090},
    {"BmpTooWide",
     "wide.bmp",
     [] {
       auto wide = small_bmp();
       // A width of 9000 is rejected with 100091 before the row data is read.
       wide.width = 9000;
       wide.height = 1;
       return test::make_bmp(wide);
     },
     100091},
    {"BmpTopDown",
     "down.bmp",
     [] {
       auto down = small_bmp();
       // A negative height is the top-down row layout in BMP headers, which is rejected with
       // 100092.
       down.height = -2;
       return test::make_bmp(down);
     },
     100092},
    {"PngCut", "bad.png", [] { return Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}; }, 100200},
    {"JpegWithoutFrame", "bad.jpg", [] { return Bytes{0xFF, 0xD8, 0xFF, 0xD9}; }, 100210},
    {"GifCut", "bad.gif", [] { return Bytes{'G', 'I', 'F'}; }, 100215},
    {"Psd", "layers.psd", [] { return Bytes{'8', 'B', 'P', 'S'}; }, 100220},
};

class DamagedLoad : public LoadTest, public ::testing::WithParamInterface<DamagedFile> {};

// Each damaged file gives -1, exactly one report carrying its own number, and quit_ set to 1.
TEST_P(DamagedLoad, ReportsItsNumber) {
  write(GetParam().file, GetParam().bytes());
  ImageLoad out;
  EXPECT_EQ(load(GetParam().file, out), -1);
  EXPECT_EQ(errors_.report_count(), 1);
  EXPECT_EQ(errors_.last_number(), GetParam().number);
  EXPECT_EQ(quit_, 1);
}

// Names each case after its first field, for example
// Images/DamagedLoad.ReportsItsNumber/BmpSignature.
INSTANTIATE_TEST_SUITE_P(Images, DamagedLoad, ::testing::ValuesIn(kDamaged),
                         [](const auto& info) { return std::string(info.param.name); });

// Unlike the damaged files above, these failures show message boxes in the debug log and leave
// report_count at 0.
TEST_F(LoadTest, TcgAndWebpMessages) {
  write("bad.tcg", Bytes(64, 'Q'));
  ImageLoad out;
  EXPECT_EQ(load("bad.tcg", out), -1);
  EXPECT_NE(log().find("message box: File Check Error."), std::string::npos);
  EXPECT_EQ(errors_.report_count(), 0);

  Bytes pixels(16 * 4, 7);
  Bytes t = test::make_tcg(4, 4, pixels, 1, 20);
  // Inverting one byte inside the built file makes decompression fail with status 1, which gives a
  // different message from the file check failure above.
  t[56 + 2] ^= 0xFF;
  write("broken.tcg", t);
  EXPECT_EQ(load("broken.tcg", out), -1);
  EXPECT_NE(log().find("message box: Uncompress Status Error 1."), std::string::npos);

  write("pic.webp", test::make_webp_lossless(2, 2, Bytes(16, 100)));
  // The same valid file fails while WebP support is switched off and decodes once it is back on.
  // Every byte being 100 gives 0x64646464.
  storage_->codecs().webp = false;
  EXPECT_EQ(load("pic.webp", out), -1);
  EXPECT_NE(log().find("message box: WebP の読込に対応していません。"), std::string::npos);
  storage_->codecs().webp = true;
  ASSERT_EQ(load("pic.webp", out), 0);
  EXPECT_EQ(px(out.image, 1, 1), 0x64646464u);
}

// The 3 x 1 canvas has a single 1 x 1 image at left 1 using palette entry 1. Only that pixel is
// opaque, and the pixels on either side get the fill. The name "anim" reaches ".gif" through the
// extension fall-back.
TEST_F(LoadTest, GifPixelsOutsideTheFirstImageGetTheFill) {
  test::GifSpec s;
  s.width = 3;
  s.height = 1;
  s.global_palette = {0x112233, 0x445566, 0, 0};
  test::GifImageSpec im;
  im.width = 1;
  im.height = 1;
  im.left = 1;
  im.indices = {1};
  s.images.push_back(im);
  write("anim.gif", test::make_gif(s));
  ImageLoad out;
  ASSERT_EQ(load("anim", out), 0);
  EXPECT_EQ(px(out.image, 0, 0), 0x00808080u);
  EXPECT_EQ(px(out.image, 1, 0), 0xFF445566u);
  EXPECT_EQ(px(out.image, 2, 0), 0x00808080u);
  ASSERT_TRUE(out.image.gif);
  EXPECT_EQ(out.image.gif->frames.size(), 1u);
}

// The animation side of one layer, recording the calls.
struct FakeAnimation : AnimationTarget {
  bool loaded = true;
  PlayerCreation result = PlayerCreation::Created;
  std::vector<std::string> calls;
  int saturation = -1;
  std::size_t bytes = 0;
  bool driver_loaded() const override { return loaded; }
  void release_player() override { calls.push_back("release"); }
  void mark_animation_sprite() override { calls.push_back("sprite"); }
  void register_file(std::span<const std::uint8_t> b, int s) override {
    calls.push_back("register");
    bytes = b.size();
    saturation = s;
  }
  PlayerCreation create_player(std::span<const std::uint8_t>) override {
    calls.push_back("create");
    return result;
  }
  void start_player() override { calls.push_back("start"); }
};

// With no animation target, a .psb still loads as a 2 x 2 placeholder filled with 0x00808080. With
// a target whose driver is not loaded, none of its recording methods are called.
TEST_F(LoadTest, PsbWithoutDriverIsAPlaceholder) {
  write("chara.psb", Bytes(100, 1));
  ImageLoad out;
  ASSERT_EQ(load("chara", out), 0);  // ".psb" is the fifth candidate
  EXPECT_TRUE(out.animation);
  EXPECT_EQ(out.image.width, 2);
  EXPECT_EQ(out.image.height, 2);
  EXPECT_TRUE(out.image.has_alpha);
  EXPECT_EQ(px(out.image, 1, 1), 0x00808080u);
  FakeAnimation absent;
  absent.loaded = false;
  LoadOptions o;
  o.animation = &absent;
  ASSERT_EQ(load("chara.psb", out, o), 0);
  EXPECT_TRUE(absent.calls.empty());
}

// The expected call order is release, sprite, register, create, start. register_file receives the
// whole 100-byte file and the saturation from the options.
TEST_F(LoadTest, PsbWithDriverCreatesAndStartsAPlayer) {
  write("chara.psb", Bytes(100, 1));
  FakeAnimation anim;
  LoadOptions o;
  o.animation = &anim;
  o.saturation = 200;
  ImageLoad out;
  ASSERT_EQ(load("chara.psb", out, o), 0);
  EXPECT_EQ(anim.calls, (std::vector<std::string>{"release", "sprite", "register", "create", "start"}));
  EXPECT_EQ(anim.saturation, 200);
  EXPECT_EQ(anim.bytes, 100u);
  EXPECT_EQ(out.source_name, "chara.psb");
}

// Each failing creation result stops after create, so start never runs. The load returns -1 and
// logs the specific message followed by a general one naming the file.
TEST_F(LoadTest, PsbPlayerCreationFailures) {
  write("chara.psb", Bytes(10, 1));
  const std::pair<PlayerCreation, const char*> cases[] = {
      {PlayerCreation::AlreadyHasPlayer, "EmotePlayerがすでに読み込まれています."},
      {PlayerCreation::NoPlayer, "EmotePlayer読み込みに失敗しました."},
      {PlayerCreation::TableFull, "EmotePlayer最大読込数をオーバーしました."},
  };
  for (const auto& [result, text] : cases) {
    FakeAnimation anim;
    anim.result = result;
    LoadOptions o;
    o.animation = &anim;
    ImageLoad out;
    EXPECT_EQ(load("chara.psb", out, o), -1);
    EXPECT_EQ(anim.calls.back(), "create");
    // The log holds every iteration's lines, so the general message found here may come from an
    // earlier pass.
    const std::string l = log();
    EXPECT_NE(l.find(std::string("message box: ") + text), std::string::npos) << text;
    EXPECT_NE(l.find("message box: E-mote 読込に失敗しました. = chara.psb"), std::string::npos);
  }
}

}  // namespace
}  // namespace tr::graphics
