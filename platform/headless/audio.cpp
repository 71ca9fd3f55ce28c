// The headless audio device: nothing is played; tests pull samples with render_audio.

#include <algorithm>

#include "platform/headless/headless.h"

namespace tr::platform {

bool HeadlessBackend::open_audio(const AudioFormat& wanted, AudioFill fill, AudioFormat& obtained) {
  std::lock_guard lock(audio_mutex_);
  if (audio_open_ || !fill) return false;
  audio_format_.rate = wanted.rate > 0 ? wanted.rate : 44100;
  audio_format_.channels = std::clamp(wanted.channels, 1, 2);
  audio_format_.buffer_frames = wanted.buffer_frames > 0 ? wanted.buffer_frames : 1024;
  audio_fill_ = std::move(fill);
  audio_open_ = true;
  audio_paused_ = true;
  obtained = audio_format_;
  return true;
}

void HeadlessBackend::pause_audio(bool paused) {
  std::lock_guard lock(audio_mutex_);
  audio_paused_ = paused;
}

void HeadlessBackend::close_audio() {
  std::lock_guard lock(audio_mutex_);
  audio_fill_ = nullptr;
  audio_open_ = false;
  audio_paused_ = true;
}

std::vector<std::int16_t> HeadlessBackend::render_audio(int frames) {
  std::lock_guard lock(audio_mutex_);
  if (!audio_open_ || frames <= 0) return {};
  std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * static_cast<std::size_t>(audio_format_.channels), 0);
  if (!audio_paused_) audio_fill_(out.data(), frames);
  return out;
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
