// The mixer over the headless audio device: buffer semantics, gains, rates, summing, the
// clock-driven device, the WAV output and the missing device. Every timing comes from the
// test clock or from frames the test renders itself.

#include "sound/mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace tr::sound {
namespace {

// Fills in a PCM format in which block_align is bytes per frame and avg_bytes_per_sec is the rate
// times that. For example, 2 channels of 16 bits at 48000 Hz gives 4 and 192000.
WaveFormat pcm(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits) {
  WaveFormat f;
  f.channels = channels;
  f.samples_per_sec = rate;
  f.bits_per_sample = bits;
  f.block_align = static_cast<std::uint16_t>(channels * bits / 8);
  f.avg_bytes_per_sec = rate * f.block_align;
  return f;
}

// Converts hundredths of a decibel to a linear factor, 10^(h/2000), so -1204 is about a quarter.
// -10000 and below is exact silence.
double gain(int hundredths_db) { return hundredths_db <= -10000 ? 0.0 : std::pow(10.0, hundredths_db / 2000.0); }

class MixerTest : public ::testing::Test {
 protected:
  // The clock is frozen at 1000 ms, so the headless device only moves when the test advances it or
  // renders frames.
  void SetUp() override { platform::set_fake_clock(true, 1000); }
  void TearDown() override {
    mixer_.reset();
    platform::set_fake_clock(false);
  }

  void open(int rate = 48000) {
    // result starts as a value other than kOk, so the assertion proves open_mixer wrote it.
    DeviceOpenResult result = DeviceOpenResult::kOther;
    mixer_ = open_mixer(device_, MixerOptions{rate, 1024}, result);
    ASSERT_EQ(result, DeviceOpenResult::kOk);
    ASSERT_NE(mixer_, nullptr);
  }

  // A 16-bit buffer of `frames` frames whose sample (frame, channel) is value(frame, channel).
  std::unique_ptr<SoundBuffer> buffer16(std::uint32_t rate, std::uint16_t channels, std::uint32_t frames,
                                        const std::function<std::int16_t(std::uint32_t, int)>& value) {
    // The size is frames * channels * 2 bytes, and samples are interleaved frame by frame before
    // the whole buffer is written once.
    auto b = mixer_->create_buffer(pcm(rate, channels, 16), frames * channels * 2);
    EXPECT_NE(b, nullptr);
    if (!b) return b;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * channels);
    for (std::uint32_t f = 0; f < frames; ++f) {
      for (int c = 0; c < channels; ++c) samples[f * channels + static_cast<std::uint32_t>(c)] = value(f, c);
    }
    write(*b, 0, samples.data(), b->size());
    return b;
  }

  // Copies n bytes into the granted regions in order, and the second region takes whatever remains
  // after a wrap.
  static void write(SoundBuffer& b, std::uint32_t offset, const void* bytes, std::uint32_t n) {
    void *p1 = nullptr, *p2 = nullptr;
    std::uint32_t n1 = 0, n2 = 0;
    ASSERT_TRUE(b.lock(offset, n, &p1, &n1, &p2, &n2));
    std::memcpy(p1, bytes, n1);
    if (n2 > 0) std::memcpy(p2, static_cast<const std::uint8_t*>(bytes) + n1, n2);
    ASSERT_TRUE(b.unlock(p1, n1, p2, n2));
  }

  static std::pair<std::uint32_t, std::uint32_t> cursors(SoundBuffer& b) {
    std::uint32_t play = 0, write = 0;
    EXPECT_TRUE(b.get_current_position(&play, &write));
    return {play, write};
  }

  platform::HeadlessBackend device_;
  std::unique_ptr<Mixer> mixer_;
};

std::int16_t ramp(std::uint32_t frame, int channel) {
  // Every frame and channel gets its own value, e.g. frame 1000 on the left is 3001, so a
  // misplaced frame shows up as a wrong sample.
  return static_cast<std::int16_t>(frame * 3 + static_cast<std::uint32_t>(channel) * 1000 + 1);
}

TEST_F(MixerTest, LockGrantsRegionsThatWrapAndOnlyUnlockStoresThem) {
  open();
  auto b = mixer_->create_buffer(pcm(48000, 2, 16), 400);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->size(), 400u);
  void *p1 = nullptr, *p2 = nullptr;
  std::uint32_t n1 = 0, n2 = 0;
  // Offset 300 with 200 bytes in a 400-byte buffer wraps, giving 100 bytes at offset 300 and 100
  // at offset 0.
  ASSERT_TRUE(b->lock(300, 200, &p1, &n1, &p2, &n2));
  EXPECT_EQ(n1, 100u);
  EXPECT_EQ(n2, 100u);
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(static_cast<std::uint8_t*>(p1) - static_cast<std::uint8_t*>(p2), 300);
  std::memset(p1, 0x11, n1);
  std::memset(p2, 0x22, n2);
  ASSERT_TRUE(b->unlock(p1, n1, p2, n2));

  ASSERT_TRUE(b->lock(0, 400, &p1, &n1, &p2, &n2));  // whole buffer: one region
  EXPECT_EQ(n1, 400u);
  EXPECT_EQ(p2, nullptr);
  EXPECT_EQ(n2, 0u);
  const auto* bytes = static_cast<const std::uint8_t*>(p1);
  EXPECT_EQ(bytes[0], 0x22);
  EXPECT_EQ(bytes[99], 0x22);
  EXPECT_EQ(bytes[100], 0x00);  // silence where nothing was written
  EXPECT_EQ(bytes[299], 0x00);
  EXPECT_EQ(bytes[300], 0x11);
  EXPECT_EQ(bytes[399], 0x11);
  std::memset(p1, 0x7f, 400);  // changed, but not unlocked: the mixer keeps playing silence
  b->play(true);
  // Four stereo 16-bit frames are bytes 0..15, all 0x22 from the first unlock, because the 0x7f
  // fill is not yet unlocked.
  EXPECT_EQ(device_.render_audio(4), std::vector<std::int16_t>(8, 0x2222));
  ASSERT_TRUE(b->unlock(p1, 400, nullptr, 0));
  // Once unlocked, the fifth frame plays the new bytes.
  EXPECT_EQ(device_.render_audio(1), std::vector<std::int16_t>(2, 0x7f7f));

  // Out of range, empty, larger than the buffer, foreign regions.
  EXPECT_FALSE(b->lock(400, 4, &p1, &n1, &p2, &n2));
  EXPECT_FALSE(b->lock(0, 0, &p1, &n1, &p2, &n2));
  EXPECT_FALSE(b->lock(0, 401, &p1, &n1, &p2, &n2));
  std::uint8_t elsewhere[4] = {};
  EXPECT_FALSE(b->unlock(elsewhere, 4, nullptr, 0));
}

TEST_F(MixerTest, CursorsAdvanceExactlyWithRenderedFramesAndStopKeepsThem) {
  open();
  auto b = buffer16(48000, 2, 48000, ramp);
  EXPECT_EQ(cursors(*b), std::make_pair(0u, 0u));
  // A stopped buffer adds nothing to the mix, and its cursors stay put.
  EXPECT_EQ(device_.render_audio(100), std::vector<std::int16_t>(200, 0));  // stopped: silent, still
  EXPECT_EQ(cursors(*b), std::make_pair(0u, 0u));

  ASSERT_TRUE(b->play(true));
  auto out = device_.render_audio(1000);
  for (std::uint32_t f = 0; f < 1000; ++f) {
    ASSERT_EQ(out[2 * f], ramp(f, 0)) << f;
    ASSERT_EQ(out[2 * f + 1], ramp(f, 1)) << f;
  }
  // Cursors count bytes, so 1000 frames of 4 bytes is 4000.
  EXPECT_EQ(cursors(*b), std::make_pair(4000u, 4000u));

  ASSERT_TRUE(b->stop());
  EXPECT_EQ(device_.render_audio(500), std::vector<std::int16_t>(1000, 0));
  EXPECT_EQ(cursors(*b), std::make_pair(4000u, 4000u));

  ASSERT_TRUE(b->play(true));
  out = device_.render_audio(10);
  EXPECT_EQ(out[0], ramp(1000, 0));
  EXPECT_EQ(out[19], ramp(1009, 1));
  // Play resumes where stop left off, at frame 1000, and 10 more frames move the cursor to 4040.
  EXPECT_EQ(cursors(*b), std::make_pair(4040u, 4040u));
}

TEST_F(MixerTest, LoopingWrapsAndOneShotStopsAtTheEnd) {
  open();
  auto looping = buffer16(48000, 2, 100, ramp);
  ASSERT_TRUE(looping->play(true));
  auto out = device_.render_audio(250);
  for (std::uint32_t f = 0; f < 250; ++f) ASSERT_EQ(out[2 * f], ramp(f % 100, 0)) << f;
  // 250 frames over a 100-frame loop end at frame 50, which is 200 bytes.
  EXPECT_EQ(cursors(*looping).first, 50u * 4);
  ASSERT_TRUE(looping->stop());

  auto once = buffer16(48000, 2, 100, ramp);
  ASSERT_TRUE(once->play(false));
  out = device_.render_audio(250);
  for (std::uint32_t f = 0; f < 100; ++f) ASSERT_EQ(out[2 * f], ramp(f, 0)) << f;
  for (std::uint32_t f = 100; f < 250; ++f) ASSERT_EQ(out[2 * f], 0) << f;
  // A one-shot that ran out plays silence, and its cursor is back at 0.
  EXPECT_EQ(cursors(*once), std::make_pair(0u, 0u));  // rests at the start
  // Played again, it starts over.
  ASSERT_TRUE(once->play(false));
  out = device_.render_audio(2);
  EXPECT_EQ(out[0], ramp(0, 0));
}

TEST_F(MixerTest, VolumeAndPanAreAttenuationsAppliedAsGains) {
  open();
  struct Case {
    int volume, pan;
  };
  const Case cases[] = {{0, 0},       {-1204, 0},     {-10000, 0},   {0, -10000},  {0, 10000},
                        {0, -1204},   {0, 1204},      {-1204, 2408}, {-600, -300}, {-9999, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "volume " << c.volume << " pan " << c.pan);
    auto b = buffer16(48000, 2, 480, [](std::uint32_t, int ch) { return std::int16_t(ch == 0 ? 12001 : -20003); });
    ASSERT_TRUE(b->set_volume(c.volume));
    ASSERT_TRUE(b->set_pan(c.pan));
    ASSERT_TRUE(b->play(true));
    // Volume scales both sides. A positive pan lowers only the left side by -pan, and a negative
    // pan lowers only the right side by its own value.
    const auto left = static_cast<std::int16_t>(std::lround(12001 * gain(c.volume) * gain(c.pan > 0 ? -c.pan : 0)));
    const auto right = static_cast<std::int16_t>(std::lround(-20003 * gain(c.volume) * gain(c.pan < 0 ? c.pan : 0)));
    const auto out = device_.render_audio(600);
    for (std::size_t f = 0; f < 600; ++f) {
      ASSERT_EQ(out[2 * f], left) << f;
      ASSERT_EQ(out[2 * f + 1], right) << f;
    }
  }
  auto b = buffer16(48000, 2, 4, ramp);
  // Volume above 0 or below -10000 is refused, and so is pan beyond ±10000.
  EXPECT_FALSE(b->set_volume(1));
  EXPECT_FALSE(b->set_volume(-10001));
  EXPECT_FALSE(b->set_pan(10001));
  EXPECT_FALSE(b->set_pan(-10001));
}

TEST_F(MixerTest, MonoAndEightBitSourcesGoToBothSides) {
  open();
  auto b = mixer_->create_buffer(pcm(48000, 1, 8), 4);
  ASSERT_NE(b, nullptr);
  const std::uint8_t samples[4] = {0, 128, 129, 255};
  write(*b, 0, samples, 4);
  ASSERT_TRUE(b->set_pan(-1204));  // right side a quarter
  ASSERT_TRUE(b->play(true));
  const auto out = device_.render_audio(4);
  // 8-bit samples are unsigned around 128 and are scaled by 256, so 0 gives -32768 and 255 gives
  // 32512.
  const int expected[4] = {-32768, 0, 256, 127 * 256};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out[static_cast<std::size_t>(2 * i)], expected[i]);
    // The mono sample goes to both sides, and pan -1204 scales only the right side.
    EXPECT_EQ(out[static_cast<std::size_t>(2 * i + 1)], std::lround(expected[i] * gain(-1204)));
  }
}

TEST_F(MixerTest, BuffersSumAndTheMixSaturates) {
  open();
  struct Case {
    std::int16_t a, b, sum;
  };
  // Sums are clamped to the int16 range, and opposite extremes give -32768 + 32767 = -1.
  const Case cases[] = {{1000, 2000, 3000}, {20000, 15000, 32767}, {-20000, -15000, -32768},
                        {32767, 32767, 32767}, {-32768, 32767, -1}};
  for (const Case& c : cases) {
    auto x = buffer16(48000, 2, 64, [&](std::uint32_t, int) { return c.a; });
    auto y = buffer16(48000, 2, 64, [&](std::uint32_t, int) { return c.b; });
    ASSERT_TRUE(x->play(true));
    ASSERT_TRUE(y->play(true));
    EXPECT_EQ(device_.render_audio(100), std::vector<std::int16_t>(200, c.sum)) << c.a << " + " << c.b;
  }
}

// Zero crossings (sign changes) of the left channel.
int crossings(const std::vector<std::int16_t>& stereo) {
  int n = 0;
  // Compares each left sample's sign with the previous frame's, stepping two samples a frame.
  for (std::size_t i = 2; i < stereo.size(); i += 2) {
    if ((stereo[i - 2] < 0) != (stereo[i] < 0)) ++n;
  }
  return n;
}

TEST_F(MixerTest, OtherRatesAreResampledToTheDevice) {
  open();
  // A 1000 Hz sine at 44.1 kHz, one second, looping: its pitch and its speed through the
  // buffer stay the same at 48 kHz. Setting half the rate halves both.
  const double pi = std::acos(-1.0);
  auto sine = buffer16(44100, 2, 44100, [&](std::uint32_t f, int) {
    return static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * pi * 1000 * (f + 0.25) / 44100)));
  });
  struct Case {
    std::uint32_t frequency;
    int crossings;  // in one second of output
  };
  // A 1000 Hz sine changes sign 2000 times a second, so halving the playback frequency halves the
  // count and 1.5 times raises it to 3000.
  for (const Case c : {Case{44100, 2000}, Case{22050, 1000}, Case{66150, 3000}}) {
    SCOPED_TRACE(c.frequency);
    ASSERT_TRUE(sine->set_frequency(c.frequency));
    const auto before = cursors(*sine).first / 4;
    ASSERT_TRUE(sine->play(true));
    const auto out = device_.render_audio(48000);
    ASSERT_TRUE(sine->stop());
    EXPECT_NEAR(crossings(out), c.crossings, 4);
    // The play cursor moved by the rate's frames (modulo the buffer).
    const auto moved = static_cast<int>((cursors(*sine).first / 4 + 44100 - before) % 44100);
    // Folds the difference into -22050..22049, so a result just across the wrap still counts as
    // close.
    const int off = (moved - static_cast<int>(c.frequency % 44100) + 44100 + 22050) % 44100 - 22050;
    EXPECT_LE(std::abs(off), 2) << moved;
  }
  // Frequency 0 restores the buffer's own rate, and 99 and 200001 are both refused.
  EXPECT_TRUE(sine->set_frequency(0));  // back to the buffer's own rate
  EXPECT_FALSE(sine->set_frequency(99));
  EXPECT_FALSE(sine->set_frequency(200001));

  // A one-shot second at 24 kHz lasts one second of the device: 48000 frames.
  auto once = buffer16(24000, 1, 24000, [](std::uint32_t, int) { return std::int16_t(5000); });
  ASSERT_TRUE(once->play(false));
  // 60000 frames are rendered, more than the 48000 the sound lasts, so the tail must be silent.
  const auto out = device_.render_audio(60000);
  int sounding = 0;
  for (std::size_t i = 0; i < out.size(); i += 2) sounding += out[i] != 0;
  EXPECT_NEAR(sounding, 48000, 4);
  EXPECT_EQ(out[2 * 24000], 5000);  // the middle is the constant itself
  EXPECT_EQ(out.back(), 0);
}

TEST_F(MixerTest, HeadlessPositionsFollowThePlatformClock) {
  open();
  auto b = buffer16(48000, 2, 48000, ramp);
  // The clock moves only a playing buffer's cursor, so this half second is not counted.
  platform::advance_fake_clock(500);  // before play: nothing moves
  ASSERT_TRUE(b->play(true));
  EXPECT_EQ(cursors(*b).first, 0u);
  platform::advance_fake_clock(250);
  // 250 ms at 48000 Hz is 12000 frames, or 48000 bytes.
  EXPECT_EQ(cursors(*b), std::make_pair(12000u * 4, 12000u * 4));
  platform::advance_fake_clock(1000);  // a whole loop more
  // 1000 ms is 48000 frames, one whole loop, so the cursor lands where it was.
  EXPECT_EQ(cursors(*b).first, 12000u * 4);
  // Frames a test renders itself count as played: the clock catches up only beyond them.
  device_.render_audio(4800);
  EXPECT_EQ(cursors(*b).first, 16800u * 4);
  platform::advance_fake_clock(100);
  // The 100 ms, 4800 frames, is already covered by the frames rendered above, so nothing moves
  // until the clock passes them.
  EXPECT_EQ(cursors(*b).first, 16800u * 4);
  platform::advance_fake_clock(1);
  // One millisecond more is 48 frames, giving 16848.
  EXPECT_EQ(cursors(*b).first, 16848u * 4);
}

TEST_F(MixerTest, AudioOutWritesWhatWasPlayedAsWav) {
  const std::string path = ::testing::TempDir() + "mixer_out.wav";
  ASSERT_TRUE(device_.set_audio_out(path));
  open(44100);
  EXPECT_EQ(mixer_->device_rate(), 44100);
  {
    auto b = buffer16(44100, 2, 441, [](std::uint32_t, int ch) { return std::int16_t(ch == 0 ? 16001 : -8001); });
    ASSERT_TRUE(b->set_volume(-1204));
    ASSERT_TRUE(b->play(true));
    platform::advance_fake_clock(100);
    // Reading the cursors makes the device render the 100 ms before stop, so that stretch reaches
    // the file.
    cursors(*b);  // the device catches up with the clock
    ASSERT_TRUE(b->stop());
    platform::advance_fake_clock(10);
  }
  // close finishes the WAV file before it is read back.
  mixer_->close();

  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> w{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GE(w.size(), 44u);
  auto u32 = [&](std::size_t at) {
    return std::uint32_t(w[at]) | std::uint32_t(w[at + 1]) << 8 | std::uint32_t(w[at + 2]) << 16 |
           std::uint32_t(w[at + 3]) << 24;
  };
  auto u16 = [&](std::size_t at) { return std::uint32_t(w[at]) | std::uint32_t(w[at + 1]) << 8; };
  EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
  EXPECT_EQ(u32(4), w.size() - 8);
  EXPECT_EQ(std::string(w.begin() + 8, w.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32(16), 16u);
  EXPECT_EQ(u16(20), 1u);      // PCM
  EXPECT_EQ(u16(22), 2u);      // stereo
  EXPECT_EQ(u32(24), 44100u);  // the device rate
  EXPECT_EQ(u32(28), 44100u * 4);
  EXPECT_EQ(u16(32), 4u);
  EXPECT_EQ(u16(34), 16u);
  EXPECT_EQ(std::string(w.begin() + 36, w.begin() + 40), "data");
  // 100 ms of the sound at a quarter of its amplitude, then 10 ms of silence.
  ASSERT_EQ(u32(40), 4851u * 4);
  ASSERT_EQ(w.size(), 44u + 4851u * 4);
  const auto left = static_cast<std::int16_t>(std::lround(16001 * gain(-1204)));
  const auto right = static_cast<std::int16_t>(std::lround(-8001 * gain(-1204)));
  for (std::size_t f = 0; f < 4851; ++f) {
    const auto l = static_cast<std::int16_t>(u16(44 + 4 * f));
    const auto r = static_cast<std::int16_t>(u16(46 + 4 * f));
    ASSERT_EQ(l, f < 4410 ? left : 0) << f;
    ASSERT_EQ(r, f < 4410 ? right : 0) << f;
  }
}

TEST_F(MixerTest, AMissingOrBusyDeviceIsReportedAsSuch) {
  // Without a device, open reports kNoDriver. A busy device gives kAllocated and a zero rate gives
  // kInvalidArgument, and each failure leaves the device closed.
  device_.set_audio_device(false);
  DeviceOpenResult result = DeviceOpenResult::kOk;
  EXPECT_EQ(open_mixer(device_, MixerOptions{}, result), nullptr);
  EXPECT_EQ(result, DeviceOpenResult::kNoDriver);
  EXPECT_FALSE(device_.audio_open());

  device_.set_audio_device(true);
  device_.set_audio_busy(true);
  EXPECT_EQ(open_mixer(device_, MixerOptions{}, result), nullptr);
  EXPECT_EQ(result, DeviceOpenResult::kAllocated);
  device_.set_audio_busy(false);

  EXPECT_EQ(open_mixer(device_, MixerOptions{0, 1024}, result), nullptr);
  EXPECT_EQ(result, DeviceOpenResult::kInvalidArgument);
  open();
  EXPECT_TRUE(device_.audio_open());
  EXPECT_FALSE(device_.audio_paused());
  mixer_.reset();
  // Destroying the mixer closes the device.
  EXPECT_FALSE(device_.audio_open());
}

TEST_F(MixerTest, BuffersOfImpossibleShapesAreRefused) {
  open();
  struct Case {
    const char* what;
    WaveFormat format;
    std::uint32_t bytes;
  };
  WaveFormat compressed = pcm(44100, 2, 16);
  compressed.format_tag = 2;
  WaveFormat bad_align = pcm(44100, 2, 16);
  bad_align.block_align = 2;
  const Case cases[] = {
      {"24-bit", pcm(44100, 2, 24), 600},     {"three channels", pcm(44100, 3, 16), 600},
      {"not PCM", compressed, 600},           {"block align", bad_align, 600},
      {"rate too low", pcm(50, 2, 16), 600},  {"no bytes", pcm(44100, 2, 16), 0},
      {"half a frame", pcm(44100, 2, 16), 6}, {"too large", pcm(44100, 2, 16), 0x7FFFFFFC},
  };
  // Each case breaks one rule, such as 24-bit depth, three channels or a bad tag. Others are a
  // block size that does not match the format, too low a rate, zero bytes, a partial frame or an
  // oversized buffer.
  for (const Case& c : cases) EXPECT_EQ(mixer_->create_buffer(c.format, c.bytes), nullptr) << c.what;
  // The smallest accepted buffer is one byte of 8-bit mono.
  EXPECT_NE(mixer_->create_buffer(pcm(8000, 1, 8), 1), nullptr);
}

// The device's fill on one thread while the owner locks, writes, unlocks and adjusts the
// buffer on another, as the audio thread and the sound thread do (the thread checkers of
// the sanitizer builds watch this one). The result does not depend on how they interleave.
TEST_F(MixerTest, TheFillAndTheOwnerMayRunOnTwoThreads) {
  open();
  auto b = buffer16(48000, 2, 4800, ramp);
  ASSERT_TRUE(b->play(true));
  constexpr int kBlocks = 200;
  std::thread audio([this] {
    // 200 blocks of 256 frames is 51200 frames, whatever the owner thread does meanwhile.
    for (int i = 0; i < kBlocks; ++i) device_.render_audio(256);
  });
  std::vector<std::int16_t> half(4800, 7);
  for (int i = 0; i < 400; ++i) {
    // Alternates between the two halves of the buffer, each 9600 bytes or 2400 frames.
    write(*b, static_cast<std::uint32_t>(i % 2) * 9600, half.data(), 9600);
    b->set_volume(-(i % 10) * 100);
    b->set_pan((i % 3 - 1) * 500);
    cursors(*b);
  }
  audio.join();
  // 51200 frames modulo the 4800-frame loop is frame 3200, byte 12800.
  EXPECT_EQ(cursors(*b).first, (kBlocks * 256 % 4800) * 4u);
}

TEST_F(MixerTest, BuffersMayOutliveTheMixer) {
  open();
  auto b = buffer16(48000, 2, 100, ramp);
  ASSERT_TRUE(b->play(true));
  // The buffer keeps working after the mixer is gone: its cursor stays at 0 and stop still
  // succeeds.
  mixer_.reset();
  EXPECT_EQ(cursors(*b).first, 0u);
  EXPECT_TRUE(b->stop());
}

}  // namespace
}  // namespace tr::sound
