// The message commands and message lines end to end: scripts compiled by trcom run on the
// headless engine in-process, frame by frame, with an input timeline for the keys. Time
// is the test clock the engine runs on without pacing (it moves by whole frames only).

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/sjis.h"
#include "desktop/desktop.h"
#include "desktop/message_window.h"
#include "graphics/graphics.h"
#include "graphics/layer.h"
#include "host/engine.h"
#include "platform/headless/headless.h"
#include "script/runtime.h"
#include "script/task.h"
#include "tests/support/project_fixture.h"

namespace tr {
namespace {

constexpr const char* kProject = "caption = test\nwidth = 640\nheight = 480\ndebug = off\n";

// An empty, transparent text layer of 320 x 120 at (20, 300): LAYER with an empty file
// name and a size makes an opaque black layer of that size; a black mask of the same size
// copies its (zero) blue bytes into the alpha bytes.
constexpr const char* kTextLayer =
    ":LAYER name=\"text\", file=\"\", width=320, height=120, order=50, x=20, y=300\n"
    ":LAYER name=\"textmask\", file=\"\", width=320, height=120, order=1\n"
    ":LAYER name=\"text\", mask=\"textmask\"\n"
    ":LAYERDEL name=\"textmask\"\n";

class MessageGame {
 public:
  explicit MessageGame(const std::string& main) : project_({{"main.trs", ":label SYSTEM_START\n" + main}}, kProject) {}
  ~MessageGame() {
    if (engine_) engine_->shutdown();
  }

  // Compiles and starts the game; the timeline's frames count from the first frame turn.
  ::testing::AssertionResult start(std::string_view timeline = "") {
    const auto compiled = project_.compile();
    if (compiled.exit_code != 0) return ::testing::AssertionFailure() << compiled.output;
    EngineOptions o;
    o.game_dir = project_.dir().string();
    o.headless = true;
    o.no_pacing = true;
    engine_ = std::make_unique<Engine>(o);
    if (engine_->startup() != 0) return ::testing::AssertionFailure() << "start-up failed";
    hb_ = dynamic_cast<platform::HeadlessBackend*>(engine_->backend.get());
    if (!hb_) return ::testing::AssertionFailure() << "not headless";
    hb_->set_message_output(nullptr);
    if (!hb_->load_timeline(timeline)) return ::testing::AssertionFailure() << hb_->timeline_error();
    return ::testing::AssertionSuccess();
  }

  // Runs `n` main-loop turns (timeline, input poll, frame step, events).
  void frames(int n) {
    for (int k = 0; k < n && !engine_->host.quit; ++k) engine_->frame_turn(steps_);
  }

  Engine& engine() { return *engine_; }
  desktop::MessageWindow& window() { return *desktop::message_window(*engine_); }

  // Texts of the message boxes without a caption (the scripts' markers), in order.
  std::vector<std::string> boxes() const {
    std::vector<std::string> out;
    for (const auto& rec : hb_->message_log())
      if (rec.box.caption_utf8.empty()) out.push_back(rec.box.text_utf8);
    return out;
  }
  int last_error() const { return engine_->errors.report_count() ? engine_->errors.last_number() : 0; }

  std::string sysvar_text(int number) {
    std::string out;
    engine_->script->sysvars.text_getters[static_cast<std::size_t>(number)](*engine_, number, 0, out);
    return out;
  }

  // Pixels of the text layer with a non-zero alpha.
  int lit_text_pixels() {
    graphics::LayerNode* node = window().text_layer;
    if (!node || !node->layer) return -1;
    const graphics::Layer& l = *node->layer;
    int n = 0;
    for (int y = 0; y < l.height; ++y)
      for (int x = 0; x < l.width; ++x) n += l.pixels.row(y)[x * 4 + 3] != 0;
    return n;
  }

 private:
  test::TempProject project_;
  std::unique_ptr<Engine> engine_;
  platform::HeadlessBackend* hb_ = nullptr;
  std::uint64_t steps_ = 0;
};

using Boxes = std::vector<std::string>;

TEST(MessageCommands, AMessageIsTypedWaitsForEnterAndTheTaskGoesOn) {
  MessageGame g(std::string(kTextLayer) +
                ":MSGSET layer=\"text\"\n"
                "こんにちは、世界。\n"
                ":MSGBOX text=\"after\"\n"
                ":WAIT frames=1000\n");
  ASSERT_TRUE(g.start("20 key down return\n21 key up return\n"));
  g.frames(10);
  EXPECT_EQ(g.window().click_waiting, 1);
  EXPECT_EQ(g.sysvar_text(122), sjis::cp932("こんにちは、世界。"));
  EXPECT_EQ(g.sysvar_text(123), "222222222CRPE");
  EXPECT_GT(g.lit_text_pixels(), 0);
  EXPECT_EQ(g.boxes(), Boxes{});
  ASSERT_NE(g.window().text_layer, nullptr);
  EXPECT_EQ(g.window().text_layer->layer->message_layer, 1);
  g.frames(15);
  EXPECT_EQ(g.boxes(), Boxes{"after"});
  // The end of the message cleared the page and the stream.
  EXPECT_EQ(g.lit_text_pixels(), 0);
  EXPECT_EQ(g.window().code_count, 0);
  EXPECT_EQ(g.last_error(), 0);
}

TEST(MessageCommands, MessageEndHandsTheMessageNumberAndLineToTheTask) {
  MessageGame g(":MSGSET mode=0\n"
                "first\n"
                "second {1 + 2}\n"
                ":WAIT frames=100\n");
  ASSERT_TRUE(g.start());
  g.frames(5);
  const script::ScriptTask* task = &static_cast<script::TaskNode*>(g.engine().script->system_node)->task;
  EXPECT_EQ(task->state_word, 2 * 256);  // the second message of the project, times 256
  EXPECT_EQ(task->second_word, 4);       // its source line
  EXPECT_EQ(task->message_wait, 0);
}

TEST(MessageCommands, MessageLinesReachTheQueueAsTheLanguageGuideSays) {
  // Leading and trailing blanks dropped, a leading backslash dropped, doubled braces
  // written once, values typed in place, Shift-JIS text kept byte for byte.
  MessageGame g(":int n = 7\n"
                ":MSGSET mode=2, endclick=0, endnewline=0, endpage=0\n"
                "   \\:colon {{x}} {n * 6}   \n"
                "\t全角 {\"テキスト\"}\n"
                ":WAIT frames=100\n");
  ASSERT_TRUE(g.start());
  g.frames(4);
  EXPECT_EQ(g.sysvar_text(122), ":colon {x} 42" + sjis::cp932("全角 テキスト"));
  EXPECT_EQ(g.sysvar_text(123), "111111111111" "1E" "2212222E");
}

TEST(MessageCommands, ModesDecideWhetherTheTextIsTypedAndKept) {
  struct Case {
    const char* mode;
    const char* kept_text;
    const char* kept_codes;
  };
  // Neither mode types or waits; mode 0 empties the stream at every message end, other
  // modes than 0 and 1 keep it for the scripts.
  for (const Case& c : {Case{"0", "", ""}, Case{"2", "abab3", "11CRPE111CRPE"}}) {
    SCOPED_TRACE(c.mode);
    MessageGame g(std::string(kTextLayer) + ":MSGSET layer=\"text\", mode=" + c.mode +
                  "\nab\nab{3}\n:MSGBOX text=\"after\"\n:WAIT frames=100\n");
    ASSERT_TRUE(g.start());
    g.frames(6);
    EXPECT_EQ(g.boxes(), Boxes{"after"});
    EXPECT_EQ(g.sysvar_text(122), c.kept_text);
    EXPECT_EQ(g.sysvar_text(123), c.kept_codes);
    EXPECT_EQ(g.lit_text_pixels(), 0);
  }
}

TEST(MessageCommands, CharacterDelayIsHalvedForOneByteCharactersAndKeptWithinItsPositions) {
  MessageGame g(":MSGSET mode=2, delay=101\naあ\n"
                ":MSGSET delay=-40\naあ\n"
                ":MSGSET delay=70000\naあ\n"
                ":WAIT frames=100\n");
  ASSERT_TRUE(g.start());
  g.frames(6);
  const desktop::MessageWindow& w = g.window();
  ASSERT_EQ(g.sysvar_text(123), "12CRPE12CRPE12CRPE");
  // A 101 ms delay gives a one-byte character 50 ms. A negative delay types at once, and
  // one beyond a position's 16 bits is held at 32767 ms rather than wrapping.
  const std::vector<int> delays{w.delay[0], w.delay[1], w.delay[6], w.delay[7], w.delay[12], w.delay[13]};
  EXPECT_EQ(delays, (std::vector<int>{50, 101, 0, 0, 32767, 32767}));
}

TEST(MessageCommands, ValuesAreTypedWithControlBytesAndHalfWidthKanaAsSpaces) {
  MessageGame g(":text t = \"a\\tbｱc\"\n"
                ":float f = 1.5\n"
                ":MSGSET mode=2\n"
                "{t}|{-42}|{f}|{\"x\" + str(f)}\n"
                ":WAIT frames=100\n");
  ASSERT_TRUE(g.start());
  g.frames(3);
  EXPECT_EQ(g.sysvar_text(122), "a b c|-42|1.500000|x1.500000");
  const std::string codes = g.sysvar_text(123);
  EXPECT_EQ(codes.substr(0, 5), "11111");  // tab and kana became one-byte spaces
  EXPECT_EQ(g.last_error(), 0);
}

TEST(MessageCommands, ClickWaitOfMsgSetInModeOneStopsTheCommandBeforeItsClear) {
  MessageGame g(":MSGSET mode=2\nab\n:MSGSET mode=1, click=1, clear=1, newline=1\n:WAIT frames=100\n");
  ASSERT_TRUE(g.start());
  g.frames(3);
  // The click wait is queued; the new line and the clear of the same command are not.
  EXPECT_EQ(g.sysvar_text(123), "11CRPEC");
  EXPECT_EQ(g.sysvar_text(122), "ab");
}

TEST(MessageCommands, MsgSetQueuesCodesClearsAndSetsTheEndCodes) {
  MessageGame g(":MSGSET mode=2\n"
                ":MSGSET newline=1, page=1, newline2=1, page2=1, click=2, endnewline=0, endpage=0\n"
                "ab\n"
                ":MSGBOX text=sys.msgcodes\n"
                ":MSGSET clear=1\n"
                "cd\n"
                ":MSGSET endclick=0\n"
                "e\n"
                ":MSGBOX text=sys.msgcodes + \",\" + sys.msgtext\n"
                ":WAIT frames=100\n");
  ASSERT_TRUE(g.start());
  g.frames(5);
  EXPECT_EQ(g.boxes(), (Boxes{"RPrp11CE", "11CE1E,cde"}));
}

TEST(MessageCommands, MsgInfoReadsTheFirstSelectorGiven) {
  MessageGame g(":int a\n:int b\n:int c\n"
                ":MSGSET mode=2, endpage=0\n"
                ":MSGINFO endpage=1, mode=1, result=a\n"
                ":MSGINFO endclick=1, result=b\n"
                ":c = 7\n:MSGINFO result=c\n"
                ":MSGBOX text=str(a) + \",\" + str(b) + \",\" + str(c)\n");
  ASSERT_TRUE(g.start());
  g.frames(3);
  EXPECT_EQ(g.boxes(), Boxes{"2,1,7"});
}

TEST(MessageCommands, AnAdvanceKeySetToZeroIsOff) {
  MessageGame g(std::string(kTextLayer) + ":MSGSET layer=\"text\", advance2=0\nab\n:MSGBOX text=\"after\"\n");
  ASSERT_TRUE(g.start("10 key down return\n11 key up return\n"
                      "20 mouse move 5 5\n21 mouse down left\n22 mouse up left\n"));
  g.frames(18);
  EXPECT_EQ(g.window().advance_keys[1], desktop::kNoKeySlot);
  EXPECT_EQ(g.window().click_waiting, 1);  // Enter did nothing
  EXPECT_EQ(g.boxes(), Boxes{});
  g.frames(10);
  EXPECT_EQ(g.boxes(), Boxes{"after"});  // the left button still advances
}

TEST(MessageCommands, CtrlSkipsThroughMessages) {
  MessageGame g(std::string(kTextLayer) + ":MSGSET layer=\"text\", delay=1000\none\ntwo\nthree\n:MSGBOX text=\"after\"\n");
  ASSERT_TRUE(g.start("5 key down control\n"));
  g.frames(20);
  EXPECT_EQ(g.boxes(), Boxes{"after"});
}

TEST(MessageCommands, DeletingTheTextLayerClearsItsFlagAndMessagesGoOn) {
  MessageGame g(std::string(kTextLayer) +
                ":LAYER name=\"text2\", file=\"\", width=64, height=64, order=51\n"
                ":MSGSET layer=\"text\"\n"
                ":LAYERDEL name=\"text\"\n"
                "nobody sees this\n"
                ":MSGBOX text=\"after\"\n"
                ":MSGSET layer=\"text2\"\n"
                ":MSGSET layer=\"missing\"\n");
  ASSERT_TRUE(g.start());
  g.frames(6);
  EXPECT_EQ(g.boxes(), Boxes{"after"});
  // A missing layer is reported; the previous one stays selected without its flag.
  EXPECT_EQ(g.last_error(), 101250);
  ASSERT_NE(g.window().text_layer, nullptr);
  EXPECT_EQ(g.window().text_layer->layer->width, 64);
  EXPECT_EQ(g.window().text_layer->layer->message_layer, 0);
}

TEST(MessageCommands, TheStreamNeverGrowsPastItsArrays) {
  struct Case {
    const char* name;
    const char* script;
  };
  const Case cases[] = {
      // Codes without text: new lines queued one by one until the positions are full.
      {"codes", ":MSGSET mode=2\n:loop 8191\n:  MSGSET newline=1\n:end\n:MSGSET newline=1\n"},
      // Message ends in mode 2 add four codes each.
      {"message ends", ":MSGSET mode=2\n:loop 3000\nx\n:end\n"},
      // Text: messages of 40 two-byte characters (80 bytes, 41 positions); the 103rd
      // would take the text past 8190 bytes.
      {"text", ":MSGSET mode=2, endclick=0, endnewline=0, endpage=0\n:loop 103\n"
               "ああああああああああああああああああああああああああああああああああああああああ\n:end\n"},
      // Values of 20 bytes: the 410th would take the text past 8189 bytes.
      {"values", ":text t = \"ああああああああああ\"\n:MSGSET mode=2, endclick=0, endnewline=0, endpage=0\n"
                 ":loop 1000\n{t}\n:end\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageGame g(c.script);
    ASSERT_TRUE(g.start());
    g.frames(2000);  // a message takes a frame; the fatal report ends the run
    EXPECT_EQ(g.last_error(), 102000);
    const desktop::MessageWindow& w = g.window();
    EXPECT_LE(w.code_count, desktop::kStreamSize - 1);
    EXPECT_LE(w.text_length, desktop::kStreamSize - 1);
    EXPECT_EQ(w.codes[static_cast<std::size_t>(w.code_count)], '\0');
    EXPECT_EQ(w.text[static_cast<std::size_t>(w.text_length)], '\0');
  }
}

TEST(MessageCommands, ALongValueIsRefused) {
  MessageGame g(":text t = \"\"\n:loop 103\n:  t += \"0123456789\"\n:end\n:MSGSET mode=2\n{t}\n");
  ASSERT_TRUE(g.start());
  g.frames(3);
  EXPECT_EQ(g.last_error(), 102030);
  EXPECT_EQ(g.window().text_length, 0);
}

TEST(MessageCommands, ScriptsReplaceTheQueuedTextAndCodesWithinTheirArrays) {
  MessageGame g(":text t = \"\"\n:loop 900\n:  t += \"0123456789\"\n:end\n"
                ":MSGSET mode=2\nab\n"
                ":sys.msgcodes = \"11\"\n"
                ":sys.msgtext = t\n"
                ":sys.msgcodes = sys.msgcodes + \"E\"\n"
                ":MSGBOX text=sys.msgcodes\n");
  ASSERT_TRUE(g.start());
  g.frames(3);
  EXPECT_EQ(g.boxes(), Boxes{"11E"});
  EXPECT_EQ(g.window().code_count, 3);
  // The text is cut to what the array holds before its NUL.
  EXPECT_EQ(g.window().text_length, desktop::kStreamSize - 1);
  EXPECT_EQ(g.sysvar_text(122).size(), static_cast<std::size_t>(desktop::kStreamSize - 1));
  EXPECT_EQ(g.sysvar_text(122).substr(0, 12), "012345678901");
}

// The settings file of a player who plays in a window: 32 words, word 6 = 1 ("start in a
// window"), every other word a value the engine does not list (so it changes nothing).
void write_windowed_settings(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < 32; ++i) {
    const std::uint32_t word = i == 6 ? 1u : 0xFFFFFFFFu;
    for (int b = 0; b < 4; ++b) out.put(static_cast<char>(word >> (8 * b)));
  }
}

struct Rgb {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bytes;
  bool bright(int x, int y) const {
    const std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * width + x) * 3];
    return p[0] >= 200 && p[1] >= 200 && p[2] >= 200;
  }
};

Rgb read_png(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Rgb out;
  if (!png_image_begin_read_from_file(&image, path.string().c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  out.bytes.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.bytes.data(), 0, nullptr)) return Rgb{};
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return out;
}

TEST(MessageGameRun, TheEngineProgramShowsTypedTextAndGoesOnAfterEnter) {
  test::TempProject project({{"main.trs", std::string(":label SYSTEM_START\n") + kTextLayer +
                                              ":MSGSET layer=\"text\", delay=40\n"
                                              "こんにちは、世界。\n"
                                              ":MSGBOX text=\"after\"\n"
                                              "次のページです。\n"
                                              ":WAIT frames=1000\n"}},
                            kProject);
  ASSERT_EQ(project.compile().exit_code, 0);
  write_windowed_settings(project.dir() / "trcfg.dat");
  const auto input = project.dir() / "input.txt";
  std::ofstream(input) << "40 key down return\n41 key up return\n";
  const auto shot = project.dir() / "shot.png";
  const auto run = test::run_engine_program(project.dir(), 100,
                                            "--screenshot " + test::shell_quote(shot.string()) + " --input " +
                                                test::shell_quote(input.string()));
  ASSERT_EQ(run.exit_code, 0) << run.output;
  // Enter passed the first message's click wait: the script went on.
  EXPECT_NE(run.output.find("text=\"after\""), std::string::npos) << run.output;
  const Rgb p = read_png(shot);
  ASSERT_EQ(p.width, 640) << run.output;
  ASSERT_EQ(p.height, 480);
  // The second message is on screen, inside the text layer (320 x 120 at (20, 300)),
  // white on the black screen; nothing else is lit.
  int inside = 0, outside = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      if (!p.bright(x, y)) continue;
      (x >= 20 && x < 340 && y >= 300 && y < 420 ? inside : outside) += 1;
    }
  EXPECT_GT(inside, 50);
  EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace tr
