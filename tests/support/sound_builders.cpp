// Writers of small sound files for the tests (see sound_builders.h).

#include "tests/support/sound_builders.h"

#include <ogg/ogg.h>
#include <sndfile.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace tr::sound::test {
namespace {

// Little-endian: the low byte goes first, and bits above 16 are discarded.
void push16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// 0x12345678 is written as 78 56 34 12.
void push32(Bytes& b, std::uint32_t v) {
  push16(b, v & 0xFFFF);
  push16(b, v >> 16);
}
// Copies exactly four characters and never the string terminator.
void push_id(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

// Pageout gives only pages the stream considers full. Flush forces out whatever is buffered, which
// is used after the headers so audio data starts on a new page, and at the end for the last
// partial page.
void append_pages(Bytes& out, ogg_stream_state& os, bool flush) {
  ogg_page page;
  while (flush ? ogg_stream_flush(&os, &page) : ogg_stream_pageout(&os, &page)) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
  }
}

// libsndfile writes into a growing vector through these.
struct Memory {
  // pos can lie past the end of bytes after a seek. A later write fills the gap with zeros.
  Bytes bytes;
  sf_count_t pos = 0;
};
sf_count_t mem_length(void* u) { return static_cast<sf_count_t>(static_cast<Memory*>(u)->bytes.size()); }
sf_count_t mem_seek(sf_count_t offset, int whence, void* u) {
  auto& m = *static_cast<Memory*>(u);
  // SEEK_END counts from the current size. The new position is returned.
  const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m.pos : mem_length(u);
  m.pos = base + offset;
  return m.pos;
}
sf_count_t mem_read(void* out, sf_count_t count, void* u) {
  auto& m = *static_cast<Memory*>(u);
  // Reads at most the bytes left after pos; at or past the end it copies nothing and returns 0.
  const sf_count_t n = std::max<sf_count_t>(0, std::min<sf_count_t>(count, mem_length(u) - m.pos));
  std::memcpy(out, m.bytes.data() + m.pos, static_cast<std::size_t>(n));
  m.pos += n;
  return n;
}
sf_count_t mem_write(const void* in, sf_count_t count, void* u) {
  auto& m = *static_cast<Memory*>(u);
  const auto end = static_cast<std::size_t>(m.pos + count);
  // Grows the vector to hold the whole write, so writes can also overwrite bytes that libsndfile
  // wrote earlier.
  if (m.bytes.size() < end) m.bytes.resize(end);
  std::memcpy(m.bytes.data() + m.pos, in, static_cast<std::size_t>(count));
  m.pos += count;
  return count;
}
sf_count_t mem_tell(void* u) { return static_cast<Memory*>(u)->pos; }

}  // namespace

Bytes make_pcm_wav(int channels, int rate, int bits, const Bytes& samples, int format_tag, int fmt_size) {
  Bytes w;
  // For 2 channels of 16 bits, block is 4 bytes, so the byte rate at 44100 Hz is 176400.
  const auto block = static_cast<std::uint32_t>(channels * bits / 8);
  const std::uint32_t fmt_bytes = static_cast<std::uint32_t>(fmt_size);
  // RIFF chunks must have even length: 5 sample bytes get one pad byte, which is counted in the
  // RIFF size but not in the data size.
  const std::uint32_t pad = samples.size() & 1;
  push_id(w, "RIFF");
  push32(w, static_cast<std::uint32_t>(4 + 8 + fmt_bytes + 8 + samples.size() + pad));
  push_id(w, "WAVE");
  push_id(w, "fmt ");
  push32(w, fmt_bytes);
  Bytes fmt;
  push16(fmt, static_cast<std::uint32_t>(format_tag));
  push16(fmt, static_cast<std::uint32_t>(channels));
  push32(fmt, static_cast<std::uint32_t>(rate));
  push32(fmt, block * static_cast<std::uint32_t>(rate));
  push16(fmt, block);
  push16(fmt, static_cast<std::uint32_t>(bits));
  // The extension-size field. With fmt_size 16 the resize below cuts it off, 18 keeps it, and
  // larger sizes are padded with zeros.
  push16(fmt, 0);
  fmt.resize(fmt_bytes, 0);
  w.insert(w.end(), fmt.begin(), fmt.end());
  if (fmt_bytes & 1) w.push_back(0);
  push_id(w, "data");
  push32(w, static_cast<std::uint32_t>(samples.size()));
  w.insert(w.end(), samples.begin(), samples.end());
  if (pad) w.push_back(0);
  return w;
}

std::vector<std::int16_t> sine(int channels, int rate, int frames, double hz) {
  std::vector<std::int16_t> s;
  s.reserve(static_cast<std::size_t>(channels) * static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      // Channel c has frequency hz x (c + 1) and peak 10000. At rate 8000 and 1000 Hz, frame 2 on
      // channel 0 is sin(pi/2) x 10000 = 10000.
      const double v = std::sin(2.0 * M_PI * hz * (c + 1) * i / rate) * 10000.0;
      s.push_back(static_cast<std::int16_t>(std::lround(v)));
    }
  }
  return s;
}

Bytes to_bytes(const std::vector<std::int16_t>& samples) {
  Bytes b;
  // The cast keeps the two's-complement bits, so -1 becomes FF FF.
  for (const auto v : samples) push16(b, static_cast<std::uint16_t>(v));
  return b;
}

Bytes make_ogg(int channels, int rate, const std::vector<std::int16_t>& samples, float quality, int serial) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) throw std::runtime_error("vorbisenc setup");
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, serial);
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  Bytes out;
  // The three header packets are flushed onto their own pages before any audio packet.
  append_pages(out, os, true);

  // A trailing partial frame is ignored.
  const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
  std::size_t done = 0;
  bool ended = false;
  while (!ended) {
    // Feeds at most 1024 frames per pass. Once all are fed, n is 0 and wrote(0) marks the end of
    // input. Empty `samples` end the stream on the first pass.
    const std::size_t n = std::min<std::size_t>(1024, frames - done);
    if (n == 0) {
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      for (std::size_t i = 0; i < n; ++i) {
        for (int c = 0; c < channels; ++c) {
          // Scales 16-bit samples into -1..1 floats, so -32768 becomes -1.0.
          buffer[c][i] = samples[(done + i) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] / 32768.0f;
        }
      }
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
      done += n;
    }
    // Each block the encoder has ready is analysed and handed to bitrate management, which may
    // give out several packets. The loop ends once a packet with the end-of-stream flag is seen.
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        append_pages(out, os, false);
        if (packet.e_o_s) ended = true;
      }
    }
  }
  append_pages(out, os, true);
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

Bytes make_chained_ogg(int channels, int rate, const std::vector<std::int16_t>& first,
                       const std::vector<std::int16_t>& second) {
  // Both links use quality 0.3. Their serial numbers differ so the two logical streams can be told
  // apart.
  Bytes a = make_ogg(channels, rate, first, 0.3f, 1);
  const Bytes b = make_ogg(channels, rate, second, 0.3f, 2);
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::size_t> ogg_pages(const Bytes& ogg) {
  std::vector<std::size_t> pages;
  std::size_t at = 0;
  // A page header is 27 bytes, and byte 26 holds the number of lacing values that follow. The walk
  // stops at the first offset that lacks "OggS" or a full header.
  while (at + 27 <= ogg.size() && std::memcmp(ogg.data() + at, "OggS", 4) == 0) {
    pages.push_back(at);
    const std::size_t segments = ogg[at + 26];
    std::size_t body = 0;
    for (std::size_t i = 0; i < segments; ++i) body += ogg[at + 27 + i];
    // For lacing values 255, 255 and 10, the body is 520 bytes, so the next page starts at 27 + 3
    // + 520 = 550 bytes further on.
    at += 27 + segments + body;
  }
  return pages;
}

Bytes decode_ogg(const Bytes& ogg) {
  OggVorbis_File vf;
  // Read through a memory FILE, independently of the engine's own memory callbacks.
  FILE* f = fmemopen(const_cast<std::uint8_t*>(ogg.data()), ogg.size(), "rb");
  if (!f || ov_open(f, &vf, nullptr, 0) != 0) throw std::runtime_error("decode_ogg: not Ogg Vorbis");
  Bytes out;
  char buffer[4096];
  int bitstream = 0;
  for (;;) {
    // The arguments ask for little-endian (0), 2-byte (2), signed (1) samples. End of stream (0)
    // and a read error (negative) both stop the loop.
    const long r = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &bitstream);
    if (r <= 0) break;
    out.insert(out.end(), buffer, buffer + r);
  }
  ov_clear(&vf);  // closes the FILE
  return out;
}

Bytes make_sndfile_wav(int sf_subformat, int channels, int rate, const std::vector<std::int16_t>& samples) {
  Memory memory;
  SF_VIRTUAL_IO io = {mem_length, mem_seek, mem_read, mem_write, mem_tell};
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = rate;
  info.format = SF_FORMAT_WAV | sf_subformat;
  SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
  // sf_strerror(nullptr) gives the most recent error, since there is no handle to ask.
  if (!sf) throw std::runtime_error(std::string("make_sndfile_wav: ") + sf_strerror(nullptr));
  sf_writef_short(sf, samples.data(), static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels)));
  // The close comes before the bytes are returned, so the file is finished in memory first.
  sf_close(sf);
  return memory.bytes;
}

Bytes truncated(const Bytes& file, std::size_t size) {
  // A size beyond the file returns a full copy.
  return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min(size, file.size())));
}

Bytes without(const Bytes& file, std::size_t from, std::size_t to) {
  // Expects from <= to <= file.size(); this is not checked.
  Bytes b(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(from));
  b.insert(b.end(), file.begin() + static_cast<std::ptrdiff_t>(to), file.end());
  return b;
}

Bytes overwritten(const Bytes& file, std::size_t at, std::size_t count, std::uint8_t value) {
  Bytes b = file;
  // Stops at the end of the file, so a count reaching past it changes only the bytes that exist.
  for (std::size_t i = at; i < at + count && i < b.size(); ++i) b[i] = value;
  return b;
}

}  // namespace tr::sound::test
