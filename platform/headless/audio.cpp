// The headless audio device: nothing is heard. Its time is the platform clock: the frames
// due by tick_ms are played when play_due_audio asks, tests play more with render_audio,
// and what is played can go to a WAV file.

#include <algorithm>
#include <cstring>

#include "platform/headless/headless.h"

namespace tr::platform {

namespace {

void put_u32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put_u16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

}  // namespace

HeadlessBackend::WavOut::~WavOut() {
  if (file == nullptr) return;
  write_header();
  std::fclose(file);
}

// RIFF header of 16-bit PCM; the sizes stop growing at 4 GiB.
void HeadlessBackend::WavOut::write_header() {
  if (file == nullptr) return;
  const std::uint32_t data = static_cast<std::uint32_t>(std::min<std::uint64_t>(data_bytes, 0xFFFFFFFFull - 36));
  const auto block = static_cast<std::uint16_t>(channels * 2);
  unsigned char h[44];
  std::memcpy(h, "RIFF", 4);
  put_u32(h + 4, 36 + data);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put_u32(h + 16, 16);
  put_u16(h + 20, 1);
  put_u16(h + 22, static_cast<std::uint16_t>(channels));
  put_u32(h + 24, static_cast<std::uint32_t>(rate));
  put_u32(h + 28, static_cast<std::uint32_t>(rate) * block);
  put_u16(h + 32, block);
  put_u16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put_u32(h + 40, data);
  const long end = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, file);
  if (end > static_cast<long>(sizeof h)) std::fseek(file, end, SEEK_SET);
  std::fflush(file);
}

void HeadlessBackend::WavOut::append(const std::int16_t* samples, std::size_t count) {
  if (file == nullptr || count == 0) return;
  unsigned char bytes[4096];
  std::size_t done = 0;
  while (done < count) {
    const std::size_t n = std::min<std::size_t>(count - done, sizeof bytes / 2);
    for (std::size_t i = 0; i < n; ++i) {
      const auto v = static_cast<std::uint16_t>(samples[done + i]);
      bytes[2 * i] = static_cast<unsigned char>(v);
      bytes[2 * i + 1] = static_cast<unsigned char>(v >> 8);
    }
    std::fwrite(bytes, 1, n * 2, file);
    done += n;
  }
  data_bytes += count * 2;
}

bool HeadlessBackend::open_audio(const AudioFormat& wanted, AudioFill fill, AudioFormat& obtained) {
  std::lock_guard lock(audio_mutex_);
  if (audio_open_ || !fill || !audio_device_present_ || audio_busy_) return false;
  audio_format_.rate = wanted.rate > 0 ? wanted.rate : 44100;
  audio_format_.channels = std::clamp(wanted.channels, 1, 2);
  audio_format_.buffer_frames = wanted.buffer_frames > 0 ? wanted.buffer_frames : 1024;
  audio_fill_ = std::move(fill);
  audio_open_ = true;
  audio_paused_ = true;
  if (audio_out_.file != nullptr && audio_out_.data_bytes == 0) {
    audio_out_.rate = audio_format_.rate;
    audio_out_.channels = audio_format_.channels;
    audio_out_.write_header();
  }
  obtained = audio_format_;
  return true;
}

void HeadlessBackend::pause_audio(bool paused) {
  std::lock_guard lock(audio_mutex_);
  if (audio_paused_ && !paused) {
    audio_clock_start_ = tick_ms64();
    audio_frames_played_ = 0;
  }
  audio_paused_ = paused;
}

void HeadlessBackend::close_audio() {
  std::lock_guard lock(audio_mutex_);
  audio_fill_ = nullptr;
  audio_open_ = false;
  audio_paused_ = true;
  audio_out_.write_header();
}

void HeadlessBackend::set_audio_device(bool present) {
  std::lock_guard lock(audio_mutex_);
  audio_device_present_ = present;
}

void HeadlessBackend::set_audio_busy(bool busy) {
  std::lock_guard lock(audio_mutex_);
  audio_busy_ = busy;
}

Backend::AudioFailure HeadlessBackend::last_audio_failure() const {
  std::lock_guard lock(audio_mutex_);
  return audio_device_present_ && audio_busy_ ? AudioFailure::kBusy : AudioFailure::kNoDevice;
}

bool HeadlessBackend::set_audio_out(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::lock_guard lock(audio_mutex_);
  if (audio_out_.file != nullptr) {
    audio_out_.write_header();
    std::fclose(audio_out_.file);
  }
  audio_out_.file = file;
  audio_out_.data_bytes = 0;
  if (audio_open_) {
    audio_out_.rate = audio_format_.rate;
    audio_out_.channels = audio_format_.channels;
  }
  audio_out_.write_header();
  return true;
}

void HeadlessBackend::playFrames(int frames, std::vector<std::int16_t>* keep) {
  const auto channels = static_cast<std::size_t>(audio_format_.channels);
  std::vector<std::int16_t> block;
  std::vector<std::int16_t>& out = keep != nullptr ? *keep : block;
  const int step = keep != nullptr ? frames : std::min(frames, audio_format_.buffer_frames);
  int done = 0;
  while (done < frames) {
    const int n = std::min(step, frames - done);
    out.assign(static_cast<std::size_t>(n) * channels, 0);
    if (!audio_paused_) {
      audio_fill_(out.data(), n);
      audio_frames_played_ += static_cast<std::uint64_t>(n);
    }
    audio_out_.append(out.data(), out.size());
    done += n;
  }
}

std::vector<std::int16_t> HeadlessBackend::render_audio(int frames) {
  std::lock_guard lock(audio_mutex_);
  if (!audio_open_ || frames <= 0) return {};
  std::vector<std::int16_t> out;
  playFrames(frames, &out);
  return out;
}

void HeadlessBackend::play_due_audio() {
  std::lock_guard lock(audio_mutex_);
  if (!audio_open_ || audio_paused_) return;
  const std::uint64_t now = tick_ms64();
  if (now <= audio_clock_start_) return;
  const std::uint64_t due = (now - audio_clock_start_) * static_cast<std::uint64_t>(audio_format_.rate) / 1000;
  std::uint64_t missing = due > audio_frames_played_ ? due - audio_frames_played_ : 0;
  while (missing > 0) {
    const int n = static_cast<int>(std::min<std::uint64_t>(missing, 1u << 20));
    playFrames(n, nullptr);
    missing -= static_cast<std::uint64_t>(n);
  }
}

bool HeadlessBackend::audio_open() const {
  std::lock_guard lock(audio_mutex_);
  return audio_open_;
}

bool HeadlessBackend::audio_paused() const {
  std::lock_guard lock(audio_mutex_);
  return audio_paused_;
}

}  // namespace tr::platform
