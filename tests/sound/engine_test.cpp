// The sound engine on the test clock: the request handlers and their state machine, the
// cycle's walks, the volume formulas, engine pausing, the queue, failures, and one run of
// the real sound thread. Cycles are run by hand, so every time is exact; the data path is
// the real one, over buffers in plain memory whose play cursor the test moves.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/sjis.h"
#include "devsupport/errors.h"
#include "platform/platform.h"
#include "sound/sound_engine.h"
#include "tests/support/sound_builders.h"

namespace tr::sound {
namespace {

using test::Bytes;

// What a buffer was told, kept beyond the buffer's life.
struct BufferLog {
  // Last value passed to set_volume, in hundredths of a decibel. The tests compare it with
  // volume_attenuation of the expected volume, so -10000 means the buffer was silenced.
  std::int32_t volume = 0;
  std::int32_t pan = 0;
  std::uint32_t frequency = 0;
  bool playing = false;
  // Cleared by the LoggedBuffer destructor, so a test that still holds the log can tell that the
  // engine released the buffer.
  bool alive = true;
  std::uint32_t play_cursor = 0;  // moved by the test
  // When set, get_current_position returns false, which the failure test uses to make a cycle
  // fail.
  bool fail_position = false;
};

// A SoundBuffer over a plain byte vector that copies each setting into a BufferLog. The log is
// held by shared pointer, so it stays readable after the engine destroys the buffer.
class LoggedBuffer : public SoundBuffer {
 public:
  LoggedBuffer(std::shared_ptr<BufferLog> log, std::uint32_t bytes) : log_(std::move(log)), data_(bytes) {}
  ~LoggedBuffer() override { log_->alive = false; }
  std::uint32_t size() const override { return static_cast<std::uint32_t>(data_.size()); }
  bool lock(std::uint32_t offset, std::uint32_t bytes, void** first, std::uint32_t* first_bytes, void** second,
            std::uint32_t* second_bytes) override {
    // A request past the end wraps to the start. For example, size 8000, offset 6000 and 4000
    // bytes gives 2000 bytes at offset 6000 and 2000 bytes at offset 0.
    if (offset >= size() || bytes > size()) return false;
    const std::uint32_t a = std::min(bytes, size() - offset);
    *first = data_.data() + offset;
    *first_bytes = a;
    *second = a < bytes ? data_.data() : nullptr;
    *second_bytes = bytes - a;
    return true;
  }
  bool unlock(void*, std::uint32_t, void*, std::uint32_t) override { return true; }
  // The looping flag is ignored; the log only records that playing began, and the assignment's
  // value true is the result.
  bool play(bool) override { return log_->playing = true; }
  bool stop() override {
    log_->playing = false;
    return true;
  }
  // Both cursors report the position the test chose, so the engine reads exactly that position.
  bool get_current_position(std::uint32_t* play, std::uint32_t* write) override {
    if (log_->fail_position) return false;
    *play = *write = log_->play_cursor;
    return true;
  }
  // Each setter only records its value and reports success.
  bool set_volume(std::int32_t v) override { return (log_->volume = v, true); }
  bool set_pan(std::int32_t v) override { return (log_->pan = v, true); }
  bool set_frequency(std::uint32_t hz) override { return (log_->frequency = hz, true); }

 private:
  std::shared_ptr<BufferLog> log_;
  std::vector<std::uint8_t> data_;
};

// Makes a LoggedBuffer of the requested size whatever the format, and keeps every log so a test
// can reach the newest buffer through logs.back().
class LoggedDevice : public SoundDevice {
 public:
  std::unique_ptr<SoundBuffer> create_buffer(const WaveFormat&, std::uint32_t bytes) override {
    logs.push_back(std::make_shared<BufferLog>());
    return std::make_unique<LoggedBuffer>(logs.back(), bytes);
  }
  std::vector<std::shared_ptr<BufferLog>> logs;  // every buffer made, oldest first
};

// Two seconds of 8-bit mono at 8000 Hz: 8000 bytes a second, a buffer of 8000 bytes.
Bytes two_seconds() { return test::make_pcm_wav(1, 8000, 8, Bytes(16000, 0x90)); }

class SoundEngineTest : public ::testing::Test {
 protected:
  // The fake clock starts at 5000 ms so every tick the engine reads is exact. The host hands the
  // engine the lock, the quit flag, the error reporter and the thread status.
  void SetUp() override {
    platform::set_fake_clock(true, 5000);
    SoundHost h;
    h.lock = &lock;
    h.quit = &quit;
    h.errors = &errors;
    h.thread_status = &status;
    engine = std::make_unique<SoundEngine>(h);
    engine->mode = 1;
    auto dev = std::make_unique<LoggedDevice>();
    device = dev.get();
    engine->device = std::move(dev);
    // engine->device owns the device, and the context borrows the same object through a raw
    // pointer.
    engine->context.device = engine->device.get();
    // Loads resolve names through the files map, and an unknown name makes fetch return false.
    engine->context.fetch = [this](std::string_view name, std::vector<std::uint8_t>& bytes) {
      auto it = files.find(std::string(name));
      if (it == files.end()) return false;
      bytes = it->second;
      return true;
    };
    // Each file holds 16000 data bytes, two seconds at 8000 bytes a second.
    files["a.wav"] = two_seconds();
    files["b.wav"] = two_seconds();
    engine->create_tree();
    // No sound thread runs in this fixture; every cycle is run through cycle() or by wait_done.
    ASSERT_EQ(engine->start(false), 0);
    ASSERT_EQ(cycle(), 0);  // the keep-alive sound's requests
  }
  // The engine is destroyed while the fake clock is still on, and only then does the clock go back
  // to real time.
  void TearDown() override {
    engine.reset();
    platform::set_fake_clock(false);
  }

  // The clock moves before the cycle runs, so the cycle sees the new time. The default of 0
  // handles queued requests at the same instant without advancing any fade.
  int cycle(std::uint32_t advance_ms = 0) {
    platform::advance_fake_clock(advance_ms);
    return engine->run_sound_cycle();
  }
  // Returns the queue entry index that done() and wait_done() take.
  int request(SoundNode* n, std::uint8_t kind, std::int32_t value = 0, std::string_view name = {}) {
    return engine->enqueue(n, kind, value, name);
  }
  bool done(int entry) { return engine->queue.done[static_cast<std::size_t>(entry)] != 0; }
  // Test nodes hang under the root's first child; the keep-alive node is that child's next
  // sibling.
  NamedNode* s0() { return engine->root.first_child; }
  SoundNode* node(const char* name, NamedNode* parent = nullptr, bool group = false) {
    return engine->create_node(parent ? parent : s0(), name, group, kCommandNodeId);
  }
  // A load on an idle node finishes in one cycle, which the EXPECTs check.
  SoundNode* loaded(const char* name, const char* file = "a.wav", NamedNode* parent = nullptr) {
    SoundNode* n = node(name, parent);
    n->sound.source_kind = kSourceWav;
    request(n, SND_LOAD, 0, file);
    EXPECT_EQ(cycle(), 0);
    EXPECT_EQ(n->sound.state, kLoaded);
    return n;
  }
  // Loaded, played without a fade, and at its target: state 3.
  SoundNode* playing(const char* name, NamedNode* parent = nullptr) {
    // The first cycle handles a play with fade time 0, and a cycle one millisecond later reaches
    // the target, as the first fade-in case shows.
    SoundNode* n = loaded(name, "a.wav", parent);
    request(n, SND_PLAY, 0);
    EXPECT_EQ(cycle(), 0);
    EXPECT_EQ(cycle(1), 0);
    EXPECT_EQ(n->sound.state, kPlaying);
    return n;
  }
  BufferLog& last_buffer() { return *device->logs.back(); }

  std::mutex lock;
  std::atomic<std::uint8_t> quit{0};
  devsupport::ErrorReporter errors{&quit};
  // Stays -1 until the sound thread writes it; the thread test expects 0 while it runs and 1 after
  // stop.
  std::int8_t status = -1;
  std::map<std::string, Bytes> files;
  LoggedDevice* device = nullptr;
  std::unique_ptr<SoundEngine> engine;
};

TEST(SoundFormulas, AttenuationPanAndRate) {
  const struct {
    std::int64_t volume;
    std::int32_t attenuation;
  } volumes[] = {{0, -10000}, {1, -9632}, {2, -8428}, {64, -2408}, {128, -1204}, {256, 0}, {300, 0}, {-5, -10000}};
  // Volume runs 0..256 with 256 at 0, and each halving costs 1204 (128 gives -1204, 64 gives
  // -2408). 0 and negative volumes clamp to -10000, and volumes above 256 clamp to 0.
  for (const auto& c : volumes) EXPECT_EQ(volume_attenuation(c.volume), c.attenuation) << "volume " << c.volume;

  const struct {
    std::int64_t pan;
    std::int32_t value;
  } pans[] = {{0, -10000}, {128, -1204}, {256, 0}, {384, 1204}, {512, 10000}, {600, 0}, {-1, 0}};
  // Pan runs 0..512 with 256 at the centre, and the ends give ±10000. A value outside that range
  // gives 0, the centre.
  for (const auto& c : pans) EXPECT_EQ(pan_attenuation(c.pan), c.value) << "pan " << c.pan;

  const struct {
    std::uint32_t rate;
    std::int64_t factor;
    std::uint32_t hz;
  } rates[] = {{44100, -1, 44100}, {44100, 0, 22050}, {44100, 256, 44100}, {44100, 512, 66150},
               {44100, 513, 44100}, {22050, 0, 11025}, {11025, 1, 5535}};
  // A factor of 256 keeps the rate, 0 halves it and 512 gives one and a half times it; -1 and 513
  // fall back to the rate itself.
  for (const auto& c : rates) EXPECT_EQ(rate_frequency(c.rate, c.factor), c.hz) << c.rate << " x " << c.factor;
}

TEST(SoundFailureText, CodesPickTheirMessage) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {-1, "エラー番号：1\n\nサウンドバッファがありませんでした。"},
      {-440, "エラー番号：440\n\nサウンド再生エラーです。"},
      {-320, "エラー番号：320\n\nサウンド再生位置取得エラーです。"},
      {-1020, "エラー番号：1020\n\nファイルが開けませんでした。"},
      {-1045, "複数曲連結OGGには対応していません。"},
      {-3050, "エラー番号：3050\n\nサウンドバッファをアンロックできませんでした。"},
      {-90002, "エラー番号：90002\n\noggデコードエラーです。"},
      {-10034,
       "エラー番号：10034\n\nサウンド関係で内部エラーが発生しました。処理を停止します。\n\n"
       "このエラーが発生した場合、宜しければエラー番号と一緒に\nシステム制作者までご報告いただけますと非常に助かります。"},
  };
  // failure_text returns encoded text, so it is converted before the comparison. Most codes give
  // their magnitude after a prefix, and -1045 is the case without one.
  for (const auto& c : cases) EXPECT_EQ(sjis::to_utf8_lossy(failure_text(c.code)), c.text) << c.code;
}

TEST_F(SoundEngineTest, KeepAliveNodeLoopsHalfASecondOfSilenceAtVolumeTwo) {
  // The keep-alive node is made by create_tree and played by the SetUp cycle, so it exists before
  // any test node.
  auto* keep = static_cast<SoundNode*>(s0()->next);
  ASSERT_NE(keep, nullptr);
  EXPECT_EQ(keep->name, "ROOT");
  EXPECT_EQ(keep->identifier, kKeepAliveNodeId);
  EXPECT_EQ(keep->sound.stream.file_size, 4044);
  // One millisecond later the fade-free play reaches its target, and volume 2 gives -8428 from the
  // formula table.
  ASSERT_EQ(cycle(1), 0);
  EXPECT_EQ(keep->sound.state, kPlaying);
  EXPECT_EQ(keep->sound.volume, 2);
  // logs.front() is the keep-alive node's buffer, because SetUp creates it before any other.
  EXPECT_EQ(device->logs.front()->volume, -8428);
  EXPECT_TRUE(device->logs.front()->playing);
}

TEST_F(SoundEngineTest, PlayOnANodeWithoutAFileCompletesAndChangesNothing) {
  SoundNode* n = node("empty");
  // Buffer count is taken before the request, so it is compared after the cycle to show the play
  // creates no buffer.
  const std::size_t buffers = device->logs.size();
  const int e = request(n, SND_PLAY, 100);
  ASSERT_EQ(cycle(), 0);
  EXPECT_TRUE(done(e));
  EXPECT_EQ(n->sound.state, kIdle);
  // The node stays at the default volume 256, because the request's value of 100 is not applied.
  EXPECT_EQ(n->sound.volume, 256);
  EXPECT_EQ(device->logs.size(), buffers);
}

TEST_F(SoundEngineTest, LoadOnAPlayingNodeTakesTwoCyclesWhileTheCommandWaits) {
  SoundNode* n = playing("music");
  BufferLog& old = last_buffer();
  const int e = request(n, SND_LOAD, 0, "b.wav");
  const std::uint64_t cycles = engine->cycles;
  const std::uint32_t start = platform::tick_ms();

  // First cycle: silenced and released, idle, the request stays at the head.
  ASSERT_EQ(engine->run_sound_cycle(), 0);
  EXPECT_FALSE(done(e));
  EXPECT_EQ(n->sound.state, kIdle);
  EXPECT_EQ(old.volume, -10000);
  EXPECT_FALSE(old.alive);

  // The waiting side runs the next cycle itself, after the 3 ms the thread would sleep.
  EXPECT_TRUE(engine->wait_done(e));
  EXPECT_EQ(engine->cycles, cycles + 2);
  EXPECT_EQ(platform::tick_ms() - start, 3u);
  EXPECT_EQ(n->sound.state, kLoaded);
  EXPECT_STREQ(n->sound.file_name, "b.wav");
  EXPECT_EQ(n->sound.loop_end, 2000);
}

TEST_F(SoundEngineTest, FadeInReachesItsTargetByTheSlope) {
  // Fade time, time after the cycle that started playing, volume, state.
  const struct {
    std::int32_t fade;
    std::uint32_t after;
    std::int32_t volume;
    std::uint8_t state;
  } cases[] = {
      {0, 1, 256, kPlaying},          // a fade time of 0 gets there on the next cycle
      {1000, 500, 127, kPlayingFading},  // 500 x (256 x 1024 / 1000) / 1024
      {1000, 1000, 255, kPlayingFading},  // the truncated slope arrives a millisecond late
      {1000, 1001, 256, kPlaying},
      {1000, 5000, 256, kPlaying},
  };
  // Each case uses a fresh node named fade0, fade1 and so on, so last_buffer() is that case's
  // buffer.
  int k = 0;
  for (const auto& c : cases) {
    SoundNode* n = loaded(("fade" + std::to_string(k++)).c_str());
    request(n, SND_PLAY, c.fade);
    ASSERT_EQ(cycle(), 0);
    EXPECT_EQ(n->sound.state, kPlayingFading);
    EXPECT_EQ(n->sound.volume, 0);
    EXPECT_EQ(last_buffer().volume, -10000);
    // The volume is elapsed ms times the truncated slope 256*1024/1000 = 262, divided by 1024. At
    // 1000 ms that is 262000/1024 = 255, so only 1001 ms reaches 256.
    ASSERT_EQ(cycle(c.after), 0);
    EXPECT_EQ(n->sound.volume, c.volume) << "fade " << c.fade << " after " << c.after;
    EXPECT_EQ(n->sound.state, c.state);
    EXPECT_EQ(last_buffer().volume, volume_attenuation(c.volume));
  }
}

TEST_F(SoundEngineTest, StopOnALoadedNodeLeavesItLoaded) {
  SoundNode* n = loaded("se");
  // The node never played, so the stop with its 500 ms fade completes and keeps both the file data
  // and the buffer.
  const int e = request(n, SND_STOP, 500);
  ASSERT_EQ(cycle(600), 0);
  EXPECT_TRUE(done(e));
  EXPECT_EQ(n->sound.state, kLoaded);
  EXPECT_NE(n->sound.stream.file_data, nullptr);
  EXPECT_TRUE(last_buffer().alive);
}

TEST_F(SoundEngineTest, FadeOutEndsIdleAtFullVolumeWithEverythingReleased) {
  SoundNode* n = playing("bgm");
  request(n, SND_STOP, 1000);
  ASSERT_EQ(cycle(), 0);
  EXPECT_EQ(n->sound.state, kFadingOut);
  ASSERT_EQ(cycle(250), 0);
  // The slope truncates to -262, and 250 * -262 / 1024 truncates to -63, giving 193.
  EXPECT_EQ(n->sound.volume, 250 * (-(256 * 1024) / 1000) / 1024 + 256);
  ASSERT_EQ(cycle(750), 0);
  EXPECT_EQ(n->sound.volume, 1);  // the truncated slope arrives a millisecond late
  // Past the fade's end the node goes idle, the volume and fade target return to 256, and the file
  // data and buffer are released.
  ASSERT_EQ(cycle(1), 0);
  EXPECT_EQ(n->sound.state, kIdle);
  EXPECT_EQ(n->sound.volume, 256);
  EXPECT_EQ(n->sound.fade_target, 256);
  EXPECT_EQ(n->sound.stream.file_data, nullptr);
  EXPECT_FALSE(last_buffer().alive);
}

TEST_F(SoundEngineTest, PlayOnAFadingOutNodeRestartsAtThePreFadeVolume) {
  SoundNode* n = loaded("bgm");
  request(n, SND_VOLUME, 200);
  request(n, SND_PLAY, 0);
  ASSERT_EQ(cycle(), 0);
  ASSERT_EQ(cycle(1), 0);
  ASSERT_EQ(n->sound.volume, 200);
  // The cursor is moved off zero so the restart below can be seen to begin at position 0 rather
  // than at 4000.
  last_buffer().play_cursor = 4000;
  request(n, SND_STOP, 1000);
  ASSERT_EQ(cycle(), 0);
  ASSERT_EQ(cycle(500), 0);
  ASSERT_EQ(n->sound.state, kFadingOut);
  ASSERT_LT(n->sound.volume, 200);

  const int e = request(n, SND_PLAY, 0);
  ASSERT_EQ(cycle(), 0);
  // The first cycle only releases the fading sound; the file is fetched and played on the next
  // cycle.
  EXPECT_FALSE(done(e));  // released and idle; the file loads again next cycle
  EXPECT_EQ(n->sound.state, kIdle);
  // 3 ms is the wait that wait_done would take before running the second cycle.
  ASSERT_EQ(cycle(3), 0);
  EXPECT_TRUE(done(e));
  EXPECT_EQ(n->sound.state, kPlayingFading);
  EXPECT_EQ(n->sound.play_position, 0);  // from the start again
  ASSERT_EQ(cycle(1), 0);
  EXPECT_EQ(n->sound.state, kPlaying);
  // The fade-in ends at 200, the volume set before the fade-out began, not at the volume the
  // fade-out had reached.
  EXPECT_EQ(n->sound.volume, 200);
}

TEST_F(SoundEngineTest, VolumeGoesThroughTheParentChainAndItsSwitches) {
  SoundNode* group = node("voices", nullptr, true);
  SoundNode* n = playing("line", group);
  request(group, SND_VOLUME, 128);
  request(n, SND_VOLUME, 128);
  ASSERT_EQ(cycle(), 0);
  // Volumes multiply down the chain over 256, so 128 * 128 / 256 gives 64.
  EXPECT_EQ(engine->effective_volume(n), 64);
  EXPECT_EQ(last_buffer().volume, volume_attenuation(64));

  // A switch that is off anywhere up the chain silences; on again restores.
  const struct {
    SoundNode* at;
    std::uint8_t value;
    std::int32_t volume;
  } switches[] = {{static_cast<SoundNode*>(s0()), 0, -10000}, {static_cast<SoundNode*>(s0()), 1, volume_attenuation(64)},
                  {group, 0, -10000}, {group, 1, volume_attenuation(64)}, {n, 0, -10000}, {n, 1, volume_attenuation(64)}};
  for (const auto& c : switches) {
    c.at->sound.switch_on = c.value;
    // Re-sending the node's own volume makes a cycle recompute the buffer's attenuation after the
    // switch changed.
    request(c.at, SND_VOLUME, c.at->sound.volume);
    ASSERT_EQ(cycle(), 0);
    EXPECT_EQ(last_buffer().volume, c.volume) << c.at->name << " switch " << int(c.value);
  }
}

TEST_F(SoundEngineTest, InactiveWindowPausesAndResumesAtTheSamePositionButAScriptPauseHolds) {
  SoundNode* music = playing("music");
  BufferLog& music_buffer = last_buffer();
  SoundNode* voice = playing("voice");
  request(voice, SND_PAUSE, 1);
  // The next cycle reads this cursor into play_position, so 3000 is what the pause must keep.
  music_buffer.play_cursor = 3000;
  ASSERT_EQ(cycle(), 0);
  ASSERT_EQ(music->sound.play_position, 3000);
  ASSERT_NE(voice->sound.pause_time, 0u);

  FocusState focus;
  focus.run_in_background = 0;
  focus.window_active = 0;
  // Focus lost without run-in-background pauses the engine. That releases each buffer and stamps
  // pause_time, but keeps the position.
  engine->frame(focus);
  EXPECT_EQ(engine->engine_paused, 1);
  EXPECT_FALSE(music_buffer.alive);
  EXPECT_NE(music->sound.pause_time, 0u);
  EXPECT_EQ(music->sound.play_position, 3000);
  EXPECT_EQ(music->sound.state, kPlaying);  // pausing keeps the state

  focus.window_active = 1;
  platform::advance_fake_clock(10000);
  engine->frame(focus);
  EXPECT_EQ(engine->engine_paused, 0);
  EXPECT_EQ(music->sound.pause_time, 0u);
  EXPECT_EQ(music->sound.play_position, 3000);
  // 3000 bytes at 8000 bytes a second is 375 ms, so the resumed play starts there even though 10
  // seconds passed.
  EXPECT_EQ(music->sound.start_position, 375);
  EXPECT_NE(music->sound.stream.buffer, nullptr);
  // The voice was paused by a request, so resuming the engine gives it no buffer and it stays
  // paused.
  EXPECT_EQ(voice->sound.stream.buffer, nullptr);
  EXPECT_NE(voice->sound.pause_time, 0u);
  EXPECT_EQ(voice->sound.paused, 1);

  // With run-in-background on, the window's focus changes nothing.
  focus.run_in_background = 1;
  focus.window_active = 0;
  engine->frame(focus);
  EXPECT_EQ(engine->engine_paused, 0);
  EXPECT_EQ(music->sound.pause_time, 0u);
}

TEST_F(SoundEngineTest, QueueOverflowsAt1024AndKeepsTheNewestRequests) {
  SoundNode* n = node("n");
  const int first = request(n, SND_SYNC, 0);
  // The first request plus these kQueueEntries-2 fill kQueueEntries-1 entries without an error;
  // the next request is the one that overflows.
  for (int k = 1; k < kQueueEntries - 1; ++k) request(n, SND_SYNC, k);
  EXPECT_EQ(errors.report_count(), 0);
  // The overflowing request reports one error and marks the oldest entry done, so the newest
  // request is kept.
  const int last = request(n, SND_SYNC, 1023);
  EXPECT_EQ(errors.report_count(), 1);
  EXPECT_EQ(errors.last_number(), 110200);
  EXPECT_TRUE(done(first));  // the oldest gave way
  EXPECT_TRUE(engine->queue.pending());
  EXPECT_FALSE(done(last));
  ASSERT_EQ(cycle(), 0);
  EXPECT_TRUE(done(last));
  EXPECT_FALSE(engine->queue.pending());
}

TEST_F(SoundEngineTest, AFailureStopsTheEngineAndReleasesEverything) {
  SoundNode* n = playing("music");
  last_buffer().fail_position = true;
  // The frame's cycle fails reading the cursor. The reporter then sets quit, and every buffer and
  // file is released.
  engine->frame(FocusState{});
  EXPECT_EQ(quit.load(), 1);
  EXPECT_TRUE(errors.last_report_fatal());  // the run ends with the failure exit status
  EXPECT_EQ(n->sound.stream.buffer, nullptr);
  EXPECT_EQ(n->sound.stream.file_data, nullptr);
  const std::uint64_t cycles = engine->cycles;
  engine->frame(FocusState{});
  EXPECT_EQ(engine->cycles, cycles);  // no cycle runs after the clean-up
  const int e = request(n, SND_SYNC);
  // With the engine stopped, wait_done returns false instead of blocking, so the caller continues.
  EXPECT_FALSE(engine->wait_done(e));  // a waiting command goes on
}

TEST_F(SoundEngineTest, TheQuitFlagQuietsSoundingNodesAndEndsTheLoop) {
  SoundNode* group = node("g", nullptr, true);
  request(group, SND_VOLUME, 128);
  SoundNode* n = playing("music", group);
  BufferLog& buffer = last_buffer();
  quit = 1;
  // A cycle that sees the quit flag silences each sounding node and returns 1 to end the loop.
  EXPECT_EQ(cycle(), 1);
  EXPECT_EQ(n->sound.state, kIdle);
  // The buffer is left at the group-scaled volume, which with the node's volume of 2 and the
  // group's 128 is 2*128/256 = 1.
  EXPECT_EQ(buffer.volume, volume_attenuation(2 * 128 / 256));
  EXPECT_TRUE(buffer.alive);  // released by the final clean-up, not here
  engine->stop();
  EXPECT_FALSE(buffer.alive);
}

TEST(SoundThread, RunsRequestsAndStopsOnTheQuitFlag) {
  std::mutex lock;
  std::atomic<std::uint8_t> quit{0};
  devsupport::ErrorReporter errors{&quit};
  std::int8_t status = -1;
  SoundHost h;
  h.lock = &lock;
  h.quit = &quit;
  h.errors = &errors;
  h.thread_status = &status;
  SoundEngine engine(h);
  engine.create_tree();
  // start(true) runs the real sound thread, so wait_done below blocks until that thread has
  // handled the request.
  ASSERT_EQ(engine.start(true), 0);
  SoundNode* n = engine.create_node(engine.root.first_child, "n", false, kCommandNodeId);
  EXPECT_TRUE(engine.wait_done(engine.enqueue(n, SND_VOLUME, 100)));
  {
    // The node and status are read under the host lock, which the thread holds while it changes
    // them.
    std::lock_guard guard(lock);
    EXPECT_EQ(n->sound.volume, 100);
    EXPECT_EQ(status, 0);
  }
  quit = 1;
  engine.stop();
  std::lock_guard guard(lock);
  EXPECT_EQ(status, 1);
}

}  // namespace
}  // namespace tr::sound
