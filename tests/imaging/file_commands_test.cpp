// FILEOP and FILEINFO in scripts compiled by trcom, on the headless engine: a layer saved
// in each format and read back, the ending and format rules, failed saves, folder and
// file operations under a double-byte name, the preload cache found first, FILEINFO for
// each role, and a program opened with parameters and waited for.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "graphics/graphics.h"
#include "graphics/image_load.h"
#include "graphics/layer.h"
#include "host/engine.h"
#include "platform/files.h"
#include "storage/pack_writer.h"
#include "storage/storage.h"
#include "tests/support/image_builders.h"
#include "tests/support/run_game.h"

namespace tr::imaging {
namespace {

namespace fs = std::filesystem;
using test::GameOptions;
using test::GameRun;

// Copies the bytes one for one into a string, the form the game's file map takes.
std::string as_text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The 5 x 3 picture every save starts from: a 32-bit BMP (the layer gets these exact
// bytes and has alpha) with no A = 0 pixel, so no transparent fill touches it.
std::uint32_t picture_pixel(int x, int y) {
  // Alpha runs from 0x40 at (0, 0) up to 0x40 + 120 + 18 = 0xCA at (4, 2), so it is never 0. For
  // example, (4, 2) gives r = 136, g = 150, b = 41.
  const std::uint32_t a = 0x40u + static_cast<std::uint32_t>(x * 30 + y * 9);
  // Gentle steps, so that JPEG's loss stays small even at this size.
  const std::uint32_t r = static_cast<std::uint32_t>(90 + x * 9 + y * 5);
  const std::uint32_t g = static_cast<std::uint32_t>(200 - x * 7 - y * 11);
  const std::uint32_t b = static_cast<std::uint32_t>(17 + x * y * 3);
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// Builds a 5 x 3, 32-bit BMP from any pixel function and returns it as file contents.
std::string picture_bmp(std::uint32_t (*pixel)(int, int)) {
  graphics::test::BmpSpec spec;
  spec.width = 5;
  spec.height = 3;
  spec.bits = 32;
  spec.pixel = [pixel](int x, int y) { return pixel(x, y); };
  return as_text(graphics::test::make_bmp(spec));
}

// Wraps the body between the SYSTEM_START label and :END and always adds pic.bmp. A caller's own
// "main.trs" or "pic.bmp" entry is replaced.
std::map<std::string, std::string> game(const std::string& body,
                                        std::map<std::string, std::string> files = {}) {
  files["main.trs"] = ":label SYSTEM_START\n" + body + ":END\n";
  files["pic.bmp"] = picture_bmp(&picture_pixel);
  return files;
}

// Callers append relative names straight onto this path, for example "c.png".
std::string folder_of(Engine& e) { return e.storage->game_folder(); }

// Gives nullopt when the file cannot be read.
std::optional<std::vector<std::uint8_t>> read_in_game(Engine& e, const std::string& rel) {
  return platform::read_file(folder_of(e) + rel);
}

TEST(FileCommands, LayerSavedInEachFormatReadsBack) {
  struct Case {
    const char* what;
    const char* command;
    const char* file;       // what must appear in the game folder
    graphics::ImageType type;
    int tolerance;          // largest B, G, R difference allowed
    bool alpha;             // A must come back too
  } cases[] = {
      {"PNG when no format is chosen", ":FILEOP path=\"shot\", layer=\"a\"\n", "shot.png", graphics::ImageType::Png, 0, true},
      {"PNG with bmp other than 1", ":FILEOP path=\"shot\", layer=\"a\", bmp=2\n", "shot.png", graphics::ImageType::Png, 0, true},
      {"BMP", ":FILEOP path=\"shot\", layer=\"a\", bmp=1\n", "shot.bmp", graphics::ImageType::Bmp, 0, false},
      {"JPEG wins over BMP; the path is lower-cased, no second ending",
       ":FILEOP path=\"Shot.JPG\", layer=\"a\", bmp=1, jpg=1, quality=100\n", "shot.jpg", graphics::ImageType::Jpeg, 12, false},
      {"WebP above 101 is lossless", ":FILEOP path=\"shot\", layer=\"a\", webp=1, quality=150\n", "shot.webp",
       graphics::ImageType::Webp, 0, true},
      {"a layer number and a folder", ":FILEOP folder=\"out\", mkdir=1\n:FILEOP path=\"OUT/Shot\", layer=\"b\", layerno=3, png=1\n",
       "out/shot.png", graphics::ImageType::Png, 0, true},
  };
  // Each case runs a fresh game that loads pic.bmp into layer "a" and into layer "b" with no=3,
  // then runs the case's command. The inspect step decodes the saved file and compares it with
  // picture_pixel.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameOptions options;
    options.inspect = [&](Engine& e) {
      const auto bytes = read_in_game(e, c.file);
      ASSERT_TRUE(bytes.has_value());
      graphics::DecodedImage d;
      ASSERT_EQ(graphics::decode_image(*bytes, c.type, d), graphics::ImageFailure::None);
      ASSERT_EQ(d.width, 5);
      ASSERT_EQ(d.height, 3);
      int worst = 0;
      for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
          const std::uint32_t want = picture_pixel(x, y);
          const std::uint8_t* got = d.pixels.row(y) + x * 4;
          // Decoded bytes are in B, G, R, A order. So ch 0 is compared with want's low byte
          // (blue), and ch 2 with bits 16 to 23 (red). worst keeps the largest difference across
          // all pixels.
          for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, std::abs(int((want >> (8 * ch)) & 0xFF) - got[ch]));
          // The BMP and JPEG cases skip the A check.
          if (c.alpha) {
            EXPECT_EQ(got[3], want >> 24) << x << "," << y;
          }
        }
      }
      EXPECT_LE(worst, c.tolerance);
    };
    const GameRun r = test::run_game(
        game(":LAYER name=\"a\", file=\"pic.bmp\", order=1\n:LAYER name=\"b\", no=3, file=\"pic.bmp\", order=2\n" +
             std::string(c.command)),
        options);
    ASSERT_TRUE(r.compiled) << r.compile_output;
    EXPECT_EQ(r.reports, 0) << r.last_error;
    // No message box may appear for a successful save.
    EXPECT_TRUE(r.texts.empty());
  }
}

TEST(FileCommands, PngOfALayerWithoutAlphaIsOpaqueAndTheLayerKeepsIt) {
  GameOptions options;
  options.inspect = [](Engine& e) {
    // Looks up layer "c" under "W0" with index 0.
    graphics::LayerNode* n = graphics::find_layer(*e.graphics, "W0/c", 0);
    ASSERT_NE(n, nullptr);
    // The layer keeps has_alpha 0 even though its A byte reads 255 after the save, as checked
    // below.
    ASSERT_EQ(n->layer->has_alpha, 0);
    ASSERT_FALSE(n->layer->pixels.empty());
    ASSERT_EQ(n->layer->width, 1);
    const auto bytes = read_in_game(e, "c.png");
    ASSERT_TRUE(bytes.has_value());
    graphics::DecodedImage d;
    ASSERT_EQ(graphics::decode_image(*bytes, graphics::ImageType::Png, d), graphics::ImageFailure::None);
    for (int y = 0; y < n->layer->height; ++y) {
      for (int x = 0; x < n->layer->width; ++x) {
        // Both the saved PNG and the layer's own pixels must have A = 255.
        EXPECT_EQ(d.pixels.row(y)[x * 4 + 3], 255);
        EXPECT_EQ(n->layer->pixels.row(y)[x * 4 + 3], 255);
      }
    }
  };
  // An empty file name: one pixel with all four bytes 0, no alpha.
  const GameRun r = test::run_game(game(":LAYER name=\"c\", file=\"\", order=1\n:FILEOP path=\"c\", layer=\"c\"\n"),
                                   options);
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
}

// A plain file named "blocker" makes "blocker/shot" impossible to create. The four formats show a
// message box, while a missing layer gives numbered report 101250.
TEST(FileCommands, FailedSavesAreReported) {
  struct Case {
    const char* what;
    const char* command;
    const char* text;  // message box shown; empty: none
    int number;        // numbered report; 0: none
  } cases[] = {
      {"a folder that is a file (PNG)", ":FILEOP path=\"blocker/shot\", layer=\"a\"\n", "File Create Error.", 0},
      {"a folder that is a file (JPEG)", ":FILEOP path=\"blocker/shot\", layer=\"a\", jpg=1\n", "File Create Error.", 0},
      {"a folder that is a file (BMP)", ":FILEOP path=\"blocker/shot\", layer=\"a\", bmp=1\n", "File Create Error.", 0},
      {"a folder that is a file (WebP)", ":FILEOP path=\"blocker/Shot\", layer=\"a\", webp=1\n",
       "[SaveWEBP] File Create Error.\r\n\r\nblocker\\shot.webp", 0},
      {"no such layer", ":FILEOP path=\"shot\", layer=\"nothing\"\n", "", 101250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameOptions options;
    std::vector<std::string> left;
    options.inspect = [&](Engine& e) {
      // Lists the top level of the game folder once the script has ended.
      for (const auto& entry : fs::directory_iterator(folder_of(e))) left.push_back(entry.path().filename().string());
    };
    // The failing save ends the task's turn: the next instruction still runs, a frame later.
    const GameRun r = test::run_game(
        game(":LAYER name=\"a\", file=\"pic.bmp\", order=1\n" + std::string(c.command) + ":MSGBOX text=\"next\"\n",
             {{"blocker", "a file"}}),
        options);
    ASSERT_TRUE(r.compiled) << r.compile_output;
    // A numbered report ends the run. Otherwise the shown texts must be the failure text and then
    // "next", joined by "|". The WebP text includes the lower-cased name with backslash
    // separators.
    if (c.number) {
      EXPECT_EQ(r.last_error, c.number);
      EXPECT_TRUE(r.quit);
    } else {
      EXPECT_EQ(r.reports, 0);
      EXPECT_EQ(r.joined(), std::string(c.text) + "|next");
    }
    // No file containing "shot" may be left at the top level after a failed save, and the blocking
    // file must survive.
    for (const std::string& name : left) EXPECT_EQ(name.find("shot"), std::string::npos) << name;
    EXPECT_NE(std::find(left.begin(), left.end(), "blocker"), left.end());
  }
}

TEST(FileCommands, FoldersCopiesAndDeletesWithADoubleByteName) {
  // "アソ表": the second bytes of its characters are "A" and "\" (0x41, 0x5C, 0x5C in
  // CP932): neither may be lowered nor split on.
  const std::string dbcs = "\xe3\x82\xa2\xe3\x82\xbd\xe8\xa1\xa8";
  // The ASCII parts change case from step to step ("Sub", "sub", "SUB", "Data.txt", "data.txt"),
  // and every step must still reach the same entries.
  const std::string body =
      ":int x\n"
      ":FILEOP folder=\"" + dbcs + "/Sub\", mkdir=1\n"
      ":FILEINFO folder=\"" + dbcs + "/sub\", exists=1, result=x\n:MSGBOX text=str(x)\n"
      ":FILEOP path=\"Data.txt\", target=\"" + dbcs + "/SUB/copy.txt\", copy=1\n"
      ":FILEINFO file=\"" + dbcs + "/sub/copy.txt\", size=1, result=x\n:MSGBOX text=str(x)\n"
      ":FILEOP folder=\"" + dbcs + "/sub/\", delete=1\n"
      ":FILEINFO folder=\"" + dbcs + "/sub\", exists=1, result=x\n:MSGBOX text=str(x)\n"
      ":FILEOP path=\"data.txt\", delete=1\n"
      ":FILEINFO file=\"data.txt\", exists=1, result=x\n:MSGBOX text=str(x)\n"
      ":FILEOP path=\"" + dbcs + "/sub/copy.txt\", delete=1\n"
      ":FILEOP folder=\"" + dbcs + "/sub\", delete=1\n"
      ":FILEINFO folder=\"" + dbcs + "/sub\", exists=1, result=x\n:MSGBOX text=str(x)\n"
      ":FILEINFO folder=\"" + dbcs + "\", exists=1, result=x\n:MSGBOX text=str(x)\n";
  GameOptions options;
  std::vector<std::string> top;
  options.inspect = [&](Engine& e) {
    for (const auto& entry : fs::directory_iterator(folder_of(e))) top.push_back(entry.path().filename().string());
  };
  // "twelve bytes" is 12 bytes long, which is the size the copy must report.
  const GameRun r = test::run_game(game(body, {{"data.txt", "twelve bytes"}}), options);
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0) << r.last_error;
  // made; copied (12 bytes); a folder with a file stays; the source is gone; emptied and
  // removed; the level above stays.
  EXPECT_EQ(r.joined(), "1|12|1|0|0|1");
  // The double-byte folder itself must remain at the top level, and data.txt must be gone.
  EXPECT_NE(std::find(top.begin(), top.end(), dbcs), top.end());
  EXPECT_EQ(std::find(top.begin(), top.end(), "data.txt"), top.end());
}

// The pack's pic2.bmp is solid 0xFF112233, and the loose copy is 0xFF445566.
TEST(FileCommands, PreloadedImageIsFoundBeforePackAndFolder) {
  const std::string pack_picture = picture_bmp([](int, int) -> std::uint32_t { return 0xFF112233; });
  const std::string loose_picture = picture_bmp([](int, int) -> std::uint32_t { return 0xFF445566; });
  const auto pack = storage::pack::build_pack({{"pic2.bmp", {pack_picture.begin(), pack_picture.end()}, storage::kTypeBmp}});
  // The pack's picture is preloaded; then a loose file of the same name appears (the
  // folder is searched before packs), yet the layer shows the preloaded picture.
  const std::string body =
      ":int x\n"
      ":FILEOP path=\"PIC2\", preloadimage=1\n"
      ":FILEOP path=\"other.bmp\", target=\"pic2.bmp\", copy=1\n"
      ":LAYER name=\"a\", file=\"pic2\", order=1\n"
      ":FILEINFO file=\"pic2.bmp\", exists=1, result=x\n:MSGBOX text=str(x)\n";
  GameOptions options;
  std::uint8_t blue = 0;
  std::size_t slots = 0;
  options.inspect = [&](Engine& e) {
    graphics::LayerNode* n = graphics::find_layer(*e.graphics, "W0/a", 0);
    ASSERT_NE(n, nullptr);
    // The first byte of row 0 is blue, so 0x33 means the pack's preloaded picture was used, not
    // the loose file.
    blue = n->layer->pixels.row(0)[0];
    // One preload slot is used in cache 0.
    slots = e.storage->preload_count(0);
    // The loose copy does exist at the time of the check, so the layer ignored it.
    EXPECT_TRUE(platform::is_file(folder_of(e) + "pic2.bmp"));
  };
  const GameRun r = test::run_game(game(body, {{"data.tpf", as_text(pack)}, {"other.bmp", loose_picture}}), options);
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0) << r.last_error;
  EXPECT_EQ(r.joined(), "1");
  EXPECT_EQ(slots, 1u);
  EXPECT_EQ(blue, 0x33);
}

// The pack holds three entries with the types given, and the folder supplies data.txt, bgm.wav and
// tool.sh.
TEST(FileCommands, FileInfoByRole) {
  const auto pack = storage::pack::build_pack({{"sky.psd", {'p', 's', 'd'}, storage::kTypePsd},
                                               {"packed.txt", {'x'}, storage::kTypeUnknown},
                                               {"sea.webp", {'w'}, storage::kTypeWebp}});
  struct Case {
    const char* what;
    const char* query;  // the FILEINFO arguments before the result
    const char* shown;
  } cases[] = {
      {"folder role on a folder", "folder=\"sub\", exists=1", "1"},
      {"folder role on a file", "folder=\"data.txt\", exists=1", "0"},
      {"file role on a folder file", "file=\"DATA.TXT\", exists=1", "1"},
      {"file role on a pack entry", "file=\"packed.txt\", exists=1", "1"},
      {"file role on nothing", "file=\"none.txt\", exists=1", "0"},
      {"image role: .psd in a pack counts", "image=\"sky\", exists=1", "1"},
      {"image role: .webp is not in its list", "image=\"sea\", exists=1", "0"},
      {"image role: the name itself", "image=\"sea.webp\", exists=1", "1"},
      {"sound role: .wav", "sound=\"bgm\", exists=1", "1"},
      {"sound role: nothing", "sound=\"sky\", exists=1", "0"},
      {"the last given name decides", "folder=\"sub\", file=\"none.txt\", exists=1", "0"},
      {"size of a folder file", "file=\"data.txt\", size=1", "12"},
      {"size of a folder", "file=\"sub\", size=1", "0"},
      {"size of a pack entry (disk only)", "file=\"packed.txt\", size=1", "0"},
      {"size with the folder role", "folder=\"data.txt\", size=1", "0"},
      {"existence before size", "file=\"data.txt\", size=1, exists=1", "1"},
      {"program into a number", "file=\"data.txt\", program=1", "0"},
      {"no query: nothing stored", "file=\"data.txt\"", "-7"},
  };
  std::string body = ":int x\n";
  std::string expected;
  for (const Case& c : cases) {
    // x is set to -7 before each query, so a query that stores nothing shows -7.
    body += ":x = -7\n:FILEINFO " + std::string(c.query) + ", result=x\n:MSGBOX text=str(x)\n";
    // Expected texts are joined with "|" in case order.
    expected += (expected.empty() ? "" : "|") + std::string(c.shown);
  }
  // A float takes 1.0; the program of a program file is its own full path.
  body += ":float f\n:FILEINFO file=\"data.txt\", exists=1, result=f\n:MSGBOX text=str(f)\n";
  // With the folder role, the program query on tool.sh leaves t empty, so "[]" is shown.
  body += ":text t = \"-\"\n:FILEINFO folder=\"tool.sh\", program=1, result=t\n:MSGBOX text=\"[\" + t + \"]\"\n";
  body += ":FILEINFO file=\"tool.sh\", program=1, result=t\n:MSGBOX text=t\n";
  expected += "|1.000000|[]";
  GameOptions options;
  std::string tool;
  // The "sub" folder and tool.sh's execute bit must exist before the script's queries run.
  options.after_startup = [&](Engine& e) {
    fs::create_directory(folder_of(e) + "sub");
    tool = folder_of(e) + "tool.sh";
    fs::permissions(tool, fs::perms::owner_exec, fs::perm_options::add);
  };
  const GameRun r = test::run_game(game(body, {{"data.tpf", as_text(pack)},
                                               {"data.txt", "twelve bytes"},
                                               {"bgm.wav", "RIFF"},
                                               {"tool.sh", "#!/bin/sh\n"}}),
                                   options);
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0) << r.last_error;
  // Three texts follow the cases: the float, the bracketed text and the program path.
  ASSERT_EQ(r.texts.size(), std::size(cases) + 3);
  const std::string joined = r.joined();
  // Only the prefix is compared here, because the last text is an absolute path that depends on
  // the machine and is checked on its own.
  EXPECT_EQ(joined.substr(0, expected.size()), expected);
  EXPECT_EQ(r.texts.back(), platform::absolute_path(tool));
}

// Storing an existence result into a text variable gives report 101140 and ends the run.
TEST(FileCommands, ExistenceIntoATextVariableIsReported) {
  const GameRun r = test::run_game(game(":text t\n:FILEINFO file=\"pic.bmp\", exists=1, result=t\n"));
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.last_error, 101140);
  EXPECT_TRUE(r.quit);
}

TEST(FileCommands, OpenAndWaitPassesParametersWithoutAShell) {
  // The program writes its arguments, one a line, beside itself; waiting means the file
  // is there for the very next instruction.
  const std::string body =
      ":int x\n"
      ":FILEOP path=\"tool.sh\", params=\"one \\\"two words\\\" ;touch hacked $HOME\", openwait=1\n"
      ":FILEINFO file=\"args.txt\", exists=1, result=x\n:MSGBOX text=str(x)\n";
  GameOptions options;
  std::string args;
  // Starts as true, so the test fails if the inspect step never runs.
  bool hacked = true;
  options.after_startup = [&](Engine& e) {
    fs::permissions(folder_of(e) + "tool.sh", fs::perms::owner_exec, fs::perm_options::add);
  };
  options.inspect = [&](Engine& e) {
    // args stays empty if the program wrote nothing.
    if (auto b = read_in_game(e, "args.txt")) args = as_text(*b);
    hacked = platform::exists(folder_of(e) + "hacked");
  };
  const GameRun r = test::run_game(
      game(body, {{"tool.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n"}}),
      options);
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0) << r.last_error;
  EXPECT_EQ(r.joined(), "1");
  // One argument per line, exactly as the script passed them.
  EXPECT_EQ(args, "one\ntwo words\n;touch\nhacked\n$HOME\n");
  // No file named "hacked" may appear in the game folder.
  EXPECT_FALSE(hacked);
}

}  // namespace
}  // namespace tr::imaging
