#pragma once
// The sound data path: fetching a sound file, opening it as Ogg Vorbis or WAV, making
// its one-second buffer, seeking, and producing the buffer's halves with leading
// silence, loop points and pass counting. Everything runs on the sound thread under the
// engine lock. Each operation returns 0 or a negative sound error code (the sound engine
// shows the code's message and stops).

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "sound/sound_state.h"

namespace tr::sound {

/// What the data path needs from the sound engine around it.
struct StreamContext {
  /// Buffers come from here; null when there is no audio device (sound mode 0): opening
  /// a file then does nothing and no buffer is made.
  SoundDevice* device = nullptr;
  /// Reads a whole sound file through the resource lookup; false when it is missing or
  /// unreadable.
  std::function<bool(std::string_view name, std::vector<std::uint8_t>& bytes)> fetch;
};

/// Fetches the node's file (the keep-alive node gets the generated silent WAV) and opens
/// it. -1010 when the node already holds file data, -1020 when the file cannot be read.
int load_sound(const StreamContext& context, SoundNode& node);
/// Opens the file data as the node's source kind and makes the buffer. Keeps `loop_end`
/// when `keep_loop_end` (resuming after a pause); otherwise it becomes the length.
int open_sound(const StreamContext& context, SoundState& sound, bool keep_loop_end = false);
/// The position a play starts from: the start position, or 0 when it is at or beyond the
/// loop end.
std::int32_t start_position_for_play(const SoundState& sound);
/// Seeks to `ms` milliseconds. `starting`: the seek that starts playing (an Ogg Vorbis
/// seek failure is ignored there). Sets `result_bytes` to the source byte position
/// reached (what the play position becomes): negative when the seek asked for leading
/// silence, so that the play position counts the silence too.
int seek_sound(SoundState& sound, std::int32_t ms, bool starting, std::int64_t& result_bytes);
/// Produces one half and copies it into the buffer at the half offset. Without a buffer
/// (no audio device) it does nothing and returns 0; the caller reports the missing buffer.
int fill_half(SoundState& sound);
/// Refill of one node in the sound thread's cycle: fills the half that has become free.
int refill(SoundState& sound);
/// Position tracking of one node in the sound thread's cycle: advances the play position,
/// counts passes and ends the node (state idle, everything released) after the last one.
int track_position(SoundState& sound);
/// Left and right levels of the frame under the play cursor; -1 without a buffer or on
/// any failure.
int level_probe(SoundState& sound, int& left, int& right);

/// Stops and releases the buffer and the staging and carry-over buffers; the file data
/// stays (pausing).
void release_buffers(SoundState& sound);
/// Releases the buffers and the file data (unload, end of play, clean-up).
void release_all(SoundState& sound);

/// The 4044-byte WAV image of half a second of 8-bit mono silence at 8000 Hz that the
/// keep-alive node plays.
std::vector<std::uint8_t> keep_alive_wav();

}  // namespace tr::sound
