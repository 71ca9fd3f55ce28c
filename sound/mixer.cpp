// The mixer: sound buffers with their cursors, gains and rates, summed into the audio
// device's output.
//
// Locking. All mixing state (every buffer's cursors, gains, rate, resampler and the list
// of buffers) is guarded by one mutex of the mixer's own, taken by the device's fill and
// by each buffer call for a few microseconds. The buffers' sample memory is guarded by it
// too: `lock` hands out a staging copy of the region and `unlock` copies it back under the
// mutex, so the owner's writes never race with the fill reading the samples. The fill
// never waits for anything else; the engine lock is never taken here.
//
// Cursors. The write cursor is the first byte the mixer has not yet taken out of the
// buffer. The play cursor is the source position of the last frame handed to the device:
// equal to the write cursor when no resampling happens, and behind it by the frames the
// resampler holds (a few frames) when it does. What the device itself still queues (one
// device period) is not subtracted.

#include "sound/mixer.h"

#include <samplerate.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/main_thread.h"
#include "platform/platform.h"

namespace tr::sound {
namespace {

constexpr std::uint32_t kMinFrequency = 100;
constexpr std::uint32_t kMaxFrequency = 200000;
constexpr std::uint32_t kMaxBufferBytes = 64u << 20;
// Source frames converted per step of the resampler.
constexpr int kResampleChunk = 512;

/// Linear gain of an attenuation in hundredths of a decibel; -10000 and below is silence.
float attenuation_gain(std::int32_t hundredths_db) {
  if (hundredths_db <= -10000) return 0.0f;
  if (hundredths_db >= 0) return 1.0f;
  return static_cast<float>(std::pow(10.0, hundredths_db / 2000.0));
}

struct Core;

class Buffer final : public SoundBuffer {
 public:
  Buffer(std::shared_ptr<Core> core, const WaveFormat& format, std::uint32_t bytes);
  ~Buffer() override;

  std::uint32_t size() const override { return bytes_; }
  bool lock(std::uint32_t offset, std::uint32_t bytes, void** first, std::uint32_t* first_bytes, void** second,
            std::uint32_t* second_bytes) override;
  bool unlock(void* first, std::uint32_t first_bytes, void* second, std::uint32_t second_bytes) override;
  bool play(bool looping) override;
  bool stop() override;
  bool get_current_position(std::uint32_t* play_cursor, std::uint32_t* write_cursor) override;
  bool set_volume(std::int32_t hundredths_db) override;
  bool set_pan(std::int32_t hundredths_db) override;
  bool set_frequency(std::uint32_t hz) override;

  /// Adds `frames` device frames of this buffer to `acc` (stereo, int16 scale). Under the
  /// mixer's mutex.
  void mix_into(float* acc, int frames, int device_rate);

 private:
  friend struct Core;
  // Reads up to `frames` source frames from the read position as floats (int16 scale,
  // interleaved by the buffer's channels). Returns the frames read; 0 at the end of a
  // buffer that does not loop.
  int read_source(float* out, int frames);
  void rewind_to_play_cursor();
  void finish();
  std::uint32_t play_frame() const;
  std::uint32_t read_frame() const;
  void update_gains();

  std::shared_ptr<Core> core_;
  const WaveFormat format_;
  const std::uint32_t bytes_;
  const std::uint32_t frames_;
  const int channels_;
  std::vector<std::uint8_t> data_;     // the samples; guarded by the mutex
  std::vector<std::uint8_t> staging_;  // what `lock` hands out; owner thread only

  // Guarded by the mutex.
  bool playing_ = false;
  bool looping_ = false;
  std::uint32_t origin_ = 0;        // frame where counting started (play cursor at the last stop)
  std::uint64_t frames_read_ = 0;   // source frames taken since origin_
  std::uint64_t played_units_ = 0;  // source frames handed to the device since origin_, x device rate
  std::int32_t volume_ = 0;
  std::int32_t pan_ = 0;
  std::uint32_t frequency_;
  float gain_left_ = 1.0f, gain_right_ = 1.0f;
  SRC_STATE* resampler_ = nullptr;
  bool resampling_ = false;  // the last block went through the resampler
  bool end_of_input_ = false;
  std::vector<float> in_;  // source frames waiting for the resampler
  int in_count_ = 0, in_used_ = 0;
  std::vector<float> out_;
};

/// The state the fill and the buffers share. Buffers hold it alive, so a buffer may
/// outlive the mixer.
struct Core {
  std::mutex mutex;
  std::vector<Buffer*> buffers;  // guarded by mutex
  std::vector<float> acc;        // guarded by mutex
  int rate = 48000;
  int channels = 2;
  // libsamplerate converter of every buffer. Linear by default: rate changes here are
  // small steps of game audio (44.1 to 48 kHz, pitch effects), and the band-limited
  // converters cost several times as much per frame while the mixer must stay a small
  // share of one core with dozens of streams.
  int converter = SRC_LINEAR;
  std::atomic<bool> open{false};
  // A device whose time is the platform clock (headless): frames due by now are played
  // before a buffer answers, so positions follow the clock. Null for a real device.
  platform::HeadlessBackend* clock_device = nullptr;

  void catch_up() {
    if (clock_device != nullptr && open.load(std::memory_order_acquire)) clock_device->play_due_audio();
  }

  void fill(std::int16_t* samples, int frames) {
    std::lock_guard lock(mutex);
    acc.assign(static_cast<std::size_t>(frames) * 2, 0.0f);
    for (std::size_t i = 0; i < buffers.size(); ++i) buffers[i]->mix_into(acc.data(), frames, rate);
    // Saturate to 16 bits (a mix louder than full scale clips instead of wrapping), then
    // round to the nearest sample, halves away from zero.
    auto to_int16 = [](float v) {
      v = std::clamp(v, -32768.0f, 32767.0f);
      return static_cast<std::int16_t>(v + (v < 0 ? -0.5f : 0.5f));
    };
    if (channels == 2) {
      for (int i = 0; i < frames * 2; ++i) samples[i] = to_int16(acc[static_cast<std::size_t>(i)]);
    } else {
      for (int i = 0; i < frames; ++i) {
        samples[i] = to_int16(0.5f * (acc[static_cast<std::size_t>(2 * i)] + acc[static_cast<std::size_t>(2 * i + 1)]));
      }
    }
  }
};

Buffer::Buffer(std::shared_ptr<Core> core, const WaveFormat& format, std::uint32_t bytes)
    : core_(std::move(core)),
      format_(format),
      bytes_(bytes),
      frames_(bytes / format.block_align),
      channels_(format.channels),
      data_(bytes, format.bits_per_sample == 8 ? 0x80 : 0x00),
      staging_(bytes),
      frequency_(format.samples_per_sec) {
  std::lock_guard lock(core_->mutex);
  core_->buffers.push_back(this);
}

Buffer::~Buffer() {
  {
    std::lock_guard lock(core_->mutex);
    auto& list = core_->buffers;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  if (resampler_ != nullptr) src_delete(resampler_);
}

std::uint32_t Buffer::read_frame() const {
  return static_cast<std::uint32_t>((origin_ + frames_read_) % frames_);
}

std::uint32_t Buffer::play_frame() const {
  const std::uint64_t rate = static_cast<std::uint64_t>(core_->rate);
  const std::uint64_t played = std::min(played_units_ / rate, frames_read_);
  return static_cast<std::uint32_t>((origin_ + played) % frames_);
}

// The next play starts at the play cursor: what was read ahead is read again.
void Buffer::rewind_to_play_cursor() {
  origin_ = play_frame();
  frames_read_ = 0;
  played_units_ = 0;
  in_count_ = in_used_ = 0;
  end_of_input_ = false;
  if (resampler_ != nullptr) src_reset(resampler_);
}

// A buffer that does not loop stopped at its end: it rests at the start.
void Buffer::finish() {
  playing_ = false;
  origin_ = 0;
  frames_read_ = 0;
  played_units_ = 0;
  in_count_ = in_used_ = 0;
  end_of_input_ = false;
  if (resampler_ != nullptr) src_reset(resampler_);
}

void Buffer::update_gains() {
  const float volume = attenuation_gain(volume_);
  gain_left_ = volume * (pan_ > 0 ? attenuation_gain(-pan_) : 1.0f);
  gain_right_ = volume * (pan_ < 0 ? attenuation_gain(pan_) : 1.0f);
}

int Buffer::read_source(float* out, int frames) {
  int done = 0;
  const bool eight_bit = format_.bits_per_sample == 8;
  while (done < frames) {
    const std::uint32_t at = read_frame();
    if (!looping_ && origin_ + frames_read_ >= frames_) break;
    const std::uint32_t to_end = frames_ - at;
    const int n = static_cast<int>(std::min<std::uint32_t>(to_end, static_cast<std::uint32_t>(frames - done)));
    const std::size_t samples = static_cast<std::size_t>(n) * static_cast<std::size_t>(channels_);
    float* dst = out + static_cast<std::size_t>(done) * static_cast<std::size_t>(channels_);
    if (eight_bit) {
      const std::uint8_t* src = data_.data() + static_cast<std::size_t>(at) * static_cast<std::size_t>(channels_);
      for (std::size_t i = 0; i < samples; ++i) dst[i] = static_cast<float>((static_cast<int>(src[i]) - 128) * 256);
    } else {
      const std::uint8_t* src = data_.data() + static_cast<std::size_t>(at) * 2 * static_cast<std::size_t>(channels_);
      for (std::size_t i = 0; i < samples; ++i) {
        std::int16_t s;
        std::memcpy(&s, src + 2 * i, 2);
        dst[i] = static_cast<float>(s);
      }
    }
    done += n;
    frames_read_ += static_cast<std::uint64_t>(n);
  }
  return done;
}

void Buffer::mix_into(float* acc, int frames, int device_rate) {
  if (!playing_) return;
  const float gl = gain_left_, gr = gain_right_;
  const bool resample = frequency_ != static_cast<std::uint32_t>(device_rate) || in_used_ < in_count_;
  const std::size_t needed = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_);
  if (out_.size() < needed) out_.resize(needed);
  int produced = 0;
  bool ended = false;

  if (!resample) {
    // Same rate: the source frames are the output frames.
    resampling_ = false;
    produced = read_source(out_.data(), frames);
    ended = produced < frames;
  } else {
    if (resampler_ == nullptr) {
      int error = 0;
      resampler_ = src_new(core_->converter, channels_, &error);
      if (resampler_ == nullptr) {
        playing_ = false;
        return;
      }
    } else if (!resampling_) {
      src_reset(resampler_);  // forget what it held from an earlier rate change
    }
    resampling_ = true;
    if (in_.size() < static_cast<std::size_t>(kResampleChunk * channels_)) {
      in_.resize(static_cast<std::size_t>(kResampleChunk * channels_));
    }
    const double ratio = static_cast<double>(device_rate) / static_cast<double>(frequency_);
    while (produced < frames) {
      if (in_used_ == in_count_ && !end_of_input_) {
        in_count_ = read_source(in_.data(), kResampleChunk);
        in_used_ = 0;
        if (in_count_ < kResampleChunk) end_of_input_ = !looping_;
      }
      SRC_DATA step{};
      step.data_in = in_.data() + static_cast<std::size_t>(in_used_) * static_cast<std::size_t>(channels_);
      step.input_frames = in_count_ - in_used_;
      step.data_out = out_.data() + static_cast<std::size_t>(produced) * static_cast<std::size_t>(channels_);
      step.output_frames = frames - produced;
      step.end_of_input = end_of_input_ ? 1 : 0;
      step.src_ratio = ratio;
      if (src_process(resampler_, &step) != 0) {
        ended = true;
        break;
      }
      in_used_ += static_cast<int>(step.input_frames_used);
      produced += static_cast<int>(step.output_frames_gen);
      if (end_of_input_ && step.output_frames_gen == 0) {
        ended = true;
        break;
      }
    }
  }

  const float* o = out_.data();
  if (channels_ == 2) {
    for (int i = 0; i < produced; ++i) {
      acc[2 * i] += o[2 * i] * gl;
      acc[2 * i + 1] += o[2 * i + 1] * gr;
    }
  } else {
    for (int i = 0; i < produced; ++i) {
      acc[2 * i] += o[i] * gl;
      acc[2 * i + 1] += o[i] * gr;
    }
  }
  played_units_ += static_cast<std::uint64_t>(produced) * frequency_;
  if (ended) finish();
}

bool Buffer::lock(std::uint32_t offset, std::uint32_t bytes, void** first, std::uint32_t* first_bytes, void** second,
                  std::uint32_t* second_bytes) {
  if (first == nullptr || first_bytes == nullptr || offset >= bytes_ || bytes == 0 || bytes > bytes_) return false;
  core_->catch_up();
  const std::uint32_t a = std::min(bytes, bytes_ - offset);
  const std::uint32_t b = bytes - a;
  if (b > 0 && (second == nullptr || second_bytes == nullptr)) return false;
  {
    std::lock_guard lock(core_->mutex);
    std::memcpy(staging_.data() + offset, data_.data() + offset, a);
    if (b > 0) std::memcpy(staging_.data(), data_.data(), b);
  }
  *first = staging_.data() + offset;
  *first_bytes = a;
  if (second != nullptr) *second = b > 0 ? staging_.data() : nullptr;
  if (second_bytes != nullptr) *second_bytes = b;
  return true;
}

bool Buffer::unlock(void* first, std::uint32_t first_bytes, void* second, std::uint32_t second_bytes) {
  // Each region must lie inside the staging copy that `lock` handed out.
  auto offset_of = [&](void* p, std::uint32_t n, std::uint32_t& off) {
    const auto q = reinterpret_cast<std::uintptr_t>(p);
    const auto base = reinterpret_cast<std::uintptr_t>(staging_.data());
    if (q < base || q - base > bytes_) return false;
    off = static_cast<std::uint32_t>(q - base);
    return n <= bytes_ - off;
  };
  std::uint32_t off1 = 0, off2 = 0;
  if (first == nullptr || !offset_of(first, first_bytes, off1)) return false;
  if (second != nullptr && !offset_of(second, second_bytes, off2)) return false;
  std::lock_guard lock(core_->mutex);
  std::memcpy(data_.data() + off1, staging_.data() + off1, first_bytes);
  if (second != nullptr && second_bytes > 0) std::memcpy(data_.data() + off2, staging_.data() + off2, second_bytes);
  return true;
}

bool Buffer::play(bool looping) {
  core_->catch_up();
  std::lock_guard lock(core_->mutex);
  if (looping != looping_ && playing_) rewind_to_play_cursor();
  looping_ = looping;
  playing_ = true;
  return true;
}

bool Buffer::stop() {
  core_->catch_up();
  std::lock_guard lock(core_->mutex);
  if (playing_) rewind_to_play_cursor();
  playing_ = false;
  return true;
}

bool Buffer::get_current_position(std::uint32_t* play_cursor, std::uint32_t* write_cursor) {
  core_->catch_up();
  std::lock_guard lock(core_->mutex);
  if (play_cursor != nullptr) *play_cursor = play_frame() * format_.block_align;
  if (write_cursor != nullptr) *write_cursor = read_frame() * format_.block_align;
  return true;
}

bool Buffer::set_volume(std::int32_t hundredths_db) {
  if (hundredths_db < -10000 || hundredths_db > 0) return false;
  core_->catch_up();
  std::lock_guard lock(core_->mutex);
  volume_ = hundredths_db;
  update_gains();
  return true;
}

bool Buffer::set_pan(std::int32_t hundredths_db) {
  if (hundredths_db < -10000 || hundredths_db > 10000) return false;
  core_->catch_up();
  std::lock_guard lock(core_->mutex);
  pan_ = hundredths_db;
  update_gains();
  return true;
}

bool Buffer::set_frequency(std::uint32_t hz) {
  // 0 returns to the buffer's own rate.
  if (hz == 0) hz = format_.samples_per_sec;
  if (hz < kMinFrequency || hz > kMaxFrequency) return false;
  core_->catch_up();
  std::lock_guard lock(core_->mutex);
  frequency_ = hz;
  return true;
}

class MixerImpl final : public Mixer {
 public:
  MixerImpl(platform::Backend& backend, std::shared_ptr<Core> core) : backend_(backend), core_(std::move(core)) {}
  ~MixerImpl() override { close(); }

  int device_rate() const override { return core_->rate; }

  std::unique_ptr<SoundBuffer> create_buffer(const WaveFormat& f, std::uint32_t bytes) override {
    const bool shape_ok = f.format_tag == 1 && (f.channels == 1 || f.channels == 2) &&
                          (f.bits_per_sample == 8 || f.bits_per_sample == 16) &&
                          f.block_align == f.channels * f.bits_per_sample / 8 &&
                          f.samples_per_sec >= kMinFrequency && f.samples_per_sec <= kMaxFrequency;
    if (!shape_ok || bytes < f.block_align || bytes > kMaxBufferBytes || bytes % f.block_align != 0) return nullptr;
    try {
      return std::make_unique<Buffer>(core_, f, bytes);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  void close() override {
    if (!core_->open.load()) return;
    // A clock-driven device first plays what is due, so that its output ends now.
    core_->catch_up();
    core_->open = false;
    backend_.pause_audio(true);
    backend_.close_audio();
  }

 private:
  platform::Backend& backend_;
  std::shared_ptr<Core> core_;
};

// The headless backend, also when the main-thread proxy wraps it.
platform::HeadlessBackend* headless_of(platform::Backend& backend) {
  platform::Backend* b = &backend;
  if (auto* proxy = dynamic_cast<platform::MainThreadBackend*>(b)) b = &proxy->inner();
  return dynamic_cast<platform::HeadlessBackend*>(b);
}

}  // namespace

std::unique_ptr<Mixer> open_mixer(platform::Backend& backend, const MixerOptions& options, DeviceOpenResult& result) {
  if (options.rate < static_cast<int>(kMinFrequency) || options.rate > static_cast<int>(kMaxFrequency) ||
      options.buffer_frames <= 0) {
    result = DeviceOpenResult::kInvalidArgument;
    return nullptr;
  }
  auto core = std::make_shared<Core>();
  platform::AudioFormat wanted;
  wanted.rate = options.rate;
  wanted.channels = 2;
  wanted.buffer_frames = options.buffer_frames;
  platform::AudioFormat obtained;
  auto fill = [core](std::int16_t* samples, int frames) { core->fill(samples, frames); };
  if (!backend.open_audio(wanted, fill, obtained)) {
    const bool busy = backend.last_audio_failure() == platform::Backend::AudioFailure::kBusy;
    result = busy ? DeviceOpenResult::kAllocated : DeviceOpenResult::kNoDriver;
    return nullptr;
  }
  if (obtained.rate < static_cast<int>(kMinFrequency) || obtained.rate > static_cast<int>(kMaxFrequency) ||
      obtained.channels < 1 || obtained.channels > 2) {
    backend.close_audio();
    result = DeviceOpenResult::kOther;
    return nullptr;
  }
  core->rate = obtained.rate;
  core->channels = obtained.channels;
  core->converter = options.resampler == MixerOptions::Resampler::kSincFastest ? SRC_SINC_FASTEST : SRC_LINEAR;
  core->clock_device = headless_of(backend);
  core->open = true;
  backend.pause_audio(false);
  result = DeviceOpenResult::kOk;
  return std::make_unique<MixerImpl>(backend, std::move(core));
}

}  // namespace tr::sound
