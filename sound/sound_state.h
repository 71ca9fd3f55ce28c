#pragma once
// The record of one sound-tree node: what it plays, where it stands and how loud it is,
// plus the streaming state that keeps its one-second buffer filled. Every field is
// guarded by the engine lock.

#include <cstdint>
#include <memory>

#include "core/named_tree.h"
#include "sound/sound_buffer.h"

namespace tr::sound {

/// Node states.
enum : std::uint8_t {
  kIdle = 0,
  kLoaded = 1,
  kPlayingFading = 2,  // playing while a fade runs toward its target
  kPlaying = 3,
  kFadingOut = 4,  // fading out to stop
};

/// Source kinds (set by the command before loading).
enum : std::uint8_t { kSourceOgg = 1, kSourceWav = 2 };

/// Data origins.
enum : std::uint8_t {
  kOriginPcmWav = 0,       // PCM samples used in place in the file data
  kOriginOgg = 1,          // decoded while playing
  kOriginConvertedWav = 2  // converted to PCM at load; the PCM replaced the file data
};

/// Identifier of nodes made by sound commands, and of the keep-alive node "ROOT".
constexpr std::int64_t kCommandNodeId = 1;
constexpr std::int64_t kKeepAliveNodeId = 999999999;

class OggDecoder;
/// Closes and frees a decoder kept in the streaming fields (defined with the decoder).
struct OggDecoderDeleter {
  void operator()(OggDecoder* decoder) const noexcept;
};

/// Streaming fields: the data path's working state.
struct StreamState {
  std::unique_ptr<std::uint8_t[]> file_data;  // whole file, or the converted PCM
  std::unique_ptr<std::uint8_t[]> staging;    // half a buffer + 4096 bytes
  std::unique_ptr<std::uint8_t[]> carry_over; // 4096 bytes decoded beyond the half
  std::uint32_t half_offset = 0;              // 0 or half the buffer size
  std::uint32_t last_play_cursor = 0;
  std::int32_t decode_position = 0;           // negative during leading silence
  std::uint8_t last_half_filled = 1;          // 1 first half, 2 second half
  std::int32_t source_position = 0;           // Ogg: sample number; WAV: byte offset in the PCM
  std::int32_t carry_over_count = 0;
  std::int64_t leading_silence = 0;           // bytes of silence still to produce
  std::uint64_t bytes_per_second = 0;         // block align x sample rate
  std::unique_ptr<SoundBuffer> buffer;
  std::int32_t read_cursor = 0;               // Ogg reader position in the file data
  std::int32_t file_size = 0;
  const std::uint8_t* pcm_data = nullptr;     // WAV: start of the samples inside file_data
  std::uint32_t pcm_size = 0;
  std::uint32_t buffer_size = 0;              // one second
  WaveFormat format;
  // Ogg: the decoder left open by the last half, positioned where that half stopped. It
  // reads through read_cursor, so anything else that opens the file data closes it first.
  std::unique_ptr<OggDecoder, OggDecoderDeleter> decoder;
  bool reuse_decoder = true;  // false: every half opens and positions a decoder afresh
};

/// Payload of a sound node. Zero-filled when made, then the defaults below.
struct SoundState {
  char file_name[261] = {};          // empty: nothing to play
  std::uint8_t source_kind = 0;      // kSourceOgg / kSourceWav
  std::uint8_t switch_on = 1;        // 1 on; anything else counts as volume 0
  std::uint8_t data_origin = 0;
  std::uint8_t state = kIdle;
  std::uint8_t paused = 0;           // 1: paused by a script request
  std::int32_t play_count = 0;       // passes to play; 0 endless
  std::int32_t passes_done = 0;      // loop ends the play cursor has reached
  std::int32_t passes_left = 0;      // passes the decoder still has to produce; 0 endless
  std::int64_t play_position = 0;    // source bytes played, from the start of the file
  std::int64_t length = 0;           // milliseconds
  std::int32_t start_position = 0;   // milliseconds; negative = leading silence
  std::int32_t loop_start = 0;       // milliseconds
  std::uint32_t pause_time = 0;      // tick when paused; 0 not paused
  std::int32_t loop_end = 0;         // milliseconds; the length when a file is opened
  std::int32_t latched_loop_start = 0;
  std::int32_t latched_loop_end = 0; // 0: no wrap pending
  std::int32_t pan = 256;            // 0 left .. 256 centre .. 512 right
  std::int32_t rate_factor = 256;    // 0 .. 512, 256 normal
  std::int32_t volume = 256;         // 0 .. 256
  std::int32_t fade_start_volume = 0;
  std::int32_t fade_target = 256;
  std::int32_t previous_target = 256;
  std::int32_t fade_time = 0;        // milliseconds
  std::int32_t fade_slope = 0;       // volume units x 1024 per millisecond
  std::uint32_t fade_start_time = 0; // tick
  std::uint32_t fade_finished_time = 0;  // non-zero once a fade reached its target
  StreamState stream;
};

/// A node of the sound tree "S0". The tree root has no state (`has_state` false).
struct SoundNode : NamedNode {
  std::int64_t identifier = 0;
  bool has_state = true;
  SoundState sound;
};

}  // namespace tr::sound
