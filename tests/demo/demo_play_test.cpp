// The demo game runs headless with a scripted input timeline; its last frame is saved as
// a PNG and checked: the title screen and the wipe to the stage, the background's corner
// colour, where the character stands, the story's text in the message window, the auto
// mode, the save screen's thumbnails, the kept settings; the lint on the demo and the
// single-file form.
//
// Each test works on a fresh copy of examples/demo (scripts only) in a temporary folder:
// demo-art draws the pictures and writes the settings file there, trcom compiles it.
// Frame counts in the timelines are frame steps, so nothing here depends on timing.

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/project_fixture.h"

namespace tr::test {
namespace {

namespace fs = std::filesystem;

// Kept in step with tools/demo-art/demo_art.cpp and examples/demo/main.trs.
constexpr std::uint8_t kSky[3] = {24, 36, 88};       // background, top rows
constexpr std::uint8_t kBody[3] = {240, 128, 48};    // character body
constexpr std::uint8_t kTitleTop[3] = {40, 24, 72};  // title picture, top row
constexpr std::uint8_t kFloorDark[3] = {90, 70, 50}; // the floor square at the bottom-right corner
constexpr std::uint8_t kBlack[3] = {0, 0, 0};
// The title's Start button (examples/demo/scenes/title.trs) clicked on frame 8; the stage
// has wiped in (48 frames) and the first message starts typing by frame 70.
constexpr const char* kStart = "5 mouse move 400 302\n8 mouse down left\n9 mouse up left\n";
constexpr int kStage = 70;
constexpr int kCharaX = 352, kCharaY = 380;         // character start (top-left corner)
constexpr int kBodyRow = kCharaY + 84;              // a row through the body's centre
constexpr int kStep = 4;                            // pixels per frame
// The text layer of the message window (examples/demo/scenes/story.trs).
constexpr int kTextLeft = 36, kTextTop = 520, kTextWidth = 728, kTextHeight = 64;
// The thumbnail of save slot 1 on the save/load screen (examples/demo/scenes/saveload.trs),
// and the distance to the next slot.
constexpr int kThumbLeft = 128, kThumbTop = 102, kSlotStep = 142;

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
  bool is(int x, int y, const std::uint8_t (&c)[3]) const {
    const std::uint8_t* p = at(x, y);
    return p[0] == c[0] && p[1] == c[1] && p[2] == c[2];
  }
  // Within one step of each byte: a picture with an alpha channel (every PNG of demo-art)
  // drawn through a rule at full weight mixes by 256 x 255 / 65536, one step short of it.
  bool near(int x, int y, const std::uint8_t (&c)[3]) const {
    const std::uint8_t* p = at(x, y);
    for (int i = 0; i < 3; ++i)
      if (p[i] + 1 < c[i] || p[i] > c[i] + 1) return false;
    return true;
  }
};

std::optional<Picture> read_png(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.string().c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  Picture p;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  p.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return p;
}

// Pixels of the text layer's area that are near white: the story's text (the stage
// under the message box is dark there).
int white_pixels(const Picture& p, int left, int top, int width, int height) {
  int n = 0;
  for (int y = top; y < top + height; ++y)
    for (int x = left; x < left + width; ++x) {
      const std::uint8_t* c = p.at(x, y);
      n += c[0] >= 200 && c[1] >= 200 && c[2] >= 200;
    }
  return n;
}

int text_pixels(const Picture& p) { return white_pixels(p, kTextLeft, kTextTop, kTextWidth, kTextHeight); }

// The leftmost column of kBodyRow showing the plain body colour, or -1.
int body_left(const Picture& p) {
  for (int x = 0; x < p.width; ++x)
    if (p.is(x, kBodyRow, kBody)) return x;
  return -1;
}

class DemoGame : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("TR_SOURCE_DIR");
    const fs::path demo = fs::path(source && *source ? source : ".") / "examples" / "demo";
    ASSERT_TRUE(fs::exists(demo / "project.trp")) << demo;
    fs::copy(demo / "project.trp", dir_.path() / "project.trp");
    fs::copy(demo / "main.trs", dir_.path() / "main.trs");
    fs::copy(demo / "scenes", dir_.path() / "scenes", fs::copy_options::recursive);

    const auto art = run_command(shell_quote(bin_path("demo-art").string()) + " " +
                                 shell_quote((dir_.path() / "image").string()) + " " +
                                 shell_quote((dir_.path() / "trcfg.dat").string()));
    ASSERT_EQ(art.exit_code, 0) << art.output;
    const auto compiled = compile_folder(dir_.path());
    ASSERT_EQ(compiled.exit_code, 0) << compiled.output;
    EXPECT_EQ(compiled.output, "");  // no warnings either
  }

  // Runs the engine headless for `frames` frame steps with the input timeline `timeline`
  // and the message-box answers `answers`; the last frame goes to shot.png. `program` and
  // `game` replace the engine and the game folder (the single-file form runs without one).
  CompileResult run(int frames, const std::string& timeline, const std::string& answers = "",
                    const fs::path& program = {}, bool game = true) {
    const fs::path input = dir_.path() / "input.txt";
    std::ofstream(input) << timeline;
    fs::remove(shot());
    std::string cmd = shell_quote((program.empty() ? bin_path("engine") : program).string());
    if (game) cmd += " --game " + shell_quote(dir_.path().string());
    cmd += " --headless --no-pacing --frames " + std::to_string(frames) + " --screenshot " +
           shell_quote(shot().string()) + " --input " + shell_quote(input.string());
    if (!answers.empty()) cmd += " --answers " + answers;
    return run_command("TR_QUIET=1 " + cmd);
  }

  std::optional<Picture> run_shot(int frames, const std::string& timeline) {
    const auto r = run(frames, timeline);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    auto p = read_png(shot());
    EXPECT_TRUE(p) << "no screenshot: " << r.output;
    return p;
  }

  void write_sounds() {
    const auto sounds = run_command(shell_quote(bin_path("demo-sounds").string()) + " " +
                                    shell_quote((dir_.path() / "sound").string()));
    ASSERT_EQ(sounds.exit_code, 0) << sounds.output;
  }

  fs::path shot() const { return dir_.path() / "shot.png"; }

  // Where the character's body starts on kBodyRow when nothing was pressed (one extra
  // run, made once per test).
  int start_left() {
    if (!start_left_) {
      const auto r = run(kStage, kStart);
      EXPECT_EQ(r.exit_code, 0) << r.output;
      const auto q = read_png(shot());
      EXPECT_TRUE(q) << "no screenshot: " << r.output;
      start_left_ = q ? body_left(*q) : -2;
    }
    return *start_left_;
  }

  std::optional<int> start_left_;

  TempDir dir_{"tr_demo_game"};
};

TEST_F(DemoGame, TitleScreenWipesToTheStageFromTheBottomRightCorner) {
  const auto title = run_shot(20, "");
  ASSERT_TRUE(title);
  EXPECT_TRUE(title->is(0, 0, kTitleTop));
  EXPECT_TRUE(title->is(799, 0, kTitleTop));
  // Halfway through the wipe the rule image's bright corner (bottom right) shows the stage
  // whole and its dark corner (top left) still the title.
  const auto half = run_shot(36, kStart);
  ASSERT_TRUE(half);
  EXPECT_TRUE(half->is(0, 0, kTitleTop));
  EXPECT_TRUE(half->near(799, 599, kFloorDark));
  EXPECT_FALSE(title->near(799, 599, kFloorDark));
}

TEST_F(DemoGame, ShowsBackgroundAndCharacterInAWindow) {
  const auto r = run(kStage, kStart);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const auto p = read_png(shot());
  ASSERT_TRUE(p) << r.output;
  ASSERT_EQ(p->width, 800);  // the settings file starts the demo in a window
  ASSERT_EQ(p->height, 600);
  EXPECT_TRUE(p->is(0, 0, kSky));
  EXPECT_TRUE(p->is(799, 0, kSky));
  // The character's body, with the background around it: its alpha channel is used.
  EXPECT_TRUE(p->is(kCharaX + 48, kBodyRow, kBody));
}

TEST_F(DemoGame, TypesTheStoryAndGoesOnWithEnter) {
  // Nothing pressed: the first message is typed and waits.
  const auto first = run(kStage + 60, kStart);
  ASSERT_EQ(first.exit_code, 0) << first.output;
  const auto a = read_png(shot());
  ASSERT_TRUE(a) << first.output;
  EXPECT_GT(text_pixels(*a), 100);

  // Enter goes on to the next message: other text stands in the window.
  const auto next = run(kStage + 130, std::string(kStart) + "125 key down return\n126 key up return\n");
  ASSERT_EQ(next.exit_code, 0) << next.output;
  const auto b = read_png(shot());
  ASSERT_TRUE(b) << next.output;
  EXPECT_GT(text_pixels(*b), 100);
  EXPECT_NE(text_pixels(*a), text_pixels(*b));
}

TEST_F(DemoGame, TheHeadlessRunOfTheDemoScriptEndsOnTypedText) {
  const char* source = std::getenv("TR_SOURCE_DIR");
  const fs::path input = fs::path(source && *source ? source : ".") / "examples" / "demo" / "headless-input.txt";
  std::ifstream in(input);
  ASSERT_TRUE(in) << input;
  const std::string timeline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The save screen right after the save into slot 1: slot 1 shows the thumbnail of the
  // screen (its top-left pixel is the sky of the stage), slot 2 is empty (black).
  const auto saved = run_shot(255, timeline);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->is(kThumbLeft, kThumbTop, kSky));
  EXPECT_TRUE(saved->is(kThumbLeft, kThumbTop + kSlotStep, kBlack));
  EXPECT_TRUE(fs::exists(dir_.path() / "save" / "slot1.sd"));

  const auto r = run(600, timeline);  // what scripts/run-demo.sh runs without a display
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("POPUPMENU"), std::string::npos) << r.output;
  const auto p = read_png(shot());
  ASSERT_TRUE(p) << r.output;
  EXPECT_GT(text_pixels(*p), 100);
}

TEST_F(DemoGame, RightArrowMovesTheCharacterEachFrame) {
  const auto still = run(kStage + 30, kStart);
  ASSERT_EQ(still.exit_code, 0) << still.output;
  const auto before = read_png(shot());
  ASSERT_TRUE(before);
  const int x0 = body_left(*before);
  ASSERT_GT(x0, kCharaX);
  EXPECT_LT(x0, kCharaX + 48);

  // Held down for ten frames: ten frames see the key down.
  const auto moved = run(kStage + 30, std::string(kStart) + "75 key down right\n85 key up right\n");
  ASSERT_EQ(moved.exit_code, 0) << moved.output;
  const auto after = read_png(shot());
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->is(0, 0, kSky));
  EXPECT_EQ(body_left(*after), x0 + 10 * kStep);

  // The character's top-left corner is transparent: before the move it shows the same
  // background pixel as after it.
  const int cx = kCharaX + 2, cy = kCharaY + 2;
  EXPECT_TRUE(std::equal(before->at(cx, cy), before->at(cx, cy) + 3, after->at(cx, cy)));
  EXPECT_FALSE(before->is(cx, cy, kBody));
}

TEST_F(DemoGame, FSwitchesToFullScreenAndBack) {
  const auto full = run(20, "5 key down f\n6 key up f\n");
  ASSERT_EQ(full.exit_code, 0) << full.output;
  const auto p = read_png(shot());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->width, 1920);  // the headless display
  EXPECT_EQ(p->height, 1080);

  const auto back = run(20, "5 key down f\n6 key up f\n10 key down f\n11 key up f\n");
  ASSERT_EQ(back.exit_code, 0) << back.output;
  const auto q = read_png(shot());
  ASSERT_TRUE(q);
  EXPECT_EQ(q->width, 800);
  EXPECT_EQ(q->height, 600);
}

// How many times the run asked "quit?" (the close question's message box).
int quit_questions(const std::string& output) {
  int n = 0;
  for (std::size_t at = output.find("text=\"終了します。よろしいですか？\""); at != std::string::npos;
       at = output.find("text=\"終了します。よろしいですか？\"", at + 1))
    ++n;
  return n;
}

TEST_F(DemoGame, EscapeEndsTheGame) {
  // Escape on the stage. A game still running afterwards would move the character with
  // the right arrow for 20 frames and ask its question when the window is closed.
  const char* after = "80 key down right\n100 key up right\n105 close\n";
  const auto ended = run(kStage + 40, std::string(kStart) + "75 key down escape\n76 key up escape\n" + after);
  ASSERT_EQ(ended.exit_code, 0) << ended.output;
  EXPECT_EQ(ended.output.find("MESSAGEBOX"), std::string::npos) << ended.output;  // END asks nothing
  const auto p = read_png(shot());
  ASSERT_TRUE(p) << "no screenshot: " << ended.output;
  EXPECT_EQ(body_left(*p), start_left());

  // Any other key does not end it.
  const auto other = run(kStage + 40, std::string(kStart) + "75 key down space\n76 key up space\n" + after, "1");
  ASSERT_EQ(other.exit_code, 0) << other.output;
  EXPECT_EQ(quit_questions(other.output), 1) << other.output;
  const auto q = read_png(shot());
  ASSERT_TRUE(q) << "no screenshot: " << other.output;
  EXPECT_EQ(body_left(*q), start_left() + 20 * kStep);
}

TEST_F(DemoGame, ClosingAsksAndQuitsOnYes) {
  const auto yes = run(40, "5 close\n", "0");
  EXPECT_EQ(yes.exit_code, 0) << yes.output;
  EXPECT_NE(yes.output.find("MESSAGEBOX"), std::string::npos) << yes.output;
  EXPECT_EQ(quit_questions(yes.output), 1) << yes.output;
  EXPECT_NE(yes.output.find("answer=0"), std::string::npos) << yes.output;

  // After "Yes" the game has ended: closing once more asks nothing.
  const auto again = run(40, "5 close\n10 key down right\n30 key up right\n35 close\n", "0");
  ASSERT_EQ(again.exit_code, 0) << again.output;
  EXPECT_EQ(quit_questions(again.output), 1) << again.output;

  // "No" keeps the game running: the right arrow still moves the character.
  const auto no = run(kStage + 30, std::string(kStart) + "72 close\n75 key down right\n85 key up right\n", "1");
  ASSERT_EQ(no.exit_code, 0) << no.output;
  EXPECT_NE(no.output.find("answer=1"), std::string::npos) << no.output;
  const auto p = read_png(shot());
  ASSERT_TRUE(p) << no.output;
  EXPECT_EQ(body_left(*p), start_left() + 10 * kStep);
}

TEST_F(DemoGame, AutoModeGoesOnByItselfAfterAPauseThatGrowsWithTheText) {
  // Without the auto mode the first message (typed by frame 110) still waits for the
  // reader at frame 400.
  const auto waiting = run_shot(kStage + 330, kStart);
  ASSERT_TRUE(waiting);
  EXPECT_GT(text_pixels(*waiting), 100);

  // A switches it on once the message is typed (frame 140): it stays a while (75 frames for
  // this line of 19 characters), then the next message replaces it.
  const std::string with_auto = std::string(kStart) + "140 key down a\n141 key up a\n";
  const auto soon = run_shot(kStage + 80, with_auto);
  const auto after = run_shot(kStage + 330, with_auto);
  ASSERT_TRUE(soon && after);
  EXPECT_EQ(text_pixels(*soon), text_pixels(*waiting));
  EXPECT_GT(text_pixels(*after), 100);
  EXPECT_NE(text_pixels(*after), text_pixels(*waiting));
}

TEST_F(DemoGame, SettingsAreKeptInTheirSaveFileAndTheTextSpeedApplies) {
  // Frame 20 frames into the first message: at the normal speed part of it is typed.
  const std::string start_late = "5 mouse move 400 302\n8 mouse down left\n9 mouse up left\n";
  const auto normal = run_shot(kStage + 12, start_late);
  ASSERT_TRUE(normal);

  // Settings on the title: "Fast", then "Back" (which writes the settings file); Quit.
  const std::string set_fast =
      "5 mouse move 400 414\n8 mouse down left\n9 mouse up left\n"
      "20 mouse move 640 168\n23 mouse down left\n24 mouse up left\n"
      "30 mouse move 400 552\n33 mouse down left\n34 mouse up left\n"
      "45 mouse move 400 470\n48 mouse down left\n49 mouse up left\n";
  const auto r = run(120, set_fast);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  ASSERT_TRUE(fs::exists(dir_.path() / "save" / "config.sd"));

  // A new run reads them: the same frame shows more of the message.
  const auto fast = run_shot(kStage + 12, start_late);
  ASSERT_TRUE(fast);
  EXPECT_GT(text_pixels(*fast), text_pixels(*normal) + 50);
}

TEST_F(DemoGame, TheLintFindsNothingToSayAboutTheDemo) {
  write_sounds();
  const auto r = run_command(shell_quote(bin_path("trcom").string()) + " --check " + shell_quote(dir_.path().string()));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output, "trcom: no warnings\n");
}

TEST_F(DemoGame, TheSingleFileFormRunsWithoutTheGameFolder) {
  write_sounds();
  const fs::path pack = dir_.path() / "demo.tpf";
  const fs::path program = dir_.path() / "shipped" / "demo-game";
  fs::create_directories(program.parent_path());
  const std::string trpack = shell_quote(bin_path("trpack").string());
  const auto created = run_command(trpack + " create --exclude 'save/*' --exclude trcfg.dat " + shell_quote(pack.string()) +
                                   " " + shell_quote(dir_.path().string()));
  ASSERT_EQ(created.exit_code, 0) << created.output;
  const auto appended = run_command(trpack + " append " + shell_quote(bin_path("engine").string()) + " " +
                                    shell_quote(pack.string()) + " " + shell_quote(program.string()));
  ASSERT_EQ(appended.exit_code, 0) << appended.output;

  // Its folder holds nothing but the program: the title, the wipe and the story come from
  // the pack it carries. Without a settings file beside it, it starts in full screen: the
  // picture is scaled by 1.8 into the middle of the 1920 x 1080 display (the click on Start
  // lands at the same place of the picture).
  const std::string start_full = "5 mouse move 960 544\n8 mouse down left\n9 mouse up left\n";
  const auto r = run(kStage + 60, start_full, "", program, false);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const auto p = read_png(shot());
  ASSERT_TRUE(p) << r.output;
  ASSERT_EQ(p->width, 1920);
  EXPECT_TRUE(p->is(250, 4, kSky));
  EXPECT_GT(white_pixels(*p, 240 + kTextLeft * 18 / 10, kTextTop * 18 / 10, kTextWidth * 18 / 10, kTextHeight * 18 / 10), 200);
}

}  // namespace
}  // namespace tr::test
