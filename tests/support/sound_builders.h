#pragma once
// Small writers of sound files for the tests and the fuzz seeds: PCM WAV byte by byte,
// Ogg Vorbis through libvorbisenc (also chained: two logical streams one after the
// other), compressed WAV (ADPCM, mu-law, A-law, float, GSM) through libsndfile, and a
// few ways of damaging a file. Also a sound device whose buffers are plain memory with
// a play cursor the test moves.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "sound/sound_buffer.h"

namespace tr::sound::test {

using Bytes = std::vector<std::uint8_t>;

/// A WAV file of the given format holding `samples` (raw PCM bytes) in its "data" chunk.
/// `format_tag` and `fmt_size` (16 or 18; anything else writes that many format bytes)
/// allow odd files.
Bytes make_pcm_wav(int channels, int rate, int bits, const Bytes& samples, int format_tag = 1, int fmt_size = 16);

/// `frames` frames of 16-bit interleaved samples: on channel c a sine of `hz` x (c + 1)
/// at a third of full scale.
std::vector<std::int16_t> sine(int channels, int rate, int frames, double hz);
/// The same samples as little-endian bytes.
Bytes to_bytes(const std::vector<std::int16_t>& samples);

/// An Ogg Vorbis file of `samples` (16-bit interleaved) at the given quality (-0.1 .. 1),
/// as one logical stream with serial number `serial`.
Bytes make_ogg(int channels, int rate, const std::vector<std::int16_t>& samples, float quality = 0.3f,
               int serial = 1);
/// Two logical streams one after the other (a chained file).
Bytes make_chained_ogg(int channels, int rate, const std::vector<std::int16_t>& first,
                       const std::vector<std::int16_t>& second);
/// Start offsets of the Ogg pages of a file, in order.
std::vector<std::size_t> ogg_pages(const Bytes& ogg);
/// The whole file decoded by vorbisfile to 16-bit little-endian interleaved bytes.
Bytes decode_ogg(const Bytes& ogg);

/// A WAV file written by libsndfile in the subformat `sf_subformat` (SF_FORMAT_IMA_ADPCM,
/// SF_FORMAT_MS_ADPCM, SF_FORMAT_ULAW, SF_FORMAT_ALAW, SF_FORMAT_FLOAT, SF_FORMAT_GSM610 ...).
Bytes make_sndfile_wav(int sf_subformat, int channels, int rate, const std::vector<std::int16_t>& samples);

/// The first `size` bytes.
Bytes truncated(const Bytes& file, std::size_t size);
/// The file without bytes [from, to).
Bytes without(const Bytes& file, std::size_t from, std::size_t to);
/// The file with `count` bytes from `at` overwritten by `value`.
Bytes overwritten(const Bytes& file, std::size_t at, std::size_t count, std::uint8_t value);

/// A buffer in plain memory. The test moves the play cursor; the write cursor follows
/// it unless set apart. Each call can be made to fail.
class FakeSoundBuffer : public SoundBuffer {
 public:
  FakeSoundBuffer(const WaveFormat& f, std::uint32_t bytes)
      : format(f), data(bytes, f.bits_per_sample == 8 ? 0x80 : 0x00) {}

  std::uint32_t size() const override { return static_cast<std::uint32_t>(data.size()); }
  bool lock(std::uint32_t offset, std::uint32_t bytes, void** first, std::uint32_t* first_bytes, void** second,
            std::uint32_t* second_bytes) override {
    if (fail_lock || offset >= size() || bytes > size()) return false;
    const std::uint32_t a = std::min(bytes, size() - offset);
    *first = data.data() + offset;
    *first_bytes = a;
    *second = a < bytes ? data.data() : nullptr;
    *second_bytes = bytes - a;
    return true;
  }
  bool unlock(void*, std::uint32_t, void*, std::uint32_t) override { return !fail_unlock; }
  bool play(bool loop) override {
    playing = true;
    looping = loop;
    return true;
  }
  bool stop() override {
    playing = false;
    return true;
  }
  bool get_current_position(std::uint32_t* play_cursor, std::uint32_t* write_cursor) override {
    if (fail_position) return false;
    *play_cursor = cursor;
    *write_cursor = write_apart ? write : cursor;
    return true;
  }
  bool set_volume(std::int32_t) override { return true; }
  bool set_pan(std::int32_t) override { return true; }
  bool set_frequency(std::uint32_t) override { return true; }

  WaveFormat format;
  std::vector<std::uint8_t> data;
  std::uint32_t cursor = 0;  // play cursor
  std::uint32_t write = 0;
  bool write_apart = false;
  bool playing = false;
  bool looping = false;
  bool fail_lock = false;
  bool fail_unlock = false;
  bool fail_position = false;
};

/// Makes FakeSoundBuffers; `refuse` makes creation fail. `last` is the newest buffer
/// (owned by whoever holds it).
class FakeSoundDevice : public SoundDevice {
 public:
  std::unique_ptr<SoundBuffer> create_buffer(const WaveFormat& format, std::uint32_t bytes) override {
    if (refuse) return nullptr;
    auto buffer = std::make_unique<FakeSoundBuffer>(format, bytes);
    last = buffer.get();
    ++created;
    return buffer;
  }
  bool refuse = false;
  int created = 0;
  FakeSoundBuffer* last = nullptr;
};

}  // namespace tr::sound::test
