// SOUND, SOUNDDEL and SOUNDINFO in scripts compiled by trcom, on the headless engine with
// the mixer's headless device (its buffers follow the test clock, one frame at a time).

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "host/engine.h"
#include "platform/headless/headless.h"
#include "sound/sound.h"
#include "sound/sound_engine.h"
#include "tests/support/project_fixture.h"
#include "tests/support/run_game.h"
#include "tests/support/sound_builders.h"

namespace tr::sound {
namespace {

using tr::test::GameOptions;
using tr::test::GameRun;

// Turns the builders' byte vectors into strings, the form the project file map holds.
std::string text_of(const test::Bytes& b) { return std::string(b.begin(), b.end()); }

// Three seconds of 16-bit stereo at 22050 Hz, and one second of 8-bit mono at 8000 Hz.
const std::map<std::string, std::string>& sound_files() {
  // The map is built once and copied into each run. Besides the two WAVs it holds a one-second
  // 22050 Hz mono Ogg Vorbis, so the name "music" exists in both formats.
  static const std::map<std::string, std::string> files = {
      {"music.wav", text_of(test::make_pcm_wav(2, 22050, 16, test::to_bytes(test::sine(2, 22050, 3 * 22050, 440))))},
      {"se.wav", text_of(test::make_pcm_wav(1, 8000, 8, test::Bytes(8000, 0xA0)))},
      {"music.ogg", text_of(test::make_ogg(1, 22050, test::sine(1, 22050, 22050, 330)))},
  };
  return files;
}

// Declares v and t for results, wraps the body between SYSTEM_START and :END, and gives each run
// its own copy of the files.
GameRun run(const std::string& body, GameOptions options = {}) {
  std::map<std::string, std::string> files = sound_files();
  files["main.trs"] = ":int v\n:text t\n:label SYSTEM_START\n" + body + ":END\n";
  return tr::test::run_game(files, options);
}

// Searches under the sound root. group picks a group node instead of a leaf, and the result is
// nullptr when nothing matches.
SoundNode* find(Engine& e, const char* path, bool group = false) {
  return static_cast<SoundNode*>(find_path(&sound_of(e)->root, path, group ? FindKind::Group : FindKind::Leaf));
}

TEST(SoundCommands, APlayingWavIsSeenPlayingWithItsPositionMoving) {
  // Expected, in order: playing is 1 after 30 frames; the position lies between 0 and 3000; the
  // mixed selector returns the sample rate 22050; the length is 3000 (3 × 22050 frames at 22050
  // Hz, three seconds); the last message is soundavailable 1 followed by sounddir S0.
  const GameRun r = run(
      ":SOUND path=\"bgm\", file=\"music.wav\", play=1\n"
      ":WAIT frames=30\n"
      ":SOUNDINFO path=\"bgm\", playing=1, result=v\n:MSGBOX text=str(v)\n"
      ":SOUNDINFO path=\"bgm\", position=1, result=v\n:MSGBOX text=str(v > 0)\n"
      ":SOUNDINFO path=\"bgm\", position=1, result=v\n:MSGBOX text=str(v < 3000)\n"
      ":SOUNDINFO path=\"bgm\", channels=1, bits=1, samplerate=1, result=v\n:MSGBOX text=str(v)\n"
      ":SOUNDINFO path=\"bgm\", length=1, result=v\n:MSGBOX text=str(v)\n"
      ":MSGBOX text=str(sys.soundavailable) + sys.sounddir\n",
      {.frames = 40});
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.joined(), "1|1|1|22050|3000|1S0") << r.errors.size();
  EXPECT_EQ(r.reports, 0);
}

TEST(SoundCommands, SoundInfoReadsOneExclusiveSelectorOrTheLastOfTheOthers) {
  // The file name "se" has no extension and is resolved to se.wav. Each following line notes which
  // selector wins: playing gives 0 because the sound was never played, volume gives 100, loaded
  // gives 1, length gives 1000 for one second, and origin gives 0. A missing node gives 0 for a
  // number and an empty text.
  const GameRun r = run(
      ":SOUND path=\"se\", file=\"se\", volume=100, pan=300\n:WAIT frames=1\n"
      ":SOUNDINFO path=\"se\", playing=1, volume=1, result=v\n:MSGBOX text=str(v)\n"   // playing only
      ":SOUNDINFO path=\"se\", volume=1, pan=1, result=v\n:MSGBOX text=str(v)\n"      // volume only
      ":SOUNDINFO path=\"se\", loaded=1, kind=1, result=v\n:MSGBOX text=str(v)\n"     // loaded only
      ":SOUNDINFO path=\"se\", kind=1, length=1, result=v\n:MSGBOX text=str(v)\n"     // length wins
      ":SOUNDINFO path=\"se\", file=1, result=t\n:MSGBOX text=t\n"
      ":SOUNDINFO path=\"se\", origin=1, loopend=1, kind=1, result=v\n:MSGBOX text=str(v)\n"  // origin last
      ":SOUNDINFO path=\"none\", volume=1, result=v\n:MSGBOX text=str(v)\n"           // missing: 0
      ":t = \"x\"\n:SOUNDINFO path=\"none\", file=1, result=t\n:MSGBOX text=\"[\" + t + \"]\"\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.joined(), "0|100|1|1000|se.wav|0|0|[]");
  EXPECT_EQ(r.reports, 0);
}

TEST(SoundCommands, PathsFilesAndGroups) {
  struct Case {
    const char* what;
    const char* body;
    const char* shown;
    int error;
  };
  // For a group the file is refused with 101292 and the script stops before "after". A missing
  // group on the way gives 100230. With both music.ogg and music.wav present, "music" resolves to
  // the Ogg file and kind reads 1.
  const Case cases[] = {
      {"a missing sound without a file does nothing",
       ":SOUND path=\"x\", volume=10\n:SOUNDINFO path=\"x\", volume=1, result=v\n:MSGBOX text=str(v)\n", "0", 0},
      {"a missing group is made without a file",
       ":SOUND path=\"g/\", volume=10\n:WAIT frames=1\n:SOUNDINFO path=\"g/\", volume=1, result=v\n:MSGBOX text=str(v)\n", "10", 0},
      {"a file for a missing group is refused", ":SOUND path=\"g/\", file=\"se\"\n:MSGBOX text=\"after\"\n", "", 101292},
      {"a missing file leaves the node unloaded",
       ":SOUND path=\"x\", file=\"nothing\", play=1\n:SOUNDINFO path=\"x\", loaded=1, result=v\n:MSGBOX text=str(v)\n",
       "0", 0},
      {"the extension fall-back finds Ogg Vorbis first",
       ":SOUND path=\"x\", file=\"music\"\n:SOUNDINFO path=\"x\", kind=1, result=v\n:MSGBOX text=str(v)\n"
       ":SOUNDINFO path=\"x\", file=1, result=t\n:MSGBOX text=t\n",
       "1|music.ogg", 0},
      {"a missing group on the way is reported", ":SOUND path=\"nogroup/x\", file=\"se\"\n", "", 100230},
      {"an absolute path reaches past the current directory",
       ":SOUND path=\":top\", file=\"se\"\n:SOUNDINFO path=\":top\", loaded=1, result=v\n:MSGBOX text=str(v)\n", "1", 0},
  };
  // Every case runs in a fresh game. Cases without an error must show last_error 0.
  for (const Case& c : cases) {
    const GameRun r = run(c.body);
    ASSERT_TRUE(r.compiled) << r.compile_output;
    EXPECT_EQ(r.joined(), c.shown) << c.what;
    EXPECT_EQ(r.last_error, c.error) << c.what;
  }
}

TEST(SoundCommands, PlayStopAndNewFilesDriveTheNode) {
  struct Case {
    const char* what;
    const char* body;
    const char* shown;
  };
  // Expected values: a new file stops playback at once (0|se.wav). A stop with a fade still reads
  // playing right after it, reads 0 twenty frames later, and reports volume 256 again. A volume
  // given with play is reached as a fade target (64). Pause toggles paused but not playing.
  // count=1 ends the one-second se well within 120 frames.
  const Case cases[] = {
      {"a new file on a playing node stops it at once and loads",
       ":SOUND path=\"bgm\", file=\"music.wav\", play=1\n:WAIT frames=2\n:SOUND path=\"bgm\", file=\"se\"\n"
       ":SOUNDINFO path=\"bgm\", playing=1, result=v\n:MSGBOX text=str(v)\n"
       ":SOUNDINFO path=\"bgm\", file=1, result=t\n:MSGBOX text=t\n",
       "0|se.wav"},
      {"a stop with a fade fades out, then unloads at full volume",
       ":SOUND path=\"bgm\", file=\"music.wav\", play=1\n:WAIT frames=2\n:SOUND path=\"bgm\", play=0, fade=100\n"
       ":SOUNDINFO path=\"bgm\", playing=1, result=v\n:MSGBOX text=str(v)\n:WAIT frames=20\n"
       ":SOUNDINFO path=\"bgm\", playing=1, result=v\n:MSGBOX text=str(v)\n"
       ":SOUNDINFO path=\"bgm\", volume=1, result=v\n:MSGBOX text=str(v)\n",
       "1|0|256"},
      {"a volume with play is a fade target",
       ":SOUND path=\"bgm\", file=\"music.wav\", play=1\n:WAIT frames=2\n:SOUND path=\"bgm\", volume=64, play=1, fade=0\n"
       ":WAIT frames=2\n:SOUNDINFO path=\"bgm\", volume=1, result=v\n:MSGBOX text=str(v)\n",
       "64"},
      {"pause and resume",
       ":SOUND path=\"bgm\", file=\"music.wav\", play=1\n:WAIT frames=2\n:SOUND path=\"bgm\", pause=1\n"
       ":SOUNDINFO path=\"bgm\", paused=1, result=v\n:MSGBOX text=str(v)\n"
       ":SOUND path=\"bgm\", pause=0\n:SOUNDINFO path=\"bgm\", paused=1, result=v\n:MSGBOX text=str(v)\n"
       ":SOUNDINFO path=\"bgm\", playing=1, result=v\n:MSGBOX text=str(v)\n",
       "1|0|1"},
      {"a play count of 1 ends the sound after one pass",
       ":SOUND path=\"se\", file=\"se\", count=1, play=1\n:WAIT frames=120\n"
       ":SOUNDINFO path=\"se\", playing=1, result=v\n:MSGBOX text=str(v)\n",
       "0"},
  };
  for (const Case& c : cases) {
    // 150 frames cover the longest body, whose waits add up to 122 frames.
    const GameRun r = run(c.body, {.frames = 150});
    ASSERT_TRUE(r.compiled) << r.compile_output;
    EXPECT_EQ(r.joined(), c.shown) << c.what;
    EXPECT_EQ(r.reports, 0) << c.what;
  }
}

TEST(SoundCommands, SoundDelRemovesAGroupAndEverythingBeneath) {
  // Stays -1 unless the inspect callback runs, so the final check also proves that it ran.
  int bgm_has_buffer = -1;
  GameOptions options;
  options.inspect = [&](Engine& e) {
    // Script paths appear under the sound root with the S0/ prefix, the sounddir seen earlier. The
    // se group must be gone while bgm remains, and bgm's stream buffer is read while engine_lock
    // is held.
    EXPECT_EQ(find(e, "S0/se", true), nullptr);
    EXPECT_NE(find(e, "S0/bgm"), nullptr);
    std::lock_guard lock(e.engine_lock());
    bgm_has_buffer = find(e, "S0/bgm")->sound.stream.buffer ? 1 : 0;
  };
  // Deleting the same group a second time and deleting a path that never existed must both pass
  // silently, with no report, and the script still reaches "done".
  const GameRun r = run(
      ":SOUND path=\"se/\", volume=200\n:SOUND path=\"se/sub/\"\n"
      ":SOUND path=\"se/a\", file=\"se\", play=1\n:SOUND path=\"se/sub/b\", file=\"se\", play=1\n"
      ":SOUND path=\"bgm\", file=\"music.wav\", play=1\n"
      ":SOUNDDEL path=\"se/\"\n:SOUNDDEL path=\"se/\"\n:SOUNDDEL path=\"nothing\"\n:MSGBOX text=\"done\"\n",
      options);
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.joined(), "done");
  EXPECT_EQ(r.reports, 0);
  EXPECT_EQ(bgm_has_buffer, 1);
}

TEST(SoundCommands, WithoutSoundTheCommandsReturnAtOnce) {
  // With sound = 0 no sound nodes are created, not even the ROOT node. SOUNDINFO then yields 0 and
  // soundavailable is 0, hence "00".
  GameOptions options;
  options.config = "caption = test\nwidth = 640\nheight = 480\nsound = 0\n";
  options.inspect = [](Engine& e) {
    EXPECT_EQ(find(e, "S0/bgm"), nullptr);
    EXPECT_EQ(find(e, "ROOT"), nullptr);  // no keep-alive sound either
  };
  const GameRun r = run(
      ":SOUND path=\"bgm\", file=\"music.wav\", play=1\n"
      ":SOUNDINFO path=\"bgm\", playing=1, result=v\n:MSGBOX text=str(v) + str(sys.soundavailable)\n",
      options);
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.joined(), "00");
  EXPECT_EQ(r.reports, 0);
}

// A machine without an audio device: a game that requires sound says so and stops; one
// that only uses sound when it can runs silently.
TEST(SoundStartUp, NoAudioDeviceStopsOnlyAGameThatRequiresSound) {
  // Both sound modes run with no audio device. Mode 2 must fail start-up with exactly one box, the
  // sound initialisation error. Mode 1 must start, and its single box shows an empty caption with
  // soundavailable 0.
  for (const int mode : {1, 2}) {
    tr::test::TempProject project(
        {{"main.trs", ":label SYSTEM_START\n:MSGBOX text=str(sys.soundavailable)\n:END\n"}},
        "caption = test\nwidth = 640\nheight = 480\nsound = " + std::to_string(mode) + "\n");
    ASSERT_EQ(project.compile().exit_code, 0);
    EngineOptions options;
    options.game_dir = project.dir().string();
    options.headless = true;
    options.frames = 3;
    options.no_pacing = true;
    options.no_audio_device = true;
    Engine engine(options);
    const int started = engine.startup();
    auto* hb = dynamic_cast<platform::HeadlessBackend*>(engine.backend.get());
    ASSERT_NE(hb, nullptr);
    if (started == 0) {
      // Steps at most three frames and stops early once frame_step returns non-zero. The loop body
      // is empty because all the work is in the condition.
      for (int f = 0; f < 3 && engine.frame_step() == 0; ++f) {
      }
    }
    std::vector<std::string> boxes;
    // Caption and text are joined with "|" so that one string comparison checks both.
    for (const auto& rec : hb->message_log()) boxes.push_back(rec.box.caption_utf8 + "|" + rec.box.text_utf8);
    // The message log has already been copied into boxes, so the engine can shut down before the
    // checks. The checks below then read only the copies.
    engine.shutdown();
    if (mode == 2) {
      EXPECT_NE(started, 0);
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0],
                "サウンド初期化エラー|利用可能なサウンドドライバが存在しませんでした。"
                "起動にはサウンド機能が正常に動作している必要があります。");
    } else {
      EXPECT_EQ(started, 0);
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0], "|0");
    }
  }
}

}  // namespace
}  // namespace tr::sound
