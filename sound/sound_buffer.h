#pragma once
// Sound buffers with the semantics the sound engine was designed around: a secondary
// buffer of fixed size that plays in a loop, read by a play cursor and written by the
// sound thread a half at a time, with volume, pan and frequency controls. The mixer
// (sound/mixer.h) implements them and mixes every playing buffer into the audio device.

#include <cstdint>
#include <memory>

namespace tr::sound {

/// Format of a buffer's samples: always PCM (tag 1), 8- or 16-bit, 1 or 2 channels.
struct WaveFormat {
  std::uint16_t format_tag = 1;
  std::uint16_t channels = 0;
  std::uint32_t samples_per_sec = 0;
  std::uint32_t avg_bytes_per_sec = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits_per_sample = 0;
  std::uint16_t extra_size = 0;
};

/// One secondary buffer. Every call returns false on failure. Called by the sound thread
/// under the engine lock (and by the level probe, under the same lock).
class SoundBuffer {
 public:
  virtual ~SoundBuffer() = default;

  /// Bytes in the buffer.
  virtual std::uint32_t size() const = 0;
  /// Grants write access to `bytes` bytes from `offset`, wrapping at the end of the
  /// buffer: the first region, and a second one (from offset 0) when the range wraps.
  /// `*second` is null and `*second_bytes` 0 when it does not.
  virtual bool lock(std::uint32_t offset, std::uint32_t bytes, void** first, std::uint32_t* first_bytes,
                    void** second, std::uint32_t* second_bytes) = 0;
  /// Ends a lock; the regions are the ones `lock` returned.
  virtual bool unlock(void* first, std::uint32_t first_bytes, void* second, std::uint32_t second_bytes) = 0;
  /// Starts playing from the play cursor; `looping` wraps at the end instead of stopping.
  virtual bool play(bool looping) = 0;
  /// Stops playing; the play cursor stays where it is.
  virtual bool stop() = 0;
  /// The play cursor (the source byte of the last frame handed to the audio device) and
  /// the write cursor (the first byte the mixer has not yet taken; safe to write). They
  /// are equal unless the buffer is resampled, when the resampler holds the few frames
  /// between them.
  virtual bool get_current_position(std::uint32_t* play_cursor, std::uint32_t* write_cursor) = 0;
  /// Attenuation in hundredths of a decibel, -10000 (silence) .. 0 (full).
  virtual bool set_volume(std::int32_t hundredths_db) = 0;
  /// -10000 (left only) .. 0 (centre) .. 10000 (right only), hundredths of a decibel of
  /// attenuation on the other side.
  virtual bool set_pan(std::int32_t hundredths_db) = 0;
  /// Playback rate in frames per second; the mixer resamples to the device rate.
  virtual bool set_frequency(std::uint32_t hz) = 0;
};

/// Where buffers come from: the mixer over the platform audio device.
class SoundDevice {
 public:
  virtual ~SoundDevice() = default;
  /// A new stopped buffer of `bytes` bytes filled with silence, or null on failure.
  virtual std::unique_ptr<SoundBuffer> create_buffer(const WaveFormat& format, std::uint32_t bytes) = 0;
};

}  // namespace tr::sound
