// 32 Ogg Vorbis streams (44.1 kHz stereo, quality 3) played at 48 kHz stereo, measured
// three ways in one run:
//   BareVorbisfile  - vorbisfile alone decoding the same streams with an ov_read loop;
//   EnginePath      - the engine's data path (one-second buffers refilled by halves,
//                     each half decoded by the decoder kept open from the last half)
//                     and the mixer, over the headless audio device;
//   MixerOnly       - the mixer's own work (resampling, volume, pan, summing) on buffers
//                     already holding their samples, at 44.1 kHz and at the device rate,
//                     and at 44.1 kHz with the band-limited converter for comparison.
// The counter "core" is CPU seconds per second of audio: the share of one core.

#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/headless/headless.h"
#include "sound/mixer.h"
#include "sound/stream.h"
#include "tests/support/sound_builders.h"

namespace {

using namespace tr;

constexpr int kStreams = 32;
constexpr int kSourceRate = 44100;
constexpr int kDeviceRate = 48000;
constexpr int kSeconds = 2;          // audio per benchmark iteration
constexpr int kFileSeconds = 6;      // length of each stream (played in a loop)
constexpr int kBlock = 1024;         // device frames per fill

// Music-like test signal: a few partials that move, plus a little noise, different for
// every stream so that the encoder does real work.
std::vector<std::int16_t> signal(int index) {
  const int frames = kSourceRate * kFileSeconds;
  std::vector<std::int16_t> s(static_cast<std::size_t>(frames) * 2);
  const double pi = std::acos(-1.0);
  std::uint32_t noise = 12345u + static_cast<std::uint32_t>(index) * 7919u;
  for (int f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / kSourceRate;
    const double base = 110.0 * (1 + index % 8) * (1.0 + 0.01 * std::sin(2 * pi * 0.5 * t));
    for (int c = 0; c < 2; ++c) {
      double v = 0;
      for (int k = 1; k <= 5; ++k) v += std::sin(2 * pi * base * k * (1 + 0.002 * c) * t) / k;
      noise = noise * 1664525u + 1013904223u;
      v = v * 6000 + static_cast<double>(static_cast<std::int32_t>(noise >> 16) - 32768) / 16;
      s[static_cast<std::size_t>(2 * f + c)] = static_cast<std::int16_t>(std::lround(v));
    }
  }
  return s;
}

const std::vector<sound::test::Bytes>& streams() {
  static const std::vector<sound::test::Bytes> files = [] {
    std::vector<sound::test::Bytes> v;
    for (int i = 0; i < kStreams; ++i) v.push_back(sound::test::make_ogg(2, kSourceRate, signal(i), 0.3f));
    return v;
  }();
  return files;
}

void report(benchmark::State& state) {
  state.counters["core"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSeconds,
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---- vorbisfile alone ----

struct Memory {
  const sound::test::Bytes* bytes;
  std::size_t at = 0;
};

std::size_t mem_read(void* dst, std::size_t size, std::size_t count, void* source) {
  auto* m = static_cast<Memory*>(source);
  const std::size_t n = std::min(size * count, m->bytes->size() - m->at);
  std::memcpy(dst, m->bytes->data() + m->at, n);
  m->at += n;
  return size == 0 ? 0 : n / size;
}
int mem_seek(void* source, ogg_int64_t offset, int whence) {
  auto* m = static_cast<Memory*>(source);
  const auto size = static_cast<ogg_int64_t>(m->bytes->size());
  ogg_int64_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? static_cast<ogg_int64_t>(m->at) + offset : size + offset;
  if (to < 0 || to > size) return -1;
  m->at = static_cast<std::size_t>(to);
  return 0;
}
long mem_tell(void* source) { return static_cast<long>(static_cast<Memory*>(source)->at); }

void BareVorbisfile(benchmark::State& state) {
  const auto& files = streams();
  struct Stream {
    Memory memory;
    OggVorbis_File file{};
  };
  std::vector<std::unique_ptr<Stream>> open;
  const ov_callbacks callbacks{mem_read, mem_seek, nullptr, mem_tell};
  for (const auto& f : files) {
    auto s = std::make_unique<Stream>();
    s->memory.bytes = &f;
    if (ov_open_callbacks(&s->memory, &s->file, nullptr, 0, callbacks) != 0) {
      state.SkipWithError("ov_open_callbacks failed");
      return;
    }
    open.push_back(std::move(s));
  }
  std::vector<char> pcm(4096);
  const long wanted = static_cast<long>(kSourceRate) * 4 * kSeconds;
  for (auto _ : state) {
    for (auto& s : open) {
      long got = 0;
      int section = 0;
      while (got < wanted) {
        const long n = ov_read(&s->file, pcm.data(), static_cast<int>(std::min<long>(4096, wanted - got)), 0, 2, 1,
                               &section);
        if (n <= 0) {
          ov_pcm_seek(&s->file, 0);  // loop
          continue;
        }
        got += n;
      }
      benchmark::DoNotOptimize(pcm.data());
    }
  }
  for (auto& s : open) ov_clear(&s->file);
  report(state);
}

// ---- the engine's data path and the mixer ----

struct Device {
  platform::HeadlessBackend backend;
  std::unique_ptr<sound::Mixer> mixer;
  explicit Device(sound::MixerOptions::Resampler resampler = sound::MixerOptions::Resampler::kLinear) {
    platform::set_fake_clock(true, 0);  // positions move only with the frames rendered here
    sound::DeviceOpenResult result{};
    mixer = sound::open_mixer(backend, sound::MixerOptions{kDeviceRate, kBlock, resampler}, result);
  }
  ~Device() {
    mixer.reset();
    platform::set_fake_clock(false);
  }
};

// Volumes and pans spread over the streams, as a scene with many sounds has them.
void spread(sound::SoundBuffer& b, int i) {
  b.set_volume(-(i % 5) * 300);
  b.set_pan((i % 7 - 3) * 1000);
}

void EnginePath(benchmark::State& state) {
  const auto& files = streams();
  Device device;
  if (!device.mixer) {
    state.SkipWithError("no mixer");
    return;
  }
  sound::StreamContext context;
  context.device = device.mixer.get();
  std::vector<std::unique_ptr<sound::SoundState>> sounds;
  for (int i = 0; i < kStreams; ++i) {
    auto s = std::make_unique<sound::SoundState>();
    const auto& f = files[static_cast<std::size_t>(i)];
    s->source_kind = sound::kSourceOgg;
    s->stream.file_data.reset(new std::uint8_t[f.size()]);
    std::memcpy(s->stream.file_data.get(), f.data(), f.size());
    s->stream.file_size = static_cast<std::int32_t>(f.size());
    std::int64_t reached = 0;
    if (sound::open_sound(context, *s) != 0 || sound::seek_sound(*s, 0, true, reached) != 0 ||
        sound::fill_half(*s) != 0 || !s->stream.buffer) {
      state.SkipWithError("the data path could not start a stream");
      return;
    }
    s->stream.last_half_filled = 1;
    spread(*s->stream.buffer, i);
    s->stream.buffer->play(true);
    sounds.push_back(std::move(s));
  }
  for (auto _ : state) {
    for (int done = 0; done < kDeviceRate * kSeconds; done += kBlock) {
      benchmark::DoNotOptimize(device.backend.render_audio(kBlock).data());
      for (auto& s : sounds) {
        if (sound::refill(*s) != 0) {
          state.SkipWithError("refill failed");
          return;
        }
      }
    }
  }
  for (auto& s : sounds) sound::release_all(*s);
  report(state);
}

// ---- the mixer alone ----

void MixerOnly(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  Device device(static_cast<sound::MixerOptions::Resampler>(state.range(1)));
  if (!device.mixer) {
    state.SkipWithError("no mixer");
    return;
  }
  std::vector<std::unique_ptr<sound::SoundBuffer>> buffers;
  for (int i = 0; i < kStreams; ++i) {
    sound::WaveFormat f{1, 2, static_cast<std::uint32_t>(rate), static_cast<std::uint32_t>(rate) * 4, 4, 16, 0};
    auto b = device.mixer->create_buffer(f, static_cast<std::uint32_t>(rate) * 4);
    const auto pcm = signal(i);
    void *p1 = nullptr, *p2 = nullptr;
    std::uint32_t n1 = 0, n2 = 0;
    b->lock(0, b->size(), &p1, &n1, &p2, &n2);
    std::memcpy(p1, pcm.data(), n1);
    b->unlock(p1, n1, p2, n2);
    spread(*b, i);
    b->play(true);
    buffers.push_back(std::move(b));
  }
  for (auto _ : state) {
    for (int done = 0; done < kDeviceRate * kSeconds; done += kBlock) {
      benchmark::DoNotOptimize(device.backend.render_audio(kBlock).data());
    }
  }
  buffers.clear();
  report(state);
}

}  // namespace

BENCHMARK(BareVorbisfile)->Unit(benchmark::kMillisecond);
BENCHMARK(EnginePath)->Unit(benchmark::kMillisecond);
// Arguments: the buffers' rate, the resampler (0 linear, 1 fastest band-limited).
BENCHMARK(MixerOnly)->Args({kSourceRate, 0})->Args({kDeviceRate, 0})->Args({kSourceRate, 1})->Unit(
    benchmark::kMillisecond);

BENCHMARK_MAIN();
