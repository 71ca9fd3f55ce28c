// The sound data path: load, open, buffer creation, seeking, producing halves, the two
// per-cycle walks and the level probe.

#include "sound/stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "sound/ogg_memory.h"
#include "sound/wav_memory.h"

namespace tr::sound {
namespace {

constexpr std::uint32_t kChunkBytes = 4096;
constexpr std::uint32_t kCarryOverBytes = 4096;
// The smallest read of an Ogg Vorbis decoder worth making; less before the loop end
// counts as the end of the pass.
constexpr std::int64_t kMinOggRead = 32;
// One second of sound at most this large: anything bigger is a damaged header, and its
// staging buffer is refused like an allocation that failed.
constexpr std::uint64_t kMaxBufferBytes = std::uint64_t{1} << 26;

std::int64_t whole_blocks(std::int64_t bytes, std::uint16_t block_align) {
  return block_align ? bytes - bytes % block_align : bytes;
}

// Silence in the buffer's format: 8-bit samples are unsigned around 128.
std::uint8_t silence_byte(const StreamState& stream) { return stream.format.bits_per_sample == 8 ? 0x80 : 0x00; }

int create_buffer(const StreamContext& context, SoundState& sound, std::uint16_t channels, std::uint32_t rate,
                  std::uint32_t avg_bytes_per_sec, std::uint16_t block_align, std::uint16_t bits) {
  StreamState& st = sound.stream;
  const std::uint64_t bytes_per_second = std::uint64_t{block_align} * rate;
  st.bytes_per_second = bytes_per_second;
  st.buffer_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes_per_second, kMaxBufferBytes));
  st.format = WaveFormat{1, channels, rate, avg_bytes_per_sec, block_align, bits, 0};

  if (st.carry_over) return -1060;
  st.carry_over.reset(new (std::nothrow) std::uint8_t[kCarryOverBytes]());
  if (!st.carry_over) return -1070;
  if (st.staging) return -1080;
  if (bytes_per_second > kMaxBufferBytes) return -1090;
  st.staging.reset(new (std::nothrow) std::uint8_t[st.buffer_size / 2 + kChunkBytes]());
  if (!st.staging) return -1090;
  st.carry_over_count = 0;
  // A new buffer starts with its play cursor at 0 and the first half to be filled.
  st.half_offset = 0;
  st.last_play_cursor = 0;

  if (!context.device) return 0;
  // No device makes a buffer of no bytes.
  if (st.buffer_size == 0) return -1120;
  st.buffer = context.device->create_buffer(st.format, st.buffer_size);
  return st.buffer ? 0 : -1120;
}

int open_ogg(const StreamContext& context, SoundState& sound, bool keep_loop_end) {
  sound.stream.decoder.reset();  // reading the header moves the read cursor
  OggInfo info;
  if (const int r = read_ogg_info(sound.stream, info); r != 0) return r;
  sound.length = info.length_ms;
  if (!keep_loop_end) sound.loop_end = static_cast<std::int32_t>(info.length_ms);
  sound.data_origin = kOriginOgg;
  const auto channels = static_cast<std::uint16_t>(info.channels);
  const auto rate = static_cast<std::uint32_t>(info.rate);
  const auto block = static_cast<std::uint16_t>(channels * 2);
  return create_buffer(context, sound, channels, rate, block * rate, block, 16);
}

// Length in milliseconds of `pcm_size` bytes, truncated, as a floating-point quotient.
std::int64_t pcm_length_ms(std::uint32_t pcm_size, const WaveFormat& format) {
  const double bytes_per_second = double(format.block_align) * double(format.samples_per_sec);
  if (bytes_per_second == 0) return 0;
  return static_cast<std::int64_t>(double(pcm_size) / bytes_per_second * 1000.0);
}

int open_wav(const StreamContext& context, SoundState& sound, bool keep_loop_end) {
  StreamState& st = sound.stream;
  // A converted sound already holds its PCM in place of the file (resuming after a
  // pause): it is used again as it is rather than read as a WAV file a second time.
  const bool reuse = sound.data_origin == kOriginConvertedWav && st.pcm_data && st.pcm_data == st.file_data.get();
  if (!reuse) {
    WavData wav;
    if (const int r = read_wav(st.file_data.get(), static_cast<std::size_t>(st.file_size), wav); r != 0) return r;
    if (wav.converted) {
      // The converted PCM replaces the fetched file.
      st.file_data.reset(new (std::nothrow) std::uint8_t[std::max<std::size_t>(wav.converted_pcm.size(), 1)]);
      if (!st.file_data) return -10220;
      std::copy(wav.converted_pcm.begin(), wav.converted_pcm.end(), st.file_data.get());
      st.file_size = static_cast<std::int32_t>(wav.converted_pcm.size());
      st.pcm_data = st.file_data.get();
      sound.data_origin = kOriginConvertedWav;
    } else {
      st.pcm_data = st.file_data.get() + wav.pcm_offset;
      sound.data_origin = kOriginPcmWav;
    }
    st.pcm_size = wav.pcm_size;
    st.format = wav.format;
  }
  const WaveFormat format = st.format;
  sound.length = pcm_length_ms(st.pcm_size, format);
  if (!keep_loop_end) sound.loop_end = static_cast<std::int32_t>(sound.length);
  return create_buffer(context, sound, format.channels, format.samples_per_sec, format.avg_bytes_per_sec,
                       format.block_align, format.bits_per_sample);
}

// Seeks to `ms`. With `decoder` the Ogg Vorbis stream that is being read is positioned
// (a failure is -2020); without, one is opened for the purpose (-2010) and closed, and
// its seek failure is ignored when `starting`.
int seek_to(SoundState& sound, std::int32_t ms, OggVorbis_File* decoder, bool starting) {
  StreamState& st = sound.stream;
  std::int64_t t = ms;
  if (t >= sound.length) t = sound.length - 10;
  const auto bytes_per_second = static_cast<std::int64_t>(st.bytes_per_second);
  const std::uint16_t block = st.format.block_align;
  if (t < 0) {
    st.leading_silence = whole_blocks(st.leading_silence + bytes_per_second * -t / 1000, block);
  }
  st.decode_position = static_cast<std::int32_t>(bytes_per_second * t / 1000);
  t = std::max<std::int64_t>(t, 0);

  if (sound.data_origin == kOriginOgg) {
    const double seconds = static_cast<double>(t) / 1000.0;
    if (decoder) {
      if (ov_time_seek(decoder, seconds) != 0) return -2020;
      st.source_position = static_cast<std::int32_t>(ov_pcm_tell(decoder));
      return 0;
    }
    // The decoder opened here shares the read cursor with a kept one, and the next half
    // must start at the new position anyway.
    st.decoder.reset();
    OggDecoder own(st);
    if (own.open() != 0) return -2010;
    if (ov_time_seek(own.get(), seconds) != 0 && !starting) return -2020;
    st.source_position = static_cast<std::int32_t>(ov_pcm_tell(own.get()));
    return 0;
  }
  std::int64_t offset = whole_blocks(bytes_per_second * t / 1000, block);
  if (offset >= std::int64_t{st.pcm_size}) offset = std::int64_t{st.pcm_size} - block;
  st.source_position = static_cast<std::int32_t>(std::max<std::int64_t>(offset, 0));
  return 0;
}

// Produces one half of the buffer in the staging buffer: the carry-over from the last
// refill, pending leading silence, then the source in chunks up to the loop end, wrapping
// to the loop start or padding with silence after the last pass. Bytes decoded beyond the
// half are kept in the carry-over buffer for the next refill.
int produce_half(SoundState& sound, OggVorbis_File* decoder) {
  StreamState& st = sound.stream;
  const std::uint32_t half = st.buffer_size / 2;
  const std::uint16_t block = st.format.block_align;
  const auto bytes_per_second = static_cast<std::int64_t>(st.bytes_per_second);
  std::uint8_t* const staging = st.staging.get();

  std::int64_t n = std::clamp<std::int64_t>(st.carry_over_count, 0, kCarryOverBytes);
  std::memcpy(staging, st.carry_over.get(), static_cast<std::size_t>(n));
  std::int64_t s = 0;       // source bytes of the current pass produced here
  bool wrapped = false;     // a pass ended and restarted during this half
  while (n < half) {
    if (st.leading_silence > 0) {
      const std::int64_t k = std::min<std::int64_t>(st.leading_silence, half - n);
      std::memset(staging + n, silence_byte(st), static_cast<std::size_t>(k));
      st.leading_silence -= k;
      // The silence stands for source positions before 0: the decode position moves
      // through it, so the pass after it still ends at the loop end.
      st.decode_position = static_cast<std::int32_t>(st.decode_position + k);
      n += k;
      continue;
    }
    const std::int64_t loop_end_bytes = bytes_per_second * sound.loop_end / 1000;
    const std::int64_t d = std::int64_t{st.decode_position} + s;
    std::int64_t chunk = d + kChunkBytes < loop_end_bytes ? kChunkBytes : whole_blocks(loop_end_bytes - d, block);
    chunk = std::clamp<std::int64_t>(chunk, 0, kChunkBytes);

    std::int64_t got = 0;
    if (decoder) {
      if (chunk >= kMinOggRead) {
        int bitstream = 0;
        const long r = ov_read(decoder, reinterpret_cast<char*>(staging + n), static_cast<int>(chunk), 0, 2, 1,
                               &bitstream);
        if (r < 0) {
          st.staging.reset();
          if (r == OV_HOLE) return -90001;
          if (r == OV_EBADLINK) return -90002;
          return static_cast<int>(r);
        }
        got = r;
      }
    } else if (st.pcm_data && st.source_position >= 0 && st.source_position < std::int64_t{st.pcm_size}) {
      // WAV samples straight from memory, never beyond the end of the samples.
      got = std::min<std::int64_t>(chunk, std::int64_t{st.pcm_size} - st.source_position);
      std::memcpy(staging + n, st.pcm_data + st.source_position, static_cast<std::size_t>(got));
      st.source_position = static_cast<std::int32_t>(st.source_position + got);
    }
    n += got;
    s += got;
    if (got > 0) continue;

    // The pass has ended.
    if (sound.passes_left == 1 || (wrapped && s == 0)) {
      // The last pass: silence to the end of the half. A pass that gave nothing right
      // after a wrap (an empty loop range) does the same instead of wrapping forever.
      std::memset(staging + n, silence_byte(st), static_cast<std::size_t>(half - n));
      n = half;
      break;
    }
    sound.passes_left = std::max(sound.passes_left - 1, 0);
    if (sound.loop_start >= sound.loop_end) sound.loop_start = 0;
    // Latched after the correction above, so the position tracking restarts the pass
    // where the decoder really did.
    sound.latched_loop_end = sound.loop_end;
    sound.latched_loop_start = sound.loop_start;
    if (const int r = seek_to(sound, sound.loop_start, decoder, false); r != 0) return r;
    s = 0;
    wrapped = true;
  }
  st.decode_position = static_cast<std::int32_t>(st.decode_position + s);
  if (decoder) st.source_position = static_cast<std::int32_t>(ov_pcm_tell(decoder));
  st.carry_over_count = static_cast<std::int32_t>(n - half);
  if (st.carry_over_count > 0) std::memcpy(st.carry_over.get(), staging + half, static_cast<std::size_t>(n - half));
  return 0;
}

// Produces an Ogg Vorbis half. The decoder the last half left open goes on when it stands
// exactly at the source position (nothing has sought since); otherwise one is opened
// from the start of the file data and positioned, which costs as much as decoding a good
// part of a half (header parsing, codebook set-up, a bisection search).
int produce_ogg_half(SoundState& sound) {
  StreamState& st = sound.stream;
  const bool continues = st.decoder && st.reuse_decoder && ov_pcm_tell(st.decoder->get()) == st.source_position;
  if (!continues) {
    if (!st.decoder) st.decoder.reset(new (std::nothrow) OggDecoder(st));
    if (!st.decoder || st.decoder->open() != 0) return -3010;
    if (ov_pcm_seek(st.decoder->get(), st.source_position) != 0) return -3020;
  }
  return produce_half(sound, st.decoder->get());
}

}  // namespace

int load_sound(const StreamContext& context, SoundNode& node) {
  StreamState& st = node.sound.stream;
  if (st.file_data) return -1010;
  std::vector<std::uint8_t> bytes;
  if (node.identifier == kKeepAliveNodeId) {
    bytes = keep_alive_wav();
  } else {
    const char* name = node.sound.file_name;
    const std::string_view file_name(name, strnlen(name, sizeof node.sound.file_name));
    if (!context.fetch || !context.fetch(file_name, bytes)) return -1020;
  }
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return -1020;
  st.file_data.reset(new (std::nothrow) std::uint8_t[std::max<std::size_t>(bytes.size(), 1)]);
  if (!st.file_data) return -1020;
  std::copy(bytes.begin(), bytes.end(), st.file_data.get());
  st.file_size = static_cast<std::int32_t>(bytes.size());
  st.pcm_data = nullptr;
  st.pcm_size = 0;
  st.read_cursor = 0;
  return open_sound(context, node.sound);
}

int open_sound(const StreamContext& context, SoundState& sound, bool keep_loop_end) {
  if (!context.device) return 0;
  if (!sound.stream.file_data) return -1020;
  if (sound.source_kind == kSourceOgg) return open_ogg(context, sound, keep_loop_end);
  if (sound.source_kind == kSourceWav) return open_wav(context, sound, keep_loop_end);
  return 0;
}

std::int32_t start_position_for_play(const SoundState& sound) {
  return sound.start_position >= sound.loop_end ? 0 : sound.start_position;
}

int seek_sound(SoundState& sound, std::int32_t ms, bool starting, std::int64_t& result_bytes) {
  const int r = seek_to(sound, ms, nullptr, starting);
  result_bytes = sound.stream.decode_position;
  return r;
}

int fill_half(SoundState& sound) {
  StreamState& st = sound.stream;
  if (!st.buffer || !st.staging || !st.carry_over) return 0;
  const std::uint32_t half = st.buffer_size / 2;
  if (sound.data_origin == kOriginOgg) {
    if (const int r = produce_ogg_half(sound); r != 0) {
      st.decoder.reset();
      return r;
    }
  } else {
    if (const int r = produce_half(sound, nullptr); r != 0) return r;
  }
  void* first = nullptr;
  void* second = nullptr;
  std::uint32_t first_bytes = 0;
  std::uint32_t second_bytes = 0;
  if (!st.buffer->lock(st.half_offset, half, &first, &first_bytes, &second, &second_bytes)) {
    st.decoder.reset();
    return -3030;
  }
  const std::uint32_t a = std::min(first_bytes, half);
  if (first) std::memcpy(first, st.staging.get(), a);
  if (second) std::memcpy(second, st.staging.get() + a, std::min(second_bytes, half - a));
  if (!st.buffer->unlock(first, first_bytes, second, second_bytes)) {
    st.decoder.reset();
    return -3030;
  }
  return 0;
}

int refill(SoundState& sound) {
  StreamState& st = sound.stream;
  if (!st.buffer) return -330;
  std::uint32_t play = 0;
  std::uint32_t write = 0;
  if (!st.buffer->get_current_position(&play, &write)) return -340;
  const std::uint32_t half = st.buffer_size / 2;
  if (st.last_half_filled == 1 && write < half) {
    st.last_half_filled = 2;
    st.half_offset = half;
  } else if (st.last_half_filled == 2 && write >= half) {
    st.last_half_filled = 1;
    st.half_offset = 0;
  } else {
    return 0;
  }
  return fill_half(sound);
}

int track_position(SoundState& sound) {
  StreamState& st = sound.stream;
  if (!st.buffer) return -310;
  std::uint32_t play = 0;
  std::uint32_t write = 0;
  if (!st.buffer->get_current_position(&play, &write)) return -320;
  std::int64_t delta = std::int64_t{play} - st.last_play_cursor;
  if (play < st.last_play_cursor) delta += st.buffer_size;
  st.last_play_cursor = play;
  const std::int64_t p = sound.play_position + delta;
  const bool latched = sound.latched_loop_end != 0;
  const std::int64_t end = latched ? sound.latched_loop_end : sound.loop_end;
  const std::int64_t start = latched ? sound.latched_loop_start : sound.loop_start;
  const auto bytes_per_second = static_cast<std::int64_t>(st.bytes_per_second);
  if (bytes_per_second > 0 && p * 1000 / bytes_per_second < end) {
    sound.play_position = p;
    return 0;
  }
  // The play cursor has reached the loop end.
  sound.latched_loop_end = 0;
  sound.latched_loop_start = 0;
  if (sound.passes_done + 1 == sound.play_count) {
    sound.play_count = 0;
    sound.passes_done = 0;
    sound.play_position = 0;
    release_all(sound);
    sound.state = kIdle;
    return 0;
  }
  sound.passes_done += 1;
  sound.play_position = bytes_per_second * start / 1000;
  return 0;
}

int level_probe(SoundState& sound, int& left, int& right) {
  StreamState& st = sound.stream;
  const WaveFormat& f = st.format;
  if (!st.buffer || (f.channels != 1 && f.channels != 2) || (f.bits_per_sample != 8 && f.bits_per_sample != 16)) {
    return -1;
  }
  std::uint32_t play = 0;
  std::uint32_t write = 0;
  if (!st.buffer->get_current_position(&play, &write)) return -1;
  const std::uint32_t sample_bytes = f.bits_per_sample / 8u;
  const std::uint32_t frame = sample_bytes * f.channels;
  void* first = nullptr;
  void* second = nullptr;
  std::uint32_t first_bytes = 0;
  std::uint32_t second_bytes = 0;
  if (!st.buffer->lock(play, frame, &first, &first_bytes, &second, &second_bytes)) return -1;
  const bool whole = first && first_bytes >= frame;
  if (whole) {
    const auto* p = static_cast<const std::uint8_t*>(first);
    auto level = [&](std::uint32_t index) {
      const std::uint8_t* at = p + index * sample_bytes;
      if (sample_bytes == 1) return std::abs(int{at[0]} - 128);
      return std::abs(int{static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | at[1] << 8))});
    };
    left = level(0);
    right = f.channels == 2 ? level(1) : left;
  }
  if (!st.buffer->unlock(first, first_bytes, second, second_bytes) || !whole) return -1;
  return 0;
}

void release_buffers(SoundState& sound) {
  StreamState& st = sound.stream;
  st.decoder.reset();
  if (st.buffer) {
    st.buffer->stop();
    st.buffer.reset();
  }
  st.staging.reset();
  st.carry_over.reset();
  st.carry_over_count = 0;
}

void release_all(SoundState& sound) {
  release_buffers(sound);
  StreamState& st = sound.stream;
  st.file_data.reset();
  st.file_size = 0;
  st.pcm_data = nullptr;
  st.pcm_size = 0;
  st.read_cursor = 0;
}

std::vector<std::uint8_t> keep_alive_wav() {
  constexpr std::uint32_t kSamples = 4000;
  std::vector<std::uint8_t> w;
  w.reserve(44 + kSamples);
  auto text = [&](const char* id) { w.insert(w.end(), id, id + 4); };
  auto u16 = [&](std::uint32_t v) {
    for (int i = 0; i < 2; ++i) w.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) w.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  text("RIFF");
  u32(36 + kSamples);
  text("WAVE");
  text("fmt ");
  u32(16);
  u16(1);     // PCM
  u16(1);     // mono
  u32(8000);  // samples per second
  u32(8000);  // bytes per second
  u16(1);     // block align
  u16(8);     // bits per sample
  text("data");
  u32(kSamples);
  w.insert(w.end(), kSamples, 128);
  return w;
}

}  // namespace tr::sound
