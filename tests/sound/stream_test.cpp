// The sound data path: opening Ogg Vorbis and WAV files from memory, buffer creation,
// seeking, producing halves (leading silence, loop wraps, pass counting, padding), the
// play position and the level probe. A fake device gives buffers in plain memory whose
// play cursor the test moves, the way the sound thread's cycle would see it.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <string>

#include "sound/stream.h"
#include "tests/support/sound_builders.h"

namespace tr::sound {
namespace {

using test::Bytes;
using test::FakeSoundBuffer;
using test::FakeSoundDevice;

// A sound node with its file, opened through load_sound as the engine does.
struct Loaded {
  FakeSoundDevice device;
  SoundNode node;
  Bytes file;
  int fetches = 0;
  StreamContext context;

  Loaded(std::uint8_t kind, Bytes bytes, bool with_device = true) : file(std::move(bytes)) {
    node.identifier = kCommandNodeId;
    node.sound.source_kind = kind;
    std::strcpy(node.sound.file_name, "se\\test");
    context.device = with_device ? &device : nullptr;
    context.fetch = [this](std::string_view name, std::vector<std::uint8_t>& out) {
      ++fetches;
      if (name != "se\\test") return false;
      out = file;
      return true;
    };
  }
  int load() { return load_sound(context, node); }
  SoundState& sound() { return node.sound; }
  FakeSoundBuffer* buffer() { return static_cast<FakeSoundBuffer*>(node.sound.stream.buffer.get()); }
};

// 8-bit samples that never equal the silence value 128 and differ from their neighbours.
Bytes pattern8(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i % 127);
  return b;
}
Bytes pattern16(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(1 + (i * 7) % 251);
  return b;
}
Bytes slice(const Bytes& b, std::size_t from, std::size_t to) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The sound thread's view of a playing node: the play starts as the engine starts it
// (seek to the start position, fill the first half, play), then each cycle the play
// cursor moves on `step` bytes and position tracking and refill run. Returns every byte
// the cursor passed over, until the node goes idle or `limit` bytes have played.
struct Played {
  Bytes bytes;
  bool ended = false;
};
Played play(SoundState& sound, std::uint32_t step, std::size_t limit) {
  Played out;
  std::int64_t position = 0;
  EXPECT_EQ(seek_sound(sound, start_position_for_play(sound), true, position), 0);
  sound.play_position = position;
  sound.stream.last_half_filled = 1;
  EXPECT_EQ(fill_half(sound), 0);
  sound.state = kPlaying;
  auto* buffer = static_cast<FakeSoundBuffer*>(sound.stream.buffer.get());
  buffer->play(true);
  while (out.bytes.size() < limit) {
    const std::uint32_t size = buffer->size();
    for (std::uint32_t i = 0; i < step; ++i) out.bytes.push_back(buffer->data[(buffer->cursor + i) % size]);
    buffer->cursor = (buffer->cursor + step) % size;
    EXPECT_EQ(track_position(sound), 0);
    if (sound.state == kIdle) {
      out.ended = true;
      break;
    }
    EXPECT_EQ(refill(sound), 0);
  }
  return out;
}

TEST(SoundStream, LoadFetchesOnceAndOpensOrRefuses) {
  Loaded wav(kSourceWav, test::make_pcm_wav(1, 8000, 8, pattern8(4001)));
  ASSERT_EQ(wav.load(), 0);
  EXPECT_EQ(wav.fetches, 1);
  EXPECT_EQ(wav.sound().data_origin, kOriginPcmWav);
  EXPECT_EQ(wav.sound().length, 500);  // 4001 bytes at 8000 bytes a second
  EXPECT_EQ(wav.sound().loop_end, 500);
  EXPECT_EQ(wav.load(), -1010) << "file data already held";

  Loaded missing(kSourceWav, {});
  std::strcpy(missing.node.sound.file_name, "se\\other");
  EXPECT_EQ(missing.load(), -1020);
  EXPECT_FALSE(missing.sound().stream.file_data);

  // The keep-alive node never reads a file: it plays half a second of 8-bit silence.
  Loaded keep_alive(kSourceWav, {});
  keep_alive.node.identifier = kKeepAliveNodeId;
  ASSERT_EQ(keep_alive.load(), 0);
  EXPECT_EQ(keep_alive.fetches, 0);
  EXPECT_EQ(keep_alive_wav().size(), 4044u);
  EXPECT_EQ(keep_alive.sound().length, 500);
  ASSERT_NE(keep_alive.device.last, nullptr);
  EXPECT_EQ(keep_alive.device.last->size(), 8000u);
  const WaveFormat& f = keep_alive.sound().stream.format;
  EXPECT_EQ(std::tie(f.channels, f.samples_per_sec, f.bits_per_sample, f.block_align), std::make_tuple(1, 8000u, 8, 1));
  const StreamState& st = keep_alive.sound().stream;
  EXPECT_EQ(Bytes(st.pcm_data, st.pcm_data + st.pcm_size), Bytes(4000, 128));
}

TEST(SoundStream, CreateBufferSizesAndFailures) {
  // One second of the file's format; the format is stored as PCM with no extra bytes.
  Loaded stereo(kSourceWav, test::make_pcm_wav(2, 22050, 16, pattern16(4000)));
  ASSERT_EQ(stereo.load(), 0);
  ASSERT_NE(stereo.device.last, nullptr);
  EXPECT_EQ(stereo.device.last->size(), 88200u);
  EXPECT_EQ(stereo.sound().stream.buffer_size, 88200u);
  EXPECT_EQ(stereo.sound().stream.bytes_per_second, 88200u);
  const WaveFormat& f = stereo.device.last->format;
  EXPECT_EQ(std::tie(f.format_tag, f.channels, f.samples_per_sec, f.avg_bytes_per_sec, f.block_align,
                     f.bits_per_sample, f.extra_size),
            std::make_tuple(1, 2, 22050u, 88200u, 4, 16, 0));

  // Opening again while the streaming buffers exist is refused, carry-over first.
  EXPECT_EQ(open_sound(stereo.context, stereo.sound()), -1060);
  stereo.sound().stream.carry_over.reset();
  EXPECT_EQ(open_sound(stereo.context, stereo.sound()), -1080);

  Loaded refused(kSourceWav, test::make_pcm_wav(1, 8000, 8, pattern8(100)));
  refused.device.refuse = true;
  EXPECT_EQ(refused.load(), -1120);

  // Without an audio device the file is fetched but not opened: no buffer, no error.
  Loaded silent(kSourceOgg, Bytes{1, 2, 3}, /*with_device=*/false);
  EXPECT_EQ(silent.load(), 0);
  EXPECT_FALSE(silent.sound().stream.buffer);
  EXPECT_TRUE(silent.sound().stream.file_data);

  // After a pause (buffers released, file data kept) the file opens again.
  release_buffers(stereo.sound());
  stereo.sound().loop_end = 20;
  EXPECT_EQ(open_sound(stereo.context, stereo.sound(), /*keep_loop_end=*/true), 0);
  EXPECT_EQ(stereo.sound().loop_end, 20);
  EXPECT_EQ(stereo.device.created, 2);
}

struct SeekCase {
  int channels, rate, bits;
  std::size_t pcm_bytes;
  std::int32_t ms;
  std::int64_t silence, decode, source;
};

TEST(SoundStream, SeekPositionsAndLeadingSilence) {
  const SeekCase cases[] = {
      // At or beyond the length: 10 ms before the end.
      {1, 8000, 8, 8000, 1000, 0, 7920, 7920},
      {1, 8000, 8, 8000, 5000, 0, 7920, 7920},
      // Negative: that much silence first; the source starts at 0.
      {1, 8000, 8, 8000, -250, 2000, -2000, 0},
      // 44.1 bytes a millisecond: the silence is cut to whole 4-byte frames.
      {2, 11025, 16, 88200, -10, 440, -441, 0},
      // Source offsets are whole frames too.
      {2, 11025, 16, 88200, 500, 0, 22050, 22048},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, seek " + std::to_string(c.ms));
    Loaded wav(kSourceWav, test::make_pcm_wav(c.channels, c.rate, c.bits, pattern16(c.pcm_bytes)));
    ASSERT_EQ(wav.load(), 0);
    std::int64_t result = 0;
    ASSERT_EQ(seek_sound(wav.sound(), c.ms, true, result), 0);
    const StreamState& st = wav.sound().stream;
    EXPECT_EQ(st.leading_silence, c.silence);
    EXPECT_EQ(st.decode_position, c.decode);
    EXPECT_EQ(result, c.decode);
    EXPECT_EQ(st.source_position, c.source);
  }
}

struct LoopCase {
  const char* name;
  int channels, bits;
  std::int32_t start, loop_start, loop_end, count;
  std::vector<std::pair<std::size_t, std::size_t>> pieces;  // source byte ranges played, in order
  std::size_t leading_silence;                               // bytes of silence before them
};

// The whole play of a WAV: what the play cursor passes over is the source between the
// loop points pass after pass, and the node goes idle exactly when the cursor reaches
// the loop end of the last pass.
TEST(SoundStream, PlaysPassesBetweenLoopPointsAndEnds) {
  const LoopCase cases[] = {
      {"three passes between loop points", 1, 8, 0, 200, 600, 3, {{0, 4800}, {1600, 4800}, {1600, 4800}}, 0},
      {"once, to the end", 1, 8, 0, 0, 1000, 1, {{0, 8000}}, 0},
      {"negative start: silence first", 1, 8, -250, 0, 1000, 1, {{0, 8000}}, 2000},
      {"silence, then passes between loop points", 1, 8, -250, 200, 600, 2, {{0, 4800}, {1600, 4800}}, 2000},
      {"start beyond the loop end starts at 0", 1, 8, 700, 200, 600, 2, {{0, 4800}, {1600, 4800}}, 0},
      {"loop start beyond the loop end loops from 0", 1, 8, 0, 800, 600, 2, {{0, 4800}, {0, 4800}}, 0},
      {"16-bit stereo", 2, 16, 100, 250, 750, 2, {{3200, 24000}, {8000, 24000}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t bytes_per_second = 8000u * static_cast<std::size_t>(c.channels * c.bits / 8);
    const Bytes pcm = c.bits == 8 ? pattern8(bytes_per_second) : pattern16(bytes_per_second);  // one second
    Loaded wav(kSourceWav, test::make_pcm_wav(c.channels, 8000, c.bits, pcm));
    ASSERT_EQ(wav.load(), 0);
    SoundState& s = wav.sound();
    s.start_position = c.start;
    s.loop_start = c.loop_start;
    s.loop_end = c.loop_end;
    s.play_count = c.count;
    s.passes_left = c.count;

    Bytes expected(c.leading_silence, c.bits == 8 ? 128 : 0);
    for (const auto& [from, to] : c.pieces) expected = expected + slice(pcm, from, to);
    // Steps of 50 ms divide every piece, so the cursor lands on each loop end.
    const Played played = play(s, static_cast<std::uint32_t>(bytes_per_second / 20), expected.size() + bytes_per_second);
    EXPECT_TRUE(played.ended);
    EXPECT_EQ(played.bytes.size(), expected.size());
    EXPECT_TRUE(played.bytes == expected);
    EXPECT_EQ(s.state, kIdle);
    EXPECT_EQ(s.play_count, 0);
    EXPECT_FALSE(s.stream.buffer);
    EXPECT_FALSE(s.stream.file_data);
  }
}

TEST(SoundStream, PassesAreCountedAtEachLoopEnd) {
  Loaded wav(kSourceWav, test::make_pcm_wav(1, 8000, 8, pattern8(8000)));
  ASSERT_EQ(wav.load(), 0);
  SoundState& s = wav.sound();
  s.loop_start = 500;
  s.play_count = 0;  // endless
  s.passes_left = 0;
  // 1 s for the first pass, then 0.5 s for each of four more.
  const Played played = play(s, 400, 8000 + 4 * 4000);
  EXPECT_FALSE(played.ended);
  EXPECT_EQ(s.passes_done, 5);
  EXPECT_EQ(s.play_position, 4000);  // back at the loop start
  EXPECT_EQ(s.state, kPlaying);
}

// Only chunks of 32 bytes or more are read from an Ogg Vorbis decoder: fewer before the
// loop end end the pass (a WAV copies them). With one pass the rest is silence.
TEST(SoundStream, ShortTailBeforeTheLoopEnd) {
  const auto samples = test::sine(1, 8000, 8000, 440.0);
  const Bytes ogg = test::make_ogg(1, 8000, samples);
  const Bytes ogg_pcm = test::decode_ogg(ogg);
  const Bytes wav16_pcm = test::to_bytes(samples);
  const Bytes wav8_pcm = pattern8(8000);
  struct Case {
    std::uint8_t kind;
    int bits;
    std::int32_t loop_end;
    std::size_t sound_bytes;
  } const cases[] = {
      {kSourceOgg, 16, 1, 0},   // 16 bytes before the loop end
      {kSourceOgg, 16, 2, 32},  // 32 bytes
      {kSourceOgg, 16, 3, 48},
      {kSourceWav, 16, 1, 16},
      {kSourceWav, 8, 1, 8},    // padded with 8-bit silence
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + ", " + std::to_string(c.bits) + " bits, loop end " + std::to_string(c.loop_end));
    const Bytes& pcm = c.kind == kSourceOgg ? ogg_pcm : c.bits == 16 ? wav16_pcm : wav8_pcm;
    Loaded node(c.kind, c.kind == kSourceOgg ? ogg : test::make_pcm_wav(1, 8000, c.bits, pcm));
    ASSERT_EQ(node.load(), 0);
    SoundState& s = node.sound();
    s.loop_end = c.loop_end;
    s.passes_left = 1;
    std::int64_t position = 0;
    ASSERT_EQ(seek_sound(s, 0, true, position), 0);
    ASSERT_EQ(fill_half(s), 0);
    const std::size_t half = node.buffer()->size() / 2;
    const Bytes silence(half - c.sound_bytes, c.bits == 8 ? 0x80 : 0x00);
    EXPECT_TRUE(slice(node.buffer()->data, 0, half) == slice(pcm, 0, c.sound_bytes) + silence);
  }
}

// An endless loop over a range that gives nothing (a loop end at 0, or less than an Ogg
// Vorbis read) plays silence: producing a half must not wrap forever.
TEST(SoundStream, EmptyLoopRangePlaysSilence) {
  const auto samples = test::sine(1, 8000, 8000, 440.0);
  struct Case {
    std::uint8_t kind;
    std::int32_t loop_end;
  } const cases[] = {{kSourceWav, 0}, {kSourceOgg, 0}, {kSourceOgg, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + ", loop end " + std::to_string(c.loop_end));
    Loaded node(c.kind, c.kind == kSourceOgg ? test::make_ogg(1, 8000, samples)
                                             : test::make_pcm_wav(1, 8000, 16, test::to_bytes(samples)));
    ASSERT_EQ(node.load(), 0);
    SoundState& s = node.sound();
    s.loop_end = c.loop_end;
    s.passes_left = 0;
    std::int64_t position = 0;
    ASSERT_EQ(seek_sound(s, 0, true, position), 0);
    ASSERT_EQ(fill_half(s), 0);
    EXPECT_TRUE(slice(node.buffer()->data, 0, 8000) == Bytes(8000, 0));
  }
}

// Halves made by reopening the decoder and carrying the overshoot over are the file
// decoded in one go: once through, then silence until the cursor stops the node.
TEST(SoundStream, OggHalvesJoinIntoTheWholeDecode) {
  const Bytes ogg = test::make_ogg(2, 44100, test::sine(2, 44100, 88200, 330.0), 0.4f);
  const Bytes reference = test::decode_ogg(ogg);
  ASSERT_EQ(reference.size(), 352800u);
  Loaded node(kSourceOgg, ogg);
  ASSERT_EQ(node.load(), 0);
  SoundState& s = node.sound();
  EXPECT_EQ(s.data_origin, kOriginOgg);
  EXPECT_EQ(s.length, 2000);
  EXPECT_EQ(s.stream.buffer_size, 176400u);
  s.play_count = 1;
  s.passes_left = 1;
  const Played played = play(s, 17640, 1000000);
  ASSERT_TRUE(played.ended);
  ASSERT_EQ(played.bytes.size(), reference.size());
  // The last read may stop up to 31 bytes short of the end; silence follows.
  std::size_t same = 0;
  while (same < reference.size() && played.bytes[same] == reference[same]) ++same;
  EXPECT_GT(same, reference.size() - 32);
  EXPECT_TRUE(std::all_of(played.bytes.begin() + static_cast<std::ptrdiff_t>(same), played.bytes.end(),
                          [](std::uint8_t b) { return b == 0; }));
}

// Ogg Vorbis loops by seeking the open decoder to the loop start's sample: each further
// pass starts with the loop start's samples (up to 31 bytes early, where the pass before
// stopped short of the loop end), and the passes are counted by the play cursor.
TEST(SoundStream, OggLoopsFromTheLoopStartSample) {
  const Bytes ogg = test::make_ogg(1, 8000, test::sine(1, 8000, 8000, 440.0));
  const Bytes reference = test::decode_ogg(ogg);
  Loaded node(kSourceOgg, ogg);
  ASSERT_EQ(node.load(), 0);
  SoundState& s = node.sound();
  s.loop_start = 250;  // sample 2000, byte 4000
  s.loop_end = 750;    // byte 12000
  s.play_count = 3;
  s.passes_left = 3;
  const Played played = play(s, 800, 100000);
  ASSERT_TRUE(played.ended);
  EXPECT_EQ(played.bytes.size(), 12000u + 2 * 8000u);
  EXPECT_TRUE(slice(played.bytes, 0, 11968) == slice(reference, 0, 11968));
  const Bytes loop_start = slice(reference, 4000, 4512);
  for (const std::size_t loop_end : {12000u, 20000u}) {
    SCOPED_TRACE(loop_end);
    bool found = false;
    for (std::size_t at = loop_end - 32; at <= loop_end && !found; at += 2) {
      found = slice(played.bytes, at, at + loop_start.size()) == loop_start;
    }
    EXPECT_TRUE(found);
  }
}

// The decoder stays open from one half to the next and goes on from where it stopped;
// a play with loop wraps (seeks of that decoder inside a half) and halves that end part
// way through a chunk gives the same bytes as opening and positioning a decoder for
// every half. Seeking and releasing the buffers close it.
TEST(SoundStream, KeptOggDecoderGivesTheSameBytesAsReopening) {
  const Bytes ogg = test::make_ogg(2, 22050, test::sine(2, 22050, 33075, 523.0), 0.4f);
  Bytes with_reuse;
  for (const bool reuse : {true, false}) {
    SCOPED_TRACE(reuse);
    Loaded node(kSourceOgg, ogg);
    ASSERT_EQ(node.load(), 0);
    SoundState& s = node.sound();
    s.stream.reuse_decoder = reuse;
    s.loop_start = 300;
    s.loop_end = 1300;
    s.play_count = 4;
    s.passes_left = 4;
    const Played played = play(s, 8820, 1000000);
    ASSERT_TRUE(played.ended);
    EXPECT_EQ(played.bytes.size(), 88200u * 13 / 10 + 3 * 88200u);
    if (reuse) {
      with_reuse = played.bytes;
    } else {
      EXPECT_TRUE(played.bytes == with_reuse);
    }
  }

  Loaded node(kSourceOgg, ogg);
  ASSERT_EQ(node.load(), 0);
  SoundState& s = node.sound();
  std::int64_t position = 0;
  ASSERT_EQ(fill_half(s), 0);
  EXPECT_TRUE(s.stream.decoder);
  ASSERT_EQ(seek_sound(s, 500, false, position), 0);
  EXPECT_FALSE(s.stream.decoder);
  ASSERT_EQ(fill_half(s), 0);
  EXPECT_TRUE(s.stream.decoder);
  release_buffers(s);
  EXPECT_FALSE(s.stream.decoder);
}

// Compressed WAV formats are converted to 16-bit PCM at load and replace the file.
TEST(SoundStream, CompressedWavIsConvertedToPcm) {
  struct Case {
    const char* name;
    int subformat, channels;
    int tolerance;  // largest sample difference from the source; -1: not compared (GSM)
  } const cases[] = {
      {"IMA ADPCM", SF_FORMAT_IMA_ADPCM, 2, 1200},
      {"MS ADPCM", SF_FORMAT_MS_ADPCM, 1, 1200},
      {"mu-law", SF_FORMAT_ULAW, 1, 400},
      {"A-law", SF_FORMAT_ALAW, 2, 400},
      {"float", SF_FORMAT_FLOAT, 1, 1},
      {"GSM 6.10", SF_FORMAT_GSM610, 1, -1},
  };
  constexpr int kFrames = 6000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto samples = test::sine(c.channels, 8000, kFrames, 300.0);
    Loaded wav(kSourceWav, test::make_sndfile_wav(c.subformat, c.channels, 8000, samples));
    ASSERT_EQ(wav.load(), 0);
    SoundState& s = wav.sound();
    const StreamState& st = s.stream;
    EXPECT_EQ(s.data_origin, kOriginConvertedWav);
    EXPECT_EQ(st.pcm_data, st.file_data.get());
    EXPECT_EQ(std::int64_t{st.file_size}, std::int64_t{st.pcm_size});
    const WaveFormat& f = st.format;
    EXPECT_EQ(std::tie(f.format_tag, f.channels, f.samples_per_sec, f.bits_per_sample, f.block_align),
              std::make_tuple(1, c.channels, 8000u, 16, c.channels * 2));
    // Whole frames, at least the source's (block codecs pad their last block).
    const std::size_t frames = st.pcm_size / f.block_align;
    EXPECT_EQ(st.pcm_size % f.block_align, 0u);
    EXPECT_GE(frames, std::size_t{kFrames});
    EXPECT_LT(frames, std::size_t{kFrames} + 1024);
    EXPECT_EQ(s.length, static_cast<std::int64_t>(double(st.pcm_size) / (f.block_align * 8000.0) * 1000.0));
    if (c.tolerance >= 0) {
      // From frame 64 on: ADPCM's step size first has to grow from its initial value.
      int worst = 0;
      for (std::size_t i = 64u * static_cast<std::size_t>(c.channels); i < samples.size(); ++i) {
        const auto v = static_cast<std::int16_t>(st.pcm_data[2 * i] | st.pcm_data[2 * i + 1] << 8);
        worst = std::max(worst, std::abs(v - samples[i]));
      }
      EXPECT_LE(worst, c.tolerance);
    }
    // Resuming after a pause uses the converted PCM again.
    const Bytes pcm(st.pcm_data, st.pcm_data + st.pcm_size);
    release_buffers(s);
    ASSERT_EQ(open_sound(wav.context, s, true), 0);
    EXPECT_EQ(s.data_origin, kOriginConvertedWav);
    EXPECT_TRUE(Bytes(st.pcm_data, st.pcm_data + st.pcm_size) == pcm);
  }
}

// Damaged files give their error code and never read outside the file.
TEST(SoundStream, BrokenFilesGiveTheirCodes) {
  const Bytes wav = test::make_pcm_wav(1, 8000, 16, pattern16(2000));
  // At the highest quality even a sine fills many pages.
  const Bytes ogg = test::make_ogg(2, 44100, test::sine(2, 44100, 132300, 500.0), 1.0f);
  const auto pages = test::ogg_pages(ogg);
  ASSERT_GT(pages.size(), 6u);
  const std::size_t middle = pages[pages.size() / 2];
  const std::size_t after_middle = pages[pages.size() / 2 + 1];
  struct Case {
    const char* name;
    std::uint8_t kind;
    Bytes file;
    int open_code;
    int fill_code;  // of producing the first halves, when opening succeeds
  } const cases[] = {
      {"empty WAV", kSourceWav, {}, -10030, 0},
      {"WAV cut in the RIFF header", kSourceWav, test::truncated(wav, 10), -10040, 0},
      {"not RIFF", kSourceWav, test::overwritten(wav, 0, 1, 'X'), -10040, 0},
      {"RIFF but not WAVE", kSourceWav, test::overwritten(wav, 8, 1, 'X'), -10050, 0},
      {"no fmt chunk", kSourceWav, test::overwritten(wav, 12, 4, 'j'), -10060, 0},
      {"fmt chunk cut short", kSourceWav, test::truncated(wav, 30), -10070, 0},
      {"no data chunk", kSourceWav, test::truncated(wav, 36), -10080, 0},
      {"data chunk renamed", kSourceWav, test::overwritten(wav, 36, 4, 'x'), -10080, 0},
      {"PCM fmt chunk under 14 bytes", kSourceWav, test::make_pcm_wav(1, 8000, 16, pattern16(100), 1, 12), -10090, 0},
      {"unknown compression", kSourceWav, test::make_pcm_wav(1, 8000, 16, pattern16(100), 0x1234, 16), -10200, 0},
      {"data chunk longer than the file", kSourceWav, test::truncated(wav, 1000), 0, 0},
      {"not Ogg", kSourceOgg, wav, -1030, 0},
      {"Ogg cut in its headers", kSourceOgg, test::truncated(ogg, 60), -1030, 0},
      {"chained Ogg", kSourceOgg, test::make_chained_ogg(1, 8000, test::sine(1, 8000, 4000, 300.0),
                                                         test::sine(1, 8000, 4000, 600.0)), -1045, 0},
      {"Ogg missing a page", kSourceOgg, test::without(ogg, middle, after_middle), 0, -90001},
      {"Ogg page damaged", kSourceOgg, test::overwritten(ogg, middle + 40, 16, 0x55), 0, -90001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded node(c.kind, c.file);
    ASSERT_EQ(node.load(), c.open_code);
    if (c.open_code != 0) continue;
    SoundState& s = node.sound();
    std::int64_t position = 0;
    ASSERT_EQ(seek_sound(s, 0, true, position), 0);
    int code = fill_half(s);
    for (int i = 0; i < 4 && code == 0; ++i) {
      s.stream.half_offset ^= s.stream.buffer_size / 2;
      code = fill_half(s);
    }
    EXPECT_EQ(code, c.fill_code);
  }
}

// File data that stops being Ogg Vorbis after opening: each opening of the decoder
// fails with the code of the step that opens it.
TEST(SoundStream, OggThatCannotBeReopened) {
  Loaded node(kSourceOgg, test::make_ogg(1, 8000, test::sine(1, 8000, 4000, 300.0)));
  ASSERT_EQ(node.load(), 0);
  SoundState& s = node.sound();
  std::memset(s.stream.file_data.get(), 0, 4);
  std::int64_t position = 0;
  EXPECT_EQ(seek_sound(s, 100, true, position), -2010);
  EXPECT_EQ(fill_half(s), -3010);
}

TEST(SoundStream, WalkFailures) {
  Loaded wav(kSourceWav, test::make_pcm_wav(1, 8000, 8, pattern8(8000)));
  ASSERT_EQ(wav.load(), 0);
  SoundState& s = wav.sound();
  wav.buffer()->fail_position = true;
  EXPECT_EQ(track_position(s), -320);
  EXPECT_EQ(refill(s), -340);
  wav.buffer()->fail_position = false;
  wav.buffer()->fail_lock = true;
  EXPECT_EQ(refill(s), -3030);  // the write cursor at 0 frees the second half
  release_buffers(s);
  EXPECT_EQ(track_position(s), -310);
  EXPECT_EQ(refill(s), -330);
}

TEST(SoundStream, LevelProbeReadsTheFrameUnderThePlayCursor) {
  struct Case {
    const char* name;
    int channels, bits;
    std::uint32_t cursor;
    Bytes frame;  // written at the cursor
    int code, left, right;
  } const cases[] = {
      {"16-bit stereo", 2, 16, 400, {0x2E, 0xFB, 0x37, 0x02}, 0, 1234, 567},  // -1234, 567
      {"16-bit mono", 1, 16, 10, {0x00, 0x80}, 0, 32768, 32768},
      {"8-bit stereo", 2, 8, 2, {100, 200}, 0, 28, 72},
      {"8-bit mono", 1, 8, 0, {128}, 0, 0, 0},
      {"frame split by the buffer end", 2, 16, 31998, {}, -1, -9, -9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int block = c.channels * c.bits / 8;
    Loaded wav(kSourceWav, test::make_pcm_wav(c.channels, 8000, c.bits, Bytes(static_cast<std::size_t>(block) * 8, 1)));
    ASSERT_EQ(wav.load(), 0);
    FakeSoundBuffer* buffer = wav.buffer();
    buffer->cursor = c.cursor;
    std::copy(c.frame.begin(), c.frame.end(), buffer->data.begin() + c.cursor);
    int left = -9, right = -9;
    EXPECT_EQ(level_probe(wav.sound(), left, right), c.code);
    EXPECT_EQ(std::make_pair(left, right), std::make_pair(c.left, c.right));
  }
  Loaded none(kSourceWav, test::make_pcm_wav(1, 8000, 8, Bytes(8, 1)), false);
  ASSERT_EQ(none.load(), 0);
  int left = 0, right = 0;
  EXPECT_EQ(level_probe(none.sound(), left, right), -1);
}

}  // namespace
}  // namespace tr::sound
