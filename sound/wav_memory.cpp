// WAV files in memory. The first walk behaves like a multimedia-I/O file opened over the
// bytes: descend into the first chunk, find "fmt " and "data" inside the RIFF chunk,
// read the format. PCM then has its chunks located once more by a direct walk over the
// bytes and its samples used in place; any other format is decoded to 16-bit PCM.

#include "sound/wav_memory.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace tr::sound {
namespace {

constexpr std::uint32_t fourcc(const char (&id)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(id[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(id[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(id[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(id[3])) << 24;
}
constexpr std::uint32_t kRiff = fourcc("RIFF");
constexpr std::uint32_t kList = fourcc("LIST");
constexpr std::uint32_t kWave = fourcc("WAVE");
constexpr std::uint32_t kFmt = fourcc("fmt ");
constexpr std::uint32_t kData = fourcc("data");

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A read-only file over memory with RIFF chunk navigation. Positions are 64-bit so that
// chunk sizes near 4 GiB cannot wrap around.
class MemoryFile {
 public:
  struct Chunk {
    std::uint32_t id = 0;
    std::uint32_t size = 0;
    std::uint32_t form = 0;         // RIFF and LIST chunks: their form type
    std::uint64_t data_offset = 0;  // first byte after the size (the form type for RIFF/LIST)
  };

  MemoryFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // Descends into the chunk at the current position or, with `find`, into the first
  // chunk of that identifier before the end of `parent`, skipping the others (bodies
  // padded to an even length). False when no whole chunk header is left.
  bool descend(Chunk& chunk, const Chunk* parent, std::uint32_t find) {
    const std::uint64_t end = parent ? parent->data_offset + parent->size : size_;
    for (;;) {
      if (pos_ + 8 > end || pos_ + 8 > size_) return false;
      chunk.id = le32(data_ + pos_);
      chunk.size = le32(data_ + pos_ + 4);
      chunk.data_offset = pos_ + 8;
      chunk.form = 0;
      if (find == 0 || chunk.id == find) {
        pos_ = chunk.data_offset;
        if (chunk.id == kRiff || chunk.id == kList) {
          if (pos_ + 4 > size_) return false;
          chunk.form = le32(data_ + pos_);
          pos_ += 4;
        }
        return true;
      }
      pos_ = chunk.data_offset + chunk.size + (chunk.size & 1);
    }
  }

  // Moves past the end of `chunk` (and its pad byte).
  void ascend(const Chunk& chunk) { pos_ = chunk.data_offset + chunk.size + (chunk.size & 1); }

  std::uint64_t left() const { return pos_ < size_ ? size_ - pos_ : 0; }

  // Copies up to `bytes` from the current position; the number copied.
  std::size_t read(std::uint8_t* out, std::size_t bytes) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, left()));
    std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  const std::uint8_t* data_;
  std::uint64_t size_;
  std::uint64_t pos_ = 0;
};

// PCM: the first "fmt " chunk of at least 14 bytes and the first "data" chunk, found by
// walking the chunks of the RIFF body straight over the bytes. A data chunk that claims
// more bytes than the file holds is cut to what is there, so a truncated file plays what
// it has and nothing is read beyond the file.
int locate_pcm(const std::uint8_t* data, std::size_t size, WavData& out) {
  if (size < 12 || le32(data) != kRiff || le32(data + 8) != kWave) return -10090;
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{le32(data + 4)} + 8, size);
  const std::uint8_t* fmt = nullptr;
  std::uint32_t fmt_size = 0;
  bool have_data = false;
  std::uint64_t pos = 12;
  while (pos + 8 <= end && (!fmt || !have_data)) {
    const std::uint32_t id = le32(data + pos);
    const std::uint32_t chunk_size = le32(data + pos + 4);
    const std::uint64_t body = pos + 8;
    if (id == kFmt && !fmt && chunk_size >= 14 && body + chunk_size <= size) {
      fmt = data + body;
      fmt_size = chunk_size;
    } else if (id == kData && !have_data) {
      have_data = true;
      out.pcm_offset = static_cast<std::size_t>(body);
      out.pcm_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk_size, size - body));
    }
    pos = body + chunk_size + (chunk_size & 1);
  }
  if (!fmt || !have_data) return -10090;
  out.format.format_tag = 1;
  out.format.channels = le16(fmt + 2);
  out.format.samples_per_sec = le32(fmt + 4);
  out.format.avg_bytes_per_sec = le32(fmt + 8);
  out.format.block_align = le16(fmt + 12);
  out.format.bits_per_sample = fmt_size >= 16 ? le16(fmt + 14) : 0;
  out.format.extra_size = 0;
  return 0;
}

// libsndfile reads the file through these, straight from memory.
struct VirtualFile {
  const std::uint8_t* data;
  sf_count_t size;
  sf_count_t pos;
};

sf_count_t virtual_length(void* user) { return static_cast<VirtualFile*>(user)->size; }
sf_count_t virtual_seek(sf_count_t offset, int whence, void* user) {
  auto& f = *static_cast<VirtualFile*>(user);
  sf_count_t base = 0;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = f.pos; break;
    case SEEK_END: base = f.size; break;
    default: return -1;
  }
  // Offsets come from the file's own headers: refuse any that would overflow.
  if (offset > (sf_count_t{1} << 40) || offset < -(sf_count_t{1} << 40)) return -1;
  const sf_count_t target = base + offset;
  if (target < 0) return -1;
  f.pos = target;
  return f.pos;
}
sf_count_t virtual_read(void* out, sf_count_t count, void* user) {
  auto& f = *static_cast<VirtualFile*>(user);
  if (count <= 0 || f.pos >= f.size) return 0;
  const sf_count_t n = std::min(count, f.size - f.pos);
  std::memcpy(out, f.data + f.pos, static_cast<std::size_t>(n));
  f.pos += n;
  return n;
}
sf_count_t virtual_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t virtual_tell(void* user) { return static_cast<VirtualFile*>(user)->pos; }

struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

}  // namespace

int convert_to_pcm(const std::uint8_t* data, std::size_t size, WavData& out) {
  SF_VIRTUAL_IO io = {virtual_length, virtual_seek, virtual_read, virtual_write, virtual_tell};
  VirtualFile file{data, static_cast<sf_count_t>(size), 0};
  SF_INFO info{};
  std::unique_ptr<SNDFILE, SndfileCloser> sf(sf_open_virtual(&io, SFM_READ, &info, &file));
  if (!sf) return -10200;
  const int major = info.format & SF_FORMAT_TYPEMASK;
  // The 16-bit target keeps the block align (channels x 2) within its 16 bits.
  if ((major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) || info.channels < 1 || info.channels > 255 ||
      info.samplerate < 1) {
    return -10200;
  }
  // Float samples beyond full scale are clipped rather than wrapped.
  sf_command(sf.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

  constexpr std::size_t kMaxBytes = std::size_t{1} << 30;
  constexpr sf_count_t kFramesPerRead = 4096;
  const auto channels = static_cast<std::size_t>(info.channels);
  std::vector<short> samples;
  try {
    for (;;) {
      const std::size_t done = samples.size();
      if ((done + kFramesPerRead * channels) * 2 > kMaxBytes) return -10210;
      samples.resize(done + kFramesPerRead * channels);
      const sf_count_t got = sf_readf_short(sf.get(), samples.data() + done, kFramesPerRead);
      samples.resize(done + static_cast<std::size_t>(std::max<sf_count_t>(got, 0)) * channels);
      if (got <= 0) break;
    }
    if (sf_error(sf.get()) != SF_ERR_NO_ERROR) return -10310;
    out.converted_pcm.resize(samples.size() * 2);
  } catch (const std::bad_alloc&) {
    return -10220;
  }
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto v = static_cast<std::uint16_t>(samples[i]);
    out.converted_pcm[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
    out.converted_pcm[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  out.converted = true;
  out.pcm_offset = 0;
  out.pcm_size = static_cast<std::uint32_t>(out.converted_pcm.size());
  const auto block = static_cast<std::uint16_t>(channels * 2);
  const auto rate = static_cast<std::uint32_t>(info.samplerate);
  out.format = WaveFormat{1, static_cast<std::uint16_t>(channels), rate, block * rate, block, 16, 0};
  return 0;
}

int read_wav(const std::uint8_t* data, std::size_t size, WavData& out) {
  // A multimedia-I/O file cannot be opened over no bytes. (Such a file over memory never
  // reports the file-system failures of a disk file, so none of those codes arise.)
  if (!data || size == 0) return -10030;
  MemoryFile file(data, size);
  MemoryFile::Chunk riff;
  if (!file.descend(riff, nullptr, 0) || riff.id != kRiff) return -10040;
  if (riff.form != kWave) return -10050;
  MemoryFile::Chunk fmt;
  if (!file.descend(fmt, &riff, kFmt)) return -10060;
  // The format is read into a zero-filled block of at least 18 bytes, so a short chunk
  // leaves the fields it lacks at 0.
  std::uint8_t block[18] = {};
  if (fmt.size > file.left()) return -10070;
  file.read(block, std::min<std::size_t>(fmt.size, sizeof block));
  file.ascend(fmt);
  MemoryFile::Chunk samples;
  if (!file.descend(samples, &riff, kData)) return -10080;
  if (le16(block) == 1) return locate_pcm(data, size, out);
  return convert_to_pcm(data, size, out);
}

}  // namespace tr::sound
