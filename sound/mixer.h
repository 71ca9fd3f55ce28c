#pragma once
// The mixer: the sound buffers of sound/sound_buffer.h, mixed by our own code into the
// platform audio device (stereo, signed 16-bit, 48 kHz or the rate the device gives).
//
// The sound engine opens it once at start-up with open_mixer, makes its buffers through
// create_buffer, and closes it at shutdown (destroying the mixer closes it too). A buffer
// may outlive the mixer; it then stands still. Nothing needs calling each cycle: buffers
// advance with the device (headless: with the platform clock, caught up whenever a buffer
// is asked). Everything but the audio device's own fill runs on the thread that owns the
// buffers (the sound thread); the device's fill takes only the mixer's own short lock.

#include <cstdint>
#include <memory>

#include "sound/sound_buffer.h"

namespace tr::platform {
class Backend;
}

namespace tr::sound {

/// How opening the device went. The sound engine turns each failure into its start-up
/// message.
enum class DeviceOpenResult {
  kOk,
  kNoDriver,         // there is no audio device at all
  kAllocated,        // the device exists but another program holds it
  kOutOfMemory,
  kInvalidArgument,  // the options asked for something no device can be opened with
  kOther,
};

/// Wishes for the device. The device may give another rate; the mixer then mixes at that.
struct MixerOptions {
  /// How buffers at other rates are converted: linear interpolation (the default; cheap),
  /// or the fastest band-limited converter (cleaner highs, several times the cost).
  enum class Resampler { kLinear, kSincFastest };
  int rate = 48000;          // frames per second
  int buffer_frames = 1024;  // frames per device fill
  Resampler resampler = Resampler::kLinear;
};

/// The mixer over one opened audio device.
class Mixer : public SoundDevice {
 public:
  /// The device's rate in frames per second (what every buffer is resampled to).
  virtual int device_rate() const = 0;
  /// Stops the device and closes it; later fills produce nothing. Buffers still alive
  /// keep answering but no longer advance. Called by the destructor as well. Must run on
  /// the thread that may call the backend (the main thread).
  virtual void close() = 0;
};

/// Opens the backend's audio device (started, playing silence until a buffer plays) and
/// the mixer over it. Null on failure, with `result` saying why. Must run on the thread
/// that may call the backend (the main thread).
std::unique_ptr<Mixer> open_mixer(platform::Backend& backend, const MixerOptions& options,
                                  DeviceOpenResult& result);

}  // namespace tr::sound
