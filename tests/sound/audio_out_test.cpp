// The engine program's --audio-out: a headless run that plays a sound leaves a WAV of the
// mix, at the device rate, as long as the run's clock, holding the sound at its volume.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/project_fixture.h"
#include "tests/support/sound_builders.h"

namespace tr::sound {
namespace {

struct Wav {
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  std::uint32_t bits = 0;
  std::vector<std::int16_t> samples;
};

// Reads back the 44-byte header our device writes and the samples after it; false when
// the file is not a well-formed PCM WAV whose sizes match the file.
bool read_wav(const std::filesystem::path& path, Wav& wav) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> w{std::istreambuf_iterator<char>(in), {}};
  if (w.size() < 44) return false;
  auto u32 = [&](std::size_t at) {
    return std::uint32_t(w[at]) | std::uint32_t(w[at + 1]) << 8 | std::uint32_t(w[at + 2]) << 16 |
           std::uint32_t(w[at + 3]) << 24;
  };
  auto u16 = [&](std::size_t at) { return std::uint32_t(w[at]) | std::uint32_t(w[at + 1]) << 8; };
  if (std::string(w.begin(), w.begin() + 4) != "RIFF" || u32(4) != w.size() - 8) return false;
  if (std::string(w.begin() + 8, w.begin() + 16) != "WAVEfmt " || u32(16) != 16 || u16(20) != 1) return false;
  if (std::string(w.begin() + 36, w.begin() + 40) != "data" || u32(40) != w.size() - 44) return false;
  wav.channels = u16(22);
  wav.rate = u32(24);
  wav.bits = u16(34);
  if (u16(32) != wav.channels * 2 || u32(28) != wav.rate * wav.channels * 2) return false;
  for (std::size_t at = 44; at + 1 < w.size(); at += 2) wav.samples.push_back(static_cast<std::int16_t>(u16(at)));
  return true;
}

TEST(AudioOut, AHeadlessRunWritesWhatItPlayedAtTheAskedVolume) {
  // One second of a constant stereo signal at the device rate, played in a loop at volume
  // 128 (half: an attenuation of 12.04 dB, a gain of 10^(-1204/2000)).
  std::vector<std::int16_t> tone(2 * 48000);
  for (std::size_t i = 0; i < tone.size(); i += 2) {
    tone[i] = 16001;
    tone[i + 1] = -8001;
  }
  const auto wav_bytes = test::make_pcm_wav(2, 48000, 16, test::to_bytes(tone));
  const std::map<std::string, std::string> sources = {
      {"main.trs",
       ":label SYSTEM_START\n"
       ":SOUND path=\"bgm\", file=\"tone.wav\", volume=128, play=1\n"
       ":WAIT frames=1000\n"}};
  tr::test::TempProject project(sources);
  project.write("tone.wav", std::string(wav_bytes.begin(), wav_bytes.end()));
  const auto compiled = project.compile();
  ASSERT_EQ(compiled.exit_code, 0) << compiled.output;

  const std::filesystem::path out = project.dir() / "out.wav";
  const auto run = tr::test::run_engine_program(project.dir(), 90, "--audio-out " + tr::test::shell_quote(out.string()));
  ASSERT_EQ(run.exit_code, 0) << run.output;

  Wav wav;
  ASSERT_TRUE(read_wav(out, wav)) << "not a complete WAV";
  EXPECT_EQ(wav.rate, 48000u);
  EXPECT_EQ(wav.channels, 2u);
  EXPECT_EQ(wav.bits, 16u);
  // As long as the run's clock: 90 frames of a 60 Hz engine, 1.5 s, within two frames.
  const std::size_t frames = wav.samples.size() / 2;
  EXPECT_NEAR(static_cast<double>(frames), 72000.0, 1600.0);

  // Silence until the sound starts, then the signal at a quarter, sample for sample, with
  // no gap or stale sample where the buffer's halves are refilled.
  const double gain = std::pow(10.0, -1204 / 2000.0);
  const auto left = static_cast<std::int16_t>(std::lround(16001 * gain));
  const auto right = static_cast<std::int16_t>(std::lround(-8001 * gain));
  std::size_t start = 0;
  while (start < frames && wav.samples[2 * start] == 0 && wav.samples[2 * start + 1] == 0) ++start;
  EXPECT_LT(start, 48000u / 10) << "the sound started late";
  for (std::size_t f = start; f < frames; ++f) {
    ASSERT_EQ(wav.samples[2 * f], left) << "frame " << f;
    ASSERT_EQ(wav.samples[2 * f + 1], right) << "frame " << f;
  }
}

}  // namespace
}  // namespace tr::sound
